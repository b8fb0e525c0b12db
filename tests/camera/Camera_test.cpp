/*
 * Drives cameras through their life against a fake manager: building, starting and stopping the
 * command thread, initialising from a record or a scripted input, reference counting, masking,
 * modules and shutdown. Setters and stops queue work that the command thread runs later, so a test
 * waits through the manager or the input before it checks an effect of that thread, and checks at
 * once what a call must settle before it returns. Each test declares its manager first, so that it
 * is destroyed after the cameras that depend on it. Cameras that Release is expected to delete are
 * made with plain new; the others belong to the test.
 */
#include "camera/CameraLibraryInfo.h"
#include "tests/camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using CameraLibrary::Camera;
using CameraLibrary::Frame;
using TarvexTest::Bytes;
using TarvexTest::FakeCameraInput;
using TarvexTest::FakeCameraManager;
using TarvexTest::GridMask;
using TarvexTest::TestCamera;

TEST(Camera, NewCameraHasTheDocumentedDefaults) {
    FakeCameraManager manager;
    Camera camera;
    EXPECT_EQ(camera.State(), 0);
    EXPECT_STREQ(CameraLibrary::CameraStateName(camera.State()), "Uninitialized");
    EXPECT_EQ(camera.VideoType(), 101);
    EXPECT_EQ(camera.FrameRate(), 100);
    EXPECT_EQ(camera.MJPEGQuality(), 100);
    EXPECT_EQ(camera.PrecisionCap(), 16000);
    EXPECT_EQ(camera.ImagerGain(), 1);
    EXPECT_EQ(camera.DisplayColor(), 0xFF8C8Cu);
    EXPECT_TRUE(camera.DeliverEmptyFrames());
    EXPECT_FALSE(camera.DeliverCorruptFrames());
    EXPECT_TRUE(camera.IsBlockingMaskEnabled());
    EXPECT_TRUE(camera.IsVirtual());
    EXPECT_EQ(camera.InputType(), 0);
    EXPECT_STREQ(camera.DevicePath(), "");
    int settings[6];
    camera.ObjectModeSettings(settings);
    EXPECT_EQ(std::vector<int>(settings, settings + 6), (std::vector<int>{1, 56, 64, 255, 4, 4}));
    // Events 0 and 1 are watches whose reports are expected to keep coming.
    EXPECT_TRUE(camera.HealthMonitor().Event(0).inverted);
    EXPECT_TRUE(camera.HealthMonitor().Event(1).inverted);
    EXPECT_EQ(camera.HealthMonitor().CameraUID(), camera.UID());

    // Compared with the first camera and not with a fixed number, so the check does not depend on
    // how many cameras were built before.
    Camera second;
    EXPECT_GT(second.UID(), camera.UID());
}

// A camera whose command thread can be stopped while it lives.
class HaltableCamera : public TestCamera {
public:
    using TestCamera::StopCommandThread;
};

TEST(Camera, TheWatchEventsNameWhatTheirAbsenceMeans) {
    FakeCameraManager manager;
    manager.HoldClock(true);  // no pass of the command thread reports yet
    TestCamera camera;
    // These are the texts before any report. Once a pass has reported "Alive", event 0 reads "Not
    // Alive" when overdue, as the health pass test expects, so the clock has to be held before the
    // camera exists.
    EXPECT_STREQ(camera.HealthMonitor().EventText(0), "Camera Is Dead");
    EXPECT_STREQ(camera.HealthMonitor().EventText(1), "Not Receiving Frames");
    manager.HoldClock(false);
}

// The command thread calls the camera's virtual operations from its first
// pass on: it never runs while a subclass is still being built, only once the
// creator starts it or the first command is queued.
TEST(Camera, CommandThreadStartsOnlyOnceTheObjectIsWhole) {
    FakeCameraManager manager;
    struct Probe : HaltableCamera {
        // The body runs after the base constructors are done, so a thread started by one of them
        // would be seen here.
        Probe() { startedWhileBuilt = IsCommandThreadStarted(); }
        // Stops the thread while the object is still whole, as its passes call virtual operations.
        ~Probe() override { StopCommandThread(); }
        // Starts out true, so the checks below pass only if the constructor really stored false.
        bool startedWhileBuilt = true;
    };
    auto started = std::make_unique<Probe>();
    EXPECT_FALSE(started->startedWhileBuilt);
    EXPECT_FALSE(started->IsCommandThreadStarted());
    started->StartCommandThread();
    EXPECT_TRUE(started->IsCommandThreadStarted());

    auto commanded = std::make_unique<Probe>();
    EXPECT_FALSE(commanded->startedWhileBuilt);
    commanded->SetExposure(77);
    // No wait here: queuing the first command must start the thread before the setter returns.
    // Only the effect of the command, recorded by ApplyExposure, has to be waited for.
    EXPECT_TRUE(commanded->IsCommandThreadStarted());
    EXPECT_TRUE(manager.WaitUntil([&] { return commanded->LastValue("Exposure") == 77; }));

    // A thread stopped for good never starts again.
    auto stopped = std::make_unique<Probe>();
    // This thread was never started, so the test also shows that a stop ahead of the first start
    // is final.
    stopped->StopCommandThread();
    stopped->SetExposure(78);
    stopped->StartCommandThread();
    EXPECT_FALSE(stopped->IsCommandThreadStarted());
    // Can be checked straight away, because no thread exists that could still run the queued
    // command.
    EXPECT_EQ(stopped->Calls("Exposure"), 0);
}

