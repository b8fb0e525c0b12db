// CameraRev21 ("Tamberel") and CameraRev27 ("Tamberel:Narrel").

#include "camera/devices/CameraRev21.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/DeviceHelpers.h"
#include "camera/LibraryLog.h"
#include "camera/SyncSettings.h"
#include "camera/cBlockControlUSBBurst.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraLibraryStartupSettings.h"
#include "camera/cCameraManagerServices.h"
#include "camera/devices/CameraRev11.h"
#include "camera/devices/DeviceImageFiles.h"
#include "core/TextHelpers.h"
#include "core/ZippedFile.h"
#include "core/cSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace CameraLibrary {

namespace {

// Starts the camera by loading its FPGA image, turns settings into register writes and decodes the
// packets it sends into frames. Start-up runs as a chain of queued commands: the status reply
// leads to the image upload, the upload to a validation, and the imager registers are written
// before the imager is validated in turn. Settings are kept in members, and the Apply methods
// encode them for the device. ProcessFramePacket takes a frame from the pool, picks a decoder by
// the packet's mode and delivers the result. The FPGA image is shared by the cameras under one
// lock, and CameraRev27 replaces the image source and the start-up decision.
std::mutex sSharedImageLock;  // guards sSharedImage
std::vector<unsigned char> sSharedImage;

}  // namespace

// Loads the image on the first call. A failed read or unzip leaves the vector empty, so the next
// call tries again. The returned reference is used after the lock is released, so the contents
// must stay put once filled.
const std::vector<unsigned char>& CameraRev21::SharedFPGAImage() {
    std::lock_guard<std::mutex> guard(sSharedImageLock);
    if (sSharedImage.empty()) {
        std::vector<unsigned char> bytes;
        if (ReadDeviceImageFile(CameraRev11::ImageFolder() + "/" + kArchiveName, bytes,
                                kMaxDeviceImageSize)) {
            Core::cSerializer archive(static_cast<int>(bytes.size()) + 16);
            archive.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
            Core::cSerializer image;
            if (ReadZippedFile("bitstream.dat", archive, image) &&
                image.Size() <= static_cast<int>(kMaxDeviceImageSize)) {
                sSharedImage.resize(static_cast<size_t>(image.Size()));
                image.Rewind();
                image.ReadBytes(sSharedImage.data(), image.Size());
            }
        }
    }
    // Filled once and never changed while cameras use it (but by the tests'
    // ForgetSharedFPGAImage).
    return sSharedImage;
}

void CameraRev21::ForgetSharedFPGAImage() {
    std::lock_guard<std::mutex> guard(sSharedImageLock);
    sSharedImage.clear();
}

CameraRev21::CameraRev21() {
    mMJPEGQuality = 100;
    mFrameRate = 120;
    mRevision = 21;
    mImagerGain = 1;
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    SetDataTap(true);
    SetMask(new cBlockControlUSBBurst(new cCameraLibraryBridge(this), kWidth, kHeight, 2));
}

// The command thread calls this class's overrides, so it has to end while they and the members
// still exist; in a base destructor it would be too late.
CameraRev21::~CameraRev21() {
    StopCommandThread();
}

// ---- answers and settings ----

int CameraRev21::MaximumExposure() {
    // One frame period in microseconds less 833: at 120 frames per second 8333 - 833 gives 7500.
    // The lower bound of 1 keeps a zero rate from dividing by zero.
    return static_cast<int>(1.0f / static_cast<float>(std::max(FrameRate(), 1)) * 1000000.0f -
                            833.0f);
}

// Answers a frame rate, not a factor: the rate left after decimation. A decimation of 3 keeps one
// frame in four, so 120 becomes 30. Values other than 1, 3, 7 and 15 leave the rate undivided.
int CameraRev21::RequiredDecimation() {
    int factor = 1;
    switch (FrameDecimation()) {
        case 1: factor = 2; break;
        case 3: factor = 4; break;
        case 7: factor = 8; break;
        case 15: factor = 16; break;
        default: break;
    }
    return FrameRate() / factor;
}

// Hub type 2 is the one for which SetIntensity and writes to register 4 are let through, so a
// virtual camera gets it to accept an intensity.
void CameraRev21::InitializeVirtual(const VirtualCameraInfo& info) {
    SetHubType(2);
    Camera::InitializeVirtual(info);
}

void CameraRev21::SetIntensity(int value) {
    if (HubType() != 2) return;
    Camera::SetIntensity(value);
}

