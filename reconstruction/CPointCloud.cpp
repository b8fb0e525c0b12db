/*
 * Turns the 2D points of several cameras into 3D points, one requested frame at a time. Producers
 * fill per-camera queues between BeginCameraFrame and EndCameraFrame; Reconstruct then takes the
 * requested time, has the camera workers select frames and make rays, and builds points from those
 * rays in passes, first by carried labels, then by pairs. The passes work on the working ray sets,
 * while the frame ray sets keep the full list for StoreLabelledPoints, whose points feed the label
 * trees of the next frame. The per-camera arrays run in parallel: one index means the same camera
 * in all of them.
 */
#include "reconstruction/CPointCloud.h"

#include <algorithm>
#include <cmath>

CPointCloud::CPointCloud() = default;

CPointCloud::~CPointCloud() { Stop(); }

// Begins with Stop, which deletes the cameras, so cameras have to be added after Start and not
// before it. The time origin set here is the zero point of the times that the frame time limit
// compares.
void CPointCloud::Start(bool ownThread) {
    Stop();
    mPoints.timeStamp = 0.0f;
    std::fill(std::begin(mCameraTable), std::end(mCameraTable), 0);
    mRequestedTime = -1.0f;
    mRequestedFrameId = -1;
    mFrameCounter = 0;
    mCamerasReady = mInitialised;
    mHelper.StartWorkers(this, mSettings.threadCount);
    if (ownThread) {
        mStopThread = false;
        try {
            mThread = std::thread([this] { ThreadMain(); });
        } catch (const std::system_error&) {
            // Without its thread the cloud can't take part in a split frame.
            mCamerasReady = false;
        }
    }
    mTimeOrigin = std::chrono::steady_clock::now();
}

// The flag goes up before the start event, so the woken thread sees it and leaves its loop instead
// of reconstructing. The join comes before the camera data is deleted, because a frame still in
// progress uses that data. Clearing the flag afterwards lets a later Start run a new thread.
void CPointCloud::Stop() {
    mStopThread = true;
    if (mThread.joinable()) {
        mStartEvent.Set();
        mThread.join();
    }
    mStopThread = false;
    mCamerasReady = false;
    DeleteCameraData();
    mPoints.RemoveAll();
    mCameraWorkers.Stop();
}

// Waits first, as the workers may still be building the trees held here. The frame and working
// arrays hold plain pointers into the two ray stores, so they are emptied before the stores are
// cleared.
void CPointCloud::DeleteCameraData() {
    mCameraWorkers.WaitForTrees();
    mCameras.RemoveAll();
    std::fill(std::begin(mCameraTable), std::end(mCameraTable), 0);
    mQueues.RemoveAll();
    mLabelled.RemoveAll();
    mLabelledStore.RemoveAll();
    mTrees.RemoveAll();
    mRayPools.RemoveAll();
    mFrameRays.RemoveAll();
    mWorkingRays.RemoveAll();
    mFrameRayStore.clear();
    mWorkingRayStore.clear();
}

// Runs one reconstruction per start signal. The result is written before the done event is set, so
// a caller returning from WaitDone can read it.
void CPointCloud::ThreadMain() {
    SetCurrentThreadHighestPriority();
    for (;;) {
        mStartEvent.Wait();
        if (mStopThread.load()) break;
        mLastResult = Reconstruct();
        mDoneEvent.Set();
    }
}

void CPointCloud::SignalStart() { mStartEvent.Set(); }
void CPointCloud::WaitDone() { mDoneEvent.Wait(); }

// Both checks throw before Start is called, so a rejected list leaves the present cameras and
// settings as they were. HasOwnThread is evaluated before Start stops the thread, which keeps the
// threading mode across the restart.
void CPointCloud::ConfigureCameras(const ReconstructionCameraList& list) {
    if (!mInitialised) throw PointCloudException{PointCloudException::kNotInitialised};
    if (!list.CountInRange()) throw PointCloudException{PointCloudException::kCameraCount};
    Start(HasOwnThread());
    if (list.ApplyLimits(mSettings, true)) mSettings.frameSelection = 2;
    mCameras.RemoveAll();
    for (int i = 0; i < list.cameraCount; ++i) {
        auto* params = new CCameraParam();
        params->InitFromCameraModel(list.cameras[i].serial, list.models[i]);
        // The cloud takes the parameters over only on success; a refused camera, such as a second
        // one with the same serial, is still owned here.
        if (AddCamera(params, 10, true) < 0) delete params;
    }
}

