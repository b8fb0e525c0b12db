// CameraRev9 and CameraRev18 ("Hollin5").

#include "camera/devices/CameraRev9.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/DeviceHelpers.h"
#include "camera/FrameData.h"
#include "camera/FrameObject.h"
#include "camera/cBlockControlMask.h"
#include "camera/cCameraCommand.h"
#include "camera/devices/PrecisionDecoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace CameraLibrary {

CameraRev9::CameraRev9() {
    // Values below 32 weigh nothing and the rest are stretched linearly, so 32 maps to 0, 100 to
    // 77 and 255 to 255. RefinePrecisionCentroids uses this table as pixel weights, and
    // MapRegisterValue answers from it too.
    for (int v = 0; v < 256; ++v)
        mWeights[v] = v < 32 ? 0 : static_cast<int>((v - 32) / 223.0f * 255.0f);
    SetMask(new cBlockControlMask(new cCameraLibraryBridge(this), kWidth, kHeight, 3));
}

CameraRev9::~CameraRev9() {
    // Stops the thread while this class's members and overrides still exist; they are gone once
    // the base destructor runs.
    StopCommandThread();
}

void CameraRev9::DefaultLensParameters(LensParameters& out) {
    out.focalLength = 630.0f;
    out.centerX = ImageWidth() / 2;
    out.centerY = ImageHeight() / 2;
}

// ---- packets ----

bool CameraRev9::CheckPacket(const unsigned char* buffer, int length) {
    // The length test comes first because the trailer is located from the end, so a shorter buffer
    // would be read outside its bounds.
    if (!buffer || length < kPacketHeaderBytes + kPacketTrailerBytes) return false;
    // The check byte is the XOR of the first three bytes and 0xAA: a header starting 05 00 00
    // needs AF as its fourth byte.
    if (buffer[3] != (buffer[0] ^ buffer[1] ^ buffer[2] ^ 0xAA)) return false;
    const unsigned char* t = buffer + length - kPacketTrailerBytes;
    // The trailing count is big-endian and covers only the bytes between header and trailer, so a
    // 20-byte packet must end in 12. It is widened to 64 bits so that adding 8 to a huge count
    // cannot wrap round to a plausible length.
    const int64_t count = static_cast<uint32_t>(t[0] << 24 | t[1] << 16 | t[2] << 8 | t[3]);
    return count + 8 == length;
}

// Turns the frame into an empty, corrupt one instead of dropping it, so the receiving side still
// gets a frame for the damaged packet. The type is set to unknown only when at least a whole
// header arrived.
void CameraRev9::MarkDamaged(Frame* frame, int length) {
    HealthMonitor().Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
    frame->Reset();
    if (length > 3) frame->SetFrameType(kFrameUnknown);
    frame->SetCorrupt(true);
}

bool CameraRev9::Dispatch(Frame* frame, unsigned char* packet, int length) {
    const int type = packet[2];
    bool decoded = true;
    switch (type) {
        case 0:
            DecodeSegmentPacket(frame, packet, length);
            break;
        case 3:
            // The assembly image is created on the first raw piece and starts at zero, so phases
            // that have not arrived yet show as black.
            if (!mAssembly) {
                mAssembly = std::make_unique<unsigned char[]>(kWidth * kHeight);
                std::memset(mAssembly.get(), 0, kWidth * kHeight);
            }
            DecodeRawImagePacket(frame, packet, length);
            break;
        case 4:
            DecodePrecisionPacket(frame, packet, length);
            break;
        case 5:
            DecodePrecisionPacket2(frame, packet, length);
            break;
        default:
            decoded = false;
            break;
    }
    // Any other packet type, even an unknown one, ends the raw image in progress, and the next raw
    // piece starts from zeros. Damaged packets never get here and leave the assembly as it is.
    if (type != 3) mAssembly.reset();
    return decoded;
}