// Blanks the accumulated raw picture but keeps its size. The lock is the one DecodeRawImagePacket
// holds while it fills in rows.
void CameraRev21::ClearRawImage() {
    std::lock_guard<std::mutex> guard(mRawLock);
    std::fill(mRawImage.begin(), mRawImage.end(), 0);
}

// Rows collected for the old window must not mix with the new one. ApplyWindow clears again once
// the device has been told, because packets may be decoded between the two calls.
void CameraRev21::SetWindow(int left, int top, int right, int bottom) {
    ClearRawImage();
    Camera::SetWindow(left, top, right, bottom);
}

// Orders the edges, limits them to the image and widens the window to whole blocks of 8 pixels:
// left 13 becomes 8 and right 100 becomes 103. The second clamp holds the far edges inside the
// image should the rounding carry them past it.
void CameraRev21::WindowLimits(int& left, int& top, int& right, int& bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    auto clamp = [&] {
        left = std::clamp(left, 0, kWidth - 1);
        right = std::clamp(right, 0, kWidth - 1);
        top = std::clamp(top, 0, kHeight - 1);
        bottom = std::clamp(bottom, 0, kHeight - 1);
    };
    clamp();
    left &= ~7;
    top &= ~7;
    right |= 7;
    bottom |= 7;
    clamp();
}

bool CameraRev21::CheckFrameSequence(int frameID) {
    // A started, real camera that has sent nothing for 0.05 seconds counts as stalled, but only in
    // manager sync mode 0 and outside grayscale video.
    if (CameraManagerSyncMode() == 0 && IsStarted() && SecondsSinceLastData() > 0.05 &&
        VideoType() != kFrameGrayscale && !IsVirtual()) {
        HealthMonitor().Report(kHealthCameraStalled, 0.5, "Camera Stalled");
        return false;
    }
    int factor;
    switch (FrameDecimation()) {
        case 1: factor = 2; break;
        case 3: factor = 4; break;
        case 7: factor = 8; break;
        case 15: factor = 16; break;
        default: return true;
    }
    if (!IsStarted()) return true;
    // Frame IDs must be a multiple of the factor apart. With factor 4, going from 10 to 14 passes
    // and 10 to 15 fails. A wrap of the low byte is harmless because 256 is a multiple of each
    // factor: 254 to 2 differs by 252, which passes.
    return ((factor - 1) & std::abs((frameID & 0xFF) - (LastFrameID() & 0xFF))) == 0;
}

// Two running sums modulo 256, the second adding up the first, so the order of the bytes matters.
// The bytes 1, 2 give a = 3 and s = 4, hence 0x0403. An empty image gives 0.
uint16_t CameraRev21::Checksum16(const unsigned char* bytes, int length) {
    unsigned a = 0, s = 0;
    for (int i = 0; i < length; ++i) {
        a = (a + bytes[i]) & 0xFF;
        s = (s + a) & 0xFF;
    }
    return static_cast<uint16_t>(s << 8 | a);
}

// Filters the register writes made through this class: register 7 is dropped, and register 4
// passes only with hub type 2. Callers therefore need no check of their own.
void CameraRev21::WriteRegister(int reg, int target, int value, const char* description) {
    if (reg == 7) return;
    if (reg == 4 && HubType() != 2) return;
    Camera::WriteRegister(reg, target, value, description);
}

// Imager registers have their own 6-byte command, with register and value sent high byte first,
// and so bypass the filter in WriteRegister. Register 204 with value 0x1E2 goes out as 21 00 CC 01
// E2 1E.
void CameraRev21::WriteImagerRegister(int reg, int value) {
    const unsigned char bytes[6] = {0x21,
                                    static_cast<unsigned char>((reg >> 8) & 0xFF),
                                    static_cast<unsigned char>(reg & 0xFF),
                                    static_cast<unsigned char>((value >> 8) & 0xFF),
                                    static_cast<unsigned char>(value & 0xFF),
                                    0x1E};
    SendCommandBytes(bytes, 6);
}

// Entries below count are 0, and from there a power curve rises to 255. With count 55 and exponent
// 2, entry 155 is 0.5 squared times 255, cut to 63. Entry 255 is set directly, which also avoids 0
// / 0 when count is 255.
void CameraRev21::BuildResponseCurve(int count, double exponent) {
    for (int i = 0; i < 256; ++i) {
        if (i < count) {
            mWeights[i] = 0;
        } else if (i == 255) {
            mWeights[i] = 255;
        } else {
            const float base = static_cast<float>(i - count) / static_cast<float>(255 - count);
            mWeights[i] = static_cast<int>(std::pow(base, static_cast<float>(exponent)) * 255.0f);
        }
    }
}

