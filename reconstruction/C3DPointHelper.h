#pragma once

// The 3D worker pool of a point cloud: threadCount workers that run the labels
// pass, the pairs pass and the leftover-ray assignment in parallel.
//
// CPointCloudThread is one worker with auto-reset start and done events;
// CPointCloudThreadManager starts and stops its workers together and runs one
// mode at a time on all of them (RunMode returns when every worker is done).
// The first worker has no thread of its own: it runs on the thread that calls
// RunMode, which would otherwise only wait, so a pool of one worker runs its
// passes without waking another thread.
// C3DPointHelper and C3DPointThread implement them for the 3D passes.
//
// Threads: RunMode and the pass calls run on the reconstructing thread, which
// blocks until the workers finish. Locks: the counter lock guards the ray-set
// and label counters; the output lock guards appending points and the point
// counter; one lock per camera guards the reads and clearing of the slots of
// that camera's working set in the labels pass.
//
// The pairs pass and the leftover assignment find their candidates on the
// workers while the working sets are only read, then settle them in seed (or
// point) order on the reconstructing thread, searching again only where an
// earlier point took a chosen ray. Their result is therefore the same for any
// number of workers: that of one worker walking upward.
//
// Both look for "the first ray of this camera that joins this point" through
// an index of each camera's working rays by direction (for sets of at least
// kIndexedFrom rays), which passes on only rays whose lines come near enough
// to the point, in position order: the same first ray as the walk over the set.

#include "core/CPointerArray.h"
#include "core/CTypeArray.h"
#include "reconstruction/C3DPoint.h"
#include "reconstruction/CAutoResetEvent.h"
#include "reconstruction/CameraRayIndex.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPointCloud;
class CPointCloudThreadManager;

class CPointCloudThread {
public:
    CPointCloudThread() = default;
    CPointCloudThread(const CPointCloudThread&) = delete;
    CPointCloudThread& operator=(const CPointCloudThread&) = delete;
    // Stops the thread: raises the stop flag, wakes it and joins it (a worker in
    // the middle of a run finishes that run first).
    virtual ~CPointCloudThread();

    virtual void Work() = 0;

    // Starts the thread at the highest priority the process may take.
    bool Launch();
    // Wait for the start event, leave on stop, Work, signal the done event.
    void ThreadMain();

    int index = 0;  // 1-based position in the pool
    int mode = 0;   // the job of the next run; written before the start event is set
    CAutoResetEvent startEvent;
    CAutoResetEvent doneEvent;

protected:
    // Joins the thread; every subclass destructor calls it first, so that Work
    // never runs on a partly destroyed worker.
    void StopThread();

private:
    std::thread mThread;
    std::atomic<bool> mStop{false};
};

class CPointCloudThreadManager {
public:
    CPointCloudThreadManager() = default;
    CPointCloudThreadManager(const CPointCloudThreadManager&) = delete;
    CPointCloudThreadManager& operator=(const CPointCloudThreadManager&) = delete;
    virtual ~CPointCloudThreadManager();

    // Replaces the workers with count new ones (index 1 .. count), each but the
    // first waiting on its start event in a thread of its own. False when a
    // thread could not be started.
    virtual bool StartWorkers(CPointCloud* owner, int count);
    virtual CPointCloudThread* NewWorker() = 0;

    // Every worker runs mode m; returns when all are done.
    void RunMode(int m);

    int WorkerCount() const { return mWorkers.GetSize(); }
    CPointCloud* Owner() const { return mOwner; }

protected:
    CPointCloud* mOwner = nullptr;
    CPointerArray<CPointCloudThread*> mWorkers{true};
};

class C3DPointHelper;

class C3DPointThread : public CPointCloudThread {
public:
    explicit C3DPointThread(C3DPointHelper& helper) : mHelper(helper) {}
    ~C3DPointThread() override { StopThread(); }
    void Work() override;

private:
    C3DPointHelper& mHelper;
};

class C3DPointHelper : public CPointCloudThreadManager {
public:
    // A point records at most this many rays.
    static constexpr int kMaximumPointRays = 500;
    // Working sets of fewer present rays are walked rather than indexed.
    static constexpr int kIndexedFrom = 24;

    ~C3DPointHelper() override;

    // As the base; then one lock per camera of the owner cloud.
    bool StartWorkers(CPointCloud* owner, int count) override;
    CPointCloudThread* NewWorker() override;

    int CameraLockCount() const { return int(mCameraLocks.size()); }

