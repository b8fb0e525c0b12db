// Filtering and gap-filling a take of 50 markers over 100,000 frames through the
// operation manager, each run inside its undo group as the editing tools do.

#include "mocapcore/FillGapsOp.h"
#include "mocapcore/FilterOp.h"
#include "tests/mocapcore/support/OperationTestbed.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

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
std::unique_ptr<OperationTestbed> MakeTake() {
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
    }
    bed->SyncTimeToTake();
    return bed;
}

void BM_FilterTake(benchmark::State& state) {
    auto bed = MakeTake();
    for (auto _ : state) {
        bed->Queue(bed->Create<MoCapCore::FilterOp>("Filter"));
        state.PauseTiming();
        UndoStack::Instance()->Undo();
        UndoStack::Instance()->Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMarkers) * kFrames);
}
BENCHMARK(BM_FilterTake)->Unit(benchmark::kMillisecond);

void BM_FillGapsTake(benchmark::State& state) {
    auto bed = MakeTake();
    for (auto _ : state) {
        auto op = bed->Create<MoCapCore::FillGapsOp>("FillGaps");
        bed->Queue(std::move(op));
        state.PauseTiming();
        UndoStack::Instance()->Undo();
        UndoStack::Instance()->Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMarkers) * kFrames);
}
BENCHMARK(BM_FillGapsTake)->Unit(benchmark::kMillisecond);

}  // namespace
