// cAppCore: the camera groups (creation, removal, moving cameras, group
// records, synchronisation status) and the frame worker's step.

#include "app/core/StatusEventManager.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "skeleton/CSkeletonSolver.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "core/cRefusal.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/SyncSettings.h"
#include "camera/modules/cModuleSync.h"
#include "core/cCalibrationData.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

// Yields null when no take is current, so callers test the result before touching the timeline.
cTimeline* CurrentTimeline(MoCapCore::TakeManager& takes) {
    MoCapCore::Take* take = takes.CurrentTake();
    return take ? take->Timeline() : nullptr;
}

}  // namespace

// An index outside the filled part of the table gives null instead of a refusal; callers such as
// PrimaryGroupSyncStatus rely on that when there are no groups.
SyncGroup* cAppCore::CameraGroupAt(int index) const {
    return index >= 0 && index < mGroupCount ? mGroups[index] : nullptr;
}

// An index out of range or already current is ignored without a notification, so listeners are not
// told of a change that did not happen.
void cAppCore::SetCurrentCameraGroup(int index) {
    if (index < 0 || index >= mGroupCount || index == mCurrentGroupIndex) return;
    mCurrentGroupIndex = index;
    Raise([](cAppCoreListener& l) { l.OnCameraSettingsChanged(); });
}

// Returns null when the table is full. A null track is replaced by a new one on the current
// timeline; without a current take the group is created with no track at all.
SyncGroup* cAppCore::AddCameraGroup(cTimelineTrack* track) {
    if (mGroupCount >= kMaxGroups) return nullptr;
    if (track == nullptr) {
        if (cTimeline* timeline = CurrentTimeline(*mTakeManager)) track = timeline->AddTrack();
    }
    auto* group = new SyncGroup(*this, track);
    // A camera without a device is passed over, and so is one whose device reports a revision
    // other than 23.
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i]->Device() && mCameras[i]->Device()->Revision() == 23) group->AddCamera(mCameras[i]);
    }
    // The group enters the table, cameras included, before anyone is notified, so modules and
    // listeners that look it up by index find it complete.
    mGroups[mGroupCount++] = group;
    NotifyModulesCameraGroupsChanged();
    Raise([](cAppCoreListener& l) { l.OnCameraGroupsChanged(); });
    group->SyncHealthMonitor().AddListener(mStatusEventManager.get());
    return group;
}

// The core owns its groups: this takes the group out of the table, removes its track from the
// current timeline and deletes it, so the pointer is dead afterwards. The last remaining group
// stays unless force is set, and a pointer that is not in the table is ignored.
void cAppCore::RemoveCameraGroup(SyncGroup* group, bool force) {
    if (mGroupCount <= 1 && !force) return;
    int index = -1;
    for (int i = 0; i < mGroupCount; ++i)
        if (mGroups[i] == group) index = i;
    if (index < 0) return;
    // The selection falls back to group 0 and listeners hear of it while the group is still in the
    // table.
    if (index == mCurrentGroupIndex && mCurrentGroupIndex != 0) {
        mCurrentGroupIndex = 0;
        Raise([](cAppCoreListener& l) { l.OnCameraSettingsChanged(); });
    }
    // The last group fills the gap, so the table stays dense but indices held elsewhere may now
    // name another group. With A, B, C and A removed, the table becomes C, B.
    const int last = mGroupCount - 1;
    mGroups[index] = mGroups[last];
    mGroups[last] = nullptr;
    mGroupCount = last;
    // The selection follows the group that was moved: with C current at index 2 in that example,
    // the index becomes 0, where C now sits.
    if (mCurrentGroupIndex == last && index != last) mCurrentGroupIndex = index;
    // A forced removal of the current last group must not leave the index
    // past the table.
    if (mCurrentGroupIndex >= mGroupCount) mCurrentGroupIndex = 0;
    // By now the table no longer holds the group, but the object still exists while modules and
    // listeners react to the change.
    NotifyModulesCameraGroupsChanged();
    Raise([](cAppCoreListener& l) { l.OnCameraGroupsChanged(); });
    // The track is looked up through the group, so this has to come before the delete. A negative
    // index means the track is not on the current timeline, and then nothing is removed.
    if (cTimeline* timeline = CurrentTimeline(*mTakeManager)) {
        const int track = timeline->IndexOfTrack(group->Track());
        if (track >= 0) timeline->RemoveTrack(track);
    }
    delete group;
}

