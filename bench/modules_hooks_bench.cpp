// The modules' per-frame hooks for 100 markers (trajectorizer, history,
// accuracy tool with its pane shown and the wand in view), timed side by side
// with one frame of the application core's live path over a scene of the same
// 100 markers seen by four cameras.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "calibration/cCalibrationModule.h"
#include "camera/CameraManager.h"
#include "modules/accuracy/cModuleAccuracyWand.h"
#include "modules/markers/cModuleHistory.h"
#include "modules/markers/cModuleIdentify.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kMarkers = 100;
// Frames per second of the scene. The accuracy tool's clock advances by its inverse, 0.01 s a
// frame.
constexpr double kRate = 100.0;

// A pane that reports itself visible and gives its own address as a non-null window handle, so the
// accuracy tool runs as if shown without a real window.
class ShownPane : public cModulePaneView {
public:
    void* NativeWindow() override { return this; }
    bool IsVisible() const override { return true; }
};

void ModuleHooks(benchmark::State& state) {
    static const TarvexTest::AppTestEnvironment environment;
    TarvexBench::KeepFreedMemory();
    SyntheticScene::Scene scene(17, kRate);
    const Eigen::Vector3d target(0, 1, 0);
    for (int i = 0; i < 4; ++i) {
        // Puts the cameras a quarter turn apart on a circle of radius 5 at height 2.2, aimed at
        // the target: i = 1 stands at about (0, 2.2, 5).
        const double angle = 2 * M_PI * i / 4;
        scene.AddCamera(SyntheticScene::SyntheticCamera(
            4000 + i, SyntheticScene::Intrinsics::Typical(SyntheticScene::LensModel::Polynomial),
            Eigen::Vector3d(5 * std::cos(angle), 2.2, 5 * std::sin(angle)), target));
    }
    // 97 loose markers and the calibration wand's three.
    scene.AddRandomMarkers(kMarkers - 3, {0, 1, 0}, {1.2, 0.6, 1.2}, 0.1);

    CameraLibrary::CameraManager cameras{{}};
    // Takes ownership of the instance, so the core is deleted when the function ends. Being
    // declared after the camera manager, it goes first.
    std::unique_ptr<cAppCore> core{cAppCore::Instance()};
    core->SetGroupThreadingEnabled(false);
    std::vector<TarvexTest::AppTestCamera*> devices;
    for (const SyntheticScene::SyntheticCamera& sceneCamera : scene.Cameras()) {
        TrackerCamera* camera =
            core->AddCameraDevice(new TarvexTest::AppTestCamera(sceneCamera.Serial(), 11, true), true);
        // Gives the core's camera the model of its scene camera, so that reconstruction uses the
        // geometry the images were made with.
        camera->SetCameraModel(sceneCamera.Model());
        // The unchecked cast relies on Device() returning the test camera added just above.
        devices.push_back(static_cast<TarvexTest::AppTestCamera*>(camera->Device()));
    }
    SyncGroup* group = core->CameraGroupAt(0);
    // The settings are a local copy, so the change takes effect through ApplySettings.
    SyncGroupSettings settings = group->GetSettings();
    settings.enabled = 1;
    group->ApplySettings(settings);
    // The cast gives null both for a missing module and for one of another type.
    if (dynamic_cast<cModuleVexoCalibration*>(core->ModuleByID(7)) == nullptr) {
        state.SkipWithError("no wand calibration module: the accuracy tool would build no wand");
        return;
    }

    cModuleIdentify identify;
    Fennick::cModuleHistory history;
    // The factory is static and has to be set before CreatePaneWindow. It is emptied again at the
    // end so that it does not outlast this run.
    cModuleAccuracyWand::PaneFactory::Set(
        [](cModuleAccuracyWand&, void*) { return std::unique_ptr<cModulePaneView>(std::make_unique<ShownPane>()); });
    double now = 0.0;
    // The tool reads its clock through a reference to now, which must outlive it and therefore is
    // declared first.
    cModuleAccuracyWand accuracy([&now] { return now; });
    accuracy.CreatePaneWindow(nullptr);
    accuracy.UpdateUI();

    CameraLibrary::Frame scratch;
    int f = 0;
    long liveMarkers = 0;
    cFrameMarkerList markers(kMarkers);
    TarvexBench::SideBySide timer;
    for (auto _ : state) {
        // Not timed: this frame's markers as the hooks receive them.
        const std::vector<Eigen::Vector3d> positions = scene.MarkerPositions(scene.FrameTime(f));
        for (int i = 0; i < kMarkers - 3; ++i) {
            const Eigen::Vector3d& p = positions[static_cast<std::size_t>(i)];
            markers[static_cast<std::size_t>(i)] =
                cFrameMarker(float(p.x()), float(p.y()), float(p.z()), 0, 0.014f);
        }
        // The wand's three markers are placed by hand in the last slots. They share one height,
        // which swings by 0.1 around 1.0, so their gaps stay at 0.175 and 0.325 while the wand
        // moves.
        const float wandY = 1.0f + 0.1f * float(std::sin(f * 0.05));
        markers[kMarkers - 3] = cFrameMarker(2.0f, wandY, 0.0f, 0, 0.014f);
        markers[kMarkers - 2] = cFrameMarker(2.175f, wandY, 0.0f, 0, 0.014f);
        markers[kMarkers - 1] = cFrameMarker(2.5f, wandY, 0.0f, 0, 0.014f);
        // Advanced before the hooks run, so the time passed to OnFrame equals what the tool's
        // clock returns.
        now += 1.0 / kRate;
        const std::vector<SyntheticScene::CameraFrame> frame = scene.Frame(f);

        timer.Measure([&] {
            identify.LinkFrame(markers, false);
            history.UpdateTrails(markers.data(), kMarkers);
            accuracy.OnFrame(now, f, markers);
        });
        // Injects frame f into the four cameras before processing, so the core has the whole set
        // at hand. The injection counts towards the reference time.
        timer.MeasureReference([&] {
            for (int c = 0; c < 4; ++c)
                TarvexTest::InjectSceneFrame(*devices[std::size_t(c)], frame[std::size_t(c)], f, scene.FrameTime(f),
                                             scratch);
            core->ProcessPendingFrames(true, true);
        });
        timer.EndIteration(state);
        liveMarkers += static_cast<long>(core->ActiveMarkerList()->CurrentMarkers()->size());
        ++f;
    }
    timer.Report(state);
    // Every marker leaves a trail, the wand is sampled on most frames, and the
    // reference reconstructs the loose markers.
    TarvexBench::RequireWork(state, "trails", history.TrailCount(), kMarkers);
    // f has counted the iterations, so 400 of them need at least 200 samples.
    TarvexBench::RequireWork(state, "wand_samples", accuracy.SampleCount(), 0.5 * f);
    // The scene holds 97 markers without the wand, so the average must reach 87.3 a frame. The
    // test on f avoids dividing by zero.
    TarvexBench::RequireWork(state, "live_markers_per_frame", f > 0 ? double(liveMarkers) / f : 0.0,
                             0.9 * (kMarkers - 3));
    cModuleAccuracyWand::PaneFactory::Set({});
}

}  // namespace

// Manual time keeps the scene's preparation in the loop out of the result.
BENCHMARK(ModuleHooks)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);
