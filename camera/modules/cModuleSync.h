#pragma once

#include "camera/HealthMonitor.h"
#include "camera/cCameraModule.h"
#include "camera/modules/FrameGroup.h"
#include "core/RateMeters.h"
#include "core/cBufferIndexPool.h"
#include "core/cLock.h"
#include "core/cLockScope.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The frame synchroniser: a camera module attached to every camera of a
// camera group that gathers the frames of one exposure from all cameras into
// pooled frame groups. Frames are matched by their 8-bit frame id; when ids
// stop matching (more than 20 frames per camera without a match) it falls back
// to matching by arrival time until ids match again.
//
// Threads and locks: OnFrame and OnFrameOverflow run on the cameras' delivery
// threads, inside each camera's module lock; the synchroniser's camera-list
// lock (mLock) serialises them with each other and with the camera-management
// operations. Lock order: a camera's module lock, then mLock. Listeners are
// told inside mLock. Consumers take (NextFrameGroup) and release groups on
// their own threads through the group pool's own lock, without mLock, and
// set the delivery policy without it.
//
// No allocation while frames flow: frames are held by reference in fixed
// slots and groups come from a pool of ten.

namespace CameraLibrary {

class Camera;

// One entry of a synchroniser's frame history (milliseconds relative to the
// newest listed frame).
struct FrameHistoryEntry {
    int frameID = 0;
    double arrivalTime = 0;
    double frameIDValue = 0;
    int cameraNumber = 0;
};

// One frame a camera delivered to a synchroniser, for the frame delivery
// chart: the frame group it belongs to, when it arrived (milliseconds on the
// camera manager's clock) and the delivering camera's position in the
// synchronisation chain.
struct FrameDelivery {
    int32_t groupKey = 0;
    double timeMs = 0;
    int32_t syncIndex = 0;
};

class cModuleSync : public cCameraModule, public cFrameGroupListener, public HealthMonitor {
public:
    static constexpr int kMaxCameras = 256;
    static constexpr int kRows = 4;
    static constexpr int kGroupCount = Core::cBufferIndexPool::kCapacity;

    enum SyncStateValue { kSyncNone = 0, kSyncError = 1, kSyncHardware = 2 };
    enum GroupingMode { kMatchFrameID = 0, kMatchArrivalTime = 1 };

    cModuleSync();
    // Removes all cameras (their stored frames go back to them) and releases
    // every pooled group.
    virtual ~cModuleSync();
    cModuleSync(const cModuleSync&) = delete;
    cModuleSync& operator=(const cModuleSync&) = delete;

    // ---- camera module ----
    // Draws "Sync: ..." and the spread, when the camera draws status texts.
    void DrawOnImage(CameraLibrary::Camera* camera, Frame* frame, Bitmap* image) override;
    // Keeps the frame (always true).
    bool OnFrame(CameraLibrary::Camera* camera, Frame* frame) override;
    // Takes every frame waiting in the camera's ready queue.
    void OnFrameOverflow(CameraLibrary::Camera* camera) override;

    // ---- synchroniser ----
    virtual void AddListener(cModuleSyncListener* listener);
    virtual void RemoveListener(cModuleSyncListener* listener);
    virtual int CameraCount();
    // The camera at position i, null outside 0 .. count - 1.
    virtual CameraLibrary::Camera* Camera(int i);
    // Moves the camera equal to cameras[i] to position i, with its index and
    // its stored frames.
    virtual void SetCameraOrder(CameraLibrary::Camera* const* cameras, int n);
    // Attaches to the camera and appends it with its index (a camera already
    // listed keeps its first index); stored frames are released. Throws
    // std::runtime_error("Unable to add cameras: max cameras reached") for a
    // 257th camera, leaving the list unchanged and the camera detached.
    virtual void AddCamera(CameraLibrary::Camera* camera, int index);
    // Removing cameras releases their stored frames and every delivered group
    // not yet taken, so that the cameras can be deleted right after.
    virtual void RemoveCamera(CameraLibrary::Camera* camera);
    virtual void RemoveAllCameras();
    virtual void SetCameraIndex(CameraLibrary::Camera* camera, int index);
    // The frame id in that row for the first camera with the serial; -1 for
    // an empty slot, -2 when no camera has the serial.
    virtual int FrameIDAt(int serial, int row);
    virtual int SlotCount() { return kRows; }
    virtual void GetFrameHistory(std::vector<FrameHistoryEntry>& list) { list.clear(); }
    // The recent deliveries, the newest first; this synchroniser keeps none.
    virtual void FrameDeliveryLog(std::vector<FrameDelivery>& list) { list.clear(); }
    virtual void StoreFrame(int position, Frame* frame);
    virtual void SetSlotFrame(int position, int row, Frame* frame);
    virtual void ClearSlots();
    // Gathers the frames of id (8 bits) into a group and delivers it; false
    // when no group is free or a camera that expects the id has no frame.
    virtual bool DeliverFrameID(int id);

