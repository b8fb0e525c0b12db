#pragma once

// What the two wand-calibration modules share: the holder of the settings and
// the engine with its lock, and the module slots that hand frame groups to
// the engine, keep the holder lock's part in the drawing order, apply results
// continuously and keep the pending result text. `Engine` is the variant's
// engine, `Settings` its settings record.
//
// Threads and locks: the holder lock guards the engine pointer and every
// module operation on the engine. The core's frame-group thread only tries it
// (a group that finds it busy is dropped); the solver thread never takes it.
// The holder lock is taken before the engine's display lock.

#include "app/core/cApplicationModule.h"
#include "calibration/CalibrationDrawing.h"
#include "calibration/CalibrationDrawingCopy.h"
#include "calibration/cCalibrationPane.h"
#include "calibration/cWandCalibrationEngineBase.h"
#include "camera/Camera.h"
#include "core/cLock.h"

#include <atomic>
#include <memory>
#include <string>

template <class Engine, class Settings>
class cCalibrationHolderOf {
public:
    cCalibrationHolderOf() = default;
    // Deletes the engine under the holder lock (stopping its solver first).
    ~cCalibrationHolderOf() {
        lock.Lock();
        engine.reset();
        lock.Unlock();
    }
    cCalibrationHolderOf(const cCalibrationHolderOf&) = delete;
    cCalibrationHolderOf& operator=(const cCalibrationHolderOf&) = delete;

    // No engine: makes one, which starts wanding. Wanding: "Wanding Complete";
    // "Wanding Complete": wanding again. Other states: nothing.
    void StartWanding() {
        lock.Lock();
        if (!engine) {
            engine = std::make_unique<Engine>(&settings);
        } else if (engine->State() == kStateWanding) {
            engine->SetState(kStateWandingComplete);
        } else if (engine->State() == kStateWandingComplete) {
            engine->SetState(kStateWanding);
        }
        lock.Unlock();
    }
    // With "Apply Result" Continuous and the solver in states 3 to 7, hands the
    // published result to the cameras: at most once a second, and after every
    // 3-D drawing that asked for it (RequestApply).
    void ContinuousApply() {
        const bool requested = applyRequested.exchange(false);
        lock.Lock();
        if (engine && settings.applyResult == 1 && engine->State() >= kStateInitialPosition &&
            engine->State() <= kStateGlobalFinal && (requested || engine->ContinuousApplyTimer().Elapsed() > 1.0)) {
            engine->ContinuousApplyTimer().Restart();
            engine->ApplyToCameras(0.0f);
        }
        lock.Unlock();
    }
    // Restores the cameras' video types and deletes the engine (the dialog's
    // "Reset"); the next StartWanding begins afresh.
    void Reset() {
        lock.Lock();
        if (engine) {
            engine->RestoreVideoTypes();
            engine.reset();
        }
        lock.Unlock();
    }

    // The 3-D drawing asks for the continuous apply here instead of applying
    // itself: it draws inside the render pass, which holds the device-list
    // lock that the cameras' calibration setter takes after its frame lock.
    std::atomic<bool> applyRequested{false};

    Settings settings;
    Core::cLock lock;
    // Guarded by the lock; made and deleted only under it.
    std::unique_ptr<Engine> engine;
};

// kDistortsAll: the variant's overlay maps every undistorted image point
// through the lens (the second variant), not only the distortion grid.
// Derived: the module class, whose pane factory builds its pane.
template <class HolderT, bool kDistortsAll, class Derived>
class cCalibrationModuleBase : public cApplicationModule {
public:
    static constexpr int kPendingResultLength = 128;

    cCalibrationModuleBase() : mHolder(std::make_unique<HolderT>()) {}
    // The pane goes first: its dialogs reach the holder.
    ~cCalibrationModuleBase() override { mPane.reset(); }

    // Tries the holder lock; a busy lock drops the group. The frame-group id
    // is the engine's key.
    void OnFrameGroup(int frameID, int groupIndex, int frameCount, CameraLibrary::Frame** frames) override {
        if (!mHolder->lock.TryLock()) return;
        if (mHolder->engine) mHolder->engine->AddFrameGroup(frameID, groupIndex, frameCount, frames);
        mHolder->lock.Unlock();
    }

