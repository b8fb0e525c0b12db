/*
 * Runs a camera against a fake input and a fake manager and checks the bytes its command thread
 * sends and how it handles the replies. Setters queue commands, the thread executes them in order,
 * and the fake input records what is sent and answers requests for which a reply was scripted.
 * Tests create the camera, script the start-up replies, attach it and wait for it to be
 * initialized before they exercise settings. Since the work happens on another thread, they
 * synchronise with Drain or a wait before comparing bytes, and hold the thread with a blocking
 * command when several commands must be queued at once.
 */
#include "camera/CameraLibraryInfo.h"
#include "camera/cBlockControlBase.h"
#include "camera/cCameraCommand.h"
#include "tests/camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using CameraLibrary::Camera;
using TarvexTest::Bytes;
using TarvexTest::CountSent;
using TarvexTest::FakeCameraInput;
using TarvexTest::FakeCameraManager;
using TarvexTest::TestCamera;

// The configuration reply: byte 1 = 0x40, then hardware type, variant, serial
// (3 bytes, big-endian), revision, byte 7, ... byte 19 = option.
Bytes ConfigReply(int serial, int revision, int option, int length = 21) {
    // Index 0 is the leading camera id byte and stays 0. The length must be at least 2, since the
    // code at index 1 is written unconditionally; the other fields are left out when the reply is
    // too short for them, which lets tests build truncated replies.
    Bytes reply(length, 0);
    reply[1] = 0x40;
    if (length > 2) reply[2] = 7;  // hardware type
    if (length > 3) reply[3] = 3;  // model variant
    if (length > 6) {
        reply[4] = (serial >> 16) & 0xFF;
        reply[5] = (serial >> 8) & 0xFF;
        reply[6] = serial & 0xFF;
    }
    if (length > 7) reply[7] = static_cast<uint8_t>(revision);
    if (length > 8) reply[8] = 0x99;
    // With the id byte counted, the option sits at index 20, so the default length of 21 is the
    // shortest reply that carries it.
    if (length > 20) reply[20] = static_cast<uint8_t>(option);
    return reply;
}

// The camera-status reply: byte 1 = 0x20, reply[3..4] the image checksum,
// reply[5] the FPGA status.
Bytes StatusReply(uint16_t checksum, int fpgaStatus) {
    // The array starts with the id byte, which puts the checksum at indexes 4 and 5, high byte
    // first, and the status at index 6.
    return {0x00,
            0x20,
            0,
            0,
            static_cast<uint8_t>(checksum >> 8),
            static_cast<uint8_t>(checksum & 0xFF),
            static_cast<uint8_t>(fpgaStatus)};
}

// Computes the expected checksum independently of the camera. The default image {1, 2, 3} gives
// 0x11, then 0x33, then (0x33 + 3) ^ 0x30 = 0x06.
uint16_t ChecksumOf(const std::vector<unsigned char>& image) {
    uint32_t sum = 0;
    for (unsigned char b : image) sum = (sum + b) ^ (static_cast<uint32_t>(b) << 4);
    return sum & 0xFFFF;
}

// Holds the command thread until released, so that commands queue up behind it.
struct Blocker : CameraLibrary::cCameraCommand {
    explicit Blocker(std::atomic<bool>* release) : release(release) {}
    // Returning true keeps the thread on this command until IsDone reports true, which is what
    // holds back everything queued later.
    bool WaitsForCompletion() override { return true; }
    bool IsDone() override { return release->load(); }
    // Owned by the test and set from its thread while the command thread reads it, hence atomic.
    // It has to outlive the command.
    std::atomic<bool>* release;
};

class CommandThreadTest : public ::testing::Test {
protected:
    // The image becomes the camera's built-in FPGA image, against whose checksum the start-up
    // compares the device's status reply.
    void MakeCamera(std::vector<unsigned char> image = {1, 2, 3}) {
        camera = std::make_unique<TestCamera>(std::move(image));
    }

