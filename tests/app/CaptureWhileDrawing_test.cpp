// Emulated Ethernet cameras streaming at 100 Hz on loopback, with the core's
// frames taken by a worker thread as the main window's frame worker takes
// them, while the drawing side holds what it holds when it draws: the rigid
// bodies' solve lock (the 3D view draws the bodies under it) or every
// camera's latest frame (the camera views draw from them). The worker goes on
// taking frame groups all the while. It used to wait for the solve lock on every pass (for the
// tracked-body count of the status bar), so a slow drawing of the bodies held
// back every frame group, the cameras' frame pools ran dry and the status log
// filled with dropped frames and partial frame groups.

#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/core/StatusEventManager.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/cCameraManagerServices.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "core/ThreadSafety.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/EmulatedSceneCameras.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace E = TarvexEmulator;

const TarvexTest::AppTestEnvironment kEnvironment;

// What the drawing side holds for a while: take it, and give it back.
struct DrawingHold {
    const char* name;
    std::function<void(cAppCore&)> take;
    std::function<void(cAppCore&)> give;
};

std::vector<CameraLibrary::Frame*> gHeldFrames;

// The solve lock is taken by one function and given back by the other, which
// the lock analysis cannot follow.
const DrawingHold kHolds[] = {
    {"SolveLock",
     [](cAppCore& core) TARVEX_NO_THREAD_SAFETY_ANALYSIS { core.ResidualMarkerListener()->Lock(); },
     [](cAppCore& core) TARVEX_NO_THREAD_SAFETY_ANALYSIS { core.ResidualMarkerListener()->Unlock(); }},
    {"LatestFrames",
     [](cAppCore& core) {
         for (int i = 0; i < core.CameraCount(); ++i)
             if (CameraLibrary::Frame* frame = core.CameraAt(i)->AcquireLatestFrame()) gHeldFrames.push_back(frame);
     },
     [](cAppCore&) {
         for (CameraLibrary::Frame* frame : gHeldFrames) frame->Release();
         gHeldFrames.clear();
     }},
};

class CaptureWhileDrawing : public ::testing::TestWithParam<DrawingHold> {};

// The status log's lost-frame entries since `since` (camera-manager
// seconds), for the failure message.
std::string LostFrameEvents(cAppCore& core, double since) {
    std::vector<Fennick::StatusEvent> events;
    core.StatusEventManager()->CopyAllEvents(events);
    std::string lost;
    for (const Fennick::StatusEvent& event : events)
        if (event.time >= since && (event.message == "Dropped Frame" || event.message == "Partial Frame Group Delivered"))
            lost += " " + event.message + " (device " + std::to_string(event.source) + ")";
    return lost;
}

TEST_P(CaptureWhileDrawing, EveryFrameGroupComesWhileTheDrawingHoldsOn) {
    const DrawingHold& hold = GetParam();
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(31);
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    auto scene = TarvexTest::FourCameraScene(37, {{0.0, 1.0, 0.0}, {0.3, 1.2, -0.2}});
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 100;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    {
        CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        std::unique_ptr<cAppCore> core{cAppCore::Instance()};
        TarvexTest::UseSceneCameras(*core, *scene);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        core->StartAllDevices();

        // The frame worker: every pass takes what is pending. It asks for
        // the priority the window's frame worker asks for.
        std::atomic<bool> stop{false};
        std::atomic<int> groups{0};
        std::thread worker([&] {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
            while (!stop) {
                if (core->ProcessPendingFrames(true, true)) {
                    ++groups;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
        auto groupsCome = [&](int count) {
            const int target = groups + count;
            return TarvexTest::Eventually([&] {
                core->UpdateHealthMonitors();
                return groups >= target;
            }, std::chrono::seconds(30));
        };
        // The cameras' start is not watched: they join one after the other.
        EXPECT_TRUE(groupsCome(100));
        const double since = CameraLibrary::CameraManagerTimeStamp();
        for (int round = 0; round < 2; ++round) {
            hold.take(*core);
            const int before = groups;
            // Four tenths of a second of held drawing: forty frames of each
            // camera, more than its frame pool and the synchroniser's group
            // pool hold.
            const auto released = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
            TarvexTest::Eventually([&] {
                core->UpdateHealthMonitors();
                return std::chrono::steady_clock::now() >= released;
            });
            const int taken = groups - before;
            hold.give(*core);
            // Forty frame groups came meanwhile; a worker held up took none.
            EXPECT_GE(taken, 5) << "round " << round << ": frame groups taken while the drawing held on; lost frames in the status log:"
                                << LostFrameEvents(*core, since);
            EXPECT_TRUE(groupsCome(50)) << "round " << round;
        }
        stop = true;
        worker.join();
        core.reset();
        rig.Kill();
    }
    CameraLibrary::InputManagerEthernet::Destroy();
    CameraLibrary::SetNetworkAdapterSource({});
}

INSTANTIATE_TEST_SUITE_P(Holds, CaptureWhileDrawing, ::testing::ValuesIn(kHolds),
                         [](const ::testing::TestParamInfo<DrawingHold>& info) { return std::string(info.param.name); });

}  // namespace
