/*
 * Takes synchronised frame groups from the cameras, turns their 2D objects into 3D markers and
 * rays, and publishes these for readers on other threads. ProcessFrameGroup feeds the cameras and
 * the recording, then either reconstructs itself or leaves the group in a one-place slot for
 * ThreadLoop. On both routes PrepareEngine2 must come before AddFrameRays, and Reconstruct after
 * it. Settings, slot, results, filter and engines have a mutex each; the engine one is recursive
 * and is taken before the settings or filter one where they nest.
 */
#include "app/cameras/SyncGroup.h"
#include "core/cRefusal.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cDefaultSettings.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/modules/cModuleSync.h"
#include "camera/modules/cModuleSync2.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/C2DPointSet.h"
#include "reconstruction/C3DPoint.h"
#include "reconstruction/CAutoResetEvent.h"
#include "reconstruction/CCameraParam.h"
#include "reconstruction/CPointCloudEngine2.h"
#include "reconstruction/CPointCloudManager.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace {

constexpr double kPi = 3.141592654;

// Gives the diameter of a circle with the given area: 100 pixels make 11.28, returned as 11. Areas
// below 1 count as 1, and the result stays within 1 to 64, so 4000 pixels give 64 rather than 71.
int ObjectDiameter(int pixels) {
    const double diameter = 2.0 * std::sqrt(std::max(pixels, 1) / kPi);
    return static_cast<int>(std::clamp(diameter, 1.0, 64.0));
}

bool IsLiveOrRecording(int mode) { return mode == 0 || mode == 1; }

// The bounds are minimum and maximum for x, y and z in turn. The comparisons are strict, so a
// point exactly on a face is outside.
bool InsideBounds(const SyncGroupSettings& s, float x, float y, float z) {
    return x > s.bounds[0] && x < s.bounds[1] && y > s.bounds[2] && y < s.bounds[3] &&
           z > s.bounds[4] && z < s.bounds[5];
}

// With active markers, the 2D label that more than one of a track's rays
// carries: the first label other than 255, when it repeats; 0 otherwise.
int RepeatedRayLabel(const EngineTrack& track) {
    // A label of 0 leaves first at 0, so the search goes on past it. Only the first label found is
    // tested for repetition: rays labelled 7, 9, 9 give 0, while 9, 7, 9 give 9.
    int first = 0;
    for (int r = 0; r < track.rayCount && first == 0; ++r)
        if (track.rays[r] && track.rays[r]->id != 255) first = track.rays[r]->id;
    if (first == 0) return 0;
    int count = 0;
    for (int r = 0; r < track.rayCount; ++r)
        if (track.rays[r] && track.rays[r]->id == first) ++count;
    return count > 1 ? first : 0;
}

}  // namespace

// Both synchronisers exist and report to this group from the start, so that changing the setting
// later only has to move the devices and the active pointer. The thread is started last, once
// everything ThreadLoop uses has been made.
SyncGroup::SyncGroup(cAppCore& core, cTimelineTrack* track)
    : mCore(core), mLastReplayedIndex(INT_MIN), mTrack(track) {
    mObjectFilter = std::make_unique<CameraLibrary::cModuleObjectFilter>();
    mSync1 = std::make_unique<CameraLibrary::cModuleSync>();
    mSync1->SetExpectedFramesOnly(true);
    mSync1->AddListener(this);
    mSync2 = std::make_unique<CameraLibrary::cModuleSync2>();
    mSync2->SetExpectedFramesOnly(true);
    mSync2->AddListener(this);
    mActiveSync = mSettings.synchroniser == 1 ? mSync1.get() : mSync2.get();
    mEngine2 = std::make_unique<CPointCloudEngine2>();
    cDefaultSettings* defaults = cDefaultSettings::Instance();
    if (defaults->PrecisionPacketCap.IsSet()) mSettings.precisionCap = defaults->PrecisionPacketCap.Value();
    ApplyObjectFilterSettings(mSettings);
    StartThread();
}

// The thread has to end first, since it works on the cameras, the pending group and the engines.
// Cameras and devices are then detached while their synchroniser still exists.
SyncGroup::~SyncGroup() {
    StopThread();
    ReleasePending();
    while (mCameraCount > 0) RemoveCamera(mCameras[0], false);
    for (CameraLibrary::Camera* device : mDevices) ActiveSync()->RemoveCamera(device);
    mDevices.clear();
    {
        std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
        mEngine1.reset();
        mEngine2.reset();
    }
    mSync1.reset();
    mSync2.reset();
    DetachAll();
}

CameraLibrary::cModuleSync* SyncGroup::ActiveSync() const { return mActiveSync.load(); }

void SyncGroup::FrameDeliveryLog(std::vector<CameraLibrary::FrameDelivery>& list) const {
    list.clear();
    if (CameraLibrary::cModuleSync* sync = ActiveSync()) sync->FrameDeliveryLog(list);
}

// ---- thread ----

void SyncGroup::StartThread() {
    // Calling this with the thread already running does nothing, which lets ProcessFrameGroup call
    // it on each pass.
    if (mThread.joinable()) return;
    mStopRequest = false;
    mThread = std::thread([this] {
        SetCurrentThreadHighestPriority();
        ThreadLoop();
    });
}

// Ends the thread and waits for it, so afterwards the camera list can be changed without the
// thread reading it. It must not be called on the group's own thread, which cannot join itself.
void SyncGroup::StopThread() {
    if (!mThread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(mPendingMutex);
        // The flag is set under the mutex of the wait. Otherwise the thread could test it, miss
        // the change and then begin waiting after the notification had passed.
        mStopRequest = true;
    }
    mWakeEvent.notify_all();
    mThread.join();
    mStopRequest = false;
}

void SyncGroup::StopProcessing() { StopThread(); }

// Empties the slot under the lock but releases the group outside it, so no other code runs while
// the mutex is held. Clearing mWake keeps ThreadLoop from waking for a group that is gone.
void SyncGroup::ReleasePending() {
    CameraLibrary::FrameGroup* pending = nullptr;
    {
        std::lock_guard<std::mutex> guard(mPendingMutex);
        pending = mPendingGroup;
        mPendingGroup = nullptr;
        mWake = false;
    }
    if (pending) pending->Release();
}

void SyncGroup::ThreadLoop() {
    for (;;) {
        CameraLibrary::FrameGroup* group = nullptr;
        int frameNumber = 0;
        int recordedFrame = -1;
        bool refresh = false;
        {
            std::unique_lock<std::mutex> guard(mPendingMutex);
            // The 10 ms limit lets the loop notice a refresh request that comes without a
            // notification.
            mWakeEvent.wait_for(guard, std::chrono::milliseconds(10),
                                [this] { return mWake || mStopRequest.load(); });
            if (mStopRequest) return;
            // A new group goes before a refresh. The exchange is not reached while mWake is set,
            // so the request stays in place for a later, idle pass.
            refresh = !mWake && mRefreshRequested.exchange(false);
        }
        if (refresh) {
            RefreshLastFrame();
            continue;
        }
        {
            std::unique_lock<std::mutex> guard(mPendingMutex);
            if (!mWake) continue;
            mWake = false;
            // A disabled group shows no markers. The frame group stays in the slot until the next
            // one replaces it or ReleasePending drops it.
            if (GetSettings().enabled != 1) {
                PublishMarkers({});
                continue;
            }
            // The group and its two frame numbers are taken under one lock, so they belong
            // together even if ProcessFrameGroup fills the slot again during the reconstruction.
            group = mPendingGroup;
            mPendingGroup = nullptr;
            frameNumber = mPendingFrameNumber;
            recordedFrame = mPendingRecordedFrame;
        }
        if (group == nullptr) continue;
        // The engine has to know the cameras and have begun a new frame before rays are added,
        // because AddFrameRays looks its cameras up by serial.
        PrepareEngine2();
        const SyncGroupSettings settings = GetSettings();
        for (int i = 0; i < group->Count(); ++i) {
            CameraLibrary::Frame* frame = group->GetFrame(i);
            AddFrameRays(frame, false, settings);
            frame->Release();
        }
        // The id is read while the reference is still held; the group is not used after its
        // Release.
        mReconstructFrameID = group->FrameID();
        Reconstruct();
        group->Release();
        mCore.ProcessFrameGroup(frameNumber, recordedFrame);
        // This comes after the core has been given the frame, so preparing the engine for the next
        // one does not delay the present result.
        PrepareNextReconstruction();
    }
}

