/*
 * Checks the revision 21 camera and its revision 27 variant in two ways. Start-up and settings
 * tests attach a camera to a fake input, bring it to the initialized state and compare the bytes
 * it sent with a named section of a golden log. Packet tests leave start-up out: they set the
 * window, mark the camera started, push hand-built packets into OnDataPipeData and read the result
 * from NextFrame. Where a camera is started, a TamberelFiles object must be created first, since
 * it writes the archive holding the FPGA image and clears the shared copy.
 */
#include "camera/devices/CameraRev21.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraModule.h"
#include "core/ZippedFile.h"
#include "core/cSerializer.h"
#include "tests/camera/devices/UsbCameraTestSupport.h"
#include "tests/support/CameraPackets.h"
#include "tests/support/GoldenLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include "tests/support/TestPaths.h"

using namespace CameraLibrary;

namespace {

using TarvexTest::FakeCameraInput;
using TarvexTest::FakeCameraManager;

const std::string kTamberelGolden = TarvexTest::TestPath("TARVEX_DEVICE_GOLDEN_LOGS") + "/Tamberel.log";
// Passed to ReadGoldenLog for the start-up and upload sections; the settings sections are read
// without it.
const std::map<std::string, Bytes> kBlobs = {{"image", TestImage()}, {"override", TestOverride()}};

// Keeps two running sums modulo 256, not 255 as in the classic Fletcher-16, and puts the second
// sum in the high byte. For {1, 2, 3}, a goes 1, 3, 6 and s goes 1, 4, 10, which gives 0x0A06.
uint16_t Fletcher(const Bytes& bytes) {
    unsigned a = 0, s = 0;
    for (unsigned char b : bytes) {
        a = (a + b) & 0xFF;
        s = (s + a) & 0xFF;
    }
    return static_cast<uint16_t>(s << 8 | a);
}

// The image folder with the archive the FPGA image is taken from: a small
// zip holding "bitstream.dat" (the test image) beside another entry.
class TamberelFiles : public DeviceFiles {
public:
    TamberelFiles() {
        Core::cSerializer none, first, withOther, image, other;
        other.WriteBytes("not the bitstream", 17);
        // Each call takes the archive so far and writes a larger one, so the order matters: first
        // holds the readme, and withOther holds the readme and the image.
        WriteZippedFile("readme.txt", none, first, other);
        image.WriteBytes(TestImage().data(), static_cast<int>(TestImage().size()));
        WriteZippedFile("Bitstream.dat", first, withOther, image);
        Bytes zip(static_cast<size_t>(withOther.Size()));
        withOther.ReadBytes(zip.data(), withOther.Size());
        // The variable must be set by now, because std::string cannot be built from the null
        // pointer getenv returns for a missing one.
        WriteFile(std::string(std::getenv("TARVEX_DEVICE_IMAGE_DIR")) + "/" +
                      CameraRev21::kArchiveName,
                  zip);
        // The image is shared between cameras, so a copy loaded by an earlier test would otherwise
        // be used instead of the archive just written.
        CameraRev21::ForgetSharedFPGAImage();
    }
    // Leaves no image behind for the next test, which may work with a different folder.
    ~TamberelFiles() { CameraRev21::ForgetSharedFPGAImage(); }
};

template <typename T>
class TestTamberel : public Testable<T> {
public:
    // Stops the command thread while the whole object still exists; in a base destructor the
    // thread could run against a camera whose derived part is already gone.
    ~TestTamberel() override { this->StopCommandThread(); }
    // Gives the packet fixture a way to set the window with no input attached. All four edges are
    // inclusive.
    void SetWindowNow(int l, int t, int r, int b) { this->ApplyWindow(l, t, r, b); }
};

// Any revision other than 27 yields a revision 21 camera, so a new revision needs its own branch
// here or its cases would quietly test the wrong class.
std::unique_ptr<CameraRev21> Make(int revision) {
    if (revision == 27) return std::make_unique<TestTamberel<CameraRev27>>();
    return std::make_unique<TestTamberel<CameraRev21>>();
}

TEST(CameraRev21, SharedImageComesOutOfTheArchiveOnce) {
    TamberelFiles files;
    EXPECT_EQ(CameraRev21::SharedFPGAImage(), TestImage());
    // The helper and the camera's own Checksum16 are held to the same hand-worked value, which
    // lets Fletcher supply the expected checksum in the cases below.
    EXPECT_EQ(Fletcher({1, 2, 3}), 0x0A06);
    FakeCameraManager manager;
    CameraRev21 camera;
    const Bytes bytes = {1, 2, 3};
    EXPECT_EQ(camera.Checksum16(bytes.data(), 3), 0x0A06);
}

TEST(CameraRev21, ArchiveWithoutTheEntryGivesNoImageAndIsTriedAgain) {
    // With only the plain DeviceFiles folder in place, the lookup must return an empty image. The
    // second fixture then adds the archive and clears the shared copy, so the next lookup finds
    // the 600 bytes of TestImage.
    DeviceFiles files;
    CameraRev21::ForgetSharedFPGAImage();
    EXPECT_TRUE(CameraRev21::SharedFPGAImage().empty());
    TamberelFiles withArchive;
    EXPECT_EQ(CameraRev21::SharedFPGAImage().size(), 600u);
}

// ---- start-up ----

struct StartUpCase {
    const char* section;
    int revision;
    int variant;
    int firstChecksum;  // -1: the final one at once
    int checksum;
    // Null means the image from the archive is used; otherwise the test override is stored under
    // this name and the camera must report a custom bitstream.
    const char* overrideFile;
    const char* name;
};

class TamberelStartUp : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(TamberelStartUp, SendsTheGoldenLogAndReachesInitialized) {
    const StartUpCase& c = GetParam();
    TamberelFiles files;
    // The override has to be on disk before the camera starts, because the choice between it and
    // the archive image is made during start-up.
    if (c.overrideFile) files.PutOverride(c.overrideFile, TestOverride());
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(c.revision);
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, 60000, c.variant,
                                    static_cast<uint16_t>(c.checksum), c.firstChecksum,
                                    {0x17, 0x01}));
    const auto sent = input.Sent();
    // Whole logs are compared, so an extra, missing or reordered command fails the test just as a
    // wrong byte does.
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kTamberelGolden, c.section, kBlobs))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
    EXPECT_STREQ(camera->Name(), c.name);
    EXPECT_EQ(camera->UsesCustomBitstream(), c.overrideFile != nullptr);
    EXPECT_EQ(camera->FrameRate(), 120);
    EXPECT_EQ(camera->Exposure(), 500);
}

