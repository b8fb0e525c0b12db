#pragma once

// CCameraWorkerPool: one worker per camera of a point cloud (the first
// kMostWoken of them with a thread of their own). Stage
// "select" picks each camera's frame from its queue and carries the labels of
// the camera's previous points over to it; stage "rays" turns the picked frame's
// 2D points into rays. Each stage runs for all cameras in parallel and returns
// when every worker is done.
//
// The reconstructing thread calls SetRequest, SelectFrames, FoundCount,
// MakeRays and RaySetAt in that order (or SelectFramesAndMakeRays for both
// stages in one go). A stage hands its cameras out one at a time: the
// reconstructing thread takes cameras too, and wakes a worker only while
// cameras are left, each woken worker waking the next the same way, so that a
// frame whose cameras take little work wakes few threads, and never more than
// kMostWoken workers: the cameras are shared out among those. Whichever thread
// takes camera i touches only that camera's queue, tree, labelled point set,
// ray pool and table entries.

#include "reconstruction/C2DPointSet.h"
#include "reconstruction/CAutoResetEvent.h"
#include "reconstruction/CRay.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CPointCloud;

class CCameraWorkerPool {
public:
    enum Mode { kIdle = 0, kSelect = 1, kRays = 2, kQuit = 3, kSelectAndRays = 4, kBuildTrees = 5 };
    // The most workers a stage wakes besides the thread that runs it.
    static constexpr int kMostWoken = 3;

    explicit CCameraWorkerPool(CPointCloud* cloud) : mCloud(cloud) {}
    CCameraWorkerPool(const CCameraWorkerPool&) = delete;
    CCameraWorkerPool& operator=(const CCameraWorkerPool&) = delete;
    ~CCameraWorkerPool() { Stop(); }

    // Stop, then one worker per camera position 0 .. count - 1, the first
    // kMostWoken with a thread.
    void Start(int count);
    // Ends and joins every worker and drops their ray sets.
    void Stop();

    // Stores the request and forgets every ray set.
    void SetRequest(float time, int frameId);
    void SelectFrames();
    void MakeRays();
    // Both stages for each camera in one run: the rays of a camera follow its
    // selection on the same thread.
    void SelectFramesAndMakeRays();

    // Starts building every camera's tree from its labelled points on the
    // workers (CKDTree2::Prebuild) and returns at once, so that the next
    // selection only checks that the points are still those (the same tree) and
    // propagates. The next stage, Stop and WaitForTrees first finish it; until
    // then the cameras' labelled sets and trees are the workers'.
    void BuildTreesAhead();
    // Takes the cameras the workers have not yet taken and returns when every
    // tree is built (at once when no build is running).
    void WaitForTrees();

    int WorkerCount() const { return int(mWorkers.size()); }
    int FoundCount() const;
    // The ray set built for camera i since the last request (null when none);
    // the pool keeps it and builds the camera's next one in its place.
    CRaySet* RaySetAt(int i) const;
    C2DPointSet* PickedFrame(int i) const;

    // One stage of one camera, also callable without threads.
    bool SelectFrame(int i);
    bool SelectAndTrack(int i);
    bool BuildRays(int i);
    bool BuildTree(int i);

private:
    struct Worker {
        CAutoResetEvent start;
        CAutoResetEvent done;
        std::thread thread;
        C2DPointSet* picked = nullptr;
        bool found = false;
        bool built = false;  // rays holds this request's rays
        CRaySet rays{false};
    };

    void RunStage(Mode mode);
    // Returns when every camera of the stage in progress is finished.
    void WaitForStage();
    void WorkerLoop(int i);
    // Wakes the next sleeping worker when at least one camera of the stage is
    // left for it besides the one its waker is about to take.
    void WakeNextWorker();
    // Takes the stage's cameras until none is left.
    void TakeCameras();

    CPointCloud* mCloud;
    float mRequestedTime = -1.0f;
    int mRequestedFrameId = -1;
    std::atomic<int> mMode{kIdle};
    std::vector<std::unique_ptr<Worker>> mWorkers;
    // The stage in progress: the next camera to take, the cameras not yet
    // finished, and the next worker to wake.
    std::atomic<int> mNextCamera{0};
    std::atomic<int> mUnfinished{0};
    std::atomic<int> mNextToWake{0};
    // A tree build started by BuildTreesAhead and not yet waited for.
    std::atomic<bool> mTreesPending{false};
};
