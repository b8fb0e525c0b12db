// CameraRev7 and CameraRev8: start-up, FPGA upload, settings and packets.

#include "camera/devices/CameraRev7.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/DeviceHelpers.h"
#include "camera/cBlockControlMask.h"
#include "camera/cCameraCommand.h"
#include "camera/devices/DeviceImageFiles.h"
#include "camera/devices/PrecisionDecoding.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace CameraLibrary {

// The weight table is zero below 32 and then rises linearly to 255, truncated: 32 gives 0, 143
// gives 126 and 255 gives 255. DecodePrecisionPacket passes it to the centroid refinement, and
// MapRegisterValue reads it too.
CameraRev7::CameraRev7() {
    for (int v = 0; v < 256; ++v)
        mWeights[v] = v < 32 ? 0 : static_cast<int>((v - 32) / 223.0f * 255.0f);
    mThreshold = 150;
    mExposure = 55;
    mIntensity = 15;
    SetMask(new cBlockControlMask(new cCameraLibraryBridge(this), kWidth, kHeight, 3));
}

// The command thread calls the virtual setting writers, so it has to stop while the object is
// still a CameraRev7 and its members exist. A derived class with its own overrides must stop it in
// its own destructor, as CameraRev8 does.
CameraRev7::~CameraRev7() {
    StopCommandThread();
}

void CameraRev7::DefaultLensRecord(LensRecord& out) {
    out.valid = 1;
    out.centerX = ImageWidth() / 2;
    out.centerY = ImageHeight() / 2;
    out.focalX = out.focalY = 759.0f;
    out.k1 = 0.0424f;
    out.k2 = 0.08109f;
    out.k3 = 0.0f;
}

// Built on the virtual DefaultLensRecord, so a revision that overrides the record changes both
// answers. Only the x focal length and the centre are carried over, not the radial coefficients.
void CameraRev7::DefaultLensParameters(LensParameters& out) {
    LensRecord record;
    DefaultLensRecord(record);
    out.focalLength = record.focalX;
    out.centerX = record.centerX;
    out.centerY = record.centerY;
}

// ---- camera ID ----