// Revision 21 is held to the same log whether its first checksum is already the final one or
// starts as 0x1234. Revision 27 has separate sections for a match and a mismatch, so there the
// first answer changes what is sent.
INSTANTIATE_TEST_SUITE_P(
    Golden, TamberelStartUp,
    ::testing::Values(
        StartUpCase{"t-startup", 21, 0, -1, Fletcher(TestImage()), nullptr, "Tamberel #60000"},
        StartUpCase{"t-startup", 21, 3, 0x1234, Fletcher(TestImage()), nullptr,
                    "Tamberel FS #60000"},
        StartUpCase{"t-startup-override", 21, 0, -1, 0x4321, "camerarev21.sbit",
                    "Tamberel #60000"},
        StartUpCase{"narrel-startup-match", 27, 0, -1, 0, nullptr, "Tamberel:Narrel #60000"},
        StartUpCase{"narrel-startup-mismatch", 27, 0, 0x0505, 0, nullptr,
                    "Tamberel:Narrel #60000"}),
    [](const auto& info) {
        // GoogleTest needs unique names, and t-startup is used twice with revision 21. The index
        // tells them apart, giving endings such as _rev21_0 and _rev21_1.
        return SectionTestName(info.param.section) + "_rev" + std::to_string(info.param.revision) +
               "_" + std::to_string(info.index);
    });

// ---- settings ----

struct SettingCase {
    const char* section;
    std::function<void(CameraRev21&)> apply;
};

class TamberelSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(TamberelSettings, SendTheGoldenBytes) {
    const SettingCase& c = GetParam();
    TamberelFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(21);
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, 60000, 0, Fletcher(TestImage())));
    // Start-up traffic is not part of the result; only what the setting itself causes is compared
    // with the section.
    const auto sent = SentBy(*camera, input, [&] { c.apply(*camera); });
    EXPECT_EQ(sent, TarvexTest::ReadGoldenLog(kTamberelGolden, c.section))
        << "sent:\n" << TarvexTest::FormatCommandLog(sent);
}

