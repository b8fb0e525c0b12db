/*
 * Checks CameraRev7 and the derived CameraRev8 against a scripted device: a fake input answers
 * chosen commands and records what the camera sends. The start-up and settings tests compare that
 * record with named sections of the golden logs, so a changed byte or a changed order fails.
 * Smaller tests set the input or the stored state directly and skip the start-up. The packet tests
 * go the other way: they build a packet, push it through OnDataPipeData and examine the frame
 * NextFrame hands back, which the test must release. Where a test attaches a camera, the replies
 * are registered first, because start-up begins with Attach.
 */
#include "camera/devices/CameraRev7.h"
#include "tests/camera/devices/UsbCameraTestSupport.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/cCameraModule.h"
#include "tests/support/CameraPackets.h"
#include "tests/support/FakeCameraInput.h"
#include "tests/support/FakeCameraManager.h"
#include "tests/support/GoldenLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

using namespace CameraLibrary;

namespace {

using TarvexTest::Bytes;
using TarvexTest::FakeCameraInput;
using TarvexTest::FakeCameraManager;

// ---- start-up against the golden logs ----

struct StartUpCase {
    // Names the golden log section to compare with. With its dashes replaced it is also the test's
    // name, so it has to be unique within the suite.
    const char* section;
    int revision;
    int serial;
    int variant;
    bool deviceHoldsOtherImage;  // the first status reply carries another checksum
    bool overrideFile;
    const char* name;
};

class Rev7StartUp : public ::testing::TestWithParam<StartUpCase> {};

// Compares the complete list of commands in order, so an extra, missing or swapped command fails
// the case even if the camera still reaches the initialized state.
TEST_P(Rev7StartUp, SendsTheGoldenLogAndReachesInitialized) {
    const StartUpCase& c = GetParam();
    DeviceFiles files;
    // The override goes in before the camera exists, and under the file name that belongs to the
    // revision under test.
    if (c.overrideFile) files.PutOverride(c.revision == 7 ? "camerarev7.bit" : "camerarev8.bit", TestOverride());
    FakeCameraManager manager;
    FakeCameraInput input;
    std::unique_ptr<CameraRev7> camera(c.revision == 7 ? new CameraRev7() : new CameraRev8());
    input.AddReply({0x17, 0x01}, ConfigReply(c.serial, c.variant));
    // Registered ahead of the lasting reply and used up by the first 0x1D, so the camera reads
    // 0x1234 once and the checksum of the built-in image after that.
    if (c.deviceHoldsOtherImage) input.AddReply({0x1D}, StatusReply(0x1234), /*once=*/true);
    // The override cases get this same reply, so they reach the initialized state although the
    // device reports the checksum of the built-in image and not that of the override.
    input.AddReply({0x1D}, StatusReply(ChecksumOf(TestImage())));
    camera->Attach(&input);
    // Start-up is waited for, not taken as finished when Attach returns. A failure ends the test
    // here, since the log compared below would be incomplete.
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));

    const auto expected = TarvexTest::ReadGoldenLog(
        kGolden, c.section, {{"image", TestImage()}, {"override", TestOverride()}});
    const auto sent = input.Sent();
    EXPECT_EQ(sent, expected) << "sent:\n" << TarvexTest::FormatCommandLog(sent);
    EXPECT_STREQ(camera->Name(), c.name);
    EXPECT_EQ(camera->ImageWidth(), 640);
    EXPECT_EQ(camera->ImageHeight(), 480);
    EXPECT_EQ(camera->UsesCustomBitstream(), c.overrideFile);
    if (c.overrideFile) {
        // 100 differing bytes over the 300 compared, plus 300 bytes of length.
        EXPECT_NEAR(camera->CustomBitstreamDifference(), 400.0 / 300.0, 1e-12);
    }
    // Ends the camera while the manager and the input it is attached to are still alive.
    camera.reset();
}