void CameraRev21::SetResponseCurveEntry(int index, int value) {
    if (index >= 0 && index <= 255) mWeights[index] = value;
}

// Accepts indexes outside the table: negative ones read as 0, and 255 or more reads as 255
// whatever the last entry holds.
int CameraRev21::ResponseCurveEntry(int index) {
    if (index < 0) return 0;
    if (index >= 255) return 255;
    return mWeights[index];
}

// ---- start-up ----

void CameraRev21::RequestConfigData() {
    const unsigned char reset = 0x13;
    SendCommandBytes(&reset, 1);
    const unsigned char request[2] = {0x17, 0x01};
    SendCommandBytes(request, 2);
}

// Takes the file only when its length on disk equals the number of bytes read, so a partly read
// image is refused. On failure the members stay as they were, including an override loaded
// earlier.
bool CameraRev21::ReadOverrideImage(const char* name) {
    std::vector<unsigned char> bytes;
    if (!ReadDeviceImageFile(name, bytes, kMaxDeviceImageSize)) return false;
    std::ifstream probe(name, std::ios::binary | std::ios::ate);
    if (!probe || static_cast<size_t>(probe.tellg()) != bytes.size()) return false;
    mOverrideImage = std::move(bytes);
    const std::vector<unsigned char>& builtIn = SharedFPGAImage();
    mCustomBitstream = true;
    mCustomBitstreamDifference = Core::ByteDifferenceRatio(
        mOverrideImage.data(), static_cast<int>(mOverrideImage.size()), builtIn.data(),
        static_cast<int>(builtIn.size()));
    LibraryLog("camera #%d uses the FPGA image file %s (%zu bytes)", Serial(), name,
               mOverrideImage.size());
    return true;
}

const std::vector<unsigned char>& CameraRev21::UploadImage() {
    return mCustomBitstream ? mOverrideImage : SharedFPGAImage();
}

// Loads the images ahead of the upload and records the device's checksum, but does not decide by
// it: the upload is queued in every case. CameraRev27 compares first.
void CameraRev21::ParseCameraStatus(const unsigned char* reply, int length) {
    SharedFPGAImage();
    ReadOverrideImage("camerarev21.sbit");
    mDeviceImageChecksum = ReportedImageChecksum(reply, length);
    QueueCommand(new cCommand_InitializeFPGA());
}

void CameraRev21::InitializeFPGA() {
    const bool wasInitialized = IsInitialized();
    SetState(kStateInitializingFPGA);
    const unsigned char start[3] = {0x1B, 0x0F, 0xA0};
    SendCommandBytes(start, 3);
    // Read again so that a file changed since the last upload is used. If it can no longer be
    // read, the copy in memory is sent.
    if (mCustomBitstream) ReadOverrideImage("camerarev21.sbit");
    const std::vector<unsigned char>& image = UploadImage();
    SleepMs(10);
    unsigned char chunk[2 + 255];
    // The length travels in a single byte, which limits a chunk to 255 bytes of data. An image of
    // 600 bytes goes out as 255, 255 and 90.
    for (size_t offset = 0; offset < image.size(); offset += 255) {
        const size_t n = std::min<size_t>(255, image.size() - offset);
        chunk[0] = 0x1C;
        chunk[1] = static_cast<unsigned char>(n);
        std::memcpy(chunk + 2, image.data() + offset, n);
        SendCommandBytes(chunk, static_cast<int>(n + 2));
    }
    // A repeated upload on a camera that was already initialised ends here. Only a first upload
    // queues the validation that carries start-up further.
    if (wasInitialized) {
        SetState(5);
    } else {
        QueueCommand(new cCommand_ValidateFPGA());
    }
}

// A custom bitstream is accepted without a comparison, since its checksum need not match the
// built-in image. In that case the recorded device checksum is left alone too.
bool CameraRev21::IsFirmwareCurrent(const unsigned char* reply, int length) {
    if (mCustomBitstream) return true;
    mDeviceImageChecksum = ReportedImageChecksum(reply, length);
    const std::vector<unsigned char>& image = BuiltInFPGAImage();
    return mDeviceImageChecksum == Checksum16(image.data(), static_cast<int>(image.size()));
}

