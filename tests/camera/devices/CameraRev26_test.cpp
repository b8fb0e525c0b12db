/*
 * Checks the cameras of revisions 26, 29 and 30 against a fake Ethernet input instead of a device.
 * Make builds a test subclass for the revision, and Access finds out which one it got and forwards
 * to its setters. A test then calls a camera method and reads back, by command code, the packets
 * the input recorded, or feeds in packets built by the emulator and takes out the decoded frame.
 * The input has to be bound before the camera sends or receives, and it is unbound again at the
 * end. Steps that run on the command thread are waited for with WaitForSent.
 */
#include "camera/devices/CameraRev26.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/MJPEGStream.h"
#include "camera/devices/CameraRev29.h"
#include "tests/camera/devices/EthernetDeviceTestSupport.h"
#include "tests/camera/devices/UsbCameraTestSupport.h"
#include "tests/support/FakeCameraManager.h"
#include "tools/device_emulator/FramePackets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace CameraLibrary;

namespace {

namespace E = TarvexEmulator;

// Gives tests the binding without the start-up commands and the stored settings.
template <typename T>
class Testable26 : public T {
public:
    // T is a template parameter, so its members are found only through this->. The setters below
    // write the fields directly, which lets a test choose a state without the camera sending the
    // matching command.
    void BindInput(cInputBase* input) { this->SetInput(input); }
    void MarkStarted() { this->mStarted = true; }
    void SetStoredVideoType(int type) { this->mVideoType = type; }
    void SetStoredGain(int gain) { this->mImagerGain = gain; }
};

// Any revision other than 29 and 30 gives a CameraRev26. The result must stay one of these
// Testable26 types, because Access casts back to exactly them.
std::unique_ptr<CameraRev26> Make(int revision) {
    if (revision == 29) return std::make_unique<Testable26<CameraRev29>>();
    if (revision == 30) return std::make_unique<Testable26<CameraRev30>>();
    return std::make_unique<Testable26<CameraRev26>>();
}

// What the tests reach of any of the three revisions.
class Access {
public:
    explicit Access(CameraRev26& camera) : mCamera(camera) {}
    void BindInput(cInputBase* input) {
        Apply([&](auto& c) { c.BindInput(input); });
    }
    void MarkStarted() {
        Apply([](auto& c) { c.MarkStarted(); });
    }
    void SetStoredVideoType(int type) {
        Apply([&](auto& c) { c.SetStoredVideoType(type); });
    }
    void SetStoredGain(int gain) {
        Apply([&](auto& c) { c.SetStoredGain(gain); });
    }

private:
    template <typename F>
    void Apply(F f) {
        // The Testable26 instantiations are unrelated to each other even where their camera
        // classes inherit, so a Rev30 object matches only the first cast and each type has to be
        // tried. The last cast is to a reference: a camera that did not come from Make throws
        // std::bad_cast here instead of being skipped silently.
        if (auto* c30 = dynamic_cast<Testable26<CameraRev30>*>(&mCamera)) return f(*c30);
        if (auto* c29 = dynamic_cast<Testable26<CameraRev29>*>(&mCamera)) return f(*c29);
        f(dynamic_cast<Testable26<CameraRev26>&>(mCamera));
    }
    CameraRev26& mCamera;
};

// ---- status ring ----

struct RingCase {
    const char* name;
    // One 0xRRGGBB value per light, starting at light 0. The list may be shorter than the 16
    // lights of the ring.
    std::vector<uint32_t> colours;
    // Two levels for each of red, green and blue. In the codes below, 2 selects a channel's first
    // level, 3 its second, and 0 leaves the channel dark.
    uint32_t palette[3][2];
    // Codes of the first four lights (red, green, blue), then of every other.
    uint8_t first[4][3];
    uint8_t rest[3];
};

class StatusRing : public ::testing::TestWithParam<RingCase> {};

TEST_P(StatusRing, PaletteAndCodesPerLight) {
    const RingCase& c = GetParam();
    TarvexTest::FakeCameraManager manager;
    FakeEthernetInput input(26);
    auto camera = Make(26);
    Access(*camera).BindInput(&input);
    // A single call must produce exactly one packet holding both the palette and the codes of all
    // 16 lights, so the test decodes that packet with the emulator's reader and compares every
    // light.
    camera->SetStatusRingColors(c.colours.data(), static_cast<int>(c.colours.size()));
    const auto sent = input.SentWith(45);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 80u);
    EXPECT_EQ(Value(sent[0], 4), 1u);
    E::StatusRing ring;
    ASSERT_TRUE(E::ReadStatusRing(sent[0], ring));
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(ring.palette[ch][0], c.palette[ch][0]) << "channel " << ch;
        EXPECT_EQ(ring.palette[ch][1], c.palette[ch][1]) << "channel " << ch;
    }
    for (int light = 0; light < 16; ++light) {
        for (int ch = 0; ch < 3; ++ch) {
            const uint8_t expected = light < 4 ? c.first[light][ch] : c.rest[ch];
            EXPECT_EQ(ring.codes[light][ch], expected) << "light " << light << " channel " << ch;
        }
    }
    // Unbound while both objects still exist, so the camera is destroyed without the fake input
    // attached.
    Access(*camera).BindInput(nullptr);
}