SyncSettings External() {
    SyncSettings s;
    s.Mode = 1;
    s.InputSource = 3;
    s.InternalSyncFrequency = 60.7f;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Golden, TamberelSettings,
    ::testing::Values(
        SettingCase{"t-rate-30", [](CameraRev21& c) { c.SetFrameRate(30); }},
        SettingCase{"t-rate-102", [](CameraRev21& c) { c.SetFrameRate(102); }},
        SettingCase{"t-window-5-5-100-100", [](CameraRev21& c) { c.SetWindow(100, 100, 5, 5); }},
        SettingCase{"t-mjpeg-quality-60", [](CameraRev21& c) { c.SetMJPEGQuality(60); }},
        SettingCase{"t-intensity-without-hub", [](CameraRev21& c) { c.SetIntensity(6); }},
        SettingCase{"t-video-mjpeg", [](CameraRev21& c) { c.SetVideoType(6); }},
        SettingCase{"t-video-5", [](CameraRev21& c) { c.SetVideoType(5); }},
        SettingCase{"t-ir-filter-off", [](CameraRev21& c) { c.SetIRFilter(false); }},
        SettingCase{"t-exposure-700", [](CameraRev21& c) { c.SetExposure(700); }},
        SettingCase{"t-decimation-3", [](CameraRev21& c) { c.SetFrameDecimation(3); }},
        SettingCase{"t-gain-2", [](CameraRev21& c) { c.SetImagerGain(2); }},
        SettingCase{"t-sync-hub-custom",
                    [](CameraRev21& c) {
                        // Runs inside the lambda, so anything the hub change sends would count
                        // towards the expected section too.
                        c.SetHubType(1);
                        c.ApplySyncSource(External(), SyncSettings());
                    }}),
    [](const auto& info) { return SectionTestName(info.param.section); });

TEST(CameraRev21, IntensityBehindTheNewerHubReachesRegisterFour) {
    TamberelFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(21);
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, 60000, 0, Fletcher(TestImage())));
    // Set before the capture begins, so that only the intensity change is measured. The two writes
    // must come in the order listed, the one to 0x27 before the one to 0x04.
    camera->SetHubType(2);
    const auto sent = SentBy(*camera, input, [&] { camera->SetIntensity(6); });
    EXPECT_EQ(sent, (std::vector<Bytes>{{0x19, 0x27, 0x10, 0x00, 0x01}, {0x19, 0x04, 0x0F, 0x00, 0x16}}))
        << TarvexTest::FormatCommandLog(sent);
}

TEST(CameraRev21, UploadWhileInitializedLeavesStateFive) {
    TamberelFiles files;
    FakeCameraManager manager;
    FakeCameraInput input;
    auto camera = Make(21);
    ASSERT_TRUE(AttachAndInitialize(*camera, input, manager, 60000, 0, Fletcher(TestImage())));
    // Start-up has already sent an upload, which must be cleared or the log would hold two.
    input.ClearSent();
    // Called on a running camera, this sends the image again and takes the camera out of the
    // initialized state. Nothing here completes the start-up afterwards, so it stays at state 5.
    camera->InitializeFPGA();
    EXPECT_EQ(camera->State(), 5);
    EXPECT_FALSE(camera->IsInitialized());
    EXPECT_EQ(input.Sent(), TarvexTest::ReadGoldenLog(kTamberelGolden, "t-upload", kBlobs));
}

