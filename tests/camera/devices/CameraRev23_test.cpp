/*
 * Exercises the revision 23 Ethernet synchronisation device through a fake input, in both
 * directions. For output, settings are applied and the recorded packets are picked out by command
 * code and read back field by field. For input, telemetry packets built by the emulator go into
 * OnDataPipeData and come back as frames from NextFrame. The fixture only attaches the input and
 * runs no start-up, so tests that depend on current settings put them in place with SetStored.
 */
#include "camera/devices/CameraRev23.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraCommand.h"
#include "tests/camera/devices/EthernetDeviceTestSupport.h"
#include "tests/support/FakeCameraManager.h"
#include "tools/device_emulator/FramePackets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

using namespace CameraLibrary;

namespace {

namespace E = TarvexEmulator;

class TestRev23 : public CameraRev23 {
public:
    ~TestRev23() override { StopCommandThread(); }
    using Camera::SetInput;
    void MarkStarted() { mStarted = true; }
    // Writes the stored values directly, so nothing is sent and no limit is applied. That lets a
    // test begin from a combination such as 240 frames a second with MJPEG.
    void SetStored(int rate, int exposure, int intensity, int videoType) {
        mFrameRate = rate;
        mExposure = exposure;
        mIntensity = intensity;
        mVideoType = videoType;
    }
};

class CameraRev23Test : public ::testing::Test {
protected:
    void SetUp() override {
        camera = std::make_unique<TestRev23>();
        camera->SetInput(&input);
    }
    void TearDown() override { camera->SetInput(nullptr); }

