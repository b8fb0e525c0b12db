// cAppCore: the reaction to the time manager's modes and the take manager's
// takes: recording into a take, parking the cameras while a recorded take is
// shown, playback, and matching the time manager to the take's timeline.

#include "app/takes/LabelWarehouse.h"
#include "app/core/LockScope.h"
#include "app/core/StatusEventManager.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/cLiveTakeRecorder.h"
#include "skeleton/CSkeletonSolver.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "core/cCalibrationData.h"
#include "mocapcore/Joint.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "core/cRefusal.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace {

// Modes 0 and 1 count as live here: in them the cameras stay attached. Going from one of them to
// any other mode parks the cameras, and returning to live mode restores them.
bool IsLive(int mode) { return mode == 0 || mode == 1; }
bool IsPlaying(int mode) { return mode == 3 || mode == 4; }

// Both core locks, frame-processing first.
class BothLocks {
public:
    // The destructor releases in the reverse order. Code that takes the device-list lock while
    // holding the frame-processing lock, as OnCurrentTakeChanged does, follows the same order;
    // taking them the other way round could deadlock with it.
    explicit BothLocks(cAppCore& core) : mCore(core) {
        mCore.LockFrameProcessing();
        mCore.LockDeviceList();
    }
    ~BothLocks() {
        mCore.UnlockDeviceList();
        mCore.UnlockFrameProcessing();
    }
    // A copy would unlock both locks a second time.
    BothLocks(const BothLocks&) = delete;
    BothLocks& operator=(const BothLocks&) = delete;

private:
    cAppCore& mCore;
};

}  // namespace

// ---- asset activity ----

bool cAppCore::IsAssetActive(int kind, int id) const {
    // The kind is used directly as an index into mActiveAssets, so the check keeps the access
    // within slots 1 to 3. An unknown kind counts as inactive, and SetAssetActive ignores it.
    if (kind < 1 || kind > 3) return false;
    const std::vector<int>& ids = mActiveAssets[kind];
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void cAppCore::SetAssetActive(int kind, int id, bool active) {
    if (kind < 1 || kind > 3) return;
    std::vector<int>& ids = mActiveAssets[kind];
    auto it = std::find(ids.begin(), ids.end(), id);
    // An ID is stored at most once, so the single erase below is enough to make the asset inactive
    // again.
    if (active && it == ids.end()) ids.push_back(id);
    if (!active && it != ids.end()) ids.erase(it);
}

// Marker sets keep their flags: they are not part of the swap between the live assets and a take's
// assets.
void cAppCore::ResetAssetActiveFlags() {
    mActiveAssets[Fennick::kAssetKindRigidBody].clear();
    mActiveAssets[Fennick::kAssetKindSkeleton].clear();
}

// Exchanges the active flags of rigid bodies and skeletons when the mode or the take changes.
// Outside the live modes the flags come to describe the current take's assets, and remember says
// whether the flags found are first saved as the live set. In a live mode the saved set is put
// back and remember has no effect.
void cAppCore::SwapActiveAssetsForMode(bool remember) {
    if (!IsLive(mTimeManager->GetMode())) {
        if (remember) {
            // The saving has to come before the reset below, which clears the very flags that are
            // read here.
            mRememberedAssets.clear();
            for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i) {
                const int id = mTrackableEngine->Trackable(i)->ID();
                if (IsAssetActive(Fennick::kAssetKindRigidBody, id)) mRememberedAssets.push_back(id);
            }
            for (int i = 0; i < SkeletonCount(); ++i) {
                const int id = SkeletonAt(i)->ID();
                if (IsAssetActive(Fennick::kAssetKindSkeleton, id)) mRememberedAssets.push_back(id);
            }
        }
        ResetAssetActiveFlags();
        if (MoCapCore::Take* take = mTakeManager->CurrentTake()) {
            for (int i = 0; i < take->RigidBodyCount(); ++i)
                if (cTrackable* body = take->RigidBody(i))
                    SetAssetActive(Fennick::kAssetKindRigidBody, body->ID(), true);
            for (int i = 0; i < take->SkeletonCount(); ++i)
                if (SkeletonSolver::CSkeleton* skeleton = take->Skeleton(i))
                    SetAssetActive(Fennick::kAssetKindSkeleton, skeleton->ID(), true);
        }
        // Without a current take the flags simply stay cleared.
        return;
    }
    ResetAssetActiveFlags();
    // The saved list mixes rigid bodies and skeletons without their kind, so a lookup decides
    // which one an ID is. An ID that neither lookup finds was deleted in the meantime and is
    // skipped.
    for (int id : mRememberedAssets) {
        if (TrackableByID(id) != nullptr) {
            SetAssetActive(Fennick::kAssetKindRigidBody, id, true);
        } else if (SkeletonByID(id) != nullptr) {
            SetAssetActive(Fennick::kAssetKindSkeleton, id, true);
        }
    }
}

