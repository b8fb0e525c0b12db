// cAppCore::DrawCameraViews for 24 cameras whose latest frames hold 100
// objects each, in a 1600 x 900 framebuffer: every overlay on (extents,
// centroids, filter marks and labels, circularity with its texts, numbers,
// value blocks, distortion grid, reticle, lens visual) against the same pass
// with the overlays off, in the same run. Both wait for the frame with glFinish.

#include "DrawnPixels.h"
#include "SideBySide.h"
#include "WorkCheck.h"
#include "app/cameras/TrackerCamera.h"
#include "app/cameras/cCameraViewGrid.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"

#include <QDir>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// Times one drawing pass over 24 camera views with the overlays on against the same pass with them
// off. Both passes go into one offscreen framebuffer, and the cameras, their frames and the zoom
// are set up once before the timing. Since the two passes share that state, each iteration sets
// the overlay flags before each draw, and only the draw itself is timed. After the loop two images
// read back from the framebuffer show that the views and the overlays really reached it.
constexpr int kCameras = 24;
constexpr int kObjects = 100;
constexpr int kWidth = 1600;
constexpr int kHeight = 900;
// A tenth of the target: 0.1 * 1600 * 900 = 144000 pixels.
constexpr double kMinOverlayPixels = 0.1 * kWidth * kHeight;

// Built on the first call and never deleted. argc and argv are static because QGuiApplication
// keeps referring to them for as long as it lives.
QGuiApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_camera_views";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    return *application;
}

// Sets every flag in both directions, so a pass does not depend on what the previous one left
// behind.
void Overlays(cAppCore& core, bool on) {
    cDisplaySettings& d = core.DisplaySettings();
    const int v = on ? 1 : 0;
    d.ShowMarkerBoundaries = d.ShowMarkerCentroids = d.ShowObjectFilter = d.ShowMarkerRoundness = v;
    d.ShowObjectNumbers = d.ShowMarkerCoordinates = d.ShowMarkerAspectRatio = d.ShowMarkerSize = v;
    d.ShowMarkerLabel = d.ShowDistortionMap = d.ShowReticles = d.BackprojectMarkers = v;
    core.SetLensVisualEnabled(on);
}

void DrawCameraViews(benchmark::State& state) {
    Application();
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    context.makeCurrent(&surface);
    {
        // The inner scope destroys the framebuffer while the context is still current, before
        // doneCurrent below.
        QOpenGLFramebufferObject target(kWidth, kHeight, QOpenGLFramebufferObject::CombinedDepthStencil);
        target.bind();

        CameraLibrary::CameraManager manager{{}};
        auto core = std::make_unique<cAppCore>();
        std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;
        // The fixed seed gives the same objects in every run, so runs draw the same scene.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(5, 635), y(5, 475), area(10, 200);
        for (int c = 0; c < kCameras; ++c) {
            TrackerCamera* camera = core->CreateVirtualCamera(7, 1000 + c);
            camera->SetSyncIndex(c + 1);
            auto frame = std::make_unique<CameraLibrary::Frame>();
            frame->SetFrameType(2);
            frame->SetCorrupt(false);
            frame->SetObjectCount(kObjects);
            for (int i = 0; i < kObjects; ++i) frame->Object(i)->SetCentroid(x(random), y(random), area(random), 256);
            frame->AddRef();
            camera->ProcessFrame(frame.get());
            frames.push_back(std::move(frame));
        }
        core->UpdateMaxCameraResolution();
        // Identity order: entry i holds i, from 0 to 23.
        std::vector<std::int16_t> order(kCameras);
        for (int i = 0; i < kCameras; ++i) order[i] = static_cast<std::int16_t>(i);
        cCameraViewGrid grid;
        const float zoom = core->CameraGridFitScale(grid, kWidth, kHeight);
        const cCameraDragShape drag;
        auto draw = [&] {
            core->DrawCameraViews(grid, kWidth, kHeight, 0, 0, zoom, kWidth / 2, kHeight / 2, false, order.data(), drag);
            glFinish();
        };
        // The first passes make the fonts' and the cameras' textures: once
        // each, outside the timing.
        Overlays(*core, true);
        draw();
        Overlays(*core, false);
        draw();
        TarvexBench::SideBySide timer;
        for (auto _ : state) {
            Overlays(*core, true);
            timer.Measure(draw);
            Overlays(*core, false);
            timer.MeasureReference(draw);
            timer.EndIteration(state);
        }
        timer.Report(state);
        // The last pass drew without overlays: the views must fill most of
        // the target, and the overlays must change a share of it.
        const QImage plain = target.toImage();
        // The plain image has to be read before this, because the draw goes to the same target.
        Overlays(*core, true);
        draw();
        const QImage overlaid = target.toImage();
        if (qEnvironmentVariableIsSet("TARVEX_BENCH_SCREENSHOTS"))
            overlaid.save(QDir(qEnvironmentVariable("TARVEX_BENCH_SCREENSHOTS")).filePath("camera-views.png"));
        // Needs 0.5 * 1600 * 900 = 720000 drawn pixels; the overlay check runs only when this one
        // passes.
        if (TarvexBench::RequireWork(state, "drawn_pixels", double(TarvexBench::DrawnPixels(plain)),
                                     0.5 * kWidth * kHeight))
            TarvexBench::RequireWork(state, "overlay_pixels", double(TarvexBench::DifferingPixels(plain, overlaid)),
                                     kMinOverlayPixels);
        // Explicit, because locals die in reverse order: without it the frames would be destroyed
        // before the core whose cameras were given them.
        core.reset();
    }
    context.doneCurrent();
}

// Manual time, as each iteration draws both passes and the wall time would count them together
// with the overlay switches.
BENCHMARK(DrawCameraViews)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
