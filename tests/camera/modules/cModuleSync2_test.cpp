#include "camera/modules/cModuleSync2.h"

#include "tests/camera/modules/SyncTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CameraLibrary;
using namespace TarvexTest;

class Sync2Fixture : public testing::Test {
protected:
    void MakeCameras(int n) {
        for (int i = 0; i < n; ++i) {
            cameras.push_back(std::make_unique<SyncCamera>(1000 + i));
            sync->AddCamera(cameras.back().get(), 10 + i);
        }
    }
    void SetUp() override {
        manager.SetTime(1.0);
        sync = std::make_unique<cModuleSync2>();
        sync->AddListener(&consumer);
    }
    void TearDown() override {
        consumer.ReleaseHeld();
        sync.reset();
        for (auto& camera : cameras) EXPECT_EQ(FreeFrameCount(*camera), 10);
    }
    std::vector<int> DeliveredIDs() {
        std::vector<int> ids;
        for (const SeenGroup& g : consumer.TakeAll(*sync)) ids.push_back(g.groupID);
        return ids;
    }
    int CameraReports(int camera, int code) { return Reports(cameras[camera]->HealthMonitor(), code); }

    FakeCameraManager manager;
    std::vector<std::unique_ptr<SyncCamera>> cameras;
    GroupConsumer consumer;
    std::unique_ptr<cModuleSync2> sync;
};

TEST_F(Sync2Fixture, CompleteDeliveryWaitsForEveryFrameUntilThePendingListOverflows) {
    MakeCameras(2);
    sync->SetDeliveryPolicy(cModuleSync2::kCompleteDelivery);
    Replay(manager, cameras, {{0, 1, 2, 1.0}});
    EXPECT_TRUE(DeliveredIDs().empty());
    Replay(manager, cameras, {{1, 1, 2, 1.001}});
    EXPECT_EQ(DeliveredIDs(), std::vector<int>{1});
    // Camera 1 stays silent for id 2; ids 3 to 5 complete behind it.
    Replay(manager, cameras,
           {{0, 2, 2, 1.01}, {0, 3, 2, 1.02}, {1, 3, 2, 1.02}, {0, 4, 2, 1.03}, {1, 4, 2, 1.03},
            {0, 5, 2, 1.04}, {1, 5, 2, 1.04}});
    EXPECT_TRUE(DeliveredIDs().empty());
    EXPECT_EQ(sync->PendingCount(), 4);
    // A fifth id: the oldest goes out partial, then one complete group per frame.
    Replay(manager, cameras, {{0, 6, 2, 1.05}});
    auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].frameIDs, std::vector<int>{2});
    EXPECT_EQ(groups[1].frameIDs, (std::vector<int>{3, 3}));
    EXPECT_EQ(Reports(*sync, kHealthSynchronizerQueueOverflow), 1);
    EXPECT_EQ(Reports(*sync, kHealthPartialFrameGroup), 1);
    EXPECT_EQ(CameraReports(1, kHealthDroppedFrame), 1);
    EXPECT_EQ(CameraReports(0, kHealthDroppedFrame), 0);
    Replay(manager, cameras, {{1, 6, 2, 1.05}, {0, 7, 2, 1.06}, {1, 7, 2, 1.06}});
    EXPECT_EQ(DeliveredIDs(), (std::vector<int>{4, 5, 6}));
}

// A recorded group is replayed with its frame count: a group recorded short
// goes out with the frames it has, and the groups after it are not held back.
TEST_F(Sync2Fixture, ReplayedGroupsAreCompleteWithTheFramesTheyHold) {
    MakeCameras(3);
    sync->SetDeliveryPolicy(cModuleSync2::kCompleteDelivery);
    sync->SetRequiredFrameCount(1);
    Replay(manager, cameras, {{1, 7, 2, 1.0}});
    auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].frameIDs, std::vector<int>{7});
    for (int camera = 0; camera < 3; ++camera) {
        sync->SetRequiredFrameCount(3);
        Replay(manager, cameras, {{camera, 8, 2, 1.01}});
    }
    EXPECT_EQ(DeliveredIDs(), std::vector<int>{8});
    EXPECT_EQ(sync->PendingCount(), 0);
    // Live frames afterwards wait for every camera again.
    Replay(manager, cameras, {{0, 9, 2, 1.02}, {1, 9, 2, 1.02}});
    EXPECT_TRUE(DeliveredIDs().empty());
    Replay(manager, cameras, {{2, 9, 2, 1.02}});
    EXPECT_EQ(DeliveredIDs(), std::vector<int>{9});
}

