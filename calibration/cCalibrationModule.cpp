#include "calibration/cCalibrationModule.h"

#include "app/cModuleFactory.h"

#include <chrono>
#include <thread>

// ---------------------------------------------------------------------------
// Holder

cCalibrationHolder::cCalibrationHolder() {
    cCalibrationSettings::LoadDefaults(settings);
    cCalibrationSettings::ApplyWandType(settings, settings);
}

cCalibrationHolder::~cCalibrationHolder() {
    lock.Lock();
    engine.reset();
    lock.Unlock();
}

void cCalibrationHolder::StartWanding() {
    lock.Lock();
    if (!engine) {
        engine = std::make_unique<cWandCalibrationEngine>(&settings);
    } else if (engine->State() == kStateWanding) {
        engine->SetState(kStateWandingComplete);
    } else if (engine->State() == kStateWandingComplete) {
        engine->SetState(kStateWanding);
    }
    lock.Unlock();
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

void cCalibrationHolder::ContinuousApply() {
    lock.Lock();
    if (engine && settings.applyResult == 1 && engine->State() >= kStateInitialPosition &&
        engine->State() <= kStateGlobalFinal && engine->ContinuousApplyTimer().Elapsed() > 1.0) {
        engine->ContinuousApplyTimer().Restart();
        engine->ApplyToCameras(0.0f);
    }
    lock.Unlock();
}

void cCalibrationHolder::Reset() {
    lock.Lock();
    if (engine) {
        engine->RestoreVideoTypes();
        engine.reset();
    }
    lock.Unlock();
}

// ---------------------------------------------------------------------------
// Module

cModuleVexoCalibration::cModuleVexoCalibration() : mHolder(std::make_unique<cCalibrationHolder>()) {}

cModuleVexoCalibration::~cModuleVexoCalibration() = default;

template <typename Body>
void cModuleVexoCalibration::WithEngine(Body body) {
    mHolder->lock.Lock();
    if (mHolder->engine) body(*mHolder->engine);
    mHolder->lock.Unlock();
}

void cModuleVexoCalibration::OnFrameGroup(int frameID, int groupIndex, int frameCount,
                                          CameraLibrary::Frame** frames) {
    if (!mHolder->lock.TryLock()) return;
    if (mHolder->engine) mHolder->engine->AddFrameGroup(frameID, groupIndex, frameCount, frames);
    mHolder->lock.Unlock();
}

// The calibration's drawings come with the user interface; the slots keep the
// holder lock's part in the drawing order.
void cModuleVexoCalibration::DrawCameraView(CameraLibrary::Camera*, CameraLibrary::Frame*) {
    WithEngine([](cWandCalibrationEngine&) {});
}
void cModuleVexoCalibration::Render3D(void*, void*) { WithEngine([](cWandCalibrationEngine&) {}); }
void cModuleVexoCalibration::DrawGL3D() { WithEngine([](cWandCalibrationEngine&) {}); }
void cModuleVexoCalibration::RenderOverlay(void*, void*) {
    mHolder->lock.Lock();
    mHolder->lock.Unlock();
}
void cModuleVexoCalibration::DrawGLOverlay(int, int) {
    mHolder->lock.Lock();
    mHolder->lock.Unlock();
}

void cModuleVexoCalibration::UpdateUI() { mHolder->ContinuousApply(); }

void cModuleVexoCalibration::ClearPendingResult() { mPendingResult.clear(); }

void cModuleVexoCalibration::SetPendingResult(const std::string& text) {
    mPendingResult = text.substr(0, kPendingResultLength - 1);
}

void cModuleVexoCalibration::ApplyResult(float residualLimit) {
    WithEngine([&](cWandCalibrationEngine& engine) { engine.ApplyToCameras(residualLimit); });
}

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