// The imager registers are written first and given 5 ms before the start byte; the validation is
// queued last so that it runs after all of them.
void CameraRev21::QueueInitializeCamera() {
    WriteImagerRegister(8, 153);
    WriteImagerRegister(9, 9);
    WriteImagerRegister(10, 2457);
    SleepMs(5);
    const unsigned char startImager = 0x20;
    SendCommandBytes(&startImager, 1);
    QueueCommand(new cCommand_ValidateImagerConfig());
}

void CameraRev21::ParseImagerValidation(const unsigned char* reply, int length) {
    if (length >= 12) {
        const int b8 = reply[8], b9 = reply[9];
        // Two bytes are unpacked into fields of 3, 4, 5 and 4 bits, the third one straddling the
        // byte border. Bytes 0x53 and 0x24 give 2, 9, 18 and 4. A reply under 12 bytes leaves the
        // numbers unchanged.
        mVersionNumbers[0][0] = static_cast<uint8_t>(b8 >> 5);
        mVersionNumbers[0][1] = static_cast<uint8_t>((b8 >> 1) & 0xF);
        mVersionNumbers[0][2] = static_cast<uint8_t>(((b8 & 1) << 4) | (b9 >> 4));
        mVersionNumbers[0][3] = static_cast<uint8_t>(b9 & 0xF);
        mVersionNumbers[1][0] = reply[6];
        mVersionNumbers[1][1] = reply[7];
    }
    Camera::ParseImagerValidation(reply, length);
}

void CameraRev21::InitializeSettings() {
    CameraRev12::InitializeSettings();
    if (HubType() != 2) {
        mIntensity = 0;
        ApplyIntensity(0);
    }
    // The base class has applied its settings by now, and these values replace them. Each member
    // is set before its Apply call because ApplyExposure and ApplyFrameRate send the stored value,
    // not their argument.
    mExposure = 500;
    ApplyExposure(500);
    mFrameRate = 120;
    ApplyFrameRate(120);
    if (cCameraManagerServices* manager = CameraManagerServices())
        manager->OnFrameRateChanged(this, false);
    mVideoType = kFrameSegment;
    ApplyVideoType(kFrameSegment);
    ApplyImagerGain();
    ApplyObjectModeSettings(mObjectModeSettings);
}

void CameraRev21::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    ApplyDisplayName(IsIRFilterAvailable() ? "Tamberel FS #%d" : "Tamberel #%d");
}

// The last commands need a working input, so they go out first. The command thread is stopped
// before the input is taken and closed, so that no queued command meets a closed one.
void CameraRev21::Shutdown() {
    ResetImagerRegister();
    ShowNumber(false, 0);
    const unsigned char bytes[3] = {0x1B, 0x00, 0x02};
    SendCommandBytes(bytes, 3);
    StopCommandThread();
    if (cInputBase* input = TakeInput()) input->Close();
    SetState(kStateDisconnected);
}

// ---- setting writers ----

void CameraRev21::EnableIllumination() {
    WriteRegister(39, 0x10, 1);
}

void CameraRev21::ResetImagerRegister() {
    WriteRegister(39, 0x10, 0);
}

void CameraRev21::ApplyIntensity(int value) {
    EnableIllumination();
    // The low four bits hold the intensity, and bit 4 is set while continuous IR is off: intensity
    // 9 is sent as 25, or as 9 with continuous IR on. For other hub types WriteRegister drops the
    // write, leaving only the change to register 39.
    const int x = HubType() == 2 ? (std::clamp(mIntensity.load(), 0, 15) | (mContinuousIR ? 0 : 16)) : 0;
    WriteRegister(4, 0x0F, x);
}

void CameraRev21::ApplyExposure(int value) {
    WriteRegister(17, 0x0F, mExposure);
}

void CameraRev21::ApplyVideoOn() {
    WriteRegister(16, 0x10, 1);
}

void CameraRev21::ApplyVideoOff(int value) {
    WriteRegister(16, 0x10, 0);
}

// MJPEG is sent as 7, the same number its packets carry as their mode. Types the device does not
// take are ignored, with neither a write nor a new frame size.
void CameraRev21::ApplyVideoType(int value) {
    int sent = value;
    if (value == kFrameMJPEG) {
        sent = 7;
    } else if (!((value >= 0 && value <= 4) || value == 7)) {
        return;
    }
    WriteRegister(3, 0x10, sent);
    UpdateFrameSize();
}

void CameraRev21::ApplyMJPEGQuality(int value) {
    mMJPEGQuality = value;
    // The device knows four levels, so the quality is rounded up to the next of 25, 50, 75 and
    // 100. A quality of 60 becomes level 2, and frames then report 75 while the member keeps 60.
    mMJPEGLevel = value <= 25 ? 0 : value <= 50 ? 1 : value <= 75 ? 2 : 3;
    WriteRegister(5, 0x10, mMJPEGLevel);
}