// The command thread watches a camera from its start, whether or not a command
// was ever queued.
TEST(Camera, HealthPassesRunBeforeAnyCommand) {
    FakeCameraManager manager;
    HaltableCamera camera;
    camera.StartCommandThread();  // as its creator does once it is whole
    CameraLibrary::HealthMonitor& health = camera.HealthMonitor();
    // A replayed frame reported frame data a second ago; without a real input
    // the passes report it on their own since.
    health.Report(CameraLibrary::kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    manager.Advance(1.0);
    // Event 1 is inverted: it is active while its report is missing. It goes quiet at the new time
    // only if the passes keep reporting.
    EXPECT_TRUE(manager.WaitUntil([&] { return !health.IsEventActive(1); },
                                  std::chrono::seconds(2)));

    // The passes reported "Alive": once they stop, both watches go overdue.
    camera.StopCommandThread();
    // The clock moves only after the stop; a running pass would report again at the new time and
    // keep the watches from staying overdue.
    manager.Advance(1.0);
    EXPECT_TRUE(health.IsEventActive(0));
    EXPECT_TRUE(health.IsEventActive(1));
    EXPECT_STREQ(health.EventText(0), "Not Alive");
    // Nothing was queued in this test, so the reports came from the passes alone.
    EXPECT_TRUE(camera.IsCommandQueueEmpty());
}

TEST(Camera, VirtualCameraIsInitializedFromItsRecord) {
    FakeCameraManager manager;
    Camera camera;
    CameraLibrary::VirtualCameraInfo info;
    std::snprintf(info.name, sizeof(info.name), "Recorded 12");
    info.imageWidth = 320;
    info.imageHeight = 240;
    info.revision = 11;
    info.serial = 4242;
    info.cameraID = 7;
    camera.InitializeVirtual(info);
    EXPECT_TRUE(camera.IsInitialized());
    EXPECT_STREQ(camera.Name(), "Recorded 12");
    EXPECT_EQ(camera.Serial(), 4242);
    EXPECT_EQ(camera.Revision(), 11);
    // The record holds no exposure, threshold or intensity; these three values come from the
    // initialisation itself.
    EXPECT_EQ(camera.Exposure(), 55);
    EXPECT_EQ(camera.Threshold(), 160);
    EXPECT_EQ(camera.Intensity(), 15);
    EXPECT_TRUE(camera.HasCameraID());
    int width = 0, height = 0;
    camera.FrameSize(0, width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(camera.ImagerWindow().Width(), 320);

    // Stop forgets the camera id so that it is asked for again.
    camera.Stop(true);
    // Read right after the call, so Stop must drop the id before it returns and not leave that to
    // the command thread.
    EXPECT_FALSE(camera.HasCameraID());
    EXPECT_FALSE(camera.IsStarted());
}

TEST(Camera, ReleaseOnlyLowersACountAboveOne) {
    FakeCameraManager manager;
    // Release deletes this camera, so no smart pointer may own it. Two AddRef and one Release
    // leave a count of 1, which means a new camera starts at 0.
    auto* camera = new TestCamera();
    camera->AddRef();
    camera->AddRef();
    camera->Release();
    EXPECT_EQ(camera->RefCount(), 1);
    EXPECT_TRUE(manager.RemovedCameras().empty());
    camera->Release();  // last reference, no input: removed and deleted
    // The pointer is only compared from here on; the object behind it is gone.
    EXPECT_EQ(manager.RemovedCameras(), std::vector<Camera*>{camera});
    EXPECT_EQ(manager.ClosedCameras(), std::vector<Camera*>{camera});
}

// A subclass of a camera that stops the command thread in its own destructor,
// adding none of its own: its stop takes a while and notes whether the
// camera's destruction began while it ran.
std::atomic<bool> gSlowStopRunning{false};
// The flags live outside the camera because the test reads them after it is deleted, and they are
// atomic because the command thread and the releasing thread both use them.
std::atomic<bool> gSlowStopDestroying{false};
std::atomic<bool> gSlowStopSawDestruction{false};
std::atomic<bool> gSlowStopFinished{false};

class SlowStopCamera : public TestCamera {
public:
    // The most derived destructor body runs first, so this marks the very start of destruction.
    ~SlowStopCamera() override { gSlowStopDestroying = true; }
    void StopDevice(bool) override {
        gSlowStopRunning = true;
        // Holds the command open long enough for Release to begin destroying the camera if it did
        // not wait. The flag is therefore read after the sleep, not before.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        gSlowStopSawDestruction = gSlowStopDestroying.load();
        gSlowStopFinished = true;
    }
};

TEST(Camera, ReleaseLetsTheRunningCommandFinishBeforeTheCameraIsDestroyed) {
    FakeCameraManager manager;
    auto* camera = new SlowStopCamera();
    camera->Stop(true);
    // Release has to arrive in the middle of the command; without this wait the stop might not
    // have begun yet.
    ASSERT_TRUE(manager.WaitUntil([] { return gSlowStopRunning.load(); }));
    camera->AddRef();
    camera->Release();  // last reference, no input: removed and deleted
    EXPECT_TRUE(gSlowStopDestroying);
    EXPECT_TRUE(gSlowStopFinished);
    EXPECT_FALSE(gSlowStopSawDestruction);
}

// A camera whose firmware upload refuses every file, as a missing one is.
class RefusingFirmwareCamera : public TestCamera {
public:
    // Runs on the command thread, where an exception that nobody catches would end the whole
    // process. The camera has to catch it and pass its text to Log.
    bool LoadFirmwareFile(const char* path) override {
        throw std::runtime_error(std::string("Unable to locate firmware file: ") + path);
    }
    // Called on the command thread while the test polls LogLines, hence the lock.
    void Log(const char* text) override {
        std::lock_guard<std::mutex> lock(mLogMutex);
        mLog.push_back(text);
    }
    // Returns a copy made under the lock, so the caller never reads the vector while a line is
    // being added.
    std::vector<std::string> LogLines() {
        std::lock_guard<std::mutex> lock(mLogMutex);
        return mLog;
    }

private:
    std::mutex mLogMutex;
    std::vector<std::string> mLog;
};

TEST(Camera, AFirmwareFileRefusedOnTheCommandThreadIsLogged) {
    FakeCameraManager manager;
    RefusingFirmwareCamera camera;
    camera.FlashFirmware("/nowhere/image.bin");
    ASSERT_TRUE(manager.WaitUntil([&] { return !camera.LogLines().empty(); }));
    EXPECT_EQ(camera.LogLines(),
              std::vector<std::string>{"Unable to locate firmware file: /nowhere/image.bin"});
}

TEST(Camera, ReleaseOfAClosedInputClosesItAndDeletesTheCamera) {
    FakeCameraManager manager;
    FakeCameraInput input;
    auto* camera = new TestCamera();
    camera->Attach(&input);
    // Failing the input after Attach makes the last Release take the path of a dead device: close
    // the input, then remove and delete the camera.
    input.SetFailed(true);
    camera->AddRef();
    camera->Release();
    // The input belongs to the test and outlives the camera, so it can still be asked.
    EXPECT_EQ(input.CloseCount(), 1);
    EXPECT_EQ(manager.RemovedCameras(), std::vector<Camera*>{camera});
}

TEST(Camera, ReleaseOfALiveCameraResetsItForItsNextUser) {
    FakeCameraManager manager;
    FakeCameraInput input;
    // With a live input the camera survives its last Release, so here a unique_ptr can own it.
    auto camera = std::make_unique<TestCamera>();
    {
        Bytes status = {0x00, 0x20, 0, 0, 0, 0, 2};
        // The status must carry the checksum of the camera's own image, high byte first, for the
        // FPGA to count as loaded. Summed as in ScriptStartUpReplies, {1, 2, 3} runs through 17,
        // 51 and 6, giving bytes 0 and 6.
        const uint16_t checksum = camera->Checksum16(camera->BuiltInFPGAImage().data(), 3);
        status[4] = checksum >> 8;
        status[5] = checksum & 0xFF;
        input.AddReply({0x1D}, status);
    }
    Bytes config(21, 0);
    config[1] = 0x40;
    input.AddReply({0x17, 0x01}, config);
    // Attach comes after the replies are scripted, as the handshake needs them from then on.
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
    auto* mask = new GridMask(640, 480, 8);
    camera->SetMask(mask);

    // Drops the handshake traffic, so the whole list of sent commands can be compared, order
    // included.
    input.ClearSent();
    camera->AddRef();
    camera->Release();
    EXPECT_EQ(mask->clears, 1);
    // Video off, illumination off, display cleared, data pipe reset; then the
    // camera initialises again.
    const std::vector<Bytes> expected = {
        {0x14, 0x01}, {0x19, 0x04, 0x0F, 0x00, 0x00}, {0x1E, 0x02, 0x00}, {0x12}, {0x13}};
    ASSERT_TRUE(
        input.WaitForSent([&](const std::vector<Bytes>& sent) { return sent == expected; }));
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
    EXPECT_TRUE(manager.RemovedCameras().empty());
    EXPECT_TRUE(manager.ClosedCameras().empty());
}

TEST(Camera, ObjectsOnBlockedMaskBlocksOrAtPositionsNotFiniteAreRemoved) {
    FakeCameraManager manager;
    auto camera = std::make_unique<TestCamera>();
    auto* mask = new GridMask(640, 480, 8);
    camera->SetMask(mask);
    camera->SetBlockingBlock(2, 1, true);  // pixels 16..23 x 8..15
    // 640 / 8 = 80 blocks across and 480 / 8 = 60 down.
    EXPECT_EQ(camera->BlockingMaskWidth(), 80);
    EXPECT_EQ(camera->BlockingMaskHeight(), 60);
    EXPECT_EQ(camera->BlockingMaskGridSize(), 8);

    auto frame = std::make_unique<Frame>();
    frame->SetCamera(camera.get());
    frame->Reset();
    frame->SetFrameType(2);
    // Positions are cut to whole pixels, then divided by 8. (20.5, 9) and (23.9, 15.9) both land
    // in block (2, 1) and go; rounding the latter to (24, 16) would have kept it. (24, 8) is in
    // block (3, 1) and stays, as does (5, 5).
    const float positions[5][2] = {{20.5f, 9.0f}, {5, 5}, {NAN, 3}, {23.9f, 15.9f}, {24, 8}};
    for (int i = 0; i < 5; ++i) {
        frame->Object(i)->Reset();
        // Object 2 has no weight: its position is not a number.
        frame->Object(i)->SetCentroid(positions[i][0], positions[i][1], i == 2 ? 0 : 4, 256);
    }
    // Object 5 has moments but no weight: its position is infinite.
    frame->Object(5)->Reset();
    frame->Object(5)->SetFromObjectRecord(800, 4, 0);
    ASSERT_TRUE(std::isinf(frame->Object(5)->X()));
    frame->SetObjectCount(6);
    // Gives the frame an image first, so that the size of 0 below shows it was dropped.
    frame->AllocateImage(100, true);
    camera->RemoveMaskedObjects(frame.get());
    EXPECT_EQ(frame->ImageDataSize(), 0);  // an object frame keeps no image
    ASSERT_EQ(frame->ObjectCount(), 2);
    std::vector<float> xs = {frame->Object(0)->X(), frame->Object(1)->X()};
    // Sorted because removal need not keep the order of the remaining objects.
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], 5.0f, 0.01f);
    EXPECT_NEAR(xs[1], 24.0f, 0.01f);

    // A disabled mask blocks nothing.
    camera->EnableBlockingMask(false);
    // Pixel (20, 12) lies in the blocked block (2, 1), so only the disabled mask explains why the
    // object stays.
    frame->Object(0)->SetCentroid(20, 12, 4, 256);
    frame->SetObjectCount(1);
    camera->RemoveMaskedObjects(frame.get());
    EXPECT_EQ(frame->ObjectCount(), 1);
    EXPECT_FALSE(camera->IsBlockingMaskEnabled());
}