// Serial 50000 goes with the match sections and 60000 with the others. Variant 2 changes the name
// to Lumet:NARREL on revision 7 but leaves DrumLET4 as it is on revision 8.
INSTANTIATE_TEST_SUITE_P(
    Golden, Rev7StartUp,
    ::testing::Values(
        StartUpCase{"rev7-startup-match", 7, 50000, 0, false, false, "Lumet #50000"},
        StartUpCase{"rev7-startup-mismatch", 7, 60000, 0, true, false, "Lumet #60000"},
        StartUpCase{"rev7-startup-narrel", 7, 60000, 2, false, false, "Lumet:NARREL #60000"},
        StartUpCase{"rev7-startup-override", 7, 60000, 0, true, true, "Lumet #60000"},
        StartUpCase{"rev8-startup-match", 8, 50000, 0, false, false, "DrumLET4 #50000"},
        StartUpCase{"rev8-startup-mismatch", 8, 60000, 0, true, false, "DrumLET4 #60000"},
        StartUpCase{"rev8-startup-narrel", 8, 60000, 2, false, false, "DrumLET4 #60000"},
        StartUpCase{"rev8-startup-override", 8, 60000, 0, true, true, "DrumLET4 #60000"}),
    [](const auto& info) {
        std::string name = info.param.section;
        // GoogleTest takes only letters, digits and underscores in these names, so
        // rev7-startup-match becomes rev7_startup_match.
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// The custom flag tells where the bitstream came from, not whether it differs: a file with the
// same bytes as the built-in image sets the flag, while the difference stays exactly zero.
TEST(CameraRev7, OverrideEqualToTheBuiltInImageIsCustomWithNoDifference) {
    DeviceFiles files;
    files.PutOverride("camerarev7.bit", TestImage());
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = std::make_unique<CameraRev7>();
    input.AddReply({0x17, 0x01}, ConfigReply(60000, 0));
    input.AddReply({0x1D}, StatusReply(0x1234), true);
    input.AddReply({0x1D}, StatusReply(ChecksumOf(TestImage())));
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
    EXPECT_TRUE(camera->UsesCustomBitstream());
    EXPECT_EQ(camera->CustomBitstreamDifference(), 0.0);
}

TEST(CameraRev7, EmptyOverrideSendsNoChunkButStillValidates) {
    DeviceFiles files;
    files.PutOverride("camerarev7.bit", {});
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = std::make_unique<CameraRev7>();
    input.AddReply({0x17, 0x01}, ConfigReply(60000, 0));
    input.AddReply({0x1D}, StatusReply(0x1234), true);
    // The lasting reply repeats 0x1234, so the checksum does not change between the readings, and
    // the camera must get through start-up all the same.
    input.AddReply({0x1D}, StatusReply(0x1234));
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
    const auto sent = input.Sent();
    for (const Bytes& b : sent) EXPECT_NE(b[0], 0x1C) << "a chunk of an empty image";
    // Having nothing to transfer must not skip or repeat these two commands: they go out exactly
    // once, as the only trace of the empty override that is checked here.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{0x1B}), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{0x20}), 1);
}

// ---- settings against the golden logs ----

struct SettingCase {
    const char* section;
    int revision;
    // Takes the base class, so a revision 8 case makes the same call as its revision 7 counterpart
    // and any difference in the bytes comes from CameraRev8.
    std::function<void(CameraRev7&)> apply;
};

class Rev7Settings : public ::testing::TestWithParam<SettingCase> {};

// Runs one setting on a camera that has finished start-up, then compares just the commands that
// setting caused. The start-up is needed first because a setting may depend on values it
// established, as the unchanged infrared case does.
TEST_P(Rev7Settings, SendTheGoldenBytes) {
    const SettingCase& c = GetParam();
    DeviceFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    std::unique_ptr<CameraRev7> camera(c.revision == 7 ? new CameraRev7() : new CameraRev8());
    input.AddReply({0x17, 0x01}, ConfigReply(60000, 0));
    input.AddReply({0x1D}, StatusReply(ChecksumOf(TestImage())));
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
    // Drops the start-up commands, which would otherwise stand in front of the setting's own
    // bytes.
    input.ClearSent();

    c.apply(*camera);
    // The number display command goes through the same queue: once it is
    // sent, everything the setting queued before it has been sent too.
    camera->SetNumeric(true, 0x5A);
    const Bytes fence = {0x1E, 0x01, 0x5A};
    // Waiting for the fence as the last command also works for a setting that sends nothing: the
    // record then holds the fence alone, and removing it leaves an empty list to compare. Waiting
    // for a number of commands would need that number for each case.
    ASSERT_TRUE(input.WaitForSent([&](const auto& sent) { return !sent.empty() && sent.back() == fence; }));
    auto sent = input.Sent();
    sent.pop_back();
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kGolden, c.section))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, Rev7Settings,
    ::testing::Values(
        SettingCase{"rev7-exposure-300", 7, [](CameraRev7& c) { c.SetExposure(300); }},
        SettingCase{"rev7-intensity-6", 7, [](CameraRev7& c) { c.SetIntensity(6); }},
        SettingCase{"rev7-continuous-ir-on", 7, [](CameraRev7& c) { c.SetContinuousIR(true); }},
        SettingCase{"rev7-continuous-ir-unchanged", 7,
                    [](CameraRev7& c) { c.SetContinuousIR(false); }},
        SettingCase{"rev7-intensity-20", 7, [](CameraRev7& c) { c.SetIntensity(20); }},
        SettingCase{"rev7-threshold-200", 7, [](CameraRev7& c) { c.SetThreshold(200); }},
        SettingCase{"rev7-rate-50", 7, [](CameraRev7& c) { c.SetFrameRate(50); }},
        SettingCase{"rev7-video-grayscale", 7, [](CameraRev7& c) { c.SetVideoType(1); }},
        SettingCase{"rev7-video-mjpeg", 7, [](CameraRev7& c) { c.SetVideoType(6); }},
        SettingCase{"rev7-shutter-delay-100", 7, [](CameraRev7& c) { c.SetShutterDelay(100); }},
        SettingCase{"rev7-precision-cap-1000", 7, [](CameraRev7& c) { c.SetPrecisionCap(1000); }},
        SettingCase{"rev7-agc-on", 7, [](CameraRev7& c) { c.SetAGC(true); }},
        SettingCase{"rev7-mask-first-block", 7,
                    [](CameraRev7& c) {
                        // The section covers both calls together: the rectangle is set first, then
                        // the mask is updated from it.
                        c.SetBlockingRect(0, 0, 0, 0);
                        c.UpdateBlockingMask();
                    }},
        SettingCase{"rev8-agc-on", 8, [](CameraRev7& c) { c.SetAGC(true); }}),
    [](const auto& info) {
        std::string name = info.param.section;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

TEST(CameraRev7, ImagerOptionsByNameWithoutRegardToCase) {
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = std::make_unique<Testable<CameraRev7>>();
    // The input is set directly, without Attach, so no start-up commands mix with the ones
    // compared below.
    camera->SetInput(&input);
    EXPECT_TRUE(camera->SetImagerOption("AECRATE", 1.0));
    EXPECT_TRUE(camera->SetImagerOption("aecfunc", 1.0));    // trunc(0.34) = 0
    EXPECT_TRUE(camera->SetImagerOption("AcBrightness", 0.5));  // trunc(1 + 31.5) = 32
    EXPECT_FALSE(camera->SetImagerOption("gain", 1.0));
    // Through the camera's own hook (as the console calls it) a fraction
    // stays a fraction: trunc(15 x 0.5) = 7.
    Camera& base = *camera;
    EXPECT_TRUE(base.SetImagerOption("aecrate", 0.5, 0));
    EXPECT_FALSE(base.SetImagerOption("gain", 0.5, 0));
    // Each accepted option sends two commands, one with the option's own third byte and one with
    // 0xF0 and the value. The four accepted calls carry 15 x 1.0 = 0x0F, 0x00, 32 = 0x20 and 7 =
    // 0x07. The two refused calls for gain must add nothing, so eight commands remain.
    const std::vector<Bytes> expected = {
        {0x23, 0x90, 0xA6, 0x00, 0x01, 0x3C}, {0x23, 0x90, 0xF0, 0x0F, 0x01, 0x3C},
        {0x23, 0x90, 0xA8, 0x00, 0x01, 0x3C}, {0x23, 0x90, 0xF0, 0x00, 0x01, 0x3C},
        {0x23, 0x90, 0xA5, 0x00, 0x01, 0x3C}, {0x23, 0x90, 0xF0, 0x20, 0x01, 0x3C},
        {0x23, 0x90, 0xA6, 0x00, 0x01, 0x3C}, {0x23, 0x90, 0xF0, 0x07, 0x01, 0x3C},
    };
    EXPECT_EQ(input.Sent(), expected);
    camera->SetInput(nullptr);
}

// ---- fixed answers and frame counting ----

TEST(CameraRev7, DecimationAndFrameSequenceFollowTheRate) {
    struct Case {
        int rate, decimation, required, code;
        bool sequenceOk;  // id 5 after last id 1 (difference 4)
        bool oddOk;       // id 3 after last id 1 (difference 2)
    };
    // The required rate is the rate divided by decimation + 1 in whole numbers, so 100 with
    // decimation 7 gives 100 / 8 = 12. The code follows the rate alone: 50 gives 1 and 25 gives 3.
    // The sequence answers fit a step between ids of 100 / required: a difference of 4 suits steps
    // 1, 2 and 4 but not 8, and a difference of 2 suits steps 1 and 2.
    const Case cases[] = {
        {100, 0, 100, 0, true, true}, {50, 0, 50, 1, true, true},  {25, 0, 25, 3, true, false},
        {100, 1, 50, 0, true, true},  {100, 3, 25, 0, true, false}, {100, 7, 12, 0, false, false},
    };
    FakeCameraManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " decimation " << c.decimation);
        auto camera = std::make_unique<Testable<CameraRev7>>();
        camera->SetStoredRate(c.rate);
        camera->SetStoredDecimation(c.decimation);
        EXPECT_EQ(camera->RequiredDecimation(), c.required);
        EXPECT_EQ(camera->DecimationCode(), c.code);
        // Before the start there is no previous frame to count from, so even a far-off id like 77
        // passes.
        EXPECT_TRUE(camera->CheckFrameSequence(77)) << "not started";
        camera->MarkStarted();
        // Both checks below count from this id, so checking 5 must not move it before 3 is
        // checked.
        camera->SetLastFrameID(1);
        EXPECT_EQ(camera->CheckFrameSequence(5), c.sequenceOk);
        EXPECT_EQ(camera->CheckFrameSequence(3), c.oddOk);
    }
}