    // ---- consumer ----
    // The oldest delivered group with the reference delivery gave it, or null.
    FrameGroup* NextFrameGroup();
    // Releases every pooled group until its reference count is 0.
    void ReleaseAllGroups();
    // Takes and releases every delivered group not yet taken.
    void DropReadyGroups();
    // cFrameGroupListener: the group's index goes back to the free stack.
    void ReleaseFrameGroup(FrameGroup* group) override;

    int SyncState() const { return mSyncState; }
    double FrameSpread() const { return mFrameSpread; }
    int Mode() const { return mMode; }
    void SetExpectedFramesOnly(bool on);
    void SetRequiredFrameCount(int count);
    // Delivers the group of frameID now with the frames that arrived for it,
    // and before it any older group still waiting. A replayed group is whole
    // once its recorded frames were handed over: a recorded frame that cannot
    // be decoded must not hold it (and every group after it) back.
    virtual void DeliverNow(int frameID);
    // Any thread, without the camera-list lock: the camera group sets the
    // policy before every frame group it takes, and waiting there for the
    // cameras' threads (which hold that lock while they offer each frame)
    // held back the consumer of every group. A frame offered meanwhile is
    // grouped by the policy as it was when the frame came.
    void SetDeliveryPolicy(int policy) { mDeliveryPolicy = policy; }
    int DeliveryPolicy() const { return mDeliveryPolicy; }
    // Frames per second of the synchronised stream, by the sync settings' mode.
    float SyncRate();

protected:
    // Holds a cLock for one scope.
    using Guard = Core::cLockScope;

    // Fills the group's frame offsets, time stamp (mean arrival), arrival
    // time (latest) and the synchroniser's frame spread.
    void SetGroupTimes(FrameGroup* group);
    // Takes a free pooled group, cleared and with one reference; null (and
    // event 11 on every camera) when none is free.
    FrameGroup* StartGroup(int32_t& index);
    // Pushes the group on the ready ring and tells the listeners.
    void PublishGroup(int32_t index);
    // Event 11 on every camera.
    void ReportGroupQueueOverflow();
    // Counts a delivery attempt in the group rate meter (manager clock).
    void CountGroup(int delivered);
    int PositionOf(CameraLibrary::Camera* camera) const;
    // Releases every stored frame and zeroes slots, counts and positions.
    void ResetSlots();
    void RecomputeHasSyncDevice();
    // Frames of this camera take part in frame synchronisation.
    static bool Participates(CameraLibrary::Camera* camera);
    static bool Expects(CameraLibrary::Camera* camera, int frameID);

    Core::cLock mLock;  // the camera-list lock: guards everything below but the pool
    std::vector<cModuleSyncListener*> mListeners;
    CameraLibrary::Camera* mCameras[kMaxCameras] = {};
    int mCameraIndices[kMaxCameras] = {};
    int mCameraCount = 0;
    Frame* mSlots[kRows][kMaxCameras] = {};
    int mRingPositions[kMaxCameras] = {};
    int mFrameIDCounts[256] = {};
    // Written under mLock; read by the views from any thread.
    std::atomic<int> mSyncState{kSyncNone};
    std::atomic<double> mFrameSpread{0};
    int mMode = kMatchFrameID;
    int mFrameCounter = 0;
    bool mExpectedFramesOnly = false;
    int mRequiredFrameCount = 0;
    std::atomic<int> mDeliveryPolicy{2};
    bool mHasSyncDevice = false;
    bool mTelemetrySeen = false;
    double mTelemetryOffset = 0;
    Core::cRateMeter mGroupRate;

    FrameGroup mGroups[kGroupCount];
    Core::cBufferIndexPool mGroupPool;  // has its own lock

private:
    bool TakeFrameForID(int position, int id, FrameGroup* group, bool& missing);
    bool DeliverByArrivalTime();
    Frame* TakeNearestFrame(int position, double reference);
    void ReleaseGroupFrames(FrameGroup* group, int32_t index);
};

}  // namespace CameraLibrary