    // The threaded labels pass (modes 1, 2, 4) and pairs pass (modes 3, 4;
    // candidates on the workers, settled in seed order): a finished point is kept with at least minimumRays rays (and past the owner's
    // small-marker filter); its rays leave the working sets. Return the point count.
    int BuildFromLabels(C3DPointSet& points, CRaySetArray& working, const RayLimits& limits,
                        int minimumRays);
    int BuildFromPairs(C3DPointSet& points, CRaySetArray& working, const RayLimits& limits,
                       int minimumRays);
    // The threaded assignment (modes 5, 4; candidates on the workers, settled in
    // point order): per point, per camera it lacks, the first working ray passing
    // the join test joins it, takes its label and leaves the working set.
    void AssignLeftoverRays(C3DPointSet& points, CRaySetArray& working, const RayLimits& limits);

    // Used by the workers.
    void RunWorker(int mode, int workerIndex);

    // With exhaustive search on, the joins walk every working ray and every
    // pair goes through the full meet test (no early refusal by the lines'
    // distance): the tests' reference, which must give the same points.
    void SetExhaustiveSearch(bool on) { mExhaustive = on; }

private:
    struct Recorded {
        int camera;
        int position;
    };

    void EnsureCameraLocks(int cameras);
    void BeginPass(C3DPointSet& points, CRaySetArray& working, const RayLimits& limits, int minimumRays);
    CRaySet* NextRaySet();
    CRay* RayAt(int camera, int i);
    // Clears the slot when it still holds ray (any ray when ray is null); true when it did.
    bool TakeRay(int camera, int i, const CRay* ray);
    void AddPoint(C3DPoint* point);
    // Whether a finished point has enough rays and passes the small-marker filter.
    bool Keeps(const C3DPoint& point) const;
    // Takes the recorded rays from the working sets and triangulates the point.
    void Settle(C3DPoint* point, const std::vector<Recorded>& recorded);

    // Grows a point from the seed over the later cameras: in each camera the
    // first present ray that meets the seed (while the point has only the seed)
    // or joins the point is added. With chosen, only the recorded position of
    // each camera is tried (-1: none). With scratch, the point is built over
    // copies of the rays, so the working rays are only read. Null when the seed
    // found no partner.
    C3DPoint* Grow(int seedCamera, int seedPosition, const std::vector<int>* chosen,
                   std::vector<CRay>* scratch, std::vector<Recorded>& recorded, std::int16_t* near);
    // The indexes of the working sets as they are now (sets too small, or
    // exhaustive search, get none).
    void IndexSets();
    // The position of the first present ray of the camera's working set, from
    // position `from` on, that joins X (t its distance), or -1. near: room for
    // CameraRayIndex::kMaxRays positions.
    int FirstJoining(int camera, int from, const float X[3], float& t, std::int16_t* near) const;

    void SortSets();
    void CompactSets();
    void LabelsWorker(int workerIndex);
    void PairCandidatesWorker(int workerIndex);
    void LeftoverCandidatesWorker(int workerIndex);
    void SettlePairs();
    void SettleLeftovers();

    C3DPointSet* mTarget = nullptr;
    CRaySetArray* mWorking = nullptr;
    RayLimits mLimits;
    int mMinimumRays = 0;

    std::mutex mCounterLock;
    int mRaySetCounter = 0;  // guarded by mCounterLock
    int mLabelLimit = 0;
    int mLabelCounter = 0;  // guarded by mCounterLock
    std::vector<C3DPoint*> mLabelPoints;  // per label; each label is written by one worker

    std::mutex mOutputLock;
    int mPointCounter = 0;  // guarded by mOutputLock

    // The pairs pass: the seeds in walking order and each seed's candidate rays,
    // found on the workers while the working sets are only read.
    std::vector<Recorded> mSeeds;
    int mSeedCounter = 0;  // guarded by mCounterLock
    std::vector<std::vector<Recorded>> mCandidates;  // per seed; written by the worker that took it
    // The leftover pass: per point and camera the position of the first joining
    // ray (-1 none, -2 the camera is held already).
    std::vector<int> mLeftoverChoices;

    std::vector<std::unique_ptr<std::mutex>> mCameraLocks;
    // With one worker the passes run on the reconstructing thread alone and
    // take none of the locks above.
    bool mShared = true;

    // What a worker builds a point with, kept from frame to frame so that the
    // passes allocate nothing once grown; one per worker (index - 1), each
    // touched only by its worker.
    struct WorkerScratch {
        std::vector<CRay> rays;
        std::vector<Recorded> recorded;
        std::vector<std::int16_t> near = std::vector<std::int16_t>(CameraRayIndex::kMaxRays);
        std::vector<unsigned char> held;  // per camera: the point holds a ray of it
    };
    std::vector<WorkerScratch> mScratch;
    // SettlePairs' own, on the reconstructing thread.
    std::vector<int> mChosen;
    std::vector<Recorded> mSettleRecorded;
    std::vector<std::int16_t> mSettleNear = std::vector<std::int16_t>(CameraRayIndex::kMaxRays);

    bool mExhaustive = false;
    std::vector<CameraRayIndex> mIndexes;  // per camera, grown as needed
    std::vector<int> mIndexedSize;         // per camera: the set's size when indexed, -1 none
};