    // Scripts the start-up replies and waits until the camera is Initialized.
    void AttachAndInitialize(int fpgaStatus = 2) {
        // Both replies must be scripted before Attach, because the handshake begins there and a
        // request without an answer ends in a time-out.
        input.AddReply({0x17, 0x01}, ConfigReply(0x012345, 9, 4));
        // Reporting the checksum of the camera's own image makes the device look up to date, so no
        // upload gets mixed into the start-up.
        input.AddReply({0x1D}, StatusReply(ChecksumOf(camera->BuiltInFPGAImage()), fpgaStatus));
        camera->Attach(&input);
        ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
        // Drops the handshake bytes, so that later comparisons see just what the test itself
        // caused.
        input.ClearSent();
    }

    // Queues a numeric-display command and waits until its bytes went out:
    // everything queued before it has then been executed.
    void Drain() {
        // These are the bytes SetNumeric(true, 0x7E) produces. A test that sent the same value
        // itself would disturb the count.
        const Bytes marker = {0x1E, 0x01, 0x7E};
        // Counting relative to earlier markers lets a test drain repeatedly without clearing the
        // sent list in between.
        const int before = CountSent(input.Sent(), marker);
        camera->SetNumeric(true, 0x7E);
        ASSERT_TRUE(input.WaitForSent(
            [&](const std::vector<Bytes>& sent) { return CountSent(sent, marker) == before + 1; }));
    }

    FakeCameraManager manager;
    FakeCameraInput input;
    // Declared last and therefore destroyed first, while the input it is attached to and the
    // manager still exist.
    std::unique_ptr<TestCamera> camera;
};

TEST_F(CommandThreadTest, StartUpHandshakeSendsItsBytesAndReachesInitialized) {
    MakeCamera();
    // The steps of AttachAndInitialize are repeated here because that helper clears the sent
    // bytes, which are the subject of this test.
    input.AddReply({0x17, 0x01}, ConfigReply(0x012345, 9, 4));
    input.AddReply({0x1D}, StatusReply(ChecksumOf(camera->BuiltInFPGAImage()), 2));
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));

    const std::vector<Bytes> expected = {
        {0x14, 0x01},  // turn video off
        {0x14, 0x01},
        {0x12},
        {0x14, 0x01},  // config request: video off, 0x12, stop
        {0x19, 0x04, 0x0F, 0x00, 0x00},
        {0x1E, 0x02, 0x00},
        {0x12},
        {0x13},
        {0x17, 0x01},  // read configuration data
        {0x12},
        {0x13},
        {0x1D},  // read camera status
    };
    EXPECT_EQ(input.Sent(), expected);
    EXPECT_EQ(input.OpenCount(), 1);
    EXPECT_EQ(camera->Serial(), 0x012345);
    EXPECT_EQ(camera->HardwareType(), 7);
    EXPECT_EQ(camera->ModelVariant(), 3);
    EXPECT_EQ(camera->Revision(), 9);
    EXPECT_EQ(camera->ConfigByte7(), 0x99);
    EXPECT_EQ(camera->ConfigOption(), 4);
    // 0x012345 is 74565 in decimal, so the name also confirms that the serial was put together
    // high byte first.
    EXPECT_STREQ(camera->Name(), "Camera #74565");
    EXPECT_TRUE(camera->IsFPGALoaded());
    EXPECT_EQ(camera->DeviceImageChecksum(), ChecksumOf(camera->BuiltInFPGAImage()));
}

TEST_F(CommandThreadTest, ShortConfigurationReplyLeavesOptionZeroAndReadsNothingBeyondIt) {
    MakeCamera();
    // 19 bytes of reply (20 with the camera id byte): no option byte.
    input.AddReply({0x17, 0x01}, ConfigReply(0x000102, 5, 9, 20));
    input.AddReply({0x1D}, StatusReply(ChecksumOf(camera->BuiltInFPGAImage()), 2));
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
    EXPECT_EQ(camera->ConfigOption(), 0);
    EXPECT_EQ(camera->Serial(), 0x000102);

    // A reply cut after the serial's first byte: the missing fields read 0.
    FakeCameraInput shortInput;  // outlives the camera bound to it
    auto second = std::make_unique<TestCamera>();
    // Written out by hand because ConfigReply stores the three serial bytes together or not at
    // all. The single byte 0x01 is the high one, which gives 0x010000.
    shortInput.AddReply({0x17, 0x01}, {0x00, 0x40, 0x05, 0x06, 0x01});
    shortInput.AddReply({0x1D}, StatusReply(ChecksumOf(second->BuiltInFPGAImage()), 2));
    second->Attach(&shortInput);
    ASSERT_TRUE(manager.WaitUntil([&] { return second->IsInitialized(); }));
    EXPECT_EQ(second->HardwareType(), 5);
    EXPECT_EQ(second->Serial(), 0x010000);
    EXPECT_EQ(second->Revision(), 0);
}

