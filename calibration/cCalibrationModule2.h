#pragma once

// The application module "Rodel Calibration" (module type 16), the second
// wand-calibration variant beside "Camera Calibration": its own settings,
// holder and engine; it hands the frame groups of the chosen camera group to
// its engine while that is wanding (the frame-group id as the sample key, so a
// replayed wanding timeline may arrive in any order) and offers its dialogs
// the operations that start wanding, start and stop the solver, apply a
// result and reset. Its pane comes with the user interface; its drawings are
// those of cCalibrationModuleBase, every image point through the lens.
//
// Threads and locks: those of cCalibrationModuleBase.

#include "calibration/cCalibrationModuleBase.h"
#include "calibration/cCalibrationSettings2.h"
#include "calibration/cWandCalibrationEngine2.h"

#include <atomic>
#include <string>
#include <thread>

class cCalibrationHolder2 : public cCalibrationHolderOf<cWandCalibrationEngine2, cCalibrationSettings2> {
public:
    // The settings from their defaults, the stored wand and the wand table.
    cCalibrationHolder2();

    // A running solver is stopped (waiting until it ended) and the engine
    // returns to "Wanding Complete", so that the next start begins with the
    // initial position; otherwise the solver starts.
    void ToggleSolver();
};

class cModuleVexoCalibration2 : public cCalibrationModuleBase<cCalibrationHolder2, true, cModuleVexoCalibration2> {
public:
    static constexpr int kModuleType = 16;

    const char* Name() override { return "Rodel Calibration"; }
    const char* Version() override { return "1.00"; }
    int ModuleType() override { return kModuleType; }

    // Replays the wanding timeline stored at path into this module (the
    // dialog's "Load Wanding"), on the calling thread, before it returns.
    // While it runs, each replayed group waits for the holder lock instead of
    // trying it, so none is lost to a view that is drawing, and the live
    // groups of the frame-group thread are dropped, so none mixes in.
    void ReplayWanding(const std::string& path);
    void OnFrameGroup(int frameID, int groupIndex, int frameCount, CameraLibrary::Frame** frames) override;
    // The variant draws nothing in the Direct3D view: Render3D and
    // RenderOverlay keep the base's empty slots.

private:
    std::atomic<bool> mReplaying{false};
    std::atomic<std::thread::id> mReplayThread{};
};
