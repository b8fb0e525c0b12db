// Costs of the key channel's hot paths: appending one key per recorded frame,
// per-frame lookups through the frame index, single-key edits inside a long
// channel, and a batch of scattered edits rebuilt once at its end.

#include "mocapcore/Vector3fChannel.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using MoCapCore::Key;
using MoCapCore::Vector3;
using MoCapCore::Vector3fChannel;

// Keys at most frames of [0, frames), with a short gap every 97 frames.
void FillWithGaps(Vector3fChannel& ch, int frames) {
    ch.BeginUpdate();
    for (int f = 0; f < frames; ++f)
        if (f % 97 > 4) ch.SetKey(Key<Vector3<float>>(Vector3<float>(f, 0, 0), f));
    ch.EndUpdate();
}

void BM_AppendKeyPerFrame(benchmark::State& state) {
    for (auto _ : state) {
        Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
        for (int f = 0; f < state.range(0); ++f)
            ch.SetKey(Key<Vector3<float>>(Vector3<float>(f, 0, 0), f));
        benchmark::DoNotOptimize(ch.KeyCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendKeyPerFrame)->Arg(10000)->Arg(100000);

void BM_ValueAtFrame(benchmark::State& state) {
    Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
    FillWithGaps(ch, static_cast<int>(state.range(0)));
    int frame = 0;
    for (auto _ : state) {
        bool exact = false;
        benchmark::DoNotOptimize(ch.ValueAtFrame(frame, exact));
        benchmark::DoNotOptimize(ch.DistanceToNearestKey(frame));
        frame = (frame + 7919) % static_cast<int>(state.range(0));
    }
}
BENCHMARK(BM_ValueAtFrame)->Arg(100000);

void BM_SetKeyInTheMiddle(benchmark::State& state) {
    Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
    FillWithGaps(ch, static_cast<int>(state.range(0)));
    const int middle = static_cast<int>(state.range(0)) / 2;
    const int gapFrame = middle - middle % 97 + 2;
    for (auto _ : state) {
        ch.SetKey(Key<Vector3<float>>(Vector3<float>(1, 2, 3), gapFrame));
        ch.DeleteKeys({gapFrame, gapFrame});
    }
}
BENCHMARK(BM_SetKeyInTheMiddle)->Arg(10000)->Arg(100000);

void BM_BatchOfScatteredEdits(benchmark::State& state) {
    Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
    const int frames = 100000;
    FillWithGaps(ch, frames);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, frames - 1);
    for (auto _ : state) {
        ch.BeginUpdate();
        for (int i = 0; i < state.range(0); ++i) {
            const int f = pick(rng);
            ch.DeleteKeys({f, f + 3});
            ch.SetKey(Key<Vector3<float>>(Vector3<float>(0, 0, 0), f + 1));
        }
        ch.EndUpdate();
    }
}
BENCHMARK(BM_BatchOfScatteredEdits)->Arg(10)->Arg(100);

}  // namespace
