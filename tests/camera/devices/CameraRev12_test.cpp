/*
 * Drives cameras of revisions 12, 14, 15 and 25 against a fake input and compares the bytes they
 * send with sections of a golden log. The start-up and settings tests are tables: a row names its
 * log section, the revision to build and either the device replies or the setter to run, and one
 * test body serves the whole table. Settings run after a complete start-up, so the camera is
 * already Initialized when the setter is called. The MJPEG fixture skips start-up, marks the
 * camera as started, feeds packets straight into the data pipe and checks the frames and the JPEG
 * files built from them.
 */
#include "camera/devices/CameraRev12.h"

#include "camera/devices/CameraRev25.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/JPEGQuantTables.h"
#include "camera/MJPEGStream.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraCommand.h"
#include "camera/modules/cModuleIJGDecompressor.h"
#include "tests/camera/devices/UsbCameraTestSupport.h"
#include "tests/support/CameraPackets.h"
#include "tests/support/GoldenLog.h"
#include "tools/device_emulator/FramePackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace CameraLibrary;

namespace {

using TarvexTest::FakeCameraInput;
using TarvexTest::FakeCameraManager;

// Any number without a case of its own, 12 included, gives a CameraRev12. The tests hold every
// revision through the CameraRev12 base, so one test body can drive them all.
std::unique_ptr<CameraRev12> Make(int revision) {
    switch (revision) {
        case 14:
            return std::make_unique<CameraRev14>();
        case 15:
            return std::make_unique<CameraRev15>();
        case 25:
            return std::make_unique<CameraRev25>();
        default:
            return std::make_unique<CameraRev12>();
    }
}

// Byte strings handed to ReadGoldenLog by name along with the start-up and upload sections. The
// settings sections are read without them.
const std::map<std::string, Bytes> kBlobs = {
    {"image", TestImage()}, {"override", TestOverride()}, {"partner", PartnerImage()}};

// ---- start-up ----

struct StartUpCase {
    // Names the golden log section and, through SectionTestName, the test itself, so it must be
    // unique within this table.
    const char* section;
    int revision;
    int variant;
    int firstChecksum;  // -1: the device holds the built-in image
    // The checksum start-up has to end with. In the mismatch rows the device first reports 0x1234
    // and this value later.
    uint16_t checksum;
    // Null means no override file. The same field gives the expected answer of
    // UsesCustomBitstream().
    const char* overrideFile;
    const char* name;
};

class Rev12StartUp : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(Rev12StartUp, SendsTheGoldenLogAndReachesInitialized) {
    const StartUpCase& c = GetParam();
    DeviceFiles files;
    // The override has to be in place before the camera is attached, because start-up is where the
    // choice of image shows.
    if (c.overrideFile) files.PutOverride(c.overrideFile, TestOverride());
    FakeCameraManager manager;
    FakeCameraInput input;
    // Declared after the files, the manager and the input, so it is destroyed first, while the
    // objects it was attached to still exist.
    auto camera = Make(c.revision);
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, 60000, c.variant, c.checksum,
                                    c.firstChecksum));
    // One snapshot serves both the comparison and the failure text, so the printed log is the one
    // that was compared.
    const auto sent = input.Sent();
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kGolden, c.section, kBlobs))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
    // The number at the end of the name is the serial 60000 given to AttachAndInitialize above.
    EXPECT_STREQ(camera->Name(), c.name);
    EXPECT_EQ(camera->HighPowerLevel(), 100);
    EXPECT_EQ(camera->Exposure(), 50);
    EXPECT_EQ(camera->Threshold(), 200);
    EXPECT_EQ(camera->UsesCustomBitstream(), c.overrideFile != nullptr);
}

const uint16_t kImageSum = ChecksumOf(TestImage());
// Revision 14 with variant 5 is checked against this image instead of the ordinary one.
const uint16_t kPartnerSum = ChecksumOf(PartnerImage());

