#include "reconstruction/CCameraWorkerPool.h"

#include "reconstruction/CPointCloud.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

void CCameraWorkerPool::Start(int count) {
    Stop();
    mMode = kIdle;
    for (int i = 0; i < count; ++i) mWorkers.push_back(std::make_unique<Worker>());
    // Only the workers a stage can wake have a thread.
    for (int i = 0; i < std::min(count, kMostWoken); ++i) {
        try {
            mWorkers[i]->thread = std::thread([this, i] { WorkerLoop(i); });
        } catch (const std::system_error&) {
            // A worker that could not start takes no cameras; the others take them.
        }
    }
}

void CCameraWorkerPool::Stop() {
    WaitForTrees();
    mMode.store(kQuit, std::memory_order_release);
    for (auto& worker : mWorkers) {
        if (worker->thread.joinable()) {
            worker->start.Set();
            worker->thread.join();
        }
    }
    mWorkers.clear();
}

void CCameraWorkerPool::SetRequest(float time, int frameId) {
    mRequestedTime = time;
    mRequestedFrameId = frameId;
    for (auto& worker : mWorkers) worker->built = false;
}

void CCameraWorkerPool::RunStage(Mode mode) {
    WaitForTrees();
    const int count = WorkerCount();
    if (count == 0) return;
    mMode.store(mode, std::memory_order_relaxed);
    mNextToWake.store(0, std::memory_order_relaxed);
    mUnfinished.store(count, std::memory_order_relaxed);
    // Publishes the mode and the counters with the first camera to take.
    mNextCamera.store(0, std::memory_order_release);
    TakeCameras();
    WaitForStage();
}

void CCameraWorkerPool::BuildTreesAhead() {
    WaitForTrees();
    const int count = WorkerCount();
    if (count == 0) return;
    mMode.store(kBuildTrees, std::memory_order_relaxed);
    mNextToWake.store(0, std::memory_order_relaxed);
    mUnfinished.store(count, std::memory_order_relaxed);
    mNextCamera.store(0, std::memory_order_release);
    mTreesPending = true;
    // The first worker wakes the others as it goes (see TakeCameras); a
    // camera none of them has taken when the build is waited for is built
    // by the waiting thread.
    // Bounded as in WakeNextWorker: a worker still leaving the last stage may
    // have taken a wake-up of its own meanwhile.
    const int first = mNextToWake.fetch_add(1, std::memory_order_relaxed);
    if (first < count && mWorkers[std::size_t(first)]->thread.joinable()) mWorkers[std::size_t(first)]->start.Set();
}

void CCameraWorkerPool::WaitForTrees() {
    if (!mTreesPending) return;
    TakeCameras();
    WaitForStage();
    mTreesPending = false;
}

void CCameraWorkerPool::WaitForStage() {
    // The cameras other threads took: short work, so spin a little before
    // sleeping.
    for (int spin = 0; spin < 1000; ++spin) {
        if (mUnfinished.load(std::memory_order_acquire) == 0) return;
        CpuRelax();
    }
    for (int left = mUnfinished.load(std::memory_order_acquire); left != 0;
         left = mUnfinished.load(std::memory_order_acquire)) {
        mUnfinished.wait(left, std::memory_order_acquire);
    }
}

void CCameraWorkerPool::WakeNextWorker() {
    const int count = WorkerCount();
    if (count - mNextCamera.load(std::memory_order_relaxed) < 2) return;
    // Past the first few, a worker's wake-up costs about what it takes off
    // the others (a camera's stage is some tens of microseconds); on a busy
    // machine, waiting for every worker to be scheduled made a stage slower
    // than running it on fewer threads.
    if (mNextToWake.load(std::memory_order_relaxed) >= kMostWoken) return;
    const int k = mNextToWake.fetch_add(1, std::memory_order_relaxed);
    if (k < count && mWorkers[std::size_t(k)]->thread.joinable()) mWorkers[std::size_t(k)]->start.Set();
}

void CCameraWorkerPool::TakeCameras() {
    const int count = WorkerCount();
    for (;;) {
        WakeNextWorker();
        const int i = mNextCamera.fetch_add(1, std::memory_order_acq_rel);
        if (i >= count) return;
        // Read after taking a camera: the stage cannot end, nor the mode
        // change, before this camera is finished.
        switch (mMode.load(std::memory_order_relaxed)) {
            case kSelect: SelectAndTrack(i); break;
            case kRays: BuildRays(i); break;
            case kSelectAndRays:
                SelectAndTrack(i);
                BuildRays(i);
                break;
            case kBuildTrees: BuildTree(i); break;
            default: break;
        }
        if (mUnfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) mUnfinished.notify_one();
    }
}

void CCameraWorkerPool::SelectFrames() { RunStage(kSelect); }
void CCameraWorkerPool::MakeRays() { RunStage(kRays); }
void CCameraWorkerPool::SelectFramesAndMakeRays() { RunStage(kSelectAndRays); }