int CameraRev7::CameraID() {
    if (mHasCameraID) return mCameraID;
    cInputBase* input = Input();
    if (!input || input->HasFailed()) return 0;
    auto* command = new cCommand_CameraID();
    command->AddRef();  // our own reference while we poll
    QueueCommand(command);
    // Up to 20 sleeps of 10 ms. On the command thread this wait would hold up the very command it
    // waits for.
    for (int waited = 0; waited < 200 && !command->Done(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int id = 0;
    // Asked once more after the loop, so an answer that came during the last sleep still counts. A
    // timeout stores nothing: the caller gets 0 and the next call asks the device again.
    if (command->Done()) {
        id = command->CameraID();
        mCameraID = id;
        mHasCameraID = true;
    }
    command->Release();
    return id;
}

void CameraRev7::SetCameraID(int id) {
    // Each packet decoder calls this for every packet, so an unchanged ID must return here or the
    // log would gain a line per frame.
    if (mHasCameraID && id == mCameraID) return;
    char text[80];
    if (mHasCameraID) {
        std::snprintf(text, sizeof(text), "Camera #%d >> Camera ID Changed %d --> %d", Serial(),
                      mCameraID.load(), id);
    } else {
        std::snprintf(text, sizeof(text), "Camera #%d >> Camera ID Initialized to: %d (from camera)",
                      Serial(), id);
    }
    Log(text);
    mCameraID = id;
    mHasCameraID = true;
}

// ---- settings ----

void CameraRev7::SetContinuousIR(bool on) {
    if (on == mContinuousIR) return;
    mContinuousIR = on;
    // ApplyIntensity picks its table by this flag, so the unchanged intensity has to be sent again
    // for the new mode to reach the device.
    QueueCommand(new cCommand_SetIntensity(mIntensity));
}

bool CameraRev7::SetImagerOption(const char* name, double t) {
    struct Option {
        const char* name;
        int reg;
        double min, max;
    };
    static const Option kOptions[] = {
        {"acbrightness", 0xA5, 1, 64}, {"aecrate", 0xA6, 0, 15},  {"agcrate", 0xA9, 0, 15},
        {"aecfunc", 0xA8, 0, 0.34},    {"agcfunc", 0xAB, 0, 0.34}, {"aecshutter", 0xBD, 0, 2047},
        {"acpixels", 0xB0, 0, 65535},
    };
    if (!name) return false;
    for (const Option& option : kOptions) {
        if (strcasecmp(name, option.name) != 0) continue;
        // t is the position within the option's range, 0 for min and 1 for max, and the result is
        // truncated: "acbrightness" with t = 0.5 gives 1 + 63 * 0.5 = 32.5, sent as 32. Names
        // match regardless of case.
        WriteImagerRegister(option.reg,
                            static_cast<int>(option.min + (option.max - option.min) * t));
        return true;
    }
    return false;
}

// Divisor of the native rate that the chosen frame rate stands for: 4 up to 25, 2 up to 50, else
// 1. DecimationCode uses the same limits and returns this factor minus one, so the two must change
// together.
int CameraRev7::RateFactor() {
    if (mFrameRate <= 25) return 4;
    if (mFrameRate <= 50) return 2;
    return 1;
}

// The setting holds the factor minus one (1, 3, 7, 15); any other value counts as no decimation.
// Results are powers of two, which CheckFrameSequence relies on.
int CameraRev7::DecimationFactor() {
    switch (mFrameDecimation) {
        case 1:
            return 2;
        case 3:
            return 4;
        case 7:
            return 8;
        case 15:
            return 16;
        default:
            return 1;
    }
}

int CameraRev7::RequiredDecimation() {
    // Integer division: a native rate of 100 at frame rate 50 with decimation setting 3 gives 100
    // / (2 * 4) = 12.
    return NativeFrameRate() / (RateFactor() * DecimationFactor());
}

int CameraRev7::DecimationCode() {
    if (mFrameRate <= 25) return 3;
    if (mFrameRate <= 50) return 1;
    return 0;
}

bool CameraRev7::CheckFrameSequence(int frameID) {
    const int c = RateFactor() * DecimationFactor();
    if (c == 1 || !IsStarted()) return true;
    // c is a power of two, so c - 1 masks the remainder and the test passes when the IDs differ by
    // a multiple of c. With c = 4, 10 to 14 passes and 10 to 13 fails. Comparing low bytes
    // survives the wrap, since c is at most 64 and divides 256: 252 to 0 differs by 252, also a
    // multiple of 4. A gap of several whole steps passes as well.
    return ((c - 1) & std::abs((frameID & 0xFF) - (LastFrameID() & 0xFF))) == 0;
}

void CameraRev7::SendImagerWrite(int reg, int data) {
    const unsigned char bytes[6] = {0x23, 0x90, static_cast<unsigned char>(reg),
                                    static_cast<unsigned char>(data), 0x01, 0x3C};
    SendCommandBytes(bytes, 6);
}

// The second write goes to 0xF0 whatever the target is, so it must directly follow the write that
// names the register. Exposure 300 (0x012C) sends 0x01 to 0x0B, then 0x2C to 0xF0.
void CameraRev7::WriteImager16(int reg, int value) {
    SendImagerWrite(reg, (value >> 8) & 0xFF);
    SendImagerWrite(0xF0, value & 0xFF);
}

void CameraRev7::WriteImagerRegister(int reg, int value) {
    SendImagerWrite(reg, 0x00);
    SendImagerWrite(0xF0, value & 0xFF);
}

// Both switches share one imager register, gain in bit 1 and exposure in bit 0, so a change to
// either one rewrites both from the stored flags.
void CameraRev7::ApplyGainControl() {
    WriteImagerRegister(0xAF, (mAGC ? 2 : 0) | (mAEC ? 1 : 0));
}

void CameraRev7::ApplyExposure(int value) {
    BeginImagerBracket();
    WriteImager16(0x0B, value);
    EndImagerBracket();
}

void CameraRev7::ApplyIntensity(int value) {
    static const int kContinuous[16] = {0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
    static const int kStrobed[16] = {0, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15};
    // The stored intensity is used, not the argument, and clamped because it indexes the 16-entry
    // tables. Level 15 writes 7 in continuous mode and 15 in strobed mode; level 0 writes 0 in
    // both.
    const int i = std::clamp(mIntensity.load(), 0, 15);
    WriteRegister(4, 0x0F, mContinuousIR ? kContinuous[i] : kStrobed[i]);
}

void CameraRev7::ApplyShutterDelay(int value) {
    mShutterDelay = value;
    // The member keeps the caller's value while the register gets it divided and truncated: 80 /
    // 5.333 is just above 15 and is written as 15.
    WriteRegister(19, 0x0F, static_cast<int>(static_cast<float>(value) / 5.333f));
}

void CameraRev7::ApplyPrecisionCap(int value) {
    mPrecisionCap = value;
    WriteRegister(26, 0x0F, value / 8);
}

void CameraRev7::ApplyVideoType(int value) {
    // Other values return before anything is written, so the register and the frame size stay as
    // they were.
    if (value != 0 && value != 1 && value != 2 && value != 4) return;
    WriteRegister(3, 3, mVideoType);
    UpdateFrameSize();
}

// ---- start-up ----

const std::vector<unsigned char>& CameraRev7::BuiltInFPGAImage() {
    return mBuiltInImage.Get(BuiltInImageName());
}

void CameraRev7::UploadFPGAImage() {
    SetState(kStateInitializingFPGA);
    const FPGAUploadResult result =
        SendUSBFPGAImage(*this, BuiltInFPGAImage(), OverrideImageName(), UploadChunkLimit());
    // The flag is set here and not cleared on a later upload. It makes IsFirmwareCurrent accept
    // the device's checksum, which for an override file would not normally equal that of the
    // built-in image.
    if (result.custom) {
        mCustomBitstream = true;
        mCustomBitstreamDifference = result.difference;
    }
}

void CameraRev7::InitializeFPGA() {
    UploadFPGAImage();
    // Queued only after the upload has returned, so the check concerns the image just sent.
    QueueCommand(new cCommand_ValidateFPGA());
}

bool CameraRev7::IsFirmwareCurrent(const unsigned char* reply, int length) {
    if (mCustomBitstream) return true;
    // Reply bytes 3 and 4 hold the checksum, high byte first: 0x12, 0x34 reads as 0x1234.
    mDeviceImageChecksum =
        static_cast<uint16_t>(ReplyByte(reply, length, 3) << 8 | ReplyByte(reply, length, 4));
    const std::vector<unsigned char>& image = BuiltInFPGAImage();
    return mDeviceImageChecksum == Checksum16(image.data(), static_cast<int>(image.size()));
}

void CameraRev7::ParseCameraStatus(const unsigned char* reply, int length) {
    if (Serial() <= 56203) {
        const unsigned char bytes[6] = {0x23, 0x70, 0x00, 0x17, 0x00, 0x00};
        SendCommandBytes(bytes, 6);
    }
    mDeviceImageChecksum =
        static_cast<uint16_t>(ReplyByte(reply, length, 3) << 8 | ReplyByte(reply, length, 4));
    const std::vector<unsigned char>& image = BuiltInFPGAImage();
    const bool matches =
        mDeviceImageChecksum == Checksum16(image.data(), static_cast<int>(image.size()));
    // A device already holding the built-in image skips the upload and goes straight to camera
    // initialization. Variant 2 is uploaded at every start even when the checksum matches.
    if (!matches || ModelVariant() == 2) {
        QueueCommand(new cCommand_InitializeFPGA());
    } else {
        QueueCommand(new cCommand_InitializeCamera());
    }
}

void CameraRev7::QueueInitializeCamera() {
    const unsigned char startImager = 0x20;
    SendCommandBytes(&startImager, 1);
    QueueCommand(new cCommand_ValidateImagerConfig());
}

void CameraRev7::RequestConfigData() {
    ApplyVideoOff(1);
    StopDevice(true);
    const unsigned char reset = 0x13;
    SendCommandBytes(&reset, 1);
    const unsigned char request[2] = {0x17, 0x01};
    SendCommandBytes(request, 2);
}

void CameraRev7::InitializeImager() {
    BeginImagerBracket();
    WriteImager16(0x2B, 0x0001);
    EndImagerBracket();
}

void CameraRev7::InitializeSettings() {
    SetState(kStateInitializingSettings);
    mThresholdModeFlags[0] = mThresholdModeFlags[1] = false;
    mFrameRate = 100;
    InitializeImager();
    ApplyAGC(false);
    // Set directly rather than through a setter; the ApplyGainControl call that follows sends it
    // together with the gain flag.
    mAEC = false;
    ApplyGainControl();
    // Threshold and exposure are sent from their stored values, whereas frame rate, decimation,
    // window, precision cap and shutter delay go back to fixed defaults.
    ApplyThreshold(mThreshold);
    ApplyExposure(mExposure);
    ResetImagerRegister();
    ApplyFrameRate(100);
    ApplyFrameDecimation(0);
    // The window's corners are inclusive, hence the minus one: 639 and 479 for the full image.
    ApplyWindow(0, 0, ImageWidth() - 1, ImageHeight() - 1);
    ApplyGrayscaleDecimation(0);
    mPrecisionCap = 16000;
    mShutterDelay = 0;
    ApplyPrecisionCap(16000);
    ApplyShutterDelay(0);
    ClearBlockingMaskDevice();
    ApplyVideoType(0);
    WriteRegister(20, 0x0F, 0);
    ResetFramePool();
}

void CameraRev7::ApplyDisplayName(const char* format) {
    // The format must contain exactly one integer conversion, which receives the serial number.
    FormatName(format, Serial());
}

void CameraRev7::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    ApplyDisplayName(ModelVariant() == 2 ? "Lumet:NARREL #%d" : "Lumet #%d");
}

// ---- packets ----

bool CameraRev7::CheckPacket(const unsigned char* buffer, int length) {
    if (!buffer || length < kPacketHeaderBytes + kPacketTrailerBytes) return false;
    // The check byte is 0xAA XORed with header bytes 0 to 6. Bytes 1, 0, 0, 0, 0, 0, 5 give 0xAA ^
    // 0x01 ^ 0x05 = 0xAE.
    unsigned char check = 0xAA;
    for (int i = 0; i < 7; ++i) check ^= buffer[i];
    if (buffer[7] != check) {
        HealthMonitor().Report(kHealthHeaderCRCFail, 1.0, "Packet Header CRC Fail");
        return false;
    }
    const unsigned char* t = buffer + length - kPacketTrailerBytes;
    // The trailer counts all bytes before itself, header included: a full 640 x 480 grayscale
    // packet of 307212 bytes carries 307208. Going through unsigned to 64 bits keeps a count with
    // its top bit set positive and the addition below free of overflow.
    const int64_t count = static_cast<int64_t>(static_cast<uint32_t>(t[0] << 24 | t[1] << 16 |
                                                                     t[2] << 8 | t[3]));
    if (count + kPacketTrailerBytes != length) {
        HealthMonitor().Report(kHealthFooterCRCFail, 1.0, "Packet Length Fail");
        return false;
    }
    return true;
}

bool CameraRev7::CheckGrayscalePacketSize(const unsigned char* buffer, int length) {
    // One byte per pixel of the current frame size, not of the full imager: 320 x 240 needs 76800
    // + 12 = 76812 bytes.
    if (static_cast<int64_t>(length) ==
        static_cast<int64_t>(Width()) * Height() + kPacketHeaderBytes + kPacketTrailerBytes)
        return true;
    HealthMonitor().Report(kHealthGrayscaleSizeFail, 1.0, "Grayscale Packet Size Fail");
    return false;
}

namespace {

// Starts a frame of the given type from a packet's header: its ID is the
// packet's frame counter plus the device's decimation code.
void StartDecimatedFrame(Camera* camera, Frame* frame, const unsigned char* packet, int type) {
    frame->Reset();
    frame->SetFrameType(type);
    // The counter is 24 bits, high byte first: bytes 0, 1, 2 read as 258, and at frame rate 50 the
    // code 1 makes the ID 259.
    frame->SetFrameID((packet[4] << 16 | packet[5] << 8 | packet[6]) + camera->DecimationCode());
}

}  // namespace

// Expects a packet that passed CheckPacket: its minimum of 12 bytes keeps the payload length from
// going negative.
void CameraRev7::DecodeSegmentPacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    StartDecimatedFrame(this, frame, packet, kFrameSegment);
    DecodeSegments(frame, packet + kPacketHeaderBytes,
                   length - kPacketHeaderBytes - kPacketTrailerBytes);
}

void CameraRev7::DecodeGrayscalePacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    StartDecimatedFrame(this, frame, packet, kFrameGrayscale);
    if (CheckGrayscalePacketSize(packet, length)) {
        DecodeGrayscale(frame, packet + kPacketHeaderBytes,
                        length - kPacketHeaderBytes - kPacketTrailerBytes);
    } else {
        // Type and ID are already set, so a packet of the wrong size still yields an identifiable
        // frame, marked corrupt and without decoded pixels.
        frame->SetCorrupt(true);
    }
}