TEST(Camera, MaskOperationsWithoutAMaskDoNothing) {
    FakeCameraManager manager;
    Camera camera;
    unsigned char buffer[4] = {9, 9, 9, 9};
    camera.SetBlockingRect(0, 0, 10, 10);
    camera.GetBlockingMask(buffer, 4);
    // The 9 is a marker: without a mask the buffer must be left untouched, not zeroed.
    EXPECT_EQ(buffer[0], 9);
    Core::cSerializer serializer(16);
    EXPECT_FALSE(camera.LoadBlockingMask(serializer));
    EXPECT_EQ(camera.BlockingMaskWidth(), 0);
    EXPECT_FALSE(camera.IsMaskBlocked(1, 1));
    camera.EnableBlockingMask(false);
    // The enabled flag belongs to the camera and changes even when there is no mask to apply it
    // to.
    EXPECT_FALSE(camera.IsBlockingMaskEnabled());
}

TEST(Camera, LogReachesEveryModuleAndListenersCanBeRemoved) {
    FakeCameraManager manager;
    Camera camera;
    std::vector<std::string> log;
    TarvexTest::RecordingModule a("a", &log), b("b", &log);
    camera.AttachModule(&a);
    camera.AttachModule(&b);
    camera.Log("hello");
    EXPECT_EQ(log,
              (std::vector<std::string>{"a:Attach", "b:Attach", "a:Log:hello", "b:Log:hello"}));
    // The modules are destroyed before the camera, being declared after it, so they are detached
    // while both exist. Each detach also writes a log line, which is why the log is cleared only
    // afterwards.
    camera.DetachModule(&a);
    camera.DetachModule(&b);

    // A listener added twice is told twice; removing drops one occurrence.
    log.clear();
    TarvexTest::RecordingListener listener(&log);
    camera.AddListener(&listener);
    camera.AddListener(&listener);
    camera.NotifyFrameAvailable();
    // Two entries for the first notice, one more after the first removal makes 3, and none after
    // the second.
    EXPECT_EQ(log.size(), 2u);
    camera.RemoveListener(&listener);
    camera.NotifyFrameAvailable();
    EXPECT_EQ(log.size(), 3u);
    camera.RemoveListener(&listener);
    camera.NotifyFrameAvailable();
    EXPECT_EQ(log.size(), 3u);
}