// Neither notifies anyone nor removes the groups' tracks from the timeline. ResetCameraGroups
// depends on the latter, since it hands the existing tracks to the new groups.
void cAppCore::DeleteCameraGroups() {
    for (int i = 0; i < mGroupCount; ++i) {
        delete mGroups[i];
        mGroups[i] = nullptr;
    }
    mGroupCount = 0;
    mCurrentGroupIndex = 0;
}

// Rebuilds the table as two groups on the first two tracks of the current timeline and returns the
// second one. Listeners are notified by the two AddCameraGroup calls; a null track makes
// AddCameraGroup add one if there is a timeline.
SyncGroup* cAppCore::ResetCameraGroups() {
    DeleteCameraGroups();
    cTimeline* timeline = CurrentTimeline(*mTakeManager);
    AddCameraGroup(timeline ? timeline->TrackAt(0) : nullptr);
    return AddCameraGroup(timeline ? timeline->TrackAt(1) : nullptr);
}

// Both refusals are thrown before anything is changed. A null camera is refused in the same way as
// a camera without a group, and a move to the camera's own group returns silently.
void cAppCore::MoveCameraToGroup(TrackerCamera* camera, int index) {
    if (index < 0 || index >= mGroupCount)
        throw Core::cRefusal("Unable to move camera to sync group (sync group out of range)");
    SyncGroup* from = camera ? camera->Group() : nullptr;
    if (from == nullptr) throw Core::cRefusal("Camera not associated with a sync group");
    SyncGroup* to = mGroups[index];
    if (from == to) return;
    from->RemoveCamera(camera, true);
    to->AddCamera(camera);
    // The target is rebuilt after the camera has joined, so that the rebuild takes it into
    // account.
    to->RebuildReconstruction(0.0);
    NotifyModulesCameraGroupsChanged();
    Raise([](cAppCoreListener& l) { l.OnCameraGroupsChanged(); });
}

// Without a group the caller gets a default-constructed record, so hasTelemetry has to be checked
// before the other values are used.
SyncGroupTelemetry cAppCore::PrimaryGroupSyncStatus() const {
    SyncGroup* first = CameraGroupAt(0);
    return first ? first->LastTelemetry() : SyncGroupTelemetry{};
}

// Returns false and leaves the three arrays untouched when the first group has no telemetry.
bool cAppCore::SyncInputRates(float rates[6], bool flagsA[6], bool flagsB[6]) const {
    const SyncGroupTelemetry telemetry = PrimaryGroupSyncStatus();
    if (!telemetry.hasTelemetry) return false;
    for (int i = 0; i < 6; ++i) {
        // One word packs a period in its low 30 bits and two flags in bits 30 and 31. For
        // 0x400F4240 the period is 1,000,000, the rate is 1e8 / 1,000,000 = 100, flag A is true
        // and flag B is false. A zero period gives rate 0 instead of a division by zero.
        const auto v = static_cast<std::uint32_t>(telemetry.inputValues[i]);
        const std::uint32_t period = v & 0x3FFFFFFF;
        rates[i] = period > 0 ? static_cast<float>(1e8 / period) : 0.0f;
        flagsA[i] = (v >> 30) & 1;
        flagsB[i] = (v >> 31) & 1;
    }
    return true;
}

