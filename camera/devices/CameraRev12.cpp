// CameraRev12, CameraRev14 and CameraRev15.

#include "camera/devices/CameraRev12.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/DeviceHelpers.h"
#include "camera/MJPEGStream.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraLibraryStartupSettings.h"
#include "camera/devices/DeviceImageFiles.h"
#include "camera/modules/cModuleIJGDecompressor.h"
#include "camera/transport/DetectHubType.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace CameraLibrary {

namespace {

constexpr int kMJPEGHeight = 480;
// The JPEG header (328 bytes) and end marker (2) replace the packet's
// 8-byte header.
constexpr int kJPEGOverhead = kMJPEGHeaderSize + 2 - CameraRev7::kPacketHeaderBytes;

}  // namespace

CameraRev12::CameraRev12() : mDecompressor(std::make_unique<cModuleIJGDecompressor>()) {}

CameraRev12::~CameraRev12() {
    // Stopped here, while the object is still a CameraRev12, because queued commands call its
    // virtual methods. The derived cameras do the same in their own destructors, so for them this
    // is a second call.
    StopCommandThread();
}

void CameraRev12::DefaultLensRecord(LensRecord& out) {
    // The base fills the whole record first; the lines below replace only what differs for this
    // camera.
    CameraRev7::DefaultLensRecord(out);
    out.focalX = out.focalY = 740.0f;
    out.k1 = 0.1429f;
    out.k2 = -0.1577f;
    out.k3 = 0.0f;
}

void CameraRev12::SetHighPowerMode(bool on) {
    // Only queues the change. HighPowerMode() keeps its old answer until ApplyHighPowerMode has
    // run.
    QueueCommand(new cCommand_SetHighPowerMode(on ? 1 : 0));
}

// ---- imager and settings ----

void CameraRev12::SendImagerWrite16(int reg, int value) {
    // The value goes high byte first: register 0x0B with 300 (0x012C) is sent as 0x26, 0x90, 0x0B,
    // 0x01, 0x2C, 0x1E.
    const unsigned char bytes[6] = {0x26,
                                    0x90,
                                    static_cast<unsigned char>(reg),
                                    static_cast<unsigned char>((value >> 8) & 0xFF),
                                    static_cast<unsigned char>(value & 0xFF),
                                    0x1E};
    SendCommandBytes(bytes, 6);
}

void CameraRev12::ApplyExposure(int value) {
    // Each imager write in these methods sits between the begin and end calls of the bracket; a
    // new one should do the same.
    BeginImagerBracket();
    SendImagerWrite16(0x0B, value);
    EndImagerBracket();
}

void CameraRev12::ApplyGainControl() {
    BeginImagerBracket();
    // Both switches share one register, so changing either sends both: gain and exposure control
    // on together give 3.
    SendImagerWrite16(0xAF, (mAGC ? 2 : 0) | (mAEC ? 1 : 0));
    EndImagerBracket();
}

void CameraRev12::InitializeImager() {
    BeginImagerBracket();
    SendImagerWrite16(0x2B, 0x0001);
    EndImagerBracket();
}

void CameraRev12::ApplyIntensity(int value) {
    // The low four bits hold the level, and 16 is added when the light is not continuous. An
    // mIntensity of 20 is limited to 15 and, without continuous light, sent as 31. Without the
    // limit the level would spill into that flag.
    WriteRegister(4, 0x0F, std::clamp(mIntensity.load(), 0, 15) | (mContinuousIR ? 0 : 16));
}

void CameraRev12::ApplyVideoType(int value) {
    const int type = mVideoType;
    // For other types neither the register nor the frame size changes.
    if (type != 0 && type != 1 && type != 2 && type != 4 && type != 6) return;
    WriteRegister(3, 3, type);
    UpdateFrameSize();
}

// Rounds up to the next of the three rates 25, 50 and 100: 30 becomes 50 and 51 becomes 100.
// Larger requests are limited to 100, and zero or less gives 25.
void CameraRev12::ApplyFrameRate(int value) {
    int rate;
    if (value > 100) {
        rate = 100;
    } else if (value <= 25) {
        rate = 25;
    } else if (value <= 50) {
        rate = 50;
    } else {
        rate = 100;
    }
    WriteRegister(0x20, 0x10, rate);
}

void CameraRev12::ApplyMJPEGQuality(int value) {
    mMJPEGQuality = value;
    // The camera knows two qualities, so 50 and below write 0 and anything higher writes 1. This
    // matches DecodeMJPEGPacket, which reports frames as 50 or 100. mMJPEGQuality keeps the value
    // asked for.
    WriteRegister(5, 0x10, value > 50 ? 1 : 0);
}

void CameraRev12::ApplyIRFilter(int on) {
    if (!cCameraLibraryStartupSettings::Instance()->AllowIRFilterSwitch()) return;
    WriteRegister(6, 0x10, on ? 1 : 0);
}

