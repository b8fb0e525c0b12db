// cAppCore: what the core does with the calibration modules.

#include "app/cAppCore.h"
#include "app/cApplicationModule.h"
#include "app/cCalibrationModuleHooks.h"

namespace {

constexpr int kWandCalibrationModuleType = 7;

}  // namespace

void cAppCore::ResetCalibrationModuleState() {
    if (cApplicationModule* module = ModuleByID(kWandCalibrationModuleType)) {
        if (auto* hooks = dynamic_cast<cCalibrationModuleHooks*>(module)) hooks->ClearPendingResult();
    }
}
