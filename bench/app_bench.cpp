// The live path of the application core for 24 cameras and 100 markers: 8
// moving rigid bodies (the synthetic scene's rigid templates), two walking
// subjects with their skeletons and a few loose markers. Each frame hands one
// synthetic frame of every camera to its device; the core's frame step
// synchronises them, reconstructs, fills the live markers and hands them to
// the skeleton solver, which passes what its skeletons do not hold on to the
// rigid bodies. A frame's time runs from the first camera frame handed over to
// the end of the rigid-body solve.
//
// Argument "threads": 1 runs the frame as a user runs it, on the camera
// group's thread and the skeleton solver's threads; 0 runs all of it on the
// caller's thread.
//
// The reference, in the same run, is the reconstruction alone on the same
// frames. Counters: per-frame median and 99th percentile ("median_us",
// "p99_us") and as fractions of the 240 Hz frame period ("median_period",
// "p99_period"); "ratio" (live path / reconstruction, means); allocations per
// frame in the steady state ("allocs_per_frame", counted by the replaced C
// allocator, which operator new goes through); and the tracked bodies and skeletons, whose loss in
// any timed frame fails the benchmark.
//
// A frame ends when the rigid-body solve hands its result on: the time is read
// there, on the thread that solved, so that with threads the time this
// benchmark's own thread takes to wake up is not counted as the frame's.
//
// With TARVEX_BENCH_ALLOCATION_STACKS set in the environment, every allocation
// made in a timed frame writes "allocation in frame N" and its call stack to
// the standard error (see bench/CountingAllocator.h).

#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "mocapcore/TimeManager.h"
#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "reconstruction/C2DPointSet.h"
#include "reconstruction/CAutoResetEvent.h"
#include "reconstruction/CPointCloudManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/AppTestRigidBodies.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Walk.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// The counting allocator (see the header).
#include "bench/CountingAllocator.h"

namespace {

constexpr int kCameras = 24;
constexpr int kMarkers = 100;
constexpr int kBodies = 8;
constexpr int kSubjects = 2;
constexpr int kSubjectTemplate = -34;  // 34 markers a subject
constexpr double kRate = 240.0;
constexpr int kWarmUpFrames = 480;  // bodies and skeletons acquired, pools grown
constexpr int kTimedFrames = 960;

struct LiveScene {
    SyntheticScene::Scene scene{21, kRate};
    std::vector<SyntheticScene::RigidBodyTrack> bodies;
    std::vector<SyntheticScene::WalkingSubject> subjects;

