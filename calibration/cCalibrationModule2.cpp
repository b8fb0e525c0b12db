#include "calibration/cCalibrationModule2.h"

#include "app/core/cModuleFactory.h"
#include "core/cPersistentSettings.h"

cCalibrationHolder2::cCalibrationHolder2() {
    cCalibrationSettings2::LoadDefaults(settings, *Core::cPersistentSettings::Instance());
    cCalibrationSettings2::ApplyWandType(settings, settings);
}

void cCalibrationHolder2::ToggleSolver() {
    lock.Lock();
    if (engine) engine->ToggleSolver();
    lock.Unlock();
}

namespace {

class cModuleSourcecModuleVexoCalibration2 : public cModuleSource {
public:
    cModuleSourcecModuleVexoCalibration2() : cModuleSource("cModuleVexoCalibration2") {}
    cApplicationModule* CreateModule() override { return new cModuleVexoCalibration2(); }
};

// The factory owns the source.
[[maybe_unused]] const cModuleSource* const kSource = new cModuleSourcecModuleVexoCalibration2();

}  // namespace