// Returns the new number of cameras, which is also the camera's cloudIndex, or -1 for null
// parameters, a serial already present or a full table. The third camera, for example, sits at
// index 2 and gets 3. On -1 nothing has changed and the caller keeps the parameters.
int CPointCloud::AddCamera(CCameraParam* params, int ringLength, bool ownsFrames) {
    if (params == nullptr || CameraIndex(params->serial) >= 0 || mCameras.GetSize() >= kMaximumCameras) {
        return -1;
    }
    // While this is false BeginCameraFrameAt hands out no frames, so none is begun on
    // half-extended arrays.
    mCamerasReady = false;
    mCameraWorkers.WaitForTrees();  // the arrays below may move
    const int index = mCameras.GetSize();
    params->cloudIndex = index + 1;
    mCameras.Add(params);
    mCameraTable[index] = params->serial;
    mQueues.Add(new C2DPointSetQueue(ringLength, params->serial, mSettings.pointCapacity));
    (void)ownsFrames;  // the queue always owns its frames
    auto* pool = new CRaySet(true);
    pool->Preallocate(mSettings.pointCapacity);
    mRayPools.Add(pool);
    auto* store = new C2DPointSet(true);
    store->Preallocate(mSettings.pointCapacity);
    mLabelledStore.Add(store);
    // Holds pointers into the store made above and does not own the points.
    auto* labelled = new C2DPointSet(false);
    labelled->cameraSerial = params->serial;
    // Room for a full frame, kept when emptied.
    labelled->SetSize(mSettings.pointCapacity);
    labelled->RemoveAllKeepingStorage();
    mLabelled.Add(labelled);
    mTrees.Add(new CKDTree2());
    mCamerasReady = mInitialised;
    return mCameras.GetSize();
}

// Changes a clone and then puts it in the camera's place, so the stored object is not edited part
// by part. A zero mask, null parameters or an unknown serial change nothing.
bool CPointCloud::UpdateCamera(int serial, int mask, const CCameraParam* params) {
    const int index = CameraIndex(serial);
    if (mask == 0 || params == nullptr || index < 0) return false;
    CCameraParam* copy = mCameras.GetAt(index)->Clone();
    copy->cloudIndex = mCameras.GetAt(index)->cloudIndex;
    copy->CopyParts(mask, *params);
    mCameras.SetAt(index, copy);
    return true;
}

void CPointCloud::RemoveAllCameras() {
    mCamerasReady = false;
    DeleteCameraData();
    mCamerasReady = mInitialised;
}

int CPointCloud::CameraIndex(int serial) const {
    // The search ends at the camera count, so the zeros in the unused rest of the table can't
    // match a serial of 0.
    for (int i = 0; i < mCameras.GetSize(); ++i) {
        if (mCameraTable[i] == serial) return i;
    }
    return -1;
}

C2DPointSet* CPointCloud::BeginCameraFrame(int serial, int count) {
    return BeginCameraFrameAt(CameraIndex(serial), count);
}

// Null means that no frame can be taken now or that the index has no queue; the caller must then
// skip the frame and not publish it.
C2DPointSet* CPointCloud::BeginCameraFrameAt(int index, int count) {
    if (!mInitialised || !mCamerasReady) return nullptr;
    C2DPointSetQueue* queue = QueueAt(index);
    return queue != nullptr ? queue->BeginFrame(count) : nullptr;
}

void CPointCloud::EndCameraFrame(int serial) {
    C2DPointSetQueue* queue = QueueAt(CameraIndex(serial));
    if (queue == nullptr) return;
    // The frame is published against the request pending at this moment; Reconstruct resets that
    // request to -1 once it has read it.
    queue->Publish(mRequestedTime, mRequestedFrameId);
    queue->publishStamp = mFrameCounter;
}

bool CPointCloud::TimeLimitExceeded() const {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - mTimeOrigin).count();
    // Both times are seconds since mTimeOrigin, so the limit is in seconds too: a frame begun at
    // 12.0 with a limit of 0.5 is over from 12.5 on.
    return now - mFrameStartTime >= double(mSettings.timeLimit);
}

RayLimits CPointCloud::Limits(float distance) const {
    RayLimits limits;
    limits.distance = distance;
    limits.minimumAngle = mSettings.minimumAngle;
    limits.minimumLength = mSettings.minimumRayLength;
    limits.maximumLength = mSettings.maximumRayLength;
    return limits;
}