TEST(CameraRev21, WindowLimitsAndResponseCurve) {
    FakeCameraManager manager;
    CameraRev21 camera;
    // Edges are put in order, clamped to 1280 x 1024 and widened to blocks of 8. Left 5 drops to 0
    // and right 100 rises to 103, the end of the block 96 to 103. In the second case -4 and 1300
    // swap and clamp to 0 and 1279, while 17 becomes the top and drops to 16. A window already on
    // block edges is unchanged.
    const struct {
        int in[4], out[4];
    } cases[] = {{{5, 5, 100, 100}, {0, 0, 103, 103}},
                 {{1300, 2000, -4, 17}, {0, 16, 1279, 1023}},
                 {{640, 8, 647, 15}, {640, 8, 647, 15}}};
    for (const auto& c : cases) {
        // Copies are needed because WindowLimits changes its arguments in place.
        int l = c.in[0], t = c.in[1], r = c.in[2], b = c.in[3];
        camera.WindowLimits(l, t, r, b);
        EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>(c.out, c.out + 4)));
    }
    // With 1.0 the curve is a straight line from 0 at entry 32 to 255 at entry 255, so the divisor
    // is 255 - 32 = 223. Entries below 32 stay 0, and so does a negative index.
    camera.BuildResponseCurve(32, 1.0);
    EXPECT_EQ(camera.ResponseCurveEntry(31), 0);
    EXPECT_EQ(camera.ResponseCurveEntry(143), 126);  // trunc(111 / 223 x 255)
    EXPECT_EQ(camera.ResponseCurveEntry(255), 255);
    EXPECT_EQ(camera.ResponseCurveEntry(-3), 0);
    camera.SetResponseCurveEntry(100, 7);
    EXPECT_EQ(camera.ResponseCurveEntry(100), 7);
    EXPECT_EQ(camera.MaximumExposure(), 7500);  // 1000000 / 120 - 833
}

// ---- packets ----

class TamberelPackets : public ::testing::Test {
protected:
    // These calls stand in for start-up, which the packet tests do not run. The inclusive window 0
    // to 1279 by 0 to 1023 gives the 1280 x 1024 image size expected below.
    void SetUp() override {
        camera = std::make_unique<TestTamberel<CameraRev21>>();
        camera->SetModelName();
        camera->SetWindowNow(0, 0, 1279, 1023);
        camera->MarkStarted();
    }
    // Works on its own copy of the packet, so the caller can send the same one again. Returns null
    // when the packet produced no frame.
    Frame* Deliver(Bytes packet) {
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
        return camera->NextFrame();
    }
    // Gives up two references, so the frame must not be null and must not be used afterwards.
    // Skipping this would keep frames from going back to the pool.
    static void Done(Frame* frame) {
        frame->Release();
        frame->Release();
    }
    // A packet with byte 2 set (the button bit is bit 0), the header check
    // made again.
    static Bytes WithByte2(Bytes packet, uint8_t value) {
        packet[2] = value;
        // The check is 0xAA XORed with bytes 0 to 6 and stored in byte 7. Left unchanged after
        // editing byte 2, it would mark the packet as damaged.
        uint8_t check = 0xAA;
        for (int i = 0; i < 7; ++i) check ^= packet[i];
        packet[7] = check;
        return packet;
    }
    FakeCameraManager manager;
    std::unique_ptr<TestTamberel<CameraRev21>> camera;
};

TEST_F(TamberelPackets, SegmentsAreOffsetByTheWindowAndNeedNoHalving) {
    camera->SetWindowNow(8, 16, 1279, 1023);
    // Row 5 + 256, start 10 + 1024, end 20 + 1024 (bits 2, 7 and 6 of s3).
    const Bytes payload = {5, 10, 20, 0x04 | 0x80 | 0x40, 1, 2, 1, 0};
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(9, 0, 77, payload));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), kFrameSegment);
    EXPECT_EQ(frame->FrameID(), 77);
    ASSERT_EQ(frame->SegmentCount(), 1) << "the reversed second record is dropped";
    // Record positions are relative to the window, so its left edge 8 and top edge 16 are added: x
    // runs from 1042 to 1052 on row 277.
    EXPECT_EQ(frame->Segment(0)->StartX(), 1034 + 8);
    EXPECT_EQ(frame->Segment(0)->EndX(), 1044 + 8);
    EXPECT_EQ(frame->Segment(0)->Y(), 261 + 16);
    Done(frame);
}

