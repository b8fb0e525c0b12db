/*
 * Checks how cModuleSync gathers the frames of several cameras into groups. Frames go in through
 * Replay or straight through OnFrame, wait in the module until their group is complete, and the
 * consumer is notified and fetches the finished groups with TakeAll. Frames are reference counted
 * and mostly come from camera pools of ten, so the fixture ends by counting the pools: a reference
 * that is never given back fails a test whatever else it checks. The last two tests need no
 * fixture and cover the sync rate and a single FrameGroup.
 */
#include "camera/modules/cModuleSync.h"

#include "tests/camera/modules/SyncTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace CameraLibrary;
using namespace TarvexTest;

class SyncFixture : public testing::Test {
protected:
    // Cameras with serials 1000 + i, added with index 10 + i.
    void MakeCameras(int n, bool add = true) {
        // Numbering restarts at 0 on each call, so a second call makes cameras whose serials
        // repeat those of the first; they then differ by pointer, not by serial.
        for (int i = 0; i < n; ++i) {
            cameras.push_back(std::make_unique<SyncCamera>(1000 + i));
            if (add) sync->AddCamera(cameras.back().get(), 10 + i);
        }
    }
    void SetUp() override {
        sync = std::make_unique<cModuleSync>();
        sync->AddListener(&consumer);
    }
    // The order matters: groups still held by the consumer and frames still stored in the module
    // both keep frames out of the pools, so the count of ten is right after both have let go.
    void TearDown() override {
        consumer.ReleaseHeld();
        sync.reset();
        for (auto& camera : cameras) EXPECT_EQ(FreeFrameCount(*camera), 10);
    }

    // Members are destroyed in reverse order, so the module goes before the consumer and the
    // cameras it points to, and the manager goes last.
    FakeCameraManager manager;
    std::vector<std::unique_ptr<SyncCamera>> cameras;
    GroupConsumer consumer;
    std::unique_ptr<cModuleSync> sync;
};

TEST_F(SyncFixture, OneCameraMakesAGroupOfEachFrame) {
    MakeCameras(1);
    // A script row gives the position in cameras, the frame id, a value that is 2 throughout these
    // tests, and the arrival time in seconds.
    Replay(manager, cameras, {{0, 7, 2, 1.0}, {0, 8, 2, 1.01}});
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].frameIDs, std::vector<int>{7});
    EXPECT_EQ(groups[0].frameTimes, std::vector<double>{0.0});
    EXPECT_DOUBLE_EQ(groups[1].timeStamp, 1.01);
    EXPECT_EQ(sync->FrameSpread(), 0.0);
    EXPECT_EQ(consumer.notified, 2);
}

// An id is delivered once all three cameras have sent it, and the group lists its frames in
// camera-list order however they arrived.
TEST_F(SyncFixture, HardwareSynchronisedCamerasGiveOneGroupPerIdInCameraOrder) {
    MakeCameras(3);
    // The frames of each id arrive in a different camera order.
    Replay(manager, cameras,
           {{2, 1, 2, 1.000}, {0, 1, 2, 1.002}, {1, 1, 2, 1.004},
            {1, 2, 2, 1.010}, {2, 2, 2, 1.011}, {0, 2, 2, 1.015},
            {0, 3, 2, 1.020}, {1, 3, 2, 1.020}, {2, 3, 2, 1.020}});
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 3u);
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(groups[g].frameIDs, std::vector<int>(3, g + 1));
        EXPECT_EQ(groups[g].cameraIndices, (std::vector<int>{10, 11, 12}));
        EXPECT_EQ(groups[g].groupID, g + 1);
    }
    // The arrivals 1.000, 1.002 and 1.004 average 1.002, which is the group's time stamp; the
    // latest of them, 1.004, is its arrival time. The frame times below are offsets from the time
    // stamp.
    EXPECT_NEAR(groups[0].timeStamp, 1.002, 1e-9);
    EXPECT_NEAR(groups[0].arrivalTime, 1.004, 1e-9);
    // Offsets in camera-list order: cameras 0, 1, 2 arrived at 1.002, 1.004, 1.000.
    EXPECT_NEAR(groups[0].frameTimes[0], 0.0, 1e-9);
    EXPECT_NEAR(groups[0].frameTimes[1], 0.002, 1e-9);
    EXPECT_NEAR(groups[0].frameTimes[2], -0.002, 1e-9);
    EXPECT_EQ(sync->SyncState(), cModuleSync::kSyncHardware);
    // The spread belongs to the last group: its three frames all arrived at 1.020, while those of
    // id 1 were 0.004 apart.
    EXPECT_NEAR(sync->FrameSpread(), 0.0, 1e-9);
}