// ---- cameras and devices ----

TrackerCamera* SyncGroup::Camera(int i) const {
    return i >= 0 && i < mCameraCount ? mCameras[i] : nullptr;
}

int SyncGroup::IndexOfCamera(const TrackerCamera* camera) const {
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i] == camera) return i;
    }
    return -1;
}

TrackerCamera* SyncGroup::CameraOfDevice(CameraLibrary::Camera* device) const {
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i]->Device() == device) return mCameras[i];
    }
    return nullptr;
}

// Each frame taken from the device carries a reference that has to be released, even when the
// frame is thrown away.
void SyncGroup::DrainDevice(CameraLibrary::Camera* device) {
    while (CameraLibrary::Frame* frame = device->NextFrame()) frame->Release();
}

// The order index is the camera's place in the group; other devices are given the camera count,
// one past the last camera. Draining drops frames queued before the device joined.
void SyncGroup::AttachDevice(CameraLibrary::Camera* device, int orderIndex) {
    ActiveSync()->AddCamera(device, orderIndex);
    DrainDevice(device);
}

// Stops the thread because it reads the camera list without a lock. It is not started again here:
// the next ProcessFrameGroup does that when group threading is on. A full group throws before the
// list or the camera has been changed.
void SyncGroup::AddCamera(TrackerCamera* camera) {
    FreeCoverageGrid();
    StopThread();
    if (mCameraCount >= kMaxCameras) throw Core::cRefusal("Unable to add cameras: max cameras reached");
    CameraLibrary::Camera* device = camera->Device();
    // The first camera decides the interface kind for the whole group, 2 for Ethernet and 1
    // otherwise. It returns to 0 when the last camera leaves.
    if (mCameraCount == 0 && device) {
        mInterfaceKind = device->IsEthernet() ? 2 : 1;
        if (mInterfaceKind == 2) {
            std::lock_guard<std::mutex> guard(mSettingsMutex);
            mSettings.cameraColor = 0xC89632;
        }
    }
    mCameras[mCameraCount] = camera;
    camera->SetGroup(this);
    const SyncGroupSettings settings = GetSettings();
    if (device) {
        device->SetShutterDelay(settings.shutterOffset);
        device->SetPrecisionCap(settings.precisionCap);
        ApplyObjectFilterToCamera(settings, *camera);
        if (camera->IsEnabled()) AttachDevice(device, mCameraCount);
    }
    ++mCameraCount;
    if (device) DrainDevice(device);
    // The camera must already be counted here, since this call may create the engine from the
    // camera list. The 0.0 leaves the residual setting alone.
    AddCameraToReconstruction(camera, 0.0);
    UpdateModelFlags();
}

void SyncGroup::RemoveCamera(TrackerCamera* camera, bool rebuild) {
    FreeCoverageGrid();
    StopThread();
    ReleasePending();
    const int index = IndexOfCamera(camera);
    if (index < 0) return;
    if (camera->Device()) ActiveSync()->RemoveCamera(camera->Device());
    // The last camera fills the gap: removing index 1 of four moves the camera at index 3 to 1.
    // Indices held from before the call may therefore name another camera.
    mCameras[index] = mCameras[mCameraCount - 1];
    mCameras[--mCameraCount] = nullptr;
    // A camera that has meanwhile been given to another group keeps that group.
    if (camera->Group() == this) camera->SetGroup(nullptr);
    if (mCameraCount == 0) mInterfaceKind = 0;
    if (rebuild) RebuildReconstruction(0.0);
    UpdateModelFlags();
}

void SyncGroup::RemoveAllCameras(bool rebuild) {
    FreeCoverageGrid();
    StopThread();
    ReleasePending();
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i]->Group() == this) mCameras[i]->SetGroup(nullptr);
        mCameras[i] = nullptr;
    }
    mCameraCount = 0;
    ActiveSync()->RemoveAllCameras();
    mInterfaceKind = 0;
    if (rebuild) RebuildReconstruction(0.0);
    UpdateModelFlags();
}

// Empties the synchroniser and attaches everything again, which gives each enabled camera its
// present index as order. That matters after a removal, which may have moved a camera to another
// place.
void SyncGroup::ReattachCameras() {
    ActiveSync()->RemoveAllCameras();
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i]->Device() && mCameras[i]->IsEnabled()) AttachDevice(mCameras[i]->Device(), i);
    }
    for (CameraLibrary::Camera* device : mDevices) AttachDevice(device, mCameraCount);
}

// The old device leaves the synchroniser before the camera takes the new one, because afterwards
// the camera no longer leads to it. A null device leaves the camera without one.
void SyncGroup::ReplaceCamera(TrackerCamera* camera, CameraLibrary::Camera* device) {
    if (camera->Device()) ActiveSync()->RemoveCamera(camera->Device());
    camera->SetCameraDevice(device);
    if (device) AttachDevice(device, IndexOfCamera(camera));
}

void SyncGroup::AttachCamera(TrackerCamera* camera) {
    if (camera->Device()) AttachDevice(camera->Device(), IndexOfCamera(camera));
}

void SyncGroup::DetachCamera(TrackerCamera* camera) {
    if (camera->Device()) ActiveSync()->RemoveCamera(camera->Device());
}

void SyncGroup::AddDevice(CameraLibrary::Camera* device) {
    if (device == nullptr) return;
    mDevices.push_back(device);
    AttachDevice(device, mCameraCount);
}

// An unknown device returns false, but by then the thread has been stopped and the pending group
// dropped. The last entry takes the removed one's place, so the list does not keep its order.
bool SyncGroup::RemoveDevice(CameraLibrary::Camera* device) {
    StopThread();
    ReleasePending();
    auto found = std::find(mDevices.begin(), mDevices.end(), device);
    if (found == mDevices.end()) return false;
    ActiveSync()->RemoveCamera(device);
    *found = mDevices.back();
    mDevices.pop_back();
    return true;
}

void SyncGroup::UpdateModelFlags() {
    // Starts from false on each call, so removing the last such camera clears the flag again.
    mHasRevision21 = false;
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i]->Device() && mCameras[i]->Device()->Revision() == 21) mHasRevision21 = true;
    }
}

// ---- frames ----

void SyncGroup::OnFrameGroupAvailable() { mCore.NotifyFrameGroupReady(); }

// Remembers the sync rate and the pending group's id and time at the moment of the change, with 0
// for both when nothing is pending. A rate of 0 is stored as 1. The lock keeps the thread from
// taking the group between the reads.
void SyncGroup::OnModeChanged(MoCapCore::TimeManager*, int) {
    const float rate = ActiveSync()->SyncRate();
    mModeFrameRate = rate == 0.0f ? 1.0f : rate;
    std::lock_guard<std::mutex> guard(mPendingMutex);
    mModePendingFrameID = mPendingGroup ? mPendingGroup->FrameID() : 0;
    mModePendingTimeStamp = mPendingGroup ? mPendingGroup->TimeStamp() : 0.0;
}

// Fills a local record and stores it in one assignment under the results mutex, so a reader gets
// the values of one frame and no mixture of two.
void SyncGroup::StoreTelemetry(CameraLibrary::Frame* frame, double timeStamp) {
    SyncGroupTelemetry telemetry;
    telemetry.hasTelemetry = frame->HasTelemetry() ? 1 : 0;
    telemetry.recording = frame->TelemetryBit2() ? 1 : 0;
    telemetry.externalLock = frame->TelemetryBit3() ? 1 : 0;
    telemetry.timecode = frame->Timecode();
    telemetry.syncInputPeriod = frame->SyncInputPeriod();
    telemetry.syncInputFrequency = frame->SyncInputFrequency();
    telemetry.syncInputPresent = frame->SyncInputPresent() ? 1 : 0;
    for (int i = 0; i < 6; ++i) telemetry.inputValues[i] = frame->TelemetryValue(i);
    telemetry.frameID = frame->FrameID();
    telemetry.timeStamp = timeStamp;
    std::lock_guard<std::mutex> guard(mResultsMutex);
    mTelemetry = telemetry;
}

