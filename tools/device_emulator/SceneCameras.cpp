/*
 * Lets emulated devices film a synthetic scene. The objects a scene camera sees in a frame become
 * blobs, and a frame source wraps that step as a function a DeviceEmulator can call by frame
 * number. SceneCameraRig runs one emulator per scene camera, with a common time origin and a
 * shared store of frame markers. It owns the one broadcast socket, and its thread hands each
 * datagram received there to all the emulators. Start builds all this and Kill takes it down in an
 * order that keeps the thread from using anything already released.
 */
#include "tools/device_emulator/SceneCameras.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace TarvexEmulator {

namespace {

// Side of the square image each emulator sends. Start refuses scenes with a larger camera, whose
// spots could fall outside it.
constexpr int kImageSide = 832;

}  // namespace

SyntheticScene::Intrinsics EmulatedCameraIntrinsics(SyntheticScene::LensModel lens) {
    // Starting from the typical set keeps whatever depends on the lens model; the size, focal
    // lengths and principal point are then replaced. The point lies off the image centre at 416,
    // 416, and fx differs from fy.
    SyntheticScene::Intrinsics intrinsics = SyntheticScene::Intrinsics::Typical(lens);
    intrinsics.width = kImageSide;
    intrinsics.height = kImageSide;
    intrinsics.fx = 776.0;
    intrinsics.fy = 772.0;
    intrinsics.cx = 418.5;
    intrinsics.cy = 413.0;
    return intrinsics;
}

namespace {

// The spots of one camera's frame of the scene.
std::vector<Blob> BlobsOf(const SyntheticScene::Scene& scene, const SyntheticScene::CameraFrame& frame,
                          float minimumRadius_px) {
    std::vector<Blob> blobs;
    for (const SyntheticScene::ImageObject& object : frame.objects) {
        // Radius of the circle with the object's area: 12.57 square pixels give about 2.
        const float radius = static_cast<float>(std::sqrt(object.area / std::numbers::pi));
        // Balls are tested first, so a marker that is also saturated is drawn as a ball. A ball
        // keeps its true radius, without the minimum. A negative marker index must not reach the
        // scene's lookups and falls through to the plain spot.
        if (object.marker >= 0 && scene.IsBall(object.marker)) {
            blobs.push_back({static_cast<float>(object.x), static_cast<float>(object.y), radius, kBallBrightness, true});
            continue;
        }
        // A saturated marker becomes a flat disc at 255 instead of a spot that fades from its
        // centre.
        if (object.marker >= 0 && scene.IsSaturated(object.marker)) {
            blobs.push_back({static_cast<float>(object.x), static_cast<float>(object.y),
                             std::max(radius, minimumRadius_px), 255, true});
            continue;
        }
        blobs.push_back({static_cast<float>(object.x), static_cast<float>(object.y),
                         std::max(radius, minimumRadius_px), 255});
    }
    return blobs;
}

}  // namespace

std::vector<Blob> SceneBlobs(const SyntheticScene::Scene& scene, int cameraIndex, int frame,
                             const SyntheticScene::FrameOptions& options,
                             float minimumRadius_px) {
    if (cameraIndex < 0 || cameraIndex >= static_cast<int>(scene.Cameras().size())) return {};
    return BlobsOf(scene, scene.CameraFrameAt(frame, cameraIndex, options), minimumRadius_px);
}

// The lock is held while markers are computed, so when several cameras ask for the same frame the
// first does the work and the others wait and reuse it.
std::shared_ptr<const SyntheticScene::Scene::FrameMarkers> SceneFrameMarkers::At(int frame) {
    std::lock_guard<std::mutex> guard(mMutex);
    // The second modulo makes negative frames valid: if kKept were 8, frame -1 would give -1 + 8 =
    // 7. Frames kKept apart share a slot and replace each other, but a caller's shared pointer
    // keeps the old markers alive.
    std::shared_ptr<const SyntheticScene::Scene::FrameMarkers>& slot = mKept[((frame % kKept) + kKept) % kKept];
    if (!slot || slot->frame != frame)
        slot = std::make_shared<const SyntheticScene::Scene::FrameMarkers>(mScene->MarkersOfFrame(frame));
    return slot;
}

// The returned function co-owns the scene and the markers, so both last as long as it does. The
// markers have to come from the same scene.
DeviceEmulator::FrameSource SceneFrameSource(std::shared_ptr<const SyntheticScene::Scene> scene,
                                             std::shared_ptr<SceneFrameMarkers> markers, int cameraIndex,
                                             SyntheticScene::FrameOptions options, float minimumRadius_px) {
    return [scene = std::move(scene), markers = std::move(markers), cameraIndex, options,
            minimumRadius_px](int frame) -> std::vector<Blob> {
        if (cameraIndex < 0 || cameraIndex >= static_cast<int>(scene->Cameras().size())) return {};
        // The pointer returned by At lives until the end of this statement, so the markers stay
        // valid even if another thread refills the slot meanwhile.
        return BlobsOf(*scene, scene->CameraFrameOf(*markers->At(frame), cameraIndex, options), minimumRadius_px);
    };
}

// Works without a shared marker store, which suits a camera that runs alone; several cameras of
// one scene would each repeat the marker work.
DeviceEmulator::FrameSource SceneFrameSource(std::shared_ptr<const SyntheticScene::Scene> scene,
                                             int cameraIndex,
                                             SyntheticScene::FrameOptions options,
                                             float minimumRadius_px) {
    return [scene = std::move(scene), cameraIndex, options, minimumRadius_px](int frame) {
        return SceneBlobs(*scene, cameraIndex, frame, options, minimumRadius_px);
    };
}