// Enters the active rigid bodies, skeletons and marker sets in the take when a recording starts. A
// take that already lists an asset stays as it is, since cTake::AddID refuses duplicates, so
// reusing an empty take does no harm.
void cAppCore::AddActiveAssetsToTake(MoCapCore::Take* take) {
    if (take == nullptr) return;
    for (int i = 0; i < mTrackableEngine->TrackableCount(); ++i) {
        cTrackable* body = mTrackableEngine->Trackable(i);
        if (IsAssetActive(Fennick::kAssetKindRigidBody, body->ID())) take->AddRigidBody(body);
    }
    for (int i = 0; i < SkeletonCount(); ++i) {
        SkeletonSolver::CSkeleton* skeleton = SkeletonAt(i);
        if (IsAssetActive(Fennick::kAssetKindSkeleton, skeleton->ID())) take->AddSkeleton(skeleton);
    }
    for (int i = 0; i < mLabelWarehouse->GroupCount(); ++i) {
        MoCapCore::LabelGroup* group = mLabelWarehouse->GroupAt(i);
        if (IsAssetActive(Fennick::kAssetKindMarkerSet, group->GroupNumber())) take->AddMarkerSet(group);
    }
}

// ---- cameras ----

void cAppCore::ParkCamerasForEditMode() {
    BothLocks locks(*this);
    for (int g = 0; g < mGroupCount; ++g) {
        mGroups[g]->StopProcessing();
        // Out of the groups' synchronisers while the devices are still attached.
        mGroups[g]->RemoveAllCameras(false);
    }
    // Detaching hands the device's reference to mParkedCameras, so the device outlives the camera
    // object that is removed further down. RestoreParkedCameras passes the reference on, or
    // ReleaseParkedDevices gives it up.
    for (int i = 0; i < mCameraCount; ++i) {
        if (CameraLibrary::Camera* device = mCameras[i]->DetachCameraDevice())
            mParkedCameras.push_back(device);
    }
    for (int i = 0; i < mDeviceCount; ++i) {
        // The groups are asked to drop the device before Detach, while the handle can still name
        // it.
        for (int g = 0; g < mGroupCount; ++g) mGroups[g]->RemoveDevice(mDevices[i]->Device());
        if (CameraLibrary::Camera* device = mDevices[i]->Detach()) mParkedDevices.push_back(device);
    }
    // By now the camera objects and handles have given up their devices, so removing them leaves
    // the parked ones alone.
    RemoveAllCameras();
    while (mDeviceCount > 0) RemoveDeviceLocked(0);
    ResetCameraGroups();
}

// Counterpart of ParkCamerasForEditMode. Whatever cameras, devices and groups the shown take set
// up are removed first, then the parked hardware is added again.
void cAppCore::RestoreParkedCameras() {
    BothLocks locks(*this);
    for (int g = 0; g < mGroupCount; ++g) mGroups[g]->StopProcessing();
    RemoveAllCameras();
    while (mDeviceCount > 0) RemoveDeviceLocked(0);
    ResetCameraGroups();
    std::vector<CameraLibrary::Camera*> cameras;
    // Swapping empties the member before the loop, so a parked reference is handed on once and
    // cannot be released again by ReleaseParkedDevices.
    cameras.swap(mParkedCameras);
    for (CameraLibrary::Camera* device : cameras) {
        device->ResetFramePool();
        // The new camera object takes over the parked reference.
        if (AddCameraDevice(device, false) == nullptr) device->Release();
    }
    std::vector<CameraLibrary::Camera*> devices;
    devices.swap(mParkedDevices);
    for (CameraLibrary::Camera* device : devices) {
        device->ResetFramePool();
        AddDevice(new CameraConsoleHandle(device), false);
    }
}