void SyncGroup::DispatchFramesToModules(CameraLibrary::FrameGroup* group) {
    // The list is the calling thread's own, kept from frame to frame.
    thread_local std::vector<CameraLibrary::Frame*> frames;
    frames.clear();
    for (int i = 0; i < group->Count(); ++i) {
        CameraLibrary::Frame* frame = group->GetFrame(i);
        CameraLibrary::Camera* device = frame ? frame->Camera() : nullptr;
        // A sync device that is also a camera counts as a camera and stays in the list. A pure
        // sync unit is left out, as its frame only brings telemetry.
        if (device && device->IsSyncDevice() && !device->IsCamera()) {
            frame->Release();
            continue;
        }
        if (frame) frames.push_back(frame);
    }
    mCore.DispatchGroupFrameToModules(group->FrameID(), this, static_cast<int>(frames.size()),
                                      frames.data());
    // The references are held until the core has returned, so the frames last for the whole
    // dispatch.
    for (CameraLibrary::Frame* frame : frames) frame->Release();
}

// Runs one pass: takes at most one group from the synchroniser, feeds cameras, modules and
// recording, and sees to its reconstruction. Returns 1 when a camera group was taken in, and 0
// when there was none or it held just a sync unit's frame. The reference to the group stays with
// this method until the pending slot takes it over.
int SyncGroup::ProcessFrameGroup(bool reconstruct, bool replaying) {
    const auto started = std::chrono::steady_clock::now();
    MoCapCore::TimeManager& time = *mCore.TimeManager();
    const int mode = time.GetMode();
    const int frameNumber = time.CurrentFrame();
    mLastRecordedFrame = -1;
    const bool liveOrRecording = IsLiveOrRecording(mode);
    const bool recording = mode == 1;
    MoCapCore::Take* take = mCore.TakeManager()->CurrentTake();
    // A played take with 3D data shows that data rather than a reconstruction.
    // Live, the take is not asked: one being recorded gains markers on the
    // camera groups' threads meanwhile.
    const bool showsTakeData =
        !liveOrRecording && !replaying && take && (take->HasMarkerData() || take->HasSkeletonData());

    // The threading choice is read on each pass, so a change takes effect here by starting or
    // stopping the thread.
    const bool threaded = mCore.IsGroupThreadingEnabled();
    if (threaded) {
        StartThread();
    } else {
        StopThread();
    }

    for (int i = 0; i < mCameraCount; ++i) {
        TrackerCamera* camera = mCameras[i];
        CameraLibrary::Camera* device = camera->Device();
        if (!device || !device->IsStarted() || device->VideoType() != 1 || device->Revision() == 21)
            continue;
        // A started camera in video type 1 that has sent nothing for over 2 seconds gets a higher
        // grayscale decimation, from 0 to 2 and then to 4. Touching the frame time starts the 2
        // seconds anew, so each step has time to show an effect.
        if (mCore.TimeStamp() - camera->LastFrameTime() <= 2.0) continue;
        const int g = device->GrayscaleDecimation();
        if (g < 4) {
            device->SetGrayscaleDecimation(g == 2 ? 4 : g == 0 ? 2 : g);
            camera->TouchFrameTime();
        }
    }
    for (int i = 0; i < mCameraCount; ++i) {
        TrackerCamera* camera = mCameras[i];
        // Cameras outside the reconstruction have their frames taken straight from the device,
        // since they are not waited for in a group. ProcessFrame takes over the reference to each
        // frame.
        if (camera->ContributesToReconstruction() || !camera->Device()) continue;
        while (CameraLibrary::Frame* frame = camera->Device()->NextFrame()) camera->ProcessFrame(frame);
    }

    CameraLibrary::FrameGroup* group = ActiveSync()->NextFrameGroup();
    if (replaying) {
        // A replay reconstructs the frame it replayed: a group left from before
        // (a partial one the synchroniser let go late) is not that frame's.
        while (group != nullptr && group->FrameID() != mReplayedFrameID) {
            group->Release();
            group = ActiveSync()->NextFrameGroup();
        }
        // Nothing of the frame could be decoded: it has no markers, rather
        // than the last frame's.
        if (group == nullptr) PublishMarkers({}, mReplayedFrameID);
    }
    if (group == nullptr) {
        // Without a thread the refresh happens here, and only on a pass that has no new group.
        // With a thread the request is left for ThreadLoop.
        if (!threaded && mRefreshRequested.exchange(false)) RefreshLastFrame();
        return 0;
    }

    // A sync unit's frame on its own updates the telemetry and nothing else. The pending group and
    // the last frame id stay those of the last camera group.
    if (group->Count() == 1) {
        CameraLibrary::Frame* frame = group->GetFrame(0);
        CameraLibrary::Camera* device = frame ? frame->Camera() : nullptr;
        if (device && device->IsSyncDevice() && !device->IsCamera()) {
            StoreTelemetry(frame, group->TimeStamp());
            frame->Release();
            group->Release();
            return 0;
        }
        if (frame) frame->Release();
    }
    {
        std::lock_guard<std::mutex> guard(mResultsMutex);
        // Cleared for each group and set again by StoreTelemetry when the group holds a sync
        // unit's frame, so the flag speaks for the latest group.
        mTelemetry.hasTelemetry = 0;
        mLastGroupTimeStamp = group->TimeStamp();
        mLastProcessTime = mCore.TimeStamp();
    }
    mLastFrameID = group->FrameID();

    std::unique_ptr<cTimelineFrame> timelineFrame;
    if (recording) {
        timelineFrame = std::make_unique<cTimelineFrame>(group->Count());
    } else if (liveOrRecording) {
        mLastReplayedFrame = nullptr;
    }
    DispatchFramesToModules(group);
    const bool inlineRays = !threaded && reconstruct;
    if (!threaded) PrepareEngine2();
    // One copy serves the whole group, so a settings change halfway through cannot filter its
    // cameras by different values.
    const SyncGroupSettings raySettings = GetSettings();
    bool recordable = true;

    for (int i = 0; i < group->Count(); ++i) {
        CameraLibrary::Frame* frame = group->GetFrame(i);
        if (frame == nullptr) continue;
        CameraLibrary::Camera* device = frame->Camera();
        const bool syncUnit = device && device->IsSyncDevice() && !device->IsCamera();
        // One camera frame without packet data is enough to keep the entire group out of the
        // recording. A sync unit does the same below when its recording bit is clear.
        if (frame->PacketData() == nullptr && !syncUnit) recordable = false;
        if (timelineFrame) {
            CameraLibrary::FrameData::Options options;
            options.recordObjects = (device && device->Revision() == 5) || frame->FrameType() == 2;
            options.compress = true;
            timelineFrame->AddFrame(*frame, options);
        }
        if (syncUnit) {
            StoreTelemetry(frame, group->TimeStamp());
            if (!frame->TelemetryBit2()) recordable = false;
            frame->Release();
            continue;
        }
        TrackerCamera* camera = CameraOfDevice(device);
        if (camera == nullptr) {
            frame->Release();
            continue;
        }
        frame->AddRef();  // one for the camera, one kept for the engine input
        camera->ProcessFrame(frame);
        camera->SetFrameTimeInGroup(static_cast<float>(group->FrameTime(i)));
        // With threading on, ThreadLoop adds the rays from the pending group instead; adding them
        // here as well would feed the frame twice.
        if (inlineRays) AddFrameRays(frame, replaying, raySettings);
        frame->Release();
    }

    const int delivery = GetSettings().deliveryMode;
    // While recording, any delivery mode other than 0 becomes policy 2: a setting of 1 gives 2
    // during the recording and 1 again afterwards.
    ActiveSync()->SetDeliveryPolicy(recording ? (delivery != 0 ? 2 : 0) : delivery);
    if (timelineFrame && recordable && mTrack) {
        timelineFrame->SetTime(group->TimeStamp());
        // A late camera's group of an id already recorded joins that frame:
        // its markers are not recorded a second time either.
        if (mTrack->AddGroupFrame(std::move(timelineFrame))) mLastRecordedFrame = mTrack->FrameRange().last;
    }

    // Live, the latency runs from the group's arrival and includes the time it waited. In playback
    // it is just the time spent in this call.
    mLatency = liveOrRecording
                   ? mCore.TimeStamp() - group->ArrivalTime()
                   : std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    mLatencyTimer.Restart();

    CameraLibrary::FrameGroup* dropped = nullptr;
    {
        std::lock_guard<std::mutex> guard(mPendingMutex);
        // The slot holds one group. If the thread has not fetched the previous one yet, that one
        // is dropped, so a slow reconstruction skips frames instead of falling further behind.
        // Without threading the group simply rests here until the next one replaces it.
        dropped = mPendingGroup;
        mPendingGroup = group;
        mPendingFrameNumber = frameNumber;
        mPendingRecordedFrame = mLastRecordedFrame;
    }
    if (dropped) dropped->Release();

    const bool reconstructed = !showsTakeData;
    // RefreshLastFrame reads this, so a refresh does not put a reconstruction over markers that
    // come from the take.
    mLastFrameReconstructed = reconstructed;
    if (!reconstructed) return 1;

    if (threaded) {
        {
            std::lock_guard<std::mutex> guard(mPendingMutex);
            // The thread is woken only now, after the test for take data, so a group whose take
            // supplies the markers stays in the slot unprocessed.
            mWake = true;
        }
        mWakeEvent.notify_one();
    } else if (!reconstruct) {
        // The caller asked for no reconstruction: the frame gets an empty marker list under its
        // own id, so that the previous frame's markers do not remain.
        PublishMarkers({}, mLastFrameID);
    } else {
        mReconstructFrameID = mLastFrameID;
        Reconstruct();
    }
    return 1;
}