// The flag is flipped group by group, so groups that differ beforehand still differ afterwards.
void cAppCore::ToggleCaptureVolumeDisplay() {
    for (int i = 0; i < mGroupCount; ++i) {
        SyncGroupSettings settings = mGroups[i]->GetSettings();
        // The overlap is lowered to what the group's cameras can supply before the settings are
        // applied: 3 with two cameras becomes 2. The lowered value goes in with the settings and
        // is not raised again here.
        if (settings.cameraOverlap > mGroups[i]->CameraCount())
            settings.cameraOverlap = mGroups[i]->CameraCount();
        settings.showVolume = settings.showVolume ? 0 : 1;
        mGroups[i]->ApplySettings(settings);
    }
    Raise([](cAppCoreListener& l) { l.OnCameraSettingsChanged(); });
}

// A negative index asks whether any group shows its volume. An index beyond the table matches no
// group and gives false.
bool cAppCore::IsCaptureVolumeShown(int index) const {
    for (int i = 0; i < mGroupCount; ++i) {
        if (index >= 0 && i != index) continue;
        if (mGroups[i]->GetSettings().showVolume) return true;
    }
    return false;
}

// More than a query: when it returns true it has also reset the arrival meter and the latency.
// True requires a stale last frame group, mode 0 or 1 and a sync mode other than 0.
bool cAppCore::ExternalSyncMessage(char* buffer, int size) {
    SyncGroup* first = CameraGroupAt(0);
    const double last = first ? first->LastFrameGroupTime() : 0.0;
    // Without a group the last time counts as 0.0, so the whole TimeStamp value is the age. The
    // life timer condition holds the message back just after the start, when frames have not had
    // time to arrive.
    if (TimeStamp() - last <= 2.0 || mLifeTimer.Elapsed() <= 0.5) return false;
    const int mode = mTimeManager->GetMode();
    if (mode != 0 && mode != 1) return false;
    CameraLibrary::SyncSettings settings;
    mCameraManager->GetSyncSettings(&settings);
    if (settings.Mode == 0) return false;
    // The buffer is optional; a short one receives a truncated but still terminated text.
    if (buffer && size > 0)
        std::snprintf(buffer, size, "%s",
                      "No External Lock\nNo Incoming Data: Check Synchronization Settings and External Sync Signal");
    // With no data coming in, the old arrival rate and latency would otherwise linger in the
    // statistics.
    mArrivalMeter.Reset();
    std::lock_guard<std::mutex> guard(mStatisticsMutex);
    mStatistics.systemLatency = 0.0;
    return true;
}