// Decodes straight into a pool frame. A packet of unknown type gives its slot back and delivers
// nothing, while a damaged packet is still delivered, marked corrupt. When no pool frame is free
// the packet is dropped.
void CameraRev9::ProcessFramePacket(unsigned char* buffer, int length) {
    HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    if (!IsStarted()) return;
    Frame* frame = TakePoolFrame();
    if (!frame) return;
    if (buffer && length >= 8 && CheckPacket(buffer, length)) {
        if (!Dispatch(frame, buffer, length)) {
            ReleaseFrameSlot(frame);
            return;
        }
    } else {
        MarkDamaged(frame, length);
    }
    frame->RemoveMaskedObjects();
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, buffer, length, true);
}

// Serves two kinds of caller. With pooled set, the frame goes out through DeliverPooledFrame and
// the result is null; otherwise the caller receives the frame and owns it. Null therefore does not
// by itself mean failure.
Frame* CameraRev9::ProcessFrameData(FrameData& data, bool pooled) {
    unsigned char* packet = data.Data();
    const int length = data.DataSize();
    TapIncomingData(packet, length);
    AddDataRateSample(length);
    HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    std::unique_ptr<Frame> owned;
    Frame* frame = FrameToFill(pooled, owned);
    if (!frame) return nullptr;
    if (packet && length >= 8 && CheckPacket(packet, length)) {
        Dispatch(frame, packet, length);
    } else {
        MarkDamaged(frame, length);
    }
    frame->SetTimeStamp(data.TimeStamp());
    frame->RemoveMaskedObjects();
    if (pooled) {
        ShowFrameToModules(frame);
        DeliverPooledFrame(frame, packet, length, true);
        return nullptr;
    }
    // An undeliverable frame is destroyed here by the owned pointer.
    if (!IsFrameDeliverable(frame)) return nullptr;
    if (KeepPacketData()) {
        frame->SetPacketData(packet, length);
    } else {
        frame->SetPacketData(nullptr, 0);
    }
    return owned.release();
}

void CameraRev9::DecodeSegmentPacket(Frame* frame, unsigned char* packet, int length) {
    frame->Reset();
    frame->SetFrameType(kFrameSegment);
    frame->SetFrameID(packet[0]);
    // Only the bytes between header and trailer are records, and a last piece shorter than 4 bytes
    // is ignored.
    const int payload = length - kPacketHeaderBytes - kPacketTrailerBytes;
    int count = 0;
    for (int offset = 0; offset + 4 <= payload; offset += 4) {
        // Checked before a record is read, so the overflow is reported only when more data follows
        // a full segment table.
        if (count == Frame::kMaxSegments) {
            HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
            break;
        }
        const unsigned char* s = packet + kPacketHeaderBytes + offset;
        // Byte 3 holds the high bits of both columns and the row. Columns are sent in half pixels,
        // 11 bits wide, and the product is cut to a whole pixel. The record 10, 200, 220, 0xC0
        // gives start (200 + 256) / 2 = 228, end (220 + 256) / 2 = 238 and row 10.
        const int start =
            static_cast<int>((s[1] + 256 * Bit(s[3], 7) + 512 * Bit(s[3], 4) + 1024 * Bit(s[3], 1)) * 0.5);
        const int end =
            static_cast<int>((s[2] + 256 * Bit(s[3], 6) + 512 * Bit(s[3], 3) + 1024 * Bit(s[3], 0)) * 0.5);
        // Two separate bits each add 256, so with both set the row is at least 512 and the record
        // is dropped below.
        const int row = s[0] + 256 * (Bit(s[3], 2) + Bit(s[3], 5));
        // Records that cannot be a run of the image are dropped.
        if (end < start || end >= kWidth || row >= kHeight) continue;
        frame->Segment(count++)->Set(start, row, end);
    }
    frame->SetSegmentCount(count);
    BuildObjectsFromSegments(frame);
    FinishObjects(frame);
}

