// The live path of the marker list: the frame thread publishing a frame of 200
// reconstructed markers (also against the same values copied into an array
// under one lock, and with every marker selected against none), and a reader
// taking the latest list.

#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/ITakeFactory.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace MoCapCore;

// The live list needs a take manager; no take of it is ever created here.
class NoTakes : public ITakeFactory {
public:
    // Takes over the reader and writer it is handed, so it must delete both even though it makes
    // no take.
    Take* Create(Session*, IBinaryReader* reader, IBinaryWriter* writer) override {
        delete reader;
        delete writer;
        return nullptr;
    }
};

// Members are built in the order declared, and list is constructed from the two managers, so it
// must stay last; it is then also destroyed first.
struct LiveSetup {
    LiveSetup()
        : takeManager(new NoTakes, new Fennick::BinaryReaderFactory,
                      new Fennick::BinaryWriterFactory),
          list(timeManager, takeManager) {}

    // One live frame in the order the list needs: clear, acquire and fill, commit. The key is
    // always set at frame 0, and the frame number goes into x instead, so positions change from
    // call to call while the key's frame stays the same. Flags cycle through 0 to 3.
    void PublishFrame(int frame, int markers) {
        list.ClearLiveMarkers();
        for (int i = 0; i < markers; ++i) {
            RealMarker* m = list.AcquireLiveMarker();
            m->SetID(MakeLegacyID(kLegacyKindMarker, i));
            m->SetPositionKey(0, Vector3f(static_cast<float>(frame), static_cast<float>(i), 1.0f));
            m->SetSize(0.012f);
            m->SetPointFlags(i & 3);
        }
        list.CommitLiveFrame();
    }
    // Reads the size back from the published list, so the work checks see what a reader would get.
    double Published() { return static_cast<double>(list.CurrentMarkers()->size()); }

    TimeManager timeManager{true};
    TakeManager takeManager;
    ActiveMarkerList list;
};

// Times only the publishing; the setup and its warm-up lie outside the state loop.
void BM_PublishFrameOf200Markers(benchmark::State& state) {
    LiveSetup setup;
    // Grow the pool of every slot first: a steady frame allocates nothing.
    for (int f = 0; f < 8; ++f) setup.PublishFrame(f, 200);
    int frame = 0;
    for (auto _ : state) setup.PublishFrame(frame++, 200);
    // Counts markers rather than frames, so the rate reads as markers per second.
    state.SetItemsProcessed(state.iterations() * 200);
    TarvexBench::RequireWork(state, "markers", setup.Published(), 200);
}
BENCHMARK(BM_PublishFrameOf200Markers);

void BM_PublishFrameWithASelectedMarker(benchmark::State& state) {
    LiveSetup setup;
    for (int f = 0; f < 8; ++f) setup.PublishFrame(f, 200);
    (*setup.list.CurrentMarkers())[42]->SetSelected(true);
    int frame = 0;
    for (auto _ : state) setup.PublishFrame(frame++, 200);
    TarvexBench::RequireWork(state, "markers", setup.Published(), 200);
    // The marker was selected once, before the timed frames, so finding one selected marker here
    // shows that publishing carried the selection on by ID.
    TarvexBench::RequireWork(state, "selected", static_cast<double>(setup.list.SelectedMarkers()->size()), 1);
}
BENCHMARK(BM_PublishFrameWithASelectedMarker);

// The reference: the values a live frame carries, written into a plain array
// under one lock.
struct PlainMarker {
    UID id;
    Vector3f position;
    float size = 0;
    int flags = 0;
};

// Writes the same values as PublishFrame for equal frame and marker numbers, so both sides do
// comparable work. The lock is held for the whole frame; out sets the marker count and isn't
// resized.
void CopyFrameUnderLock(std::mutex& lock, std::vector<PlainMarker>& out, int frame) {
    std::lock_guard<std::mutex> guard(lock);
    for (std::size_t i = 0; i < out.size(); ++i) {
        PlainMarker& m = out[i];
        m.id = MakeLegacyID(kLegacyKindMarker, static_cast<int>(i));
        m.position = Vector3f(static_cast<float>(frame), static_cast<float>(i), 1.0f);
        m.size = std::max(0.012f, RealMarker::kMinimumSize);
        m.flags = static_cast<int>(i & 3);
    }
}