// Variant 3 adds "FS" to the name on revisions 12 and 15. In the partner row the device starts
// with the checksum of the ordinary image, a valid image but the wrong one for variant 5, and has
// to end with the partner checksum. The revision 25 override goes by the file name
// camerarev14qo.bit, not by its own revision number.
INSTANTIATE_TEST_SUITE_P(
    Golden, Rev12StartUp,
    ::testing::Values(
        StartUpCase{"r12-startup-match", 12, 0, -1, kImageSum, nullptr, "Lumet:R2 #60000"},
        StartUpCase{"r12-startup-mismatch", 12, 3, 0x1234, kImageSum, nullptr,
                    "Lumet:R2 FS #60000"},
        StartUpCase{"r12-startup-override", 12, 0, -1, kImageSum, "camerarev12.bit",
                    "Lumet:R2 #60000"},
        StartUpCase{"r14-startup-narrel", 14, 0, -1, kImageSum, nullptr, "Quarn:NARREL #60000"},
        StartUpCase{"r14-startup-partner-other-image", 14, 5, kImageSum, kPartnerSum, nullptr,
                    "Oberlin Quarn #60000"},
        StartUpCase{"r15-startup-match", 15, 3, -1, kImageSum, nullptr, "Quarn:R2 FS #60000"},
        StartUpCase{"r25-startup-mismatch", 25, 0, 0x1234, kImageSum, nullptr,
                    "Oberlin Quarn #60000"},
        StartUpCase{"r25-startup-override", 25, 0, -1, kImageSum, "camerarev14qo.bit",
                    "Oberlin Quarn #60000"}),
    [](const auto& info) { return SectionTestName(info.param.section); });

// A reply cut short must still give the serial and the variant, here 1234 and 3, while the high
// power level falls back to a default and the option stays 0.
TEST(CameraRev12, ShortConfigurationReplyGivesTheDefaultLevelAndKeepsTheOption) {
    FakeCameraManager manager;
    auto camera = std::make_unique<CameraRev12>();
    Bytes reply = ConfigReply(1234, 3);
    reply.resize(19);  // 18 bytes after the code byte
    // The pointer skips the code byte and the length shrinks with it: 19 - 1 = 18 bytes are
    // parsed.
    camera->ParseConfigData(reply.data() + 1, static_cast<int>(reply.size()) - 1);
    // 106 is the fallback; the full replies in the start-up table give 100.
    EXPECT_EQ(camera->HighPowerLevel(), 106);
    EXPECT_EQ(camera->Serial(), 1234);
    EXPECT_EQ(camera->ConfigOption(), 0);
    EXPECT_STREQ(camera->Name(), "Lumet:R2 FS #1234");
}

// Queues the FPGA upload on a camera that has already started. The golden section fixes the exact
// commands, so an added validation step would show up as a difference.
TEST(CameraRev12, UploadWhileRunningReturnsToInitializedWithoutValidation) {
    DeviceFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = std::make_unique<CameraRev12>();
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, 60000, 0, kImageSum));
    // The command is allocated here and handed over; the test keeps no pointer to it and does not
    // delete it.
    const auto sent = SentBy(*camera, input, [&] { camera->QueueCommand(new cCommand_InitializeFPGA()); });
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kGolden, "r12-upload", kBlobs))
        << TarvexTest::FormatCommandLog(sent);
    EXPECT_TRUE(camera->IsInitialized());
}

// The command thread switches high power on while another thread (the one that
// writes the calibration file) asks whether it is on.
TEST(CameraRev12, HighPowerIsReadOnAnotherThreadWhileTheCommandThreadSetsIt) {
    DeviceFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = std::make_unique<CameraRev12>();
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, 60000, 0, kImageSum));
    // Without a hub type CanUseHighPowerMode() is false, as FixedAnswers shows, so this has to
    // come before the switch.
    camera->SetHubType(1);
    EXPECT_FALSE(camera->HighPowerMode());
    camera->SetHighPowerMode(true);
    // The setter may return before the command thread has made the change, so the test polls the
    // getter. That polling is also the concurrent read this test is about.
    EXPECT_TRUE(manager.WaitUntil([&] { return camera->HighPowerMode(); }));
    camera->SetHighPowerMode(false);
    EXPECT_TRUE(manager.WaitUntil([&] { return !camera->HighPowerMode(); }));
}

// ---- settings ----

struct SettingCase {
    const char* section;
    // Several rows may share a section: r12-sync-mode-1 is expected from revision 12, from
    // revision 14 with variant 5 and from revision 25.
    int revision;
    int serial;
    int variant;
    // Takes the base class, so a row that needs a CameraRev14 method casts down. The cast is valid
    // only while the row's revision builds a CameraRev14.
    std::function<void(CameraRev12&)> apply;
};