void CameraRev9::DecodePrecisionPacket(Frame* frame, unsigned char* packet, int length) {
    const int width = Width(), height = Height();
    const int size = std::max(width, 0) * std::max(height, 0);
    // 1. Clean around the objects this slot's last precision frame held.
    const bool clean = frame->FrameType() == kFramePrecision && frame->ImageData() &&
                       frame->ImageDataSize() == size;
    if (clean) {
        unsigned char* image = frame->ImageData();
        // This has to run before Reset, because it needs the object list of the previous frame.
        for (int i = 0; i < frame->ObjectCount(); ++i) {
            FrameObject* object = frame->Object(i);
            // Right and bottom are exclusive in the loop below, so an object over columns 100 to
            // 110 has columns 98 to 112 cleared: two extra on either side.
            const int left = std::max(object->Left() - 2, 0);
            const int right = std::min(object->Right() + 3, width - 1);
            const int top = std::max(object->Top() - 2, 0);
            const int bottom = std::min(object->Bottom() + 3, height - 1);
            for (int y = top; y < bottom; ++y)
                if (right > left) std::memset(image + y * width + left, 0, right - left);
        }
    }
    // 2. A whole image of zeros.
    frame->Reset();
    frame->SetFrameType(kFramePrecision);
    frame->SetFrameID(packet[0]);
    frame->AllocateImage(size, true);
    unsigned char* image = frame->ImageData();
    if (!image || size == 0) return;
    // After a partial clean this is skipped, which relies on AllocateImage leaving the existing
    // pixels in place.
    if (!clean) std::memset(image, 0, static_cast<size_t>(size));
    // 3. Runs from byte 8 to the packet's last byte.
    const int threshold = packet[4];
    bool overflow = false;
    const int count = DecodePrecisionRuns(frame, packet, 8, length, threshold, image, width,
                                          height, nullptr, 0, overflow);
    if (overflow) HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
    frame->SetSegmentCount(count);
    BuildObjectsFromSegments(frame);
    FinishObjects(frame);
    // Must follow FinishObjects, as it replaces the moments of finished objects. Only the first 25
    // objects are looked at, and those with an area of 400 or more keep their segment centroid.
    RefinePrecisionCentroids(frame, image, threshold, width, height, mWeights.data(), 25, 400,
                             false);
}

// Here the device has already summed the grey values: each run brings its own moment and weight,
// so no image is allocated and FinishWeightedObjects takes the place of the pixel refinement.
void CameraRev9::DecodePrecisionPacket2(Frame* frame, unsigned char* packet, int length) {
    frame->Reset();
    frame->SetFrameType(kFramePrecisionVariant);
    frame->SetFrameID(packet[0]);
    const int width = Width(), height = Height();
    const int payload = length - kPacketHeaderBytes - kPacketTrailerBytes;
    int count = 0;
    for (int offset = 0; offset + 8 <= payload; offset += 8) {
        if (count == Frame::kMaxSegments) {
            HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
            break;
        }
        const unsigned char* p = packet + kPacketHeaderBytes + offset;
        // A record packs 64 bits, high bits first: start 10, row 9, run length 10, moment 20,
        // weight 15. Bytes 19 0A 81 40 (hex) give start 100, row 84 and run 40, stored as columns
        // 100 to 139.
        const int start = p[0] << 2 | p[1] >> 6;
        const int row = (p[1] & 0x3F) << 3 | p[2] >> 5;
        const int run = (p[2] & 0x1F) << 5 | p[3] >> 3;
        const uint32_t moment = static_cast<uint32_t>((p[3] & 7) << 17 | p[4] << 9 | p[5] << 1 | p[6] >> 7);
        const uint32_t weight = static_cast<uint32_t>((p[6] & 0x7F) << 8 | p[7]);
        // A run may end exactly at the right edge. Empty runs are dropped because their end would
        // lie before their start.
        if (start >= width || row >= height || start + run > width || run < 1) continue;
        FrameSegment* segment = frame->Segment(count++);
        segment->Set(start, row, start + run - 1);
        segment->xSum = moment;
        segment->weight = weight;
    }
    frame->SetSegmentCount(count);
    BuildObjectsFromSegments(frame);
    FinishWeightedObjects(frame);
}

