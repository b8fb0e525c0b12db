#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/StoredBytes.h"
#include "tests/support/TempFolder.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using TarvexTest::Bytes;
using TarvexTest::CalibrationBytes;
using TarvexTest::TimelineBytes;

cTrackable* NewRigidBody(int id) {
    TrackableFrameMarker markers[3] = {};
    for (int i = 0; i < 3; ++i) {
        markers[i].x = 0.1f * i;
        markers[i].y = 0.05f * (i % 2);
        markers[i].size = 0.014f;
    }
    auto* body = new cTrackable(3, markers, true);
    body->SetID(id);
    return body;
}

class ModesTest : public ::testing::Test {
protected:
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    MoCapCore::TimeManager& time() { return *core->TimeManager(); }
    MoCapCore::TakeManager& takes() { return *core->TakeManager(); }

    TrackerCamera* AddCamera(int serial) {
        // The image of the revision's stand-in, so that a take's record fits it.
        return core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, 11, true, 832, 832), true);
    }
};

TEST_F(ModesTest, RecordingReusesTheEmptyCurrentTakeOnlyWhenTheSessionHoldsTakes) {
    MoCapCore::Session* session = takes().CurrentSession();
    ASSERT_NE(session, nullptr);
    // No take in the session: a new take even though the current one is empty.
    const int before = session->TakeCount();
    ASSERT_EQ(before, 0);
    time().StartRecording();
    ASSERT_EQ(session->TakeCount(), 1);
    MoCapCore::Take* recorded = takes().CurrentTake();
    EXPECT_EQ(recorded->Name().rfind("Take ", 0), 0u) << recorded->Name();
    time().GoLive();

    // The current take is still empty and the session holds it: it is reused.
    time().StartRecording();
    EXPECT_EQ(session->TakeCount(), 1);
    EXPECT_EQ(takes().CurrentTake(), recorded);
    time().GoLive();
}

// Take names are made to the second: a recording that starts within the same
// second as the one before still gets a take of its own, and the take just
// recorded keeps its frames and its calibration.
TEST_F(ModesTest, ASecondRecordingInTheSameSecondGetsANewTake) {
    // A session folder of its own, where no take file of another test can
    // carry the name the first take is given below.
    MoCapCore::Session* session = takes().CreateSessionWithNewID("Same second", true, true);
    ASSERT_EQ(takes().CurrentSession(), session);
    AddCamera(71);
    time().StartRecording();
    auto* first = dynamic_cast<cTake*>(takes().CurrentTake());
    ASSERT_NE(first, nullptr);
    // What the recording left in the take (no frame arrives from the test camera).
    first->Timeline()->AddTrack()->AddFrame(std::make_unique<cTimelineFrame>(0));
    time().GoLive();
    ASSERT_FALSE(first->IsEmpty());
    const Bytes firstCalibration = CalibrationBytes(*first->Calibration());
    AddCamera(72);

    // The first take carries the name the next recording is about to make.
    const std::string name = MoCapCore::Session::NewTakeName();
    ASSERT_TRUE(first->Rename(name, false));
    ASSERT_FALSE(first->IsUnloaded());
    time().StartRecording();
    const bool sameSecond = MoCapCore::Session::NewTakeName() == name;
    auto* second = dynamic_cast<cTake*>(takes().CurrentTake());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(session->TakeCount(), 2);
    EXPECT_NE(second->Name(), first->Name());
    if (sameSecond) {
        EXPECT_EQ(second->Name(), name + " (2)");
    }
    EXPECT_EQ(second->Calibration()->cameraCount.Get(), 2);
    time().GoLive();
    // Selected again, the first take is read back from its file as recorded.
    session->SetCurrentTake(first);
    ASSERT_FALSE(first->IsUnloaded());
    EXPECT_EQ(first->Timeline()->FrameCount(), 1);
    EXPECT_EQ(CalibrationBytes(*first->Calibration()), firstCalibration);
}

TEST_F(ModesTest, RecordingStoresTheCalibrationAndTheActiveAssetsAndKeepsPacketData) {
    TrackerCamera* camera = AddCamera(71);
    core->TrackableEngine()->AddTrackable(NewRigidBody(5), false);
    core->TrackableEngine()->AddTrackable(NewRigidBody(6), false);
    core->SetAssetActive(3, 5, true);
    time().StartRecording();
    auto* take = dynamic_cast<cTake*>(takes().CurrentTake());
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->RigidBodyIDs(), (std::vector<std::int32_t>{5}));
    EXPECT_EQ(take->Calibration()->cameraCount.Get(), 1);
    EXPECT_EQ(take->Calibration()->Camera(0).serialNumber.Get(), 71);
    EXPECT_TRUE(camera->Device()->KeepPacketData());
    time().GoLive();
    EXPECT_FALSE(camera->Device()->KeepPacketData());
}