// The remove choice reaches only the form without threads; the helper's call takes none.
void CPointCloud::AssignLeftovers(CRaySetArray& rays, float distance, bool remove) {
    if (mSettings.threadCount > 0) {
        mHelper.AssignLeftoverRays(mPoints, rays, Limits(distance));
    } else {
        mPoints.AssignLeftoverRays(rays, distance, mSettings.minimumAngle, remove);
    }
}

void CPointCloud::AssignLeftoverRays(CRaySetArray& rays, float distance) {
    AssignLeftovers(rays, distance, false);
}

// Returns true only when the passes ran to the end. It returns false when not initialised, without
// a request, with too few cameras, or when a time check ends the frame; in that last case the
// points built so far stay in mPoints.
bool CPointCloud::Reconstruct() {
    const int cameraCount = mCameras.GetSize();
    if (mCameraWorkers.WorkerCount() != cameraCount) mCameraWorkers.Start(cameraCount);
    if (!mInitialised) return false;
    // The helper is set up for a certain number of threads and cameras, so a change of either
    // starts its workers again.
    if (mSettings.threadCount != mHelper.WorkerCount() || cameraCount != mHelper.CameraLockCount()) {
        mHelper.StartWorkers(this, mSettings.threadCount);
    }
    if (mSettings.timeLimitOn) {
        mFrameStartTime =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - mTimeOrigin).count();
    }
    const float t = mRequestedTime;
    const int frameId = mRequestedFrameId;
    // The request is used up here. A second call without a new one finds a negative time, empties
    // the points and returns false.
    mRequestedTime = -1.0f;
    mRequestedFrameId = -1;
    mFrameRays.RemoveAllKeepingStorage();
    mWorkingRays.RemoveAllKeepingStorage();
    if (t < 0.0f) {
        mPoints.RemoveAllKeepingStorage();
        return false;
    }
    mFrameCounter = mFrameCounter >= kFrameCounterWrap ? 0 : mFrameCounter + 1;

    // The previous frame's points, kept for settling shared rays; deleted on return.
    struct DropOnReturn {
        C3DPointSet& points;
        ~DropOnReturn() { points.RemoveAllKeepingStorage(); }
    } dropPrevious{mPrevious};
    C3DPointSet& previous = mPrevious;
    previous.RemoveAllKeepingStorage();
    previous.TakeAll(mPoints);
    // The old time has to be copied before the next line overwrites it with the requested one.
    previous.timeStamp = mPoints.timeStamp;
    mPoints.timeStamp = t;

    mCameraWorkers.SetRequest(t, frameId);
    if (mSettings.timeLimitOn) {
        // The time limit is checked between the two stages.
        mCameraWorkers.SelectFrames();
        if (TimeCheck()) return false;
        mCameraWorkers.MakeRays();
    } else {
        mCameraWorkers.SelectFramesAndMakeRays();
    }
    const int found = mCameraWorkers.FoundCount();
    mFrameRays.SetSize(cameraCount);
    mWorkingRays.SetSize(cameraCount);
    if (int(mFrameRayStore.size()) < cameraCount) {
        // Growing moves only the owning pointers; the ray sets themselves stay at their addresses.
        mFrameRayStore.resize(std::size_t(cameraCount));
        mWorkingRayStore.resize(std::size_t(cameraCount));
    }
    // A copy of a camera's rays in a reused set: the first of them is empty.
    auto refill = [](std::unique_ptr<CRaySet>& store, const CRaySet& rays) {
        if (!store) store = std::make_unique<CRaySet>(false);
        // As much room as the rays' set has (the camera's whole ray pool).
        store->Reserve(rays.GetCapacity());
        // Emptied keeping its storage (SetSize(0) would free it).
        if (rays.GetSize() == 0) {
            store->RemoveAllKeepingStorage();
        } else {
            store->SetSize(rays.GetSize());
        }
        // Only pointers are copied, so the frame set and the working set share the same rays, and
        // a change to a ray shows in both.
        for (int r = 0; r < rays.GetSize(); ++r) (*store)[r] = rays.GetAt(r);
        store->timeStamp = rays.timeStamp;
        store->frameId = rays.frameId;
        return store.get();
    };
    int withRays = 0;
    for (int i = 0; i < cameraCount; ++i) {
        const CRaySet* rays = mCameraWorkers.RaySetAt(i);
        if (rays == nullptr) continue;
        mFrameRays.SetAt(i, refill(mFrameRayStore[std::size_t(i)], *rays));
        mWorkingRays.SetAt(i, refill(mWorkingRayStore[std::size_t(i)], *rays));
        ++withRays;
    }
    if (TimeCheck()) return false;
    // Counts cameras that delivered a ray set, not single rays: with minimumRays at 3, two cameras
    // end the frame here however many rays they have.
    if (withRays < mSettings.minimumRays) return false;

    const float residual = mSettings.residual;
    const float minimumAngle = mSettings.minimumAngle;
    const bool threaded = mSettings.threadCount > 0;
    const int strong = mSettings.minimumRays + 1;

    // Pass A: rays that carry the label of last frame's point.
    if (found > 1) {
        // The index of the first point this pass adds; the calls below get it so that they work
        // from there on and leave earlier points alone.
        const int start = mPoints.GetSize();
        // Labels allow a little more distance than the residual: at a residual of 2.0 the build
        // and the first assignment use 2.4, the assignment after dissolving weak points 2.0 again.
        const RayLimits limits = Limits(residual * 1.2f);
        if (threaded) {
            mHelper.BuildFromLabels(mPoints, mWorkingRays, limits, strong);
        } else {
            mPoints.BuildFromLabels(mWorkingRays, limits);
        }
        if (mPoints.GetSize() > start) {
            mPoints.MergeCloseReturning(2 * residual, residual, minimumAngle, start, &mWorkingRays);
            AssignLeftovers(mWorkingRays, residual * 1.2f, true);
            if (mPoints.DissolveWeakPoints(strong, start, &mWorkingRays) > 0) {
                AssignLeftovers(mWorkingRays, residual, true);
            }
            mPoints.Renumber(start);
        }
        if (TimeCheck()) return false;
    }

    // Passes B, C and D: pairs of rays at the residual, 1.5 times it, and again
    // at the residual keeping two-ray points.
    const struct {
        // With minimumRays 2 and residual 2.0 the passes are 2.0 keeping 3 rays, 3.0 keeping 3,
        // and 2.0 keeping 2. Points with more rays thus claim theirs before two-ray points may use
        // what is left. The floor of 2 holds even for a smaller minimumRays.
        float distance;
        int keep;
    } passes[3] = {{residual, strong}, {residual * 1.5f, strong}, {residual, std::max(2, mSettings.minimumRays)}};
    for (const auto& pass : passes) {
        const int start = mPoints.GetSize();
        const RayLimits limits = Limits(pass.distance);
        if (threaded) {
            mHelper.BuildFromPairs(mPoints, mWorkingRays, limits, pass.keep);
        } else {
            mPoints.BuildFromPairs(mWorkingRays, limits);
        }
        if (mPoints.GetSize() > start) {
            mPoints.MergeClose(2 * residual, residual, minimumAngle, start);
            mPoints.ResolveSharedRays(&previous, residual, minimumAngle, start);
            mPoints.DropWeakPoints(pass.keep, start);
            mPoints.Renumber(start);
            // Comes after weak points are dropped, so only the rays of surviving points leave the
            // working sets; those of dropped points remain for the next pass.
            mWorkingRays.RemoveRaysOf(mPoints, start);
        }
        if (TimeCheck()) return false;
    }

    if (mSettings.refinePositions) {
        mPoints.Refine(mSettings.refineMinimumRays, residual);
        if (TimeCheck()) return false;
    }
    if (mSettings.diameterRays != 0) {
        mPoints.ComputeDiameters(mSettings.diameterRays, mCameras);
        if (TimeCheck()) return false;
    }
    for (int i = 0; i < mWorkingRays.GetSize(); ++i) {
        if (CRaySet* set = mWorkingRays.GetAt(i)) set->ResetLeftover(mSettings.maximumRayLength);
    }
    // Reached only by a completed frame, so one cut short stores no labelled points.
    StoreLabelledPoints();
    return true;
}