TEST_F(CommandThreadTest, OutdatedFirmwareIsUploadedInChunksBeforeInitialisation) {
    std::vector<unsigned char> image(600);
    // The pattern repeats after 256 bytes while chunks hold 255, so chunks start with different
    // values (0, then 249) and a swapped or repeated chunk would be noticed.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7);
    MakeCamera(image);
    input.AddReply({0x17, 0x01}, ConfigReply(1, 1, 0));
    // The XOR changes both checksum bytes, so the device appears to run another image. The reply
    // is scripted once so that the status request after the upload does not report the mismatch
    // again.
    input.AddReply({0x1D}, StatusReply(ChecksumOf(image) ^ 0x0101, 0), /*once=*/true);
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));

    const std::vector<Bytes> sent = input.Sent();
    // The 0x1B command opens the upload. Everything after it is expected to be three data chunks
    // followed by five closing commands.
    auto start = std::find(sent.begin(), sent.end(), Bytes{0x1B});
    ASSERT_NE(start, sent.end());
    std::vector<Bytes> upload(start + 1, sent.end());
    ASSERT_EQ(upload.size(), 3u + 5u);
    Bytes rebuilt;
    // 600 bytes split into 255 + 255 + 90. The count has to fit in the one length byte that
    // follows 0x1C, which explains the two extra bytes per chunk.
    const int sizes[3] = {255, 255, 90};
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(upload[c].size(), static_cast<size_t>(sizes[c] + 2));
        EXPECT_EQ(upload[c][0], 0x1C);
        EXPECT_EQ(upload[c][1], sizes[c]);
        rebuilt.insert(rebuilt.end(), upload[c].begin() + 2, upload[c].end());
    }
    EXPECT_EQ(rebuilt, Bytes(image.begin(), image.end()));
    EXPECT_EQ(upload[3], (Bytes{0x19, 0x05, 0x10, 0x10, 0x00}));
    EXPECT_EQ(upload[4], Bytes{0x12});
    EXPECT_EQ(upload[5], Bytes{0x13});
    EXPECT_EQ(upload[6], Bytes{0x1D});
    EXPECT_EQ(upload[7], Bytes{0x20});
}

