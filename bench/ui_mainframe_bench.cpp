// The frame worker's hand-over: each iteration hands one synthetic frame of
// every camera (8 cameras, 40 markers) to its device, then signals the worker
// as the core's frame-group notification does; the time runs from the signal
// to the worker's return from ProcessPendingFrames, which synchronises,
// reconstructs and fills the live markers. The reference, in the same run on
// the same core and frames, calls ProcessPendingFrames directly. "ratio" is
// worker / direct; the difference is the worker's wake-up.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "ui/mainframe/CFrameWorker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kCameras = 8;
constexpr int kMarkers = 40;
constexpr int kFrames = 64;
using Clock = std::chrono::steady_clock;

SyntheticScene::Scene MakeScene() {
    SyntheticScene::Scene scene(17, 120.0);
    const Eigen::Vector3d target(0, 1, 0);
    for (int i = 0; i < kCameras; ++i) {
        const double angle = 2 * M_PI * i / kCameras;
        scene.AddCamera(SyntheticScene::SyntheticCamera(
            4000 + i, SyntheticScene::Intrinsics::Typical(SyntheticScene::LensModel::Polynomial),
            Eigen::Vector3d(4 * std::cos(angle), i % 2 == 0 ? 2.4 : 1.3, 4 * std::sin(angle)), target));
    }
    scene.AddRandomMarkers(kMarkers, target, Eigen::Vector3d(1.2, 0.7, 1.2), 0.08);
    return scene;
}

// The core as the worker drives it, noting when each pass returned.
class TimedCore : public IFrameWorkerTarget {
public:
    explicit TimedCore(cAppCore& core) : mCore(core) {}
    int TimeMode() override { return 0; }
    void ProcessPendingFrames() override {
        mCore.ProcessPendingFrames(false, true);
        const Clock::time_point end = Clock::now();
        std::lock_guard<std::mutex> guard(mMutex);
        mReturned = end;
        ++mPasses;
        mChanged.notify_all();
    }
    // Waits for pass number `pass` and answers when it returned.
    Clock::time_point WaitForPass(long pass) {
        std::unique_lock<std::mutex> guard(mMutex);
        mChanged.wait(guard, [&] { return mPasses >= pass; });
        return mReturned;
    }

private:
    cAppCore& mCore;
    std::mutex mMutex;
    std::condition_variable mChanged;
    Clock::time_point mReturned;  // guarded by mMutex
    long mPasses = 0;             // guarded by mMutex
};

void FrameWorkerAgainstDirectCall(benchmark::State& state) {
    static const TarvexTest::AppTestEnvironment environment;
    TarvexBench::KeepFreedMemory();
    const SyntheticScene::Scene scene = MakeScene();
    std::vector<std::vector<SyntheticScene::CameraFrame>> frames;
    for (int f = 0; f < kFrames; ++f) frames.push_back(scene.Frame(f));

    CameraLibrary::CameraManager cameras{{}};
    auto core = std::make_unique<cAppCore>();
    core->SetGroupThreadingEnabled(false);
    core->SkeletonSolver()->SetThreaded(false);
    std::vector<TarvexTest::AppTestCamera*> devices;
    for (const SyntheticScene::SyntheticCamera& sceneCamera : scene.Cameras()) {
        TrackerCamera* camera =
            core->AddCameraDevice(new TarvexTest::AppTestCamera(sceneCamera.Serial(), 11, true), true);
        camera->SetCameraModel(sceneCamera.Model());
        devices.push_back(static_cast<TarvexTest::AppTestCamera*>(camera->Device()));
    }
    SyncGroup* group = core->CameraGroupAt(0);
    SyncGroupSettings settings = group->GetSettings();
    settings.enabled = 1;
    group->ApplySettings(settings);

    TimedCore timed(*core);
    // Without a time-out in practice: every pass is a signal's.
    CFrameWorker worker(timed, 3600 * 1000);
    worker.Start();

    double workerSeconds = 0.0;
    double directSeconds = 0.0;
    long pass = 0;
    int f = 0;
    auto inject = [&] {
        const std::vector<SyntheticScene::CameraFrame>& frame = frames[f % kFrames];
        for (int c = 0; c < kCameras; ++c)
            TarvexTest::InjectSceneFrame(*devices[c], frame[c], f, scene.FrameTime(f % kFrames));
        ++f;
    };
    for (auto _ : state) {
        inject();
        const Clock::time_point signalled = Clock::now();
        worker.SignalFrameGroup();
        const double seconds = std::chrono::duration<double>(timed.WaitForPass(++pass) - signalled).count();
        state.SetIterationTime(seconds);
        workerSeconds += seconds;

        inject();
        const Clock::time_point start = Clock::now();
        core->ProcessPendingFrames(false, true);
        directSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    worker.Stop();
    const double n = static_cast<double>(state.iterations());
    state.counters["reference_ns"] = directSeconds / n * 1e9;
    state.counters["ratio"] = directSeconds > 0 ? workerSeconds / directSeconds : 0.0;
    TarvexBench::RequireWork(state, "markers", group->MarkerCount(), 0.9 * kMarkers);
}

BENCHMARK(FrameWorkerAgainstDirectCall)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
