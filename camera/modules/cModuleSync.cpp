/*
 * Gathers frames that several cameras took at one moment into a pooled group and hands it to
 * consumers. OnFrame stores a frame in its camera's four-row ring and counts it under the low 8
 * bits of its id; once enough frames share an id, DeliverFrameID moves them into a group, sets its
 * times and publishes it. After too many frames without a match, DeliverByArrivalTime groups by
 * nearest time stamp instead. Cameras, indices, ring positions and slot columns are parallel
 * tables indexed by camera position, so a change to the camera list must clear or move the stored
 * frames under mLock.
 */
#include "camera/modules/cModuleSync.h"

#include "camera/Bitmap.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/cCameraManagerServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace CameraLibrary {

namespace {
// More frames per camera than this without an id-matched group switch the
// synchroniser to arrival-time matching.
constexpr int kFramesPerCameraBeforeFallback = 20;
// Starting distance, in seconds, of the nearest-frame search: a stored frame this far or farther
// from the reference is not taken.
constexpr double kNoDistance = 100000.0;
}  // namespace

// Each group needs its listener before first use, because ReleaseFrameGroup is what brings the
// index of a released group back to the pool.
cModuleSync::cModuleSync() {
    for (FrameGroup& group : mGroups) group.SetListener(this);
}

// Cameras are detached first, so that none delivers a frame and starts a new group while
// ReleaseAllGroups empties the pool.
cModuleSync::~cModuleSync() {
    RemoveAllCameras();
    ReleaseAllGroups();
}

// ---- helpers ----

bool cModuleSync::Participates(CameraLibrary::Camera* camera) {
    return camera->IsNotGrayscaleType(101);
}

bool cModuleSync::Expects(CameraLibrary::Camera* camera, int frameID) {
    return camera->CheckFrameSequence(frameID);
}

int cModuleSync::PositionOf(CameraLibrary::Camera* camera) const {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i] == camera) return i;
    return -1;
}

// ClearSlots has to run before the memset, which would otherwise overwrite frame pointers whose
// references were never given back. Callers already hold mLock and ClearSlots takes it again, so
// the lock must allow a second entry by the same thread.
void cModuleSync::ResetSlots() {
    ClearSlots();
    std::memset(mSlots, 0, sizeof(mSlots));
    std::memset(mFrameIDCounts, 0, sizeof(mFrameIDCounts));
    std::memset(mRingPositions, 0, sizeof(mRingPositions));
}

void cModuleSync::RecomputeHasSyncDevice() {
    mHasSyncDevice = false;
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->IsEthernet() && mCameras[i]->IsSyncDevice()) mHasSyncDevice = true;
}

void cModuleSync::CountGroup(int delivered) {
    mGroupRate.AddCountAt(CameraManagerTimeStamp(), delivered);
}

void cModuleSync::ReportGroupQueueOverflow() {
    for (int i = 0; i < mCameraCount; ++i)
        mCameras[i]->HealthMonitor().Report(kHealthFrameGroupQueueOverflow, 1.0,
                                            "Frame Group Queue Overflow");
}

// Frames at 10.000, 10.002 and 10.004 s give a time stamp of 10.002, offsets of -0.002, 0 and
// 0.002, an arrival time of 10.004 and a spread of 0.004. An empty group returns early, which also
// avoids dividing by zero, and leaves the previous spread standing.
void cModuleSync::SetGroupTimes(FrameGroup* group) {
    const int count = group->Count();
    if (count == 0) return;
    double sum = 0, latest = 0, earliest = 0;
    for (int i = 0; i < count; ++i) {
        Frame* frame = group->GetFrame(i);
        const double t = frame->TimeStamp();
        // GetFrame hands out a reference of its own, so each call in these loops is paired with a
        // Release.
        frame->Release();
        sum += t;
        latest = i == 0 ? t : std::max(latest, t);
        earliest = i == 0 ? t : std::min(earliest, t);
    }
    const double mean = sum / count;
    for (int i = 0; i < count; ++i) {
        Frame* frame = group->GetFrame(i);
        group->SetFrameTime(i, frame->TimeStamp() - mean);
        frame->Release();
    }
    group->SetTimeStamp(mean);
    group->SetArrivalTime(latest);
    mFrameSpread = latest - earliest;
}