TEST(CameraRev7, LensDefaultsAndWeights) {
    FakeCameraManager manager;
    auto camera = std::make_unique<Testable<CameraRev7>>();
    camera->SetModelName();
    CameraRev7::LensRecord lens;
    camera->DefaultLensRecord(lens);
    EXPECT_EQ(lens.valid, 1);
    EXPECT_EQ(lens.centerX, 320);
    EXPECT_EQ(lens.centerY, 240);
    EXPECT_EQ(lens.focalX, 759.0);
    // The constants are floats widened to double. 0.0424f is not the same number as the double
    // 0.0424, so an exact comparison has to go through the float as well.
    EXPECT_EQ(lens.k1, static_cast<double>(0.0424f));
    EXPECT_EQ(lens.k2, static_cast<double>(0.08109f));
    // Values up to 32 map to zero; 31 shows that the result does not go negative below that point.
    EXPECT_EQ(camera->MapRegisterValue(31), 0);
    EXPECT_EQ(camera->MapRegisterValue(32), 0);
    EXPECT_EQ(camera->MapRegisterValue(120), 100);  // 88 / 223 * 255 = 100.6
    EXPECT_EQ(camera->MapRegisterValue(255), 255);
    // 376 has 120 in its low eight bits and gives the same 100, so the higher bits do not count.
    EXPECT_EQ(camera->MapRegisterValue(256 + 120), 100);
    EXPECT_EQ(camera->Threshold(), 150);
    EXPECT_EQ(camera->Exposure(), 55);
    EXPECT_EQ(camera->Intensity(), 15);
}

