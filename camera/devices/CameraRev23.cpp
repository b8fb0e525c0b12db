// CameraRev23: the synchronisation device.

#include "camera/devices/CameraRev23.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/FrameData.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraCommand.h"
#include "camera/transport/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace CameraLibrary {

namespace {

// The device's code of an output pulse type.
uint32_t PulseCode(int pulseType) {
    // Types 7 to 12 map to the type minus 7, the others follow no such order, and a type outside 2
    // to 12 gets 8, the same code as type 4.
    switch (pulseType) {
        case 2: return 10;
        case 3: return 9;
        case 4: return 8;
        case 5: return 6;
        case 6: return 7;
        case 7: return 0;
        case 8: return 1;
        case 9: return 2;
        case 10: return 3;
        case 11: return 4;
        case 12: return 5;
        default: return 8;
    }
}

// The 32-bit little-endian field at offset, or 0 when the packet ends before it.
uint32_t Field(const unsigned char* packet, int length, int offset) {
    // A field that doesn't fit whole reads as 0: with a length of 16, offset 12 is read but offset
    // 16 gives 0. Callers therefore can't tell a missing field from a zero one.
    return offset + 4 <= length ? LittleEndian::Get32(packet + offset) : 0;
}

}  // namespace

CameraRev23::CameraRev23() {
    mRevision = 23;
}

CameraRev23::~CameraRev23() {
    // Stopped here, while the overrides of this class still exist; once this body ends, virtual
    // calls would reach the base class versions.
    StopCommandThread();
}

void CameraRev23::GetSyncStatus(SyncStatus& out) {
    out = SyncStatus();
    out.DevicePresent = 1;
    out.Flag2 = 1;
    out.SyncOutputCount = 2;
    out.InternalSyncFrequency = 120.0f;
    out.OffsetIsGlobal = 0;
    // Indexed by InputSource: 0, 1 and 8 to 12 are offered. BuildSyncRecord must have a code for
    // each of them; source 9 is covered by its default.
    static const uint8_t kSources[13] = {1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    std::copy(std::begin(kSources), std::end(kSources), out.InputSourceOffered);
    // Indexed by InputTrigger: 2, 3 and 4 are offered, which BuildSyncRecord sends as 2, 0 and 1.
    static const uint8_t kTriggers[7] = {0, 0, 1, 1, 1, 0, 0};
    std::copy(std::begin(kTriggers), std::end(kTriggers), out.InputTriggerOffered);
    for (int pulse = 2; pulse <= 12; ++pulse) out.OutputPulseTypeOffered[pulse] = 1;
    out.Flag54 = 1;
    out.WiredSyncOffered = 0;
    out.Flag56 = 0;
    out.Flag57 = 1;
    out.Flag58 = 1;
    out.InputMultiplierOffered = 1;
    out.Flag60 = 1;
}

void CameraRev23::SetFrameRate(int value) {
    // Set before the comparison, so that asking for the rate already in force still counts as
    // setting it.
    mRateSet = true;
    if (value == mFrameRate) return;
    mFrameRate = value;
    QueueCommand(new cCommand_SetFrameRate(value));
}

// ---- synchronisation ----

void CameraRev23::BuildSyncRecord(const SyncSettings& s, unsigned char out[kSyncRecordSize]) {
    // Fields not written below go out as 0. A mode other than 1 and 2 thus yields a record that
    // holds nothing but its code, 51.
    std::memset(out, 0, kSyncRecordSize);
    LittleEndian::Put16(out, 51);
    // The 64-bit parameter takes both unsigned codes and signed offsets; the cast keeps the low 32
    // bits, so -5 is stored as 0xFFFFFFFB.
    auto put = [&](int offset, int64_t value) {
        LittleEndian::Put32(out + offset, static_cast<uint32_t>(value));
    };
    if (s.Mode == 1) {
        // Sources 0 and 1 share input code 0 below, so this field is what tells them apart.
        put(4, s.InputSource == 0 ? 0 : 1);
        int input = 2;
        switch (s.InputSource) {
            case 0:
            case 1: input = 0; break;
            case 8: input = 1; break;
            case 10: input = 3; break;
            case 11: input = 4; break;
            case 12: input = 5; break;
            default: break;
        }
        put(8, input);
        put(12, s.InputTrigger == 2 ? 2 : s.InputTrigger == 4 ? 1 : 0);
        put(16, s.InputDivider);
        put(20, static_cast<int64_t>(s.SyncOffset));
        put(24, 1);
        put(28, PulseCode(s.Output1PulseType));
        put(32, s.Output1Polarity != 0);
        put(36, 1);
        put(40, PulseCode(s.Output2PulseType));
        put(44, s.Output2Polarity != 0);
        const int source = s.RecordTriggerSource;
        put(48, source == 9 ? 2 : source == 10 ? 3 : source == 11 ? 4 : 0);
        const int edge = s.RecordTriggerEdge;
        put(52, edge == 4 ? 1 : edge == 5 ? 2 : edge == 6 ? 3 : 0);
        put(56, s.InputMultiplier);
    } else if (s.Mode == 2) {
        // Mode 2 uses fixed values for most fields: divider and multiplier are 1, both outputs
        // send pulse code 6 (that of type 5), and FineTune takes the place of SyncOffset at offset
        // 20.
        put(4, 2);
        put(8, s.InputSource == 10 ? 3 : s.InputSource == 11 ? 4 : 2);
        put(12, 2);
        put(16, 1);
        put(20, static_cast<int64_t>(s.FineTune));
        put(24, 1);
        put(28, 6);
        put(36, 1);
        put(40, 6);
        put(56, 1);
    }
}

void CameraRev23::ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) {
    unsigned char record[kSyncRecordSize];
    BuildSyncRecord(settings, record);
    SendPacket(record, kSyncRecordSize);
    // The record goes out first; rate, exposure and level follow only when the device isn't
    // clocked from outside.
    if (!settings.IsExternallyClocked()) ApplyTimingSettings();
}