void CameraRev21::ApplyImagerGain() {
    const int gain = std::clamp(mImagerGain, 0, 2);
    // The gain counts downwards in the low bits: gains 0, 1 and 2 are sent as 0x1E3, 0x1E2 and
    // 0x1E1.
    WriteImagerRegister(204, (3 - gain) | 0x1E0);
}

void CameraRev21::ApplyFrameRate(int value) {
    const int rate = FrameRate();
    // The register takes the frame period in microseconds, 8333 at 120 frames per second. Rates
    // below 2 are sent as 0, which also keeps zero out of the division.
    WriteRegister(18, 0x0F, rate >= 2 ? 1000000 / rate : 0);
    // With hub type 0 the value of register 56 is derived from the camera's own frame rate, so it
    // has to be written again whenever that rate changes.
    if (HubType() == 0) {
        SyncSettings current;
        if (CameraManager* manager = CameraManager::ExistingInstance())
            manager->GetSyncSettings(&current);
        ApplySyncSource(current, current);
    }
}

void CameraRev21::ApplyFrameDecimation(int value) {
    mFrameDecimation = std::clamp(value, 0, 255);
    WriteRegister(12, 0x0F, mFrameDecimation);
    SyncSettings current;
    if (CameraManager* manager = CameraManager::ExistingInstance()) manager->GetSyncSettings(&current);
    ApplySyncSource(current, current);
}

void CameraRev21::ApplySyncSource(const SyncSettings& settings, const SyncSettings& previous) {
    static const int kTable[26] = {0,    0,    0,    0,    0,    0,   3080, 2580, 2205,
                                   1911, 1676, 1484, 1327, 1187, 1076, 974,  885,  804,
                                   738,  676,  622,  569,  525,  483,  442,  442};
    // With a hub the rate comes from the synchronisation settings, otherwise from the camera. The
    // clamp also bounds the table index: 120 gives 24, and the interpolation reads one entry
    // further, which is why the table ends with a repeated value.
    int rate = HubType() != 0 ? static_cast<int>(settings.InternalSyncFrequency) : FrameRate();
    rate = std::clamp(rate, 0, 120);
    const int i = rate / 5;
    const float q = static_cast<float>(rate) / 5.0f - static_cast<float>(i);
    // Interpolates between the table's steps of 5 frames per second. A rate of 62 lies 0.4 of the
    // way from 1327 to 1187, which is 1271, and less 45 the register gets 1226.
    const float value =
        q * static_cast<float>(kTable[i + 1] - kTable[i]) + static_cast<float>(kTable[i]) - 45.0f;
    WriteRegister(56, 0x10, static_cast<int>(value));
    const bool internal = settings.Mode == 0 || (settings.Mode == 1 && settings.InputSource == 0);
    WriteRegister(63, 0x10, internal ? 0 : 1);
}

void CameraRev21::ApplyWindow(int left, int top, int right, int bottom) {
    WindowLimits(left, top, right, bottom);
    mImagerWindow.Set(left, top, right, bottom);
    UpdateFrameSize();
    // Both horizontal edges share one register in units of 8 pixels, left in the low byte and
    // right above it. Left 64 and right 327 give 8 and 40, sent as 0x2808.
    WriteImagerRegister(256, (left >> 3) | ((right & ~7) << 5));
    WriteImagerRegister(257, top);
    WriteImagerRegister(258, bottom);
    // Bit 15 tells whether left is an odd multiple of 8. Left 72 with right 327 is sent as 0x8147,
    // left 64 as 0x0147.
    WriteRegister(14, 0x10, (((left >> 3) & 1) << 15) | right);
    WriteRegister(15, 0x10, bottom);
    ClearRawImage();
}

void CameraRev21::ApplyIRFilter(int on) {
    if (!cCameraLibraryStartupSettings::Instance()->AllowIRFilterSwitch()) return;
    const unsigned char bytes[7] = {0x28, 0x2E, 0x10, 0x00, static_cast<unsigned char>(on ? 1 : 0),
                                    0x00, 0x01};
    SendCommandBytes(bytes, 7);
}

// Only entries 0, 2, 4 and 5 of the settings have a register here.
void CameraRev21::ApplyObjectModeSettings(const int values[6]) {
    WriteRegister(40, 0x0F, values[0]);
    WriteRegister(41, 0x0F, values[2]);
    WriteRegister(42, 0x0F, values[4]);
    WriteRegister(43, 0x0F, values[5]);
}

