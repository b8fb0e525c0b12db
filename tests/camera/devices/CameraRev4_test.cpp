/*
 * Checks the cameras of revisions 4, 5 and 6 against a fake USB input. The start-up and settings
 * tests attach a camera to scripted replies and compare all the commands it sent with sections of
 * a golden log. The report tests skip start-up, push raw segment reports straight into
 * OnDataPipeData and collect the assembled frames with NextFrame; a zero record ends a frame, so
 * one frame can span several reports. The replay tests write a recorded frame through the
 * serializer, read it back and pass it to ProcessFrameData.
 */
#include "camera/devices/CameraRev4.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/FrameData.h"
#include "core/cSerializer.h"
#include "tests/camera/devices/UsbCameraTestSupport.h"
#include "tests/support/CameraPackets.h"
#include "tests/support/GoldenLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

using namespace CameraLibrary;

namespace {

using TarvexTest::Concat;
using TarvexTest::FakeCameraInput;
using TarvexTest::FakeCameraManager;
using TarvexTest::SegmentReport;

// Used for the start-up sections, whose logs include the image upload. The settings tests do
// without it, since they capture only what is sent after start-up.
const std::map<std::string, Bytes> kBlobs = {{"image", TestImage()}};

// Any revision other than 4 and 5 gives a CameraRev6.
std::unique_ptr<Camera> Make(int revision) {
    switch (revision) {
        case 4:
            return std::make_unique<CameraRev4>();
        case 5:
            return std::make_unique<CameraRev5>();
        default:
            return std::make_unique<CameraRev6>();
    }
}

// ---- start-up and settings ----

struct StartUpCase {
    const char* section;
    int revision;
    // Checksum the device reports at first, before the one that matches TestImage(). With -1 there
    // is no such reply and the match is reported from the start.
    int firstChecksum;
    const char* name;
};

class OldStartUp : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(OldStartUp, SendsTheGoldenLogAndReachesInitialized) {
    const StartUpCase& c = GetParam();
    DeviceFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(c.revision);
    // The config reply sets serial 1000, which ends up in the camera's name, and hardware type 2,
    // which selects the name on revision 4.
    input.AddReply({0x17, 0x01}, [] {
        Bytes reply = ConfigReply(1000, 0);
        reply[2] = 2;  // hardware type
        return reply;
    }());
    // Registered ahead of the matching status reply, so a camera given 0x1234 first sees a foreign
    // image and later the right one.
    if (c.firstChecksum >= 0)
        input.AddReply({0x1D}, StatusReply(static_cast<uint16_t>(c.firstChecksum)), true);
    input.AddReply({0x1D}, StatusReply(ChecksumOf(TestImage())));
    // Attaching starts the exchange, so all replies have to be registered by now. The log is read
    // only after the camera is initialized and the replies are delivered, otherwise it could still
    // be growing.
    camera->Attach(&input);
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->IsInitialized(); }));
    ASSERT_TRUE(input.WaitForRepliesDelivered());
    const auto sent = input.Sent();
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kGolden, c.section, kBlobs))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
    EXPECT_STREQ(camera->Name(), c.name);
    EXPECT_EQ(camera->ImageWidth(), 353);
    EXPECT_EQ(camera->ImageHeight(), 288);
    EXPECT_EQ(camera->Width(), 353);
    EXPECT_EQ(camera->Height(), 288);
    EXPECT_EQ(camera->Threshold(), 150);
    EXPECT_EQ(camera->Exposure(), 55);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, OldStartUp,
    ::testing::Values(StartUpCase{"rev4-startup", 4, -1, "DrumLET3 #1000"},
                      StartUpCase{"rev5-startup-match", 5, -1, "Hollin4 #1000"},
                      StartUpCase{"rev5-startup-mismatch", 5, 0x1234, "Hollin4 #1000"},
                      StartUpCase{"rev6-startup-match", 6, -1, "Dunmarl #1000"}),
    [](const auto& info) { return SectionTestName(info.param.section); });

TEST(CameraRev4, NameFollowsTheHardwareType) {
    FakeCameraManager manager;
    for (auto [type, name] : {std::pair{2, "DrumLET3 #7"}, {4, "Kalvior3 #7"}, {1, "Hollin3 #7"}}) {
        auto camera = std::make_unique<CameraRev4>();
        Bytes reply = ConfigReply(7, 0);
        reply[2] = static_cast<uint8_t>(type);
        // The parser gets the reply without its first byte, so the hardware type written to
        // reply[2] is at index 1 for it. No input is attached: parsing alone must set the name and
        // finish initialization.
        camera->ParseConfigData(reply.data() + 1, static_cast<int>(reply.size()) - 1);
        EXPECT_STREQ(camera->Name(), name);
        EXPECT_TRUE(camera->IsInitialized());
    }
}