// The first two distinct non-zero levels of a channel, in light order, become its palette, and
// later levels go to the nearer one. In the blue case the palette is 255 and 1; light 2 asks for
// 0x80 = 128, which is 127 away from both, and the tie goes to the second level, code 3.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusRing,
    ::testing::Values(
        RingCase{"AllPureRed", std::vector<uint32_t>(16, 0xFF0000),
                 {{255, 0}, {0, 0}, {0, 0}},
                 {{2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}},
                 {2, 0, 0}},
        // Red 200 then 40: 100 is nearer 40 (3), 120 is exactly between (3),
        // 130 nearer 200 (2). Green 10 only. Lights 4..15 beyond the count
        // are dark.
        RingCase{"TwoValuesAndTies", {0xC80000, 0x280A00, 0x640000, 0x780000},
                 {{200, 40}, {10, 0}, {0, 0}},
                 {{2, 0, 0}, {3, 2, 0}, {3, 0, 0}, {3, 0, 0}},
                 {0, 0, 0}},
        RingCase{"BlueWithThirdValue", {0x0000FF, 0x000001, 0x000080, 0x0000FF, 0x0000FF, 0x0000FF,
                                        0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF,
                                        0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF},
                 {{0, 0}, {0, 0}, {255, 1}},
                 {{0, 0, 2}, {0, 0, 3}, {0, 0, 3}, {0, 0, 2}},
                 {0, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- settings ----

class Rev26Settings : public ::testing::Test {
protected:
    void SetUp() override {
        camera = Make(26);
        Access(*camera).BindInput(&input);
    }
    void TearDown() override { Access(*camera).BindInput(nullptr); }
    TarvexTest::FakeCameraManager manager;
    FakeEthernetInput input{26};
    std::unique_ptr<CameraRev26> camera;
};

// Type 4 sends the same code as type 2 and also changes the stored type to 2. Types 5 and 3 have
// no code, so nothing goes out and the stored type stays as it was.
TEST_F(Rev26Settings, VideoTypesByTableAndPrecisionKeptAsObjects) {
    const struct {
        int type;
        int code;  // -1: nothing sent
        int stored;
    } cases[] = {{0, 0x1000, 0}, {1, 0x1001, 1}, {2, 0x1005, 2}, {4, 0x1005, 2},
                 {6, 0x1003, 6}, {5, -1, 5},     {3, -1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The input keeps everything sent so far. Without this, the packet of an earlier case
        // would break the check for exactly one packet, or for none.
        input.ClearSent();
        Access(*camera).SetStoredVideoType(c.type);
        camera->ApplyVideoType(c.type);
        const auto sent = input.SentWith(17);
        if (c.code < 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(Value(sent[0]), static_cast<uint32_t>(c.code));
        }
        EXPECT_EQ(camera->VideoType(), c.stored);
    }
}

TEST_F(Rev26Settings, GainIsLimitedToEightLevels) {
    // Levels run from 0 to 7 and values outside are clamped, not rejected: 9 goes out as 7 and -2
    // as 0, each still with one packet.
    for (const auto& [gain, sent] : {std::pair{3, 3u}, {9, 7u}, {-2, 0u}}) {
        input.ClearSent();
        Access(*camera).SetStoredGain(gain);
        camera->ApplyImagerGain();
        const auto packets = input.SentWith(46);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(Value(packets[0]), sent) << gain;
    }
    // For these arguments the level passed in comes back unchanged, 97 in and 97 out.
    EXPECT_EQ(camera->IlluminationLevel(360.0f, 2000, 97), 97);
}

// ---- start-up pieces ----

struct InitCase {
    int revision;
    const char* name;
    // What Revision() returns, which can differ from the class under test: a CameraRev29 reports
    // 26 and carries the same name as a CameraRev26.
    int reportedRevision;
    int width, height;
};

class Rev26Init : public ::testing::TestWithParam<InitCase> {};

TEST_P(Rev26Init, NamesTheCameraAndStartsAtGainZero) {
    const InitCase& c = GetParam();
    DeviceFiles files;
    TarvexTest::FakeCameraManager manager;
    FakeEthernetInput input(c.revision);
    auto camera = Make(c.revision);
    Access(*camera).BindInput(&input);
    camera->InitializeSettings();
    EXPECT_TRUE(camera->IsInitialized());
    EXPECT_STREQ(camera->Name(), c.name);
    EXPECT_EQ(camera->Revision(), c.reportedRevision);
    EXPECT_EQ(camera->ImageWidth(), c.width);
    EXPECT_EQ(camera->ImageHeight(), c.height);
    // Start-up must send the gain once only. For the video type further down just the last command
    // counts, so earlier ones are allowed.
    const auto gains = input.SentWith(46);
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(Value(gains[0]), 0u);
    // Precision mode at start-up is kept as object mode.
    EXPECT_EQ(Value(input.SentWith(17).back()), 0x1005u);
    Access(*camera).BindInput(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, Rev26Init,
                         ::testing::Values(InitCase{26, "Halden #42", 26, 2048, 2048},
                                           InitCase{29, "Halden #42", 26, 2048, 2048},
                                           InitCase{30, "Halwick #42", 30, 1664, 1088}),
                         [](const auto& info) { return "Rev" + std::to_string(info.param.revision); });

struct UploadCase {
    int revision;
    const char* overrideName;
    size_t overrideSize;  // 0: none, the built-in image
    uint32_t startWord;   // bytes 8-11 of the start packet
    size_t sentBytes;
};

class Rev26Upload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(Rev26Upload, BitstreamIsAnnouncedChunkedAndFollowedByTheUpdateTest) {
    const UploadCase& c = GetParam();
    DeviceFiles files;
    // The override has to be in place before InitializeFPGA looks for a bitstream. With no
    // override name the built-in image is sent and UsesCustomBitstream() stays false.
    if (c.overrideName) files.PutOverride(c.overrideName, Bytes(c.overrideSize, 0x5A));
    TarvexTest::FakeCameraManager manager;
    FakeEthernetInput input(c.revision);
    auto camera = Make(c.revision);
    Access(*camera).BindInput(&input);
    camera->InitializeFPGA();
    EXPECT_EQ(camera->State(), kStateInitializingFPGA);
    const auto packets = input.SentWith(2);
    // The least possible upload is a start packet, one chunk and an end packet, which is what the
    // one-byte image produces.
    ASSERT_GE(packets.size(), 3u);
    ASSERT_EQ(packets.front().size(), 12u);
    EXPECT_EQ(Value(packets.front()), 1u);
    EXPECT_EQ(Value(packets.front(), 8), c.startWord);
    size_t total = 0;
    // Skips the first and last packet, leaving the chunks. Each has a 16-byte header with its
    // payload length at offset 12, and the payloads must add up to the whole image. With at most
    // 1448 bytes per chunk, 1464321 bytes need at least 1012 chunks.
    for (size_t i = 1; i + 1 < packets.size(); ++i) {
        EXPECT_EQ(Value(packets[i]), 2u);
        const uint32_t n = Value(packets[i], 12);
        EXPECT_LE(n, 1448u);
        EXPECT_EQ(packets[i].size(), n + 16);
        total += n;
    }
    EXPECT_EQ(total, c.sentBytes);
    EXPECT_EQ(Value(packets.back()), 3u);
    EXPECT_EQ(camera->UsesCustomBitstream(), c.overrideName != nullptr);
    // The firmware update test's echo goes out from the command thread; the
    // device's answer runs the initial settings.
    ASSERT_TRUE(input.WaitForSent([](const auto& sent) {
        return !sent.empty() && Code(sent.back()) == 1 && sent.back().size() == 14;
    }));
    // The device's answer is made from the camera's own echo by changing byte 2 to 0xA0.
    // IsInitialized() is checked straight after delivery, so the settings must have run before
    // DeliverData returns.
    Bytes answer = input.SentWith(1).back();
    answer[2] = 0xA0;
    input.DeliverData(answer);
    EXPECT_TRUE(camera->IsInitialized());
    Access(*camera).BindInput(nullptr);
}

constexpr uint32_t kMarker = 0x5AA5C33C;

// The start word depends on the image. The marker is expected for the one-byte image and for
// 3328000 bytes on revision 29, while 3328001 bytes on revision 30, one byte more, expects zero.
INSTANTIATE_TEST_SUITE_P(
    Table, Rev26Upload,
    ::testing::Values(UploadCase{26, nullptr, 0, kMarker, 1},  // the one-byte placeholder
                      UploadCase{26, "camerarev26.ebit", 1464321, 0, 1464321},
                      UploadCase{29, "camerarev29.ebit", 3328000, kMarker, 3328000},
                      UploadCase{30, "camerarev30.ebit", 3328001, 0, 3328001}),
    [](const auto& info) {
        return "Rev" + std::to_string(info.param.revision) + "_" +
               std::to_string(info.param.overrideSize);
    });

// Firmware uses the same framing as the bitstream, with word 1 for start and 3 for end, but under
// command code 22.
TEST(CameraRev29, FirmwareUploadIsFramedAndFollowedByTheBitstream) {
    DeviceFiles files;
    files.PutOverride("camerarev29.ebin", Bytes(3000, 0x11));
    TarvexTest::FakeCameraManager manager;
    FakeEthernetInput input(29);
    auto camera = Make(29);
    Access(*camera).BindInput(&input);
    camera->LoadFirmware();
    const auto packets = input.SentWith(22);
    ASSERT_EQ(packets.size(), 5u);  // start, 1448 + 1448 + 104, end
    EXPECT_EQ(packets.front(), (Bytes{22, 0, 0, 0, 1, 0, 0, 0}));
    // Index 0 is the start packet, so index 3 is the third chunk: 3000 - 2 * 1448 = 104 bytes.
    EXPECT_EQ(Value(packets[3], 12), 104u);
    EXPECT_EQ(packets.back(), (Bytes{22, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_TRUE(camera->UsesCustomFirmware());
    // Then the bitstream, from the command thread.
    EXPECT_TRUE(input.WaitForSent([](const auto& sent) {
        return !sent.empty() && Code(sent.back()) == 1;
    }));
    Access(*camera).BindInput(nullptr);
}

// ---- frames ----

class Rev26Frames : public ::testing::Test {
protected:
    // Replaces any camera opened before. A test that calls this more than once must unbind the
    // input from the old camera first, since TearDown reaches only the last one.
    void Open(int revision, int videoType) {
        camera = Make(revision);
        Access(*camera).BindInput(&input);
        camera->SetModelName();
        Access(*camera).MarkStarted();
        Access(*camera).SetStoredVideoType(videoType);
    }
    void TearDown() override {
        if (camera) Access(*camera).BindInput(nullptr);
    }
    // Cuts the packet into fragments as they would arrive and hands them over in order. Returns
    // null if no frame came out of them, so callers check before use.
    Frame* Deliver(const Bytes& packet) {
        for (const Bytes& f : E::Fragment(packet)) input.DeliverData(f);
        return camera->NextFrame();
    }
    static void Done(Frame* frame) {
        frame->Release();
        frame->Release();
    }
    // The counter comes back as the frame's FrameID().
    E::FrameHeader Header(int counter) {
        E::FrameHeader h;
        h.frameCounter = counter;
        h.timeStampFrequency = 1000000;
        return h;
    }
    TarvexTest::FakeCameraManager manager;
    FakeEthernetInput input{26};
    std::unique_ptr<CameraRev26> camera;
};

TEST_F(Rev26Frames, SegmentsSpanTheWholeWidthAndATrailerIsNoRun) {
    Open(26, kFrameSegment);
    Bytes packet = E::SegmentPacket(Bytes(16, 0), 4, 4, 100, Header(3));
    // The blank 4 by 4 image adds no segment, so the one counted below comes from these words. The
    // high bit marks a row, here 1500, and the pair 2000, 2047 is a run up to the last column of a
    // 2048-wide image. The words 10, 2048 and 0xFFFF must not become a second run.
    const uint16_t words[] = {0x8000 | 1500, 2000, 2047, 10, 2048, 0xFFFF};
    for (uint16_t w : words) {
        packet.push_back(w & 0xFF);
        packet.push_back(w >> 8);
    }
    Frame* frame = Deliver(packet);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->SegmentCount(), 1);
    EXPECT_EQ(frame->Segment(0)->StartX(), 2000);
    EXPECT_EQ(frame->Segment(0)->EndX(), 2047);
    EXPECT_EQ(frame->Segment(0)->Y(), 1500);
    Done(frame);
}

TEST_F(Rev26Frames, GrayscaleRowsAreCopiedByTheImageWidth) {
    Open(30, kFrameGrayscale);
    const int width = 1664, height = 1088;
    Bytes image(static_cast<size_t>(width) * height);
    // Neighbouring rows differ and the values also change along a row, so a copy that used another
    // row width would fail the comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i / width) * 7 + i % 5);
    struct Case {
        int rows;      // rows the device sent
        int expected;  // rows copied
    } cases[] = {{height, height}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Frame frame;
        frame.SetCamera(camera.get());
        // Calls the decoder directly on a local frame, which needs its camera set first. A full
        // image is copied whole, but from a short one the last received row is left out: 3 rows
        // in, 2 copied.
        camera->DecodeGrayscale(&frame, image.data(), c.rows * width);
        ASSERT_EQ(frame.ImageDataSize(), width * height);
        EXPECT_EQ(std::memcmp(frame.ImageData(), image.data(), static_cast<size_t>(c.expected) * width), 0);
        const int white = static_cast<int>(std::count(frame.ImageData() + c.expected * width,
                                                      frame.ImageData() + width * height, 0xFF));
        // Every pixel after the copied rows must be white. For 3 received rows that is 1086 * 1664
        // = 1807104 bytes.
        EXPECT_EQ(white, (height - c.expected) * width);
    }
}

TEST_F(Rev26Frames, MJPEGFramesDecodeAtTheModelsSize) {
    const struct {
        int revision, width, height;
    } cases[] = {{29, 1024, 1024}, {30, 832, 544}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        Open(c.revision, kFrameMJPEG);
        std::vector<E::Blob> spots;
        // The last spot lies at x = 650, y = 440, so all six fit the smaller 832 by 544 picture
        // too. Both sizes are half the model's full width and height.
        for (int i = 0; i < 6; ++i) spots.push_back({50.0f + i * 120.0f, 40.0f + i * 80.0f, 5.0f, 255});
        const Bytes image = E::RenderImage(spots, c.width, c.height);
        // The quality code in the packet must be the one whose table encoded the scan data, or the
        // decoder would scale the coefficients wrongly. Code 3 is reported as quality 100.
        const Bytes packet = E::MJPEGPacket(
            E::MJPEGScanData(image, c.width, c.height, E::MJPEGQuantTableForCode(3)), 3, Header(11));
        Frame* frame = Deliver(packet);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->FrameType(), kFrameMJPEG);
        EXPECT_EQ(frame->FrameID(), 11);
        EXPECT_EQ(frame->MJPEGQuality(), 100);
        ASSERT_EQ(frame->ImageDataSize(), c.width * c.height);
        double error = 0;
        // JPEG is lossy, so the picture is judged by its mean absolute error, which must stay
        // below half a grey level, and not byte by byte.
        for (size_t i = 0; i < image.size(); ++i) error += std::abs(frame->ImageData()[i] - image[i]);
        EXPECT_LT(error / static_cast<double>(image.size()), 0.5);
        Done(frame);
        Access(*camera).BindInput(nullptr);
    }
}

TEST_F(Rev26Frames, MJPEGHeaderCutShortIsCorruptAndAKeptPacketLeavesABlackImage) {
    Open(29, kFrameMJPEG);
    Bytes packet = E::MJPEGPacket(Bytes(400, 0x3C), 3, Header(12));
    // The cut header gives a corrupt frame, and the test needs it delivered to look at it.
    camera->SetDeliverCorruptFrames(true);
    Bytes header = packet;
    header.resize(36);  // no quality byte
    Frame* frame = Deliver(header);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsCorrupt());
    Done(frame);

    // Pictures in every frame slot, so that the slot the kept packet reuses
    // would show one.
    for (int i = 0; i < Camera::kFramePoolSize; ++i) {
        Frame* decoded = Deliver(packet);  // undecodable scan data: cleared by the decoder
        ASSERT_NE(decoded, nullptr);
        // Written after the decode, because the decoder has just cleared the picture. Any 0x77
        // left in a reused slot would make the count of zeros below fall short of 1048576.
        std::memset(decoded->ImageData(), 0x77, static_cast<size_t>(decoded->ImageDataSize()));
        Done(decoded);
    }
    camera->SetKeepMJPEGPacketData(true);
    // With packet data kept, the frame carries the complete packet, header included, and its image
    // must be black and not left over from the slot's previous use.
    frame = Deliver(packet);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->ImageDataSize(), 1024 * 1024);
    EXPECT_EQ(std::count(frame->ImageData(), frame->ImageData() + 1024 * 1024, 0), 1024 * 1024);
    EXPECT_EQ(frame->PacketDataSize(), static_cast<int>(packet.size()));
    Done(frame);
}

}  // namespace
