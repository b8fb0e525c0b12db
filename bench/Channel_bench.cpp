// Costs of the key channel's hot paths: appending one key per recorded frame,
// per-frame lookups through the frame index, single-key edits inside a long
// channel, batches of scattered edits against one rebuild of the index, and filling every
// gap of long takes.

#include "mocapcore/Vector3fChannel.h"

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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
    int keys = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
        for (int f = 0; f < state.range(0); ++f)
            ch.SetKey(Key<Vector3<float>>(Vector3<float>(f, 0, 0), f));
        keys = std::min(keys, ch.KeyCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    TarvexBench::RequireWork(state, "keys", keys, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_AppendKeyPerFrame)->Arg(10000)->Arg(100000);

void BM_ValueAtFrame(benchmark::State& state) {
    Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
    FillWithGaps(ch, static_cast<int>(state.range(0)));
    int frame = 5;  // a key; every frame f with f % 97 > 4 holds one
    double exacts = 0;
    for (auto _ : state) {
        bool exact = false;
        benchmark::DoNotOptimize(ch.ValueAtFrame(frame, exact));
        exacts += exact ? 1 : 0;
        benchmark::DoNotOptimize(ch.DistanceToNearestKey(frame));
        frame = (frame + 7919) % static_cast<int>(state.range(0));
    }
    // About 95 % of the frames hold a key (the share of the first few frames
    // visited may be lower).
    TarvexBench::RequireWork(state, "key_share", exacts / static_cast<double>(state.iterations()), 0.8);
}
BENCHMARK(BM_ValueAtFrame)->Arg(100000);

void BM_SetKeyInTheMiddle(benchmark::State& state) {
    Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
    FillWithGaps(ch, static_cast<int>(state.range(0)));
    const int middle = static_cast<int>(state.range(0)) / 2;
    const int gapFrame = middle - middle % 97 + 2;
    const int before = ch.KeyCount();
    int added = 1;
    for (auto _ : state) {
        ch.SetKey(Key<Vector3<float>>(Vector3<float>(1, 2, 3), gapFrame));
        added = std::min(added, ch.KeyCount() - before);
        ch.DeleteKeys({gapFrame, gapFrame});
    }
    TarvexBench::RequireWork(state, "keys_set", added, 1);
    TarvexBench::RequireWork(state, "keys_deleted", before - ch.KeyCount() + 1, 1);
}
BENCHMARK(BM_SetKeyInTheMiddle)->Arg(10000)->Arg(100000);

// k scattered edits (a short deletion and a key set inside it) in one batch of
// a 100,000-key channel, against one rebuild of the channel's whole frame index
// and gap list from its keys (RebuildGapIndex over its frame range) in the same
// run: "ratio" is batch / rebuild. The channel is filled again before every
// batch, untimed.
void BM_BatchOfScatteredEdits(benchmark::State& state) {
    TarvexBench::KeepFreedMemory();
    Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
    const int frames = 100000;
    const int edits = static_cast<int>(state.range(0));
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, frames - 1);
    std::vector<int> at(static_cast<std::size_t>(edits));
    TarvexBench::SideBySide timer;
    int keys = frames, lastSet = 1;
    for (auto _ : state) {
        ch.ClearKeys();
        FillWithGaps(ch, frames);
        for (int& f : at) f = pick(rng);
        timer.MeasureReference([&] { ch.RebuildGapIndex(ch.FrameRange()); });
        timer.Measure([&] {
            ch.BeginUpdate();
            for (const int f : at) {
                ch.DeleteKeys({f, f + 3});
                ch.SetKey(Key<Vector3<float>>(Vector3<float>(0, 0, 0), f + 1));
            }
            ch.EndUpdate();
        });
        timer.EndIteration(state);
        keys = std::min(keys, ch.KeyCount());
        lastSet = std::min(lastSet, ch.HasKeyAt(at.back() + 1) && !ch.HasKeyAt(at.back() + 2) ? 1 : 0);
    }
    timer.Report(state);
    state.counters["ns/edit"] = timer.SubjectSeconds() * 1e9 / (static_cast<double>(state.iterations()) * edits);
    TarvexBench::RequireWork(state, "keys", keys, frames / 2);
    TarvexBench::RequireWork(state, "last_edit_applied", lastSet, 1);
}
BENCHMARK(BM_BatchOfScatteredEdits)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// ---------------------------------------------------------------------------
// Filling every gap of long takes, against a plain cubic Hermite fill of the
// same gaps written over arrays.