struct SettingCase {
    const char* section;
    int revision;
    std::function<void(Camera&)> apply;
};

class OldSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(OldSettings, SendTheGoldenBytes) {
    const SettingCase& c = GetParam();
    DeviceFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(c.revision);
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, 1000, 0, ChecksumOf(TestImage())));
    // Start-up traffic has to be over before the capture begins, or its commands would mix with
    // those of the setting.
    ASSERT_TRUE(input.WaitForRepliesDelivered());
    const auto sent = SentBy(*camera, input, [&] { c.apply(*camera); });
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kGolden, c.section))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, OldSettings,
    ::testing::Values(
        SettingCase{"rev4-exposure-300", 4, [](Camera& c) { c.SetExposure(300); }},
        SettingCase{"rev4-intensity-3", 4, [](Camera& c) { c.SetIntensity(3); }},
        SettingCase{"rev5-intensity-0", 5, [](Camera& c) { c.SetIntensity(0); }},
        SettingCase{"rev5-intensity-5", 5, [](Camera& c) { c.SetIntensity(5); }},
        SettingCase{"rev5-rate-50", 5, [](Camera& c) { c.SetFrameRate(50); }},
        SettingCase{"rev5-output-state-33", 5, [](Camera& c) { c.SetOutputState(0x33); }}),
    [](const auto& info) { return SectionTestName(info.param.section); });

// ---- segment reports ----

template <typename T>
class Reports : public ::testing::Test {
protected:
    // Sets up the model and marks the camera started without any input or commands. Corrupt frames
    // are enabled because several tests inspect them.
    void SetUp() override {
        camera = std::make_unique<Testable<T>>();
        camera->SetModelName();
        camera->SetDeliverCorruptFrames(true);
        camera->MarkStarted();
    }
    void Deliver(const Bytes& buffer) {
        // OnDataPipeData takes a pointer to writable data, so it gets a copy and the caller's
        // buffer can be delivered again.
        Bytes copy = buffer;
        camera->OnDataPipeData(copy.data(), static_cast<int>(copy.size()));
    }
    // Empties the ready ring, oldest frame first. The caller has to release each frame it gets.
    std::vector<Frame*> Frames() {
        std::vector<Frame*> frames;
        while (Frame* frame = camera->NextFrame()) frames.push_back(frame);
        return frames;
    }
    FakeCameraManager manager;
    std::unique_ptr<Testable<T>> camera;
};

using Rev5Reports = Reports<CameraRev5>;
using Rev4Reports = Reports<CameraRev4>;

TEST_F(Rev5Reports, RecordsByHandAndFramesAcrossReports) {
    // Row 10, columns 20..25; row 280, columns 300..340 (high bits set).
    const Bytes first = {0x15, 0x72, 0x7C, 0x00};
    // In both records byte 0 equals the low byte of row + 11, and bytes 1 and 2 the low bytes of
    // (column + 37) * 2. For row 10, column 20 that is 21 = 0x15 and 114 = 0x72. Here 280 + 11 =
    // 291 leaves 0x23, and the bits that do not fit are why the last byte is not zero.
    const Bytes second = {0x23, 0xA2, 0xF2, 0x38};
    const Bytes end = {0, 0, 0, 0};
    // On revision 5 the record after the end record is not lost. It opens the next frame, which
    // the second report's end record completes with that one segment.
    Deliver(Concat({SegmentReport({first, second, end, TarvexTest::Rev5SegmentRecord(5, 1, 2)}),
                    SegmentReport({end})}));
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->FrameID(), 0);
    ASSERT_EQ(frames[0]->SegmentCount(), 2);
    const FrameSegment* s = frames[0]->Segment(0);
    EXPECT_EQ(s->Y(), 10);
    EXPECT_EQ(s->StartX(), 20);
    EXPECT_EQ(s->EndX(), 25);
    s = frames[0]->Segment(1);
    EXPECT_EQ(s->Y(), 280);
    EXPECT_EQ(s->StartX(), 300);
    EXPECT_EQ(s->EndX(), 340);
    EXPECT_EQ(frames[0]->ObjectCount(), 2);
    EXPECT_EQ(frames[1]->FrameID(), 1);
    EXPECT_EQ(frames[1]->SegmentCount(), 1);
    for (Frame* f : frames) f->Release();
}

TEST_F(Rev5Reports, AZeroRecordFirstEndsAnEmptyFrame) {
    Deliver(SegmentReport({{0, 0, 0, 0}}));
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->SegmentCount(), 0);
    frames[0]->Release();
    // Frames without segments are delivered until this is switched off; then the same report
    // yields nothing.
    camera->SetDeliverEmptyFrames(false);
    Deliver(SegmentReport({{0, 0, 0, 0}}));
    EXPECT_TRUE(Frames().empty());
}

