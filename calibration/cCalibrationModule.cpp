#include "calibration/cCalibrationModule.h"

#include "app/core/cModuleFactory.h"

#include <chrono>
#include <thread>

// ---------------------------------------------------------------------------
// Holder

cCalibrationHolder::cCalibrationHolder() {
    cCalibrationSettings::LoadDefaults(settings);
    cCalibrationSettings::ApplyWandType(settings, settings);
}

void cCalibrationHolder::ToggleSolver() {
    lock.Lock();
    if (engine) {
        if (engine->IsSolverRunning()) {
            engine->StopSolver();
            while (engine->IsSolverRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            engine->StartSolver();
        }
    }
    lock.Unlock();
}

// ---------------------------------------------------------------------------
// Module

void cModuleVexoCalibration::Render3D(void*, void*) { TakeHolderLock(); }
void cModuleVexoCalibration::RenderOverlay(void*, void*) { TakeHolderLock(); }

void cModuleVexoCalibration::ClearPendingResult() { mPendingResult.clear(); }

// ---------------------------------------------------------------------------
// Registration

namespace {

class cModuleSourcecModuleVexoCalibration : public cModuleSource {
public:
    cModuleSourcecModuleVexoCalibration() : cModuleSource("cModuleVexoCalibration") {}
    cApplicationModule* CreateModule() override { return new cModuleVexoCalibration(); }
};

// The factory owns the source.
[[maybe_unused]] const cModuleSource* const kSource = new cModuleSourcecModuleVexoCalibration();

}  // namespace