    LiveScene() {
        const Eigen::Vector3d target(0, 1, 0);
        for (int i = 0; i < kCameras; ++i) {
            const double angle = 2 * M_PI * i / kCameras;
            const double height = i % 2 == 0 ? 2.5 : 1.2;
            scene.AddCamera(SyntheticScene::SyntheticCamera(
                3000 + i, SyntheticScene::Intrinsics::Typical(SyntheticScene::LensModel::Polynomial),
                Eigen::Vector3d(5 * std::cos(angle), height, 5 * std::sin(angle)), target));
        }
        // Two subjects walking on circles round x = -1.6 and 1.6.
        subjects = SyntheticScene::SideBySideWalkers(kSubjects, kSubjectTemplate);
        for (const auto& subject : subjects) SyntheticScene::AddWalkingSubject(scene, subject);
        // Rigid bodies of 4 and 3 markers in two rows beside the circles,
        // moving and turning.
        SyntheticScene::Random random(54);
        for (int b = 0; b < kBodies; ++b) {
            SyntheticScene::RigidBodyTrack body;
            body.templateMarkers = SyntheticScene::MakeRigidTemplate(random, b % 2 == 0 ? 4 : 3, 0.08, 0.03);
            body.path.centre = {-1.8 + 1.2 * (b % 4), 1.5 + 0.2 * (b % 3), b < 4 ? -2.4 : 2.4};
            body.path.amplitude = {0.1, 0.05, 0.1};
            body.path.frequency_hz = 0.4;
            body.path.phase = {random.Uniform(0, 6), random.Uniform(0, 6), random.Uniform(0, 6)};
            body.angleAmplitude_deg = {90, 30, 30};
            body.angleFrequency_hz = 0.2;
            body.anglePhase = {random.Uniform(0, 6), random.Uniform(0, 6), random.Uniform(0, 6)};
            bodies.push_back(body);
            scene.AddRigidBody(body);
        }
        // The rest loose, on the floor between the circles.
        scene.AddRandomMarkers(kMarkers - scene.MarkerCount(), {0, 0.05, 0}, {0.15, 0.02, 1.0}, 0.1);
    }
};

// Counts the frames that reach the end of the path (the rigid-body solve),
// notes when the last one got there and wakes the timing thread.
class SolveWatch {
public:
    explicit SolveWatch(cAppCore& core) : mCore(core) {
        core.ResidualMarkerListener()->SetOutputHook([this] {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> guard(mMutex);
            ++mSolves;
            mLastSolve = now;
            mChanged.notify_all();
        });
    }
    ~SolveWatch() { mCore.ResidualMarkerListener()->SetOutputHook({}); }
    bool WaitFor(long count) {
        std::unique_lock<std::mutex> guard(mMutex);
        return mChanged.wait_for(guard, std::chrono::seconds(2), [&] { return mSolves >= count; });
    }
    long Solves() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mSolves;
    }
    std::chrono::steady_clock::time_point LastSolve() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mLastSolve;
    }

private:
    cAppCore& mCore;
    std::mutex mMutex;
    std::condition_variable mChanged;
    long mSolves = 0;
    std::chrono::steady_clock::time_point mLastSolve;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

