/*
 * Tests CameraRev11 against a fake Ethernet input, in both directions. For commands, a test sets
 * stored settings, calls an Apply or Load method and inspects the packets the input recorded, by
 * code, value and order. For frames, the emulator's packet builders make fragments from known
 * spots, the fixture delivers them, and the frames drained from the camera are compared with those
 * spots or with the rendered image. The frame fixtures start the camera first, since a stopped one
 * ignores packets, and the stored video type must match the packet kind for a live frame to come
 * out.
 */
#include "camera/devices/CameraRev11.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/FrameData.h"
#include "camera/cCameraModule.h"
#include "camera/modules/cModuleIJGDecompressor.h"
#include "tests/camera/devices/EthernetDeviceTestSupport.h"
#include "tests/support/FakeCameraInput.h"
#include "tests/support/FakeCameraManager.h"
#include "tests/support/TempFolder.h"
#include "tools/device_emulator/FramePackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

using namespace CameraLibrary;

namespace {

using TarvexTest::Bytes;
namespace E = TarvexEmulator;

// Gives tests the binding without the start-up commands, and the stored
// settings.
class TestRev11 : public CameraRev11 {
public:
    // Ends the command thread while the object is still whole, before the base class parts it
    // works on are torn down.
    ~TestRev11() override { StopCommandThread(); }
    using Camera::SetInput;
    // These setters change only the stored field and send nothing, so the packets a test finds
    // come from the method it calls next.
    void SetStoredVideoType(int type) { mVideoType = type; }
    void SetStoredRate(int rate) { mFrameRate = rate; }
    void SetStoredExposure(int exposure) { mExposure = exposure; }
    void SetStoredIntensity(int intensity) { mIntensity = intensity; }
};

class CameraRev11Test : public ::testing::Test {
protected:
    // SetInput binds the input without running the start-up, so the list of sent packets begins
    // empty. The camera is a plain owning pointer, deleted in TearDown while the input and the
    // manager still exist.
    void SetUp() override {
        camera = new TestRev11();
        camera->SetInput(&input);
    }
    void TearDown() override {
        camera->SetInput(nullptr);
        delete camera;
    }
    // The packets sent with this code, in order.
    std::vector<Bytes> SentWith(uint16_t code) { return input.SentWith(code); }