// ---- camera ID ----

class LogModule : public cCameraModule {
public:
    // Copies the text, because the pointer need not stay valid after the call, and takes the lock
    // in case lines arrive from another thread.
    void Log(Camera*, const char* text) override {
        std::lock_guard<std::mutex> guard(mutex);
        lines.emplace_back(text);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(CameraRev7, CameraIDIsAskedOnceThenKnownAndChangesAreLogged) {
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = std::make_unique<Testable<CameraRev7>>();
    camera->SetInput(&input);
    // The ID is in the last two bytes, high byte first: 0x01, 0x02 gives 0x0102, which is the 258
    // in the log line below.
    input.AddReply({0x1F, 0x07}, {0x00, 0x20, 0x00, 0x00, 0x01, 0x02});
    EXPECT_EQ(camera->CameraID(), 0x0102);
    EXPECT_TRUE(camera->HasCameraID());
    // The second call has to answer from the stored value; the count below would be 2 if it asked
    // the device again.
    EXPECT_EQ(camera->CameraID(), 0x0102);
    const auto sent = input.Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{0x1F, 0x07}), 1);

    LogModule log;
    camera->AttachModule(&log);
    camera->SetCameraID(0x0102);  // unchanged: no line
    camera->SetCameraID(9);
    // The module is declared after the camera and so is destroyed before it; detaching keeps the
    // camera from holding a dead pointer. It also comes before the lines are read, which is done
    // without the lock.
    camera->DetachModule(&log);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Camera #0 >> Camera ID Changed 258 --> 9");
    camera->SetInput(nullptr);
}