namespace {

using PKey = Key<Vector3<float>>;
using PKeys = std::vector<PKey>;

constexpr int kMarkers = 50;
constexpr int kMaxFill = 120;  // the longest gaps stay open

// One marker's keys over [0, frames): runs of 1 to 12 keys apart by gaps of 1 to
// 4 frames, with every 20th gap long (20 to 200 frames).
PKeys MarkerKeys(int marker, int frames) {
    std::mt19937 rng(static_cast<unsigned>(marker) * 7919u + 13u);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    PKeys keys;
    keys.reserve(static_cast<std::size_t>(frames));
    int f = 0;
    for (int run = 0; f < frames; ++run) {
        for (int n = pick(1, 12); n > 0 && f < frames; --n, ++f) {
            const float x = static_cast<float>(f);
            keys.emplace_back(Vector3<float>(x, 0.5f * x, std::sin(0.01f * x)), f);
        }
        f += run % 20 == 19 ? pick(20, 200) : pick(1, 4);
    }
    return keys;
}

Vector3<float> Slope(const PKey& a, const PKey& b) {
    return (b.value - a.value) / static_cast<float>(b.frame - a.frame);
}

// The reference: every inner gap of at most kMaxFill frames filled along the
// cubic Hermite curve with the slopes of the neighbouring segments, merged with
// the keys into a new array.
PKeys HermiteFillOverArrays(const PKeys& keys) {
    PKeys out;
    out.reserve(keys.size() * 2);
    const std::size_t n = keys.size();
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(keys[i]);
        if (i + 1 == n) break;
        const int gap = keys[i + 1].frame - keys[i].frame - 1;
        if (gap < 1 || gap > kMaxFill) continue;
        const PKey& a = keys[i];
        const PKey& b = keys[i + 1];
        const Vector3<float> m0 = Slope(i > 0 ? keys[i - 1] : a, i > 0 ? a : b);
        const Vector3<float> m1 = Slope(i + 2 < n ? b : a, i + 2 < n ? keys[i + 2] : b);
        const float d = static_cast<float>(b.frame - a.frame);
        for (int k = 1; k <= gap; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(gap + 1);
            const float t2 = t * t, t3 = t2 * t;
            const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t;
            const float h01 = 3 * t2 - 2 * t3, h11 = t3 - t2;
            out.emplace_back(a.value * h00 + m0 * (h10 * d) + b.value * h01 + m1 * (h11 * d),
                             a.frame + k);
        }
    }
    return out;
}

// Items are marker-frames; "ns/marker-frame" must stay flat across the sizes.
void BM_FillAllGaps(benchmark::State& state) {
    TarvexBench::KeepFreedMemory();
    const int frames = static_cast<int>(state.range(0));
    TarvexBench::SideBySide timer;
    PKeys reference;
    double filled = 0;
    for (auto _ : state) {
        for (int marker = 0; marker < kMarkers; ++marker) {
            const PKeys keys = MarkerKeys(marker, frames);
            Vector3fChannel ch(nullptr, MoCapCore::kPositionChannel);
            ch.SetKeys(keys, false);
            const MoCapCore::FrameRange span = ch.FrameRange();
            timer.Measure([&] { benchmark::DoNotOptimize(ch.FillGaps(span, 2, kMaxFill)); });
            timer.MeasureReference([&] { reference = HermiteFillOverArrays(keys); });
            if (reference.size() != ch.Keys().size()) state.SkipWithError("fills differ in size");
            filled += static_cast<double>(ch.Keys().size() - keys.size());
        }
        timer.EndIteration(state);
    }
    timer.Report(state);
    const double markerFrames = static_cast<double>(state.iterations()) * kMarkers * frames;
    state.counters["ns/marker-frame"] = timer.SubjectSeconds() * 1e9 / markerFrames;
    state.SetItemsProcessed(static_cast<std::int64_t>(markerFrames));
    TarvexBench::RequireWork(state, "filled_per_marker", filled / static_cast<double>(state.iterations()) / kMarkers,
                             frames / 100.0);
}
BENCHMARK(BM_FillAllGaps)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