// Gives up the references still parked, for the case that they are not going to be restored.
// Clearing the lists makes a second call harmless.
void cAppCore::ReleaseParkedDevices() {
    for (CameraLibrary::Camera* device : mParkedCameras) device->Release();
    for (CameraLibrary::Camera* device : mParkedDevices) device->Release();
    mParkedCameras.clear();
    mParkedDevices.clear();
}

void cAppCore::ApplyCalibrationReporting(cCalibrationData& data) {
    try {
        ApplyTakeCalibrationData(data);
    } catch (const std::exception& error) {
        // A mode or take change is not undone by a record that does not fit
        // the cameras: the user is told and the cameras stay as they are.
        Fennick::StatusEvent event;
        event.message = Core::UserText(error, "The take's calibration does not fit the cameras");
        event.detail = "Calibration of the take not applied";
        event.severity = 3;
        mStatusEventManager->PostEvent(event);
        NotifyStatusEvent();
    }
}

// ---- modes ----

void cAppCore::OnModeChanged(MoCapCore::TimeManager* timeManager, int previousMode) {
    // The groups hear of the change first, before any branch below stops, parks or restores their
    // cameras.
    for (int g = 0; g < mGroupCount; ++g) mGroups[g]->OnModeChanged(timeManager, previousMode);
    const int mode = timeManager->GetMode();
    // Judged by the mode being left. A change from recording to live thus skips the restoring,
    // because the cameras were not parked in between.
    const bool fromLive = IsLive(previousMode);
    auto keepPacketData = [this](bool on) {
        for (int i = 0; i < mCameraCount; ++i)
            if (mCameras[i]->Device()) mCameras[i]->Device()->SetKeepPacketData(on);
        for (int i = 0; i < mDeviceCount; ++i)
            if (mDevices[i]->Device()) mDevices[i]->Device()->SetKeepPacketData(on);
    };

    // The recording is closed before the branches run, so that parking and the asset swap meet a
    // finished take.
    if (previousMode == MoCapCore::TimeManager::kModeRecording && mode != MoCapCore::TimeManager::kModeRecording)
        EndLiveRecording();

    if (mode == MoCapCore::TimeManager::kModeLive) {
        if (!fromLive) {
            RestoreParkedCameras();
            StartAllDevices();
            // mCalibration was filled when live mode was left, just before the parking. The
            // restored cameras are new objects and get their calibration back from it. A camera
            // count of 0 means there is nothing to apply.
            if (mCalibration->cameraCount.Get() > 0) ApplyCalibrationReporting(*mCalibration);
            {
                cLockScope frames(mFrameProcessingLock);
                for (int g = 0; g < mGroupCount; ++g) mGroups[g]->ReattachCameras();
            }
            Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
            // The time manager is in a live mode here, so this puts the remembered live assets
            // back.
            SwapActiveAssetsForMode(true);
            mRescansEnabled = true;
        }
        mLiveModeTimer.Restart();
        keepPacketData(false);
    } else if (mode == MoCapCore::TimeManager::kModeRecording) {
        MoCapCore::Session* session = mTakeManager->CurrentSession();
        MoCapCore::Take* current = mTakeManager->CurrentTake();
        // An empty current take is reused; one that holds data is left alone and a new one is
        // made. For example, with one empty take in the session and that take current, all three
        // conditions are false and it receives the recording.
        const bool needNew = (current != nullptr && !current->IsEmpty()) ||
                             (session != nullptr && session->TakeCount() == 0) || current == nullptr;
        MoCapCore::Take* take = current;
        // Without a session no take can be created, and the current one is used. If that is null
        // too, the calls below accept it and no recording is opened.
        if (needNew && session != nullptr) {
            // Names are made to the second: a recording started within the
            // second of the one before gets the next free name, never the
            // take just recorded.
            take = mTakeManager->CreateTake(MoCapCore::Session::NewTakeName(), true);
            if (take != nullptr) WriteCalibrationData(*take->Calibration());
        }
        AddActiveAssetsToTake(take);
        {
            // Begin must not overlap with AddFrame, which runs on the thread that processes the
            // live frame.
            std::lock_guard<std::mutex> liveFrame(mLiveFrameMutex);
            mLiveRecorder->Begin(take);
        }
        if (!fromLive) StartAllDevices();
        keepPacketData(true);
    } else if (fromLive) {
        // Live mode was left for showing a recorded take. The devices are stopped, their
        // calibration is saved and they are parked; then the cameras are set up again from the
        // take's calibration or, failing that, from its timeline.
        MoCapCore::Take* take = mTakeManager->CurrentTake();
        mRescansEnabled = false;
        StopAllDevices(false);
        for (int i = 0; i < mCameraCount; ++i) mCameras[i]->UpdateStatusRingColor();
        // This has to precede the parking, which removes the cameras whose calibration is written
        // here. The live branch reads it back.
        WriteCalibrationData(*mCalibration);
        ParkCamerasForEditMode();
        if (take != nullptr) {
            cCalibrationData* recorded = take->Calibration();
            if (recorded != nullptr && recorded->cameraCount.Get() > 0) ApplyCalibrationReporting(*recorded);
            // Parking left no cameras, so a count still at 0 means that applying the take's
            // calibration brought none. Only then are they built from the recorded frames.
            if (mCameraCount == 0) {
                // The take's groups and virtual cameras: the frame worker
                // reads the groups' timelines under this lock.
                cLockScope frames(mFrameProcessingLock);
                take->RestoreCameraSetup();
            }
        }
        {
            cLockScope frames(mFrameProcessingLock);
            for (int g = 0; g < mGroupCount; ++g) mGroups[g]->ReattachCameras();
            if (cTimeline* timeline = take ? take->Timeline() : nullptr) {
                for (int g = 0; g < mGroupCount; ++g) {
                    cTimelineTrack* track = timeline->TrackAt(g);
                    // A group beyond the recorded tracks gets a new track, so that each group is
                    // bound to one. With 2 groups and 1 track, the group at index 1 finds null and
                    // a second track is added.
                    if (track == nullptr) track = timeline->AddTrack();
                    mGroups[g]->SetTimeline(track);
                }
            }
        }
        Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
        // The flags still describe the live assets at this point, so they are remembered before
        // the take's assets replace them.
        SwapActiveAssetsForMode(true);
    }
    Raise([](cAppCoreListener& l) { l.OnTimeChanged(); });
}