FrameGroup* cModuleSync::StartGroup(int32_t& index) {
    if (!mGroupPool.TakeFree(index)) {
        ReportGroupQueueOverflow();
        return nullptr;
    }
    FrameGroup* group = &mGroups[index];
    group->Clear();
    group->AddRef();
    return group;
}

// The index is pushed before the listeners are told, so a listener that calls NextFrameGroup at
// once finds the group. The loop walks mListeners directly: a listener must not add or remove
// listeners from inside the callback.
void cModuleSync::PublishGroup(int32_t index) {
    mGroupPool.PushReady(index);
    for (cModuleSyncListener* listener : mListeners) listener->OnFrameGroupAvailable();
}

void cModuleSync::ReleaseGroupFrames(FrameGroup* group, int32_t index) {
    // The group's one reference goes: its frames return to their cameras and
    // the index to the free stack.
    group->Release();
    (void)index;
}

// ---- camera module ----

void cModuleSync::DrawOnImage(CameraLibrary::Camera* camera, Frame* frame, Bitmap* image) {
    if (!camera || !image || !camera->DrawImageStatus()) return;
    static const char* const kStates[] = {"Sync: None", "Sync: Error", "Sync: Hardware"};
    // Read once, because a delivery thread can change the atomic between the two lines of text,
    // and both must describe the same state.
    const int state = mSyncState;
    char text[80];
    std::snprintf(text, sizeof(text), "%s", kStates[std::clamp(state, 0, 2)]);
    // The last line of text sits 26 pixels above the bottom edge. With a spread line to follow,
    // the first one starts 11 pixels higher, at 37. Characters count as 8 pixels wide, so the ten
    // of "Sync: None" start 95 pixels from the right edge.
    int y = image->Height() - (state != kSyncNone ? 37 : 26);
    image->DrawText(image->Width() - 15 - 8 * static_cast<int>(std::strlen(text)), y, text,
                    0xFFFFFF);
    if (state == kSyncNone) return;
    std::snprintf(text, sizeof(text),
                  state == kSyncError ? "Frame Spread: %.1fms" : "USB Packet Spread: %.1fms",
                  mFrameSpread * 1000.0);
    y += 11;
    image->DrawText(image->Width() - 15 - 8 * static_cast<int>(std::strlen(text)), y, text,
                    0xFFFFFF);
}

bool cModuleSync::OnFrame(CameraLibrary::Camera* camera, Frame* frame) {
    Guard guard(mLock);
    // This reference is the one the slot keeps. StoreFrame takes it over, and the early return
    // below has to give it back because the frame is not stored.
    frame->AddRef();
    const int position = PositionOf(camera);
    if (frame->IsCorrupt() || position < 0) {
        frame->Release();
        return true;
    }
    StoreFrame(position, frame);
    const int id = frame->FrameID() & 255;
    if (Participates(camera)) {
        ++mFrameIDCounts[id];
        ++mFrameCounter;
    }
    int needed = mCameraCount;
    // The required count overrides the other two rules and holds for one stored frame, since it is
    // zeroed below. With mExpectedFramesOnly, cameras whose sequence skips this id are not waited
    // for.
    if (mRequiredFrameCount != 0) {
        needed = mRequiredFrameCount;
    } else if (mExpectedFramesOnly) {
        needed = 0;
        for (int i = 0; i < mCameraCount; ++i)
            if (Expects(mCameras[i], id) && Participates(mCameras[i])) ++needed;
    }
    if (mFrameIDCounts[id] >= needed) CountGroup(DeliverFrameID(id) ? 1 : 0);
    mRequiredFrameCount = 0;
    // With four cameras the 81st counted frame since the last group switches the mode, and the
    // test below then tries a group at once. A delivered group zeroes mFrameCounter, so the next
    // attempt waits for four more frames; a failed one leaves it, so the next frame tries again.
    if (mMode == kMatchFrameID && mFrameCounter > kFramesPerCameraBeforeFallback * mCameraCount)
        mMode = kMatchArrivalTime;
    if (mMode == kMatchArrivalTime && mFrameCounter >= mCameraCount)
        CountGroup(DeliverByArrivalTime() ? 1 : 0);
    return true;
}