// ---- mask ----

void CameraRev21::ClearBlockingMaskDevice() {
    WriteRegister(27, 0x10, 0x103);
    SleepMs(7);
}

void CameraRev21::EnableBlockingMaskDevice() {
    WriteRegister(27, 0x10, 0x101);
}

void CameraRev21::DisableBlockingMaskDevice() {
    WriteRegister(27, 0x10, 0x102);
}

void CameraRev21::SendBlockingUpdateChunk(int index, const unsigned char* bytes, int length,
                                          int lastChunkValue) {
    // The first chunk starts from an empty mask, and later ones add to it. The clear happens even
    // when that first chunk carries no bytes.
    if (index == 0) ClearBlockingMaskDevice();
    if (!bytes || length <= 0) return;
    std::vector<unsigned char> command(3 + static_cast<size_t>(length));
    command[0] = 0x29;
    command[1] = 0x1A;
    // The count is in 16-bit words, so 60 bytes are announced as 30. It matches the data only for
    // an even length of at most 510 bytes.
    command[2] = static_cast<unsigned char>(length / 2);
    std::memcpy(command.data() + 3, bytes, static_cast<size_t>(length));
    SendCommandBytes(command.data(), static_cast<int>(command.size()));
}

// ---- packets ----

void CameraRev21::ProcessFramePacket(unsigned char* buffer, int length) {
    HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    if (!IsStarted()) return;
    if (NoteFrameData(length) > 2.0) FlushReadyFrames();
    Frame* frame = TakePoolFrame();
    // With no free frame the packet is dropped whole, its button bit included.
    if (!frame) return;
    if (buffer && length > 11 && CheckPacket(buffer, length)) {
        const int button = buffer[2] & 1;
        // Only the change from released to pressed is reported, so a button held over many packets
        // notifies once.
        if (button && !mButtonState) NotifyButtonPressed();
        mButtonState = button;
        // The low six bits select the decoder. The top two are left out because MJPEG packets keep
        // their quality level there.
        switch (buffer[1] & 0x3F) {
            case 0: DecodeSegmentPacket(frame, buffer, length); break;
            case 1: DecodeGrayscalePacket(frame, buffer, length); break;
            case 2: DecodeObjectPacket(frame, buffer, length); break;
            case 3: DecodeRawImagePacket(frame, buffer, length); break;
            case 4: DecodePrecisionPacket(frame, buffer, length); break;
            case 6: DecodeMJPEGPacket(frame, buffer, length); break;
            case 7:
                DecodeMJPEGPacket(frame, buffer, length);
                frame->SetFrameType(kFrameMJPEG);
                break;
            default:
                // This frame will not be delivered, so its slot must go back here; the other paths
                // hand the frame to DeliverPooledFrame.
                ReleaseFrameSlot(frame);
                return;
        }
    } else {
        HealthMonitor().Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
        frame->Reset();
        if (length > 3) frame->SetFrameType(kFrameUnknown);
        // A bad packet still yields a frame, emptied and marked corrupt, so that receivers learn
        // of the loss.
        frame->SetCorrupt(true);
    }
    frame->RemoveMaskedObjects();
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, buffer, length, true);
}

namespace {

void StartFrame(Frame* frame, const unsigned char* packet, int type) {
    frame->Reset();
    frame->SetFrameType(type);
    // The ID is 24 bits, high byte first: 01 02 03 reads as 66051. The length check in
    // ProcessFramePacket guarantees these header bytes.
    frame->SetFrameID(packet[4] << 16 | packet[5] << 8 | packet[6]);
}

}  // namespace

bool CameraRev21::DecodeSegments(Frame* frame, const unsigned char* payload, int length) {
    const int left = FrameLeft(), top = FrameTop();
    const int width = ImageWidth(), height = ImageHeight();
    bool damaged = false;
    int count = 0;
    // Four bytes describe one run, and a shorter remainder at the end is ignored.
    for (int offset = 0; offset + 4 <= length; offset += 4) {
        if (count == Frame::kMaxSegments) {
            HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
            break;
        }
        const unsigned char* s = payload + offset;
        // The fourth byte carries the high bits of all three coordinates. For 10, 20, 30, 0x03
        // with the frame at the origin, row is 10, start 276 and end 286.
        const int start = s[1] + 256 * Bit(s[3], 1) + 512 * Bit(s[3], 4) + 1024 * Bit(s[3], 7) + left;
        const int row = s[0] + 256 * Bit(s[3], 2) + 512 * Bit(s[3], 5) + top;
        const int end = s[2] + 256 * Bit(s[3], 0) + 512 * Bit(s[3], 3) + 1024 * Bit(s[3], 6) + left;
        // A record that cannot be a run of this image is dropped.
        if (end < start || end >= width || row >= height) {
            damaged = true;
            continue;
        }
        frame->Segment(count++)->Set(start, row, end);
    }
    // Reported once for the packet, however many records were dropped.
    if (damaged) HealthMonitor().Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
    frame->SetSegmentCount(count);
    BuildObjectsFromSegments(frame);
    FinishObjects(frame);
    return true;
}