// Each piece updates the shared assembly and then yields a full frame of everything gathered so
// far, so a complete picture needs all 192 pieces. A piece carries at most 160 x 10 = 1600 bytes,
// and 192 x 1600 is exactly 640 x 480.
void CameraRev9::DecodeRawImagePacket(Frame* frame, unsigned char* packet, int length) {
    frame->Reset();
    frame->SetFrameType(kFrameRawImage);
    frame->SetFrameID(packet[0]);
    const int width = Width(), height = Height();
    // The assembly has the fixed full size, so a frame of other dimensions must not be indexed
    // into it. Dispatch creates the buffer before calling.
    if (!mAssembly || width != kWidth || height != kHeight) return;
    const int k = packet[4];
    // With k = 0x45 the row phase is 1 and the column phase 5: the bytes fill row 1 at columns 5,
    // 69, 133 and so on, then row 4.
    const int rowPhase = k >> 6, columnPhase = k & 0x3F;
    // The data bytes run from byte 4 (k itself is the first) to the trailing
    // count; a piece with fewer leaves the rest of its phase as it was.
    int next = kPacketHeaderBytes;
    const int end = length - kPacketTrailerBytes;
    for (int g = 0; g < height / 3 && next < end; ++g) {
        const int row = rowPhase + 3 * g;
        for (int i = 0; i < width / 64 && next < end; ++i) {
            const unsigned char value = packet[next++];
            // Row phase 3 would reach past the last row: those bytes are skipped.
            if (row < height) mAssembly[row * width + 64 * i + columnPhase] = value;
        }
    }
    frame->AllocateImage(width * height, false);
    // The frame gets its own copy, since later pieces go on changing the assembly.
    if (frame->ImageData()) std::memcpy(frame->ImageData(), mAssembly.get(), width * height);
}

// ---- start-up and settings ----

void CameraRev9::InitializeFPGA() {
    SetState(kStateInitializingFPGA);
    const FPGAUploadResult result =
        SendUSBFPGAImage(*this, BuiltInFPGAImage(), OverrideImageName(), 60);
    // The members are touched only when an override file was sent; otherwise they keep their
    // earlier values.
    if (result.custom) {
        mCustomBitstream = true;
        mCustomBitstreamDifference = result.difference;
    }
    WriteRegister(5, 0x10, 0x1000);
    RequestCameraStatus();
    const unsigned char end = 0x20;
    SendCommandBytes(&end, 1);
    QueueCommand(new cCommand_InitializeCamera());
}

void CameraRev9::RequestConfigData() {
    for (unsigned char byte : {0x12, 0x13, 0x17}) SendCommandBytes(&byte, 1);
}

void CameraRev9::ParseCameraStatus(const unsigned char* reply, int length) {
    mDeviceImageChecksum = ReportedImageChecksum(reply, length);
    // A device that already reports the built-in image's checksum goes on to camera
    // initialization; any other is sent through InitializeFPGA.
    QueueStepAfterFirmwareCheck(*this, mDeviceImageChecksum, BuiltInFPGAImage());
}

void CameraRev9::InitializeSettings() {
    SetState(kStateInitializingSettings);
    mThreshold = 150;
    // ApplyExposure only sends the value, so the member has to be set here as well.
    mExposure = 399;
    mIntensity = 10;
    ApplyThreshold(150);
    ApplyExposure(399);
    ApplyIntensity(10);
    SetOutputBits(0x33, false);
    // 255 selects stored level 0, see SetOutputLevel.
    SetOutputLevel(255);
    ClearBlockingMaskDevice();
    ApplyVideoType(5);
    // Comes after ApplyVideoType, which updates the frame size.
    ResetFramePool();
}

void CameraRev9::SetModelName() {
    mFrameDecimation = 0;
    mGrayscaleDecimation = 0;
    mFrameRate = 120;
    mExposure = 399;
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    ApplyIntensity(10);
    ApplyExposure(399);
    // The window corners are inclusive, hence 639 and 479.
    mImagerWindow.Set(0, 0, kWidth - 1, kHeight - 1);
    UpdateFrameSize();
    FormatName("Hollin5 #%d", Serial());
}