TEST(CameraRev7, CameraIDWithoutAUsableInputIsZeroAndNotAsked) {
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = std::make_unique<Testable<CameraRev7>>();
    EXPECT_EQ(camera->CameraID(), 0) << "no input";
    camera->SetInput(&input);
    input.SetFailed(true);
    EXPECT_EQ(camera->CameraID(), 0);
    // The zero is an answer for want of a better one and must not be stored as a known ID, or a
    // later call with a working input would not ask.
    EXPECT_FALSE(camera->HasCameraID());
    EXPECT_TRUE(input.Sent().empty());
    camera->SetInput(nullptr);
}

// ---- packets ----

class Rev7Packets : public ::testing::Test {
protected:
    // No input is attached: the packets are handed over directly. Delivery of corrupt frames is
    // switched on so that a rejected packet also yields a frame to examine, and the camera is
    // marked started because no start-up runs.
    void SetUp() override {
        camera = std::make_unique<Testable<CameraRev7>>();
        camera->SetModelName();
        camera->SetDeliverCorruptFrames(true);
        camera->MarkStarted();
    }
    // Takes the packet by value because the camera gets a writable pointer. The copy is gone when
    // this returns, so the tests read their frames after the packet's bytes have been freed. The
    // caller releases the frame, and gets null if none is waiting.
    Frame* Deliver(Bytes packet) {
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
        return camera->NextFrame();
    }
    // Counts add up over the packets of one test, so later checks include the earlier ones.
    int Reports(int code) { return camera->HealthMonitor().Event(code).reportCount; }

    // Declared before the camera so that it is destroyed after it.
    FakeCameraManager manager;
    std::unique_ptr<Testable<CameraRev7>> camera;
};

TEST_F(Rev7Packets, SegmentRecordsBecomeHalfResolutionSegments) {
    // Record 1: c = 601, d = 611 (column bits 8 and 9), row 300 (bit 8).
    // Record 2: c = 21, d = 31 on row 3.
    const Bytes payload =
        TarvexTest::Concat({TarvexTest::SegmentRecord(300, 601, 611), TarvexTest::SegmentRecord(3, 21, 31)});
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(0x11, 0, 0x010203, payload));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 0);
    EXPECT_EQ(frame->FrameID(), 0x010203);
    ASSERT_EQ(frame->SegmentCount(), 2);
    const FrameSegment* s = frame->Segment(0);
    EXPECT_EQ(s->Y(), 300);
    EXPECT_EQ(s->StartX(), 300);  // (601 - 1) >> 1
    EXPECT_EQ(s->EndX(), 305);    // (611 - 1) >> 1
    // The weight counts columns at full resolution, 611 - 601 + 1 = 11, although the halved
    // segment spans just six columns. The sum below is 1209 x 11 = 13299.
    EXPECT_EQ(s->weight, 11u);
    EXPECT_EQ(s->xSum, 1209u * 11u);  // (c + d - 3) (d - c + 1)
    s = frame->Segment(1);
    EXPECT_EQ(s->Y(), 3);
    EXPECT_EQ(s->StartX(), 10);
    EXPECT_EQ(s->EndX(), 15);
    // Rows 300 and 3 are far apart, so the two segments do not join into one object.
    EXPECT_EQ(frame->ObjectCount(), 2);
    // There is no input to ask, so the ID has to be known from the packet.
    EXPECT_TRUE(camera->HasCameraID());
    frame->Release();
}