void CameraRev7::DecodeObjectPacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    StartDecimatedFrame(this, frame, packet, kFrameObject);
    DecodeObjects(frame, packet + kPacketHeaderBytes,
                  length - kPacketHeaderBytes - kPacketTrailerBytes);
}

// Turns 4-byte records into segments. Columns arrive as 1-based half pixels, so c = 11, d = 14
// covers pixels 5 to 6. The weight counts half pixels, here 4, and xSum is 22 * 4 = 88; xSum /
// weight is therefore four times the centre column, 4 * 5.5 = 22. Trailing bytes short of a full
// record are ignored.
bool CameraRev7::DecodeSegments(Frame* frame, const unsigned char* payload, int length) {
    // Records that cannot describe a run of this frame (reversed, or outside
    // the frame) are dropped rather than turned into absurd objects.
    const int width = Width(), height = Height();
    bool damaged = false;
    int count = 0;
    for (int offset = 0; offset + 4 <= length; offset += 4) {
        // Segments already stored are kept and still become objects; only the rest of the packet
        // is dropped.
        if (count == Frame::kMaxSegments) {
            HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
            break;
        }
        const unsigned char* s = payload + offset;
        // Byte 3 supplies the high bits: 1, 4, 7 for the start, 0, 3, 6 for the end and 2, 5 for
        // the row. With s[1] = 11 and s[3] = 0x02 the start is 11 + 256 = 267.
        const int c = s[1] + 256 * Bit(s[3], 1) + 512 * Bit(s[3], 4) + 1024 * Bit(s[3], 7);
        const int d = s[2] + 256 * Bit(s[3], 0) + 512 * Bit(s[3], 3) + 1024 * Bit(s[3], 6);
        const int row = s[0] + 256 * Bit(s[3], 2) + 512 * Bit(s[3], 5);
        const int start = (c - 1) >> 1, end = (d - 1) >> 1;
        // Once c is at least 1 and d at least c, start cannot be negative or beyond end, so
        // testing end against the width covers both columns.
        if (c < 1 || d < c || end >= width || row >= height) {
            damaged = true;
            continue;
        }
        FrameSegment* segment = frame->Segment(count++);
        segment->Set(start, row, end);
        segment->weight = static_cast<uint32_t>(d - c + 1);
        segment->xSum = static_cast<uint32_t>((c + d - 3) * (d - c + 1));
    }
    // Reported once per packet, however many records were dropped.
    if (damaged) HealthMonitor().Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
    frame->SetSegmentCount(count);
    BuildObjectsFromSegments(frame);
    FinishHalfResolutionObjects(frame);
    return true;
}