void CameraRev23::SetQuietModeState(bool recording) {
    SendValue(52, recording ? 1 : 0);
}

void CameraRev23::ApplyTimingSettings() {
    float rate = static_cast<float>(mFrameRate);
    if (mVideoType == kFrameMJPEG && rate > 125.0f) rate = 125.0f;
    float exposure = static_cast<float>(mExposure);
    // Keeps the exposure 200 below the frame period in microseconds: at a rate of 120 the limit is
    // 8333.3 - 200 = 8133.3. The test on the rate avoids a division by zero.
    if (rate > 0) exposure = std::min(exposure, 1000000.0f / rate - 200.0f);
    // The scaled intensity is truncated, not rounded: 15 gives 100.999995 and is passed as 100.
    int level = IlluminationLevel(rate, static_cast<int>(exposure),
                                  static_cast<int>(mIntensity * 6.733333));
    // A nonzero intensity must not end up as level 0 through the scaling or the limits of
    // IlluminationLevel.
    if (level == 0 && mIntensity >= 1) level = 1;
    if (rate != 0) {
        uint32_t bits;
        // The rate is sent as the bit pattern of the float, not as an integer: 120 goes out as
        // 0x42F00000.
        std::memcpy(&bits, &rate, 4);
        SendValue(10, bits);
    }
    if (static_cast<int>(exposure) != 0) SendValue(11, static_cast<uint32_t>(static_cast<int>(exposure)));
    SendValue(12, static_cast<uint32_t>(level));
}

void CameraRev23::InitializeModelSettings() {
    cInputBase* input = Input();
    FormatName("Tempra %s", input ? input->SerialText() : "");
    // Sets the two top bits, so serial 0x4D2 becomes 0xC00004D2, which is negative as an int.
    // Running this twice changes nothing more.
    mSerial = static_cast<int>(static_cast<uint32_t>(mSerial.load()) | 0xC0000000u);
    SyncSettings current;
    CameraManager* manager = CameraManager::ExistingInstance();
    if (manager) manager->GetSyncSettings(&current);
    // Without a manager the default settings are sent. Any timing sent from here still uses the
    // old exposure and rate; the two calls at the end apply the adopted values.
    ApplySyncSource(current, SyncSettings());
    if (manager) {
        // Without cameras there is no common value (0): the defaults stay.
        if (const int exposure = manager->MostCommonExposure()) mExposure = exposure;
        if (const int rate = manager->MostCommonFrameRate()) mFrameRate = rate;
    }
    ApplyExposure(mExposure);
    ApplyFrameRate(mFrameRate);
}

// ---- telemetry frames ----

