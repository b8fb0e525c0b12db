/*
 * Tests CameraRev9 and the derived CameraRev18 with the same scripted input and golden logs as the
 * other camera tests. Start-up and settings cases run a full start-up through one helper and
 * compare the commands sent. The packet tests leave the input out, hand bytes to OnDataPipeData
 * and check the frame taken from NextFrame. Several of those packets are written out byte by byte,
 * so they also pin down the bit layout of the records. The raw image test depends on the order of
 * its packets, because its pieces build up one picture.
 */
#include "camera/devices/CameraRev9.h"

#include "camera/CameraLibraryInfo.h"
#include "tests/camera/devices/UsbCameraTestSupport.h"
#include "tests/support/CameraPackets.h"
#include "tests/support/GoldenLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace CameraLibrary;

namespace {

using TarvexTest::FakeCameraInput;
using TarvexTest::FakeCameraManager;
using TarvexTest::MakeHollinPacket;

// The names under which the golden log reader is given the two images.
const std::map<std::string, Bytes> kBlobs = {{"image", TestImage()}, {"override", TestOverride()}};

// Any number other than 18 gives a CameraRev9. Both come back through the base class, so the tests
// share one path.
std::unique_ptr<CameraRev9> Make(int revision) {
    if (revision == 18) return std::make_unique<CameraRev18>();
    return std::make_unique<CameraRev9>();
}

// Succeeds once the camera is initialized and the input has delivered its replies, so that no late
// reply falls into what a test does next. The match cases pass -1 as the first checksum; a value
// such as 0x1234 makes the device start out with another image.
bool StartUp(CameraRev9& camera, FakeCameraInput& input, FakeCameraManager& manager,
             int firstChecksum) {
    return AttachAndInitialize(camera, input, manager, 1000, 0, ChecksumOf(TestImage()),
                               firstChecksum, {0x17}) &&
           input.WaitForRepliesDelivered();
}

struct StartUpCase {
    const char* section;
    int revision;
    int firstChecksum;
    // Null means no override; the test also derives the expected custom bitstream flag from it.
    const char* overrideFile;
};

class Rev9StartUp : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(Rev9StartUp, SendsTheGoldenLogAndReachesInitialized) {
    const StartUpCase& c = GetParam();
    DeviceFiles files;
    if (c.overrideFile) files.PutOverride(c.overrideFile, TestOverride());
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(c.revision);
    ASSERT_TRUE(StartUp(*camera, input, manager, c.firstChecksum));
    const auto sent = input.Sent();
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kGolden, c.section, kBlobs))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
    EXPECT_STREQ(camera->Name(), "Hollin5 #1000");
    EXPECT_EQ(camera->FrameRate(), 120);
    EXPECT_EQ(camera->Exposure(), 399);
    EXPECT_EQ(camera->Intensity(), 10);
    EXPECT_EQ(camera->UsesCustomBitstream(), c.overrideFile != nullptr);
}

// Revision 18 is run against the revision 9 match section too, so both must send identical bytes
// when the device already holds the image. The section name then occurs twice, and the revision at
// the end keeps the test names unique, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Golden, Rev9StartUp,
    ::testing::Values(StartUpCase{"rev9-startup-match", 9, -1, nullptr},
                      StartUpCase{"rev9-startup-mismatch", 9, 0x1234, nullptr},
                      StartUpCase{"rev9-startup-match", 18, -1, nullptr},
                      StartUpCase{"rev18-startup-override", 18, 0x1234, "camerarev18.bit"}),
    [](const auto& info) {
        return SectionTestName(info.param.section) + "_rev" + std::to_string(info.param.revision);
    });

struct SettingCase {
    const char* section;
    std::function<void(CameraRev9&)> apply;
};

class Rev9Settings : public ::testing::TestWithParam<SettingCase> {};