void cModuleSync::OnFrameOverflow(CameraLibrary::Camera* camera) {
    // NextFrame's reference is dropped after OnFrame, which has added its own for a frame it
    // keeps. The call is virtual, so a derived synchroniser drains the queue through its own
    // OnFrame.
    while (Frame* frame = camera->NextFrame()) {
        OnFrame(camera, frame);
        frame->Release();
    }
}

// ---- slots ----

void cModuleSync::StoreFrame(int position, Frame* frame) {
    if (position < 0 || position >= kMaxCameras) return;
    // mRingPositions names the row of the newest frame, so the next row round the ring holds the
    // oldest and is overwritten: after row 3 comes row 0. The replaced frame's id count goes down
    // with it, or an id could seem complete with frames that are gone.
    const int row = (mRingPositions[position] + 1) % kRows;
    mRingPositions[position] = row;
    if (Frame* old = mSlots[row][position]) {
        int& count = mFrameIDCounts[old->FrameID() & 255];
        if (count > 0) --count;
        old->Release();
        mSlots[row][position] = nullptr;
    }
    SetSlotFrame(position, row, frame);
}

void cModuleSync::SetSlotFrame(int position, int row, Frame* frame) {
    if (position < 0 || position >= kMaxCameras || row < 0 || row >= kRows) return;
    mSlots[row][position] = frame;
}

void cModuleSync::ClearSlots() {
    Guard guard(mLock);
    for (int row = 0; row < kRows; ++row) {
        for (int position = 0; position < kMaxCameras; ++position) {
            if (Frame* frame = mSlots[row][position]) frame->Release();
            mSlots[row][position] = nullptr;
        }
    }
}

int cModuleSync::FrameIDAt(int serial, int row) {
    Guard guard(mLock);
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i]->Serial() != serial) continue;
        if (row < 0 || row >= kRows || !mSlots[row][i]) return -1;
        return mSlots[row][i]->FrameID();
    }
    return -2;
}

// ---- delivery ----

bool cModuleSync::TakeFrameForID(int position, int id, FrameGroup* group, bool& missing) {
    CameraLibrary::Camera* camera = mCameras[position];
    const bool participates = Participates(camera);
    // The walk goes from the newest row backwards, for example 1, 0, 3, 2. A participating camera
    // must match the id; any other camera gives its newest stored frame whatever its id. The
    // slot's reference moves into the group with the frame.
    int row = mRingPositions[position];
    for (int step = 0; step < kRows; ++step, row = (row + kRows - 1) % kRows) {
        Frame* frame = mSlots[row][position];
        if (!frame) continue;
        if (participates && (frame->FrameID() & 255) != id) continue;
        int& count = mFrameIDCounts[id];
        if (count > 0) --count;
        mSlots[row][position] = nullptr;
        group->AddFrame(mCameraIndices[position], frame);
        return true;
    }
    // With a required count set, a camera without a frame does not spoil the group, which is how
    // DeliverNow gets a short one out.
    if (Expects(camera, id) && mRequiredFrameCount == 0) missing = true;
    return false;
}

bool cModuleSync::DeliverFrameID(int id) {
    int32_t index;
    // The group is taken before any slot is touched, so when the pool is empty the frames stay
    // stored for a later attempt.
    FrameGroup* group = StartGroup(index);
    if (!group) return false;
    bool missing = false;
    for (int position = 0; position < mCameraCount; ++position)
        TakeFrameForID(position, id, group, missing);
    // The frames already moved into the group are released with it, not put back in their slots,
    // so a failed attempt uses them up.
    if (missing) {
        ReleaseGroupFrames(group, index);
        return false;
    }
    SetGroupTimes(group);
    mSyncState = kSyncHardware;
    PublishGroup(index);
    // An id match also ends arrival-time matching and restarts the count towards the fallback.
    mMode = kMatchFrameID;
    mFrameCounter = 0;
    return true;
}

Frame* cModuleSync::TakeNearestFrame(int position, double reference) {
    int bestRow = -1;
    double bestDistance = kNoDistance;
    for (int row = 0; row < kRows; ++row) {
        Frame* frame = mSlots[row][position];
        if (!frame) continue;
        const double distance = std::fabs(frame->TimeStamp() - reference);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestRow = row;
        }
    }
    if (bestRow < 0) return nullptr;
    Frame* frame = mSlots[bestRow][position];
    mSlots[bestRow][position] = nullptr;
    int& count = mFrameIDCounts[frame->FrameID() & 255];
    if (count > 0) --count;
    return frame;
}

