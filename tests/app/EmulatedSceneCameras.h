#pragma once

// A core that works with the emulated Ethernet cameras of a synthetic scene
// (tools/device_emulator/SceneCameras.h): the host side of a test that films
// the scene through the core's camera groups.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace TarvexTest {

// Four emulated cameras on a ring 4 m around (0, 1, 0), 2 m up, filming one
// marker swinging 5 cm about each centre, marker i at 0.4 + 0.1 i Hz.
inline std::shared_ptr<SyntheticScene::Scene> FourCameraScene(std::uint64_t seed,
                                                               const std::vector<Eigen::Vector3d>& centres) {
    namespace S = SyntheticScene;
    auto scene = std::make_shared<S::Scene>(seed, 100.0);
    scene->AddCameraRing(4, 4.0, 2.0, {0, 1, 0}, 1000,
                         TarvexEmulator::EmulatedCameraIntrinsics(S::LensModel::Division),
                         TarvexEmulator::EmulatedCameraIntrinsics(S::LensModel::Polynomial));
    for (std::size_t i = 0; i < centres.size(); ++i) {
        S::MarkerTrack track;
        track.centre = centres[i];
        track.amplitude = {0.05, 0.05, 0.05};
        track.frequency_hz = 0.4 + 0.1 * static_cast<double>(i);
        scene->AddMarker(track);
    }
    return scene;
}

// Waits until core has one camera per scene camera (the rig running and the
// Ethernet input watching the test adapter), gives each the scene camera's
// model and object frames, and switches reconstruction on in the first group,
// which holds them all. Fails the test when the cameras do not come.
inline void UseSceneCameras(cAppCore& core, const SyntheticScene::Scene& scene) {
    const int count = static_cast<int>(scene.Cameras().size());
    ASSERT_TRUE(Eventually([&] {
        core.UpdateConnectedDevices();
        return core.CameraCount() == count;
    }, std::chrono::seconds(60)));
    for (const SyntheticScene::SyntheticCamera& sceneCamera : scene.Cameras()) {
        TrackerCamera* camera = core.CameraBySerial(sceneCamera.Serial());
        ASSERT_NE(camera, nullptr) << sceneCamera.Serial();
        camera->SetCameraModel(sceneCamera.Model());
        camera->Device()->SetVideoType(CameraLibrary::kFrameObject);
    }
    SyncGroup* group = core.CameraGroupAt(0);
    ASSERT_EQ(group->CameraCount(), count);
    SyncGroupSettings settings = group->GetSettings();
    settings.enabled = 1;
    group->ApplySettings(settings);
}

// Processes the core's frames while it records into take, until `frames`
// recorded frames hold all `cameras` cameras, onFrame returns false or two
// minutes have passed (a loaded machine sends some groups out without every
// camera). onFrame sees the index of every frame recorded, right after it was
// processed. Returns the number of complete frames recorded.
inline int RecordCompleteFrames(cAppCore& core, cTake& take, int frames, int cameras,
                                const std::function<bool(int)>& onFrame = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int complete = 0;
    while (complete < frames && std::chrono::steady_clock::now() < deadline) {
        const int before = take.Timeline()->FrameCount();
        if (!core.ProcessPendingFrames(true, true)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const int recorded = take.Timeline()->FrameCount() - 1;
        if (recorded < before) continue;
        if (take.Timeline()->TrackAt(0)->FrameAtIndex(recorded)->Count() == cameras) ++complete;
        if (onFrame && !onFrame(recorded)) break;
    }
    return complete;
}

}  // namespace TarvexTest