// Complete delivery holds a group short of a frame that could not be decoded
// and the groups behind it; DeliverNow lets the replayed group go at once,
// after the older ones, and leaves newer ones waiting.
TEST_F(Sync2Fixture, DeliverNowLetsAReplayedGroupAndTheOlderOnesGo) {
    MakeCameras(2);
    sync->SetDeliveryPolicy(cModuleSync2::kCompleteDelivery);
    Replay(manager, cameras, {{0, 3, 2, 1.0}, {0, 4, 2, 1.01}, {1, 4, 2, 1.01}, {0, 5, 2, 1.02}});
    EXPECT_TRUE(DeliveredIDs().empty());
    sync->DeliverNow(9);
    EXPECT_TRUE(DeliveredIDs().empty());
    sync->DeliverNow(4);
    auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].frameIDs, std::vector<int>{3});
    EXPECT_EQ(groups[1].frameIDs, (std::vector<int>{4, 4}));
    EXPECT_EQ(sync->PendingCount(), 1);
    Replay(manager, cameras, {{1, 5, 2, 1.02}});
    EXPECT_EQ(DeliveredIDs(), std::vector<int>{5});
}

TEST_F(Sync2Fixture, TimelyDeliveryFlushesOlderGroupsWhenANewerIdStarts) {
    MakeCameras(2);
    sync->SetDeliveryPolicy(cModuleSync2::kTimelyDelivery);
    Replay(manager, cameras, {{0, 1, 2, 1.0}, {1, 1, 2, 1.0}});
    EXPECT_EQ(DeliveredIDs(), std::vector<int>{1});
    Replay(manager, cameras, {{0, 2, 2, 1.01}, {0, 3, 2, 1.02}});
    auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].frameIDs, std::vector<int>{2});
    EXPECT_EQ(Reports(*sync, kHealthPartialFrameGroup), 1);
    EXPECT_EQ(CameraReports(1, kHealthDroppedFrame), 1);
    Replay(manager, cameras, {{1, 3, 2, 1.02}});
    EXPECT_EQ(DeliveredIDs(), std::vector<int>{3});
}

TEST_F(Sync2Fixture, AutomaticFallsBackToCompleteDeliveryWhileFramesArriveLate) {
    MakeCameras(2);
    sync->SetDeliveryPolicy(cModuleSync2::kAutomatic);
    // Camera 1's frame of each id comes after camera 0's frame of the next.
    double t = 1.0;
    int id = 1;
    for (; id < 100; ++id, t += 0.01) {
        Replay(manager, cameras, {{0, id + 1, 2, t}, {1, id, 2, t + 0.001}});
        consumer.TakeAll(*sync);
    }
    EXPECT_TRUE(sync->FallbackActive());
    // On time again: once no late frame is left in the meter, back to timely.
    for (id += 1; id < 500 && sync->FallbackActive(); ++id, t += 0.01) {
        Replay(manager, cameras, {{0, id, 2, t}, {1, id, 2, t + 0.001}});
        consumer.TakeAll(*sync);
    }
    EXPECT_FALSE(sync->FallbackActive());
}

TEST_F(Sync2Fixture, FramesOfType99NeitherFlushNorMakeOthersLate) {
    MakeCameras(2);
    sync->SetDeliveryPolicy(cModuleSync2::kTimelyDelivery);
    Replay(manager, cameras, {{0, 1, 2, 1.0}, {1, 2, 99, 1.0}});
    EXPECT_EQ(sync->PendingCount(), 2);
    EXPECT_TRUE(DeliveredIDs().empty());
    Replay(manager, cameras, {{1, 1, 2, 1.0}});
    // A regular frame flushes the older group (complete now); group 2 waits.
    EXPECT_EQ(DeliveredIDs(), std::vector<int>{1});
}

TEST_F(Sync2Fixture, ACameraOutsideSynchronisationJoinsTheNewestGroupWithoutCounting) {
    MakeCameras(3);
    cameras[2]->participates = false;
    sync->SetDeliveryPolicy(cModuleSync2::kCompleteDelivery);
    Replay(manager, cameras, {{0, 1, 2, 1.0}, {2, 77, 2, 1.0}, {1, 1, 2, 1.0}});
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].frameIDs, (std::vector<int>{1, 1, 77}));
    EXPECT_EQ(groups[0].cameraIndices, (std::vector<int>{10, 11, 12}));
}

