/*
 * Supplies the first variant's own parts on top of the shared module base: loading its settings,
 * switching its solver on and off, and drawing in the Direct3D view. Engine access here goes
 * through the holder lock, while the drawing itself works on a copy. A static source object
 * creates the module on request.
 */
#include "calibration/cCalibrationModule.h"

#include "app/core/cModuleFactory.h"
#include "calibration/CalibrationDrawing.h"

#include <chrono>
#include <thread>

// ---------------------------------------------------------------------------
// Holder

cCalibrationHolder::cCalibrationHolder() {
    cCalibrationSettings::LoadDefaults(settings);
    cCalibrationSettings::ApplyWandType(settings, settings);
}

// The lock stays held through the wait, so the engine cannot be deleted meanwhile and live frame
// groups are dropped. The wait can end because the solver thread never takes this lock.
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

void cModuleVexoCalibration::Render3D(void* engine, void*) {
    cScene3D scene;
    // The copy comes first, so a continuous apply is requested even when the drawing engine is
    // null.
    if (CopyScene3D(scene) && engine != nullptr) DrawScene3DD3D(*static_cast<CDXEngine*>(engine), scene);
}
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
[[maybe_unused]] const cModuleSource* const kCalibrationSource = new cModuleSourcecModuleVexoCalibration();

}  // namespace