TEST_F(Rev5Reports, LengthByteIsReadOnlyWithinTheReportAndTheBuffer) {
    // A 64-byte report has room for 15 records of 4 bytes after its 2-byte header, which makes 62
    // bytes.
    std::vector<Bytes> records(15, TarvexTest::Rev5SegmentRecord(3, 10, 12));
    // Claims 255 bytes: only the 15 records of the 64-byte report count; the
    // bytes after it (a second report's zero record) end the frame.
    Deliver(Concat({SegmentReport(records, 255), SegmentReport({{0, 0, 0, 0}})}));
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->SegmentCount(), 15);
    frames[0]->Release();
    // A buffer cut inside its report: the records past its end are not read.
    Bytes cut = SegmentReport(records, 62);
    // The length byte still says 62, but the buffer holds only 2 + 2 * 4 bytes. Both limits apply,
    // so the frame gets two segments and stays open until the next zero record.
    cut.resize(10);  // two whole records
    Deliver(cut);
    Deliver(SegmentReport({{0, 0, 0, 0}}));
    frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->SegmentCount(), 2);
    frames[0]->Release();
}

TEST_F(Rev5Reports, ShortBufferMarksTheFrameCorruptAndKeepsAssembling) {
    Deliver(SegmentReport({TarvexTest::Rev5SegmentRecord(3, 10, 12)}));
    // Too short for a report. Revision 5 counts event 2 and marks the open frame corrupt without
    // ending it, so it appears only after the next zero record.
    Deliver({1, 2});
    EXPECT_EQ(camera->HealthMonitor().Event(2).reportCount, 1);
    EXPECT_TRUE(Frames().empty()) << "still under assembly";
    Deliver(SegmentReport({{0, 0, 0, 0}}));
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0]->IsCorrupt());
    frames[0]->Release();
}

TEST_F(Rev5Reports, SegmentOverflowKeeps4000) {
    std::vector<Bytes> reports;
    const Bytes record = TarvexTest::Rev5SegmentRecord(3, 10, 12);
    // 267 * 15 = 4005, five more than a frame holds. The surplus is dropped and the frame is still
    // delivered.
    for (int i = 0; i < 267; ++i) reports.push_back(SegmentReport(std::vector<Bytes>(15, record)));
    reports.push_back(SegmentReport({{0, 0, 0, 0}}));
    Deliver(Concat(reports));  // 4005 records
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->SegmentCount(), 4000);
    // Counted once for the whole frame, not once for each of the five dropped records.
    EXPECT_EQ(camera->HealthMonitor().Event(6).reportCount, 1);
    frames[0]->Release();
}

TEST_F(Rev4Reports, FrameEndIgnoresTheRestOfTheBufferAndFlagsComeFromByteOne) {
    // Row 10, columns 22..30.
    Bytes report = SegmentReport({{0x16, 0x40, 0x48, 0x00}, {0, 0, 0, 0}, {0x16, 0x40, 0x48, 0x00}});
    // High nibble 1 makes the low nibble, 0x0C, the new flags. The third record repeats the first,
    // but the zero record has already closed the frame, so it has one segment.
    report[1] = 0x1C;
    Deliver(report);
    EXPECT_EQ(camera->Byte0Flags(), 0x0C);
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0]->SegmentCount(), 1);
    EXPECT_EQ(frames[0]->Segment(0)->Y(), 10);
    EXPECT_EQ(frames[0]->Segment(0)->StartX(), 22);
    EXPECT_EQ(frames[0]->Segment(0)->EndX(), 30);
    frames[0]->Release();
    report[1] = 0x2C;  // another high nibble: flags unchanged
    Deliver(report);
    EXPECT_EQ(camera->Byte0Flags(), 0x0C);
    for (Frame* f : Frames()) f->Release();
}

// Unlike revision 5, a short buffer ends the frame at once: it is delivered as corrupt and the
// segment already received is gone.
TEST_F(Rev4Reports, ShortBufferEndsTheFrameCorrupt) {
    Deliver(SegmentReport({TarvexTest::Rev4SegmentRecord(3, 10, 12)}));
    Deliver({1, 2, 3});
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0]->IsCorrupt());
    EXPECT_EQ(frames[0]->SegmentCount(), 0);
    frames[0]->Release();
}

TEST_F(Rev4Reports, NothingBeforeStart) {
    // Replaces the fixture's camera with one that was never marked started, so the report must be
    // ignored altogether.
    camera = std::make_unique<Testable<CameraRev4>>();
    Deliver(SegmentReport({{0, 0, 0, 0}}));
    EXPECT_TRUE(Frames().empty());
}

