// The live path of the application core for 24 cameras and 100 markers: each
// iteration hands one synthetic frame of every camera to its device, then the
// core's frame step synchronises them, reconstructs, fills the live markers and
// solves a rigid body. The reference, in the same run, is the reconstruction
// alone on the same frames. Counters: "ratio" (live path / reconstruction) and
// "frame_period_fraction" (live path time / the 240 Hz frame period).

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "bench/SideBySide.h"
#include "reconstruction/C2DPointSet.h"
#include "reconstruction/CPointCloudManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kCameras = 24;
constexpr int kMarkers = 100;
constexpr int kFrames = 64;

SyntheticScene::Scene MakeScene() {
    SyntheticScene::Scene scene(21, 240.0);
    const Eigen::Vector3d target(0, 1, 0);
    for (int i = 0; i < kCameras; ++i) {
        const double angle = 2 * M_PI * i / kCameras;
        const double height = i % 2 == 0 ? 2.5 : 1.2;
        scene.AddCamera(SyntheticScene::SyntheticCamera(
            3000 + i, SyntheticScene::Intrinsics::Typical(SyntheticScene::LensModel::Polynomial),
            Eigen::Vector3d(5 * std::cos(angle), height, 5 * std::sin(angle)), target));
    }
    scene.AddRandomMarkers(kMarkers, target, Eigen::Vector3d(1.5, 0.8, 1.5), 0.08);
    return scene;
}

void LivePathAgainstReconstruction(benchmark::State& state) {
    static const TarvexTest::AppTestEnvironment environment;
    TarvexBench::KeepFreedMemory();
    const SyntheticScene::Scene scene = MakeScene();
    std::vector<std::vector<SyntheticScene::CameraFrame>> frames;
    for (int f = 0; f < kFrames; ++f) frames.push_back(scene.Frame(f));

    CameraLibrary::CameraManager cameras{{}};
    auto core = std::make_unique<cAppCore>();
    core->SetGroupThreadingEnabled(false);
    // The skeleton solver works inline, so that the rigid-body solve it hands
    // the markers on to is inside the measured step.
    core->SkeletonSolver()->SetThreaded(false);
    std::vector<TarvexTest::AppTestCamera*> devices;
    for (const SyntheticScene::SyntheticCamera& sceneCamera : scene.Cameras()) {
        TrackerCamera* camera =
            core->AddCameraDevice(new TarvexTest::AppTestCamera(sceneCamera.Serial(), 11, true), true);
        camera->SetCameraModel(sceneCamera.Model());
        devices.push_back(static_cast<TarvexTest::AppTestCamera*>(camera->Device()));
    }
    SyncGroup* group = core->CameraGroupAt(0);
    SyncGroupSettings settings = group->GetSettings();
    settings.enabled = 1;
    group->ApplySettings(settings);
    // A rigid body made of four of the scene's markers as they stand at frame 0.
    const std::vector<Eigen::Vector3d> start = scene.MarkerPositions(0.0);
    TrackableFrameMarker templ[4];
    for (int i = 0; i < 4; ++i) {
        templ[i].x = float(start[i].x());
        templ[i].y = float(start[i].y());
        templ[i].z = float(start[i].z());
        templ[i].size = 0.014f;
    }
    auto* body = new cTrackable(4, templ, true);
    body->SetID(1);
    core->TrackableEngine()->AddTrackable(body, false);

    // The reference: the same reconstruction on its own.
    CPointCloudManager reference;
    {
        auto list = std::make_unique<ReconstructionCameraList>();
        list->unitMode = 2;
        list->cameraCount = kCameras;
        list->minimumRays = settings.minimumRays;
        list->residual = float(settings.residual / 1000.0);
        list->minimumRayLength = float(settings.minimumRayLength);
        list->maximumRayLength = float(settings.maximumRayLength);
        list->minimumAngle = float(settings.minimumAngle / 57.3);
        for (int i = 0; i < kCameras; ++i) {
            list->models[i] = scene.Cameras()[i].Model();
            list->cameras[i].serial = scene.Cameras()[i].Serial();
        }
        reference.CreatePointClouds(1, false);
        reference.SetRayMode(2);
        reference.SetCameras(*list);
        reference.DistributeCameras();
        reference.SetTimeLimit(false, 0.0f);
    }

    TarvexBench::SideBySide timer;
    int f = 0;
    for (auto _ : state) {
        const std::vector<SyntheticScene::CameraFrame>& frame = frames[f % kFrames];
        timer.Measure([&] {
            for (int c = 0; c < kCameras; ++c)
                TarvexTest::InjectSceneFrame(*devices[c], frame[c], f, scene.FrameTime(f % kFrames));
            core->ProcessPendingFrames(true, true);
        });
        timer.MeasureReference([&] {
            reference.Lock();
            for (const SyntheticScene::CameraFrame& cameraFrame : frame) {
                C2DPointSet* set = reference.BeginCameraFrame(cameraFrame.serial, int(cameraFrame.objects.size()));
                if (set == nullptr) continue;
                int written = 0;
                for (const auto& object : cameraFrame.objects) {
                    set->SetPoint(written, written + 1, float(object.x), float(object.y), float(object.area));
                    ++written;
                }
                set->SetSize(written);
                set->timeStamp = float(cameraFrame.time_s);
                set->frameId = f & 0xFF;
                set->cameraSerial = cameraFrame.serial;
                reference.EndCameraFrame(cameraFrame.serial);
            }
            reference.Unlock();
            reference.ReconstructFrame();
        });
        timer.EndIteration(state);
        ++f;
    }
    timer.Report(state);
    state.counters["frame_period_fraction"] =
        timer.SubjectSeconds() / static_cast<double>(state.iterations()) / (1.0 / 240.0);
    state.counters["markers"] = group->MarkerCount();
    state.counters["rigid_body_tracked"] = body->CurrentState().tracked ? 1 : 0;
}

BENCHMARK(LivePathAgainstReconstruction)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
