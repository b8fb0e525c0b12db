#pragma once

// CCameraWorkerPool: one worker thread per camera of a point cloud. Stage
// "select" picks each camera's frame from its queue and carries the labels of
// the camera's previous points over to it; stage "rays" turns the picked frame's
// 2D points into rays. Each stage runs for all cameras in parallel and returns
// when every worker is done.
//
// The reconstructing thread calls SetRequest, SelectFrames, FoundCount,
// MakeRays and RaySetAt in that order; each worker touches only its own
// camera's queue, tree, labelled point set, ray pool and table entries.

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
    enum Mode { kIdle = 0, kSelect = 1, kRays = 2, kQuit = 3 };

    explicit CCameraWorkerPool(CPointCloud* cloud) : mCloud(cloud) {}
    CCameraWorkerPool(const CCameraWorkerPool&) = delete;
    CCameraWorkerPool& operator=(const CCameraWorkerPool&) = delete;
    ~CCameraWorkerPool() { Stop(); }

    // Stop, then one worker per camera position 0 .. count - 1.
    void Start(int count);
    // Ends and joins every worker; the ray sets not handed over are deleted.
    void Stop();

    // Stores the request and forgets every ray set.
    void SetRequest(float time, int frameId);
    void SelectFrames();
    void MakeRays();

    int WorkerCount() const { return int(mWorkers.size()); }
    int FoundCount() const;
    // The ray set built for camera i; the caller takes ownership (null when none).
    CRaySet* TakeRaySet(int i);
    CRaySet* RaySetAt(int i) const;
    C2DPointSet* PickedFrame(int i) const;

    // One stage of one camera, also callable without threads.
    bool SelectFrame(int i);
    bool SelectAndTrack(int i);
    bool BuildRays(int i);

private:
    struct Worker {
        CAutoResetEvent start;
        CAutoResetEvent done;
        std::thread thread;
        C2DPointSet* picked = nullptr;
        bool found = false;
        std::unique_ptr<CRaySet> rays;
    };

    void RunStage(Mode mode);
    void WorkerLoop(int i);

    CPointCloud* mCloud;
    float mRequestedTime = -1.0f;
    int mRequestedFrameId = -1;
    std::atomic<int> mMode{kIdle};
    std::vector<std::unique_ptr<Worker>> mWorkers;
};