// Start-up finishes before the setting is applied, and the helper returns what the setting sent,
// so start-up commands stay out of the comparison.
TEST_P(Rev9Settings, SendTheGoldenBytes) {
    DeviceFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(9);
    ASSERT_TRUE(StartUp(*camera, input, manager, -1));
    const auto sent = SentBy(*camera, input, [&] { GetParam().apply(*camera); });
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kGolden, GetParam().section))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, Rev9Settings,
    ::testing::Values(
        SettingCase{"rev9-output-level-64", [](CameraRev9& c) { c.SetOutputLevel(64); }},
        SettingCase{"rev9-output-level-255", [](CameraRev9& c) { c.SetOutputLevel(255); }},
        SettingCase{"rev9-output-level-0", [](CameraRev9& c) { c.SetOutputLevel(0); }},
        SettingCase{"rev9-output-bits-05-on", [](CameraRev9& c) { c.SetOutputBits(0x05, true); }},
        SettingCase{"rev9-output-state-81", [](CameraRev9& c) { c.SetOutputState(0x81); }},
        SettingCase{"rev9-exposure-600", [](CameraRev9& c) { c.SetExposure(600); }},
        SettingCase{"rev9-intensity-0", [](CameraRev9& c) { c.SetIntensity(0); }},
        SettingCase{"rev9-intensity-7", [](CameraRev9& c) { c.SetIntensity(7); }},
        SettingCase{"rev9-video-segments", [](CameraRev9& c) { c.SetVideoType(0); }}),
    [](const auto& info) { return SectionTestName(info.param.section); });

// ---- packets ----

class Rev9Packets : public ::testing::Test {
protected:
    // Corrupt frames are delivered so that damage can be told from a dropped packet: damage gives
    // a frame marked corrupt, a drop gives null.
    void SetUp() override {
        camera = std::make_unique<Testable<CameraRev9>>();
        camera->SetModelName();
        camera->SetDeliverCorruptFrames(true);
        camera->MarkStarted();
    }
    // The caller owns the returned frame and must release it.
    Frame* Deliver(Bytes packet) {
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
        return camera->NextFrame();
    }
    FakeCameraManager manager;
    std::unique_ptr<Testable<CameraRev9>> camera;
};

TEST_F(Rev9Packets, SegmentRecordsByHand) {
    // Row 10, columns 20..25; row 300 (bit 2), columns 300..310 (bits 4, 3).
    Frame* frame = Deliver(MakeHollinPacket(7, 0, {0x0A, 0x28, 0x33, 0x00, 0x2C, 0x58, 0x6C, 0x1C}));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 0);
    EXPECT_EQ(frame->FrameID(), 7);
    ASSERT_EQ(frame->SegmentCount(), 2);
    EXPECT_EQ(frame->Segment(0)->Y(), 10);
    EXPECT_EQ(frame->Segment(0)->StartX(), 20);
    EXPECT_EQ(frame->Segment(0)->EndX(), 25);
    // The last byte, 0x1C, supplies the high bits: 0x2C + 256 = 300 for the row. Columns are
    // stored doubled, so (0x58 + 512) >> 1 = 300 and (0x6C + 512) >> 1 = 310.
    EXPECT_EQ(frame->Segment(1)->Y(), 300);
    EXPECT_EQ(frame->Segment(1)->StartX(), 300);
    EXPECT_EQ(frame->Segment(1)->EndX(), 310);
    EXPECT_EQ(frame->ObjectCount(), 2);
    frame->Release();
}

TEST_F(Rev9Packets, PrecisionVariantRecordsCarryTheirSubpixelSums) {
    // Column 100, row 50, 5 pixels, moment 12345, weight 321.
    Frame* frame = Deliver(MakeHollinPacket(3, 5, {25, 6, 64, 40, 24, 28, 0x81, 0x41}));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 5);
    ASSERT_EQ(frame->SegmentCount(), 1);
    // The fields are packed across byte borders, high bits first. Column 25 x 4 = 100, row 6 x 8 +
    // (64 >> 5) = 50, length 40 >> 3 = 5, so the end is 100 + 5 - 1 = 104. The moment is 0x181C x
    // 2 plus the top bit of 0x81, which gives 12345, and the remaining 0x0141 is 321.
    const FrameSegment* s = frame->Segment(0);
    EXPECT_EQ(s->StartX(), 100);
    EXPECT_EQ(s->Y(), 50);
    EXPECT_EQ(s->EndX(), 104);
    EXPECT_EQ(s->xSum, 12345u);
    EXPECT_EQ(s->weight, 321u);
    frame->Release();
    // A run reaching past the image's width is not used.
    frame = Deliver(MakeHollinPacket(4, 5, {159, 6, 64, 40, 24, 28, 0x81, 0x41}));  // column 636
    ASSERT_NE(frame, nullptr);
    // Column 159 x 4 = 636 with 5 pixels would end at 640, one past the last column 639. The run
    // is left out as a whole, not shortened, and the frame still arrives.
    EXPECT_EQ(frame->SegmentCount(), 0);
    frame->Release();
}