// Acts once per stored frame: the flag is cleared first, and further calls do nothing until
// StoreLabelledPoints has run again.
void CPointCloud::BuildTreesAhead() {
    if (!mLabelledStored) return;
    mLabelledStored = false;
    mCameraWorkers.BuildTreesAhead();
}

// Copies the point values out of the rays, so the labelled points do not depend on ray objects
// that are reused. A camera without rays is skipped and keeps its earlier labelled points.
void CPointCloud::StoreLabelledPoints() {
    mLabelledStored = true;
    for (int i = 0; i < mFrameRays.GetSize() && i < mLabelled.GetSize(); ++i) {
        const CRaySet* rays = mFrameRays.GetAt(i);
        C2DPointSet* labelled = mLabelled.GetAt(i);
        C2DPointSet* store = i < mLabelledStore.GetSize() ? mLabelledStore.GetAt(i) : nullptr;
        if (rays == nullptr || rays->GetSize() == 0 || labelled == nullptr || store == nullptr) continue;
        labelled->timeStamp = rays->timeStamp;
        const int n = rays->GetSize();
        // The store has to grow before pointers to its points are taken below.
        if (store->GetSize() < n) store->Preallocate(n);
        labelled->SetSize(n);
        for (int r = 0; r < n; ++r) {
            C2DPoint* point = (*store)[r];
            const C2DPoint& source = rays->GetAt(r)->point;
            point->id = source.id;
            point->x = source.x;
            point->y = source.y;
            point->age = source.age;
            point->area = source.area;
            labelled->SetAt(r, point);
        }
    }
}