SceneCameraRig::SceneCameraRig(std::shared_ptr<const SyntheticScene::Scene> scene,
                               SceneCameraRigOptions options)
    : mScene(std::move(scene)), mOptions(std::move(options)) {}

SceneCameraRig::~SceneCameraRig() {
    // The thread has to be joined before its member is destroyed, since destroying a joinable
    // std::thread ends the program.
    Kill();
}

int SceneCameraRig::Serial(int index) const {
    return mScene->Cameras().at(index).Serial();
}

bool SceneCameraRig::Start() {
    for (const SyntheticScene::SyntheticCamera& camera : mScene->Cameras()) {
        const SyntheticScene::Intrinsics& in = camera.GetIntrinsics();
        if (in.width > kImageSide || in.height > kImageSide) return false;
    }
    sockaddr_in broadcast{};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(kDiscoveryPort);
    const std::string broadcastText = mOptions.subnet + ".255";
    // The subnet is the first three numbers of an IPv4 address without a final dot; inet_pton does
    // not return 1 for other text. Nothing is open yet, so a plain return is enough.
    if (::inet_pton(AF_INET, broadcastText.c_str(), &broadcast.sin_addr) != 1) return false;
    mBroadcastSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The tests run in order and stop at the first failure. Address reuse has to be set before
    // bind to have an effect on it.
    if (mBroadcastSocket < 0 ||
        ::setsockopt(mBroadcastSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        ::bind(mBroadcastSocket, reinterpret_cast<const sockaddr*>(&broadcast),
               sizeof(broadcast)) != 0) {
        Kill();
        return false;
    }

    // Taken once, so the emulators count frames from the same instant although they start one
    // after another.
    const auto epoch = std::chrono::steady_clock::now();
    auto markers = std::make_shared<SceneFrameMarkers>(mScene);
    for (int i = 0; i < static_cast<int>(mScene->Cameras().size()); ++i) {
        EmulatorOptions options;
        // With firstBootHost 10, camera 2 gets host number 12. The numbers must stay below 255,
        // the broadcast host.
        options.bootAddress = mOptions.subnet + "." + std::to_string(mOptions.firstBootHost + i);
        options.broadcastAddress = broadcastText;
        char serial[16];
        // The remainder keeps the number to six digits: 42 becomes M000042 and 1234567 becomes
        // M234567.
        std::snprintf(serial, sizeof(serial), "M%06d", Serial(i) % 1000000);
        options.serial = serial;
        // A MAC of its own per camera, so the host's address choice tells
        // them apart.
        options.mac[4] = static_cast<uint8_t>(i >> 8);
        options.mac[5] = static_cast<uint8_t>(i);
        options.width = kImageSide;
        options.height = kImageSide;
        options.maxStreamRate = mOptions.maxStreamRate;
        // The rig already holds the broadcast socket, and BroadcastLoop passes its datagrams on.
        options.bindBroadcast = false;
        options.frameEpoch = epoch;
        options.statusPeriod = mOptions.statusPeriod;
        auto emulator = std::make_unique<DeviceEmulator>(options);
        emulator->SetFrameSource(
            SceneFrameSource(mScene, markers, i, mOptions.frameOptions, mOptions.minimumBlobRadius_px));
        // Kill stops the emulators already in the list. The one that failed is not in it and is
        // destroyed on return.
        if (!emulator->Start()) {
            Kill();
            return false;
        }
        mEmulators.push_back(std::move(emulator));
    }
    // Started last, because the loop walks mEmulators without a lock and the list must no longer
    // grow.
    mBroadcastThread = std::thread(&SceneCameraRig::BroadcastLoop, this);
    return true;
}

// The socket is closed after the join, so the loop never polls a closed or reused descriptor, and
// the emulators are killed once no broadcast can reach them. A second call finds no socket and no
// thread to join.
void SceneCameraRig::Kill() {
    mStop = true;
    if (mBroadcastSocket >= 0) ::shutdown(mBroadcastSocket, SHUT_RDWR);
    if (mBroadcastThread.joinable()) mBroadcastThread.join();
    if (mBroadcastSocket >= 0) ::close(mBroadcastSocket);
    mBroadcastSocket = -1;
    for (auto& emulator : mEmulators) emulator->Kill();
}

void SceneCameraRig::BroadcastLoop() {
    uint8_t buffer[2048];
    while (!mStop) {
        pollfd waiter{mBroadcastSocket, POLLIN, 0};
        // The 100 ms limit makes an idle loop look at mStop again, which bounds the wait in Kill.
        // Timeouts and poll errors both just go round again.
        if (::poll(&waiter, 1, 100) <= 0 || mStop) continue;
        sockaddr_in sender{};
        socklen_t length = sizeof(sender);
        // Poll can report a datagram that is then dropped, for example for a bad checksum. Without
        // MSG_DONTWAIT the thread could block here and hold up the join in Kill.
        const ssize_t n = ::recvfrom(mBroadcastSocket, buffer, sizeof(buffer), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sender), &length);
        if (n <= 0) continue;
        for (auto& emulator : mEmulators) {
            emulator->HandleBroadcast(buffer, static_cast<int>(n), sender);
        }
    }
}

}  // namespace TarvexEmulator
