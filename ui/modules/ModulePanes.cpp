/*
 * Runs each pane class's Register in turn, then installs the tone player for the hub test. The
 * modules' sources are linked in first.
 */
#include "ui/modules/ModulePanes.h"

#include "modules/ModuleSources.h"
#include "ui/calibration/CCalibrationPane.h"
#include "ui/modules/CBallTrackerWnd.h"
#include "ui/modules/cSynchronizationDialog.h"
#include "ui/modules/cProductionToolsDialog.h"
#include "ui/modules/cQTAccuracyWandGui.h"
#include "ui/modules/cQTCoordinateGui.h"
#include "ui/modules/cQTEthernetGui.h"
#include "ui/modules/cQtTonePlayer.h"

#include <QCoreApplication>

void RegisterModulePanes() {
    LinkApplicationModules();
    CBallTrackerWnd::Register();
    cQTCoordinateGui::Register();
    cSynchronizationDialog::Register();
    cQTAccuracyWandGui::Register();
    cProductionToolsDialog::Register();
    cQTEthernetGui::Register();
    // The hub test's beeps; the player goes before the application object.
    cModuleProductionTools::SetDefaultTonePlayer(MakeQtTonePlayer());
    // Qt runs this routine while the application object is being destroyed. The lambda must
    // capture nothing, because qAddPostRoutine takes a plain function pointer.
    qAddPostRoutine([] { cModuleProductionTools::SetDefaultTonePlayer(nullptr); });
    CCalibrationPane::Register();
    CCalibrationPane2::Register();
}