TEST_F(CommandThreadTest, SettingsBecomeTheirDeviceBytesOnTheCommandThread) {
    MakeCamera();
    AttachAndInitialize();
    struct Case {
        const char* name;
        std::function<void(TestCamera&)> set;
        std::vector<Bytes> bytes;
    };
    // All cases run on one camera in this order, so settings left by one carry over to the next.
    // Frame rates go up to the next of 25, 50 and 100 and are capped at 100. Window edges are
    // clamped and sent one higher, high byte first: a right edge of 5000 becomes 639 and is sent
    // as 640, or 0x02, 0x80. A right edge of 20 with a left edge of 100 is raised to 100, so both
    // are sent as 101.
    const std::vector<Case> cases = {
        {"threshold", [](TestCamera& c) { c.SetThreshold(77); }, {{0x15, 77, 1, 0}}},
        {"threshold with mode flags",
         [](TestCamera& c) {
             // With both flags set, the last two threshold bytes change from 1, 0 to 0, 1. Nothing
             // resets the flags, so they remain set for the cases that follow.
             c.mThresholdModeFlags[0] = true;
             c.mThresholdModeFlags[1] = true;
             // Uses 78 and not 77 again, because repeating the current threshold sends nothing.
             c.SetThreshold(78);
         },
         {{0x15, 78, 0, 1}}},
        {"intensity clamped to 15",
         [](TestCamera& c) { c.SetIntensity(20); },
         {{0x19, 4, 15, 0, 15}}},
        {"intensity below 0", [](TestCamera& c) { c.SetIntensity(-3); }, {{0x19, 4, 15, 0, 0}}},
        {"frame rate 30 -> 50",
         [](TestCamera& c) { c.SetFrameRate(30); },
         {{0x19, 0x20, 16, 0, 50}}},
        {"frame rate 25", [](TestCamera& c) { c.SetFrameRate(25); }, {{0x19, 0x20, 16, 0, 25}}},
        {"frame rate 51 -> 100",
         [](TestCamera& c) { c.SetFrameRate(51); },
         {{0x19, 0x20, 16, 0, 100}}},
        {"frame rate 250 -> 100",
         [](TestCamera& c) { c.SetFrameRate(250); },
         {{0x19, 0x20, 16, 0, 100}}},
        {"frame rate -1 -> 25",
         [](TestCamera& c) { c.SetFrameRate(-1); },
         {{0x19, 0x20, 16, 0, 25}}},
        {"frame decimation clamped",
         [](TestCamera& c) { c.SetFrameDecimation(12); },
         {{0x19, 0x0C, 15, 0, 8}}},
        {"grayscale decimation clamped",
         [](TestCamera& c) { c.SetGrayscaleDecimation(-2); },
         {{0x19, 24, 15, 0, 0}}},
        {"video type", [](TestCamera& c) { c.SetVideoType(2); }, {{0x19, 3, 3, 0, 2}}},
        {"window clamped to the imager",
         [](TestCamera& c) { c.SetWindow(-5, -5, 5000, 5000); },
         {{0x19, 8, 15, 0, 1},
          {0x19, 9, 15, 0x02, 0x80},
          {0x19, 10, 15, 0, 1},
          {0x19, 11, 15, 0x01, 0xE0}}},
        {"window right below left",
         [](TestCamera& c) { c.SetWindow(100, 50, 20, 10); },
         {{0x19, 8, 15, 0, 101},
          {0x19, 9, 15, 0, 101},
          {0x19, 10, 15, 0, 51},
          {0x19, 11, 15, 0, 51}}},
        {"numeric display off", [](TestCamera& c) { c.SetNumeric(false, 9); }, {{0x1E, 2, 9}}},
        {"start",
         [](TestCamera& c) { c.Start(); },
         {{0x12}, {0x13}, {0x19, 4, 15, 0, 0}, {0x14, 0x00}}},
        {"stop without clearing the display",
         [](TestCamera& c) { c.Stop(false); },
         {{0x14, 0x01}, {0x19, 4, 15, 0, 0}, {0x12}, {0x13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.ClearSent();
        c.set(*camera);
        Drain();
        std::vector<Bytes> sent = input.Sent();
        sent.pop_back();  // the drain marker
        EXPECT_EQ(sent, c.bytes);
    }
}

TEST_F(CommandThreadTest, RepeatedSettingsQueueOnceOnlyWhereTheValueMustChange) {
    MakeCamera();
    AttachAndInitialize();
    struct Case {
        const char* apply;
        std::function<void(TestCamera&)> set;
        int callsForTwoQuickCalls;  // both made before the first is applied
        int callsForALaterThirdCall;
    };
    // Exposure, gain and LLDP detection are stored by the setter, so a repeat
    // queues nothing; shutter delay and precision cap are stored when
    // applied, so only a repeat after the first was applied queues nothing;
    // the others queue every call.
    const std::vector<Case> cases = {
        {"Exposure", [](TestCamera& c) { c.SetExposure(40); }, 1, 0},
        {"ShutterDelay", [](TestCamera& c) { c.SetShutterDelay(12); }, 2, 0},
        {"PrecisionCap", [](TestCamera& c) { c.SetPrecisionCap(800); }, 2, 0},
        {"ImagerGain", [](TestCamera& c) { c.SetImagerGain(3); }, 1, 0},
        {"LLDPDetection", [](TestCamera& c) { c.SetLLDPDetection(1); }, 1, 0},
        {"IRFilter", [](TestCamera& c) { c.SetIRFilter(false); }, 2, 1},
        {"AGC", [](TestCamera& c) { c.SetAGC(true); }, 2, 1},
        {"MJPEGQuality", [](TestCamera& c) { c.SetMJPEGQuality(50); }, 2, 1},
    };
    // The thread is held while this is false. Without that, the first call of a pair might be
    // applied before the second is made, and the counts for settings stored on application would
    // depend on timing.
    std::atomic<bool> hold{false};
    camera->QueueCommand(new Blocker(&hold));
    for (const Case& c : cases) c.set(*camera), c.set(*camera);
    hold = true;
    Drain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apply);
        EXPECT_EQ(camera->Calls(c.apply), c.callsForTwoQuickCalls);
        // The third call comes after the first two were applied. The counts are compared in a
        // second loop, once another Drain has let these calls through.
        c.set(*camera);
    }
    Drain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apply);
        EXPECT_EQ(camera->Calls(c.apply), c.callsForTwoQuickCalls + c.callsForALaterThirdCall);
    }
    EXPECT_EQ(camera->Exposure(), 40);
    EXPECT_EQ(camera->ShutterDelay(), 12);
    EXPECT_EQ(camera->PrecisionCap(), 800);
    EXPECT_EQ(camera->LastValue("ImagerGain"), 3);
    EXPECT_TRUE(camera->AGC());
    // Three calls with the same exposure lead to a single notification.
    EXPECT_EQ(manager.ExposureChanges(), 1);

    // Intensity, frame rate and threshold: the same value twice, one write.
    input.ClearSent();
    std::atomic<bool> release{false};
    camera->QueueCommand(new Blocker(&release));
    // Here the bytes are compared and not the number of queued commands, so it does not matter at
    // which point the repeat is dropped.
    camera->SetIntensity(6), camera->SetIntensity(6);
    camera->SetFrameRate(50), camera->SetFrameRate(50);
    camera->SetThreshold(90), camera->SetThreshold(90);
    release = true;
    Drain();
    const std::vector<Bytes> sent = input.Sent();
    EXPECT_EQ(CountSent(sent, {0x19, 4, 15, 0, 6}), 1);
    EXPECT_EQ(CountSent(sent, {0x19, 0x20, 16, 0, 50}), 1);
    EXPECT_EQ(manager.FrameRateChanges(), 1);
    EXPECT_EQ(CountSent(sent, {0x15, 90, 1, 0}), 1);
    EXPECT_EQ(camera->Threshold(), 90);
    camera->SetThreshold(90);
    Drain();
    // The list was not cleared since the first count, so a total of 1 means that the later repeat
    // sent nothing.
    EXPECT_EQ(CountSent(input.Sent(), {0x15, 90, 1, 0}), 1);

    // A threshold changed and changed back before the first change was
    // applied ends at the value set last.
    input.ClearSent();
    std::atomic<bool> later{false};
    camera->QueueCommand(new Blocker(&later));
    camera->SetThreshold(130);
    // The getter already reports 130 although the thread is still held, so the value is visible
    // before the device receives it.
    EXPECT_EQ(camera->Threshold(), 130);
    // The device still has 90 at this point. If the setter compared with the applied value it
    // would drop this call, and the device would end up at 130.
    camera->SetThreshold(90);
    later = true;
    Drain();
    std::vector<int> thresholds;
    for (const Bytes& bytes : input.Sent()) {
        // Picks out the threshold writes by their length and command byte and keeps the value
        // byte, leaving out the drain marker.
        if (bytes.size() == 4 && bytes[0] == 0x15) thresholds.push_back(bytes[1]);
    }
    EXPECT_EQ(thresholds, (std::vector<int>{130, 90}));
    EXPECT_EQ(camera->Threshold(), 90);

    // Decimations and AEC queue every time.
    input.ClearSent();
    camera->SetFrameDecimation(2), camera->SetFrameDecimation(2);
    camera->SetAEC(true), camera->SetAEC(true);
    Drain();
    EXPECT_EQ(CountSent(input.Sent(), {0x19, 0x0C, 15, 0, 2}), 2);
    EXPECT_EQ(camera->Calls("GainControl"), 3 + 2);  // three from AGC, two from AEC
    EXPECT_TRUE(camera->AEC());
}