// Works out the illumination drive byte and sends it when it has changed. Asking for high power
// without a suitable hub counts as off, and then the plain level is sent. A level of 106 gives 47
// on newer hardware and 65 on older, as the added 0.5 rounds to nearest before the cast.
void CameraRev12::ApplyHighPowerMode(int on) {
    const int level = HighPowerLevel();
    int drive;
    if (on && CanUseHighPowerMode()) {
        mHighPowerActive = true;
        drive = mNewerHardware ? static_cast<int>(level * 0.278f + 18.0f + 0.5f)
                               : static_cast<int>(level * 0.433f + 19.0f + 0.5f);
    } else {
        mHighPowerActive = false;
        drive = level;
    }
    // Cut to one byte before the comparison, so that mLastDriveLevel holds what was really sent.
    drive &= 0xFF;
    if (drive == mLastDriveLevel) return;
    mLastDriveLevel = drive;
    const unsigned char bytes[4] = {0x23, 0x5C, static_cast<unsigned char>(drive),
                                    static_cast<unsigned char>(drive)};
    SendCommandBytes(bytes, 4);
}

void CameraRev12::ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) {
    if (!AppliesSyncSource()) return;
    // Writes 0 for Mode 0, and for Mode 2 when SyncMode is 1. Every other combination writes 1,
    // such as Mode 2 with SyncMode 0.
    const bool internal = settings.Mode == 0 || (settings.Mode == 2 && settings.SyncMode == 1);
    WriteRegister(23, 0x10, internal ? 0 : 1);
}

// ---- start-up ----

void CameraRev12::ParseConfigData(const unsigned char* reply, int length) {
    // As the base's, but byte 19 is the illumination level, not the option.
    const int option = mConfigOption;
    CameraRev7::ParseConfigData(reply, length);
    mConfigOption = option;
    // Byte 19 exists only in replies of 20 bytes or more; shorter ones get the default level of
    // 106.
    mHighPowerLevel = length >= 20 ? ReplyByte(reply, length, 19) : 106;
}

// Picks the next start-up step by comparing the checksum of the image in the device, high byte
// first in bytes 3 and 4, with that of the built-in image. Equal sums skip the upload and go
// straight to initialising the camera, unless an override file can be opened.
void CameraRev12::ParseCameraStatus(const unsigned char* reply, int length) {
    mDeviceImageChecksum =
        static_cast<uint16_t>(ReplyByte(reply, length, 3) << 8 | ReplyByte(reply, length, 4));
    const std::vector<unsigned char>& image = BuiltInFPGAImage();
    const bool matches =
        mDeviceImageChecksum == Checksum16(image.data(), static_cast<int>(image.size()));
    const bool overridden = std::ifstream(OverrideImageName(), std::ios::binary).is_open();
    if (overridden || !matches) {
        QueueCommand(new cCommand_InitializeFPGA());
    } else {
        QueueCommand(new cCommand_InitializeCamera());
    }
}

void CameraRev12::InitializeFPGA() {
    // Read before the upload, so the choice below does not depend on the state the upload leaves
    // behind. A camera that was already running is put back to initialised; only a starting one
    // goes on to validation.
    const bool wasInitialized = IsInitialized();
    UploadFPGAImage();
    if (wasInitialized) {
        SetState(kStateInitialized);
    } else {
        QueueCommand(new cCommand_ValidateFPGA());
    }
}

void CameraRev12::InitializeSettings() {
    // Both this and the hub type must be known before ApplyHighPowerMode, which picks its formula
    // by the first and its mode by the second.
    if (Serial() > 142897) mNewerHardware = true;
    DetectHubType(this);
    ApplyHighPowerMode(CanUseHighPowerMode());
    // Set before the base call, so that base start-up code finds this camera's exposure.
    mExposure = 50;
    CameraRev7::InitializeSettings();
    mIRFilter = true;
    ApplyIRFilter(true);
    ApplyContinuousIR(false);
    ApplyMJPEGQuality(50);
    ApplyThreshold(200);
    SyncSettings current;
    // Looks only for an existing manager and does not create one. Without it, current keeps its
    // default values.
    if (CameraManager* manager = CameraManager::ExistingInstance()) manager->GetSyncSettings(&current);
    ApplySyncSource(current, SyncSettings());
    // In this case the group's exposure and frame rate replace the camera's own. They are applied
    // last, so the start-up values written above do not override them.
    if (current.Mode == 2 && current.Output1PulseType == 0) {
        mExposure = current.GroupExposure;
        mFrameRate = current.GroupFrameRate;
        ApplyExposure(mExposure);
        ApplyFrameRate(mFrameRate);
    }
}