    TarvexTest::FakeCameraManager manager;
    FakeEthernetInput input;
    TestRev11* camera = nullptr;
};

// The first four values are the stored settings, the rest is what the packets must carry. Rate and
// exposure can differ between the two halves because the camera limits them before sending.
struct TimingCase {
    const char* name;
    int rate;
    int exposure;
    int intensity;
    int videoType;
    float sentRate;
    int sentExposure;
    int sentLevel;  // -1: do not check
};

class CameraRev11TimingTest : public CameraRev11Test,
                              public ::testing::WithParamInterface<TimingCase> {};

TEST_P(CameraRev11TimingTest, SendsRateExposureAndLevel) {
    const TimingCase& c = GetParam();
    camera->SetStoredRate(c.rate);
    camera->SetStoredExposure(c.exposure);
    camera->SetStoredIntensity(c.intensity);
    camera->SetStoredVideoType(c.videoType);
    camera->ApplyTimingSettings();
    const auto rates = SentWith(10), exposures = SentWith(11), levels = SentWith(12);
    ASSERT_EQ(rates.size(), 1u);
    ASSERT_EQ(exposures.size(), 1u);
    ASSERT_EQ(levels.size(), 1u);
    // The rate travels as a 4-byte float from byte 4, so it is copied out bit by bit; exposure and
    // level are integers.
    float rate;
    std::memcpy(&rate, &rates[0][4], 4);
    EXPECT_EQ(rate, c.sentRate);
    EXPECT_EQ(static_cast<int>(Value(exposures[0])), c.sentExposure);
    if (c.sentLevel >= 0) { EXPECT_EQ(static_cast<int>(Value(levels[0])), c.sentLevel); }
    // The stored rate must follow the sent one: after the MJPEG row it reads 125, not the 200 that
    // was set.
    EXPECT_EQ(camera->FrameRate(), static_cast<int>(c.sentRate));
}

// The exposure limit depends on the rate that is really sent. At 120 fps it is 1e6/120 - 200,
// about 8133 us, and at the lowered 125 fps it is 7800 us, so 500 us passes unchanged in those
// rows, while 3800 us at 250 fps sits exactly on the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraRev11TimingTest,
    ::testing::Values(
        // At 250 fps the longest exposure is 1e6/250 - 200 = 3800 us.
        TimingCase{"LongExposureIsCut", 250, 5000, 15, 4, 250.0f, 3800, -1},
        TimingCase{"ShortExposureKept", 120, 500, 15, 4, 120.0f, 500, -1},
        // MJPEG is limited to 125 fps, and the lowered rate is stored.
        TimingCase{"MJPEGRateLimit", 200, 500, 15, 6, 125.0f, 500, -1},
        // A computed level of 0 becomes 1 when some intensity is asked for.
        TimingCase{"TinyIntensityGetsLevelOne", 250, 3800, 1, 4, 250.0f, 3800, 1},
        TimingCase{"ZeroIntensityIsOff", 120, 500, 0, 4, 120.0f, 500, 0}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

// The camera remembers the last values sent and stays silent while they hold. The packet counts
// are cumulative: three for the first apply, none for the second, three after the clock call that
// drops the remembered values, and one for the external clock.
TEST_F(CameraRev11Test, TimingIsSentOnlyWhenChangedOrAfterTheSyncClock) {
    camera->ApplyTimingSettings();
    const size_t first = input.Sent().size();
    EXPECT_EQ(first, 3u);
    camera->ApplyTimingSettings();
    EXPECT_EQ(input.Sent().size(), first);  // nothing changed: nothing sent
    camera->ApplySyncClock(false, false);
    EXPECT_EQ(input.Sent().size(), first + 3);  // forgotten: all three again
    // The later check for a single packet with code 44 also proves that the call before this one,
    // with both arguments false, sent no clock command.
    camera->ApplySyncClock(true, false);
    EXPECT_EQ(SentWith(44).size(), 1u);  // externally clocked: only the clock
    EXPECT_EQ(Value(SentWith(44)[0]), 1u);
    EXPECT_EQ(input.Sent().size(), first + 4);
}

// This method may return 0 even when a level is asked for, as in the last row. Raising such a 0 to
// 1 is left to ApplyTimingSettings, which the timing table covers.
TEST_F(CameraRev11Test, IlluminationLevelFollowsThePowerAndLimitRules) {
    struct Case {
        float rate;
        int exposure;
        int maximum;
        int level;
    };
    // What counts is the lit share of the time, rate times exposure: 100 fps at 100 us is 0.01,
    // 100 fps at 1000 us is 0.1, and 250 fps at 3800 us is 0.95. The larger the share, the lower
    // the level allowed.
    const Case cases[] = {
        {100, 100, 0, 0},      // nothing asked for
        {100, 100, 101, 100},  // no power limit; the empirical limit caps at 100
        {100, 1000, 101, 50},  // power: the highest n with 0.1 * power(n) <= 1700 is 50
        {100, 1000, 40, 40},   // never above the maximum asked for
        {250, 3800, 101, 0},   // the empirical limit falls below 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(camera->IlluminationLevel(c.rate, c.exposure, c.maximum), c.level)
            << c.rate << " " << c.exposure << " " << c.maximum;
    }
}

// MJPEG allows 125 fps at most, so the order matters. Going in, the rate has to drop before the
// type changes; going out, the type has to change before the rate rises again. Either order
// reversed would leave the device in MJPEG at 200 fps for a moment.
TEST_F(CameraRev11Test, VideoTypeSwitchesOrderTheMJPEGRateLimit) {
    camera->SetStoredRate(200);
    camera->SetStoredVideoType(6);
    camera->ApplyVideoType(6);  // into MJPEG: timing first, then the type
    auto sent = input.Sent();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(Code(sent[0]), 10);
    EXPECT_EQ(Code(sent.back()), 17);
    EXPECT_EQ(Value(sent.back()), 0x1003u);
    input.ClearSent();
    // Set again because entering MJPEG lowered the stored rate to 125.
    camera->SetStoredRate(200);
    camera->SetStoredVideoType(4);
    camera->ApplyVideoType(4);  // out of MJPEG: the type, then timing at 200
    sent = input.Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(Code(sent[0]), 17);
    EXPECT_EQ(Value(sent[0]), 0x1002u);
    EXPECT_EQ(Code(sent[1]), 10);
}

// The packet holds four records of 20 bytes after the first four bytes, at 4, 24, 44 and 64, which
// gives the 84 bytes. Each begins with its number, 4 to 7, followed by its value.
TEST_F(CameraRev11Test, SerialNumberRecordLayout) {
    camera->SetSerialNumber(0x012345, 77, 1);
    const auto sent = SentWith(5);
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& p = sent[0];
    ASSERT_EQ(p.size(), 84u);
    EXPECT_EQ(Value(p, 4), 4u);
    // The same serial number appears twice: here as decimal text, 0x012345 being 74565, padded to
    // six digits, and in bytes 31 to 33 as binary with the high byte first.
    EXPECT_STREQ(reinterpret_cast<const char*>(&p[8]), "M074565");
    EXPECT_EQ(Value(p, 24), 5u);
    EXPECT_EQ(p[29], 0x25);
    EXPECT_EQ(p[31], 0x01);
    EXPECT_EQ(p[32], 0x23);
    EXPECT_EQ(p[33], 0x45);
    EXPECT_EQ(Value(p, 44), 6u);
    EXPECT_EQ(Value(p, 48), 77u);
    EXPECT_EQ(Value(p, 64), 7u);
    EXPECT_EQ(Value(p, 68), 1u);
}

TEST_F(CameraRev11Test, StatusPacketIsAnsweredAndKept) {
    // Only the bytes the camera evaluates are filled in: the type 7 in byte 0, the flag in byte
    // 11, a float from byte 12, and byte 16, which counts in steps of 0.125.
    Bytes status(32, 0);
    status[0] = 7;
    status[11] = 1;
    const float a = 12.5f;
    std::memcpy(&status[12], &a, 4);
    status[16] = 80;  // 80 * 0.125 = 10
    input.DeliverData(status);
    const auto direct = input.Direct();
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0], (Bytes{7, 0, 0x90, 0}));
    EXPECT_TRUE(camera->HasStatusValueA());
    EXPECT_FLOAT_EQ(camera->StatusValueA(), 12.5f);
    EXPECT_FLOAT_EQ(camera->StatusValueB(), 10.0f);
    EXPECT_TRUE(camera->StatusFlag());
    // What the camera views tell of the camera.
    EXPECT_TRUE(camera->HasTemperature());
    // The general getters pass on the same three fields: value A is the temperature, value B the
    // fan speed, and the flag is PoE+.
    EXPECT_FLOAT_EQ(camera->Temperature(), 12.5f);
    EXPECT_TRUE(camera->HasFan());
    EXPECT_FLOAT_EQ(camera->FanSpeed(), 10.0f);
    EXPECT_TRUE(camera->HasLinkStatus());
    EXPECT_TRUE(camera->IsPoEPlus());
    // A short status packet is answered but its fields are not read past its end.
    input.DeliverData(Bytes{7, 0, 0, 0, 1});
    // Five bytes end before the flag in byte 11, yet the device still gets its answer, the second
    // one here.
    EXPECT_EQ(input.Direct().size(), 2u);
}