void CameraRev7::DecodePrecisionPacket(Frame* frame, unsigned char* packet, int length) {
    const int width = Width(), height = Height();
    const int index = frame->PoolIndex();
    PrecisionSlot& slot =
        (index >= 0 && index < kFramePoolSize) ? mPrecisionSlots[index] : mUnpooledPrecision;
    // Frames without a pool index share this slot, so nothing remembered in it may be applied to
    // the next one. Resetting it to not clean forces the full clear in step 2.
    if (&slot == &mUnpooledPrecision) slot = PrecisionSlot{{}, false, false};
    const int size = std::max(width, 0) * std::max(height, 0);

    // 1. Clean what the runs of this slot's last precision frame wrote.
    if (slot.precision && !slot.clean && frame->FrameType() == kFramePrecision &&
        frame->ImageData() && frame->ImageDataSize() == size) {
        for (const PrecisionRun& run : slot.runs) {
            const int64_t at = static_cast<int64_t>(run.y) * width + run.x;
            // Clips a run at the end of the image so that the memset stays inside the buffer.
            const int64_t n = std::min<int64_t>(run.bytes, size - at);
            if (at >= 0 && n > 0) std::memset(frame->ImageData() + at, 0, static_cast<size_t>(n));
        }
        slot.clean = true;
    }
    slot.runs.clear();
    slot.precision = true;

    // 2. A whole image of zeros.
    SetCameraID(packet[0]);
    StartDecimatedFrame(this, frame, packet, kFramePrecision);
    // Decided before AllocateImage, from the buffer the run cleaning worked on.
    const bool clean = slot.clean && frame->ImageData() && frame->ImageDataSize() == size;
    frame->AllocateImage(size, true);
    if (!clean && frame->ImageData()) std::memset(frame->ImageData(), 0, static_cast<size_t>(size));
    unsigned char* image = frame->ImageData();
    if (!image || size == 0) {
        frame->SetSegmentCount(0);
        slot.clean = false;
        return;
    }

    // 3. Runs: header x, y; pixels up to a zero byte.
    const int threshold = packet[8];
    bool overflow = false;
    const int count = DecodeRuns(frame, packet, 12, length - kPacketTrailerBytes, threshold, image,
                                 width, height, slot.runs, overflow);
    if (overflow) HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");

    // 4. Objects.
    frame->SetSegmentCount(count);
    // The image now holds pixels again; slot.runs lists where, for the next decode into this slot.
    slot.clean = false;
    BuildObjectsFromSegments(frame);
    FinishObjects(frame);

    // 5. Weighted centroids from the pixels around each small object.
    RefinePrecisionCentroids(frame, image, threshold, width, height, mWeights.data(), 100, 1024,
                             true);
}

