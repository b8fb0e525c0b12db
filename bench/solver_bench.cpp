// Solves a 20-joint chain with 40 marker targets frame after frame, each solve
// warm-started from the previous frame's solution as in live use, with every
// engine kind (kind 1 also with Jacobian worker threads), and Eigen's
// Levenberg-Marquardt module on the same residual function as a reference.

#include "bench/WorkCheck.h"
#include "solver/CGlobalSolver.h"
#include "tests/solver/SyntheticRig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>
#include <vector>

namespace {

using Ombrel::testing::Angles;

constexpr int kJoints = 20;
constexpr double kFrameRate = 120.0;

// The chain's true pose at a frame: every joint swings slowly on its own phase.
std::vector<Angles> PoseAt(int frame) {
    std::vector<Angles> angles(kJoints);
    const double t = frame / kFrameRate;
    for (int j = 0; j < kJoints; ++j) {
        for (int i = 0; i < 3; ++i) {
            angles[j][i] = 0.35 * std::sin(2.0 * M_PI * (0.5 + 0.1 * i) * t + 0.3 * j + i);
        }
    }
    return angles;
}

// Requests for a second of frames, made before timing starts. They begin one
// frame after the rig's own pose (frame 0), so that even the first solve has a
// step to make: a solve that starts at its answer may stop before any step.
std::vector<Ombrel::SolveRequest> Frames(const Ombrel::testing::SyntheticRig& rig) {
    std::vector<Ombrel::SolveRequest> frames;
    for (int frame = 1; frame <= static_cast<int>(kFrameRate); ++frame) {
        frames.push_back(rig.Request(PoseAt(frame)));
    }
    return frames;
}

void SolveChain(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const auto rig = Ombrel::testing::Chain(kJoints, 1, 0.1);
    const auto frames = Frames(rig);
    Ombrel::CGlobalSolver solver(kind);
    std::vector<double> options = *solver.Options();
    options[Ombrel::kOptionJacobianThreads] = threads;
    solver.SetOptions(options);
    const Ombrel::RigDescription description = rig.Description(PoseAt(0));
    if (solver.SetSkeleton(&description) != 0) {
        state.SkipWithError("rig refused");
        return;
    }
    std::size_t frame = 0;
    double iterations = 0.0;
    double failures = 0.0;
    for (auto _ : state) {
        if (solver.Solve(&frames[frame]) != 0) failures += 1.0;
        iterations += static_cast<double>(solver.Iterations());
        frame = (frame + 1) % frames.size();
    }
    state.counters["iterations"] =
        benchmark::Counter(iterations, benchmark::Counter::kAvgIterations);
    const double n = static_cast<double>(state.iterations());
    TarvexBench::RequireWork(state, "solved", n - failures, n);
    TarvexBench::RequireWork(state, "iterations_total", iterations, n);
    state.counters["solves/s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SolveChain)
    ->ArgNames({"kind", "threads"})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The solver's residual function in the form Eigen's module expects.
struct ChainFunctor : Eigen::DenseFunctor<double> {
    ChainFunctor(Ombrel::CGlobalSolver& solver, int inputs, int values)
        : Eigen::DenseFunctor<double>(inputs, values), solver(&solver) {}
    int operator()(const InputType& x, ValueType& fvec) const {
        std::vector<double> parameters(x.data(), x.data() + x.size());
        std::vector<double> residuals;
        if (solver->Evaluate(parameters, residuals, true) != 0) return -1;
        fvec = Eigen::Map<const Eigen::VectorXd>(residuals.data(), residuals.size());
        return 0;
    }
    Ombrel::CGlobalSolver* solver;
};

void EigenReference(benchmark::State& state) {
    const auto rig = Ombrel::testing::Chain(kJoints, 1, 0.1);
    const auto frames = Frames(rig);
    Ombrel::CGlobalSolver solver(1);
    const Ombrel::RigDescription description = rig.Description(PoseAt(0));
    std::vector<double> start;
    if (solver.SetSkeleton(&description) != 0 || solver.PrepareSolve(frames[0], start) != 0) {
        state.SkipWithError("rig refused");
        return;
    }
    Eigen::VectorXd x = Eigen::Map<Eigen::VectorXd>(start.data(), start.size());
    ChainFunctor functor(solver, static_cast<int>(solver.ParameterCount()),
                         static_cast<int>(solver.ResidualCount()));
    Eigen::NumericalDiff<ChainFunctor> differences(functor);
    std::size_t frame = 0;
    double iterations = 0.0;
    for (auto _ : state) {
        // Applies the frame's targets; x stays where the last frame left it.
        solver.PrepareSolve(frames[frame], start);
        Eigen::LevenbergMarquardt<Eigen::NumericalDiff<ChainFunctor>> lm(differences);
        lm.minimize(x);
        iterations += static_cast<double>(lm.iterations());
        frame = (frame + 1) % frames.size();
    }
    TarvexBench::RequireWork(state, "iterations_total", iterations, static_cast<double>(state.iterations()));
    state.counters["iterations"] =
        benchmark::Counter(iterations, benchmark::Counter::kAvgIterations);
    state.counters["solves/s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(EigenReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