TEST(Camera, PacketsGoToModulesUntilOneConsumesThem) {
    FakeCameraManager manager;
    Camera camera;
    struct Decoder : CameraLibrary::cCameraModule {
        Decoder(bool consume, std::vector<int>* seen, int id)
            : consume(consume), seen(seen), id(id) {}
        bool OnPacket(Camera*, const unsigned char*, int length, Frame*, int, int) override {
            // Packs who saw the packet and its length into one number: module 1 with 5 bytes gives
            // 105.
            seen->push_back(id * 100 + length);
            return consume;
        }
        bool consume;
        std::vector<int>* seen;
        int id;
    };
    std::vector<int> seen;
    Decoder first(false, &seen, 1), second(true, &seen, 2), third(true, &seen, 3);
    camera.AttachModule(&first);
    camera.AttachModule(&second);
    camera.AttachModule(&third);
    const unsigned char bytes[5] = {};
    EXPECT_TRUE(camera.OfferPacketToModules(bytes, 5, nullptr, 0, 0));
    // Module 1 declines, module 2 consumes, and module 3, though it would consume too, is never
    // asked.
    EXPECT_EQ(seen, (std::vector<int>{105, 205}));
    camera.DetachModule(&second);
    camera.DetachModule(&third);
    seen.clear();
    // With both consumers detached, module 1 sees the packet as 104 but declines it, so the offer
    // reports false.
    EXPECT_FALSE(camera.OfferPacketToModules(bytes, 4, nullptr, 0, 0));
    EXPECT_EQ(seen, std::vector<int>{104});
    camera.DetachModule(&first);
}

