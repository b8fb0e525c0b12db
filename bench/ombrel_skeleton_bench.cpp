// Solves 1, 2 and 4 joint-chain skeletons (21 bones, 63 markers each) once per
// frame while the subjects move frame after frame, with the "Threads" setting
// 0 (the Jacobian on the solving thread, central differences) and 5 (the
// default: forward differences on five threads), and either on the caller's
// thread one after the other, as the skeleton solver does without threads, or
// each on its skeleton's own solve thread, as it does with them ("own_thread").
//
// The reference, in the same run on the same frames, is the same solve with
// the incremental evaluation switched off: every Jacobian column and every
// trial point evaluates the whole rig. "ratio" is the time of the solves over
// the reference's; "period_ratio" (mean), "median_period" and "p99_period" the
// time of one frame's solves over the frame period at 240 Hz, and
// "per_subject_ratio" the mean for one subject. "max_joint_difference" is the
// largest difference between the two paths' joint results (metres or
// quaternion components) over the run.

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "solver/CMocapSolver.h"
#include "solver/COmbrelSkeleton.h"
#include "tests/solver/MarkedSkeleton.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using SkeletonSolver::COmbrelSkeleton;
using SkeletonSolver::CSkeleton;

constexpr double kFramePeriod_s = 1.0 / 240.0;

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

// Adapters of the same subjects, started with the given settings.
struct Subjects {
    std::vector<std::unique_ptr<COmbrelSkeleton>> adapters;

    bool Start(const std::vector<std::unique_ptr<CSkeleton>>& sources, int threads, bool incremental) {
        for (const auto& source : sources) {
            adapters.push_back(std::make_unique<COmbrelSkeleton>(*source));
            adapters.back()->editedSettings.threads = threads;
            if (!adapters.back()->StartSolver() || !adapters.back()->session ||
                adapters.back()->session->solver == nullptr) {
                return false;
            }
            auto* solver = dynamic_cast<Ombrel::CMocapSolver*>(adapters.back()->session->solver);
            if (solver == nullptr) return false;
            solver->SetIncrementalEvaluation(incremental);
        }
        return true;
    }
    // One frame's solves; returns the failures.
    int Solve(bool ownThreads) {
        int failures = 0;
        if (!ownThreads) {
            for (auto& adapter : adapters) failures += adapter->SolveFrame(false) ? 0 : 1;
            return failures;
        }
        std::vector<int> before;
        for (auto& adapter : adapters) before.push_back(adapter->SolvedFrameCount());
        for (auto& adapter : adapters) adapter->SignalFrame();
        for (std::size_t s = 0; s < adapters.size(); ++s) {
            if (!adapters[s]->WaitForSolvedFrames(before[s] + 1, 5000)) ++failures;
        }
        return failures;
    }
    std::uint64_t Iterations() const {
        std::uint64_t sum = 0;
        for (const auto& adapter : adapters) sum += adapter->session->solver->Iterations();
        return sum;
    }
    void Stop() {
        for (auto& adapter : adapters) adapter->StopSolver();
    }
};

// The largest difference between the joint results of two adapters.
double JointDifference(COmbrelSkeleton& a, COmbrelSkeleton& b) {
    const auto* ra = a.session->solver->Results(true);
    const std::vector<Ombrel::TransformState> first = *ra;
    const auto* rb = b.session->solver->Results(true);
    double largest = 0.0;
    for (std::size_t i = 0; i < first.size() && i < rb->size(); ++i) {
        for (int d = 0; d < 3; ++d) {
            largest = std::max(largest, std::fabs(first[i].translation[d] - (*rb)[i].translation[d]));
        }
        for (int d = 0; d < 4; ++d) {
            largest = std::max(largest, std::fabs(first[i].rotation.values[d] - (*rb)[i].rotation.values[d]));
        }
    }
    return largest;
}

void SolveSubjects(benchmark::State& state) {
    TarvexBench::KeepFreedMemory();
    const int subjects = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const bool ownThreads = state.range(2) != 0;
    std::vector<std::unique_ptr<CSkeleton>> sources;
    std::vector<std::unique_ptr<CSkeleton>> truths;
    for (int s = 0; s < subjects; ++s) {
        sources.push_back(SkeletonSolver::testing::MarkedSkeleton(s + 1));
        truths.push_back(std::make_unique<CSkeleton>(*sources.back()));
    }
    Subjects fast, whole;
    if (!fast.Start(sources, threads, true) || !whole.Start(sources, threads, false)) {
        state.SkipWithError("solver refused the skeleton");
        return;
    }
    std::mt19937 rng(1);
    TarvexBench::SideBySide timer;
    std::vector<double> frameSeconds;
    double failures = 0.0, referenceFailures = 0.0, iterations = 0.0, difference = 0.0;
    for (auto _ : state) {
        for (int s = 0; s < subjects; ++s) {
            // A new pose every frame, up to 10 degrees a joint from the rest pose.
            SkeletonSolver::testing::PoseAndObserve(*truths[s], *fast.adapters[s], rng, 10.0f);
            SkeletonSolver::testing::CopyObservations(*fast.adapters[s], *whole.adapters[s]);
        }
        const auto start = std::chrono::steady_clock::now();
        timer.Measure([&] { failures += fast.Solve(ownThreads); });
        frameSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        timer.MeasureReference([&] { referenceFailures += whole.Solve(ownThreads); });
        timer.EndIteration(state);
        iterations += static_cast<double>(fast.Iterations());
        for (int s = 0; s < subjects; ++s) {
            difference = std::max(difference, JointDifference(*fast.adapters[s], *whole.adapters[s]));
        }
    }
    timer.Report(state);
    const double frames = static_cast<double>(state.iterations());
    const double solving_s = timer.SubjectSeconds();
    state.counters["period_ratio"] = solving_s / frames / kFramePeriod_s;
    state.counters["per_subject_ratio"] = solving_s / frames / subjects / kFramePeriod_s;
    state.counters["median_period"] = Percentile(frameSeconds, 0.5) / kFramePeriod_s;
    state.counters["p99_period"] = Percentile(frameSeconds, 0.99) / kFramePeriod_s;
    state.counters["iterations"] = iterations / frames / subjects;
    state.counters["max_joint_difference"] = difference;
    TarvexBench::RequireWork(state, "solved", frames * subjects - failures, frames * subjects);
    TarvexBench::RequireWork(state, "reference_solved", frames * subjects - referenceFailures,
                             frames * subjects);
    fast.Stop();
    whole.Stop();
}
BENCHMARK(SolveSubjects)
    ->ArgNames({"subjects", "threads", "own_thread"})
    ->Args({1, 0, 0})
    ->Args({1, 5, 0})
    ->Args({2, 5, 0})
    ->Args({4, 0, 0})
    ->Args({4, 5, 0})
    ->Args({4, 5, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
