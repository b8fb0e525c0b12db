// The ball tracker on the live path, without hardware: an emulated Ethernet
// camera in grayscale or MJPEG mode films a synthetic scene holding one bright ball;
// the core hands their frame groups to its ball tracker module, which finds
// the ball where each camera sees it.

#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cModuleFactory.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "modules/balltracker/cModuleBallTracker.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/EmulatedSceneCameras.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

const TarvexTest::AppTestEnvironment kEnvironment;

const Eigen::Vector3d kBall(0.05, 0.02, -0.04);
constexpr int kCameras = 1;

// Counts the frame groups the core hands to the modules; it comes before the
// ball tracker in module order.
class GroupCounter : public cApplicationModule {
public:
    static inline GroupCounter* sLatest = nullptr;
    GroupCounter() { sLatest = this; }
    ~GroupCounter() override {
        if (sLatest == this) sLatest = nullptr;
    }
    int ModuleType() override { return 902; }
    void OnFrameGroup(int, int, int count, CameraLibrary::Frame** frames) override {
        ++groups;
        for (int i = 0; i < count; ++i)
            if (frames[i] != nullptr) frameTypes.insert(frames[i]->FrameType());
    }
    int groups = 0;  // the test's own thread processes the frames
    std::set<int> frameTypes;
};

class GroupCounterSource : public cModuleSource {
public:
    GroupCounterSource() : cModuleSource("cModuleHistory") {}
    cApplicationModule* CreateModule() override { return new GroupCounter(); }
};
cModuleSource* const kCounterSource = new GroupCounterSource();

// The tracker's window: keeps, for every frame group it is told of (by the
// group's number), the result table and the tracker's frame counter.
class TableRecorder : public cBallTrackerView {
public:
    struct Seen {
        int counter = 0;
        std::vector<BallTrackerResult> records;
    };
    explicit TableRecorder(cModuleBallTracker& module) : mModule(module) {}
    bool IsVisible() const override { return true; }
    void RefreshResults() override {
        Seen seen;
        seen.counter = mModule.FrameCounter();
        mModule.ReadResults([&](const BallTrackerResultTable& table) {
            seen.records.assign(table.records, table.records + table.count);
        });
        tables[GroupCounter::sLatest->groups] = seen;
    }
    void RefreshCameraList() override { ++cameraLists; }
    void ShowFailure(const std::string&) override { ++failures; }
    void* NativeWindow() override { return this; }

    std::map<int, Seen> tables;  // by frame-group number
    int cameraLists = 0;
    int failures = 0;

private:
    cModuleBallTracker& mModule;
};

std::shared_ptr<S::Scene> BallScene() {
    auto scene = std::make_shared<S::Scene>(31, 100.0);
    // Off the world's z = 0 plane: a camera position with a third coordinate of
    // exactly 0 counts as uncalibrated.
    scene->AddCameraRing(kCameras, 4.0, 2.0, {0, 1, 0.3}, 1000, E::EmulatedCameraIntrinsics(S::LensModel::Division),
                         E::EmulatedCameraIntrinsics(S::LensModel::Polynomial));
    S::MarkerTrack ball;
    ball.centre = kBall;
    ball.diameter_m = 0.07;  // about 6 pixels in radius at the cameras' distance
    ball.ball = true;
    scene->AddMarker(ball);
    return scene;
}

struct VideoMode {
    const char* name;
    int videoType;
};

class BallTrackerEndToEnd : public ::testing::TestWithParam<VideoMode> {};