TEST_F(SyncFixture, FallsBackToArrivalTimeAfterTwentyFramesPerCameraAndComesBack) {
    MakeCameras(2);
    std::vector<ScriptedFrame> script;
    double t = 1.0;
    // Camera 1's ids never match camera 0's: 21 frames each = 42 > 40.
    for (int i = 0; i < 21; ++i, t += 0.01) {
        script.push_back({0, i, 2, t});
        script.push_back({1, 100 + i, 2, t + 0.001});
    }
    Replay(manager, cameras, script);
    EXPECT_EQ(sync->Mode(), cModuleSync::kMatchArrivalTime);
    auto groups = consumer.TakeAll(*sync);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(sync->SyncState(), cModuleSync::kSyncError);
    // Matched by arrival: each group pairs frames 0.001 s apart.
    for (const SeenGroup& g : groups) {
        ASSERT_EQ(g.frameIDs.size(), 2u);
        // Ids run from 0 to 20 and from 100 to 120, so a difference of exactly 100 proves that
        // both frames come from the same pass of the loop; a pair mixed from neighbouring passes
        // would differ by 99 or 101.
        EXPECT_EQ(g.frameIDs[1], g.frameIDs[0] + 100);
    }
    EXPECT_NEAR(sync->FrameSpread(), 0.001, 1e-9);
    // Ids match again: id matching resumes.
    Replay(manager, cameras, {{0, 50, 2, t}, {1, 50, 2, t + 0.002}});
    groups = consumer.TakeAll(*sync);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.back().frameIDs, (std::vector<int>{50, 50}));
    EXPECT_EQ(sync->Mode(), cModuleSync::kMatchFrameID);
    EXPECT_EQ(sync->SyncState(), cModuleSync::kSyncHardware);
}

TEST_F(SyncFixture, AConsumerHoldingTenGroupsStopsDeliveryUntilItReleasesOne) {
    MakeCameras(2);
    // Frames owned by the test (not pooled), so the cameras' pools do not run
    // dry while ten groups are held.
    std::vector<std::unique_ptr<Frame>> frames;
    auto offer = [&](int camera, int id) {
        frames.push_back(std::make_unique<Frame>());
        Frame* f = frames.back().get();
        // A newly constructed frame counts as corrupt and OnFrame would ignore it; Reset makes it
        // usable.
        f->Reset();
        f->SetCamera(cameras[camera].get());
        f->SetFrameID(id);
        sync->OnFrame(cameras[camera].get(), f);
    };
    // Both cameras offer an id before the next one starts, so each id completes at its second
    // offer and ten groups are made.
    for (int id = 1; id <= 10; ++id) offer(0, id), offer(1, id);
    EXPECT_EQ(consumer.TakeAll(*sync, true).size(), 10u);
    offer(0, 11);
    offer(1, 11);
    // Id 11 is complete, but with ten groups held it is not delivered: the count of notifications
    // stays at 10 and each camera gets one overflow report.
    EXPECT_EQ(consumer.notified, 10);
    for (auto& camera : cameras)
        EXPECT_EQ(Reports(camera->HealthMonitor(), kHealthFrameGroupQueueOverflow), 1);
    // The frames of id 11 stay in the slots; after a release the next id goes out.
    EXPECT_EQ(sync->FrameIDAt(1000, 3), 11);
    // The entry is erased after the release so that ReleaseHeld below does not release the same
    // group a second time.
    consumer.held.front()->Release();
    consumer.held.erase(consumer.held.begin());
    offer(0, 12);
    offer(1, 12);
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].frameIDs, (std::vector<int>{12, 12}));
    consumer.ReleaseHeld();
    // The frames are local to this test and are gone before TearDown runs, so the module must drop
    // the ones it still stores here, while their reference counts can be checked.
    sync->RemoveAllCameras();
    for (auto& f : frames) EXPECT_EQ(f->RefCount(), 0);
}

TEST_F(SyncFixture, ExpectedFramesOnlyLetsACameraSkipIdsItDoesNotSend) {
    MakeCameras(2);
    sync->SetExpectedFramesOnly(true);
    // Ids 1 and 3 are then complete with camera 0 alone, while id 2 waits for camera 1 and goes
    // out as a pair.
    cameras[1]->expects = [](int id) { return id % 2 == 0; };  // every other frame
    Replay(manager, cameras, {{0, 1, 2, 1.0}, {0, 2, 2, 1.01}, {1, 2, 2, 1.011}, {0, 3, 2, 1.02}});
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].frameIDs, std::vector<int>{1});
    EXPECT_EQ(groups[1].frameIDs, (std::vector<int>{2, 2}));
    EXPECT_EQ(groups[2].frameIDs, std::vector<int>{3});
}

