/*
 * Gives the second variant its settings, solver switch and replay of stored wanding. Replay and
 * live capture meet in OnFrameGroup, which tells them apart by a flag and the replaying thread's
 * id. Replayed groups wait for the holder lock, whereas live ones give up if it is busy.
 */
#include "calibration/cCalibrationModule2.h"

#include "app/core/cModuleFactory.h"
#include "app/core/cModuleInterface.h"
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

void cModuleVexoCalibration2::ReplayWanding(const std::string& path) {
    // The id is stored before the flag, so a thread that sees the flag set also sees the matching
    // id. One flag and one id serve a single replay at a time.
    mReplayThread.store(std::this_thread::get_id());
    mReplaying.store(true);
    cModuleInterface::Instance()->ReplayCalibrationTimeline(kModuleType, path.c_str());
    mReplaying.store(false);
}

void cModuleVexoCalibration2::OnFrameGroup(int frameID, int groupIndex, int frameCount,
                                           CameraLibrary::Frame** frames) {
    // The flag alone is not enough: during a replay the live thread sees it set too, but its id
    // differs.
    const bool replayed = mReplaying.load() && std::this_thread::get_id() == mReplayThread.load();
    if (replayed) {
        mHolder->lock.Lock();
    } else if (!mHolder->lock.TryLock()) {
        return;
    }
    // Checked again under the lock: a live group that got in as a replay began
    // is dropped.
    if (replayed || !mReplaying.load()) {
        // The engine pointer is tested under the lock because a reset may have deleted it between
        // groups.
        if (mHolder->engine) mHolder->engine->AddFrameGroup(frameID, groupIndex, frameCount, frames);
    }
    mHolder->lock.Unlock();
}

namespace {

class cModuleSourcecModuleVexoCalibration2 : public cModuleSource {
public:
    cModuleSourcecModuleVexoCalibration2() : cModuleSource("cModuleVexoCalibration2") {}
    cApplicationModule* CreateModule() override { return new cModuleVexoCalibration2(); }
};

// The factory owns the source.
[[maybe_unused]] const cModuleSource* const kCalibration2Source = new cModuleSourcecModuleVexoCalibration2();

}  // namespace
