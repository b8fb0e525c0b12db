// Solves 1, 2 and 4 joint-chain skeletons (21 bones, 63 markers each) once per
// frame on the caller's thread, as the skeleton solver does without threads,
// while the subjects move frame after frame. The reference is the frame period
// at 240 Hz: "period_ratio" is the time of one frame's solves over it, and
// "per_subject_ratio" the same for one subject, so that the growth with
// subjects shows beside it.

#include "bench/WorkCheck.h"
#include "solver/COmbrelSkeleton.h"
#include "tests/solver/MarkedSkeleton.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

using SkeletonSolver::COmbrelSkeleton;
using SkeletonSolver::CSkeleton;

constexpr double kFramePeriod_s = 1.0 / 240.0;

void SolveSubjects(benchmark::State& state) {
    const int subjects = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<CSkeleton>> truths;
    std::vector<std::unique_ptr<COmbrelSkeleton>> adapters;
    for (int s = 0; s < subjects; ++s) {
        auto source = SkeletonSolver::testing::MarkedSkeleton(s + 1);
        truths.push_back(std::make_unique<CSkeleton>(*source));
        adapters.push_back(std::make_unique<COmbrelSkeleton>(*source));
        adapters.back()->editedSettings.threads = 0;
        if (!adapters.back()->StartSolver()) {
            state.SkipWithError("solver refused the skeleton");
            return;
        }
    }
    std::mt19937 rng(1);
    double solving_s = 0.0;
    double failures = 0.0;
    for (auto _ : state) {
        for (int s = 0; s < subjects; ++s) {
            // Small steps from frame to frame, as a moving subject at 240 Hz.
            SkeletonSolver::testing::PoseAndObserve(*truths[s], *adapters[s], rng, 10.0f);
        }
        const auto start = std::chrono::steady_clock::now();
        for (auto& adapter : adapters) {
            if (!adapter->SolveFrame(false)) failures += 1.0;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        solving_s += elapsed;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["period_ratio"] = solving_s / frames / kFramePeriod_s;
    state.counters["per_subject_ratio"] = solving_s / frames / subjects / kFramePeriod_s;
    TarvexBench::RequireWork(state, "solved", frames * subjects - failures, frames * subjects);
    for (auto& adapter : adapters) adapter->StopSolver();
}
BENCHMARK(SolveSubjects)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
