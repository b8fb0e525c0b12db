#pragma once

// CPointCloud: one reconstruction unit of the point-cloud manager. It keeps its
// own copies of its cameras' parameters and, per camera, a ring of incoming
// frames, the previous frame's labelled 2D points with a tree that tracks them,
// a pool of preallocated rays and this frame's ray sets. Reconstruct picks each
// camera's frame, builds rays, makes the 3D points in fixed passes (labels, then
// pairs at three distances, then clean-up) and writes the labels back for the
// next frame.
//
// Threads: the frame input and Reconstruct never overlap (the manager's lock).
// A cloud with its own thread reconstructs there when SignalStart is called and
// signals its done event (WaitDone). Inside Reconstruct the camera workers and
// the 3D workers run in stages; the reconstructing thread blocks on each stage.

#include "reconstruction/C2DPointSet.h"
#include "reconstruction/C3DPoint.h"
#include "reconstruction/C3DPointHelper.h"
#include "reconstruction/CAutoResetEvent.h"
#include "reconstruction/CCameraParam.h"
#include "reconstruction/CCameraWorkerPool.h"
#include "reconstruction/CKDTree2.h"
#include "reconstruction/CRay.h"
#include "reconstruction/ReconstructionSettings.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

class CPointCloud {
public:
    static constexpr int kMaximumCameras = 256;
    static constexpr int kFrameCounterWrap = 16777215;

    CPointCloud();
    CPointCloud(const CPointCloud&) = delete;
    CPointCloud& operator=(const CPointCloud&) = delete;
    virtual ~CPointCloud();

    // Stop, then a fresh start: no cameras, frame counter 0, the 3D workers for
    // threadCount, and with ownThread a reconstruction thread.
    void Start(bool ownThread);
    // Ends the own thread and the camera workers and deletes the cameras and
    // everything kept per camera, the rays and the points.
    void Stop();
    // Restarts with the list's cameras and, for unit modes 1 and 2, its limits
    // (mode 1 stores the sine of the angle); frame selection by the latest frame.
    // Throws PointCloudException 11 when not initialised, 9 for a camera count
    // outside 1..256, before changing anything.
    void ConfigureCameras(const ReconstructionCameraList& list);

    // Takes ownership of params and returns the camera count; -1 (params not
    // taken) for null params, a serial already held or a 257th camera.
    int AddCamera(CCameraParam* params, int ringLength, bool ownsFrames);
    // Copies the masked parts of params into the camera of that serial; false
    // for mask 0, null params or an unknown serial.
    bool UpdateCamera(int serial, int mask, const CCameraParam* params);
    void RemoveAllCameras();
    int CameraIndex(int serial) const;

    // The view frame to fill, or null for an unknown camera, while the cameras
    // are not ready, or for pointCapacity points or more.
    C2DPointSet* BeginCameraFrame(int serial, int count);
    C2DPointSet* BeginCameraFrameAt(int index, int count);
    // Publishes the camera's frame; nothing for an unknown serial.
    void EndCameraFrame(int serial);

    // The per-frame step; false when no frame was published since the last call,
    // fewer cameras than minimumRays had a frame, the cloud is not initialised,
    // or the time limit ran out (the points built so far stay readable).
    bool Reconstruct();
    void MergePoints(C3DPointSet& other, int minimumRays, float distance);
    // Turns the rays into a frame of the camera of that serial and publishes it;
    // the given set is emptied.
    void FeedLeftoverRays(int serial, CRaySet& rays);
    void AssignLeftoverRays(CRaySetArray& rays, float distance);
    // True when timeLimit seconds have passed since this frame began.
    virtual bool TimeLimitExceeded() const;

    // A cloud on its own thread: start one reconstruction / wait for its end.
    void SignalStart();
    void WaitDone();
    bool LastResult() const { return mLastResult; }

    // Results.
    int PointCount() const { return mPoints.GetSize(); }
    C3DPoint* Point(int i) const { return i >= 0 && i < mPoints.GetSize() ? mPoints.GetAt(i) : nullptr; }
    C3DPointSet& Points() { return mPoints; }
    int RayCount() const;
    CRay* Ray(int i) const;
    int CameraRayCount(int serial) const;
    int CameraRayCountAt(int index) const;
    CRay* CameraRayAt(int index, int j) const;
    CRaySet* FrameRaySet(int serial) const;
    CRaySet* WorkingRaySet(int index) const;
    CRaySetArray& WorkingRays() { return mWorkingRays; }