void CameraRev23::DecodeTelemetryPacket(Frame* frame, unsigned char* packet, int length) {
    // Clears what an earlier use left in a pooled frame, also on the corrupt path, where nothing
    // but the corrupt mark is set afterwards.
    frame->Reset();
    // The packet carries its own length at offset 2, which must equal the number of bytes
    // received; a truncated or overlong packet is marked corrupt and not decoded.
    if (!packet || length < 4 || LittleEndian::Get16(packet + 2) != length) {
        frame->SetCorrupt(true);
        return;
    }
    frame->SetCorrupt(false);
    frame->SetFrameID(static_cast<int32_t>(Field(packet, length, 4)));
    // The low half is at offset 8 and the high half at 12. The high half is widened before the
    // shift, since shifting a 32-bit value by 32 is undefined. Low 5 and high 1 give 4294967301.
    frame->SetHardwareTimeStamp(static_cast<int64_t>(Field(packet, length, 8)) |
                                static_cast<int64_t>(Field(packet, length, 12)) << 32);
    frame->SetHardwareTimeStampFrequency(static_cast<int>(Field(packet, length, 16)));
    frame->SetHardwareTimeStampValid(Field(packet, length, 76) == 1);
    // Bit 0 is set for each decoded packet; the other bits need a field of exactly 1. With the
    // fields at 24 and 20 set, the result is 1 + 2 + 8 = 11.
    uint8_t flags = 1;
    if (Field(packet, length, 24) == 1) flags |= 2;
    if (Field(packet, length, 60) == 1) flags |= 4;
    if (Field(packet, length, 20) == 1) flags |= 8;
    frame->SetTelemetryFlags(flags);
    frame->SetTimecode(static_cast<int>(Field(packet, length, 28)), Field(packet, length, 32));
    int values[6];
    for (int i = 0; i < 6; ++i) values[i] = static_cast<int>(Field(packet, length, 36 + 4 * i));
    frame->SetTelemetryValues(6, values);
    // The value lies after the period in the packet, hence 68 before 64; ProcessFrameData passes
    // the same order.
    frame->SetSyncValues(static_cast<int>(Field(packet, length, 68)),
                         static_cast<int>(Field(packet, length, 64)),
                         Field(packet, length, 72) != 0);
}

bool CameraRev23::IsFrameDeliverable(Frame* frame) {
    return !frame->IsCorrupt() || DeliverCorruptFrames();
}

void CameraRev23::ProcessFramePacket(unsigned char* buffer, int length) {
    HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    AddDataRateSample(length);
    // Packets with another code are dropped here, though they have already counted towards the
    // health report and the data rate.
    if (!buffer || length < 2 || LittleEndian::Get16(buffer) != kTelemetryCode) return;
    Frame* frame = TakePoolFrame();
    if (!frame) {
        // The ready ring is emptied so that the stream goes on.
        FlushReadyFrames();
        frame = TakePoolFrame();
        // With no frame even after the flush, this packet is lost and the next one tries again.
        if (!frame) return;
    }
    DecodeTelemetryPacket(frame, buffer, length);
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, buffer, length, true);
}

Frame* CameraRev23::ProcessFrameData(FrameData& data, bool pooled) {
    // Takes data whose telemetry is already decoded, unlike ProcessFramePacket, which parses raw
    // bytes; other kinds of data go to the base camera.
    if (!data.IsSyncTelemetry()) return Camera::ProcessFrameData(data, pooled);
    HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    std::unique_ptr<Frame> owned;
    Frame* frame = FrameToFill(pooled, owned);
    if (!frame) return nullptr;
    frame->Reset();
    frame->SetFrameID(data.FrameID());
    frame->SetCorrupt(data.IsCorrupt());
    const FrameTelemetry& telemetry = data.Telemetry();
    frame->SetHardwareTimeStamp(telemetry.hardwareTimeStamp);
    frame->SetHardwareTimeStampFrequency(telemetry.hardwareTickRate);
    frame->SetHardwareTimeStampValid(telemetry.hardwareTimeStampValid);
    frame->SetTelemetryFlags(telemetry.flags);
    // Packs the subframe into the low 8 bits and the flag into bit 31: subframe 5 with the flag
    // set gives 0x80000005.
    frame->SetTimecode(telemetry.timecode, static_cast<uint32_t>(telemetry.subframe & 0xFF) |
                                               (telemetry.timecodeFlag ? 0x80000000u : 0));
    frame->SetTelemetryValues(6, telemetry.values);
    frame->SetSyncValues(telemetry.syncInputValue, telemetry.syncInputPeriod,
                         telemetry.syncInputPresent);
    frame->SetTimeStamp(data.TimeStamp());
    // An unpooled frame passes to the caller, who then owns it; one that may not be delivered is
    // destroyed with the unique_ptr.
    if (!pooled) return IsFrameDeliverable(frame) ? owned.release() : nullptr;
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, nullptr, 0, false);
    // Null is also the normal result for a pooled frame, which has been handed on through
    // DeliverPooledFrame, so callers can't take it as a failure.
    return nullptr;
}

}  // namespace CameraLibrary