// ---- replay of recorded frames ----

// A recorded frame as a take file stores it: the fixed fields, no packet, no
// objects, then the 32-byte segment images.
std::unique_ptr<FrameData> Recorded(int frameID, bool corrupt, double time,
                                    const std::vector<std::array<int, 3>>& segments) {
    // The writes must follow the order and widths that FrameData::Read expects; one missing or
    // resized field would shift everything after it.
    Core::cSerializer s;
    s.WriteInt(frameID);
    s.WriteBool(corrupt);
    s.WriteShort(kFrameSegment);
    s.WriteShort(5);
    s.WriteDouble(time);
    s.WriteInt(4242);  // serial
    s.WriteInt(0);     // kind
    s.WriteInt(0);     // no packet
    s.WriteShort(0);   // no objects
    s.WriteShort(0);   // camera id
    s.WriteInt(static_cast<int32_t>(segments.size()));
    for (const auto& [row, start, end] : segments) {
        // Only bytes 0 to 5 and 8 to 15 are overwritten below. The rest keep 0xCD, so a replay
        // that relied on stored pointers would not get usable ones.
        Bytes image(FrameData::kSegmentBytes, 0xCD);  // the pointer fields hold garbage
        image[0] = row & 0xFF;
        image[1] = (row >> 8) & 0xFF;
        image[2] = start & 0xFF;
        image[3] = (start >> 8) & 0xFF;
        // Records hold a start and a length, not an end. Columns 100 to 104 become start 100,
        // length 5, and replay has to turn that back into an end column of 104.
        const int length = end - start + 1;
        image[4] = length & 0xFF;
        image[5] = (length >> 8) & 0xFF;
        std::fill(image.begin() + 8, image.begin() + 16, 0);
        s.WriteBytes(image.data(), static_cast<int>(image.size()));
    }
    auto data = std::make_unique<FrameData>();
    // Reading starts at the current position, so the serializer goes back to the beginning first.
    s.Rewind();
    data->Read(s);
    return data;
}

TEST_F(Rev5Reports, ReplayRebuildsObjectsFromTheRecordedSegments) {
    // Two runs of one object (rows 40 and 41) and a separate one.
    auto data = Recorded(17, false, 12.5, {{40, 100, 104}, {41, 101, 105}, {200, 300, 302}});
    // With true the frame comes from the pool and goes to the ready ring, so the call itself
    // returns null. Its ID and time are those of the record.
    EXPECT_EQ(camera->ProcessFrameData(*data, true), nullptr);
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    Frame* frame = frames[0];
    EXPECT_FALSE(frame->IsCorrupt());
    EXPECT_EQ(frame->FrameType(), kFrameSegment);
    EXPECT_EQ(frame->FrameID(), 17);
    EXPECT_EQ(frame->TimeStamp(), 12.5);
    ASSERT_EQ(frame->SegmentCount(), 3);
    EXPECT_EQ(frame->Segment(1)->StartX(), 101);
    EXPECT_EQ(frame->Segment(1)->EndX(), 105);
    // The record stores no objects, so these are rebuilt from the runs. Columns 101 to 104 are
    // shared by rows 40 and 41, which joins those two runs; the run in row 200 stands alone.
    ASSERT_EQ(frame->ObjectCount(), 2);
    EXPECT_EQ(frame->PacketData(), nullptr);
    for (Frame* f : frames) f->Release();

    // Not pooled: a frame of the caller's own, nothing on the ready ring.
    std::unique_ptr<Frame> owned(camera->ProcessFrameData(*data, false));
    // This frame belongs to the caller, so the unique_ptr deletes it and it is not released like
    // the pooled ones.
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->ObjectCount(), 2);
    EXPECT_TRUE(Frames().empty());
}

TEST_F(Rev5Reports, ReplayOfACorruptRecordGivesACorruptFrame) {
    // The record does hold a segment, but the corrupt flag wins: the frame has an unknown type and
    // no segments.
    auto data = Recorded(18, true, 3.0, {{40, 100, 104}});
    camera->ProcessFrameData(*data, true);
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0]->IsCorrupt());
    EXPECT_EQ(frames[0]->FrameType(), kFrameUnknown);
    EXPECT_EQ(frames[0]->SegmentCount(), 0);
    frames[0]->Release();
    // The switch covers both ways of replaying: nothing reaches the ready ring, and the unpooled
    // call returns null, which callers have to expect.
    camera->SetDeliverCorruptFrames(false);
    camera->ProcessFrameData(*data, true);
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(camera->ProcessFrameData(*data, false), nullptr);
}

}  // namespace