class Rev12Settings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Rev12Settings, SendTheGoldenBytes) {
    const SettingCase& c = GetParam();
    DeviceFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(c.revision);
    // The device must report the checksum that its revision and variant expect. The row with
    // revision 14 and variant 5 gets kPartnerSum; the others, revision 14 with variant 0 included,
    // get kImageSum.
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, c.serial, c.variant,
                                    c.revision == 14 && c.variant == 5 ? kPartnerSum : kImageSum));
    // Start-up is over at this point, so the setter is the only thing the test itself asks of the
    // camera inside SentBy.
    const auto sent = SentBy(*camera, input, [&] { c.apply(*camera); });
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kGolden, c.section))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
}

// The remaining fields keep their defaults, so a row differs from SyncSettings() in these two
// values alone.
SyncSettings Sync(int mode, int syncMode) {
    SyncSettings settings;
    settings.Mode = mode;
    settings.SyncMode = syncMode;
    return settings;
}

// The high power rows vary the hub type, the serial and the number of calls. One of them sets no
// hub type and so records what a refused request sends.
INSTANTIATE_TEST_SUITE_P(
    Golden, Rev12Settings,
    ::testing::Values(
        SettingCase{"r12-exposure-300", 12, 60000, 0, [](CameraRev12& c) { c.SetExposure(300); }},
        SettingCase{"r12-intensity-6", 12, 60000, 0, [](CameraRev12& c) { c.SetIntensity(6); }},
        SettingCase{"r12-continuous-ir-on", 12, 60000, 0,
                    [](CameraRev12& c) { c.SetContinuousIR(true); }},
        SettingCase{"r12-rate-60", 12, 60000, 0, [](CameraRev12& c) { c.SetFrameRate(60); }},
        SettingCase{"r12-rate-26", 12, 60000, 0, [](CameraRev12& c) { c.SetFrameRate(26); }},
        SettingCase{"r12-rate-0", 12, 60000, 0, [](CameraRev12& c) { c.SetFrameRate(0); }},
        SettingCase{"r12-video-mjpeg", 12, 60000, 0, [](CameraRev12& c) { c.SetVideoType(6); }},
        SettingCase{"r12-video-5", 12, 60000, 0, [](CameraRev12& c) { c.SetVideoType(5); }},
        SettingCase{"r12-mjpeg-quality-75", 12, 60000, 0,
                    [](CameraRev12& c) { c.SetMJPEGQuality(75); }},
        SettingCase{"r12-ir-filter-off", 12, 60000, 0, [](CameraRev12& c) { c.SetIRFilter(false); }},
        SettingCase{"r12-agc-on", 12, 60000, 0, [](CameraRev12& c) { c.SetAGC(true); }},
        SettingCase{"r12-high-power-on-behind-hub-twice", 12, 60000, 0,
                    [](CameraRev12& c) {
                        c.SetHubType(1);
                        c.SetHighPowerMode(true);
                        // The repeated call is the point of this row: its section fixes what two
                        // requests in a row send together.
                        c.SetHighPowerMode(true);
                    }},
        SettingCase{"r12-high-power-on-newer-hardware", 12, 150000, 0,
                    [](CameraRev12& c) {
                        // This row differs from the one above in its serial, 150000 instead of
                        // 60000, and in its hub type, 2 instead of 1.
                        c.SetHubType(2);
                        c.SetHighPowerMode(true);
                    }},
        SettingCase{"r12-high-power-on-without-hub", 12, 60000, 0,
                    [](CameraRev12& c) { c.SetHighPowerMode(true); }},
        SettingCase{"r12-sync-mode-0", 12, 60000, 0,
                    [](CameraRev12& c) { c.ApplySyncSource(Sync(0, 1), SyncSettings()); }},
        SettingCase{"r12-sync-mode-1", 12, 60000, 0,
                    [](CameraRev12& c) { c.ApplySyncSource(Sync(1, 0), SyncSettings()); }},
        SettingCase{"r12-sync-glasses-sync-mode-1", 12, 60000, 0,
                    [](CameraRev12& c) { c.ApplySyncSource(Sync(2, 1), SyncSettings()); }},
        SettingCase{"r12-sync-glasses-sync-mode-0", 12, 60000, 0,
                    [](CameraRev12& c) { c.ApplySyncSource(Sync(2, 0), SyncSettings()); }},
        SettingCase{"r12-sync-mode-1", 14, 60000, 5,
                    [](CameraRev12& c) { c.ApplySyncSource(Sync(1, 0), SyncSettings()); }},
        SettingCase{"r14-sync-mode-1-other-variant", 14, 60000, 0,
                    [](CameraRev12& c) { c.ApplySyncSource(Sync(1, 0), SyncSettings()); }},
        SettingCase{"r14-output-bits-20-on", 14, 60000, 0,
                    [](CameraRev12& c) { static_cast<CameraRev14&>(c).SetOutputBits(0x20, true); }},
        SettingCase{"r14-output-bits-10-on", 14, 60000, 0,
                    [](CameraRev12& c) { static_cast<CameraRev14&>(c).SetOutputBits(0x10, true); }},
        SettingCase{"r14-output-state-20", 14, 60000, 0,
                    [](CameraRev12& c) { c.SetOutputState(0x20); }},
        SettingCase{"r14-output-line-3", 14, 60000, 0,
                    [](CameraRev12& c) { c.SetOutputLine(3, true); }},
        SettingCase{"r14-output-line-3", 25, 60000, 0,
                    [](CameraRev12& c) { c.SetOutputLine(3, true); }},
        SettingCase{"r12-sync-mode-1", 25, 60000, 0,
                    [](CameraRev12& c) { c.ApplySyncSource(Sync(1, 0), SyncSettings()); }}),
    [](const auto& info) {
        // Sections repeat in this table and GoogleTest requires unique parameter names. The suffix
        // separates, for example, the revision 14 and revision 25 rows of r14-output-line-3.
        return SectionTestName(info.param.section) + "_rev" + std::to_string(info.param.revision);
    });