void cAppCore::OnCurrentFrameChanged(MoCapCore::TimeManager* timeManager) {
    Raise([](cAppCoreListener& l) { l.OnTimeChanged(); });
    // The live modes get their frames from the cameras, so there is nothing to replay.
    if (IsLive(timeManager->GetMode())) return;
    // A take switch on the user's thread changes the current take under the
    // frame-processing lock, and the frame worker replays through the same
    // solver under it: the take is read and replayed under that lock. During
    // playback this runs on the time manager's thread, which holds the time
    // manager's lock, the one that comes first.
    cLockScope frames(mFrameProcessingLock);
    MoCapCore::Take* take = mTakeManager->CurrentTake();
    if (take == nullptr) return;
    const int frame = timeManager->CurrentFrame();
    // Recorded skeleton data takes precedence: the solved poses are shown as they were stored.
    // Markers are delivered for processing only when the take has no skeleton data.
    if (take->HasSkeletonData()) {
        std::vector<MoCapCore::INode*> joints;
        for (MoCapCore::INode* node : take->GetScene()->Nodes()) {
            // The one-frame range keeps just the joints with a key at this very frame: at frame
            // 120 the range is 120 to 120.
            if (dynamic_cast<MoCapCore::Joint*>(node) && node->HasKeysIn(MoCapCore::FrameRange(frame, frame)))
                joints.push_back(node);
        }
        mSkeletonSolver->ApplyPosesFromTakeNodes(frame, joints);
    } else if (take->HasMarkerData()) {
        MoCapCore::MarkerHandle markers = mActiveMarkerList->CurrentMarkers();
        DeliverFrame(frame, markers ? markers.Get() : nullptr, false);
    }
}