// Repeats the reconstruction without waiting for new frames, using the latest frame each camera
// holds, for example after a settings change during a pause. Whether markers were rebuilt or
// cleared, the core is told, so that what depends on them is brought up to date.
void SyncGroup::RefreshLastFrame() {
    if (!mLastFrameReconstructed) return;
    // The frame id stays the one the last reconstruction was made for.
    if (GetSettings().enabled != 1) {
        PublishMarkers({}, mReconstructFrameID);
        SetRays({});
    } else {
        PrepareEngine2();
        const SyncGroupSettings settings = GetSettings();
        for (int i = 0; i < mCameraCount; ++i) {
            CameraLibrary::Frame* frame = mCameras[i]->AcquireLatestFrame();
            if (frame == nullptr) continue;
            AddFrameRays(frame, false, settings);
            frame->Release();
        }
        Reconstruct();
    }
    mCore.ProcessFrameGroup(mCore.TimeManager()->CurrentFrame());
}

// Feeds one recorded frame back through the devices, which hand it to the synchroniser as if it
// had just arrived. The resulting group is picked up by a later ProcessFrameGroup with replaying
// set. Returns 0 without doing anything when the index or the frame is the one replayed last, or
// when there is no such frame.
int SyncGroup::ReplayFrame(int frameIndex) {
    if (frameIndex == mLastReplayedIndex || mTrack == nullptr) return 0;
    cTimelineFrame* frame = mTrack->FrameAt(frameIndex);
    if (frame == nullptr || frame == mLastReplayedFrame) return 0;
    bool handedOver = false;
    int replayedID = 0;
    for (int i = 0; i < frame->Count(); ++i) {
        CameraLibrary::FrameData* data = frame->FrameAt(i);
        CameraLibrary::Camera* device = nullptr;
        // Recorded data finds its device by serial number, among the cameras first and then among
        // the other devices. Data of a device that is not in the group is skipped.
        for (int c = 0; c < mCameraCount && !device; ++c) {
            if (mCameras[c]->Device() && mCameras[c]->Device()->Serial() == data->CameraSerial())
                device = mCameras[c]->Device();
        }
        for (CameraLibrary::Camera* candidate : mDevices) {
            if (!device && candidate->Serial() == data->CameraSerial()) device = candidate;
        }
        if (device == nullptr) continue;
        // The count is that of the recorded group, which may differ from the number of cameras
        // attached now.
        ActiveSync()->SetRequiredFrameCount(frame->Count());
        device->ProcessFrameData(*data, true);
        handedOver = true;
        replayedID = data->FrameID();
    }
    // The recorded group is whole now, even when one of its frames could not
    // be decoded.
    if (handedOver) ActiveSync()->DeliverNow(replayedID);
    // ProcessFrameGroup discards groups with another id while replaying. The -1 stands for a frame
    // none of whose devices was found.
    mReplayedFrameID = handedOver ? replayedID : -1;
    mLastReplayedIndex = frameIndex;
    mLastReplayedFrame = frame;
    return 1;
}

void SyncGroup::ResetReplay() {
    // After this any index except -1 is accepted again, including the one replayed last.
    mLastReplayedIndex = -1;
    mLastReplayedFrame = nullptr;
}

// ---- results ----

int SyncGroup::MarkerCount() const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    return static_cast<int>(mMarkers.size());
}

bool SyncGroup::Marker(int i, TrackableFrameMarker& out) const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    if (i < 0 || i >= static_cast<int>(mMarkers.size())) return false;
    out = mMarkers[i];
    return true;
}

std::vector<TrackableFrameMarker> SyncGroup::Markers() const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    return mMarkers;
}

// Assigning into the caller's vector reuses its memory, which spares an allocation when the same
// vector is passed for each frame.
void SyncGroup::CopyMarkers(std::vector<TrackableFrameMarker>& out) const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    out.assign(mMarkers.begin(), mMarkers.end());
}

double SyncGroup::MarkerDistance(int i, int j) const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    const int count = static_cast<int>(mMarkers.size());
    // An index out of range gives 0.0, the same answer as two markers in one place.
    if (i < 0 || j < 0 || i >= count || j >= count) return 0.0;
    const double dx = mMarkers[i].x - mMarkers[j].x;
    const double dy = mMarkers[i].y - mMarkers[j].y;
    const double dz = mMarkers[i].z - mMarkers[j].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A figure older than one second reads as 0, so the display does not go on showing the last value
// after the frames have stopped. ProcessingTime follows the same rule.
double SyncGroup::Latency() const { return mLatencyTimer.Elapsed() < 1.0 ? mLatency : 0.0; }

double SyncGroup::ProcessingTime() const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    return mProcessingTimer.Elapsed() < 1.0 ? mProcessingTime : 0.0;
}

double SyncGroup::LastFrameGroupTime() const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    return mLastProcessTime;
}

double SyncGroup::LastGroupTimeStamp() const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    return mLastGroupTimeStamp;
}

SyncGroupTelemetry SyncGroup::LastTelemetry() const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    return mTelemetry;
}

CameraLibrary::HealthMonitor& SyncGroup::SyncHealthMonitor() const { return *ActiveSync(); }

// Takes the filter mutex itself. Code that already holds it, as AddFrameRays does, has to call
// mObjectFilter directly, because the mutex is not recursive.
bool SyncGroup::PassesObjectFilter(CameraLibrary::FrameObject& object) {
    std::lock_guard<std::mutex> guard(mFilterMutex);
    return mObjectFilter->Passes(object);
}

// Markers and frame id change under one lock, so the id always names the frame of the stored
// markers.
void SyncGroup::PublishMarkers(const std::vector<TrackableFrameMarker>& markers, int frameID) {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    mMarkers = markers;
    mMarkersFrameID = frameID;
}

int SyncGroup::MarkersFrameID() const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    return mMarkersFrameID;
}

void SyncGroup::SetMarkers(const std::vector<TrackableFrameMarker>& markers) {
    // Longer lists are cut to the first kMaxMarkers entries.
    PublishMarkers(std::vector<TrackableFrameMarker>(
        markers.begin(), markers.begin() + std::min<std::size_t>(markers.size(), kMaxMarkers)));
}

// ---- settings ----

SyncGroupSettings SyncGroup::GetSettings() const {
    std::lock_guard<std::mutex> guard(mSettingsMutex);
    return mSettings;
}

// Converts the settings into the six values a device takes. The pixel limits are areas and become
// diameters, 4 pixels giving 2 for instance; the others are clamped to their ranges.
void SyncGroup::ObjectModeValues(const SyncGroupSettings& s, int values[6]) {
    values[0] = ObjectDiameter(s.minimumPixels);
    values[1] = ObjectDiameter(s.maximumPixels);
    values[2] = std::clamp(s.grayscaleFloor, 0, 255);
    values[3] = 255;
    values[4] = std::clamp(s.aspectTolerance, 1, 16);
    values[5] = std::clamp(s.objectMargin, 0, 20);
}