TEST_F(Rev7Packets, FrameCounterGetsTheDecimationCode) {
    camera->SetStoredRate(25);
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 0, 100, {}));
    ASSERT_NE(frame, nullptr);
    // Rate 25 has decimation code 3, so 100 becomes 103. The low two bits of 100 are clear, so
    // adding the code and OR-ing it in give the same result here.
    EXPECT_EQ(frame->FrameID(), 103);
    frame->Release();
}

TEST_F(Rev7Packets, DamagedPacketsRaiseTheirEventsAndTheStreamGoesOn) {
    Bytes badHeader = TarvexTest::MakeUsbPacket(1, 0, 1, TarvexTest::SegmentRecord(1, 3, 5));
    // One flipped bit in the header is enough to fail its checksum.
    badHeader[7] ^= 0x40;
    Frame* frame = Deliver(badHeader);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsCorrupt());
    EXPECT_EQ(frame->FrameType(), 101);
    EXPECT_EQ(Reports(3), 1);
    EXPECT_STREQ(camera->HealthMonitor().Event(3).text, "Packet Header CRC Fail");
    frame->Release();

    Bytes shortCount = TarvexTest::MakeUsbPacket(1, 0, 2, TarvexTest::SegmentRecord(1, 3, 5));
    shortCount.back() -= 1;  // one less than the length minus 4
    frame = Deliver(shortCount);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsCorrupt());
    EXPECT_EQ(Reports(4), 1);
    EXPECT_STREQ(camera->HealthMonitor().Event(4).text, "Packet Length Fail");
    frame->Release();

    // An intact packet after two damaged ones must decode normally, so a rejected packet leaves
    // nothing behind that spoils the next.
    frame = Deliver(TarvexTest::MakeUsbPacket(1, 0, 3, TarvexTest::SegmentRecord(1, 3, 5)));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsCorrupt());
    EXPECT_EQ(frame->SegmentCount(), 1);
    frame->Release();

    frame = Deliver({1, 2, 3});  // shorter than any header
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsCorrupt());
    EXPECT_EQ(Reports(2), 3) << "every rejected packet is also an invalid one";
    frame->Release();
}

TEST_F(Rev7Packets, SegmentOverflowKeeps4000) {
    std::vector<Bytes> records;
    // Spreads the records so that none repeats or touches another: 480 rows per round, and each
    // round moves four columns on. The last one, i = 4000, lands on row 160 with columns 33 and
    // 34. This makes 4000 the effect of the limit and not of merging.
    for (int i = 0; i < 4001; ++i) records.push_back(TarvexTest::SegmentRecord(i % 480, 1 + 4 * (i / 480), 2 + 4 * (i / 480)));
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 0, 1, TarvexTest::Concat(records)));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->SegmentCount(), 4000);
    EXPECT_EQ(Reports(6), 1);
    frame->Release();
}

TEST_F(Rev7Packets, GrayscaleNeedsTheWholeImage) {
    Bytes pixels(640 * 480);
    // The period 251 does not divide the row length of 640, so neighbouring rows start with
    // different values and a shifted row would show.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 1, 9, pixels));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 1);
    ASSERT_NE(frame->ImageData(), nullptr);
    EXPECT_EQ(Bytes(frame->ImageData(), frame->ImageData() + pixels.size()), pixels);
    frame->Release();

    // A single missing byte makes the whole image corrupt; it is not delivered as a partial
    // picture.
    pixels.pop_back();
    frame = Deliver(TarvexTest::MakeUsbPacket(1, 1, 10, pixels));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsCorrupt());
    EXPECT_EQ(Reports(5), 1);
    frame->Release();
}