TEST_F(TamberelPackets, ObjectRecordsAreFloatsAndACutRecordIsNotRead) {
    Bytes payload;
    // Builds one 20-byte record: three floats, a 32-bit size and four filler bytes. The size is
    // the area times 255, so 3060 reads back as 12.
    auto put = [&](float x, float y, float round, int32_t size) {
        for (float f : {x, y, round}) {
            unsigned char b[4];
            std::memcpy(b, &f, 4);
            payload.insert(payload.end(), b, b + 4);
        }
        unsigned char b[4];
        std::memcpy(b, &size, 4);
        payload.insert(payload.end(), b, b + 4);
        payload.insert(payload.end(), 4, 0xEE);
    };
    put(100.25f, 200.5f, 1.7f, 255 * 12);
    put(900.0f, 1000.75f, 0.5f, 255 * 3);
    payload.insert(payload.end(), 1, 0x33);  // 41 bytes + trailer: 45 after the header
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 2, 5, payload));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->ObjectCount(), 2);
    EXPECT_FLOAT_EQ(frame->Object(0)->X(), 100.25f);
    EXPECT_FLOAT_EQ(frame->Object(0)->Y(), 200.5f);
    EXPECT_FLOAT_EQ(frame->Object(0)->Area(), 12.0f);
    // Roundness is capped at 1, so 1.7 comes back as 1.0, while 0.5 below passes unchanged.
    EXPECT_FLOAT_EQ(frame->Object(0)->Roundness(), 1.0f);
    EXPECT_FLOAT_EQ(frame->Object(1)->Roundness(), 0.5f);
    Done(frame);
}

TEST_F(TamberelPackets, PrecisionRunsHaveWideHeadersAndRunsOutsideAreSkipped) {
    Bytes payload = {100, 0, 0, 0};  // threshold
    // A run is x and y as 16-bit values, low byte first, then pixels up to a closing zero. A pixel
    // of value 0 therefore cannot occur inside a run.
    auto run = [&](int x, int y, Bytes pixels) {
        payload.insert(payload.end(), {static_cast<uint8_t>(x & 0xFF), static_cast<uint8_t>(x >> 8),
                                       static_cast<uint8_t>(y & 0xFF), static_cast<uint8_t>(y >> 8)});
        payload.insert(payload.end(), pixels.begin(), pixels.end());
        payload.push_back(0);
    };
    run(1000, 900, {50, 200, 210, 60});
    // Column 1290 lies past the last column, 1279. The run must still be stepped over up to its
    // zero, or the third run would be read from the wrong place.
    run(1290, 10, {200, 200});  // outside: skipped
    run(1100, 1000, {150, 150, 150});
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 4, 6, payload));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), kFramePrecision);
    ASSERT_EQ(frame->SegmentCount(), 2);
    // Only pixels above the threshold of 100 form the segment: of 50, 200, 210, 60 starting at x
    // 1000, those at 1001 and 1002 remain.
    EXPECT_EQ(frame->Segment(0)->StartX(), 1001);
    EXPECT_EQ(frame->Segment(0)->EndX(), 1002);
    EXPECT_EQ(frame->Segment(0)->Y(), 900);
    EXPECT_EQ(frame->Segment(1)->StartX(), 1100);
    EXPECT_EQ(frame->Segment(1)->Y(), 1000);
    ASSERT_EQ(frame->ImageDataSize(), 1280 * 1024);
    EXPECT_EQ(frame->ImageData()[900 * 1280 + 1001], 200);
    EXPECT_EQ(std::count(frame->ImageData() + 10 * 1280, frame->ImageData() + 11 * 1280, 0), 1280)
        << "the run outside the image wrote nothing";
    Done(frame);
}

TEST_F(TamberelPackets, RawImageIsAssembledFromItsRowPhases) {
    const int w = 1280, h = 1024;
    Bytes source(static_cast<size_t>(w) * h);
    // The pattern repeats every 1792 bytes, which does not divide into 1280-byte rows, so
    // neighbouring rows and rows eight apart differ and a misplaced row shows up.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 31 / 7);
    // Each packet carries every eighth row starting at its phase, so phase 3 holds rows 3, 11, ...
    // 1019, 128 rows in all.
    auto phasePacket = [&](int phase) {
        Bytes payload = {static_cast<uint8_t>(phase), 0, 0, 0};
        for (int row = phase; row < h; row += 8)
            payload.insert(payload.end(), source.begin() + row * w, source.begin() + (row + 1) * w);
        return TarvexTest::MakeUsbPacket(1, 3, 40, payload);
    };
    Frame* frame = Deliver(phasePacket(3));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), kFrameRawImage);
    ASSERT_EQ(frame->ImageDataSize(), w * h);
    for (int row : {3, 11, 1019})
        EXPECT_EQ(std::memcmp(frame->ImageData() + row * w, &source[row * w], w), 0) << row;
    // Row 4 belongs to phase 4, which has not arrived yet, so it must still be zero.
    EXPECT_EQ(std::count(frame->ImageData() + 4 * w, frame->ImageData() + 5 * w, 0), w);
    Done(frame);
    for (int phase : {0, 1, 2, 4, 5, 6, 7}) Done(Deliver(phasePacket(phase)));
    // Rows from earlier packets are kept, so once all eight phases have been seen, a repeated
    // phase 3 delivers the complete image.
    frame = Deliver(phasePacket(3));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::memcmp(frame->ImageData(), source.data(), source.size()), 0);
    Done(frame);

    // A packet of another size leaves the image empty.
    frame = Deliver(TarvexTest::MakeUsbPacket(1, 3, 41, Bytes(100, 7)));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::count(frame->ImageData(), frame->ImageData() + w * h, 0), w * h);
    Done(frame);
}