void CameraRev12::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    // The corners are inclusive, hence the minus one.
    Set(0, 0, kWidth - 1, kHeight - 1);
    ApplyDisplayName(IsIRFilterAvailable() ? "Lumet:R2 FS #%d" : "Lumet:R2 #%d");
}

// ---- MJPEG frames ----

void CameraRev12::DecodeMJPEGPacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    frame->Reset();
    frame->SetFrameType(kFrameMJPEG);
    // The frame number is three bytes, high byte first: 1, 2, 3 give 66051, before the decimation
    // code is added.
    frame->SetFrameID((packet[4] << 16 | packet[5] << 8 | packet[6]) + DecimationCode());
    frame->SetMJPEGQuality((packet[1] & 0x80) ? 100 : 50);
    const int size = ImageWidth() * kMJPEGHeight;
    frame->AllocateImage(size, false);
    if (KeepMJPEGPacketData()) {
        frame->SetPacketData(packet, length);
        // Not decoded until someone asks: no earlier picture may show meanwhile.
        if (frame->ImageData()) std::memset(frame->ImageData(), 0, static_cast<size_t>(size));
        return;
    }
    DecodeMJPEGPayload(frame, packet + kPacketHeaderBytes, length - kPacketHeaderBytes,
                       ImageWidth(), kMJPEGHeight);
}

// Decodes the kept packet later, on request. Without a kept packet, or with one shorter than its
// header, the image stays as it is.
void CameraRev12::DecodeMJPEGImage(Frame* frame) {
    const unsigned char* packet = frame->PacketData();
    const int length = frame->PacketDataSize();
    if (!packet || length < kPacketHeaderBytes) return;
    DecodeMJPEGPayload(frame, packet + kPacketHeaderBytes, length - kPacketHeaderBytes,
                       ImageWidth(), kMJPEGHeight);
}

void CameraRev12::DecodeMJPEGPayload(Frame* frame, const unsigned char* payload, int length,
                                     int width, int height) {
    if (OfferPacketToModules(payload, length, frame, width, height)) return;
    // The decompressor clears the image when the data cannot be decoded.
    mDecompressor->OnPacket(this, payload, length, frame, width, height);
}

int CameraRev12::MJPEGDataSize(Frame* frame) {
    if (!frame || !frame->PacketData() || frame->PacketDataSize() < kPacketHeaderBytes) return 0;
    // A packet of 10008 bytes has 10000 bytes of JPEG data; with the 328-byte header and 2-byte
    // end marker the file takes 10330.
    return frame->PacketDataSize() + kJPEGOverhead;
}

// Joins the header template, patched for this frame, with the kept data and the end marker. It
// checks the size first, so a buffer that is too small is left untouched.
int CameraRev12::BuildJPEG(Frame* frame, unsigned char* buffer, int size) {
    const int total = MJPEGDataSize(frame);
    if (total == 0 || !buffer || size < total) return 0;
    const int payloadLength = frame->PacketDataSize() - kPacketHeaderBytes;
    std::memcpy(buffer, MJPEGHeaderTemplate(), kMJPEGHeaderSize);
    PatchMJPEGHeader(buffer, frame->MJPEGQuality(), Revision(), Width(), Height());
    std::memcpy(buffer + kMJPEGHeaderSize, frame->PacketData() + kPacketHeaderBytes,
                static_cast<size_t>(payloadLength));
    // total - 2 is the first byte after the data: with 10000 bytes of it, 328 + 10000 = 10328.
    buffer[total - 2] = 0xFF;
    buffer[total - 1] = 0xD9;
    return total;
}

// ---- CameraRev14 ----

CameraRev14::~CameraRev14() {
    // Must happen here and not just in the base: once this destructor has ended, virtual calls
    // from the command thread would no longer reach the overrides of this class.
    StopCommandThread();
}

void CameraRev14::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    ApplyDisplayName(IsPartnerVariant() ? "Oberlin Quarn #%d" : "Quarn:NARREL #%d");
}

void CameraRev14::SetOutputBits(int bits, bool on) {
    // Only the value 0x20 alone has an effect; any other value of bits writes nothing.
    // SetOutputState drives the same register.
    if (bits == 0x20) WriteRegister(33, 0x10, on ? 1 : 0);
}

void CameraRev14::SetOutputState(int state) {
    WriteRegister(33, 0x10, state == 0x20 ? 1 : 0);
}

void CameraRev14::SetOutputLine(int line, bool on) {
    WriteRegister(34, 0x10, line & 1);
}

// ---- CameraRev15 ----

CameraRev15::~CameraRev15() {
    // As in CameraRev14, the thread has to end before this class's overrides are gone.
    StopCommandThread();
}

void CameraRev15::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    // The filter test is the one inherited from CameraRev12, so variant 3 gets the first name.
    ApplyDisplayName(IsIRFilterAvailable() ? "Quarn:R2 FS #%d" : "Quarn:R2 #%d");
}

}  // namespace CameraLibrary