// An override must also record in runs every stretch it writes to the image. Step 1 of
// DecodePrecisionPacket zeroes only those, so an unrecorded one would show up in a later frame.
int CameraRev7::DecodeRuns(Frame* frame, unsigned char* packet, int begin, int end,
                           int threshold, unsigned char* image, int width, int height,
                           std::vector<PrecisionRun>& runs, bool& overflow) {
    return DecodePrecisionRuns(frame, packet, begin, end, threshold, image, width, height, &runs,
                               kMaxPrecisionRuns, overflow);
}

// ---- CameraRev8 ----

CameraRev8::~CameraRev8() {
    // Stopped here as well as in the base destructor, before the overrides of this class stop
    // being reachable.
    StopCommandThread();
}

void CameraRev8::OpenDevice() {
    if (cInputBase* input = Input()) {
        // The mode has to be chosen before Open; without an input the call does nothing.
        input->SetOpenMode(true);
        input->Open();
    }
}

void CameraRev8::InitializeSettings() {
    CameraRev7::InitializeSettings();
    // Follows the base settings; the pipes are switched off when the configuration option is 1.
    if (cInputBase* input = Input()) input->EnableFramePipes(ConfigOption() != 1);
    WriteRegister(34, 0x10, 1);
}

void CameraRev8::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    ApplyDisplayName("DrumLET4 #%d");
    SetOutputBits(0x20, true);
}

void CameraRev8::SetOutputBits(int bits, bool on) {
    // The last byte names the output bits addressed and the middle one their new levels: 0x20 on
    // sends 0x10, 0x20, 0x20, and off sends 0x10, 0x00, 0x20.
    const unsigned char bytes[3] = {0x10, static_cast<unsigned char>(on ? bits : 0),
                                    static_cast<unsigned char>(bits)};
    SendCommandBytes(bytes, 3);
}

}  // namespace CameraLibrary