TEST_F(Rev7Packets, PrecisionRunsGiveSegmentsAndWeightedCentroids) {
    // Threshold 100. Row 20 from column 10: 50 120 200 150 90 30 -> segment
    // 11..13; row 21 from column 10: 110 130 -> segment 10..11 (open at the
    // run's end). Weights w(v) = int((v - 32) / 223 * 255): 20 100 192 134
    // 66 0 / 89 112; the 50 and the 90 count (a neighbour reaches 100).
    const Bytes payload = TarvexTest::PrecisionPayload(
        100, {{10, 20, {50, 120, 200, 150, 90, 30}}, {10, 21, {110, 130}}});
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 4, 7, payload));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 4);
    ASSERT_EQ(frame->SegmentCount(), 2);
    EXPECT_EQ(frame->Segment(0)->StartX(), 11);
    EXPECT_EQ(frame->Segment(0)->EndX(), 13);
    EXPECT_EQ(frame->Segment(0)->Y(), 20);
    EXPECT_EQ(frame->Segment(1)->StartX(), 10);
    EXPECT_EQ(frame->Segment(1)->EndX(), 11);
    // The segments share column 11 on adjoining rows, so they form one object.
    ASSERT_EQ(frame->ObjectCount(), 1);
    // Weights add up to 512 on row 20 and 201 on row 21, 713 in all. Column times weight gives
    // 6270 + 2122 = 8392, and row times weight gives 10240 + 4221 = 14461, so the centre is near
    // (11.77, 20.28).
    EXPECT_NEAR(frame->Object(0)->X(), 8392.0 / 713.0, 1e-4);
    EXPECT_NEAR(frame->Object(0)->Y(), 14461.0 / 713.0, 1e-4);
    frame->Release();
}

TEST_F(Rev7Packets, PrecisionRunOutsideTheImageEndsDecoding) {
    const Bytes payload = TarvexTest::PrecisionPayload(
        100, {{10, 20, {200, 200}}, {700, 20, {200, 200}}, {10, 30, {200, 200}}});
    Bytes packet = TarvexTest::MakeUsbPacket(1, 4, 7, payload);
    Frame* frame = Deliver(packet);
    ASSERT_NE(frame, nullptr);
    // Column 700 lies outside the 640 columns, and decoding stops there instead of skipping that
    // run: the valid run on row 30 after it is lost too, while the one before it is kept.
    ASSERT_EQ(frame->SegmentCount(), 1);
    EXPECT_EQ(frame->Segment(0)->Y(), 20);
    frame->Release();
}

TEST_F(Rev7Packets, PrecisionRunsCutAtThePacketEndReadNothingBeyondIt) {
    // A run, then a run header cut after 2 bytes.
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(
        1, 4, 7, {100, 0, 0, 0, 10, 20, 0, 200, 200, 200, 5, 6, 0, 7, 8}));
    ASSERT_NE(frame, nullptr);
    // After the column, row and a zero byte come the pixels 200 200 200 5 6, ended by the next
    // zero. The 5 and 6 are below the threshold of 100, so the segment is 10..12. The final 7 and
    // 8 are the cut header and add no segment.
    ASSERT_EQ(frame->SegmentCount(), 1);
    EXPECT_EQ(frame->Segment(0)->StartX(), 10);
    EXPECT_EQ(frame->Segment(0)->EndX(), 12);
    frame->Release();
    // A run without its terminating zero: closed at its last byte.
    frame = Deliver(TarvexTest::MakeUsbPacket(1, 4, 8, {100, 0, 0, 0, 10, 20, 0, 200, 200}));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->SegmentCount(), 1);
    EXPECT_EQ(frame->Segment(0)->EndX(), 11);
    frame->Release();
}

// One record must give one object and keep the packet's type and id. The object's position is not
// checked here.
TEST_F(Rev7Packets, ObjectPacketsUseTheObjectRecords) {
    const Bytes payload = TarvexTest::ObjectPayload(
        {TarvexTest::ObjectRecord(2 * 100 * 4, 50 * 4, 4)}, {});
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 2, 5, payload));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 2);
    EXPECT_EQ(frame->FrameID(), 5);
    EXPECT_EQ(frame->ObjectCount(), 1);
    frame->Release();
}

}  // namespace