void CameraRev9::Shutdown() {
    // All commands must go out before the input is taken and closed below.
    ResetImagerRegister();
    ShowNumber(false, 0);
    const unsigned char stop = 0x1B;
    SendCommandBytes(&stop, 1);
    if (cInputBase* input = TakeInput()) input->Close();
    SetState(kStateDisconnected);
}

void CameraRev9::WriteOutputs() {
    // Bits and level share one register, so each change writes both. Level 2 with bits 0x33 sends
    // 0x233; bits above the low byte are stored but not sent.
    WriteRegister(4, 0x10, mOutputLevel << 8 | (mOutputBits & 0xFF));
}

void CameraRev9::SetOutputBits(int bits, bool on) {
    if (on) {
        mOutputBits = static_cast<uint16_t>(mOutputBits | bits);
    } else {
        mOutputBits = static_cast<uint16_t>(mOutputBits & ~bits);
    }
    WriteOutputs();
}

// Replaces all the bits at once, where SetOutputBits changes only those named.
void CameraRev9::SetOutputState(int state) {
    mOutputBits = static_cast<uint16_t>(state);
    WriteOutputs();
}

void CameraRev9::SetOutputLevel(int value) {
    // The scale is inverted in four steps of 64: 0 to 63 gives level 3 and 192 or more gives 0.
    // Values outside 0 to 255 fall into the end steps.
    if (value < 64) {
        mOutputLevel = 3;
    } else if (value < 128) {
        mOutputLevel = 2;
    } else if (value < 192) {
        mOutputLevel = 1;
    } else {
        mOutputLevel = 0;
    }
    WriteOutputs();
}

void CameraRev9::ApplyVideoOff(int value) {
    const unsigned char off[2] = {0x14, 0x01};
    const unsigned char reset[2] = {0x12, 0x01};
    const unsigned char clear[2] = {0x13, 0x01};
    // The off command is sent five times before and five times after the other two, and the pauses
    // block the caller for at least 60 ms.
    for (int i = 0; i < 5; ++i) SendCommandBytes(off, 2);
    SleepMs(10);
    SendCommandBytes(reset, 2);
    SendCommandBytes(clear, 2);
    for (int i = 0; i < 5; ++i) SendCommandBytes(off, 2);
    SleepMs(50);
}

void CameraRev9::ApplyExposure(int value) {
    // The value is limited to 0 to 479 and sent as two commands, high byte first: 399 is 0x18F, so
    // 0x01 and then 0x8F.
    const int e = std::clamp(value, 0, 479);
    const unsigned char high[6] = {0x23, 0x42, 0x08, static_cast<unsigned char>(e >> 8), 0, 0};
    const unsigned char low[6] = {0x23, 0x42, 0x10, static_cast<unsigned char>(e & 0xFF), 0, 0};
    SendCommandBytes(high, 6);
    SendCommandBytes(low, 6);
}

void CameraRev9::ApplyIntensity(int value) {
    mIntensity = value;
    // Half the value goes into the upper byte and bit 0 is set for any positive value: 10 and 11
    // both send 0x501, while zero or less sends 0.
    WriteRegister(9, 0x10, value > 0 ? ((value >> 1) << 8 | 1) : 0);
}

void CameraRev9::ApplyVideoType(int value) {
    WriteRegister(3, 0x10, mVideoType);
    UpdateFrameSize();
}

void CameraRev9::ResetImagerRegister() {
    const unsigned char bytes[3] = {0x10, 0x00, 0x80};
    SendCommandBytes(bytes, 3);
}

// ---- CameraRev18 ----

CameraRev18::~CameraRev18() {
    // Stops the thread before the object turns into a plain CameraRev9, whose image names differ.
    // The base destructor calls it again.
    StopCommandThread();
}

}  // namespace CameraLibrary