TEST_F(CameraRev11Test, FirmwareFileErrorsAndLengthWord) {
    TarvexTest::TempFolder folder;
    // Caught by hand rather than with EXPECT_THROW because the message, with the full path in it,
    // is part of what is checked.
    try {
        camera->LoadFirmwareFile((folder.Path() + "/missing.bin").c_str());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to locate firmware file: " + folder.Path() + "/missing.bin");
    }
    // Ten bytes cannot hold the length word in bytes 20 to 23. The load must fail before the start
    // packet goes out, so no packet with code 21 may exist afterwards.
    const std::string shortFile = folder.Path() + "/short.bin";
    std::ofstream(shortFile) << "0123456789";
    EXPECT_THROW(camera->LoadFirmwareFile(shortFile.c_str()), std::runtime_error);
    EXPECT_TRUE(SentWith(21).empty());

    const std::string file = folder.Path() + "/fw.bin";
    std::ofstream(file, std::ios::binary) << std::string(3000, 'x');
    EXPECT_TRUE(camera->LoadFirmwareFile(file.c_str()));
    // 3000 bytes split into 1448 + 1448 + 104. A chunk packet has its length at byte 12 and its
    // data from byte 16, and the value of the packet tells start (1) from end (3).
    const auto sent = SentWith(21);
    ASSERT_EQ(sent.size(), 5u);  // start, three chunks, end
    EXPECT_EQ(Value(sent[0]), 1u);
    EXPECT_EQ(Value(sent[1], 12), 1448u);
    EXPECT_EQ(Value(sent[1], 16 + 20), 3000u);  // the length went into bytes 20-23
    EXPECT_EQ(Value(sent[3], 12), 104u);
    EXPECT_EQ(Value(sent[4]), 3u);
    // A successful load also sends one packet with code 23 that carries the serial text from byte
    // 8.
    const auto identity = SentWith(23);
    ASSERT_EQ(identity.size(), 1u);
    EXPECT_EQ(Value(identity[0]), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&identity[0][8]), "M000042");
}

TEST_F(CameraRev11Test, StartUpUploadsImagesThenInitializes) {
    TarvexTest::TempFolder folder;
    std::ofstream(folder.Path() + "/camerarev11-firmware.bin", std::ios::binary)
        << std::string(2000, 'f');
    std::ofstream(folder.Path() + "/camerarev11-bitstream.bin", std::ios::binary)
        << std::string(3000, 'b');
    ::setenv("TARVEX_DEVICE_IMAGE_DIR", folder.Path().c_str(), 1);
    // The identity has to be in place before Attach, as the start-up takes the serial number and
    // the name from it.
    input.serial = "M000042";
    input.narrel = true;
    // SetUp has bound the input without the start-up. Unbinding it first lets Attach run the whole
    // sequence.
    camera->SetInput(nullptr);
    camera->Attach(&input);
    // The start-up goes on after Attach returns, so the packets are examined only once the state
    // says it is done.
    ASSERT_TRUE(manager.WaitUntil([&] { return camera->State() == kStateInitialized; }));
    ::unsetenv("TARVEX_DEVICE_IMAGE_DIR");

    std::vector<std::pair<int, int>> uploads;  // (code, phase)
    int firmwareBytes = 0, bitstreamBytes = 0;
    for (const Bytes& p : input.Sent()) {
        const int code = Code(p);
        if (code != 2 && code != 22) continue;
        uploads.emplace_back(code, static_cast<int>(Value(p)));
        // Only phase 2 packets carry image data, with its length at byte 12, so the sums must give
        // the file sizes: 2000 and 3000.
        if (Value(p) == 2) (code == 2 ? bitstreamBytes : firmwareBytes) += Value(p, 12);
    }
    // The firmware, code 22, must be finished before the bitstream, code 2, begins. Phase 1 opens
    // an upload and phase 3 closes it; 2000 bytes need two chunks and 3000 need three.
    const std::vector<std::pair<int, int>> expected = {{22, 1}, {22, 2}, {22, 2}, {22, 3},
                                                       {2, 1},  {2, 2},  {2, 2},  {2, 2},
                                                       {2, 3}};
    EXPECT_EQ(uploads, expected);
    EXPECT_EQ(firmwareBytes, 2000);
    EXPECT_EQ(bitstreamBytes, 3000);
    EXPECT_NE(Value(SentWith(2)[0], 8), 0u);  // a small bitstream carries the marker word
    EXPECT_EQ(camera->Serial(), 42);
    EXPECT_STREQ(camera->Name(), "Vireo:NARREL M000042");
    EXPECT_EQ(camera->VideoType(), kFramePrecision);
    // The last packet of a code is the one that counts, since a later value replaces an earlier
    // one on the device.
    EXPECT_EQ(Value(SentWith(17).back()), 0x1002u);
    EXPECT_EQ(Value(SentWith(13).back()), 200u);
    EXPECT_EQ(Value(SentWith(31).back()), 0u);  // MJPEG quality 25
    EXPECT_FALSE(camera->UsesCustomFirmware());
}

