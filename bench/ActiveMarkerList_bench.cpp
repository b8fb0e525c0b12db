// The live path of the marker list: the frame thread publishing a frame of 200
// reconstructed markers, and a reader taking the latest list.

#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/ITakeFactory.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace MoCapCore;

// The live list needs a take manager; no take of it is ever created here.
class NoTakes : public ITakeFactory {
public:
    Take* Create(Session*, IBinaryReader* reader, IBinaryWriter* writer) override {
        delete reader;
        delete writer;
        return nullptr;
    }
};

struct LiveSetup {
    LiveSetup()
        : takeManager(new NoTakes, new Fennick::BinaryReaderFactory,
                      new Fennick::BinaryWriterFactory),
          list(timeManager, takeManager) {}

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

    TimeManager timeManager{true};
    TakeManager takeManager;
    ActiveMarkerList list;
};

void BM_PublishFrameOf200Markers(benchmark::State& state) {
    LiveSetup setup;
    // Grow the pool of every slot first: a steady frame allocates nothing.
    for (int f = 0; f < 8; ++f) setup.PublishFrame(f, 200);
    int frame = 0;
    for (auto _ : state) setup.PublishFrame(frame++, 200);
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PublishFrameOf200Markers);

void BM_PublishFrameWithASelectedMarker(benchmark::State& state) {
    LiveSetup setup;
    for (int f = 0; f < 8; ++f) setup.PublishFrame(f, 200);
    (*setup.list.CurrentMarkers())[42]->SetSelected(true);
    int frame = 0;
    for (auto _ : state) setup.PublishFrame(frame++, 200);
}
BENCHMARK(BM_PublishFrameWithASelectedMarker);

void BM_ReaderTakesLatestList(benchmark::State& state) {
    static LiveSetup* setup = nullptr;
    if (state.thread_index() == 0) {
        setup = new LiveSetup;
        for (int f = 0; f < 8; ++f) setup->PublishFrame(f, 200);
    }
    float sum = 0;
    for (auto _ : state) {
        MarkerHandle latest = setup->list.CurrentMarkers();
        sum += (*latest)[0]->PositionAt(0).y;
        benchmark::DoNotOptimize(sum);
    }
    if (state.thread_index() == 0) {
        delete setup;
        setup = nullptr;
    }
}
BENCHMARK(BM_ReaderTakesLatestList)->Threads(1)->Threads(3);

}  // namespace