void cAppCore::ApplyCameraGroupRecord(SyncGroup& group, const cCameraGroupRecord& r) {
    // Changes are collected in a copy and applied in one go at the end, so an exception on the way
    // leaves the group as it was. Optional items that are not set keep the group's present value.
    SyncGroupSettings s = group.GetSettings();
    // The always-read items throw the property error before anything changes.
    s.enabled = r.reconstructionEnabled.Get() ? 1 : 0;
    // Residual, ray display radius and second distance are stored in the record in metres and in
    // the settings as thousandths of that: 0.003 becomes 3.0. WriteCameraGroupRecords divides by
    // 1000 again, so both sides must change together.
    s.residual = r.residualMetres.Get() * 1000.0;
    if (r.rayDisplayRadiusMetres.IsSet()) s.rayDisplayRadius = r.rayDisplayRadiusMetres.Get() * 1000.0;
    if (r.secondDistanceMetres.IsSet()) s.secondDistance = r.secondDistanceMetres.Get() * 1000.0;
    s.minimumAngle = r.minimumAngleDegrees.Get();
    s.minimumRays = r.minimumRays.Get();
    // Unlike the three distances above, the ray lengths and the bounds below are copied unscaled
    // in both directions.
    s.minimumRayLength = r.minimumRayLengthMetres.Get();
    s.maximumRayLength = r.maximumRayLengthMetres.Get();
    if (r.pixelGutter.IsSet()) s.pixelGutter = r.pixelGutter.Get();
    if (r.maximumObjectsPerCamera.IsSet()) s.maximumObjects = r.maximumObjectsPerCamera.Get();
    if (r.maximumCalculationTimeMs.IsSet()) s.maximumCalculationTime = r.maximumCalculationTimeMs.Get();
    // The parameter is read just when the switch itself is set; a record holding the parameter
    // alone leaves the setting unchanged.
    if (r.refinePositions.IsSet()) {
        s.refinePositions = r.refinePositions.Get() ? 1 : 0;
        if (r.refineParameter.IsSet()) s.refineParameter = r.refineParameter.Get();
    }
    if (r.boundReconstruction.IsSet()) {
        s.boundReconstruction = r.boundReconstruction.Get() ? 1 : 0;
        // The order is minimum then maximum for X, Y and Z, matching the indices 0 to 5 that
        // WriteCameraGroupRecords uses. A bound that is not set keeps its old value, and none is
        // read unless boundReconstruction is set.
        const Core::cProperty<double>* bounds[6] = {
            &r.boundsMinimumXMetres, &r.boundsMaximumXMetres, &r.boundsMinimumYMetres,
            &r.boundsMaximumYMetres, &r.boundsMinimumZMetres, &r.boundsMaximumZMetres};
        for (int i = 0; i < 6; ++i)
            if (bounds[i]->IsSet()) s.bounds[i] = bounds[i]->Get();
    }
    if (r.pointCloudEngine.IsSet()) s.engine = r.pointCloudEngine.Get();
    // Every point cloud started later runs this many workers.
    if (r.threadCount.IsSet())
        s.threadCount = std::clamp<std::int32_t>(r.threadCount.Get(), 0, SyncGroupSettings::kMaxThreadCount);
    if (r.realtimeSpeedBoost.IsSet()) s.realtimeSpeedBoost = r.realtimeSpeedBoost.Get() ? 1 : 0;
    if (r.objectFilterType.IsSet()) s.filterType = r.objectFilterType.Get();
    if (r.minimumThresholdedPixels.IsSet()) s.minimumPixels = r.minimumThresholdedPixels.Get();
    if (r.maximumThresholdedPixels.IsSet()) s.maximumPixels = r.maximumThresholdedPixels.Get();
    if (r.minimumCircularity.IsSet()) s.circularity = r.minimumCircularity.Get();
    if (r.grayscaleFloor.IsSet()) s.grayscaleFloor = r.grayscaleFloor.Get();
    if (r.aspectTolerance.IsSet()) s.aspectTolerance = r.aspectTolerance.Get();
    if (r.objectMarginPixels.IsSet()) s.objectMargin = r.objectMarginPixels.Get();
    if (r.diameterCalculation.IsSet()) s.diameterCalculation = r.diameterCalculation.Get() ? 1 : 0;
    if (r.smallMarkerOptimisation.IsSet()) s.smallMarkerOptimisation = r.smallMarkerOptimisation.Get();
    if (r.synchroniser.IsSet()) s.synchroniser = r.synchroniser.Get();
    if (r.deliveryMode.IsSet()) s.deliveryMode = r.deliveryMode.Get();
    if (r.shutterOffsetUs.IsSet()) s.shutterOffset = r.shutterOffsetUs.Get();
    if (r.precisionCapBytes.IsSet()) s.precisionCap = r.precisionCapBytes.Get();
    group.ApplySettings(s);
    group.UpdateReconstruction();
    Raise([](cAppCoreListener& l) { l.OnCameraSettingsChanged(); });
}