    // Per camera (index 0 .. CameraCount() - 1).
    int CameraCount() const { return mCameras.GetSize(); }
    CCameraParam* CameraAt(int i) const { return i >= 0 && i < mCameras.GetSize() ? mCameras.GetAt(i) : nullptr; }
    const CPointerArray<CCameraParam*>& Cameras() const { return mCameras; }
    C2DPointSetQueue* QueueAt(int i) const { return i >= 0 && i < mQueues.GetSize() ? mQueues.GetAt(i) : nullptr; }
    C2DPointSet* LabelledPointsAt(int i) const { return i >= 0 && i < mLabelled.GetSize() ? mLabelled.GetAt(i) : nullptr; }
    CKDTree2* TreeAt(int i) const { return i >= 0 && i < mTrees.GetSize() ? mTrees.GetAt(i) : nullptr; }
    CRaySet* RayPoolAt(int i) const { return i >= 0 && i < mRayPools.GetSize() ? mRayPools.GetAt(i) : nullptr; }

    int FrameCounter() const { return mFrameCounter; }
    ReconstructionSettings& Settings() { return mSettings; }
    const ReconstructionSettings& Settings() const { return mSettings; }
    bool IsCombined() const { return mCombined; }
    void SetCombined(bool combined) { mCombined = combined; }
    bool HasOwnThread() const { return mThread.joinable(); }
    bool CamerasReady() const { return mCamerasReady; }
    int ThreeDWorkerCount() const { return mHelper.WorkerCount(); }
    int CameraWorkerCount() const { return mCameraWorkers.WorkerCount(); }
    // After a reconstruction that stored its labelled points: starts building
    // the next frame's 2D trees from them on the camera workers and returns at
    // once (CCameraWorkerPool::BuildTreesAhead), so that the next frame's
    // selection only propagates. Without it each selection builds its camera's
    // tree itself: the same trees. Nothing when no points were stored since
    // the last call.
    void BuildTreesAhead();

protected:
    bool mInitialised = true;  // set by the constructor

private:
    void ThreadMain();
    bool TimeCheck() const { return mSettings.timeLimitOn && TimeLimitExceeded(); }
    RayLimits Limits(float distance) const;
    void AssignLeftovers(CRaySetArray& rays, float distance, bool remove);
    void StoreLabelledPoints();
    void DeleteCameraData();

    CPointerArray<CCameraParam*> mCameras{true};
    int mCameraTable[kMaximumCameras] = {};
    CPointerArray<C2DPointSetQueue*> mQueues{true};
    // Per camera its last frame's labelled points, for the 2D tree of the next
    // frame: a view (not owning) onto the points of the camera's store, which
    // grows to the largest frame and is refilled, so storing allocates nothing
    // once grown.
    CPointerArray<C2DPointSet*> mLabelled{true};
    CPointerArray<C2DPointSet*> mLabelledStore{true};
    CPointerArray<CKDTree2*> mTrees{true};
    CRaySetArray mRayPools{true};
    // This frame's rays and the rays not yet in a point, per camera (null for
    // a camera without rays); they refer to the sets of the two stores, which
    // are refilled every frame rather than made anew.
    CRaySetArray mFrameRays{false};
    CRaySetArray mWorkingRays{false};
    std::vector<std::unique_ptr<CRaySet>> mFrameRayStore;
    std::vector<std::unique_ptr<CRaySet>> mWorkingRayStore;
    C3DPointSet mPoints;
    // The previous frame's points while a frame is reconstructed (empty
    // otherwise; kept as a member so that its storage is reused).
    C3DPointSet mPrevious;
    int mFrameCounter = 0;
    ReconstructionSettings mSettings;
    float mRequestedTime = -1.0f;
    int mRequestedFrameId = -1;
    bool mCamerasReady = true;
    bool mCombined = false;
    bool mLastResult = false;
    bool mLabelledStored = false;  // since the last BuildTreesAhead
    std::chrono::steady_clock::time_point mTimeOrigin = std::chrono::steady_clock::now();
    double mFrameStartTime = 0.0;

    CAutoResetEvent mStartEvent;
    CAutoResetEvent mDoneEvent;
    std::atomic<bool> mStopThread{false};
    std::thread mThread;

    // Declared last: destroyed (and their threads joined) before the data above.
    C3DPointHelper mHelper;
    CCameraWorkerPool mCameraWorkers{this};
};