// ---- frames ----

class CameraRev11FrameTest : public CameraRev11Test {
protected:
    // A stopped camera ignores frame packets, so it is started here. What the start sent is
    // dropped, to leave an empty list for the test.
    void SetUp() override {
        CameraRev11Test::SetUp();
        camera->StartDevice();
        input.ClearSent();
    }
    // Feeds the fragments in exactly the order given, so a test can leave one out or repeat one by
    // editing the list.
    void Deliver(const std::vector<Bytes>& fragments) {
        for (const Bytes& f : fragments) input.DeliverData(f);
    }
    // Every frame delivered so far, released after reading with read().
    int DrainFrames(const std::function<void(Frame*)>& read = {}) {
        // Frames are released right after read() returns, so a callback must copy whatever it
        // wants to keep. A failed ASSERT inside a callback leaves only the callback; the frame is
        // still released and the loop goes on.
        int n = 0;
        while (Frame* frame = camera->NextFrame()) {
            if (read) read(frame);
            frame->Release();
            frame->Release();
            ++n;
        }
        return n;
    }
    E::FrameHeader Header(int counter) {
        E::FrameHeader h;
        h.frameCounter = counter;
        // Larger than 32 bits on purpose: a time stamp cut to its low word would come out as 2.
        h.timeStamp = 0x100000002ull;
        h.timeStampFrequency = 1000000;
        h.timeStampValid = true;
        return h;
    }
    // The spots lie far apart compared with the tolerances, so a decoded object can match only one
    // of them.
    const std::vector<E::Blob> blobs = {{100.25f, 120.5f, 4.0f, 255},
                                        {400.0f, 410.75f, 6.0f, 250},
                                        {700.5f, 60.0f, 3.0f, 240}};
};

// Decoded objects lie on the spots the packets were made from.
void ExpectObjectsNear(Frame* frame, const std::vector<E::Blob>& blobs, float tolerance) {
    // Comparing the counts first catches surplus objects, which the search below would not notice,
    // since it only looks for missing ones. The order of the objects is not assumed.
    ASSERT_EQ(frame->ObjectCount(), static_cast<int>(blobs.size()));
    for (const E::Blob& blob : blobs) {
        bool found = false;
        for (int i = 0; i < frame->ObjectCount(); ++i) {
            FrameObject* o = frame->Object(i);
            if (std::fabs(o->X() - blob.x) < tolerance && std::fabs(o->Y() - blob.y) < tolerance) {
                found = true;
            }
        }
        EXPECT_TRUE(found) << blob.x << "," << blob.y;
    }
}