TEST_F(Rev9Packets, PrecisionRunsGiveSegmentsFromByteEight) {
    const Bytes payload = {100, 0, 0, 0, 10, 20, 0, 50, 120, 200, 150, 90, 0};
    Frame* frame = Deliver(MakeHollinPacket(9, 4, payload));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 4);
    EXPECT_EQ(frame->FrameID(), 9);
    ASSERT_GE(frame->SegmentCount(), 1);
    // The run starts at column 10 and its first pixel, 50, is below the threshold of 100. 120, 200
    // and 150 reach it, which gives columns 11..13.
    EXPECT_EQ(frame->Segment(0)->StartX(), 11);
    EXPECT_EQ(frame->Segment(0)->EndX(), 13);
    EXPECT_EQ(frame->Segment(0)->Y(), 20);
    frame->Release();
}

TEST_F(Rev9Packets, OtherTypesAreDroppedAndDamageIsInvalid) {
    // Types 1 and 2 give no frame at all, even though delivery of corrupt frames is on.
    EXPECT_EQ(Deliver(MakeHollinPacket(1, 1, Bytes(8, 1))), nullptr);
    EXPECT_EQ(Deliver(MakeHollinPacket(1, 2, Bytes(8, 1))), nullptr);
    Bytes bad = MakeHollinPacket(1, 0, Bytes(8, 1));
    bad[3] ^= 1;
    Frame* frame = Deliver(bad);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsCorrupt());
    EXPECT_EQ(frame->FrameType(), 101);
    EXPECT_EQ(camera->HealthMonitor().Event(2).reportCount, 1);
    // Unlike the revision 7 packets, a damaged header counts here just as an invalid packet,
    // without the separate header event.
    EXPECT_EQ(camera->HealthMonitor().Event(3).reportCount, 0);
    frame->Release();
}

// The picture comes in 3 x 64 = 192 pieces of 160 x 10 = 1600 bytes, together 640 x 480. A piece
// holds every third row and every 64th column, starting at its two phases.
TEST_F(Rev9Packets, RawImageIsCompleteOnlyAfterAllItsPhases) {
    Bytes source(640 * 480);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 / 3);
    Bytes expected = source;
    std::vector<Bytes> packets;
    for (int rowPhase = 0; rowPhase < 3; ++rowPhase) {
        for (int columnPhase = 0; columnPhase < 64; ++columnPhase) {
            const int k = rowPhase << 6 | columnPhase;
            Bytes data;
            for (int g = 0; g < 160; ++g)
                for (int i = 0; i < 10; ++i) data.push_back(source[(rowPhase + 3 * g) * 640 + 64 * i + columnPhase]);
            data[0] = static_cast<uint8_t>(k);  // the piece number is its first byte
            // The piece number takes the place of the piece's first pixel, so the expected picture
            // has to carry it there. Row phase 1 and column phase 5 make piece 69, which shows up
            // at row 1, column 5.
            expected[rowPhase * 640 + columnPhase] = static_cast<uint8_t>(k);
            packets.push_back(MakeHollinPacket(1, 3, data));
        }
    }
    for (size_t p = 0; p < packets.size(); ++p) {
        Frame* frame = Deliver(packets[p]);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->FrameType(), 3);
        ASSERT_EQ(frame->ImageDataSize(), 640 * 480);
        const bool complete = std::equal(expected.begin(), expected.end(), frame->ImageData());
        // Each piece yields a frame with the picture so far, and it must match the source after
        // the last piece and not before.
        EXPECT_EQ(complete, p + 1 == packets.size()) << "after piece " << p;
        frame->Release();
    }
    // A packet of another type frees the assembly: the next raw piece starts
    // from an empty image.
    Frame* frame = Deliver(MakeHollinPacket(2, 0, {}));
    frame->Release();
    frame = Deliver(packets[0]);
    ASSERT_NE(frame, nullptr);
    // This pixel belongs to the last piece and was 253 in the finished picture, so a zero shows
    // that the old assembly is gone.
    EXPECT_EQ(frame->ImageData()[640 * 480 - 1], 0);
    frame->Release();
}

// 0xC0 is row phase 3, one more than a complete picture uses; with a full piece its last row would
// be 3 + 3 x 159 = 480, just below the image. The piece has three bytes instead of 1600, and a raw
// frame is still expected from it.
TEST_F(Rev9Packets, ShortRawPieceReadsOnlyItsBytes) {
    Frame* frame = Deliver(MakeHollinPacket(1, 3, {0xC0, 9, 9}));  // row phase 3, three bytes
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 3);
    frame->Release();
}

}  // namespace