    // The calibration's drawings: what they show is copied under the holder
    // lock, then drawn without it (CalibrationDrawing.h).
    void DrawCameraView(CameraLibrary::Camera* camera, CameraLibrary::Frame*) override {
        if (camera == nullptr) return;
        cCameraOverlay overlay;
        mHolder->lock.Lock();
        if (mHolder->engine)
            overlay = CalibrationDrawingCopy::CameraOverlay(*mHolder->engine, camera->Serial(), kDistortsAll);
        mHolder->lock.Unlock();
        DrawCameraOverlayGL(overlay);
    }
    // With "Apply Result" Continuous and the solver in states 3 to 7 each
    // drawing asks for the continuous apply, which the next UpdateUI runs.
    void DrawGL3D() override {
        cScene3D scene;
        if (CopyScene3D(scene)) DrawScene3DGL(scene);
    }
    void DrawGLOverlay(int, int) override { TakeHolderLock(); }
    double ProcessingTime() override { return 0.0; }

    bool HasPane() override { return true; }
    bool ShowPaneAtStart() override { return true; }
    // The pane (tab view with the calibration and ground-plane dialogs) made
    // once by the registered factory; null without one. The options grid is
    // rebuilt on application refresh and camera or camera-group changes, the
    // status panel refreshed every tick before the continuous apply.
    using PaneFactory = cCalibrationPaneFactory<Derived>;
    void* CreatePaneWindow(void* parent) override {
        if (!mPane) mPane = PaneFactory::Make(static_cast<Derived&>(*this), parent);
        return mPane ? mPane->NativeWindow() : nullptr;
    }
    cCalibrationPaneView* Pane() const { return mPane.get(); }
    void OnApplicationRefresh() override {
        if (!mPane) return;
        mPane->BuildSettingsGrid();
        mPane->UpdateStatusPanel();
    }
    void OnCamerasChanged() override {
        if (mPane) mPane->BuildSettingsGrid();
    }
    void OnCameraGroupsChanged() override {
        if (mPane) mPane->BuildSettingsGrid();
    }
    int PaneWidth() override { return 318; }
    int PaneHeight() override { return 400; }
    int MaxPaneWidth() override { return 100000; }
    int MaxPaneHeight() override { return 100000; }

    void UpdateUI() override {
        if (mPane) mPane->UpdateStatusPanel();
        mHolder->ContinuousApply();
    }

    // The result the user applied and has not yet had saved (at most 127
    // characters).
    void SetPendingResult(const std::string& text) { mPendingResult = text.substr(0, kPendingResultLength - 1); }
    const std::string& PendingResult() const { return mPendingResult; }

    // The published result into the cameras (limit in metres; 0 keeps the
    // reconstruction's residual).
    void ApplyResult(float residualLimit) {
        mHolder->lock.Lock();
        if (mHolder->engine) mHolder->engine->ApplyToCameras(residualLimit);
        mHolder->lock.Unlock();
    }

    HolderT& Holder() { return *mHolder; }
    // The calibration dialog shows its extra-marker warning only while set.
    bool extraMarkerWarning = true;

protected:
    // The copy of a 3-D drawing, false without an engine; with "Apply Result"
    // Continuous and the solver in states 3 to 7 it asks for the continuous
    // apply.
    bool CopyScene3D(cScene3D& scene) {
        bool made = false;
        mHolder->lock.Lock();
        if (mHolder->engine) {
            const int state = mHolder->engine->State();
            if (mHolder->settings.applyResult == 1 && state >= kStateInitialPosition && state <= kStateGlobalFinal)
                mHolder->applyRequested = true;
            scene = CalibrationDrawingCopy::Scene3D(*mHolder->engine);
            made = true;
        }
        mHolder->lock.Unlock();
        return made;
    }
    void TakeHolderLock() {
        mHolder->lock.Lock();
        mHolder->lock.Unlock();
    }

    std::unique_ptr<HolderT> mHolder;
    std::string mPendingResult;
    std::unique_ptr<cCalibrationPaneView> mPane;
};