bool cModuleSync::DeliverByArrivalTime() {
    Frame* referenceFrame = nullptr;
    // The reference is the frame two deliveries before the camera's newest: with the newest in row
    // 3, row (3 + 2) % 4 = 1. Taking an older frame leaves the other cameras time to have stored
    // frames on both sides of it. The first camera with a frame in that row decides.
    for (int position = 0; position < mCameraCount && !referenceFrame; ++position)
        referenceFrame = mSlots[(mRingPositions[position] + 2) % kRows][position];
    if (!referenceFrame) return false;
    // The time is copied because the search below takes this very frame out of its slot.
    const double reference = referenceFrame->TimeStamp();

    int32_t index;
    FrameGroup* group = StartGroup(index);
    if (!group) return false;
    int given = 0;
    for (int position = 0; position < mCameraCount; ++position) {
        if (Frame* frame = TakeNearestFrame(position, reference)) {
            group->AddFrame(mCameraIndices[position], frame);
            ++given;
        }
    }
    // One frame from every camera is needed, unless only expected frames count; then any frame is
    // enough.
    const bool accepted = given == mCameraCount || (mExpectedFramesOnly && given > 0);
    if (!accepted) {
        ReleaseGroupFrames(group, index);
        return false;
    }
    SetGroupTimes(group);
    mSyncState = kSyncError;
    PublishGroup(index);
    mFrameCounter = 0;
    return true;
}

// ---- consumer ----

FrameGroup* cModuleSync::NextFrameGroup() {
    int32_t index;
    if (!mGroupPool.PopReady(index)) return nullptr;
    return &mGroups[index];
}

void cModuleSync::ReleaseFrameGroup(FrameGroup* group) {
    // The index is the group's distance from the start of the array, so &mGroups[3] returns 3 to
    // the pool. Pointers outside the array are ignored.
    const auto index = group - mGroups;
    if (index < 0 || index >= kGroupCount) return;
    mGroupPool.ReturnFree(static_cast<int32_t>(index));
}

// Drops references that a consumer still holds as well, so consumers must have finished with their
// groups before this runs.
void cModuleSync::ReleaseAllGroups() {
    Guard guard(mLock);
    for (FrameGroup& group : mGroups)
        while (group.RefCount() > 0) group.Release();
}

// ---- cameras and listeners ----

void cModuleSync::AddListener(cModuleSyncListener* listener) {
    Guard guard(mLock);
    mListeners.push_back(listener);
}

// Removes one registration, so a listener added twice is still told once per group.
void cModuleSync::RemoveListener(cModuleSyncListener* listener) {
    Guard guard(mLock);
    const auto it = std::find(mListeners.begin(), mListeners.end(), listener);
    if (it != mListeners.end()) mListeners.erase(it);
}

int cModuleSync::CameraCount() {
    Guard guard(mLock);
    return mCameraCount;
}

CameraLibrary::Camera* cModuleSync::Camera(int i) {
    Guard guard(mLock);
    return (i >= 0 && i < mCameraCount) ? mCameras[i] : nullptr;
}

// Works by swaps: A, B, C ordered as C, A, B becomes C, B, A and then C, A, B. Unlisted cameras
// are skipped. The id counts need no change because they do not depend on position.
void cModuleSync::SetCameraOrder(CameraLibrary::Camera* const* cameras, int n) {
    Guard guard(mLock);
    for (int i = 0; i < n && i < mCameraCount; ++i) {
        const int from = PositionOf(cameras[i]);
        if (from < 0 || from == i) continue;
        std::swap(mCameras[i], mCameras[from]);
        std::swap(mCameraIndices[i], mCameraIndices[from]);
        // The stored frames move with their cameras.
        std::swap(mRingPositions[i], mRingPositions[from]);
        for (int row = 0; row < kRows; ++row) std::swap(mSlots[row][i], mSlots[row][from]);
    }
}