void SyncGroup::ApplyObjectFilterToCamera(const SyncGroupSettings& settings, TrackerCamera& camera) {
    if (!camera.Device()) return;
    int values[6];
    ObjectModeValues(settings, values);
    camera.Device()->SetObjectModeSettings(values);
}

void SyncGroup::ApplyObjectFilterSettings(const SyncGroupSettings& settings) {
    CameraLibrary::ObjectFilterLimits limits;
    limits.mode = settings.filterType;
    limits.minimumArea = settings.minimumPixels;
    limits.maximumArea = settings.maximumPixels;
    limits.minimumAspect = static_cast<float>(settings.aspectTolerance);
    limits.minimumRoundness = static_cast<float>(settings.circularity);
    std::lock_guard<std::mutex> guard(mFilterMutex);
    mObjectFilter->SetLimits(limits);
}

// Compares the new settings with the present ones and passes on only what changed, since many of
// them reach into the devices. The devices come first, then the stored settings, and last the
// filter and engine 1.
void SyncGroup::ApplySettings(const SyncGroupSettings& next) {
    const SyncGroupSettings old = GetSettings();
    if (!(next == old)) FreeCoverageGrid();
    if (!(next == old)) mCore.OnSyncSettingsChanged();
    if (next.numericLEDs != old.numericLEDs) {
        for (int i = 0; i < mCameraCount; ++i) {
            TrackerCamera* camera = mCameras[i];
            if (!camera->Device()) continue;
            const int number = camera->DisplayNumber();
            // A camera without a display number of at least 1 has its display switched off,
            // whatever the setting says.
            if (number < 1) {
                camera->Device()->SetNumeric(false, 0);
            } else {
                camera->Device()->SetNumeric(next.numericLEDs == 1, number);
            }
        }
    }
    if (next.synchroniser != old.synchroniser) {
        CameraLibrary::cModuleSync* previous = ActiveSync();
        // The old synchroniser is emptied completely, and groups still waiting in it are released.
        // Nobody would fetch them once the pointer has changed.
        previous->RemoveAllCameras();
        while (CameraLibrary::FrameGroup* waiting = previous->NextFrameGroup()) waiting->Release();
        // The pointer has to change before the devices are attached, because AttachDevice adds
        // them to whichever synchroniser is active.
        mActiveSync = next.synchroniser == 1 ? static_cast<CameraLibrary::cModuleSync*>(mSync1.get())
                                             : static_cast<CameraLibrary::cModuleSync*>(mSync2.get());
        for (int i = 0; i < mCameraCount; ++i) {
            if (mCameras[i]->Device() && mCameras[i]->IsEnabled()) AttachDevice(mCameras[i]->Device(), i);
        }
        // The synchronisation unit and hubs follow the cameras to the new
        // synchroniser: a group without them would lose its telemetry.
        for (CameraLibrary::Camera* device : mDevices) AttachDevice(device, mCameraCount);
    }
    if (next.precisionCap != old.precisionCap) {
        for (int i = 0; i < mCameraCount; ++i)
            if (mCameras[i]->Device()) mCameras[i]->Device()->SetPrecisionCap(next.precisionCap);
    }
    if (next.minimumPixels != old.minimumPixels || next.maximumPixels != old.maximumPixels ||
        next.circularity != old.circularity || next.grayscaleFloor != old.grayscaleFloor ||
        next.aspectTolerance != old.aspectTolerance || next.objectMargin != old.objectMargin) {
        for (int i = 0; i < mCameraCount; ++i) ApplyObjectFilterToCamera(next, *mCameras[i]);
    }
    if (next.shutterOffset != old.shutterOffset) {
        for (int i = 0; i < mCameraCount; ++i)
            if (mCameras[i]->Device()) mCameras[i]->Device()->SetShutterDelay(next.shutterOffset);
        mCore.NotifyCameraGroupsChanged();
    }
    {
        std::lock_guard<std::mutex> guard(mSettingsMutex);
        // The new values are stored before the rebuild below, which reads them back through
        // GetSettings. The lock covers just this assignment, since GetSettings takes the same
        // mutex.
        mSettings = next;
    }
    if (old.enabled != 1 && next.enabled == 1) RebuildReconstruction(0.0);
    ApplyObjectFilterSettings(next);
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    if (mEngine1) {
        if (next.realtimeSpeedBoost != old.realtimeSpeedBoost) {
            // New point clouds need the cameras distributed among them again, and then the
            // settings applied, which happens right after this block.
            mEngine1->CreatePointClouds(next.realtimeSpeedBoost ? 2 : 1, next.realtimeSpeedBoost != 0);
            mEngine1->DistributeCameras();
        }
        ApplyEngineSettings(next);
    }
}

void SyncGroup::ApplyEngineSettings(const SyncGroupSettings& s) {
    mEngine1->SetResidual(static_cast<float>(s.residual / 1000.0));
    mEngine1->SetMinimumRays(s.minimumRays);
    mEngine1->SetMinimumAngle(static_cast<float>(s.minimumAngle / 57.3));
    mEngine1->SetMinimumRayLength(static_cast<float>(s.minimumRayLength));
    mEngine1->SetMaximumRayLength(static_cast<float>(s.maximumRayLength));
    mEngine1->SetRefinePositions(s.refinePositions == 1);
    mEngine1->SetRefineParameter(s.refineParameter);
    mEngine1->SetTimeLimit(false, 0.0f);
    mEngine1->SetThreadCount(s.threadCount);
    mEngine1->SetDiameterCalculation(s.diameterCalculation ? 100 : 0);
}

// ---- combined queries ----

namespace {

template <typename Get>
int MostCommonOf(TrackerCamera* const* cameras, int count, Get get) {
    if (count == 0) return 1;
    struct Record {
        int value;
        int count;
    };
    std::vector<Record> records;
    for (int i = 0; i < count; ++i) records.push_back({get(*cameras[i]), 1});
    // Each record counts the equal values from its own place onwards, so the first one of a value
    // has the full count. The sort swaps only on a strictly larger count, which lets the earlier
    // value win a tie: 5, 7, 7, 5 gives 5.
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t j = i + 1; j < records.size(); ++j)
            if (records[j].value == records[i].value) ++records[i].count;
    for (std::size_t pass = 0; pass < records.size(); ++pass)
        for (std::size_t j = 0; j + 1 < records.size(); ++j)
            if (records[j + 1].count > records[j].count) std::swap(records[j], records[j + 1]);
    return records.front().value;
}

}  // namespace

int SyncGroup::CommonExposure() const {
    // A camera without a device takes part in the vote with 0.
    return MostCommonOf(mCameras, mCameraCount, [](TrackerCamera& c) { return c.Device() ? c.Device()->Exposure() : 0; });
}
int SyncGroup::CommonThreshold() const {
    return MostCommonOf(mCameras, mCameraCount, [](TrackerCamera& c) { return c.Threshold(); });
}
int SyncGroup::CommonIntensity() const {
    return MostCommonOf(mCameras, mCameraCount, [](TrackerCamera& c) { return c.Intensity(); });
}
int SyncGroup::CommonFrameRate() const {
    return MostCommonOf(mCameras, mCameraCount, [](TrackerCamera& c) { return c.Device() ? c.Device()->FrameRate() : 0; });
}

// Each expansion defines one query that folds a device limit over the group. An empty group
// answers with the fixed third argument; cameras without a device are passed over.
#define TARVEX_FOLD(name, initial, empty, op, getter)                      \
    int SyncGroup::name() const {                                          \
        if (mCameraCount == 0) return empty;                               \
        int result = initial;                                              \
        for (int i = 0; i < mCameraCount; ++i) {                           \
            CameraLibrary::Camera* d = mCameras[i]->Device();              \
            if (d) result = op(result, d->getter());                       \
        }                                                                  \
        return result;                                                     \
    }