TEST(Camera, ShutdownClosesTheInputAndTellsTheManagerOnce) {
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = std::make_unique<TestCamera>();
    Bytes config(21, 0);
    config[1] = 0x40;
    input.AddReply({0x17, 0x01}, config);
    const uint16_t checksum = camera->Checksum16(camera->BuiltInFPGAImage().data(), 3);
    input.AddReply({0x1D}, {0x00, 0x20, 0, 0, static_cast<uint8_t>(checksum >> 8),
                            static_cast<uint8_t>(checksum & 0xFF), 2});
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
    input.ClearSent();
    camera->ForceShutdown();
    // Illumination off and the display cleared on the way out.
    EXPECT_EQ(input.Sent(),
              (std::vector<Bytes>{{0x19, 0x04, 0x0F, 0x00, 0x00}, {0x1E, 0x02, 0x00}}));
    EXPECT_EQ(camera->RefCount(), 0);
    EXPECT_TRUE(camera->IsDisconnected());
    EXPECT_EQ(input.CloseCount(), 1);
    EXPECT_EQ(camera->Input(), nullptr);
    EXPECT_EQ(manager.ClosedCameras().size(), 1u);
    // Shutdown has already marked the camera disconnected, so a second mark must not announce the
    // closing again.
    camera->MarkDisconnected();
    EXPECT_EQ(manager.ClosedCameras().size(), 1u);
}

}  // namespace