TEST_F(SyncFixture, ACameraThatExpectsTheIdButHasNoFrameDropsTheGroup) {
    MakeCameras(2);
    // Camera 1 sends id 6 twice: the id's count is complete, but camera 0,
    // which expects it, has no frame of it.
    Replay(manager, cameras, {{1, 6, 2, 1.0}, {1, 6, 2, 1.01}});
    EXPECT_EQ(consumer.notified, 0);
    EXPECT_EQ(consumer.TakeAll(*sync).size(), 0u);
    // Both frames are still accounted for: the fixture's tear-down finds all
    // ten back in camera 1's pool.
}

TEST_F(SyncFixture, ReplayingWithARequiredFrameCountCompletesWithThatManyFrames) {
    MakeCameras(3);
    sync->SetRequiredFrameCount(2);
    Replay(manager, cameras, {{0, 4, 2, 1.0}});
    // Setting the count again between the two frames keeps the stored frame of camera 0: the group
    // below still contains it.
    sync->SetRequiredFrameCount(2);
    Replay(manager, cameras, {{2, 4, 2, 1.0}});
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].cameraIndices, (std::vector<int>{10, 12}));
    // FrameTime(i) belongs to frame i although camera 1 gave none.
    EXPECT_EQ(groups[0].frameTimes, (std::vector<double>{0.0, 0.0}));
}

// A replayed group whose frame of camera 1 could not be decoded: delivered
// now with the frames that came; an id without frames delivers nothing.
TEST_F(SyncFixture, DeliverNowMakesTheGroupOfTheFramesThatArrived) {
    MakeCameras(3);
    sync->SetRequiredFrameCount(3);
    Replay(manager, cameras, {{0, 5, 2, 1.0}});
    sync->SetRequiredFrameCount(3);
    Replay(manager, cameras, {{2, 5, 2, 1.0}});
    EXPECT_TRUE(consumer.TakeAll(*sync).empty());
    // No frame of id 6 is stored, so nothing comes out, and the two waiting frames of id 5 must
    // survive the call for the next one to deliver them.
    sync->DeliverNow(6);
    EXPECT_TRUE(consumer.TakeAll(*sync).empty());
    sync->DeliverNow(5);
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].frameIDs, (std::vector<int>{5, 5}));
    EXPECT_EQ(groups[0].cameraIndices, (std::vector<int>{10, 12}));
    // The first delivery took the frames of id 5 out of the module, so repeating it finds none.
    sync->DeliverNow(5);
    EXPECT_TRUE(consumer.TakeAll(*sync).empty());
}

TEST_F(SyncFixture, CameraListKeepsFirstIndexAndMovesTheLastIntoAGap) {
    MakeCameras(3);
    // Adding a listed camera again changes nothing: the count stays 3 and the index stays 11
    // instead of becoming 99, as the last check shows.
    sync->AddCamera(cameras[1].get(), 99);
    EXPECT_EQ(sync->CameraCount(), 3);
    sync->RemoveCamera(cameras[0].get());
    ASSERT_EQ(sync->CameraCount(), 2);
    // Removing position 0 moves the last camera there and leaves camera 1 in place, so list order
    // is no longer the order of adding. Asking beyond the end gives null.
    EXPECT_EQ(sync->Camera(0), cameras[2].get());
    EXPECT_EQ(sync->Camera(1), cameras[1].get());
    EXPECT_EQ(sync->Camera(2), nullptr);
    // Cameras 1 and 2 complete the id between them; the frame of the removed camera 0 joins no
    // group and must go back to its pool.
    Replay(manager, cameras, {{1, 3, 2, 1.0}, {2, 3, 2, 1.0}, {0, 3, 2, 1.0}});
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].cameraIndices, (std::vector<int>{12, 11}));
}

TEST_F(SyncFixture, ReorderingCamerasMovesTheirStoredFramesWithThem) {
    MakeCameras(2);
    Replay(manager, cameras, {{0, 9, 2, 1.0}});
    EXPECT_EQ(sync->FrameIDAt(1000, 1), 9);
    Camera* order[] = {cameras[1].get(), cameras[0].get()};
    sync->SetCameraOrder(order, 2);
    // Lookup is by serial, so the stored frame is still found after its camera moved to position
    // 1. A listed camera without a frame there gives -1, an unknown serial -2.
    EXPECT_EQ(sync->FrameIDAt(1000, 1), 9);
    EXPECT_EQ(sync->FrameIDAt(1001, 1), -1);
    EXPECT_EQ(sync->FrameIDAt(4242, 1), -2);
    Replay(manager, cameras, {{1, 9, 2, 1.0}});
    const auto groups = consumer.TakeAll(*sync);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].cameraIndices, (std::vector<int>{11, 10}));
}