// The choice of max or min decides what the answer means. Minimum frame rates of 20 and 30 fold
// with max to 30, and maximum ones of 240 and 120 with min to 120, so both cameras can run
// anywhere between. The maximum exposure and image frame rate fold with max and give the largest
// value in the group.
TARVEX_FOLD(MinimumExposure, INT_MIN, 1, std::max, MinimumExposure)
TARVEX_FOLD(MaximumExposure, INT_MIN, 399, std::max, MaximumExposure)
TARVEX_FOLD(MinimumFrameRate, INT_MIN, 1, std::max, MinimumFrameRate)
TARVEX_FOLD(MaximumFrameRate, INT_MAX, 1, std::min, MaximumFrameRate)
TARVEX_FOLD(MaximumImageFrameRate, INT_MIN, 1, std::max, MaximumImageFrameRate)
#undef TARVEX_FOLD

int SyncGroup::IRFilterState() const {
    int capable = 0, in = 0;
    for (int i = 0; i < mCameraCount; ++i) {
        CameraLibrary::Camera* d = mCameras[i]->Device();
        if (!d || !d->IsIRFilterAvailable()) continue;
        ++capable;
        if (d->IRFilter()) ++in;
    }
    // The answers are 3 when no camera can switch its filter, 2 when all that can have it in, 1
    // when none has and 0 for a mixture. SetIRFilter accepts 1 and 2 with the same meaning.
    if (capable == 0) return 3;
    if (in == capable) return 2;
    return in == 0 ? 1 : 0;
}

void SyncGroup::SetIRFilter(int mode) {
    if (mode != 1 && mode != 2) return;
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->SetIRFilter(mode == 2);
}

bool SyncGroup::HasMJPEGCamera() const {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device() && mCameras[i]->Device()->VideoType() == 6) return true;
    return false;
}

bool SyncGroup::HasContinuousIRCamera() const {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device() && mCameras[i]->Device()->IsContinuousIRAvailable()) return true;
    return false;
}

int SyncGroup::ContinuousIRState() const {
    int capable = 0, on = 0;
    for (int i = 0; i < mCameraCount; ++i) {
        CameraLibrary::Camera* d = mCameras[i]->Device();
        if (!d || !d->IsContinuousIRAvailable()) continue;
        ++capable;
        if (d->ContinuousIR()) ++on;
    }
    // 0 means off in all capable cameras, 2 a mixture and 1 on in all. A group without a capable
    // camera also answers 1.
    if (capable > 0 && on == 0) return 0;
    if (on > 0 && on < capable) return 2;
    return 1;
}

void SyncGroup::SetContinuousIR(int value) {
    if (value != 0 && value != 1) return;
    for (int i = 0; i < mCameraCount; ++i) {
        CameraLibrary::Camera* d = mCameras[i]->Device();
        if (d && d->IsContinuousIRAvailable()) d->SetContinuousIR(value == 1);
    }
}

bool SyncGroup::HasQuietModeCamera() const {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device() && mCameras[i]->Device()->IsQuietModeAvailable()) return true;
    return false;
}

int SyncGroup::QuietModeState() const {
    int capable = 0, quiet = 0;
    for (int i = 0; i < mCameraCount; ++i) {
        CameraLibrary::Camera* d = mCameras[i]->Device();
        if (!d || !d->IsQuietModeAvailable()) continue;
        ++capable;
        if (d->QuietMode()) ++quiet;
    }
    // A group without a capable camera answers 0 here, unlike ContinuousIRState. Otherwise 1 means
    // quiet in all capable cameras and 2 a mixture.
    if (capable == 0 || quiet == 0) return 0;
    return quiet == capable ? 1 : 2;
}

void SyncGroup::SetQuietMode(int value) {
    if (value != 0 && value != 1) return;
    for (int i = 0; i < mCameraCount; ++i) {
        CameraLibrary::Camera* d = mCameras[i]->Device();
        if (d && d->IsQuietModeAvailable()) d->SetQuietMode(value == 1);
    }
}

void SyncGroup::SetHighPowerMode(bool on) {
    for (int i = 0; i < mCameraCount; ++i) mCameras[i]->SetHighPowerMode(on);
}

void SyncGroup::SetVideoType(int type) {
    for (int i = 0; i < mCameraCount; ++i) mCameras[i]->SetVideoType(type, 0);
}

void SyncGroup::SetMJPEGQuality(int quality) {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->SetMJPEGQuality(quality);
}

void SyncGroup::SetFrameRate(int rate) {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->SetFrameRate(rate);
    mCore.NotifyCameraSettingsChanged();
}

void SyncGroup::GetColor(int& r, int& g, int& b) const {
    cAppCore::UnpackColor(GetSettings().cameraColor, r, g, b);
}

void SyncGroup::IdentifyCameras() {
    for (int i = 0; i < mCameraCount; ++i) mCameras[i]->Identify();
}

// ---- reconstruction ----

void SyncGroup::AddFrameRays(CameraLibrary::Frame* frame, bool replaying) {
    if (frame != nullptr) AddFrameRays(frame, replaying, GetSettings());
}

// Passes the objects of one frame that survive the filter to the engine in use. Engine 2 must have
// been prepared for this frame already. The frame stays the caller's: no reference is taken or
// released.
void SyncGroup::AddFrameRays(CameraLibrary::Frame* frame, bool replaying, const SyncGroupSettings& settings) {
    if (frame == nullptr) return;
    TrackerCamera* camera = CameraOfDevice(frame->Camera());
    if (camera == nullptr || camera->Device() == nullptr) return;
    int n = frame->ObjectCount();
    // The count becomes 0 instead of returning early, so that engine 1 still gets an empty point
    // set for this camera in place of older points. A replay uses the objects of each camera.
    if (!camera->ContributesToReconstruction() && !replaying) n = 0;
    n = std::min(n, settings.maximumObjects);
    const CameraLibrary::Window& window = camera->Device()->ImagerWindow();
    const float width = static_cast<float>(window.Width());
    const float height = static_cast<float>(window.Height());
    const float gutter = static_cast<float>(settings.pixelGutter);
    const int serial = camera->Device()->Serial();
    // Objects beyond "Maximum 2D Objects" are not looked at; one dropped here
    // makes no room for a later one.
    auto kept = [&](CameraLibrary::FrameObject& object) {
        const float x = object.X(), y = object.Y();
        // With a gutter of 10 on a 640 pixel wide imager, x is kept from 10 up to but not
        // including 630. A gutter of 0 switches the test off.
        if (settings.pixelGutter != 0 &&
            !(gutter <= x && gutter <= y && x < width - gutter && y < height - gutter))
            return false;
        return mObjectFilter->Passes(object);
    };
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    if (settings.engine == 2) {
        CPointCloudEngine2Camera* input = mEngine2->FindCamera(serial);
        if (input == nullptr) return;
        // The filter is locked once for the whole frame rather than for each object.
        std::lock_guard<std::mutex> filter(mFilterMutex);
        for (int i = 0; i < n; ++i) {
            CameraLibrary::FrameObject& object = *frame->Object(i);
            if (kept(object)) input->AddObject(object.Label(), object.X(), object.Y(), object.Area());
        }
        return;
    }
    if (!mEngine1) return;
    mEngine1->Lock();
    // The number given is an upper limit, because the filter has not run yet; SetSize below sets
    // the true count.
    C2DPointSet* points = mEngine1->BeginCameraFrame(serial, n);
    if (points) {
        std::lock_guard<std::mutex> filter(mFilterMutex);
        int count = 0;
        for (int i = 0; i < n; ++i) {
            CameraLibrary::FrameObject& object = *frame->Object(i);
            if (!kept(object)) continue;
            // Points are numbered from 1 without gaps: if objects 0 and 2 are kept, they become
            // points 1 and 2.
            points->SetPoint(count, count + 1, object.X(), object.Y(), object.Area());
            ++count;
        }
        points->SetSize(count);
        points->timeStamp = static_cast<float>(frame->TimeStamp());
        points->frameId = frame->FrameID();
        points->cameraSerial = serial;
        mEngine1->EndCameraFrame(serial);
    }
    mEngine1->Unlock();
}