// ---- takes ----

bool cAppCore::IsRecordingInto(const MoCapCore::Take* take) const {
    // Reads the recorder's atomic pointer without the live-frame lock. The null check matters
    // because the recorder's take is null while idle, and a null take would otherwise match it.
    return take != nullptr && mLiveRecorder->Take() == take;
}

void cAppCore::EndLiveRecording() {
    MoCapCore::Take* take = nullptr;
    {
        std::lock_guard<std::mutex> liveFrame(mLiveFrameMutex);
        take = mLiveRecorder->End();
    }
    // The flag describes the current take, so it is left alone when the recording went into
    // another one.
    if (take != nullptr && take == mTakeManager->CurrentTake())
        mActiveMarkerList->SetTakeHasMarkerData(take->HasMarkerData() || take->HasSkeletonData());
}

void cAppCore::OnCurrentTakeChanging(MoCapCore::TakeManager* takeManager) {
    // The markers of a recording go into the take it began with.
    EndLiveRecording();
    if (IsLive(mTimeManager->GetMode())) return;
    MoCapCore::Take* take = takeManager->CurrentTake();
    MoCapCore::Session* session = takeManager->CurrentSession();
    cCalibrationData* data = take ? take->Calibration() : nullptr;
    if (data == nullptr || session == nullptr || session->TakeCount() == 0) return;
    // Group records are refreshed only in a calibration that already holds cameras or groups; one
    // with both counts at 0 is not filled by a mere take switch.
    if (data->cameraCount.Get() > 0 || data->groupCount.Get() > 0) WriteCameraGroupRecords(*data);
}

void cAppCore::OnCurrentTakeChanged(MoCapCore::TakeManager* takeManager) {
    MoCapCore::Take* take = takeManager->CurrentTake();
    cTimeline* timeline = take ? take->Timeline() : nullptr;
    // Stops observing the take that was current before. The new take is observed again only at the
    // end, once the groups, the clock and the calibration match it.
    MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>::DetachAll();
    const bool edit = !IsLive(mTimeManager->GetMode());
    if (edit) ResetAssetActiveFlags();
    {
        cLockScope frames(mFrameProcessingLock);
        if (edit) {
            {
                cLockScope devices(mDeviceListLock);
                RemoveAllCameras();
                while (mDeviceCount > 0) RemoveDeviceLocked(0);
                ResetCameraGroups();
            }
            // Nothing is remembered here: the flags belong to shown takes, and saving them would
            // overwrite the live set that the return to live mode needs.
            SwapActiveAssetsForMode(false);
        }
        mActiveMarkerList->SetTakeHasMarkerData(take && (take->HasMarkerData() || take->HasSkeletonData()));
    }
    // Outside the frame-processing lock: the time manager runs its observers
    // under its own lock, and they take the frame-processing lock.
    ApplyTimelineToCameraGroups(timeline);
    {
        cLockScope frames(mFrameProcessingLock);
        MoCapCore::Session* session = takeManager->CurrentSession();
        if (edit && take && session && session->TakeCount() > 0 && take->Calibration())
            ApplyCalibrationReporting(*take->Calibration());
    }
    Raise([](cAppCoreListener& l) { l.OnCurrentTakeChanged(); });
    if (take) take->AddObserver(static_cast<MoCapCore::ITakeObserver*>(this), true);
}

void cAppCore::OnTakesChanged(MoCapCore::TakeManager* takeManager) {
    Raise([](cAppCoreListener& l) { l.OnTakesChanged(); });
    // A single take left in one of the sessions is enough to let playback go on.
    for (int i = 0; i < takeManager->SessionCount(); ++i) {
        if (takeManager->SessionAt(i)->TakeCount() > 0) return;
    }
    if (IsPlaying(mTimeManager->GetMode())) mTimeManager->Pause(false);
}

