// One live frame of the skeleton solver's marker work: build the KD-tree over
// the frame's markers (clusters at a 0.3 m gap) and match 200 predicted
// skeleton markers in one batch. Measured in the same run against a
// brute-force nearest pairing of the same points (each marker takes the label
// of its nearest prediction), and against the frame period at 240 Hz.
//
// Counters: kd_us and brute_us per frame, kd_over_brute, kd_share_of_240Hz_frame.

#include "bench/WorkCheck.h"
#include "skeleton/CKDTree.h"
#include "skeleton/CMarkerSet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

namespace {

using SkeletonSolver::CKDTree;
using SkeletonSolver::CMarker;
using SkeletonSolver::CMarkerSet;

constexpr int kPredictions = 200;
constexpr double kFramePeriod240Hz = 1.0 / 240.0;

// Subjects of 30 markers on a grid 2 m apart; predictions 5 mm off the first
// 200 markers, labelled 1 ... 200.
void MakeFrame(int markers, CMarkerSet& frame, CMarkerSet& predictions) {
    std::mt19937 rng(240);
    std::normal_distribution<float> noise(0.0f, 0.005f);
    for (int i = 0; i < markers; ++i) {
        const int subject = i / 30, k = i % 30;
        const float x = 2.0f * static_cast<float>(subject % 5);
        const float z = 2.0f * static_cast<float>(subject / 5);
        frame.Add(new CMarker(i + 1, 0, 0,
                              CVector3(x + 0.2f * std::sin(1.0f * k), 0.1f + 0.056f * k,
                                       z + 0.15f * std::cos(1.7f * k))));
    }
    for (int i = 0; i < kPredictions && i < markers; ++i) {
        const CVector3& p = frame[i]->position;
        predictions.Add(new CMarker(0, 0, i + 1, CVector3(p.x + noise(rng), p.y + noise(rng),
                                                          p.z + noise(rng))));
    }
}

void BruteForcePairing(CMarkerSet& frame, const CMarkerSet& predictions) {
    for (int i = 0; i < frame.GetSize(); ++i) {
        int best = -1;
        float bestDistance = 0.0f;
        for (int j = 0; j < predictions.GetSize(); ++j) {
            const float d = SquaredDistance3(frame[i]->position, predictions[j]->position);
            if (best < 0 || d < bestDistance) {
                best = j;
                bestDistance = d;
            }
        }
        frame[i]->matchedLabel = best < 0 ? 0 : predictions[best]->label;
    }
}

void BM_KDTreeBuildAndMatch(benchmark::State& state) {
    CMarkerSet frame, predictions;
    MakeFrame(static_cast<int>(state.range(0)), frame, predictions);
    using Clock = std::chrono::steady_clock;
    double kdSeconds = 0.0, bruteSeconds = 0.0;
    int clusters = 0;
    int matched = kPredictions;
    for (auto _ : state) {
        for (int i = 0; i < frame.GetSize(); ++i) frame[i]->matchedLabel = 0;
        const auto start = Clock::now();
        {
            CKDTree<CMarker> tree;
            tree.Build(frame, 0.3f, true);
            tree.MatchNearest(predictions);
            clusters = tree.ClusterCount();
        }
        const auto middle = Clock::now();
        int labelled = 0;
        for (int i = 0; i < frame.GetSize(); ++i) labelled += frame[i]->matchedLabel != 0 ? 1 : 0;
        matched = std::min(matched, labelled);
        BruteForcePairing(frame, predictions);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(frame[0]->matchedLabel);
        const double kd = std::chrono::duration<double>(middle - start).count();
        kdSeconds += kd;
        bruteSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(kd);
    }
    const double frames = static_cast<double>(state.iterations());
    TarvexBench::RequireWork(state, "clusters", clusters, 1);
    // Each prediction lies 5 mm from its marker: every one of them is matched.
    TarvexBench::RequireWork(state, "matched", matched, std::min<double>(kPredictions, double(state.range(0))));
    state.counters["kd_us"] = 1e6 * kdSeconds / frames;
    state.counters["brute_us"] = 1e6 * bruteSeconds / frames;
    state.counters["kd_over_brute"] = kdSeconds / bruteSeconds;
    state.counters["kd_share_of_240Hz_frame"] = kdSeconds / frames / kFramePeriod240Hz;
}
BENCHMARK(BM_KDTreeBuildAndMatch)
    ->ArgName("markers")
    ->Arg(100)
    ->Arg(200)
    ->Arg(300)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