TEST_F(CameraRev11FrameTest, SegmentObjectAndPrecisionFramesMatchTheirSpots) {
    const Bytes image = E::RenderImage(blobs, 832, 832);
    struct Case {
        int type;
        Bytes packet;
        float tolerance;
    };
    // The tolerance reflects what each packet carries: object packets hold the positions
    // themselves, precision packets allow centroids from grey values, and segments give only the
    // runs of bright pixels.
    const Case cases[] = {
        {kFrameSegment, E::SegmentPacket(image, 832, 832, 100, Header(7)), 0.6f},
        {kFrameObject, E::ObjectPacket(blobs, Header(8)), 0.01f},
        {kFramePrecision, E::PrecisionPacket(image, 832, 832, 100, Header(9)), 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        camera->SetStoredVideoType(c.type);
        Deliver(E::Fragment(c.packet, 600));
        int frames = DrainFrames([&](Frame* frame) {
            EXPECT_EQ(frame->FrameType(), c.type);
            // Byte 20 of the packet holds the low byte of the frame counter; 7, 8 and 9 fit into
            // it.
            EXPECT_EQ(frame->FrameID(), c.packet[20]);
            EXPECT_TRUE(frame->IsHardwareTimeStampValid());
            EXPECT_EQ(frame->HardwareTimeStamp(), 0x100000002ll);
            EXPECT_EQ(frame->HardwareTimeStampFrequency(), 1000000);
            ExpectObjectsNear(frame, blobs, c.tolerance);
        });
        EXPECT_EQ(frames, 1);
    }
}

// A frame recorded with its packet (what a take keeps of these cameras)
// replays into the frame the live path made of it, in whatever video type
// the camera is in by then.
TEST_F(CameraRev11FrameTest, ARecordedPacketReplaysIntoTheFrameItWasLive) {
    const Bytes image = E::RenderImage(blobs, 832, 832);
    struct Case {
        int type;
        Bytes packet;
        float tolerance;
    };
    const Case cases[] = {
        {kFrameSegment, E::SegmentPacket(image, 832, 832, 100, Header(7)), 0.6f},
        {kFrameObject, E::ObjectPacket(blobs, Header(8)), 0.01f},
        {kFramePrecision, E::PrecisionPacket(image, 832, 832, 100, Header(9)), 0.3f},
    };
    // Has to be on before the packets arrive, otherwise the frames have no packet left to record.
    camera->SetKeepPacketData(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        camera->SetStoredVideoType(c.type);
        Deliver(E::Fragment(c.packet, 600));
        FrameData record;
        ASSERT_EQ(DrainFrames([&](Frame* frame) { record.FromFrame(*frame); }), 1);
        ASSERT_EQ(record.Kind(), 2);
        ASSERT_EQ(record.DataSize(), static_cast<int>(c.packet.size()));

        // Moves the camera to a different type than the recorded one, so the replay can succeed
        // only by taking the type from the packet.
        camera->SetStoredVideoType(c.type == kFrameSegment ? kFrameObject : kFrameSegment);
        // The caller owns the frame that DecodeFrame returns, and a null pointer means the data
        // could not be decoded.
        std::unique_ptr<Frame> replayed(camera->DecodeFrame(record));
        ASSERT_NE(replayed, nullptr);
        EXPECT_FALSE(replayed->IsCorrupt());
        EXPECT_EQ(replayed->FrameType(), c.type);
        EXPECT_EQ(replayed->FrameID(), c.packet[20]);
        ExpectObjectsNear(replayed.get(), blobs, c.tolerance);
    }
    // A packet of no frame code is a damaged frame, not delivered.
    FrameData unknown;
    const Bytes bytes(64, 0x7F);
    unknown.SetData(bytes.data(), static_cast<int>(bytes.size()));
    std::unique_ptr<Frame> damaged(camera->DecodeFrame(unknown));
    EXPECT_EQ(damaged, nullptr);
}

TEST_F(CameraRev11FrameTest, ALostFragmentCostsOnlyItsFrame) {
    camera->SetStoredVideoType(kFrameObject);
    std::vector<E::Blob> many;
    // The last spot is at 802, 713, still inside the 832 x 832 image, so no object is lost for any
    // other reason than the missing fragment.
    for (int i = 0; i < 100; ++i) many.push_back({10.0f + i * 8, 20.0f + i * 7, 2, 255});
    const auto fragments = E::Fragment(E::ObjectPacket(many, Header(1)), 600);
    ASSERT_EQ(fragments.size(), 4u);
    Deliver({fragments[0], fragments[1], fragments[3]});  // fragment 2 lost
    EXPECT_EQ(DrainFrames(), 0);
    EXPECT_EQ(camera->Reassembler().DroppedFragments(), 1);
    EXPECT_EQ(camera->Reassembler().OutOfSequenceEvents(), 1);
    // A complete set straight after the broken one must give a frame: the new first fragment ends
    // the failed state.
    Deliver(fragments);
    EXPECT_EQ(DrainFrames([&](Frame* f) { EXPECT_EQ(f->ObjectCount(), 100); }), 1);
    // A repeated fragment breaks its frame too.
    Deliver({fragments[0], fragments[1], fragments[1], fragments[2], fragments[3]});
    EXPECT_EQ(DrainFrames(), 0);
    // The link's statistics count every fragment and frame of the three.
    const Camera::PacketStatistics stats = camera->LinkPacketStatistics();
    // Accepted are fragments 0 and 1 of the first frame, all four of the second, and 0 and 1 of
    // the third. Rejected are fragment 3 of the first and, in the third, the repeated 1 with the 2
    // and 3 behind it.
    EXPECT_EQ(stats.packetsAccepted, 2 + 4 + 2);
    EXPECT_EQ(stats.packetsRejected, 1 + 3);
    EXPECT_EQ(stats.aggregationSuccesses, 1);
    EXPECT_EQ(stats.aggregationFailures, 2);
}

TEST_F(CameraRev11FrameTest, ObjectRecordsAndSegmentColumnsAndRowsAreBounded) {
    camera->SetStoredVideoType(kFrameObject);
    Bytes packet = E::ObjectPacket(blobs, Header(2));
    // The header takes 36 bytes and a record 20, so 45 bytes are two records and a remainder that
    // must not become a third object.
    packet.resize(36 + 45);  // two whole records and 5 stray bytes
    Deliver(E::Fragment(packet));
    EXPECT_EQ(DrainFrames([](Frame* f) { EXPECT_EQ(f->ObjectCount(), 2); }), 1);

    camera->SetStoredVideoType(kFrameSegment);
    // The black image adds no segments of its own. In the words below, the high bit marks a row
    // and pairs of start and end follow it: row 5 keeps 10-20 but loses 820-832, rows 832 and
    // 24286 lose their pairs, row 6 keeps 10-20 and row 831 keeps 5-6. The final 30 has no end and
    // is ignored, which leaves three segments.
    Bytes segments = E::SegmentPacket(Bytes(832 * 832, 0), 832, 832, 100, Header(3));
    // End 832 is outside the columns, rows 832 and 24286 outside the rows.
    for (uint16_t w : {0x8000 | 5, 10, 20, 820, 832, 0x8000 | 832, 1, 2, 0x8000 | 24286, 3, 4,
                       0x8000 | 6, 10, 20, 0x8000 | 831, 5, 6, 30}) {
        // Words are sent with the low byte first.
        segments.push_back(w & 0xFF);
        segments.push_back(w >> 8);
    }
    Deliver(E::Fragment(segments));
    EXPECT_EQ(DrainFrames([](Frame* f) {
                  ASSERT_EQ(f->SegmentCount(), 3);
                  for (int i = 0; i < 3; ++i) EXPECT_LT(f->Segment(i)->Y(), 832);
              }),
              1);
}

TEST_F(CameraRev11FrameTest, GrayscaleImageWithMissingRowsTurnsThemWhite) {
    camera->SetStoredVideoType(kFrameGrayscale);
    const Bytes image = E::RenderImage(blobs, 832, 832);
    auto fragments = E::GrayscaleFragments(image, 832, 832);
    // Each fragment carries one row, so this removes two whole rows. Unlike the other frame kinds,
    // a grayscale frame is still delivered with gaps.
    fragments.erase(fragments.begin() + 2, fragments.begin() + 4);  // rows 2 and 3 lost
    Deliver(fragments);
    int frames = DrainFrames([&](Frame* frame) {
        ASSERT_EQ(frame->ImageDataSize(), 832 * 832);
        const unsigned char* got = frame->ImageData();
        for (int row = 0; row < 832; ++row) {
            const bool lost = row == 2 || row == 3;
            // Every 13th column gives 64 samples a row, enough to tell a white row from a rendered
            // one.
            for (int x = 0; x < 832; x += 13) {
                ASSERT_EQ(got[row * 832 + x], lost ? 0xFF : image[row * 832 + x]) << row << "," << x;
            }
        }
    });
    EXPECT_EQ(frames, 1);
    // A frame of another kind frees the large buffer.
    camera->SetStoredVideoType(kFrameObject);
    Deliver(E::Fragment(E::ObjectPacket(blobs, Header(4))));
    // The reassembler exists only while grayscale frames arrive, so its pointer must not be kept
    // across a change of frame kind.
    EXPECT_EQ(camera->GrayscaleReassembler(), nullptr);
    EXPECT_EQ(DrainFrames(), 1);
    // The freed reassembler's frame still counts in the link's statistics.
    EXPECT_EQ(camera->LinkPacketStatistics().aggregationSuccesses, 2);
}

// The camera is set to object frames, so well-formed segment and grayscale packets yield nothing.
// After the stop, even a packet of the right kind is dropped.
TEST_F(CameraRev11FrameTest, PacketsOfAnotherModeOrWhileStoppedAreIgnored) {
    camera->SetStoredVideoType(kFrameObject);
    const Bytes image = E::RenderImage(blobs, 832, 832);
    Deliver(E::Fragment(E::SegmentPacket(image, 832, 832, 100, Header(1))));
    Deliver(E::GrayscaleFragments(image, 832, 832));
    EXPECT_EQ(DrainFrames(), 0);
    camera->StopDevice(false);
    Deliver(E::Fragment(E::ObjectPacket(blobs, Header(2))));
    EXPECT_EQ(DrainFrames(), 0);
}

TEST_F(CameraRev11FrameTest, PrecisionFrameInASlotClearsWhatTheLastOneWrote) {
    camera->SetStoredVideoType(kFramePrecision);
    const Bytes first = E::RenderImage(blobs, 832, 832);
    const std::vector<E::Blob> moved = {{300, 300, 4, 255}};
    const Bytes second = E::RenderImage(moved, 832, 832);
    // Ten pool slots: after ten frames the first slot comes round again.
    for (int i = 0; i < 10; ++i) {
        // Each frame is drained before the next arrives, so the slots are used in turn and each of
        // them gets the first picture.
        Deliver(E::Fragment(E::PrecisionPacket(first, 832, 832, 100, Header(i))));
        DrainFrames();
    }
    Deliver(E::Fragment(E::PrecisionPacket(second, 832, 832, 100, Header(10))));
    EXPECT_EQ(DrainFrames([&](Frame* frame) {
                  ASSERT_NE(frame->ImageData(), nullptr);
                  // The whole image is compared, so a single pixel left over from the first three
                  // spots would fail here.
                  EXPECT_EQ(std::memcmp(frame->ImageData(), second.data(), second.size()), 0);
                  EXPECT_EQ(frame->ObjectCount(), 1);
              }),
              1);
}

// Mean and largest absolute difference of two images of equal size.
std::pair<double, int> ImageError(const unsigned char* got, const Bytes& expected) {
    double sum = 0;
    int largest = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(expected[i]));
        sum += d;
        largest = std::max(largest, d);
    }
    // The expected image must not be empty, as the mean divides by its size, and the other image
    // must have at least as many bytes.
    return {sum / static_cast<double>(expected.size()), largest};
}

