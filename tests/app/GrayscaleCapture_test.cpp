// Two emulated Ethernet cameras switched to grayscale while they stream, on
// loopback: the core's frame groups keep coming. A group the synchroniser had
// opened before the switch, waiting for a frame that a camera outside the
// synchronisation never sends, used to hold back every group after it.

#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cModuleFactory.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/EmulatedSceneCameras.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

const TarvexTest::AppTestEnvironment kEnvironment;

// The module is made through CreateModule, so the test holds no pointer to it; the count lives at
// namespace scope, where both can reach it.
std::atomic<int> gGroups{0};

class GrayGroupCounter : public cApplicationModule {
public:
    int ModuleType() override { return 903; }
    void OnFrameGroup(int, int, int, CameraLibrary::Frame**) override { ++gGroups; }
};

class GrayGroupCounterSource : public cModuleSource {
public:
    GrayGroupCounterSource() : cModuleSource("cModuleHistory") {}
    cApplicationModule* CreateModule() override { return new GrayGroupCounter(); }
};
// Built during static initialisation, so the source exists before the test makes its core.
cModuleSource* const kGrayCounterSource = new GrayGroupCounterSource();

TEST(GrayscaleCapture, TwoGrayscaleCamerasKeepDeliveringFrameGroups) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(24);
    // The lambda keeps its own copy of subnet, because it stays installed until the end of the
    // test replaces it.
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    auto scene = std::make_shared<S::Scene>(31, 100.0);
    scene->AddCameraRing(2, 4.0, 2.0, {0, 1, 0.3}, 1000, E::EmulatedCameraIntrinsics(S::LensModel::Division),
                         E::EmulatedCameraIntrinsics(S::LensModel::Polynomial));
    S::MarkerTrack ball;
    ball.centre = {0.05, 0.02, -0.04};
    ball.diameter_m = 0.07;
    ball.ball = true;
    scene->AddMarker(ball);
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 20;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    {
        CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        std::unique_ptr<cAppCore> core{cAppCore::Instance()};
        core->SetGroupThreadingEnabled(false);
        TarvexTest::UseSceneCameras(*core, *scene);
        // A failed ASSERT inside UseSceneCameras returns from that helper and not from this test,
        // so the failure is asked for here.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // UseSceneCameras left the cameras in object mode with reconstruction on, so this is a
        // change of mode in a group already at work.
        for (int i = 0; i < core->CameraCount(); ++i)
            core->CameraAt(i)->Device()->SetVideoType(CameraLibrary::kFrameGrayscale);
        core->StartAllDevices();
        // Processes frames on this thread until count more groups have been seen, or 20 seconds
        // have passed. The target is relative: with gGroups at 37 and a count of 20 it is 57. It
        // sleeps only when nothing was pending.
        auto process = [&](int count) {
            const int target = gGroups + count;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (gGroups < target && std::chrono::steady_clock::now() < deadline)
                if (!core->ProcessPendingFrames(true, true)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return gGroups >= target;
        };
        // Every round has its own 20 second limit, so a stall after a good start still fails, and
        // the message tells in which round the groups stopped.
        for (int round = 0; round < 10; ++round) {
            ASSERT_TRUE(process(20)) << "round " << round << " groups " << gGroups << " frames sent "
                                     << rig.Emulator(0).FramesSent() << ", " << rig.Emulator(1).FramesSent();
        }
        // The core goes first, while the manager and the emulated cameras it works with still
        // exist.
        core.reset();
        rig.Kill();
    }
    // The manager was given a pointer to this input, so the input is destroyed after the scope
    // above has ended the manager.
    CameraLibrary::InputManagerEthernet::Destroy();
    CameraLibrary::SetNetworkAdapterSource({});
}

}  // namespace
