#pragma once

// The application module "Camera Calibration" (module type 7): it owns the wand
// calibration settings and engine (through its holder), hands every frame
// group of the chosen camera group to the engine while wanding, and offers the
// calibration dialogs the operations that start wanding, start and stop the
// solver, apply a result and reset. Its pane and drawings come with the user
// interface; until then the pane request answers null and the drawing slots
// only take and release the holder lock.
//
// Threads and locks: the holder lock guards the engine pointer and every
// module operation on the engine. The core's frame-group thread only tries it
// (a group that finds it busy is dropped); the solver thread never takes it.
// The holder lock is taken before the engine's display lock.

#include "app/cApplicationModule.h"
#include "app/cCalibrationModuleHooks.h"
#include "calibration/cCalibrationSettings.h"
#include "calibration/cWandCalibrationEngine.h"
#include "core/cLock.h"

#include <memory>
#include <string>

class cCalibrationHolder {
public:
    // The settings from their defaults, the stored wand and the wand table.
    cCalibrationHolder();
    // Deletes the engine under the holder lock (stopping its solver first).
    ~cCalibrationHolder();
    cCalibrationHolder(const cCalibrationHolder&) = delete;
    cCalibrationHolder& operator=(const cCalibrationHolder&) = delete;

    // No engine: makes one, which starts wanding. Wanding: "Wanding Complete";
    // "Wanding Complete": wanding again. Other states: nothing.
    void StartWanding();
    // A running solver is stopped (waiting until it ended); otherwise the
    // solver starts.
    void ToggleSolver();
    // With "Apply Result" Continuous and the solver in states 3 to 7, hands the
    // published result to the cameras at most once a second.
    void ContinuousApply();
    // Restores the cameras' video types and deletes the engine (the dialog's
    // "Reset"); the next StartWanding begins afresh.
    void Reset();

    cCalibrationSettings settings;
    Core::cLock lock;
    // Guarded by the lock; made and deleted only under it.
    std::unique_ptr<cWandCalibrationEngine> engine;
};

class cModuleVexoCalibration : public cApplicationModule, public cCalibrationModuleHooks {
public:
    static constexpr int kModuleType = 7;
    static constexpr int kPendingResultLength = 128;

    cModuleVexoCalibration();
    ~cModuleVexoCalibration() override;

    const char* Name() override { return "Camera Calibration"; }
    const char* Version() override { return "1.00"; }
    int ModuleType() override { return kModuleType; }

    // Tries the holder lock; a busy lock drops the group.
    void OnFrameGroup(int frameID, int groupIndex, int frameCount, CameraLibrary::Frame** frames) override;

    void DrawCameraView(CameraLibrary::Camera* camera, CameraLibrary::Frame* frame) override;
    void Render3D(void* engine, void* view) override;
    void DrawGL3D() override;
    void RenderOverlay(void* engine, void* view) override;
    void DrawGLOverlay(int width, int height) override;
    double ProcessingTime() override { return 0.0; }

    bool HasPane() override { return true; }
    bool ShowPaneAtStart() override { return true; }
    void* CreatePaneWindow(void* parent) override { return nullptr; }
    int PaneWidth() override { return 318; }
    int PaneHeight() override { return 400; }
    int MaxPaneWidth() override { return 100000; }
    int MaxPaneHeight() override { return 100000; }

    // Continuous apply of the solver's result.
    void UpdateUI() override;

    // The result the user applied and has not yet had saved.
    void ClearPendingResult() override;
    void SetPendingResult(const std::string& text);
    const std::string& PendingResult() const { return mPendingResult; }

    // The published result into the cameras (limit in metres; 0 keeps the
    // reconstruction's residual).
    void ApplyResult(float residualLimit);

    cCalibrationHolder& Holder() { return *mHolder; }
    // The calibration dialog shows its extra-marker warning only while set.
    bool extraMarkerWarning = true;

private:
    // Runs body under the holder lock when an engine exists.
    template <typename Body>
    void WithEngine(Body body);

    std::unique_ptr<cCalibrationHolder> mHolder;
    std::string mPendingResult;
};