TEST_F(ModesTest, EditModesParkTheCamerasAndLiveBringsThemBack) {
    AddCamera(81);
    AddCamera(82);
    core->TrackableEngine()->AddTrackable(NewRigidBody(5), false);
    core->TrackableEngine()->AddTrackable(NewRigidBody(6), false);
    core->SetAssetActive(3, 5, true);
    core->SetAssetActive(3, 6, true);
    time().StartRecording();
    time().GoLive();
    auto* take = dynamic_cast<cTake*>(takes().CurrentTake());
    take->RemoveRigidBody(core->TrackableByID(6));

    time().Pause(false);
    EXPECT_EQ(core->ParkedCameraCount(), 2);
    EXPECT_FALSE(core->RescansEnabled());
    // The take's calibration brings its recorded cameras back as stand-ins.
    ASSERT_EQ(core->CameraCount(), 2);
    EXPECT_NE(core->CameraBySerial(81)->Device(), nullptr);
    // Only the take's rigid body is active while it is shown.
    EXPECT_TRUE(core->IsAssetActive(3, 5));
    EXPECT_FALSE(core->IsAssetActive(3, 6));
    for (int g = 0; g < core->CameraGroupCount(); ++g)
        EXPECT_EQ(core->CameraGroupAt(g)->Track(), take->Timeline()->TrackAt(g));

    // Between edit modes nothing is parked again.
    time().PlayForward();
    time().Pause(false);
    EXPECT_EQ(core->ParkedCameraCount(), 2);

    time().GoLive();
    EXPECT_EQ(core->ParkedCameraCount(), 0);
    EXPECT_TRUE(core->RescansEnabled());
    ASSERT_EQ(core->CameraCount(), 2);
    EXPECT_NE(dynamic_cast<TarvexTest::AppTestCamera*>(core->CameraBySerial(82)->Device()), nullptr);
    EXPECT_TRUE(core->IsAssetActive(3, 5));
    EXPECT_TRUE(core->IsAssetActive(3, 6));
}

TEST_F(ModesTest, ATakeWithoutRecordedCamerasRestoresItsSetupFromTheTimeline) {
    auto* take = dynamic_cast<cTake*>(takes().CurrentSession()->CreateTakeNamed("Old", true));
    ASSERT_NE(take, nullptr);
    auto* timeline = new cTimeline();
    for (int t = 0; t < 3; ++t) {
        cTimelineTrack* track = timeline->AddTrack();
        track->SetFrameRate(100.0);
        auto frame = std::make_unique<cTimelineFrame>(1);
        auto record = std::make_unique<CameraLibrary::FrameData>();
        record->SetCameraSerial(300 + t);
        record->SetCameraRevision(11);
        frame->AddRecord(std::move(record));
        track->AddFrame(std::move(frame));
    }
    take->SetTimeline(timeline);
    time().Pause(false);
    EXPECT_EQ(core->CameraGroupCount(), 3);
    for (int t = 0; t < 3; ++t) {
        ASSERT_NE(core->CameraBySerial(300 + t), nullptr);
        EXPECT_EQ(core->CameraBySerial(300 + t)->Group(), core->CameraGroupAt(t));
    }
}

TEST_F(ModesTest, TimelinesSetTheTimeManagerAndGainTracksForEveryGroup) {
    cTimeline empty;
    core->ApplyTimelineToCameraGroups(&empty);
    EXPECT_DOUBLE_EQ(time().FramePeriod(), 1.0 / 120.0);
    EXPECT_EQ(empty.TrackCount(), core->CameraGroupCount());

    cTimeline recorded;
    cTimelineTrack* track = recorded.AddTrack();
    track->SetFrameRate(250.0);
    for (int i = 0; i < 10; ++i) {
        auto frame = std::make_unique<cTimelineFrame>(0);
        frame->SetTime(i / 250.0);
        track->AddFrame(std::move(frame));
    }
    core->ApplyTimelineToCameraGroups(&recorded);
    EXPECT_DOUBLE_EQ(time().FramePeriod(), 1.0 / 250.0);
    EXPECT_EQ(time().FrameBounds().first, 0);
    EXPECT_EQ(time().FrameBounds().last, 9);
    EXPECT_EQ(recorded.TrackCount(), core->CameraGroupCount());
}