// Checks answers that need no device: no input is attached and nothing is sent.
TEST(CameraRev12, FixedAnswers) {
    FakeCameraManager manager;
    auto camera = std::make_unique<CameraRev12>();
    EXPECT_FALSE(camera->CanUseHighPowerMode());
    camera->SetHubType(1);
    EXPECT_TRUE(camera->CanUseHighPowerMode());
    EXPECT_EQ(camera->NativeFrameRate(), 100);
    EXPECT_EQ(std::make_unique<CameraRev14>()->NativeFrameRate(), 120);
    EXPECT_EQ(std::make_unique<CameraRev15>()->NativeFrameRate(), 120);
    EXPECT_TRUE(std::make_unique<CameraRev14>()->IsIRFilterAvailable()) << "variant 0";
    camera->SetModelName();
    CameraRev7::LensRecord lens;
    camera->DefaultLensRecord(lens);
    EXPECT_EQ(lens.focalX, 740.0);
    // The expected value goes through float first. 0.1429f widened to double is not the double
    // 0.1429, so an exact comparison with the plain literal would fail.
    EXPECT_EQ(lens.k1, static_cast<double>(0.1429f));
    EXPECT_EQ(lens.k2, static_cast<double>(-0.1577f));
    EXPECT_EQ(lens.centerX, 320);
}

// ---- MJPEG frames ----

class Rev12MJPEG : public ::testing::Test {
protected:
    // Puts the camera straight into the started state, without an input or a start-up sequence, so
    // packets can be delivered at once.
    void SetUp() override {
        camera = std::make_unique<Testable<CameraRev12>>();
        camera->SetModelName();
        camera->MarkStarted();
        image.resize(640 * 480);
        // Each 8x8 block has one grey value, matching the JPEG block size, so compression loses
        // little. Values wrap at 256: the last block gives (79 + 59) * 3 = 414, stored as 158.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) image[y * 640 + x] = static_cast<uint8_t>((x / 8 + y / 8) * 3);
    }
    // A quality-100 packet (type byte bit 7) of the test image.
    Bytes Packet() {
        // 0x86 is bit 7 plus frame type 6, and 42 is the frame ID the tests expect back.
        return TarvexTest::MakeUsbPacket(1, 0x86, 42, TarvexEmulator::MJPEGScanData(image, 640, 480, JPEGQuantTableHigh()));
    }
    // The packet is a local copy that is gone once the call is over. A frame that decodes later
    // therefore cannot depend on this buffer. The result may be null, and the caller releases a
    // frame it gets.
    Frame* Deliver(Bytes packet) {
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
        return camera->NextFrame();
    }
    // Mean absolute difference per pixel, so two pictures that differ by 2 everywhere give 2.0. It
    // runs over the size of b, so a must hold at least as many bytes and b must not be empty.
    static double MeanError(const unsigned char* a, const Bytes& b) {
        double sum = 0;
        for (size_t i = 0; i < b.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
        return sum / static_cast<double>(b.size());
    }

    // Declared before the camera, so it is destroyed after it.
    FakeCameraManager manager;
    std::unique_ptr<Testable<CameraRev12>> camera;
    Bytes image;
};

TEST_F(Rev12MJPEG, PacketIsDecodedByTheCamerasOwnDecompressor) {
    Frame* frame = Deliver(Packet());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), 6);
    EXPECT_EQ(frame->FrameID(), 42);
    EXPECT_EQ(frame->MJPEGQuality(), 100);
    ASSERT_EQ(frame->ImageDataSize(), 640 * 480);
    // JPEG is lossy, so the picture is compared within a mean of 3 grey levels and not byte for
    // byte.
    EXPECT_LT(MeanError(frame->ImageData(), image), 3.0);
    frame->Release();
}