void CCameraWorkerPool::WorkerLoop(int i) {
    SetCurrentThreadHighestPriority();
    Worker& worker = *mWorkers[std::size_t(i)];
    for (;;) {
        worker.start.Wait();
        if (mMode.load(std::memory_order_acquire) == kQuit) return;
        TakeCameras();
    }
}

int CCameraWorkerPool::FoundCount() const {
    int found = 0;
    for (const auto& worker : mWorkers) found += worker->found ? 1 : 0;
    return found;
}

CRaySet* CCameraWorkerPool::RaySetAt(int i) const {
    return i >= 0 && i < WorkerCount() && mWorkers[std::size_t(i)]->built ? &mWorkers[std::size_t(i)]->rays : nullptr;
}

C2DPointSet* CCameraWorkerPool::PickedFrame(int i) const {
    return i >= 0 && i < WorkerCount() ? mWorkers[i]->picked : nullptr;
}

bool CCameraWorkerPool::SelectFrame(int i) {
    if (i < 0 || i >= WorkerCount()) return false;
    Worker& worker = *mWorkers[i];
    worker.picked = nullptr;
    if (mCloud == nullptr) return false;
    const CCameraParam* camera = mCloud->CameraAt(i);
    C2DPointSetQueue* queue = mCloud->QueueAt(i);
    if (camera == nullptr || camera->valid == 0 || queue == nullptr) return false;
    // A camera that has never published has no frame, only the empty ring.
    if (!queue->HasPublished()) return false;
    const int d = mCloud->FrameCounter() - queue->publishStamp;
    if (!(std::abs(d) <= 100 || std::abs(d + 16777215) <= 100)) return false;
    const ReconstructionSettings& settings = mCloud->Settings();
    int position = -1;
    switch (settings.frameSelection) {
        case 0: position = queue->FindByTime(mRequestedTime, settings.timeTolerance); break;
        case 1: position = queue->FindByFrameID(mRequestedFrameId); break;
        case 2: position = queue->Latest(); break;
        default: return false;
    }
    if (position < 0) return false;
    worker.picked = queue->At(position);
    return worker.picked != nullptr;
}

bool CCameraWorkerPool::SelectAndTrack(int i) {
    if (i < 0 || i >= WorkerCount()) return false;
    Worker& worker = *mWorkers[i];
    worker.found = false;
    if (mCloud == nullptr || !SelectFrame(i)) return false;
    C2DPointSet* labelled = mCloud->LabelledPointsAt(i);
    CKDTree2* tree = mCloud->TreeAt(i);
    const CCameraParam* camera = mCloud->CameraAt(i);
    if (labelled == nullptr || tree == nullptr) return false;
    if (!tree->UsePrebuilt(*labelled)) tree->Build(*labelled);
    tree->Propagate(*worker.picked, float(camera->height) * 0.02f);
    worker.found = true;
    return true;
}

bool CCameraWorkerPool::BuildTree(int i) {
    if (mCloud == nullptr || i < 0 || i >= WorkerCount()) return false;
    C2DPointSet* labelled = mCloud->LabelledPointsAt(i);
    CKDTree2* tree = mCloud->TreeAt(i);
    if (labelled == nullptr || tree == nullptr) return false;
    tree->Prebuild(*labelled);
    return true;
}

bool CCameraWorkerPool::BuildRays(int i) {
    if (mCloud == nullptr || i < 0 || i >= WorkerCount()) return false;
    Worker& worker = *mWorkers[i];
    if (worker.picked == nullptr) return false;
    const CCameraParam* camera = mCloud->CameraAt(i);
    CRaySet* pool = mCloud->RayPoolAt(i);
    if (camera == nullptr || pool == nullptr) return false;
    const float margin = float(mCloud->Settings().edgeMargin);
    const float right = float(camera->width) - margin, bottom = float(camera->height) - margin;
    int j = 0;
    for (int p = 0; p < worker.picked->GetSize() && j < pool->GetSize(); ++p) {
        const C2DPoint* point = worker.picked->GetAt(p);
        if (point == nullptr) continue;
        if (!(point->x >= margin && point->x <= right && point->y >= margin && point->y <= bottom)) continue;
        if (pool->SetRayFromPoint(j, *point, *camera)) ++j;
    }
    CRaySet& rays = worker.rays;
    // Room for the whole pool at once, so that a frame with more rays than any
    // before it does not allocate.
    rays.Reserve(pool->GetSize());
    // Emptied keeping its storage (SetSize(0) would free it).
    if (j == 0) {
        rays.RemoveAllKeepingStorage();
    } else {
        rays.SetSize(j);
    }
    for (int r = 0; r < j; ++r) rays[r] = pool->GetAt(r);
    rays.timeStamp = worker.picked->timeStamp;
    rays.frameId = worker.picked->frameId;
    worker.built = true;
    return true;
}