// With no points of its own the cloud takes the others over as they are; minimumRays and distance
// then play no part.
void CPointCloud::MergePoints(C3DPointSet& other, int minimumRays, float distance) {
    if (other.GetSize() == 0) return;
    if (mPoints.GetSize() == 0) {
        mPoints.TakeAll(other);
        return;
    }
    mPoints.Merge(minimumRays, distance, other);
}

// Publishes the given rays' 2D points as a new frame of this camera. When no frame can be begun
// the rays are left untouched; otherwise the set is emptied.
void CPointCloud::FeedLeftoverRays(int serial, CRaySet& rays) {
    if (rays.GetSize() == 0) return;
    C2DPointSet* frame = BeginCameraFrame(serial, rays.GetSize());
    if (frame == nullptr) return;
    int written = 0;
    for (int i = 0; i < rays.GetSize(); ++i) {
        const CRay* ray = rays.GetAt(i);
        if (ray == nullptr) continue;
        frame->SetPoint(written++, ray->point.id, ray->point.x, ray->point.y, ray->point.area);
    }
    frame->timeStamp = rays.timeStamp;
    frame->frameId = rays.frameId;
    if (written == 0) {
        frame->RemoveAllKeepingStorage();
    } else {
        // Null rays leave no hole: five entries with one null give a frame of four points.
        frame->SetSize(written);
    }
    rays.RemoveAllKeepingStorage();
    EndCameraFrame(serial);
}

int CPointCloud::RayCount() const { return mWorkingRays.RayCount(); }

// Numbers the non-null working rays across all cameras: with sets of 3 and 2 rays, i = 3 is the
// first ray of the second set. Each call walks from the start, so its cost grows with i. Null when
// i is negative or past the end.
CRay* CPointCloud::Ray(int i) const {
    if (i < 0) return nullptr;
    for (int s = 0; s < mWorkingRays.GetSize(); ++s) {
        const CRaySet* set = mWorkingRays.GetAt(s);
        if (set == nullptr) continue;
        for (int r = 0; r < set->GetSize(); ++r) {
            if (set->GetAt(r) == nullptr) continue;
            if (i-- == 0) return set->GetAt(r);
        }
    }
    return nullptr;
}

// Counts the frame's rays as first made, including those the passes have since used.
int CPointCloud::CameraRayCountAt(int index) const {
    const CRaySet* set = index >= 0 && index < mFrameRays.GetSize() ? mFrameRays.GetAt(index) : nullptr;
    return set != nullptr ? set->GetSize() : 0;
}

int CPointCloud::CameraRayCount(int serial) const { return CameraRayCountAt(CameraIndex(serial)); }

CRay* CPointCloud::CameraRayAt(int index, int j) const {
    const CRaySet* set = index >= 0 && index < mFrameRays.GetSize() ? mFrameRays.GetAt(index) : nullptr;
    return set != nullptr && j >= 0 && j < set->GetSize() ? set->GetAt(j) : nullptr;
}

CRaySet* CPointCloud::FrameRaySet(int serial) const {
    const int index = CameraIndex(serial);
    // An unknown serial gives index -1, which the range test turns into null.
    return index >= 0 && index < mFrameRays.GetSize() ? mFrameRays.GetAt(index) : nullptr;
}

CRaySet* CPointCloud::WorkingRaySet(int index) const {
    return index >= 0 && index < mWorkingRays.GetSize() ? mWorkingRays.GetAt(index) : nullptr;
}