class CameraRev11MJPEGTest : public CameraRev11FrameTest {
protected:
    void SetUp() override {
        CameraRev11FrameTest::SetUp();
        camera->SetModelName();  // the full 832 x 832 window, as after start-up
        camera->SetStoredVideoType(kFrameMJPEG);
        // Twelve spots along a diagonal, from 60, 80 to 736.5, 665.75, with sizes from 3 to 6 and
        // fractional centres, so the picture has detail in many different JPEG blocks.
        for (int i = 0; i < 12; ++i) {
            spots.push_back({60.0f + i * 61.5f, 80.0f + i * 53.25f, 3.0f + (i % 4), 255});
        }
        image = E::RenderImage(spots, 832, 832);
    }
    // The scan data is encoded with the table of the same code that the packet announces, as the
    // decoder relies on the two agreeing.
    Bytes Packet(int code, int counter) {
        return E::MJPEGPacket(E::MJPEGScanData(image, 832, 832, E::MJPEGQuantTableForCode(code)),
                              code, Header(counter));
    }
    std::vector<E::Blob> spots;
    Bytes image;
};

TEST_F(CameraRev11MJPEGTest, FramesOfEveryQualityDecodeIntoTheImageTheyWereMadeOf) {
    // The device encodes with the table of its quality code; the camera must
    // complete the header with the same table, or the image comes out wrong.
    const struct {
        // Codes 0 to 3 stand for qualities 25, 50, 75 and 100. The two lower ones quantise more
        // coarsely and so are allowed a larger mean error.
        int code, quality;
        double meanError;
    } cases[] = {{0, 25, 1.5}, {1, 50, 1.5}, {2, 75, 0.2}, {3, 100, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        Deliver(E::Fragment(Packet(c.code, 20 + c.code)));
        const int frames = DrainFrames([&](Frame* frame) {
            EXPECT_EQ(frame->FrameType(), kFrameMJPEG);
            EXPECT_EQ(frame->FrameID(), 20 + c.code);
            EXPECT_EQ(frame->MJPEGQuality(), c.quality);
            ASSERT_EQ(frame->ImageDataSize(), 832 * 832);
            EXPECT_FALSE(frame->IsImageBlank());
            // The mean over 692224 pixels would hide one badly decoded block, so the largest
            // difference is limited as well.
            const auto [mean, largest] = ImageError(frame->ImageData(), image);
            EXPECT_LT(mean, c.meanError);
            EXPECT_LT(largest, 40);
            EXPECT_EQ(frame->PacketData(), nullptr);  // nothing kept
        });
        EXPECT_EQ(frames, 1);
    }
}

// A pool slot that held a grayscale or MJPEG frame since its last precision
// frame has a whole picture in it: the next precision frame in that slot
// shows only its own runs, and its refined centroids see no stale pixels.
TEST_F(CameraRev11MJPEGTest, PrecisionFrameAfterAnotherKindInItsSlotShowsOnlyItsOwnRuns) {
    const std::vector<E::Blob> precisionSpots = {{300.0f, 300.0f, 4.0f, 255},
                                                 {520.25f, 410.5f, 3.0f, 250}};
    const Bytes precision = E::RenderImage(precisionSpots, 832, 832);
    // The picture between: the same spots two pixels off, on a grey floor.
    std::vector<E::Blob> shifted = precisionSpots;
    // The offset is small enough for old pixels to lie close to the new spots, where they would
    // pull the refined centroids away.
    for (E::Blob& b : shifted) b.x += 2.0f, b.y += 1.5f;
    Bytes between = E::RenderImage(shifted, 832, 832);
    // With a floor of 40 no pixel is black, so a slot that was not fully cleared shows up anywhere
    // in the image, not just near the spots.
    for (unsigned char& v : between) v = std::max<unsigned char>(v, 40);
    struct Case {
        const char* name;
        int type;
        std::function<void(int)> deliver;
    };
    const Case cases[] = {
        {"grayscale", kFrameGrayscale,
         [&](int) { Deliver(E::GrayscaleFragments(between, 832, 832)); }},
        {"MJPEG", kFrameMJPEG,
         [&](int counter) {
             Deliver(E::Fragment(E::MJPEGPacket(
                 E::MJPEGScanData(between, 832, 832, E::MJPEGQuantTableForCode(3)), 3,
                 Header(counter))));
         }},
    };
    int counter = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every slot holds a precision frame, then the other kind...
        camera->SetStoredVideoType(kFramePrecision);
        // One round of kFramePoolSize frames, each drained at once, passes through the whole pool,
        // so no slot escapes any of the three stages.
        for (int i = 0; i < Camera::kFramePoolSize; ++i) {
            Deliver(E::Fragment(E::PrecisionPacket(precision, 832, 832, 100, Header(++counter))));
            DrainFrames();
        }
        camera->SetStoredVideoType(c.type);
        for (int i = 0; i < Camera::kFramePoolSize; ++i) {
            c.deliver(++counter);
            EXPECT_EQ(DrainFrames([&](Frame* f) { EXPECT_EQ(f->FrameType(), c.type); }), 1);
        }
        // ...and precision frames again.
        camera->SetStoredVideoType(kFramePrecision);
        for (int i = 0; i < Camera::kFramePoolSize; ++i) {
            Deliver(E::Fragment(E::PrecisionPacket(precision, 832, 832, 100, Header(++counter))));
            EXPECT_EQ(DrainFrames([&](Frame* frame) {
                          ASSERT_EQ(frame->ImageDataSize(), 832 * 832);
                          EXPECT_EQ(std::memcmp(frame->ImageData(), precision.data(),
                                                precision.size()),
                                    0);
                          // The centroids are checked besides the pixels, because they could have
                          // been computed before the old picture was cleared away.
                          ExpectObjectsNear(frame, precisionSpots, 0.3f);
                      }),
                      1);
        }
    }
}