TEST_F(ModesTest, DeletingTheLastTakeWhilePlayingPauses) {
    MoCapCore::Session* session = takes().CurrentSession();
    MoCapCore::Take* take = session->CreateTakeNamed("Only", true);
    auto* timeline = new cTimeline();
    cTimelineTrack* track = timeline->AddTrack();
    track->SetFrameRate(100.0);
    for (int i = 0; i < 50; ++i) {
        auto frame = std::make_unique<cTimelineFrame>(0);
        frame->SetTime(i / 100.0);
        track->AddFrame(std::move(frame));
    }
    take->SetTimeline(timeline);
    time().Pause(false);
    time().PlayForward();
    ASSERT_EQ(time().GetMode(), MoCapCore::TimeManager::kModePlayingForward);
    takes().RemoveTake(take->ID(), false);
    EXPECT_EQ(time().GetMode(), MoCapCore::TimeManager::kModePaused);
}

// A frame of playback reaches the core on the time manager's thread while the
// user's thread switches takes. The core reads the current take, and replays
// its markers, under the frame-processing lock, under which the switch sets
// the new take. An observer ahead of the core's holds the time manager's
// thread on a frame until the switch has set the new take and lets it go
// through a relaxed flag, which orders nothing: only the core's own locks
// order the two threads, and ThreadSanitizer reports the core's read of the
// current take as a race when it is made outside the lock.
TEST_F(ModesTest, APlaybackFrameReadsTheCurrentTakeUnderTheFrameProcessingLock) {
    TarvexTest::TempFolder folder{"tarvex-modes-switch"};
    ASSERT_TRUE(takes().SetDataFolder(MoCapCore::FilePath(folder.Path() + "/")));
    MoCapCore::Take* first = takes().CreateTake("First", true);
    MoCapCore::Take* second = takes().CreateTake("Second", false);
    for (MoCapCore::Take* take : {first, second}) {
        auto* marker = new MoCapCore::RealMarker(true);
        for (int f = 0; f < 1000; ++f) marker->SetPositionKey(f, MoCapCore::Vector3f(0.001f * f, 1.0f, 0.0f));
        ASSERT_TRUE(take->GetScene()->AddNode(marker));
    }
    ASSERT_EQ(takes().CurrentTake(), first);

    struct Hold : MoCapCore::ITimeManagerObserver,
                  MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver> {
        std::thread::id testThread = std::this_thread::get_id();
        std::atomic<bool> armed{true}, held{false}, switched{false}, released{false};
        void OnCurrentFrameChanged(MoCapCore::TimeManager*) override {
            if (std::this_thread::get_id() == testThread || !armed.exchange(false, std::memory_order_relaxed)) return;
            held.store(true, std::memory_order_relaxed);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!switched.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            released.store(switched.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
    } hold;
    struct Switched : MoCapCore::ITakeManagerObserver,
                      MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver> {
        std::atomic<bool>* flag = nullptr;
        void OnCurrentTakeChanged(MoCapCore::TakeManager*) override { flag->store(true, std::memory_order_relaxed); }
    } switchedTake;
    switchedTake.flag = &hold.switched;
    // Ahead of the core's observers; the paused clock's thread does not walk
    // its observers.
    time().Pause(false);
    time().AddObserver(&hold, false);
    takes().AddObserver(&switchedTake, false);

    time().SetFrameBounds({0, 999}, true);
    time().PlayForward();
    ASSERT_EQ(time().GetMode(), MoCapCore::TimeManager::kModePlayingForward);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hold.held.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(hold.held.load(std::memory_order_relaxed)) << "no frame of playback reached the core";
    // The switch pauses playback once the new take is set, which waits for
    // the held frame to finish.
    ASSERT_TRUE(takes().SetCurrentTakeByID(second->ID()));
    EXPECT_EQ(time().GetMode(), MoCapCore::TimeManager::kModePaused);
    EXPECT_TRUE(hold.released.load(std::memory_order_relaxed)) << "the frame was let go before the switch";
    EXPECT_EQ(takes().CurrentTake(), second);
    time().RemoveObserverLocked(&hold);
    takes().RemoveObserver(&switchedTake);
}

}  // namespace