// Both sides run in each iteration with the same frame number, so the comparison is made under
// like conditions.
void BM_PublishAgainstLockedCopy(benchmark::State& state) {
    const int markers = static_cast<int>(state.range(0));
    LiveSetup setup;
    for (int f = 0; f < 8; ++f) setup.PublishFrame(f, markers);
    std::mutex lock;
    // Sized once before the loop, so the reference side allocates nothing while timed.
    std::vector<PlainMarker> plain(static_cast<std::size_t>(markers));
    TarvexBench::SideBySide timer;
    int frame = 0;
    for (auto _ : state) {
        timer.Measure([&] { setup.PublishFrame(frame, markers); });
        timer.MeasureReference([&] { CopyFrameUnderLock(lock, plain, frame); });
        // Makes the array visible to the optimizer as used, since nothing else reads the copied
        // values.
        benchmark::DoNotOptimize(plain.data());
        ++frame;
        timer.EndIteration(state);
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * markers);
    TarvexBench::RequireWork(state, "markers", setup.Published(), markers);
}
// Manual time is needed because one iteration holds both measured sides, and the loop's own clock
// would add them together.
BENCHMARK(BM_PublishAgainstLockedCopy)->ArgName("markers")->Arg(200)->UseManualTime();

// A frame whose markers are all selected, against the same frame with none.
void BM_PublishAllSelectedAgainstNone(benchmark::State& state) {
    const int markers = static_cast<int>(state.range(0));
    // Two separate lists, so the selection made in one can't affect the other.
    LiveSetup selected, unselected;
    for (int f = 0; f < 8; ++f) {
        selected.PublishFrame(f, markers);
        unselected.PublishFrame(f, markers);
    }
    // Done after the warm-up and outside the timing; the check at the end expects all of them to
    // be still selected after the last frame.
    for (RealMarker* m : *selected.list.CurrentMarkers()) m->SetSelected(true);
    TarvexBench::SideBySide timer;
    int frame = 0;
    for (auto _ : state) {
        timer.Measure([&] { selected.PublishFrame(frame, markers); });
        timer.MeasureReference([&] { unselected.PublishFrame(frame, markers); });
        ++frame;
        timer.EndIteration(state);
    }
    timer.Report(state);
    TarvexBench::RequireWork(state, "selected", static_cast<double>(selected.list.SelectedMarkers()->size()), markers);
    TarvexBench::RequireWork(state, "markers", unselected.Published(), markers);
}
// Two marker counts show how the cost of selection grows with the frame.
BENCHMARK(BM_PublishAllSelectedAgainstNone)
    ->ArgName("markers")
    ->Arg(200)
    ->Arg(800)
    ->UseManualTime();

// The setup is static because all reader threads share it. Thread 0 builds it before the loop and
// deletes it after; the library holds the threads together at the loop's start and end, so no
// reader uses it too early or too late.
void BM_ReaderTakesLatestList(benchmark::State& state) {
    static LiveSetup* setup = nullptr;
    if (state.thread_index() == 0) {
        setup = new LiveSetup;
        for (int f = 0; f < 8; ++f) setup->PublishFrame(f, 200);
    }
    float sum = 0;
    for (auto _ : state) {
        // Taken anew in each iteration, since getting the handle is part of the measured cost; it
        // is held while the marker is read.
        MarkerHandle latest = setup->list.CurrentMarkers();
        sum += (*latest)[0]->PositionAt(0).y;
        benchmark::DoNotOptimize(sum);
    }
    if (state.thread_index() == 0) {
        TarvexBench::RequireWork(state, "markers", setup->Published(), 200);
        delete setup;
        // Reset so that the pointer doesn't dangle between runs; the next run's thread 0 builds a
        // new setup.
        setup = nullptr;
    }
}
BENCHMARK(BM_ReaderTakesLatestList)->Threads(1)->Threads(3);

}  // namespace