TEST_F(CameraRev11MJPEGTest, AKeptPacketDecodesOnRequestAndBuildsAWholeJPEG) {
    // With the packet kept, the camera does not decode on arrival; the first DecompressImage call
    // does it, as the two IsImageDecoded checks show.
    camera->SetKeepMJPEGPacketData(true);
    const Bytes packet = Packet(3, 5);
    Deliver(E::Fragment(packet));
    const int frames = DrainFrames([&](Frame* frame) {
        ASSERT_EQ(frame->PacketDataSize(), static_cast<int>(packet.size()));
        EXPECT_FALSE(frame->IsImageDecoded());
        unsigned char* decoded = frame->DecompressImage();
        ASSERT_NE(decoded, nullptr);
        EXPECT_TRUE(frame->IsImageDecoded());
        EXPECT_LT(ImageError(decoded, image).first, 0.2);

        // Header, scan data, eight zero bytes (832-pixel-wide images), FF D9;
        // the size asked for covers all of it.
        const int size = frame->MJPEGDataSize();
        // The JPEG header takes 328 bytes and replaces the packet's first 37, and the end marker
        // adds 2: 328 - 37 + 2 = 293. The eight zero bytes come on top.
        EXPECT_EQ(size, static_cast<int>(packet.size()) + 293 + 8);
        // The 16 extra bytes and the 0xEE fill reveal any write outside the result. A buffer one
        // byte too small must give 0 and remain untouched.
        Bytes jpeg(static_cast<size_t>(size) + 16, 0xEE);
        EXPECT_EQ(frame->BuildJPEG(jpeg.data(), size - 1), 0);
        EXPECT_EQ(jpeg[0], 0xEE);  // nothing written
        ASSERT_EQ(frame->BuildJPEG(jpeg.data(), size), size);
        EXPECT_EQ(jpeg[size], 0xEE);  // nothing past the result
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        // Height and width in the frame header, each with its high byte first as JPEG requires.
        EXPECT_EQ(jpeg[94] << 8 | jpeg[95], 832);
        EXPECT_EQ(jpeg[96] << 8 | jpeg[97], 832);
        EXPECT_EQ(std::memcmp(&jpeg[328], &packet[37], packet.size() - 37), 0);
        EXPECT_EQ(std::count(&jpeg[size - 10], &jpeg[size - 2], 0), 8);
        EXPECT_EQ(jpeg[size - 2], 0xFF);
        EXPECT_EQ(jpeg[size - 1], 0xD9);
        Bytes again(832 * 832);
        ASSERT_TRUE(cModuleIJGDecompressor::DecodeStream(jpeg.data(), size, again.data(),
                                                         static_cast<int>(again.size())));
        // Decoding the finished file on its own must give the very same pixels as DecompressImage,
        // not merely similar ones.
        EXPECT_EQ(std::memcmp(again.data(), decoded, again.size()), 0);
    });
    EXPECT_EQ(frames, 1);
}