TEST_F(Rev12MJPEG, KeptPacketDecodesOnRequestAndBuildsAWholeJPEG) {
    // Has to be set before the packet arrives, since it decides whether the picture is decoded on
    // arrival or on request.
    camera->SetKeepMJPEGPacketData(true);
    const Bytes packet = Packet();
    Frame* frame = Deliver(packet);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->ImageDataSize(), 640 * 480);
    EXPECT_EQ(std::count(frame->ImageData(), frame->ImageData() + 640 * 480, 0), 640 * 480)
        << "not decoded yet, and no earlier picture";
    // Decoding fills the frame's own image, which the next line reads through ImageData().
    ASSERT_NE(frame->DecompressImage(), nullptr);
    EXPECT_LT(MeanError(frame->ImageData(), image), 3.0);

    const int size = frame->MJPEGDataSize();
    // The file is 328 header bytes, the packet from byte 8 on, and a 2-byte end marker: 328 + (n -
    // 8) + 2 = n + 322.
    ASSERT_EQ(size, static_cast<int>(packet.size()) + 322);
    Bytes jpeg(size);
    // One byte too few must give 0 and not a truncated file. The exact size is enough, as the next
    // call shows.
    EXPECT_EQ(frame->BuildJPEG(jpeg.data(), size - 1), 0) << "buffer too small";
    ASSERT_EQ(frame->BuildJPEG(jpeg.data(), size), size);
    // FF D8 opens a JPEG stream and FF D9 closes it.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[size - 2], 0xFF);
    EXPECT_EQ(jpeg[size - 1], 0xD9);
    // Height and width at 94..97 from the frame-size rectangle.
    EXPECT_EQ(jpeg[94] << 8 | jpeg[95], 480);
    // Both sizes are stored high byte first: 640 is 0x0280, so bytes 96 and 97 are 02 and 80.
    EXPECT_EQ(jpeg[96] << 8 | jpeg[97], 640);
    // Quality 100: the high table in zigzag order at 25.
    const unsigned char* zigzag = JPEGZigzagIndex();
    // zigzag[i] is the place in the file of table entry i, so the loop walks the table in its own
    // order and looks up the reordered byte in 25..88.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(jpeg[25 + zigzag[i]], JPEGQuantTableHigh()[i]) << i;
    EXPECT_TRUE(std::equal(packet.begin() + 8, packet.end(), jpeg.begin() + 328));
    Bytes decoded(640 * 480);
    // Runs the finished file through the decoder as a whole, which checks that headers and scan
    // data fit together.
    EXPECT_TRUE(cModuleIJGDecompressor::DecodeStream(jpeg.data(), size, decoded.data(),
                                                     static_cast<int>(decoded.size())));
    frame->Release();
}

TEST_F(Rev12MJPEG, QualityFiftyKeepsTheHeadersOwnTable) {
    camera->SetKeepMJPEGPacketData(true);
    // Type byte 0x06 has bit 7 clear, which selects quality 50. The 50 filler bytes are not a real
    // picture; that does no harm here, because a kept packet is not decoded until asked.
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 0x06, 1, Bytes(50, 0x11)));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->MJPEGQuality(), 50);
    Bytes jpeg(frame->MJPEGDataSize());
    // The packet is 62 bytes long, so the file has 62 + 322 = 384.
    ASSERT_EQ(frame->BuildJPEG(jpeg.data(), static_cast<int>(jpeg.size())), 62 + 322);
    // Bytes 25..88 are the 64 table entries. At this quality they must equal the template, where
    // quality 100 replaces them.
    EXPECT_TRUE(std::equal(jpeg.begin() + 25, jpeg.begin() + 89, MJPEGHeaderTemplate() + 25));
    frame->Release();
}

}  // namespace
