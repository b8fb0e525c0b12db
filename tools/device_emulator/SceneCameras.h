#pragma once

// Emulated Ethernet cameras that film a synthetic scene: each emulator
// stands for one camera of the scene (known pose and lens) and sends, at its
// frame rate, what that camera sees of the scene's markers as frames of the
// video type the host selects (object records, segments, precision runs,
// grayscale or MJPEG images).
//
// Typical use (a test with several cameras on loopback):
//
//   auto scene = std::make_shared<SyntheticScene::Scene>(seed, 100.0);
//   scene->AddCameraRing(8, 4.0, 2.0, {0, 1, 0}, 1000,
//                        TarvexEmulator::EmulatedCameraIntrinsics(LensModel::Division),
//                        TarvexEmulator::EmulatedCameraIntrinsics(LensModel::Polynomial));
//   scene->AddRandomMarkers(...);
//   TarvexEmulator::SceneCameraRigOptions options;
//   options.subnet = TarvexTest::TestSubnet(3);
//   TarvexEmulator::SceneCameraRig rig(scene, options);
//   ASSERT_TRUE(rig.Start());
//   // host: an adapter "<subnet>.10" / 255.255.255.0 (SetNetworkAdapterSource),
//   // test ports (TarvexTest::UseTestPorts), InputManagerEthernet, CameraManager.
//   // Camera i reports serial rig.Serial(i) (= the scene camera's serial), its
//   // calibration is scene->Cameras()[i].Model(), and frame id k shows the
//   // scene at frame k (scene->Frame(k)[i]).
//
// Everything here is test infrastructure; never part of the program.

#include "tools/device_emulator/DeviceEmulator.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TarvexEmulator {

// An 832 x 832 camera (the emulator's image) with the focal length of the
// first Ethernet camera model and the typical distortion of the lens model.
SyntheticScene::Intrinsics EmulatedCameraIntrinsics(SyntheticScene::LensModel lens);

// The brightness of a ball's disc in the emulated cameras' images.
inline constexpr uint8_t kBallBrightness = 200;

// The spots camera cameraIndex of the scene sees at frame number frame: one
// per projected marker (and distractor), with the radius of the projected
// ball but at least minimumRadius_px, so that a far marker still has pixels
// above the device's threshold. A ball (MarkerTrack::ball) is a disc blob of
// kBallBrightness with its projected radius; a saturated marker
// (MarkerGroup::saturated) a disc blob of full brightness.
std::vector<Blob> SceneBlobs(const SyntheticScene::Scene& scene, int cameraIndex, int frame,
                             const SyntheticScene::FrameOptions& options = {},
                             float minimumRadius_px = 3.0f);

// A frame source for DeviceEmulator::SetFrameSource that renders camera
// cameraIndex of the scene; frame number k of the device is scene frame k.
// The scene is shared, read-only, between the emulators' threads.
DeviceEmulator::FrameSource SceneFrameSource(std::shared_ptr<const SyntheticScene::Scene> scene,
                                             int cameraIndex,
                                             SyntheticScene::FrameOptions options = {},
                                             float minimumRadius_px = 3.0f);

// The markers of the scene's recent frames, worked out once for all the
// cameras of a rig (a walking subject's pose is most of a frame's work).
// Any thread.
class SceneFrameMarkers {
public:
    explicit SceneFrameMarkers(std::shared_ptr<const SyntheticScene::Scene> scene) : mScene(std::move(scene)) {}
    std::shared_ptr<const SyntheticScene::Scene::FrameMarkers> At(int frame);

private:
    static constexpr int kKept = 16;
    std::shared_ptr<const SyntheticScene::Scene> mScene;
    std::mutex mMutex;
    std::shared_ptr<const SyntheticScene::Scene::FrameMarkers> mKept[kKept];  // guarded by mMutex
};

// SceneFrameSource taking the markers from a rig's shared SceneFrameMarkers.
DeviceEmulator::FrameSource SceneFrameSource(std::shared_ptr<const SyntheticScene::Scene> scene,
                                             std::shared_ptr<SceneFrameMarkers> markers, int cameraIndex,
                                             SyntheticScene::FrameOptions options, float minimumRadius_px);

struct SceneCameraRigOptions {
    // "127.a.b": camera i announces itself from <subnet>.<firstBootHost + i>;
    // the rig receives the host's discovery broadcasts at <subnet>.255.
    std::string subnet = "127.0.77";
    int firstBootHost = 200;
    // Frames per second actually sent (each device's rate is capped to it).
    int maxStreamRate = 30;
    SyntheticScene::FrameOptions frameOptions;
    float minimumBlobRadius_px = 3.0f;
    // Each camera's status packets (EmulatorOptions::statusPeriod).
    std::chrono::milliseconds statusPeriod{1000};
};

// One emulator per camera of a scene, sharing one discovery broadcast socket
// (loopback delivers a datagram to one socket only) and one frame clock, so
// that their frame ids agree as those of synchronised cameras do.
// Not thread-safe itself; the emulators it holds are.
class SceneCameraRig {
public:
    SceneCameraRig(std::shared_ptr<const SyntheticScene::Scene> scene,
                   SceneCameraRigOptions options = {});
    // Kills every emulator.
    ~SceneCameraRig();
    SceneCameraRig(const SceneCameraRig&) = delete;
    SceneCameraRig& operator=(const SceneCameraRig&) = delete;

    // Binds the broadcast socket and starts one emulator per scene camera
    // (serial "M%06d" of the scene camera's serial). False when a socket
    // cannot be bound or a scene camera's image is larger than 832 x 832;
    // nothing is left running then.
    bool Start();
    // Kills every emulator at once (all cameras unplugged).
    void Kill();

    int Count() const { return static_cast<int>(mEmulators.size()); }
    DeviceEmulator& Emulator(int index) { return *mEmulators.at(index); }
    // The serial the host reports for camera index (the scene camera's).
    int Serial(int index) const;
    const SyntheticScene::Scene& Scene() const { return *mScene; }

private:
    void BroadcastLoop();

    std::shared_ptr<const SyntheticScene::Scene> mScene;
    SceneCameraRigOptions mOptions;
    std::vector<std::unique_ptr<DeviceEmulator>> mEmulators;
    int mBroadcastSocket = -1;
    std::atomic<bool> mStop{false};
    std::thread mBroadcastThread;
};

}  // namespace TarvexEmulator