// Does nothing unless engine 2 is chosen. Settings and calibrations are handed over anew for each
// frame, so a changed camera pose is in use from the next reconstruction on.
void SyncGroup::PrepareEngine2() {
    const SyncGroupSettings s = GetSettings();
    if (s.engine != 2) return;
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    PointCloudEngine2Settings& values = mEngine2->Settings();
    values.correlationDistance = static_cast<float>(s.residual / 1000.0);
    values.unused1 = static_cast<float>(s.minimumRayLength);
    values.rayLength = static_cast<float>(s.maximumRayLength);
    // This angle is passed on as stored, whereas ApplyEngineSettings divides it by 57.3 for engine
    // 1.
    values.minimumAngle = static_cast<float>(s.minimumAngle);
    values.minimumRays = s.minimumRays;
    mEngine2->SetThreadCount(s.threadCount);
    for (int i = 0; i < mCameraCount; ++i) {
        TrackerCamera& camera = *mCameras[i];
        CameraLibrary::Camera* device = camera.Device();
        if (device == nullptr) continue;
        const CameraCalibration c = camera.Calibration();
        CameraCalibrationBlock block;
        block.cx = static_cast<float>(c.cx);
        block.cy = static_cast<float>(c.cy);
        block.fx = static_cast<float>(c.fx);
        block.fy = static_cast<float>(c.fy);
        block.k1 = static_cast<float>(c.k[0]);
        block.k2 = static_cast<float>(c.k[1]);
        block.k3 = static_cast<float>(c.k[2]);
        block.p1 = static_cast<float>(c.p[0]);
        block.p2 = static_cast<float>(c.p[1]);
        block.imager[0] = static_cast<float>(device->ImagerWidthMillimeters());
        block.imager[1] = static_cast<float>(device->ImagerHeightMillimeters());
        block.width = static_cast<float>(device->ImageWidth());
        block.height = static_cast<float>(device->ImageHeight());
        // The camera model is added only when it exists and has a lens coefficient; otherwise the
        // block rests on the plain calibration values above.
        if (const Core::CameraModel* model = camera.CameraModel(); model && model->lensCoefficient != 0.0f) {
            block.modelFlag = 1;
            block.model = *model;
        }
        mEngine2->SetCamera(device->Serial(), c.position, c.orientation, block);
    }
    mEngine2->BeginFrame();
}

// Runs the engine on the rays added so far and publishes markers and rays. The working vectors are
// members, so their memory is reused. Publishing happens after the engine lock has been given up,
// which keeps readers from waiting for the engine.
void SyncGroup::Reconstruct() {
    const auto started = std::chrono::steady_clock::now();
    mWorkingMarkers.clear();
    mWorkingRays.clear();
    {
        std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
        if (GetSettings().engine == 2) {
            mEngine2->ProcessFrame();
            CollectEngine2Markers(mWorkingMarkers);
            CollectEngine2Rays(mWorkingRays);
        } else if (mEngine1) {
            mEngine1->ReconstructFrame();
            CollectEngine1Markers(mWorkingMarkers);
            CollectEngine1Rays(mWorkingRays);
        }
    }
    PublishMarkers(mWorkingMarkers, mReconstructFrameID);
    {
        std::lock_guard<std::mutex> guard(mResultsMutex);
        // The swap avoids a copy: the rays of the previous frame become the working vector, which
        // the next call clears before use.
        mRays.swap(mWorkingRays);
    }
    std::lock_guard<std::mutex> guard(mResultsMutex);
    mProcessingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    mProcessingTimer.Restart();
}

void SyncGroup::PrepareNextReconstruction() {
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    if (mEngine1 && GetSettings().engine != 2) mEngine1->BuildTreesAhead();
}

namespace {

// The mean distance of a point's rays from it (metres): the residual per ray.
float MeanRayDistance(const C3DPoint& point) {
    double sum = 0.0;
    int rays = 0;
    for (int r = 0; r < point.RayCount(); ++r) {
        const CRay* ray = point.RayAt(r);
        if (ray == nullptr) continue;
        float closest[3];
        ray->Project(point.position, closest);
        const double dx = point.position[0] - closest[0], dy = point.position[1] - closest[1],
                     dz = point.position[2] - closest[2];
        sum += std::sqrt(dx * dx + dy * dy + dz * dz);
        ++rays;
    }
    // Two rays passing 1 mm and 3 mm from the point give 0.002. A point without rays gives 0
    // instead of a division by zero.
    return rays > 0 ? static_cast<float>(sum / rays) : 0.0f;
}

}  // namespace

void SyncGroup::CollectEngine1Markers(std::vector<TrackableFrameMarker>& out) {
    const SyncGroupSettings s = GetSettings();
    for (int i = 0; i < mEngine1->PointCount(); ++i) {
        // The limit counts markers put out, so points rejected by the bounds use up no place.
        if (static_cast<int>(out.size()) >= kMaxMarkers) break;
        const C3DPoint* point = mEngine1->Point(i);
        if (point == nullptr) continue;
        const float* p = point->position;
        if (s.boundReconstruction && !InsideBounds(s, p[0], p[1], p[2])) continue;
        TrackableFrameMarker marker;
        marker.x = p[0];
        marker.y = p[1];
        marker.z = p[2];
        // Mode 1 gives each marker the set diameter, converted from millimetres. Otherwise the
        // measured one is used, or 0.024 m when the engine has none.
        if (s.diameterMode == 1) {
            marker.size = static_cast<float>(s.markerDiameter / 1000.0);
        } else {
            marker.size = point->diameter > 0.0f ? point->diameter : 0.024f;
        }
        marker.pointFlags = static_cast<std::int16_t>(point->id & 0xFFFF);
        marker.residual = MeanRayDistance(*point);
        out.push_back(marker);
    }
}

void SyncGroup::CollectEngine2Markers(std::vector<TrackableFrameMarker>& out) {
    const SyncGroupSettings s = GetSettings();
    // Read once, so that all markers of the frame are labelled by the same choice.
    const bool activeLabels = mCore.ApplicationSettings().ActiveMarkerLabeling != 0;
    for (int i = 0; i < mEngine2->TrackCount(); ++i) {
        if (static_cast<int>(out.size()) >= kMaxMarkers) break;
        TrackableFrameMarker marker;
        if (!mEngine2->GetTrackPoint(i, marker)) continue;
        if (s.boundReconstruction && !InsideBounds(s, marker.x, marker.y, marker.z)) continue;
        if (s.diameterMode == 1) marker.size = static_cast<float>(s.markerDiameter / 1000.0);
        // The point word is the label's third 32-bit word; an active marker's
        // label replaces the track's own but keeps that word.
        marker.pointFlags = static_cast<std::int32_t>(marker.label.low & 0xFFFFFFFF);
        if (activeLabels) {
            if (const int label = RepeatedRayLabel(*mEngine2->Track(i)); label != 0)
                marker.label = MoCapCore::MakeLegacyID(1, label);
        }
        out.push_back(marker);
    }
}

void SyncGroup::CollectEngine1Rays(std::vector<SyncGroupRay>& out) {
    auto add = [&](const CRay& ray, float length, std::int32_t markerId) {
        // Once the list is full, further rays are passed over without an error.
        if (static_cast<int>(out.size()) >= kMaxRays) return;
        SyncGroupRay r;
        std::copy(ray.origin, ray.origin + 3, r.origin);
        std::copy(ray.direction, ray.direction + 3, r.direction);
        r.length = length;
        r.markerId = markerId;
        out.push_back(r);
    };
    // The rays each point holds end at the point; the point's 1-based place
    // is the marker's number.
    for (int i = 0; i < mEngine1->PointCount(); ++i) {
        const C3DPoint* point = mEngine1->Point(i);
        if (point == nullptr) continue;
        for (int j = 0; j < point->RayCount(); ++j) {
            const CRay* ray = point->RayAt(j);
            if (ray == nullptr) continue;
            float foot[3];
            const float length = ray->Project(point->position, foot);
            // The upper 16 bits hold the marker number and the lower 16 the ray's id: the point at
            // place 2 with ray 5 gives 3 * 65536 + 5 = 196613. Counting from 1 leaves an upper
            // half of 0 to mean that no point holds the ray.
            add(*ray, length, static_cast<std::int32_t>((static_cast<unsigned>(i + 1) & 0xFFFF) << 16) |
                                  (ray->id & 0xFFFF));
        }
    }
    // The rays no point took.
    for (int i = 0; i < mEngine1->RayCount(); ++i)
        if (const CRay* ray = mEngine1->Ray(i)) add(*ray, ray->distance, ray->id & 0xFFFF);
}