TEST_F(CommandThreadTest, GrayscaleDecimationShrinksTheFrameSize) {
    MakeCamera();
    AttachAndInitialize();
    camera->SetVideoType(1);
    // The edges are inclusive, so 0 to 639 and 0 to 479 make a window of 640 by 480, which a
    // decimation of 2 halves and one of 4 quarters.
    camera->SetWindow(0, 0, 639, 479);
    camera->SetGrayscaleDecimation(2);
    Drain();
    int width = 0, height = 0;
    camera->FrameSize(1, width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    camera->SetGrayscaleDecimation(4);
    Drain();
    camera->FrameSize(1, width, height);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    camera->SetVideoType(0);
    Drain();
    // The decimation is still 4 here, yet video type 0 reports the undivided window size.
    camera->FrameSize(0, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(CommandThreadTest, DeviceThatNeverAnswersIsDisconnectedAfterTheTimeout) {
    MakeCamera();
    const auto start = std::chrono::steady_clock::now();
    camera->Attach(&input);  // nothing answers the configuration request
    ASSERT_TRUE(
        manager.WaitUntil([&] { return camera->IsDisconnected(); }, std::chrono::seconds(20)));
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Checks that the camera did not give up early. The upper limit is the 20 seconds allowed to
    // the wait above.
    EXPECT_GE(waited, 2.9);
    EXPECT_EQ(manager.ClosedCameras(), std::vector<Camera*>{camera.get()});
    EXPECT_EQ(camera->Input(), nullptr);
    // The input it let go of is closed: it routes nothing more to the camera.
    EXPECT_EQ(input.CloseCount(), 1);
    // The status request queued behind it was dropped with the queues.
    EXPECT_EQ(CountSent(input.Sent(), {0x1D}), 0);
    EXPECT_STREQ(CameraLibrary::CameraStateName(camera->State()), "Disconnected");
}

TEST_F(CommandThreadTest, DeletingACameraEndsAWaitForAnAnswerAtOnce) {
    MakeCamera();
    camera->Attach(&input);  // nothing answers the configuration request
    // Waiting for the request to go out makes sure the camera is deleted while its thread awaits
    // the answer and not before it got that far.
    ASSERT_TRUE(input.WaitForSent(
        [](const std::vector<Bytes>& sent) { return CountSent(sent, {0x17, 0x01}) == 1; }));
    camera.reset();
    // Had the thread waited out the time-out, it would have declared the
    // device lost and closed its input.
    EXPECT_TRUE(manager.ClosedCameras().empty());
    EXPECT_EQ(input.CloseCount(), 0);
}

TEST_F(CommandThreadTest, RegisterReadReturnsTheDevicesValue) {
    MakeCamera();
    AttachAndInitialize();
    // The value is taken from the last two bytes, high byte first: 0x12 and 0x34 give 0x1234.
    input.AddReply({0x1F, 0x22}, {0x00, 0x21, 0x22, 0x00, 0x12, 0x34});
    EXPECT_EQ(camera->ReadRegister(0x22), 0x1234);
}

TEST_F(CommandThreadTest, RepliesAreMatchedInOrderAndSkippedCommandsGiveUp) {
    MakeCamera();
    AttachAndInitialize();
    // Two commands expecting answers that do not wait for them, so both are
    // pending at once.
    struct Pending : CameraLibrary::cCameraCommand {
        Pending(int code, uint8_t marker) : code(code), marker(marker) {}
        int AnswerCode() override { return code; }
        // Sends one distinct byte, so that the test can tell from the sent list which of the two
        // commands has run.
        void Execute() override { mCamera->SendCommandBytes(&marker, 1); }
        void OnAnswer(const unsigned char* reply, int length) override {
            answered.assign(reply, reply + length);
        }
        int code;
        uint8_t marker;
        Bytes answered;
    };
    auto* config = new Pending(0x40, 0xA1);
    auto* status = new Pending(0x20, 0xA2);
    // Queueing hands the initial reference to the camera. The extra one keeps the command alive,
    // so its state can still be read after the camera has let go of it.
    config->AddRef();
    status->AddRef();
    camera->QueueCommand(config);
    camera->QueueCommand(status);
    ASSERT_TRUE(input.WaitForSent(
        [](const std::vector<Bytes>& sent) { return CountSent(sent, {0xA2}) == 1; }));
    // A sent byte shows that Execute was reached. A later command getting through shows that the
    // thread has finished with both and left them pending.
    Drain();

    input.DeliverCommandData({0x00, 0x05, 0x01});  // high nibble 0: ignored
    EXPECT_FALSE(config->Done());
    // Matching uses the high nibble, so 0x27 answers the command expecting 0x20. The older command
    // expecting 0x40 is passed over and finished without an answer, since replies come in order.
    input.DeliverCommandData({0x00, 0x27, 0x09, 0x08});
    EXPECT_TRUE(config->Done());
    EXPECT_TRUE(config->answered.empty());
    EXPECT_TRUE(status->Done());
    // The leading id byte is removed before the reply is handed to the command.
    EXPECT_EQ(status->answered, (Bytes{0x27, 0x09, 0x08}));
    // Both pending references are gone; only ours is left.
    EXPECT_EQ(config->RefCount(), 1);
    EXPECT_EQ(status->RefCount(), 1);
    config->Release();
    status->Release();

    // With nothing pending a reply is dropped.
    input.DeliverCommandData({0x00, 0x40, 0x01});
}

TEST_F(CommandThreadTest, MaskCommandsWriteTheMaskRegisters) {
    MakeCamera();
    AttachAndInitialize();
    CameraLibrary::cCameraLibraryBridge bridge(camera.get());
    struct Case {
        const char* name;
        std::function<void()> send;
        std::vector<Bytes> bytes;
    };
    // Register values are sent high byte first. For word 5 the first value is 0x8000 | 0x3000 | 5
    // = 0xB005. Index 0x1FFF is cut to 0x7FF, and bit 16 of 0x10001 moves to bit 12, giving
    // 0x97FF.
    const std::vector<Case> cases = {
        // 18 bits 0x3ABCD for word 5: bits 16-17 go to bits 12-13 of
        // register 21, with the enable bit; bits 0-15 to register 22.
        {"mask word",
         [&] { bridge.SendMaskWord(5, 0x3ABCD); },
         {{0x19, 21, 16, 0xB0, 0x05}, {0x19, 22, 16, 0xAB, 0xCD}}},
        {"mask word index keeps 11 bits",
         [&] { bridge.SendMaskWord(0x1FFF, 0x10001); },
         {{0x19, 21, 16, 0x97, 0xFF}, {0x19, 22, 16, 0x00, 0x01}}},
        {"mask word of a disabled mask",
         [&] {
             // Sends no bytes of its own; it just removes the enable bit from the word that
             // follows, turning 0xB005 into 0x3005. The mask stays disabled for the remaining
             // cases, whose bytes are the same either way.
             camera->EnableBlockingMask(false);
             bridge.SendMaskWord(5, 0x3ABCD);
         },
         {{0x19, 21, 16, 0x30, 0x05}, {0x19, 22, 16, 0xAB, 0xCD}}},
        {"clear", [&] { bridge.ClearDeviceMask(); }, {{0x19, 21, 16, 0x40, 0x00}}},
        {"enable", [&] { bridge.EnableDeviceMask(); }, {{0x19, 21, 16, 0x80, 0x00}}},
        {"disable", [&] { bridge.DisableDeviceMask(); }, {{0x19, 21, 16, 0x00, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.ClearSent();
        c.send();
        Drain();
        std::vector<Bytes> sent = input.Sent();
        sent.pop_back();
        EXPECT_EQ(sent, c.bytes);
    }
}

TEST_F(CommandThreadTest, StorageChunkRepliesAreCopiedOnlyAsFarAsTheyGo) {
    MakeCamera();
    AttachAndInitialize();
    struct Case {
        Bytes reply;
        int expectedBytes;
    };
    // A reply carries the data from its byte 5 on (byte 4 of the reply proper).
    const Case cases[] = {{{0x00, 0x70, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8},
                          {{0x00, 0x70, 0, 0, 0, 1, 2, 3}, 3},
                          {{0x00, 0x70, 0}, 0}};
    for (const Case& c : cases) {
        auto* command = new CameraLibrary::cCommand_StorageReadChunk(0, 8);
        // Keeps the command readable after the camera has dropped its reference, as Data is
        // examined once the reply was handled.
        command->AddRef();
        camera->QueueCommand(command);
        ASSERT_TRUE(input.WaitForSent([](const std::vector<Bytes>& sent) {
            return !sent.empty() && sent.back() == Bytes{0xB0};
        }));
        // Without this, the 0xB0 of the previous round would satisfy the next wait at once, and
        // the reply could be delivered before the new command was sent.
        input.ClearSent();
        input.DeliverCommandData(c.reply);
        EXPECT_TRUE(command->Done());
        // The data bytes count up from 1, so byte i must be i + 1 where the reply reached and 0
        // beyond. The first reply holds nine data bytes, of which the ninth must be left out.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(command->Data()[i], i < c.expectedBytes ? i + 1 : 0) << i;
        command->Release();
    }
}

TEST_F(CommandThreadTest, HostControllerErrorRestartsTheDataPipe) {
    MakeCamera();
    AttachAndInitialize();
    camera->OnHostControllerError();
    const auto& event = camera->HealthMonitor().Event(18);
    EXPECT_STREQ(event.text, "Host Controller Error");
    EXPECT_DOUBLE_EQ(event.holdTime, 30.0);
    // The restart is awaited because the recovery does not finish within the call that reports the
    // error. By the time it is counted, the abort must have been counted too.
    ASSERT_TRUE(manager.WaitUntil([&] { return input.RestartCount() == 1; }));
    EXPECT_EQ(input.AbortCount(), 1);
    ASSERT_TRUE(manager.WaitUntil([&] { return !camera->IsRecoveryPending(); }));
}

TEST_F(CommandThreadTest, LargeCommandQueueIsReported) {
    MakeCamera();
    AttachAndInitialize();
    // The thread is held while 60 more commands queue up.
    std::atomic<bool> release{false};
    camera->QueueCommand(new Blocker(&release));
    // Frame decimation suits this because every call queues a command, even when the value
    // repeats. Settings that drop repeats might not fill the queue.
    for (int i = 0; i < 60; ++i) camera->SetFrameDecimation(i % 8);
    release = true;
    Drain();
    EXPECT_STREQ(camera->HealthMonitor().Event(10).text, "Large Camera Command Queue");
    // A lower bound is used because the report may be raised more than once while the queue
    // empties.
    EXPECT_GE(camera->HealthMonitor().Event(10).reportCount, 1);
}

TEST(Checksum16, FoldsEachByteWithItsShiftedValue) {
    FakeCameraManager manager;
    TestCamera camera;
    const unsigned char twoBytes[2] = {0x01, 0x02};
    // The first byte gives (0 + 1) ^ 0x10 = 0x11, the second (0x11 + 2) ^ 0x20 = 0x33.
    EXPECT_EQ(camera.Checksum16(twoBytes, 2), 0x33);
    EXPECT_EQ(camera.Checksum16(nullptr, 0), 0);
    // Only the low 16 bits count: 0xFF folded repeatedly overflows 16 bits.
    std::vector<unsigned char> many(5000, 0xFF);
    uint32_t sum = 0;
    for (unsigned char b : many) sum = (sum + b) ^ (uint32_t{b} << 4);
    // Makes sure that the reference sum really exceeds 16 bits; otherwise the comparison below
    // would not test the truncation.
    EXPECT_GT(sum, 0xFFFFu);
    EXPECT_EQ(camera.Checksum16(many.data(), 5000), sum & 0xFFFF);
}

}  // namespace