TEST_F(SyncFixture, RemovingAllCamerasGivesEveryStoredFrameBack) {
    MakeCameras(2);
    // No id is sent by both cameras, so no group completes and all four frames are still stored
    // when the cameras are removed.
    Replay(manager, cameras, {{0, 1, 2, 1.0}, {0, 2, 2, 1.0}, {0, 3, 2, 1.0}, {1, 9, 2, 1.0}});
    sync->RemoveAllCameras();
    EXPECT_EQ(sync->CameraCount(), 0);
    for (auto& camera : cameras) EXPECT_EQ(FreeFrameCount(*camera), 10);
}

// A delivered group that nobody took yet holds the removed camera's frames;
// the camera may be deleted right after, so they come back at once.
TEST_F(SyncFixture, RemovingACameraReleasesTheGroupsNotYetTaken) {
    MakeCameras(3);
    Replay(manager, cameras, {{0, 1, 2, 1.0}, {1, 1, 2, 1.0}, {2, 1, 2, 1.0}, {0, 2, 2, 1.01}, {1, 2, 2, 1.01},
                              {2, 2, 2, 1.01}});
    // Both completed groups are waiting in the queue, and both contain a frame of camera 0, so
    // removing it discards them whole, including the frames of the other two cameras.
    sync->RemoveCamera(cameras[0].get());
    EXPECT_EQ(FreeFrameCount(*cameras[0]), 10);
    EXPECT_TRUE(consumer.TakeAll(*sync).empty());
    sync->RemoveAllCameras();
    // With no camera listed, an arriving frame must not be kept, or the pool count below would be
    // one short.
    Replay(manager, cameras, {{1, 3, 2, 1.02}});
    for (auto& camera : cameras) EXPECT_EQ(FreeFrameCount(*camera), 10);
}

TEST_F(SyncFixture, CorruptFramesAndFramesOfUnlistedCamerasAreIgnored) {
    MakeCameras(1);
    MakeCameras(1, false);
    auto frame = std::make_unique<Frame>();
    frame->SetCamera(cameras[0].get());  // corrupt after construction
    EXPECT_TRUE(sync->OnFrame(cameras[0].get(), frame.get()));
    frame->Reset();
    // The second camera also has serial 1000 but was never added, so a matching serial does not
    // make a camera listed. OnFrame returns true for ignored frames as well.
    EXPECT_TRUE(sync->OnFrame(cameras[1].get(), frame.get()));
    EXPECT_EQ(frame->RefCount(), 0);
    EXPECT_EQ(consumer.notified, 0);
}

TEST(cModuleSync, SyncRateFollowsTheSyncSettingsMode) {
    FakeCameraManager manager;
    SyncCamera a(1), b(2);
    a.decimation = 120;
    b.decimation = 240;
    cModuleSync sync;
    EXPECT_EQ(sync.SyncRate(), 0.0f);
    sync.AddCamera(&a, 0);
    sync.AddCamera(&b, 1);
    struct Case {
        int mode, videoRate;
        float expected;
    };
    // Mode 0 expects 240, the higher of the two decimation values, whatever the video rate. Mode 2
    // expects the video rate, but no more than the lower value: 100 and 60 pass, while 240 becomes
    // 120.
    const Case cases[] = {{0, 100, 240}, {2, 100, 100}, {2, 60, 60}, {2, 240, 120}};
    for (const Case& c : cases) {
        manager.SetSyncSettings(c.mode, c.videoRate);
        EXPECT_EQ(sync.SyncRate(), c.expected) << c.mode << " " << c.videoRate;
    }
    sync.RemoveAllCameras();
}

TEST(FrameGroup, AFrameThatDoesNotFitIsReleased) {
    FakeCameraManager manager;
    std::vector<std::unique_ptr<Frame>> frames;
    FrameGroup group;
    for (int i = 0; i < 256; ++i) {
        frames.push_back(std::make_unique<Frame>());
        frames.back()->SetFrameID(i + 1);
        // AddFrame takes over this reference. The group holds 255 frames, so the call with i = 255
        // returns false and must drop the reference itself, leaving that frame at 0.
        frames.back()->AddRef();
        EXPECT_EQ(group.AddFrame(i, frames.back().get()), i < 255);
    }
    EXPECT_EQ(group.Count(), 255);
    EXPECT_EQ(frames[255]->RefCount(), 0);
    EXPECT_EQ(group.FrameID(), 1);
    EXPECT_EQ(group.CameraIndex(254), 254);
    // Taking the group's count up and back to zero makes it release its 255 frames.
    group.AddRef();
    group.Release();
    for (int i = 0; i < 255; ++i) ASSERT_EQ(frames[i]->RefCount(), 0);
    EXPECT_EQ(FrameGroup().FrameID(), 0);
    EXPECT_EQ(FrameGroup().GetFrame(0), nullptr);
}

}  // namespace