void LivePath(benchmark::State& state) {
    static const TarvexTest::AppTestEnvironment environment;
    TarvexBench::KeepFreedMemory();
    const bool threaded = state.range(0) != 0;
    const LiveScene live;

    CameraLibrary::CameraManager cameras{{}};
    auto core = std::make_unique<cAppCore>();
    core->TimeManager()->SetFramePeriod(1.0 / kRate);
    core->SetGroupThreadingEnabled(threaded);
    core->SkeletonSolver()->SetThreaded(threaded);
    std::vector<TarvexTest::AppTestCamera*> devices;
    for (const SyntheticScene::SyntheticCamera& sceneCamera : live.scene.Cameras()) {
        TrackerCamera* camera =
            core->AddCameraDevice(new TarvexTest::AppTestCamera(sceneCamera.Serial(), 11, true), true);
        camera->SetCameraModel(sceneCamera.Model());
        devices.push_back(static_cast<TarvexTest::AppTestCamera*>(camera->Device()));
    }
    SyncGroup* group = core->CameraGroupAt(0);
    SyncGroupSettings settings = group->GetSettings();
    settings.enabled = 1;
    group->ApplySettings(settings);

    std::vector<cTrackable*> bodies;
    core->ResidualMarkerListener()->Lock();
    for (int b = 0; b < kBodies; ++b) {
        bodies.push_back(TarvexTest::MakeRigidBody(live.bodies[std::size_t(b)].templateMarkers, b + 1, false));
        core->TrackableEngine()->AddTrackable(bodies.back(), false);
    }
    core->ResidualMarkerListener()->Unlock();
    for (int s = 0; s < kSubjects; ++s) {
        const SyntheticScene::WalkingSubject& subject = live.subjects[std::size_t(s)];
        const SyntheticScene::Subject standing(subject.templateCode, subject.dimensions,
                                               SyntheticScene::WalkPose(subject.walk, 0.0));
        core->SkeletonSolver()->AddSkeleton(SkeletonSolver::testing::BodySkeletonOf(s + 1, standing).release(),
                                            false);
    }
    SolveWatch watch(*core);

    // The reference: the same reconstruction on its own.
    CPointCloudManager reference;
    {
        auto list = std::make_unique<ReconstructionCameraList>();
        list->unitMode = 2;
        list->cameraCount = kCameras;
        list->minimumRays = settings.minimumRays;
        list->residual = float(settings.residual / 1000.0);
        list->minimumRayLength = float(settings.minimumRayLength);
        list->maximumRayLength = float(settings.maximumRayLength);
        list->minimumAngle = float(settings.minimumAngle / 57.3);
        for (int i = 0; i < kCameras; ++i) {
            list->models[i] = live.scene.Cameras()[std::size_t(i)].Model();
            list->cameras[i].serial = live.scene.Cameras()[std::size_t(i)].Serial();
        }
        reference.CreatePointClouds(1, false);
        reference.SetRayMode(2);
        reference.SetCameras(*list);
        reference.DistributeCameras();
        reference.SetTimeLimit(false, 0.0f);
    }

    CameraLibrary::Frame scratch;
    int f = 0;
    // One frame through the path; false when it did not reach the rigid-body
    // solve (on the caller's thread: when the step returned; else within 2 s).
    auto step = [&](const std::vector<SyntheticScene::CameraFrame>& frame) {
        const long solved = watch.Solves();
        for (int c = 0; c < kCameras; ++c)
            TarvexTest::InjectSceneFrame(*devices[std::size_t(c)], frame[std::size_t(c)], f,
                                         live.scene.FrameTime(f), scratch);
        core->ProcessPendingFrames(true, true);
        return threaded ? watch.WaitFor(solved + 1) : watch.Solves() > solved;
    };
    // Bodies and skeletons tracked in the last frame solved.
    auto countTracked = [&](int& trackedBodies, int& trackedSkeletons, double& boneShare) {
        trackedBodies = 0;
        core->ResidualMarkerListener()->Lock();
        for (cTrackable* body : bodies) trackedBodies += body->CurrentState().tracked ? 1 : 0;
        core->ResidualMarkerListener()->Unlock();
        trackedSkeletons = 0;
        boneShare = 1.0;
        for (int s = 0; s < kSubjects; ++s) {
            SkeletonSolver::CSkeleton* skeleton = core->SkeletonSolver()->FindSkeleton(s + 1);
            if (skeleton == nullptr) continue;
            SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
            const double share = double(skeleton->bodyBonesSolved) / double(skeleton->bones.GetSize());
            boneShare = std::min(boneShare, share);
            trackedSkeletons += skeleton->bodyBonesSolved > 0 ? 1 : 0;
        }
    };

    // The frames' numbers come from the benchmark, not from the wall clock:
    // the core numbers (and the skeleton solver times) each frame by the time
    // manager's current frame, which its thread counts on in real time while
    // live, so that on a loaded machine a late frame would take the number of
    // the one before it (and be dropped as a repeat) or skip numbers (and be
    // predicted too far). The clock's thread is stopped and every frame gets
    // the next number before it is handed over, as the cameras number theirs.
    // Frames are still handed over at the camera rate; a frame late by more
    // than a period moves the schedule on, as cameras do not send the frames
    // they missed in a burst afterwards.
    core->TimeManager()->Stop();
    // This thread plays the main window's frame worker, which runs at the
    // highest priority.
    SetCurrentThreadHighestPriority();
    const auto framePeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / kRate));
    auto due = std::chrono::steady_clock::now();
    auto pace = [&] {
        due += framePeriod;
        const auto now = std::chrono::steady_clock::now();
        if (now > due + framePeriod) due = now;
        std::this_thread::sleep_until(due);
        core->TimeManager()->SetCurrentFrame(f, false);
    };
    // The reference on its own: the same frame's objects straight into the
    // first engine.
    auto reconstructAlone = [&](const std::vector<SyntheticScene::CameraFrame>& frame) {
        reference.Lock();
        for (const SyntheticScene::CameraFrame& cameraFrame : frame) {
            C2DPointSet* set = reference.BeginCameraFrame(cameraFrame.serial, int(cameraFrame.objects.size()));
            if (set == nullptr) continue;
            int written = 0;
            for (const auto& object : cameraFrame.objects) {
                set->SetPoint(written, written + 1, float(object.x), float(object.y), float(object.area));
                ++written;
            }
            set->SetSize(written);
            set->timeStamp = float(cameraFrame.time_s);
            set->frameId = f & 0xFF;
            set->cameraSerial = cameraFrame.serial;
            reference.EndCameraFrame(cameraFrame.serial);
        }
        reference.Unlock();
        reference.ReconstructFrame();
    };
    // The reference warms up beside the path: the first engine's point pool is
    // the process's, so a reference first run in the timed frames would take
    // points the path then has to make again.
    for (; f < kWarmUpFrames; ++f) {
        const std::vector<SyntheticScene::CameraFrame> frame = live.scene.Frame(f);
        pace();
        step(frame);
        reconstructAlone(frame);
    }

    TarvexBench::SideBySide timer;
    std::vector<double> frameSeconds;
    frameSeconds.reserve(kTimedFrames);
    long allocations = 0;
    const bool writeStacks = std::getenv("TARVEX_BENCH_ALLOCATION_STACKS") != nullptr;
    int fewestBodies = kBodies, fewestSkeletons = kSubjects;
    double fewestBoneShare = 1.0;
    int markers = kMarkers;
    int unsolved = 0;
    for (auto _ : state) {
        const std::vector<SyntheticScene::CameraFrame> frame = live.scene.Frame(f);
        pace();
        WriteAllocationStacks(writeStacks, f);
        const long before = CountedAllocations();
        const auto start = std::chrono::steady_clock::now();
        const bool solved = step(frame);
        const auto end = solved ? watch.LastSolve() : std::chrono::steady_clock::now();
        allocations += CountedAllocations() - before;
        WriteAllocationStacks(false, f);
        const double seconds = std::chrono::duration<double>(end - start).count();
        timer.AddMeasured(seconds);
        // Only frames that went the whole way count in the percentiles.
        if (solved)
            frameSeconds.push_back(seconds);
        else
            ++unsolved;
        timer.MeasureReference([&] { reconstructAlone(frame); });
        timer.EndIteration(state);
        int trackedBodies = 0, trackedSkeletons = 0;
        double boneShare = 0;
        countTracked(trackedBodies, trackedSkeletons, boneShare);
        fewestBodies = std::min(fewestBodies, trackedBodies);
        fewestSkeletons = std::min(fewestSkeletons, trackedSkeletons);
        fewestBoneShare = std::min(fewestBoneShare, boneShare);
        markers = std::min(markers, group->MarkerCount());
        ++f;
    }
    timer.Report(state);
    const double period = 1.0 / kRate;
    const double n = double(frameSeconds.size());
    state.counters["unsolved_frames"] = unsolved;
    const double median = Percentile(frameSeconds, 0.5), p99 = Percentile(frameSeconds, 0.99);
    state.counters["median_us"] = median * 1e6;
    state.counters["p99_us"] = p99 * 1e6;
    state.counters["median_period"] = median / period;
    state.counters["p99_period"] = p99 / period;
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
    state.counters["fewest_bone_share"] = fewestBoneShare;
    // Most frames solved (behind schedule, as on a loaded machine, frames go in
    // back to back and the solver drops those its clock numbers alike), nearly
    // all markers reconstructed, every body and skeleton tracked.
    TarvexBench::RequireWork(state, "solved_share", n / double(state.iterations()), 0.8);
    TarvexBench::RequireWork(state, "fewest_markers", markers, 0.9 * kMarkers);
    TarvexBench::RequireWork(state, "fewest_bodies", fewestBodies, kBodies);
    TarvexBench::RequireWork(state, "fewest_skeletons", fewestSkeletons, kSubjects);
}

BENCHMARK(LivePath)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kTimedFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
