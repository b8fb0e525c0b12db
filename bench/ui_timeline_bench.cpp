// The graph editor's cursor update during playback: the kept render copied
// and the cursor line drawn over it, against a full render of the same
// Tracks View (1,000 markers, 1,200 frames each with a gap) on the same
// context. The ratio is the cursor update's time over the full render's.

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "mocapcore/Vector3fChannel.h"
#include "ui/timeline/CGLWnd.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kMarkers = 1000;
constexpr int kFrames = 1200;

QApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_ui_timeline_cursor";
    static char* argv[] = {name, nullptr};
    // Kept to the process's end, as Qt's global OpenGL context needs.
    static QApplication* application = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return *application;
}

void BM_CursorUpdateVersusFullRender(benchmark::State& state) {
    Application();
    std::vector<std::unique_ptr<MoCapCore::Vector3fChannel>> channels;
    std::vector<std::unique_ptr<glGraphChannelSeries>> series;
    for (int m = 0; m < kMarkers; ++m) {
        auto channel = std::make_unique<MoCapCore::Vector3fChannel>();
        for (int f = 0; f < kFrames; ++f) {
            if (f % 400 >= 390) continue;  // a gap every 400 frames
            channel->SetKey(MoCapCore::Key<MoCapCore::Vector3<float>>({0.001f * f, 0.5f, -0.001f * f}, f));
        }
        for (int axis = 0; axis < 3; ++axis) {
            auto s = std::make_unique<glGraphChannelSeries>();
            s->SetChannel(channel.get(), axis);
            series.push_back(std::move(s));
        }
        channels.push_back(std::move(channel));
    }
    TimelineViewState view;
    view.lastFrame = kFrames - 1;
    view.viewLast = kFrames - 1;
    CGLWnd window;
    window.SetViewState(&view);
    window.resize(1000, 400);
    window.show();
    glGraph& graph = window.Graph();
    for (auto& s : series) graph.series.push_back(s.get());
    graph.laneMode = true;
    graph.marginLeft = 150;
    window.RenderNow(true);
    if (!window.IsGLReady()) {
        state.SkipWithError("no compatibility-profile OpenGL context");
        return;
    }
    const int fullBefore = window.FullRenderCount();
    TarvexBench::SideBySide timer;
    int cursorUpdates = 0;
    for (auto _ : state) {
        view.currentFrame = (view.currentFrame + 1) % kFrames;
        timer.Measure([&] {
            window.RenderNow(false);
            ++cursorUpdates;
        });
        timer.MeasureReference([&] { window.RenderNow(true); });
        timer.EndIteration(state);
    }
    timer.Report(state);
    // Every reference pass rendered fully; no cursor update did.
    const int fullRenders = window.FullRenderCount() - fullBefore;
    TarvexBench::RequireWork(state, "cursor_updates", cursorUpdates, 1);
    TarvexBench::RequireWork(state, "full_renders_equal_references", fullRenders == cursorUpdates ? 1 : 0, 1);
    graph.series.clear();
}

// A fixed count: the time counted is the cursor update's, while each
// iteration also renders fully.
BENCHMARK(BM_CursorUpdateVersusFullRender)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