    // Members are destroyed in reverse order, so the camera goes before the input and the manager
    // it works with. Keep the camera last.
    TarvexTest::FakeCameraManager manager;
    FakeEthernetInput input{23};
    std::unique_ptr<TestRev23> camera;
};

// ---- the synchronisation record ----

struct RecordCase {
    const char* name;
    // Starts from default SyncSettings, so a case lists only the values it changes.
    std::function<void(SyncSettings&)> edit;
    // The 14 words follow a 4-byte header, which makes the 60-byte packet the test checks for.
    std::array<uint32_t, 14> fields;  // offsets 4, 8, ..., 56
};

class SyncRecord : public CameraRev23Test, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(SyncRecord, FieldsFollowTheModeColumn) {
    const RecordCase& c = GetParam();
    SyncSettings settings;
    c.edit(settings);
    camera->ApplySyncSource(settings, SyncSettings());
    const auto records = input.SentWith(51);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 60u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(Value(records[0], 4 + 4 * i), c.fields[i]) << "offset " << 4 + 4 * i;
    // The timing follows only when the device is not externally clocked.
    EXPECT_EQ(input.SentWith(12).size(), settings.IsExternallyClocked() ? 0u : 1u);
}

// Settings are translated to the device's own codes, not copied. In mode 0 every word is zero,
// even with an offset of 40 set.
INSTANTIATE_TEST_SUITE_P(
    Table, SyncRecord,
    ::testing::Values(
        RecordCase{"Mode0AllZero", [](SyncSettings& s) { s.SyncOffset = 40; },
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        RecordCase{"Mode1InternalSource",
                   [](SyncSettings& s) {
                       // With source 0 the first word is sent as 0 although the mode is 1. Trigger
                       // 3 becomes 0, and pulse types 0 and 1 both become 8.
                       s.Mode = 1;
                       s.InputSource = 0;
                       s.InputTrigger = 3;
                       s.Output1PulseType = 0;
                       s.Output2PulseType = 1;
                   },
                   {0, 0, 0, 1, 0, 1, 8, 0, 1, 8, 0, 0, 0, 1}},
        RecordCase{"Mode1External",
                   [](SyncSettings& s) {
                       s.Mode = 1;
                       s.InputSource = 8;
                       s.InputTrigger = 4;
                       s.InputDivider = 3;
                       // The offset is cut to a whole number, so the fifth word is 12.
                       s.SyncOffset = 12.7f;
                       s.Output1PulseType = 3;  // recording pulse
                       // Polarity is reduced to 0 or 1: the 5 here is sent as 1, and the 0 of the
                       // second output stays 0.
                       s.Output1Polarity = 5;
                       s.Output2PulseType = 12;
                       s.Output2Polarity = 0;
                       s.RecordTriggerSource = 10;
                       s.RecordTriggerEdge = 5;
                       s.InputMultiplier = 2;
                   },
                   {1, 1, 1, 3, 12, 1, 9, 1, 1, 5, 0, 3, 2, 2}},
        RecordCase{"Mode1OtherCodes",
                   [](SyncSettings& s) {
                       s.Mode = 1;
                       // Source 12 becomes code 5 and pulse type 5 becomes 6, while pulse type 7
                       // on the second output becomes 0.
                       s.InputSource = 12;
                       s.InputTrigger = 2;
                       s.Output1PulseType = 5;
                       s.Output2PulseType = 7;
                       s.RecordTriggerSource = 11;
                       s.RecordTriggerEdge = 6;
                   },
                   {1, 5, 2, 1, 0, 1, 6, 0, 1, 0, 0, 4, 3, 1}},
        RecordCase{"Mode1UnlistedSource",
                   [](SyncSettings& s) {
                       s.Mode = 1;
                       // Source 4 is sent as code 2, the same code mode 2 uses for its default
                       // source. Record trigger source 13 and edge 3 are both sent as 0.
                       s.InputSource = 4;
                       s.RecordTriggerSource = 13;
                       s.RecordTriggerEdge = 3;
                   },
                   {1, 2, 0, 1, 0, 1, 8, 0, 1, 8, 0, 0, 0, 1}},
        RecordCase{"Mode2SourceEleven",
                   [](SyncSettings& s) {
                       s.Mode = 2;
                       s.InputSource = 11;
                       // Mode 2 fills the fifth word from FineTune, cut from 7.9 to 7. The divider
                       // of 9 is not used, and its word stays 1.
                       s.FineTune = 7.9;
                       s.InputDivider = 9;
                   },
                   {2, 4, 2, 1, 7, 1, 6, 0, 1, 6, 0, 0, 0, 1}},
        RecordCase{"Mode2OtherSource", [](SyncSettings& s) { s.Mode = 2; },
                   {2, 2, 2, 1, 0, 1, 6, 0, 1, 6, 0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- status, quiet mode, rate and timing ----

TEST_F(CameraRev23Test, SyncStatusIsTheDevicesRecord) {
    SyncStatus status;
    camera->GetSyncStatus(status);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&status);
    // The status is compared as raw memory, so the layout of SyncStatus is part of the test and
    // bytes not set below must be zero.
    std::array<uint8_t, 64> expected{};
    expected[0] = 1;
    expected[2] = 1;
    expected[4] = 2;
    const float rate = 120.0f;
    std::memcpy(&expected[8], &rate, 4);
    const uint8_t sources[13] = {1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    std::memcpy(&expected[13], sources, 13);
    const uint8_t triggers[7] = {0, 0, 1, 1, 1, 0, 0};
    std::memcpy(&expected[27], triggers, 7);
    // Pulse types 2 to 12 land at bytes 43 to 53. Types 0 and 1 would be bytes 41 and 42, which
    // stay zero.
    for (int pulse = 2; pulse <= 12; ++pulse) expected[41 + pulse] = 1;
    expected[54] = 1;
    expected[57] = expected[58] = expected[59] = expected[60] = 1;
    EXPECT_EQ(std::memcmp(bytes, expected.data(), 64), 0);
    EXPECT_FALSE(camera->IsCamera());
    EXPECT_TRUE(camera->IsSyncDevice());
    EXPECT_FALSE(camera->UsesCameraIDOrder());
}

TEST_F(CameraRev23Test, QuietModeStateFollowsRecording) {
    camera->SetQuietModeState(true);
    camera->SetQuietModeState(false);
    // Read without waiting, so SetQuietModeState must have sent its packet before it returns,
    // unlike SetFrameRate, which goes through a queue.
    const auto sent = input.SentWith(52);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Value(sent[0]), 1u);
    EXPECT_EQ(Value(sent[1]), 0u);
}

TEST_F(CameraRev23Test, SameFrameRateSetsTheFlagButQueuesNothing) {
    camera->SetStored(120, 500, 15, 4);
    EXPECT_FALSE(camera->IsSynchronized());
    camera->SetFrameRate(120);
    EXPECT_TRUE(camera->IsSynchronized());
    camera->SetThreshold(77);  // a fence through the same queue
    ASSERT_TRUE(input.WaitForSent([](const auto& sent) {
        return !sent.empty() && Code(sent.back()) == 13;
    }));
    // The threshold command was queued after the rate call and has already been sent, so a rate
    // packet would have been recorded by now.
    EXPECT_TRUE(input.SentWith(10).empty());
    camera->SetFrameRate(60);
    // A rate change sends its timing as codes 10, 11 and 12. Waiting for 12, the last, ensures
    // that the rate packet is there to be read.
    ASSERT_TRUE(input.WaitForSent([](const auto& sent) {
        return !sent.empty() && Code(sent.back()) == 12;
    }));
    const auto rates = input.SentWith(10);
    ASSERT_EQ(rates.size(), 1u);
    float rate;
    std::memcpy(&rate, &rates[0][4], 4);
    EXPECT_EQ(rate, 60.0f);
}

TEST_F(CameraRev23Test, TimingIsSentWholeEveryTimeAndMJPEGIsLimited) {
    camera->SetStored(240, 9000, 15, kFrameMJPEG);
    camera->ApplyTimingSettings();
    // The second call changes nothing, yet each packet must be sent again, hence the counts of
    // two.
    camera->ApplyTimingSettings();
    const auto rates = input.SentWith(10), exposures = input.SentWith(11), levels = input.SentWith(12);
    ASSERT_EQ(rates.size(), 2u);
    ASSERT_EQ(exposures.size(), 2u);
    ASSERT_EQ(levels.size(), 2u);
    float rate;
    std::memcpy(&rate, &rates[1][4], 4);
    // MJPEG caps the rate sent at 125, and the stored exposure of 9000 is then cut to fit the
    // 8000-microsecond frame period.
    EXPECT_EQ(rate, 125.0f);
    EXPECT_EQ(Value(exposures[1]), 7800u);  // 1e6 / 125 - 200
    EXPECT_GE(Value(levels[1]), 1u);
    EXPECT_EQ(camera->FrameRate(), 240) << "the stored rate stays";
}

// ---- telemetry ----

E::TelemetryRecord SampleRecord() {
    E::TelemetryRecord r;
    r.frameId = 7001;
    // Needs more than 32 bits, so a time stamp cut to 32 bits would be noticed.
    r.timeStamp = 0x123456789AULL;
    r.timeStampFrequency = 1000000;
    r.timeStampValid = true;
    r.bit3 = true;
    r.timecodePresent = true;
    r.timecode = 0x01020304;
    // The top bit comes back as the time code flag 1 and the low part as subframe 2.
    r.subframeWord = 0x80000002;
    // Gives -150, -50, 50 and so on up to 350, so the values must be read as signed.
    for (int i = 0; i < 6; ++i) r.values[i] = 100 * (i + 1) - 250;
    r.bit2 = false;
    r.syncInputPeriod = 833333;
    r.syncInputValue = 42;
    r.syncInputPresent = true;
    return r;
}

TEST_F(CameraRev23Test, TelemetryPacketBecomesAFrame) {
    Bytes packet = E::TelemetryPacket(SampleRecord());
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    Frame* frame = camera->NextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsCorrupt());
    EXPECT_EQ(frame->FrameID(), 7001);
    EXPECT_EQ(frame->HardwareTimeStamp(), 0x123456789ALL);
    EXPECT_EQ(frame->HardwareTimeStampFrequency(), 1000000);
    EXPECT_TRUE(frame->IsHardwareTimeStampValid());
    // Bit 2 was left off in the sample, so 4 is missing from the flags while bit 3 supplies the 8.
    EXPECT_EQ(frame->TelemetryFlags(), 1 | 2 | 8);
    EXPECT_EQ(frame->RawTimecode(), 0x01020304);
    EXPECT_EQ(frame->Subframe(), 2);
    EXPECT_EQ(frame->TimecodeFlag(), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(frame->TelemetryValue(i), 100 * (i + 1) - 250);
    EXPECT_EQ(frame->SyncInputPeriod(), 833333);
    EXPECT_EQ(frame->SyncInputValue(), 42);
    EXPECT_TRUE(frame->SyncInputPresent());
    frame->Release();
    frame->Release();
}

TEST_F(CameraRev23Test, LengthMismatchGivesACorruptFrameDeliveredOnlyWhenAllowed) {
    Bytes packet = E::TelemetryPacket(SampleRecord());
    packet.push_back(0);  // 81 bytes, length field 80
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    // Corrupt frames are withheld by default; the same packet yields one after the switch below,
    // with the frame ID left at 0.
    EXPECT_EQ(camera->NextFrame(), nullptr);
    camera->SetDeliverCorruptFrames(true);
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    Frame* frame = camera->NextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsCorrupt());
    EXPECT_EQ(frame->FrameID(), 0);
    frame->Release();
    frame->Release();
}

TEST_F(CameraRev23Test, ShortPacketWithMatchingLengthReadsOnlyItsBytes) {
    Bytes packet = E::TelemetryPacket(SampleRecord());
    packet.resize(30);  // frame id, time stamp, frequency, bits, half a time code
    // The length field is kept low byte first in bytes 2 and 3. It must match the new size, or the
    // packet would count as corrupt.
    packet[2] = 30;
    packet[3] = 0;
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    Frame* frame = camera->NextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsCorrupt());
    EXPECT_EQ(frame->FrameID(), 7001);
    EXPECT_EQ(frame->HardwareTimeStampFrequency(), 1000000);
    EXPECT_EQ(frame->TelemetryFlags(), 1 | 2 | 8);
    // Only two bytes of the time code are present, so the field stays 0 and is not half filled.
    EXPECT_EQ(frame->RawTimecode(), 0);
    EXPECT_EQ(frame->SyncInputPeriod(), 0);
    // The flags word was read whole, yet a packet this short must not mark its time stamp as
    // valid.
    EXPECT_FALSE(frame->IsHardwareTimeStampValid());
    frame->Release();
    frame->Release();
}

TEST_F(CameraRev23Test, FullPoolEmptiesTheReadyRingAndTheStreamGoesOn) {
    Bytes packet = E::TelemetryPacket(SampleRecord());
    for (int i = 0; i < Camera::kFramePoolSize + 3; ++i) {
        // Byte 4 is the low byte of the frame ID, so it numbers the packets; the check below masks
        // off the unchanged upper bytes.
        packet[4] = static_cast<uint8_t>(i);
        camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    }
    // The ring was emptied at the eleventh packet: the last three are waiting.
    for (int i = Camera::kFramePoolSize; i < Camera::kFramePoolSize + 3; ++i) {
        Frame* frame = camera->NextFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->FrameID() & 0xFF, i);
        frame->Release();
        frame->Release();
    }
    EXPECT_EQ(camera->NextFrame(), nullptr);
}

TEST_F(CameraRev23Test, OtherPacketsAreIgnored) {
    Bytes packet = E::TelemetryPacket(SampleRecord());
    // The length still matches, so the command code alone causes the packet to be passed over.
    packet[1] = 0x20;  // code 0x2000
    camera->OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    EXPECT_EQ(camera->NextFrame(), nullptr);
}

}  // namespace
