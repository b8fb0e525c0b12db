#include "ui/modules/ModulePanes.h"

#include "modules/ModuleSources.h"
#include "ui/modules/CBallTrackerWnd.h"
#include "ui/modules/CSynchronizationDialog.h"
#include "ui/modules/cQTAccuracyWandGui.h"
#include "ui/modules/cQTCoordinateGui.h"

void RegisterModulePanes() {
    LinkApplicationModules();
    CBallTrackerWnd::Register();
    cQTCoordinateGui::Register();
    CSynchronizationDialog::Register();
    cQTAccuracyWandGui::Register();
}
