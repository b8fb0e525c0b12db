// Filtering and gap-filling a take of 50 markers over 100,000 frames through the
// operation manager, each run inside its undo group as the editing tools do.

#include "bench/WorkCheck.h"
#include "mocapcore/FillGapsOp.h"
#include "mocapcore/FilterOp.h"
#include "tests/mocapcore/support/OperationTestbed.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using MoCapCore::FrameRange;
using MoCapCore::Key;
using MoCapCore::UndoStack;
using MoCapCore::Vector3;
using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::PositionKeys;

constexpr int kMarkers = 50;
constexpr int kFrames = 100000;
constexpr int kGapEvery = 1000;  // one gap of kGapLength frames per this many frames
constexpr int kGapLength = 12;

// A take of kMarkers selected markers moving on slow curves with noise, each
// with a gap of kGapLength frames every kGapEvery frames (offset per marker).
std::unique_ptr<OperationTestbed> MakeTake(std::vector<MoCapCore::RealMarker*>* markers = nullptr) {
    auto bed = std::make_unique<OperationTestbed>(1.0 / 120.0);
    for (int m = 0; m < kMarkers; ++m) {
        PositionKeys keys;
        keys.reserve(kFrames);
        for (int f = 0; f < kFrames; ++f) {
            const int phase = (f + 37 * m) % kGapEvery;
            if (f > 0 && f < kFrames - 1 && phase < kGapLength) continue;
            const float t = static_cast<float>(f) / 120.0f;
            const float noise = 0.001f * static_cast<float>((f * 7919 + m * 104729) % 97) / 97.0f;
            keys.emplace_back(Vector3<float>(std::sin(t + m) + noise, std::cos(0.5f * t) + noise,
                                             0.01f * m + noise),
                              f);
        }
        MoCapCore::RealMarker* marker = bed->AddMarker("m", {}, true);
        marker->PositionChannel()->SetKeys(keys, false);
        if (markers) markers->push_back(marker);
    }
    bed->SyncTimeToTake();
    return bed;
}

// Keys of all markers, and the sum of their x over a few frames (which the
// filter moves).
int KeyTotal(const std::vector<MoCapCore::RealMarker*>& markers) {
    int keys = 0;
    for (auto* m : markers) keys += m->PositionChannel()->KeyCount();
    return keys;
}
double SampleSum(const std::vector<MoCapCore::RealMarker*>& markers) {
    double sum = 0;
    for (auto* m : markers)
        for (int f = 100; f < kFrames; f += 997) {
            bool exact = false;
            sum += m->PositionChannel()->ValueAtFrame(f, exact).x;
        }
    return sum;
}

void BM_FilterTake(benchmark::State& state) {
    std::vector<MoCapCore::RealMarker*> markers;
    auto bed = MakeTake(&markers);
    const double before = SampleSum(markers);
    double moved = 1.0;
    for (auto _ : state) {
        bed->Queue(bed->Create<MoCapCore::FilterOp>("Filter"));
        state.PauseTiming();
        moved = std::min(moved, std::abs(SampleSum(markers) - before));
        UndoStack::Instance()->Undo();
        UndoStack::Instance()->Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMarkers) * kFrames);
    TarvexBench::RequireWork(state, "moved", moved, 1e-6);
}
BENCHMARK(BM_FilterTake)->Unit(benchmark::kMillisecond);

void BM_FillGapsTake(benchmark::State& state) {
    std::vector<MoCapCore::RealMarker*> markers;
    auto bed = MakeTake(&markers);
    const int before = KeyTotal(markers);
    int filled = kMarkers * kFrames;
    for (auto _ : state) {
        auto op = bed->Create<MoCapCore::FillGapsOp>("FillGaps");
        bed->Queue(std::move(op));
        state.PauseTiming();
        filled = std::min(filled, KeyTotal(markers) - before);
        UndoStack::Instance()->Undo();
        UndoStack::Instance()->Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMarkers) * kFrames);
    // Every gap of every marker filled.
    TarvexBench::RequireWork(state, "filled_keys", filled, kMarkers * (kFrames / kGapEvery - 1) * kGapLength);
}
BENCHMARK(BM_FillGapsTake)->Unit(benchmark::kMillisecond);

}  // namespace