// The reverse of ApplyCameraGroupRecord: a setting added to one normally belongs in the other,
// with the same unit conversion. Groups beyond the record table's size are not written.
void cAppCore::WriteCameraGroupRecords(cCalibrationData& data) {
    for (int i = 0; i < mGroupCount && i < cCalibrationData::kMaxGroups; ++i) {
        cCameraGroupRecord& r = data.Group(i);
        const SyncGroupSettings s = mGroups[i]->GetSettings();
        // The snapshot has to precede the first Set, because the comparison after the last one
        // needs the old values.
        r.TakeSnapshot();
        // Tests for exactly 1, as ProcessPendingFrames does when it decides whether a group
        // reconstructs.
        r.reconstructionEnabled.Set(s.enabled == 1);
        r.residualMetres.Set(s.residual / 1000.0);
        r.rayDisplayRadiusMetres.Set(s.rayDisplayRadius / 1000.0);
        r.secondDistanceMetres.Set(s.secondDistance / 1000.0);
        r.minimumAngleDegrees.Set(s.minimumAngle);
        r.minimumRays.Set(s.minimumRays);
        r.minimumRayLengthMetres.Set(s.minimumRayLength);
        r.maximumRayLengthMetres.Set(s.maximumRayLength);
        r.pixelGutter.Set(s.pixelGutter);
        r.maximumObjectsPerCamera.Set(s.maximumObjects);
        r.maximumCalculationTimeMs.Set(s.maximumCalculationTime);
        r.refinePositions.Set(s.refinePositions == 1);
        r.refineParameter.Set(s.refineParameter);
        r.boundReconstruction.Set(s.boundReconstruction != 0);
        r.boundsMinimumXMetres.Set(s.bounds[0]);
        r.boundsMaximumXMetres.Set(s.bounds[1]);
        r.boundsMinimumYMetres.Set(s.bounds[2]);
        r.boundsMaximumYMetres.Set(s.bounds[3]);
        r.boundsMinimumZMetres.Set(s.bounds[4]);
        r.boundsMaximumZMetres.Set(s.bounds[5]);
        r.pointCloudEngine.Set(s.engine);
        r.threadCount.Set(s.threadCount);
        r.realtimeSpeedBoost.Set(s.realtimeSpeedBoost != 0);
        r.objectFilterType.Set(s.filterType);
        r.minimumThresholdedPixels.Set(s.minimumPixels);
        r.maximumThresholdedPixels.Set(s.maximumPixels);
        r.minimumCircularity.Set(s.circularity);
        r.grayscaleFloor.Set(s.grayscaleFloor);
        r.aspectTolerance.Set(s.aspectTolerance);
        r.objectMarginPixels.Set(s.objectMargin);
        r.diameterCalculation.Set(s.diameterCalculation != 0);
        r.smallMarkerOptimisation.Set(s.smallMarkerOptimisation);
        r.synchroniser.Set(s.synchroniser);
        r.deliveryMode.Set(s.deliveryMode);
        r.shutterOffsetUs.Set(s.shutterOffset);
        r.precisionCapBytes.Set(s.precisionCap);
        r.CompareWithSnapshot();
    }
}

// ---- the frame worker's step ----