TEST_F(CameraRev11MJPEGTest, AModuleThatTakesThePacketDecodesInsteadOfTheCamera) {
    struct TakingModule : cCameraModule {
        bool OnPacket(Camera*, const unsigned char* bytes, int length, Frame* frame, int width,
                      int height) override {
            seen.assign(bytes, bytes + length);
            size = width * height;
            // Fills the image with a value the decoder would not give: if the camera still decoded
            // the packet after OnPacket returned true, the pixel checked below would no longer be
            // 7.
            std::memset(frame->ImageData(), 7, static_cast<size_t>(frame->ImageDataSize()));
            return true;
        }
        Bytes seen;
        int size = 0;
    } module;
    camera->AttachModule(&module);
    const Bytes packet = Packet(2, 6);
    Deliver(E::Fragment(packet));
    EXPECT_EQ(DrainFrames([&](Frame* frame) {
                  ASSERT_EQ(frame->ImageDataSize(), 832 * 832);
                  EXPECT_EQ(frame->ImageData()[12345], 7);
              }),
              1);
    // The module is a local of this test while the camera lives on until TearDown, so it has to be
    // detached before it goes out of scope.
    camera->DetachModule(&module);
    // A module gets only the scan data behind the 37-byte packet header, without a JPEG header.
    EXPECT_EQ(module.seen, Bytes(packet.begin() + 37, packet.end()));
    EXPECT_EQ(module.size, 832 * 832);
}

}  // namespace