void cModuleSync::AddCamera(CameraLibrary::Camera* camera, int index) {
    if (!camera) return;
    // Attaching comes before mLock to keep the lock order. A frame that arrives before the camera
    // is listed has no position and is dropped by OnFrame.
    camera->AttachModule(this);
    bool full = false;
    {
        Guard guard(mLock);
        const bool listed = PositionOf(camera) >= 0;
        if (!listed && mCameraCount >= kMaxCameras) {
            full = true;
        } else {
            ClearSlots();
            if (!listed) {
                mCameras[mCameraCount] = camera;
                mCameraIndices[mCameraCount] = index;
                ++mCameraCount;
            }
            ResetSlots();
            RecomputeHasSyncDevice();
        }
    }
    if (full) {
        // The camera must not keep handing its frames to a synchroniser that
        // does not list it.
        camera->DetachModule(this);
        throw std::runtime_error("Unable to add cameras: max cameras reached");
    }
}

void cModuleSync::RemoveCamera(CameraLibrary::Camera* camera) {
    if (!camera) return;
    camera->DetachModule(this);
    Guard guard(mLock);
    ClearSlots();
    const int position = PositionOf(camera);
    if (position >= 0) {
        --mCameraCount;
        // The last camera fills the gap: removing position 1 of four moves position 3 there. Its
        // stored frames would stay in the old column, which is why all slots are released first.
        mCameras[position] = mCameras[mCameraCount];
        mCameraIndices[position] = mCameraIndices[mCameraCount];
        mCameras[mCameraCount] = nullptr;
    }
    ResetSlots();
    RecomputeHasSyncDevice();
    // Until a sync device delivers a new hardware time, later groups keep their arrival-based
    // times instead of using the old offset.
    mTelemetrySeen = false;
    DropReadyGroups();
}

void cModuleSync::DropReadyGroups() {
    // A completed group not yet taken holds frames of the cameras it was made
    // from; a removed camera may be deleted next, so none may outlive it.
    while (FrameGroup* group = NextFrameGroup()) group->Release();
}

void cModuleSync::RemoveAllCameras() {
    std::vector<CameraLibrary::Camera*> removed;
    {
        // The list is emptied first, so frames that still arrive are dropped. Each camera is then
        // detached from the copy, its module lock taken before mLock as in OnFrame; the opposite
        // order could deadlock with a delivery thread.
        Guard guard(mLock);
        removed.assign(mCameras, mCameras + mCameraCount);
        std::fill(mCameras, mCameras + kMaxCameras, nullptr);
        mCameraCount = 0;
    }
    for (CameraLibrary::Camera* camera : removed) {
        camera->LockModules();
        mLock.Lock();
        camera->DetachModule(this);
        mLock.Unlock();
        camera->UnlockModules();
    }
    Guard guard(mLock);
    ResetSlots();
    mHasSyncDevice = false;
    mTelemetrySeen = false;
    DropReadyGroups();
}

void cModuleSync::SetCameraIndex(CameraLibrary::Camera* camera, int index) {
    Guard guard(mLock);
    const int position = PositionOf(camera);
    // The index is read when a group is put together, so frames already stored go out under the
    // new one.
    if (position >= 0) mCameraIndices[position] = index;
}

// ---- settings ----

void cModuleSync::SetExpectedFramesOnly(bool on) {
    Guard guard(mLock);
    mExpectedFramesOnly = on;
}

void cModuleSync::SetRequiredFrameCount(int count) {
    Guard guard(mLock);
    mRequiredFrameCount = count;
}

void cModuleSync::DeliverNow(int frameID) {
    Guard guard(mLock);
    // The counts are kept by the low 8 bits, so id 300 is looked up as 44.
    const int id = frameID & 255;
    if (mFrameIDCounts[id] <= 0) return;
    // A required count lets the frames that did arrive make the group.
    mRequiredFrameCount = mFrameIDCounts[id];
    CountGroup(DeliverFrameID(id) ? 1 : 0);
    mRequiredFrameCount = 0;
}

float cModuleSync::SyncRate() {
    const int mode = CameraManagerSyncMode();
    if (mode == 1) return mGroupRate.Rate();
    if (mode == 2) {
        const int rate = CameraManagerSyncVideoFrameRate();
        // Rates above 100 are halved: 100 stays 100, 120 gives 60.
        return rate <= 100 ? float(rate) : float(rate) / 2.0f;
    }
    Guard guard(mLock);
    int best = 0;
    for (int i = 0; i < mCameraCount; ++i) best = std::max(best, mCameras[i]->RequiredDecimation());
    return float(best);
}

}  // namespace CameraLibrary