TEST_F(TamberelPackets, MJPEGTypeSevenIsAnMJPEGFrameWithItsQualityBits) {
    camera->SetKeepMJPEGPacketData(true);
    Frame* frame = Deliver(TarvexTest::MakeUsbPacket(1, 0x87, 12, Bytes(64, 0x5A)));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameType(), kFrameMJPEG);
    EXPECT_EQ(frame->MJPEGQuality(), 75);  // bits 6-7 of 0x87: 2
    ASSERT_EQ(frame->ImageDataSize(), 1280 * 1024);
    // The filler bytes are not a JPEG stream, so the frame arrives at full size with an all-zero
    // image.
    EXPECT_EQ(std::count(frame->ImageData(), frame->ImageData() + 1280 * 1024, 0), 1280 * 1024);
    Done(frame);
}

TEST_F(TamberelPackets, DamagedPacketGivesACorruptFrameAndUnknownTypesAreDropped) {
    camera->SetDeliverCorruptFrames(true);
    Bytes damaged = TarvexTest::MakeUsbPacket(1, 0, 3, Bytes(8, 0));
    // Flipping one bit of the header check makes the header unreliable, which is why the frame's
    // type is unknown and not taken from the packet.
    damaged[7] ^= 1;
    Frame* frame = Deliver(damaged);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsCorrupt());
    EXPECT_EQ(frame->FrameType(), kFrameUnknown);
    Done(frame);
    // Type 5 has a valid header but is not a known type, so no frame appears even though corrupt
    // frames are being delivered.
    EXPECT_EQ(Deliver(TarvexTest::MakeUsbPacket(1, 5, 4, Bytes(8, 0))), nullptr);
}

class ButtonListener : public cCameraListener {
public:
    void OnButtonPressed() override { ++presses; }
    int presses = 0;
};

TEST_F(TamberelPackets, ButtonIsReportedOnItsRisingEdge) {
    ButtonListener listener;
    camera->AddListener(&listener);
    const Bytes plain = TarvexTest::MakeUsbPacket(1, 2, 1, {});
    // The bit rises at the second and fifth packets; the third only holds it, so two presses are
    // counted.
    for (uint8_t byte2 : {0, 1, 1, 0, 1}) {
        if (Frame* frame = Deliver(WithByte2(plain, byte2))) Done(frame);
    }
    EXPECT_EQ(listener.presses, 2);
    // The listener is local while the camera belongs to the fixture and lives longer, so it must
    // be removed before it goes out of scope.
    camera->RemoveListener(&listener);
}

TEST_F(TamberelPackets, StalledCameraFailsTheSequenceTest) {
    FakeCameraInput input;  // a camera on a bus, not an offline one
    camera->SetInput(&input);
    camera->RestartDataTimer();
    EXPECT_TRUE(camera->CheckFrameSequence(5));
    // No data for longer than 0.05 s while started in the default mode.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(camera->CheckFrameSequence(6));
    camera->SetVideoType(kFrameGrayscale);
    EXPECT_TRUE(camera->CheckFrameSequence(6)) << "grayscale frames come slowly";
    // The input is a local that ends before the fixture's camera does, so the camera must let go
    // of it here.
    camera->SetInput(nullptr);
}

}  // namespace