void CameraRev21::DecodeGrayscale(Frame* frame, const unsigned char* payload, int length) {
    constexpr int kSize = kWidth * kHeight;
    frame->AllocateImage(kWidth, kHeight, false);
    unsigned char* image = frame->ImageData();
    if (!image) return;
    // Only a payload of exactly the full image is copied. Any other length gives a black picture,
    // which still counts as written.
    if (length == kSize) {
        std::memcpy(image, payload, kSize);
    } else {
        std::memset(image, 0, kSize);
    }
    frame->MarkImageWritten();
}

void CameraRev21::DecodeObjectPacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    StartFrame(frame, packet, kFrameObject);
    DecodeObjects(frame, packet + kPacketHeaderBytes, length - kPacketHeaderBytes);
}

void CameraRev21::DecodeObjects(Frame* frame, unsigned char* payload, int length) {
    // Records are 20 bytes long and a partial one at the end is left out, so 50 bytes give two
    // objects. The pool limit of the frame caps the count.
    const int count = std::min(std::max(length, 0) / 20, Frame::kMaxObjects);
    for (int i = 0; i < count; ++i) {
        const unsigned char* record = payload + 20 * i;
        float x, y, roundness;
        int32_t size;
        // Copied instead of cast because a record may start at an address not aligned for a float.
        std::memcpy(&x, record, 4);
        std::memcpy(&y, record + 4, 4);
        std::memcpy(&roundness, record + 8, 4);
        std::memcpy(&size, record + 12, 4);
        FrameObject* object = frame->Object(i);
        object->Reset();
        object->SetCentroid(x, y, static_cast<float>(size) / 255.0f, 1024);
        object->SetRoundness(roundness > 1.0f ? 1.0f : roundness);
    }
    frame->SetObjectCount(count);
}

int CameraRev21::DecodeRuns(Frame* frame, unsigned char* packet, int begin, int end,
                            int threshold, unsigned char* image, int width, int height,
                            std::vector<PrecisionRun>& runs, bool& overflow) {
    return DecodeWidePrecisionRuns(frame, packet, begin, end, threshold, image, width, height, runs,
                                   kMaxPrecisionRuns, overflow);
}

void CameraRev21::DecodeMJPEGPacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    StartFrame(frame, packet, kFrameMJPEG);
    static const int kQualities[4] = {25, 50, 75, 100};
    frame->SetMJPEGQuality(kQualities[(packet[1] >> 6) & 3]);
    const int width = Width(), height = Height();
    const int size = std::max(width, 0) * std::max(height, 0);
    frame->AllocateImage(size, false);
    // Two ways to deliver: keep the compressed packet for DecodeMJPEGImage to decode on demand, or
    // decode it now.
    if (KeepMJPEGPacketData()) {
        frame->SetPacketData(packet, length);
        // Not decoded until someone asks: no earlier picture may show meanwhile.
        if (frame->ImageData()) std::memset(frame->ImageData(), 0, static_cast<size_t>(size));
        return;
    }
    DecodeMJPEGPayload(frame, packet + kPacketHeaderBytes, length - kPacketHeaderBytes, width,
                       height);
}

// Completes a frame whose packet DecodeMJPEGPacket kept; a frame without a stored packet is left
// as it is.
void CameraRev21::DecodeMJPEGImage(Frame* frame) {
    const unsigned char* packet = frame->PacketData();
    const int length = frame->PacketDataSize();
    if (!packet || length < kPacketHeaderBytes) return;
    DecodeMJPEGPayload(frame, packet + kPacketHeaderBytes, length - kPacketHeaderBytes, Width(),
                       Height());
}