// Cameras switched to grayscale leave the synchronisation: a group opened
// before the switch (one camera's frame in, the other's on its way) waits for
// no frame of theirs, and their frames, which join the newest group, keep
// going out one group each rather than piling into that one group for good.
class Sync2LeavingCameras : public Sync2Fixture, public testing::WithParamInterface<int> {};

TEST_P(Sync2LeavingCameras, AGroupOpenedBeforeTheCamerasLeftIsNotWaitedFor) {
    MakeCameras(2);
    sync->SetDeliveryPolicy(GetParam());
    Replay(manager, cameras, {{0, 40, 2, 1.0}});
    EXPECT_TRUE(DeliveredIDs().empty());
    for (auto& camera : cameras) camera->participates = false;
    double t = 1.01;
    for (int frame = 0; frame < 6; ++frame, t += 0.01) {
        Replay(manager, cameras, {{frame % 2, 0, 1, t}});
        const auto groups = consumer.TakeAll(*sync);
        ASSERT_EQ(groups.size(), 1u) << "frame " << frame;
        EXPECT_EQ(groups[0].cameraIndices.back(), 10 + frame % 2);
    }
    EXPECT_EQ(sync->PendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Policies, Sync2LeavingCameras,
                         testing::Values(cModuleSync2::kTimelyDelivery, cModuleSync2::kAutomatic,
                                         cModuleSync2::kCompleteDelivery));

TEST_F(Sync2Fixture, FrameIdsOfZeroOrFarFromThePendingGroupsAreOutOfBand) {
    MakeCameras(3);
    sync->SetDeliveryPolicy(cModuleSync2::kTimelyDelivery);
    Replay(manager, cameras, {{0, 500, 2, 1.0}, {1, 500, 2, 1.0}, {2, 10, 2, 1.0}});
    EXPECT_EQ(CameraReports(2, kHealthOutOfBandFrameID), 1);
    EXPECT_EQ(CameraReports(0, kHealthOutOfBandFrameID), 0);
    Replay(manager, cameras, {{0, 0, 2, 1.0}, {1, 0, 2, 1.0}});
    EXPECT_EQ(CameraReports(0, kHealthOutOfBandFrameID), 1);
    consumer.TakeAll(*sync);
}

struct SyncDeviceCase {
    const char* name;
    bool syncDevice;
    std::vector<int> delivered;
    int missingTelemetry;
};

class Sync2SyncDevice : public Sync2Fixture, public testing::WithParamInterface<SyncDeviceCase> {};

TEST_P(Sync2SyncDevice, AMissingSyncDeviceFrameDropsTheGroup) {
    const SyncDeviceCase& c = GetParam();
    cameras.push_back(std::make_unique<SyncCamera>(1000));
    cameras.push_back(std::make_unique<SyncCamera>(1001));
    cameras[1]->ethernet = true;
    cameras[1]->syncDevice = c.syncDevice;
    for (int i = 0; i < 2; ++i) sync->AddCamera(cameras[i].get(), i);
    sync->SetDeliveryPolicy(cModuleSync2::kTimelyDelivery);
    Replay(manager, cameras, {{0, 1, 2, 1.0}, {0, 2, 2, 1.01}});
    EXPECT_EQ(DeliveredIDs(), c.delivered);
    EXPECT_EQ(CameraReports(1, kHealthDroppedFrame), 1);
    EXPECT_EQ(CameraReports(1, kHealthMissingSyncTelemetry), c.missingTelemetry);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sync2SyncDevice,
                         testing::Values(SyncDeviceCase{"WithSyncDevice", true, {}, 1},
                                         SyncDeviceCase{"WithoutSyncDevice", false, {1}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sync2Fixture, TelemetryCarriesTheGroupTime) {
    MakeCameras(2);
    cameras[1]->syncDevice = true;
    sync->SetDeliveryPolicy(cModuleSync2::kCompleteDelivery);
    // Device ticks at 1 MHz: 50 s and 50.01 s, while the manager's clock reads 1.x s.
    Replay(manager, cameras,
           {{0, 1, 2, 1.000}, {1, 1, 2, 1.004, 50000000}, {0, 2, 2, 1.010},
            {1, 2, 2, 1.013, 50010000}});
    auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_DOUBLE_EQ(groups[0].timeStamp, 50.0);
    EXPECT_DOUBLE_EQ(groups[1].timeStamp, 50.01);
    EXPECT_EQ(groups[1].frameTimes, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(sync->FrameSpread(), 0.0);
    // Telemetry stops: the clock goes on from the last offset (50.01 at 1.013).
    Replay(manager, cameras, {{0, 3, 2, 1.020}, {1, 3, 2, 1.023}});
    groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_NEAR(groups[0].timeStamp, 50.02, 1e-9);
}

TEST_F(Sync2Fixture, TelemetryOfACameraThatIsNoSyncDeviceIsIgnored) {
    MakeCameras(2);
    Replay(manager, cameras, {{0, 1, 2, 1.000}, {1, 1, 2, 1.004, 50000000}});
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_DOUBLE_EQ(groups[0].timeStamp, 1.002);
}

TEST_F(Sync2Fixture, FrameHistoryLeavesOutTheTwoNewestIds) {
    MakeCameras(2);
    cameras[0]->cameraID = 3;
    Replay(manager, cameras,
           {{0, 1, 2, 1.000}, {1, 1, 2, 1.002}, {0, 2, 2, 1.010}, {1, 2, 2, 1.011},
            {0, 3, 2, 1.020}, {1, 4, 2, 1.030}});
    std::vector<FrameHistoryEntry> list(5);
    sync->GetFrameHistory(list);
    ASSERT_EQ(list.size(), 4u);
    // Descending by id, then by camera number (camera 1 has no id: its serial).
    EXPECT_EQ(list[0].frameID, 2);
    EXPECT_EQ(list[0].cameraNumber, 1001);
    EXPECT_EQ(list[1].cameraNumber, 3);
    EXPECT_EQ(list[3].frameID, 1);
    // Milliseconds relative to the newest id's frame (1.030 s).
    EXPECT_NEAR(list[0].arrivalTime, -19.0, 1e-6);
    EXPECT_NEAR(list[3].arrivalTime, -30.0, 1e-6);
    EXPECT_EQ(list[2].frameIDValue, 1.0);
    consumer.TakeAll(*sync);
}

// The delivery log lists every frame offered, the newest first, in
// milliseconds, by the camera's place in the chain (its serial without one);
// the first synchroniser keeps none.
TEST_F(Sync2Fixture, FrameDeliveryLogListsTheFramesNewestFirst) {
    MakeCameras(2);
    cameras[0]->cameraID = 3;
    Replay(manager, cameras, {{0, 1, 2, 1.000}, {1, 1, 2, 1.002}, {0, 2, 2, 1.010}, {1, 2, 2, 1.011}});
    std::vector<FrameDelivery> log(7);
    sync->FrameDeliveryLog(log);
    ASSERT_EQ(log.size(), 4u);
    const int keys[4] = {2, 2, 1, 1}, indices[4] = {1001, 3, 1001, 3};
    const double times[4] = {1011, 1010, 1002, 1000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].groupKey, keys[i]) << i;
        EXPECT_EQ(log[i].syncIndex, indices[i]) << i;
        EXPECT_NEAR(log[i].timeMs, times[i], 1e-6) << i;
    }
    consumer.TakeAll(*sync);
    cModuleSync first;
    first.FrameDeliveryLog(log);
    EXPECT_TRUE(log.empty());
}

class SyncDebugFile : public Sync2Fixture {
protected:
    void SetUp() override {
        Sync2Fixture::SetUp();
        std::filesystem::create_directories(data.PathOf("share/Brevant"));
    }
    std::string Read() {
        std::ifstream in(data.PathOf("share/Brevant/syncdebug.csv"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists() { return std::filesystem::exists(data.PathOf("share/Brevant/syncdebug.csv")); }

    TempFolder data;
    ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", data.PathOf("share")};
};

TEST_F(SyncDebugFile, IsWrittenAfterPartialGroupsFromTwoHundredFramesAtMostEveryFiveSeconds) {
    MakeCameras(2);
    cameras[0]->SetCameraName("Left");
    cameras[0]->cameraID = 1;
    cameras[1]->SetCameraName("Right");
    cameras[1]->cameraID = 2;
    sync->SetDeliveryPolicy(cModuleSync2::kTimelyDelivery);
    // Camera 1 misses every tenth id, so each of those goes out partial when
    // camera 0's next id arrives.
    std::vector<ScriptedFrame> script;
    for (int id = 1; id <= 111; ++id) {
        const double t = 10.0 + id * 0.01;
        script.push_back({0, id, 2, t});
        if (id % 10 != 0) script.push_back({1, id, 2, t + 0.002});
    }
    const auto drain = [&] { consumer.TakeAll(*sync); };
    const auto firstPart = std::vector<ScriptedFrame>(script.begin(), script.begin() + 150);
    Replay(manager, cameras, firstPart, drain);
    EXPECT_FALSE(Exists());  // partials reported, but fewer than 200 frames seen
    Replay(manager, cameras, std::vector<ScriptedFrame>(script.begin() + 150, script.end()), drain);
    ASSERT_TRUE(Exists());

    // Written when camera 0's id 111 flushed id 110, the first partial group
    // after 200 frames: the file holds the 200 frames up to that one.
    const std::string file = Read();
    std::istringstream lines(file);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    // Part 1: groups of one id, each preceded by an empty line.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], "");
    int firstID = 0;
    ASSERT_EQ(std::sscanf(all[1].c_str(), "%d,", &firstID), 1);
    EXPECT_TRUE(all[1].find(",0.000,") != std::string::npos) << all[1];
    // The remaining fixed parts.
    const auto find = [&](const std::string& text) {
        return std::find(all.begin(), all.end(), text) - all.begin();
    };
    const auto cameraLine = find("Camera #1, Left");
    ASSERT_LT(cameraLine, (long)all.size());
    EXPECT_EQ(all[cameraLine + 1], "Camera #2, Right");
    EXPECT_EQ(all[cameraLine - 1], "");
    EXPECT_EQ(all[cameraLine - 2].rfind("Partial Frame Group Delivered.  Incoming frame rate: ", 0),
              0u);
    EXPECT_NE(all[cameraLine - 2].find(" FPS,:,"), std::string::npos);
    EXPECT_EQ(all[cameraLine - 3], "");
    EXPECT_EQ(all[cameraLine - 4], "");
    EXPECT_EQ(all[cameraLine + 2], "");
    EXPECT_EQ(all[cameraLine + 3], "");
    EXPECT_EQ(all[cameraLine + 4], "Incoming Frame History to Synchronizer");
    EXPECT_EQ(all[cameraLine + 5], "--------------------------------------");
    const size_t historyStart = cameraLine + 6;
    ASSERT_EQ(all.size(), historyStart + 200);
    // Part 5: the history in arrival order; the last line is the newest frame.
    char expected[160];
    std::snprintf(expected, sizeof(expected),
                  "TimeStamp,%.4f,Camera,%3d,Serial,%6d,FrameID,%10d,Frame Video Type,%d",
                  (10.0 + 111 * 0.01) * 1000.0, 1, 1000, 111, 2);
    EXPECT_EQ(all.back(), expected);
    // Part 1 holds the same 200 frames, sorted by id then camera, with times
    // relative to the first.
    std::vector<std::string> part1;
    for (size_t i = 0; i + 4 < static_cast<size_t>(cameraLine); ++i)
        if (!all[i].empty()) part1.push_back(all[i]);
    EXPECT_EQ(part1.size(), 200u);
    std::snprintf(expected, sizeof(expected), "%d,%.3f,%d", 111,
                  (10.0 + 111 * 0.01 - (10.0 + firstID * 0.01)) * 1000.0, 1);
    EXPECT_EQ(part1.back(), expected);

    // Not again within 5 s, even with more partial groups.
    std::filesystem::remove(data.PathOf("share/Brevant/syncdebug.csv"));
    std::vector<ScriptedFrame> more;
    for (int id = 112; id <= 131; ++id) more.push_back({0, id, 2, 11.0 + id * 0.01});
    Replay(manager, cameras, more, drain);
    EXPECT_FALSE(Exists());
    Replay(manager, cameras, {{0, 132, 2, 17.0}, {0, 133, 2, 17.01}}, drain);
    EXPECT_TRUE(Exists());
}

TEST_F(SyncDebugFile, IsNotWrittenWithoutTheApplicationFolder) {
    std::filesystem::remove_all(data.PathOf("share/Brevant"));
    MakeCameras(2);  // camera 1 stays silent: every group goes out partial
    sync->SetDeliveryPolicy(cModuleSync2::kTimelyDelivery);
    std::vector<ScriptedFrame> script;
    for (int id = 1; id <= 220; ++id) script.push_back({0, id, 2, 10.0 + id * 0.03});
    Replay(manager, cameras, script, [&] { consumer.TakeAll(*sync); });
    EXPECT_FALSE(std::filesystem::exists(data.PathOf("share/Brevant")));
    EXPECT_TRUE(std::filesystem::exists(data.PathOf("share")));
}

// Eight cameras deliver on their own threads at 240 Hz while a consumer takes
// and releases groups; afterwards every frame is back in its pool.
TEST(cModuleSync2Threads, EightCamerasAndAConsumer) {
    FakeCameraManager manager;
    std::vector<std::unique_ptr<SyncCamera>> cameras;
    for (int i = 0; i < 8; ++i) cameras.push_back(std::make_unique<SyncCamera>(100 + i));
    struct Consumer : cModuleSyncListener {
        void OnFrameGroupAvailable() override {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++available;
            }
            changed.notify_one();
        }
        std::mutex mutex;
        std::condition_variable changed;
        int available = 0;
    } consumer;
    std::atomic<bool> producing{true};
    std::atomic<int> taken{0};
    {
        cModuleSync2 sync;
        sync.AddListener(&consumer);
        for (int i = 0; i < 8; ++i) sync.AddCamera(cameras[i].get(), i);
        std::thread reader([&] {
            for (;;) {
                std::unique_lock<std::mutex> lock(consumer.mutex);
                consumer.changed.wait_for(lock, std::chrono::milliseconds(20),
                                          [&] { return consumer.available > 0 || !producing; });
                consumer.available = 0;
                lock.unlock();
                while (FrameGroup* group = sync.NextFrameGroup()) {
                    for (int i = 0; i < group->Count(); ++i) group->GetFrame(i)->Release();
                    group->Release();
                    ++taken;
                }
                if (!producing) break;
            }
        });
        std::vector<std::thread> producers;
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < 8; ++c) {
            producers.emplace_back([&, c] {
                auto frame = std::make_unique<Frame>();
                for (int id = 1; id <= 120; ++id) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(id * 4167));
                    frame->Reset();
                    frame->SetFrameID(id);
                    frame->SetFrameType(2);
                    cameras[c]->InjectFrame(frame.get());
                }
            });
        }
        for (auto& p : producers) p.join();
        producing = false;
        consumer.changed.notify_one();
        reader.join();
        EXPECT_GT(taken.load(), 0);
    }
    for (auto& camera : cameras) EXPECT_EQ(FreeFrameCount(*camera), 10);
}

// The camera group sets the delivery policy before every frame group it
// takes, on its own thread, while the cameras' threads offer frames under
// the camera-list lock (and tell the listeners of a new group inside it).
// Setting the policy must not wait for them: a consumer held there let the
// pool's groups run out at 24 cameras and 240 Hz.
TEST(cModuleSync2Threads, SettingTheDeliveryPolicyDoesNotWaitForACameraOfferingAFrame) {
    FakeCameraManager manager;
    manager.SetTime(1.0);
    std::vector<std::unique_ptr<SyncCamera>> cameras;
    cameras.push_back(std::make_unique<SyncCamera>(100));
    struct HeldListener : cModuleSyncListener {
        void OnFrameGroupAvailable() override {
            std::unique_lock<std::mutex> lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        // Waits for the condition or a minute (a loaded machine).
        bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, timeout, condition);
        }
        void Notify(bool& flag) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                flag = true;
            }
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool released = false;
        bool policySet = false;
    } listener;
    {
        cModuleSync2 sync;
        sync.AddListener(&listener);
        sync.AddCamera(cameras[0].get(), 0);
        sync.SetDeliveryPolicy(cModuleSync2::kCompleteDelivery);
        // The camera's one frame completes a group; the camera's thread then
        // waits in the listener, inside the camera-list lock.
        std::thread cameraThread([&] { Replay(manager, cameras, {{0, 1, 2, 1.0}}); });
        ASSERT_TRUE(listener.WaitFor([&] { return listener.inside; }));
        std::thread consumer([&] {
            sync.SetDeliveryPolicy(cModuleSync2::kTimelyDelivery);
            listener.Notify(listener.policySet);
        });
        EXPECT_TRUE(listener.WaitFor([&] { return listener.policySet; }, std::chrono::seconds(10)))
            << "the policy was set only once the camera's thread left the lock";
        listener.Notify(listener.released);
        consumer.join();
        cameraThread.join();
        EXPECT_EQ(sync.DeliveryPolicy(), cModuleSync2::kTimelyDelivery);
        while (FrameGroup* group = sync.NextFrameGroup()) group->Release();
    }
    EXPECT_EQ(FreeFrameCount(*cameras[0]), 10);
}

}  // namespace
