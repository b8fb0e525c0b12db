// Tracks 1, 2 and 4 walking subjects (37 markers each, 2 strays) live with the
// skeleton solver inline, frame after frame, as the application core does
// with threads off. The reference is the frame period at 240 Hz:
// "period_ratio" is one frame's solve over it and "per_subject_ratio" the same
// per subject, so that the growth with subjects shows beside it.

#include "bench/WorkCheck.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Walk.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using SkeletonSolver::CMarker;

constexpr double kFramePeriod_s = 1.0 / 240.0;

void TrackSubjects(benchmark::State& state) {
    const int subjects = static_cast<int>(state.range(0));
    SyntheticScene::WalkingSceneOptions options;
    options.rate_hz = 240.0;
    options.strays = 2;
    const SyntheticScene::WalkingScene scene(SyntheticScene::SideBySideWalkers(subjects), options);
    // Two seconds of frames made before timing; markers keep their numbers.
    std::vector<std::vector<CMarker>> frames;
    for (int frame = 0; frame < 480; ++frame) {
        std::vector<CMarker> records;
        for (const SyntheticScene::WalkMarker& m : scene.Frame(frame)) {
            const int source = m.subject >= 0 ? (m.subject + 1) * 1000 + m.number : 9000 + static_cast<int>(records.size());
            records.emplace_back(static_cast<int>(records.size()) + 1, static_cast<std::uint32_t>(source), 0,
                                 SkeletonSolver::testing::ToVector(m.position));
        }
        frames.push_back(std::move(records));
    }
    SkeletonSolver::CSkeletonSolver solver;
    solver.SetThreaded(false);
    solver.SetSolveWithoutSkeletons(true);
    for (int s = 0; s < subjects; ++s) {
        solver.AddSkeleton(SkeletonSolver::testing::BodySkeletonOf(s + 1, scene.SubjectAt(s, 0)).release(), false);
    }
    std::size_t frame = 0;
    double solving_s = 0.0;
    double trackedFrames = 0.0;
    for (auto _ : state) {
        const std::vector<CMarker>& records = frames[frame % frames.size()];
        solver.SetFrameMarkers(static_cast<float>(scene.Time(static_cast<int>(frame))), static_cast<int>(records.size()),
                               records.data(), false, false);
        const auto start = std::chrono::steady_clock::now();
        solver.Solve(true);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        solving_s += elapsed;
        ++frame;
        bool all = true;
        for (int s = 0; s < subjects; ++s) all = all && solver.Skeleton(s)->bodyBonesSolved > 0;
        trackedFrames += all ? 1 : 0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["period_ratio"] = solving_s / n / kFramePeriod_s;
    state.counters["per_subject_ratio"] = solving_s / n / subjects / kFramePeriod_s;
    // Frames in which every subject had bones solved; the first frames find them.
    TarvexBench::RequireWork(state, "tracked_share", trackedFrames / n, 0.9);
}
BENCHMARK(TrackSubjects)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