void cAppCore::OnTakeContentChanged(MoCapCore::Take* take) {
    // Deleted or added data may move the first and last frame, so the clock gets the take's range
    // anew.
    mTimeManager->SetFrameBounds(take->FrameRange(), true);
}

void cAppCore::OnTakeTimelineChanged(MoCapCore::Take* take) { ApplyTimelineToCameraGroups(take->Timeline()); }

void cAppCore::BindCameraGroupsToTimeline(cTimeline& timeline) {
    // Read once before the loop, so that tracks added or given a rate below cannot change the
    // value handed to the other tracks.
    const double rate = timeline.FrameRate();
    for (int g = 0; g < mGroupCount; ++g) {
        cTimelineTrack* track = timeline.TrackAt(g);
        if (track == nullptr) track = timeline.AddTrack();
        mGroups[g]->SetTimeline(track);
        // A track without frames has no recorded rate to preserve and takes the group's own.
        if (track->FrameCount() == 0) mGroups[g]->PublishSyncRate(*track);
        track->SetTakeFrameRate(rate);
    }
}

// Called by cTake::ReplaceTimeline after the swap, while the old timeline is still alive. If one
// group is still bound to a track of it, all groups are bound anew to the current take's timeline,
// or to none without a take. Otherwise nothing changes.
void cAppCore::RebindCameraGroupsFrom(const cTimeline& replaced) {
    cLockScope frames(mFrameProcessingLock);
    bool bound = false;
    for (int g = 0; g < mGroupCount && !bound; ++g) bound = replaced.IndexOfTrack(mGroups[g]->Track()) >= 0;
    if (!bound) return;
    MoCapCore::Take* take = mTakeManager->CurrentTake();
    if (cTimeline* timeline = take ? take->Timeline() : nullptr) {
        BindCameraGroupsToTimeline(*timeline);
    } else {
        for (int g = 0; g < mGroupCount; ++g) mGroups[g]->SetTimeline(nullptr);
    }
}

// Binds the groups to a take's timeline and sets the clock to its rate and range. A null timeline
// only pauses playback and leaves the groups as they are.
void cAppCore::ApplyTimelineToCameraGroups(cTimeline* timeline) {
    // The clock's lock comes before the frame-processing lock: a thread that
    // holds the latter (a project being cleared and read) has the clock
    // paused and set when it leaves it. The groups are bound at once, since
    // the frame worker reads them.
    const bool deferred = HoldsFrameProcessing();
    PendingClock clock;
    clock.pause = true;
    if (!deferred) {
        ApplyClock(clock);
        // The pause is done, so the later ApplyClock sets only the rate and the bounds.
        clock.pause = false;
    }
    if (timeline != nullptr) {
        cLockScope frames(mFrameProcessingLock);
        BindCameraGroupsToTimeline(*timeline);
        const double newRate = timeline->FrameRate();
        const cTimelineFrameRange range = timeline->FrameRange();
        clock.rateAndBounds = true;
        // A rate of 100 gives a period of 0.01 s. A timeline without a rate falls back to 120
        // frames per second.
        clock.period = newRate > 0.0 ? 1.0 / newRate : 1.0 / 120.0;
        // The reversed range, first above last, stands for no frames at all.
        clock.range = timeline->IsEmpty() ? MoCapCore::FrameRange(INT_MAX, INT_MIN)
                                          : MoCapCore::FrameRange(range.first, range.last);
    }
    if (deferred) {
        cLockScope frames(mFrameProcessingLock);
        // Several calls may come before the lock is left. One with a timeline replaces the whole
        // request; one without adds the pause and keeps a rate and range already waiting.
        mPendingClock.pause = true;
        if (clock.rateAndBounds) mPendingClock = clock;
        return;
    }
    ApplyClock(clock);
}

void cAppCore::ApplyClock(const PendingClock& clock) {
    // Pausing comes first, so that playback does not run on while the bounds change under it.
    if (clock.pause && IsPlaying(mTimeManager->GetMode())) mTimeManager->Pause(false);
    if (clock.rateAndBounds) mTimeManager->SetFrameRateAndBounds(clock.period, clock.range);
}