// The lock is taken here or by the caller, as lock says: more than the
// compiler's lock analysis follows.
bool cAppCore::ProcessPendingFrames(bool singlePass, bool lock) TARVEX_NO_THREAD_SAFETY_ANALYSIS {
    // With lock false the caller must already hold the frame-processing lock. The result tells
    // whether any group delivered a frame during this call.
    if (lock) LockFrameProcessing();
    const int mode = mTimeManager->GetMode();
    if (!mDevicesSettled && mode == 0 && mRescansEnabled) {
        bool rescan = false;
        {
            std::lock_guard<std::mutex> guard(mSettleMutex);
            // The first pass that finds the cameras settled, or more than 20 s gone, records its
            // time; the rescan waits until more than 0.1 s after that. Settled at 3.0, a pass at
            // 3.05 does nothing and one at 3.11 rescans. A start of 0.0 means not yet recorded.
            const double elapsed = mSettleTimer.Elapsed();
            if (elapsed > 20.0 || mCameraManager->AreCamerasSettled()) {
                if (mSettleStart == 0.0) mSettleStart = elapsed;
                rescan = elapsed - mSettleStart > 0.1;
            }
        }
        // The rescan runs after mSettleMutex has been released, so the device update and the
        // listeners do not execute under it.
        if (rescan) {
            UpdateConnectedDevices();
            Raise([](cAppCoreListener& l) {
                l.OnDeviceListChanged();
                l.OnCameraSettingsChanged();
            });
            // Comes after the device update, so the calibration is applied to the new camera list.
            ApplyCalibrationData(*mCalibration, false);
        }
    }
    const bool recording = mode == 1;
    // The camera manager is told when recording starts or stops, not on each pass.
    if (recording != mRecordingSignalled) {
        mRecordingSignalled = recording;
        mCameraManager->SetRecording(recording);
    }
    cTimeline* timeline = CurrentTimeline(*mTakeManager);
    // Mode 2 replays the current frame once per call and ignores the count. Modes 3 and 4 replay
    // inside the loop below, where the count adds to the delivered frames and can keep the loop
    // going.
    if (mode == 2) {
        mArrivalMeter.AddCount(0);
        for (int g = 0; g < mGroupCount; ++g) mGroups[g]->ReplayFrame(mTimeManager->CurrentFrame());
    }
    // Taken before any group is processed, so that growth during this call can be recognised
    // afterwards.
    const int lengthBefore = timeline ? timeline->FrameCount() : 0;
    const auto started = std::chrono::steady_clock::now();
    bool result = false;
    int delivered = 0;
    // Repeats while frames keep coming, for about 10 ms at most, so a backlog is worked off
    // without keeping the lock for long. The time is checked after a pass, so a pass that has
    // begun is finished.
    do {
        delivered = 0;
        if (mode == 3 || mode == 4) {
            for (int g = 0; g < mGroupCount; ++g) delivered += mGroups[g]->ReplayFrame(mTimeManager->CurrentFrame());
        }
        for (int g = 0; g < mGroupCount; ++g) {
            // A disabled group is still called, with false for its reconstruction. Negative
            // results do not count as delivered, and group 0 alone feeds the arrival meter.
            const int processed =
                mGroups[g]->ProcessFrameGroup(mGroups[g]->GetSettings().enabled == 1, false);
            if (processed > 0) delivered += processed;
            if (g == 0) mArrivalMeter.AddCount(processed);
        }
        if (delivered != 0) {
            // A non-zero count can come only from a group in the table, so mGroups[0] exists here.
            mLastFrameTime = mGroups[0]->LastGroupTimeStamp();
            result = true;
            // With group threading enabled, this step neither processes the frame group nor
            // prepares the next reconstruction.
            if (!mGroupThreadingEnabled) {
                ProcessFrameGroup(mTimeManager->CurrentFrame(), mGroups[0]->LastRecordedFrame());
                // The frame is out: the engines prepare the next one meanwhile.
                for (int g = 0; g < mGroupCount; ++g) mGroups[g]->PrepareNextReconstruction();
            }
        }
    } while (!singlePass && delivered > 0 &&
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() < 0.01);

    // Evaluated while the frame-processing lock is still held, since the time manager is updated
    // after its release. With 240 frames on the timeline the last index is 239.
    const bool grew = recording && timeline && timeline->FrameCount() != lengthBefore && !timeline->IsEmpty();
    const int lastFrame = grew ? timeline->FrameCount() - 1 : 0;
    {
        std::lock_guard<std::mutex> guard(mStatisticsMutex);
        mStatistics.groupFrameRate = mArrivalMeter.Rate();
        mStatistics.processedFrameRate = mProcessedMeter.Rate();
        const SyncGroupTelemetry telemetry = PrimaryGroupSyncStatus();
        // A positive sync input frequency from the telemetry takes precedence over the measured
        // arrival rate, and telemetryRateValid records which of the two is shown.
        if (telemetry.hasTelemetry && telemetry.syncInputFrequency > 0.0f) {
            mStatistics.groupFrameRate = telemetry.syncInputFrequency;
            mStatistics.telemetryRateValid = 1;
        } else {
            mStatistics.telemetryRateValid = 0;
        }
    }
    // UpdateStatistics locks mStatisticsMutex itself, and a std::mutex cannot be locked twice by
    // one thread, so the block above has to end first.
    UpdateStatistics();
    if (lock) UnlockFrameProcessing();
    // After the frame-processing lock: the time manager holds its own lock
    // while its observers take that one.
    if (grew) {
        // The bounds are widened first, so that going to the end reaches the newly recorded frame.
        mTimeManager->SetFrameBounds({0, lastFrame}, true);
        mTimeManager->GoToEnd();
        Raise([](cAppCoreListener& l) { l.OnTimeChanged(); });
    }
    return result;
}