void CameraRev21::DecodeRawImagePacket(Frame* frame, unsigned char* packet, int length) {
    std::lock_guard<std::mutex> guard(mRawLock);
    // Allocated on first use at full size, so that any window fits. Rows are packed at the
    // window's width, which is another reason to clear it when the window changes.
    if (mRawImage.empty()) mRawImage.assign(static_cast<size_t>(kWidth) * kHeight, 0);
    SetCameraID(packet[0]);
    StartFrame(frame, packet, kFrameRawImage);
    const int width = std::clamp(Width(), 0, kWidth), height = std::clamp(Height(), 0, kHeight);
    const int size = width * height;
    frame->AllocateImage(size, false);
    unsigned char* image = frame->ImageData();
    // A packet holds an eighth of the rows plus 16 bytes around them: for a 640 x 480 window 60 *
    // 640 + 16 = 38416. Any other length yields a black frame and leaves the collected rows
    // untouched.
    if (length != (height / 8) * width + 16) {
        if (image) std::memset(image, 0, static_cast<size_t>(size));
        return;
    }
    const int phase = packet[8];
    const int dataEnd = length - kPacketTrailerBytes;
    int offset = 12;
    // Each packet fills every eighth row from its phase on: phase 3 brings rows 3, 11, 19 and so
    // on. Packets of all eight phases renew the whole picture, and every frame shows what has been
    // collected so far.
    for (int row = phase; row < height && offset + width <= dataEnd; row += 8, offset += width)
        std::memcpy(mRawImage.data() + static_cast<size_t>(row) * width, packet + offset,
                    static_cast<size_t>(width));
    if (image) {
        std::memcpy(image, mRawImage.data(), static_cast<size_t>(size));
        frame->MarkImageWritten();
    }
}

// ---- CameraRev27 ----

CameraRev27::CameraRev27() {
    mRevision = 27;
}

// Stopped here as well, because queued commands may call this class's own InitializeFPGA and
// UploadImage.
CameraRev27::~CameraRev27() {
    StopCommandThread();
}

// Falls back to the image held by this object, not to the shared archive image of the base class.
const std::vector<unsigned char>& CameraRev27::UploadImage() {
    return mCustomBitstream ? mOverrideImage : mBuiltIn;
}

void CameraRev27::InitializeFPGA() {
    const bool wasInitialized = IsInitialized();
    SetState(kStateInitializingFPGA);
    const unsigned char start = 0x1B;
    SendCommandBytes(&start, 1);
    std::vector<unsigned char> bytes;
    // When the file is missing on a later upload, an override read earlier stays in use, since
    // nothing resets the flag.
    if (ReadDeviceImageFile("camerarev27.bit", bytes, kMaxDeviceImageSize)) {
        mOverrideImage = std::move(bytes);
        mCustomBitstream = true;
        mCustomBitstreamDifference = DeviceImageDifference(mOverrideImage, mBuiltIn);
        LibraryLog("camera #%d uses the FPGA image file camerarev27.bit (%zu bytes)", Serial(),
                   mOverrideImage.size());
    }
    const std::vector<unsigned char>& image = UploadImage();
    unsigned char chunk[2 + 255];
    for (size_t offset = 0; offset < image.size(); offset += 255) {
        const size_t n = std::min<size_t>(255, image.size() - offset);
        chunk[0] = 0x1C;
        chunk[1] = static_cast<unsigned char>(n);
        std::memcpy(chunk + 2, image.data() + offset, n);
        SendCommandBytes(chunk, static_cast<int>(n + 2));
    }
    if (wasInitialized) {
        SetState(kStateInitialized);
    } else {
        QueueCommand(new cCommand_ValidateFPGA());
    }
}

// A device that already runs the wanted image, override file or built-in, skips the upload and
// goes straight to camera initialisation. The file read here serves the comparison only;
// InitializeFPGA reads it again for the upload.
void CameraRev27::ParseCameraStatus(const unsigned char* reply, int length) {
    mDeviceImageChecksum = ReportedImageChecksum(reply, length);
    std::vector<unsigned char> bytes;
    const bool overridden = ReadDeviceImageFile("camerarev27.bit", bytes, kMaxDeviceImageSize);
    const std::vector<unsigned char>& image = overridden ? bytes : mBuiltIn;
    if (mDeviceImageChecksum == Checksum16(image.data(), static_cast<int>(image.size()))) {
        QueueCommand(new cCommand_InitializeCamera());
    } else {
        QueueCommand(new cCommand_InitializeFPGA());
    }
}

void CameraRev27::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    ApplyDisplayName("Tamberel:Narrel #%d");
}

}  // namespace CameraLibrary
