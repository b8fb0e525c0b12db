#include "ui/modules/ModulePanes.h"

#include "modules/ModuleSources.h"
#include "ui/modules/CBallTrackerWnd.h"

void RegisterModulePanes() {
    LinkApplicationModules();
    CBallTrackerWnd::Register();
}