void SyncGroup::CollectEngine2Rays(std::vector<SyncGroupRay>& out) {
    for (int c = 0; c < mEngine2->CameraCount(); ++c) {
        CPointCloudEngine2Camera* camera = mEngine2->Camera(c);
        if (camera == nullptr) continue;
        for (int j = 0; j < camera->ObjectCount(); ++j) {
            if (static_cast<int>(out.size()) >= kMaxRays) return;
            const EngineRay* ray = camera->Object(j);
            if (ray == nullptr) continue;
            // The engine stores the end points of a ray, so the direction is worked out here and
            // brought to length 1. The length put out is the engine's own distance, not the one
            // between these points.
            const float d[3] = {ray->end[0] - ray->origin[0], ray->end[1] - ray->origin[1], ray->end[2] - ray->origin[2]};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Written this way the test also drops a length that is NaN, as well as 0, before the
            // division.
            if (!(length > 0.0f)) continue;
            SyncGroupRay r;
            std::copy(ray->origin, ray->origin + 3, r.origin);
            for (int k = 0; k < 3; ++k) r.direction[k] = d[k] / length;
            r.length = ray->distance;
            // A ray counts as held when it is in use and belongs to a track. If it has several,
            // the first one gives the marker number, packed as for engine 1.
            const bool held = ray->used && ray->trackCount > 0;
            r.markerId = held ? static_cast<std::int32_t>((static_cast<unsigned>(ray->tracks[0] + 1) & 0xFFFF) << 16) |
                                    (ray->index & 0xFFFF)
                              : (ray->index & 0xFFFF);
            out.push_back(r);
        }
    }
}

void SyncGroup::Rays(std::vector<SyncGroupRay>& out) const {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    out.assign(mRays.begin(), mRays.end());
}

void SyncGroup::SetRays(const std::vector<SyncGroupRay>& rays) {
    std::lock_guard<std::mutex> guard(mResultsMutex);
    mRays.assign(rays.begin(), rays.begin() + std::min<std::size_t>(rays.size(), kMaxRays));
}

// Creates engine 1 from the present cameras and settings if there is none, and otherwise leaves
// the existing one untouched. Only cameras with both a model and a device go in. The manager is
// completed in a local pointer and moved into mEngine1 at the end, before ApplyEngineSettings uses
// it.
void SyncGroup::EnsureReconstruction() {
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    if (mEngine1) return;
    std::vector<TrackerCamera*> modelled;
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->CameraModel() && mCameras[i]->Device()) modelled.push_back(mCameras[i]);
    const SyncGroupSettings s = GetSettings();
    auto manager = std::make_unique<CPointCloudManager>();
    manager->CreatePointClouds(s.realtimeSpeedBoost ? 2 : 1, s.realtimeSpeedBoost != 0);
    manager->SetRayMode(2);
    // Without such cameras the engine still comes into being, only empty;
    // AddCameraToReconstruction then adds cameras one at a time.
    if (!modelled.empty()) {
        auto list = std::make_unique<ReconstructionCameraList>();
        list->unitMode = 2;
        list->cameraCount = static_cast<int>(modelled.size());
        list->minimumRays = s.minimumRays;
        list->residual = static_cast<float>(s.residual / 1000.0);
        list->minimumRayLength = static_cast<float>(s.minimumRayLength);
        list->maximumRayLength = static_cast<float>(s.maximumRayLength);
        list->minimumAngle = static_cast<float>(s.minimumAngle / 57.3);
        for (std::size_t i = 0; i < modelled.size(); ++i) {
            list->models[i] = *modelled[i]->CameraModel();
            list->cameras[i].serial = modelled[i]->Device()->Serial();
        }
        manager->SetCameras(*list);
        manager->DistributeCameras();
    }
    mEngine1 = std::move(manager);
    ApplyEngineSettings(s);
}

// Goes down to a single point cloud while leaving the speed boost setting as it is, so
// RestorePointClouds can return to what the setting asks for. The result is true only if something
// was changed.
bool SyncGroup::ReducePointClouds() {
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    if (!mEngine1 || GetSettings().engine != 1 || !mEngine1->HasMultipleClouds()) return false;
    mEngine1->CreatePointClouds(1, false);
    mEngine1->DistributeCameras();
    ApplyEngineSettings(GetSettings());
    return true;
}

void SyncGroup::RestorePointClouds() {
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    if (!mEngine1 || GetSettings().engine != 1) return;
    const bool boost = GetSettings().realtimeSpeedBoost != 0;
    mEngine1->CreatePointClouds(boost ? 2 : 1, boost);
    mEngine1->DistributeCameras();
    ApplyEngineSettings(GetSettings());
}

int SyncGroup::PointCloudCount() const {
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    return mEngine1 && GetSettings().engine == 1 ? mEngine1->CloudCount() : 0;
}

void SyncGroup::RebuildReconstruction(double residualMetres) {
    FreeCoverageGrid();
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    if (mCameraCount == 0) return;
    // A single camera without a model stops the rebuild, and the present engine stays in use.
    for (int i = 0; i < mCameraCount; ++i)
        if (!mCameras[i]->CameraModel()) return;
    mEngine1.reset();
    if (residualMetres > 0.0) {
        std::lock_guard<std::mutex> guard(mSettingsMutex);
        // Stored before the engine is made, because EnsureReconstruction takes the residual from
        // the settings.
        mSettings.residual = residualMetres * 1000.0;
    }
    EnsureReconstruction();
}

// Gives engine 1 the present calibration of one camera, adding the camera if its serial is not
// known yet. A residual above 0 also becomes the group's setting; 0 leaves it alone.
void SyncGroup::AddCameraToReconstruction(TrackerCamera* camera, double residualMetres) {
    FreeCoverageGrid();
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    EnsureReconstruction();
    if (residualMetres > 0.0) {
        {
            std::lock_guard<std::mutex> guard(mSettingsMutex);
            mSettings.residual = residualMetres * 1000.0;
        }
        // The engine may have existed before this call, in which case EnsureReconstruction did not
        // pass on the new residual.
        mEngine1->SetResidual(static_cast<float>(residualMetres));
    }
    if (!camera->Device()) return;
    const int serial = camera->Device()->Serial();
    const CameraCalibration c = camera->Calibration();
    mEngine1->Lock();
    CCameraParam* known = mEngine1->FindCamera(serial);
    // A known camera is changed in place under the engine's lock and then refreshed. A new record
    // goes to the engine with AddCamera; if that returns a negative value, the record is still
    // ours and is deleted.
    CCameraParam* param = known ? known : new CCameraParam();
    param->serial = serial;
    param->SetFromCalibration(camera->Device()->ImageWidth(), camera->Device()->ImageHeight(),
                              float(c.cx), float(c.cy), float(c.fx), float(c.fy), c.position,
                              c.orientation, float(c.k[0]), float(c.k[1]), float(c.k[2]),
                              float(c.p[0]), float(c.p[1]));
    mEngine1->Unlock();
    if (known) {
        mEngine1->RefreshCamera(serial);
    } else if (mEngine1->AddCamera(param, 10, true) < 0) {
        delete param;
    }
}

void SyncGroup::UpdateReconstruction() {
    std::lock_guard<std::recursive_mutex> engine(mEngineMutex);
    // Updating in place is possible only when the engine holds exactly the cameras of the group.
    // The count finds a camera too many: with eight in the engine and seven in the group, each of
    // the seven would be found, yet a rebuild is needed.
    bool update = GetSettings().enabled == 1 && mEngine1 &&
                  mEngine1->Cameras().GetSize() == mCameraCount;
    for (int i = 0; update && i < mCameraCount; ++i) {
        TrackerCamera* camera = mCameras[i];
        update = camera->Device() && camera->CameraModel() &&
                 mEngine1->FindCamera(camera->Device()->Serial()) != nullptr;
    }
    if (!update) {
        RebuildReconstruction(0.0);
        return;
    }
    // All serials and models were checked above, so the pointers used here are not null.
    for (int i = 0; i < mCameraCount; ++i) {
        TrackerCamera* camera = mCameras[i];
        CCameraParam param;
        param.InitFromCameraModel(camera->Device()->Serial(), *camera->CameraModel());
        mEngine1->UpdateCamera(camera->Device()->Serial(), -1, &param);
    }
}

void SyncGroup::PublishSyncRate(cTimelineTrack& track) const { track.SetFrameRate(ActiveSync()->SyncRate()); }