void cAppCore::DispatchGroupFrameToModules(int frameID, SyncGroup* group, int frameCount,
                                           CameraLibrary::Frame** frames) {
    // Stays -1 when the group is not in the table; the modules are called all the same and must
    // cope with that index.
    int index = -1;
    for (int g = 0; g < mGroupCount; ++g)
        if (mGroups[g] == group) index = g;
    ForEachModule([&](cApplicationModule& m) { m.OnFrameGroup(frameID, index, frameCount, frames); });
}

// Gathers its figures first and takes mStatisticsMutex only to store them, so readers of the
// statistics do not wait for the solver, the cameras or the tracked bodies.
void cAppCore::UpdateStatistics() {
    const double solve = mSkeletonSolver->ConsumeSolveDuration();
    SyncGroup* first = CameraGroupAt(0);
    const double processing = first ? first->ProcessingTime() : 0.0;
    const double latency = first ? first->Latency() : 0.0;
    int objects = 0, segments = 0;
    for (int i = 0; i < mCameraCount; ++i) {
        // An acquired frame has to be released after counting; an early exit between the two would
        // leak the reference.
        CameraLibrary::Frame* frame = mCameras[i]->AcquireLatestFrame();
        if (frame == nullptr) continue;
        objects += frame->ObjectCount();
        segments += frame->SegmentCount();
        frame->Release();
    }
    // The frame worker counts the tracked bodies only when the solve lock is
    // free: the 3D view draws the bodies under it, and a wait here would hold
    // back every frame group behind a slow drawing. A busy lock keeps the
    // last count.
    int tracked = -1;
    if (mResidualListener->LockObject().TryLock()) {
        tracked = 0;
        for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i)
            if (mTrackableEngine->Trackable(i)->CurrentState().tracked) ++tracked;
        mResidualListener->Unlock();
    }
    std::lock_guard<std::mutex> guard(mStatisticsMutex);
    // A positive duration means a solve has finished since the last call. Its time is kept and
    // goes on counting towards the latency until mSolveTimeHold has passed, then drops to 0.
    if (solve > 0.0) {
        mLastSolveTime = static_cast<float>(solve);
        mSolveTimer.Restart();
    }
    // Exponential smoothing with 5 % of the new value: 0.010 before and 0.030 now give 0.011.
    mStatistics.pointCloudTime = 0.05 * processing + 0.95 * mStatistics.pointCloudTime;
    const double solveTime = mSolveTimer.Elapsed() < mSolveTimeHold ? mLastSolveTime : 0.0;
    // The sum is scaled by 1000: 0.004 + 0.003 + 0.002 gives 9.0. It uses the unsmoothed
    // processing time.
    mStatistics.systemLatency = (processing + latency + solveTime) * 1000.0;
    mStatistics.objectTotal = objects;
    mStatistics.segmentTotal = segments;
    if (tracked >= 0) mStatistics.trackedRigidBodies = tracked;
}

void cAppCore::UpdateStatusRings() {
    for (int i = 0; i < mCameraCount; ++i) mCameras[i]->UpdateStatusRingColor();
}

// Besides the cameras' own monitors this updates the groups' sync monitors, to which
// AddCameraGroup attached the status event manager. A camera without a device is skipped.
void cAppCore::UpdateHealthMonitors() {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->HealthMonitor().Update();
    for (int g = 0; g < mGroupCount; ++g) mGroups[g]->SyncHealthMonitor().Update();
}