TEST_P(BallTrackerEndToEnd, RunsFindTheBallInEveryCamerasImage) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(23);
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    std::shared_ptr<S::Scene> scene = BallScene();
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 20;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    {
        CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        // The process-wide core: the one the module interface forwards to.
        std::unique_ptr<cAppCore> core{cAppCore::Instance()};
        core->SetGroupThreadingEnabled(false);
        TarvexTest::UseSceneCameras(*core, *scene);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        for (int i = 0; i < core->CameraCount(); ++i)
            core->CameraAt(i)->Device()->SetVideoType(GetParam().videoType);
        core->StartAllDevices();

        auto* tracker = dynamic_cast<cModuleBallTracker*>(core->ModuleByID(4));
        ASSERT_NE(tracker, nullptr);
        ASSERT_NE(GroupCounter::sLatest, nullptr);
        TableRecorder* view = nullptr;
        cModuleBallTracker::SetWindowFactory([&view](cModuleBallTracker& module, void*) {
            auto made = std::make_unique<TableRecorder>(module);
            view = made.get();
            return std::unique_ptr<cBallTrackerView>(std::move(made));
        });
        tracker->CreatePaneWindow(nullptr);
        cModuleBallTracker::SetWindowFactory({});
        ASSERT_NE(view, nullptr);

        // Processes frame groups on this thread (the modules' frame thread)
        // until `count` more have reached the modules (two minutes at most).
        auto processGroups = [&](int count) {
            const int target = GroupCounter::sLatest->groups + count;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (GroupCounter::sLatest->groups < target && std::chrono::steady_clock::now() < deadline)
                if (!core->ProcessPendingFrames(true, true)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return GroupCounter::sLatest->groups >= target;
        };

        // Image frame groups flow; without a run nothing is processed.
        ASSERT_TRUE(processGroups(5)) << "frames sent " << rig.Emulator(0).FramesSent() << ", "
                                      << rig.Emulator(1).FramesSent();
        for (const auto& [group, seen] : view->tables) EXPECT_TRUE(seen.records.empty()) << group;
        EXPECT_TRUE(tracker->Finders().empty());
        // The cameras send the images of the mode asked for.
        GroupCounter::sLatest->frameTypes.clear();
        ASSERT_TRUE(processGroups(2));
        EXPECT_EQ(GroupCounter::sLatest->frameTypes, std::set<int>{GetParam().videoType});

        // A run of ten with raw tracking off: frame groups 6 to 14 after the
        // start are processed; the window hears of them and, after the 15th
        // ended the run, of every idle group.
        view->tables.clear();
        int start = GroupCounter::sLatest->groups;
        tracker->StartRun(10);
        ASSERT_TRUE(processGroups(25));
        std::set<int> processed, idle, withCircles;
        for (const auto& [group, seen] : view->tables) {
            const int n = group - start;
            if (seen.counter == n && n < 15) processed.insert(n);
            if (seen.counter == 15 && n > 15) idle.insert(n);
            if (!seen.records.empty()) withCircles.insert(n);
        }
        EXPECT_EQ(processed, (std::set<int>{6, 7, 8, 9, 10, 11, 12, 13, 14}));
        EXPECT_EQ(idle.size(), 10u);
        EXPECT_EQ(view->tables.size(), 19u);
        EXPECT_TRUE(tracker->RunFinished());
        // Circles only from processed groups, most of them (a grayscale row
        // lost on loopback arrives white and may spoil a frame).
        for (int n : withCircles) EXPECT_TRUE(processed.count(n)) << n;
        EXPECT_GE(withCircles.size(), 5u);

        // Each camera finds the ball where it sees it.
        std::map<int, Eigen::Vector2d> truth;
        for (const S::SyntheticCamera& camera : scene->Cameras()) truth[camera.Serial()] = *camera.Project(kBall);
        std::set<int> serials;
        for (const auto& [group, seen] : view->tables)
            for (const BallTrackerResult& r : seen.records) {
                const int serial = static_cast<int>(r.cameraSerial);
                serials.insert(serial);
                ASSERT_TRUE(truth.count(serial)) << serial;
                EXPECT_NEAR(r.x, truth[serial].x(), 0.5) << serial;
                EXPECT_NEAR(r.y, truth[serial].y(), 0.5) << serial;
                EXPECT_NEAR(r.radius, 6.0, 1.0);
                EXPECT_LT(r.fitError, 0.7);
            }
        EXPECT_EQ(serials.size(), static_cast<std::size_t>(kCameras));

        // Both cameras joined the finder list, and the window heard of each.
        std::set<int> finderSerials;
        for (BallTracker::BallFinder* finder : tracker->Finders()) finderSerials.insert(finder->CameraSerial());
        EXPECT_EQ(finderSerials, serials);
        EXPECT_EQ(view->cameraLists, kCameras);
        EXPECT_EQ(view->failures, 0);

        // With raw tracking on, processing goes on past the run's end.
        view->tables.clear();
        start = GroupCounter::sLatest->groups;
        tracker->SetRawTracking(true);
        tracker->StartRun(10);
        ASSERT_TRUE(processGroups(30));
        int lateCircles = 0;
        for (const auto& [group, seen] : view->tables) {
            EXPECT_EQ(seen.counter, group - start);
            if (group - start > 20 && !seen.records.empty()) ++lateCircles;
        }
        EXPECT_EQ(tracker->FrameCounter(), 30);
        EXPECT_GE(lateCircles, 3);
        EXPECT_FALSE(tracker->RunFinished());

        core.reset();
        rig.Kill();
    }
    CameraLibrary::InputManagerEthernet::Destroy();
    CameraLibrary::SetNetworkAdapterSource({});
}

// MJPEG images are decoded once per frame before the finder reads them.
INSTANTIATE_TEST_SUITE_P(VideoModes, BallTrackerEndToEnd,
                         ::testing::Values(VideoMode{"Grayscale", CameraLibrary::kFrameGrayscale},
                                           VideoMode{"MJPEG", CameraLibrary::kFrameMJPEG}),
                         [](const ::testing::TestParamInfo<VideoMode>& info) { return std::string(info.param.name); });

}  // namespace
