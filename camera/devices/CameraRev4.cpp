// The oldest USB cameras: CameraRev4, CameraRev5 (64-byte segment reports)
// and CameraRev6.

#include "camera/devices/CameraRev4.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/DeviceHelpers.h"
#include "camera/FrameData.h"
#include "camera/cBlockControlMask.h"
#include "camera/cCameraCommand.h"
#include "camera/cCameraManagerServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace CameraLibrary {

namespace {

void FillLens(Camera& camera, LensParameters& out, float focal) {
    out.focalLength = focal;
    out.centerX = camera.ImageWidth() / 2;
    out.centerY = camera.ImageHeight() / 2;
}

// The exposure of the oldest imagers: two imager writes at address 0x40.
void SendOldImagerExposure(Camera& camera, int value) {
    // Splits the exposure into two bytes, the low one for 0x1C and the high one for 0x1D: 300 is
    // 0x012C, so 0x2C and 0x01 are sent. Bits above the lowest 16 are dropped.
    const unsigned char low[6] = {0x23, 0x40, 0x1C, static_cast<unsigned char>(value & 0xFF), 0, 0};
    const unsigned char high[6] = {0x23, 0x40, 0x1D,
                                   static_cast<unsigned char>((value >> 8) & 0xFF), 0, 0};
    camera.SendCommandBytes(low, 6);
    camera.SendCommandBytes(high, 6);
}

void SetWholeImage(Camera& camera, Window& imagerWindow, int width, int height) {
    // The window's corners are inclusive, hence the - 1: a width of 353 covers columns 0 to 352.
    imagerWindow.Set(0, 0, static_cast<uint16_t>(width - 1), static_cast<uint16_t>(height - 1));
    camera.UpdateFrameSize();
}

}  // namespace

// ---- SegmentReportCamera ----

SegmentReportCamera::SegmentReportCamera() {
    SetMask(new cBlockControlMask(new cCameraLibraryBridge(this), kWidth, kHeight, 3));
}

SegmentReportCamera::~SegmentReportCamera() {
    StopCommandThread();
}

// Sends the same three bytes as CameraRev5::SetOutputBits(0x80, false).
void SegmentReportCamera::ResetImagerRegister() {
    const unsigned char bytes[3] = {0x10, 0x00, 0x80};
    SendCommandBytes(bytes, 3);
}

void SegmentReportCamera::SetPlainName(const char* format) {
    FormatName(format, Serial());
}

// Makes sure a frame is being assembled. A frame already begun is kept, so it can grow over
// several buffers, and the counter advances just when a new one is taken. False means that the
// pool gave no frame, and callers then drop the rest of the buffer.
bool SegmentReportCamera::StartFrame() {
    if (mAssembling) return true;
    mAssembling = TakePoolFrame();
    if (!mAssembling) return false;
    mAssembling->Reset();
    mAssembling->SetFrameType(kFrameSegment);
    mAssembling->SetFrameID(mCounter++);
    mSegments = 0;
    mOverflowReported = false;
    return true;
}

// Needs a frame from a successful StartFrame, since the pointer is used unchecked. The segment
// count must be set before objects are built from the segments, and masked objects are removed
// before modules or receivers see the frame.
void SegmentReportCamera::EndFrame(const unsigned char* buffer, int length) {
    Frame* frame = mAssembling;
    // Cleared first, so that the next StartFrame takes a fresh frame instead of adding to this
    // one.
    mAssembling = nullptr;
    frame->SetSegmentCount(mSegments);
    BuildObjectsFromSegments(frame);
    FinishObjects(frame);
    frame->RemoveMaskedObjects();
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, buffer, length, true);
}

// Walks the buffer report by report. Each report has two leading bytes and then 4-byte records; a
// record becomes a segment of the current frame, and an all-zero record ends that frame. A frame
// without its end record stays open for the next buffer.
void SegmentReportCamera::ProcessFramePacket(unsigned char* buffer, int length) {
    HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    if (!IsStarted()) return;
    if (!buffer || length < 4) {
        HealthMonitor().Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
        if (!StartFrame()) return;
        // StartFrame may have returned a half-filled frame, so its segments are thrown away before
        // it is marked corrupt. Subclasses decide through EndsDamagedFrame whether it goes out now
        // or stays open.
        mAssembling->Reset();
        mAssembling->SetCorrupt(true);
        mSegments = 0;
        if (EndsDamagedFrame()) EndFrame(buffer, length);
        return;
    }
    OnBuffer();
    for (int report = 0; report < length; report += kReportBytes) {
        const int reportLength = std::min(kReportBytes, length - report);
        const unsigned char* r = buffer + report;
        OnReport(r, reportLength);
        // The length byte may claim up to 255 bytes: only the records that
        // lie inside this report and inside the buffer are read.
        const int claimed = (r[0] - 2) / 4;
        const int inside = (reportLength - 2) / 4;
        // A length byte of 255 claims 63 records, but a 64-byte report has room for (64 - 2) / 4 =
        // 15, so 15 are read. A length byte below 6 gives none.
        const int records = std::clamp(claimed, 0, std::max(inside, 0));
        for (int k = 0; k < records; ++k) {
            const unsigned char* s = r + 2 + 4 * k;
            if (!StartFrame()) return;
            // The end record is tested after StartFrame, so one that arrives with no frame open
            // still yields an empty frame.
            if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0) {
                EndFrame(buffer, length);
                if (EndsBufferWithFrame()) return;
                continue;
            }
            // The test comes before the write to keep the index inside the segment array. Further
            // records are skipped one by one rather than leaving the loop, because the end record
            // must still be found. The overflow is reported once per frame.
            if (mSegments == Frame::kMaxSegments) {
                if (!mOverflowReported)
                    HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
                mOverflowReported = true;
                continue;
            }
            int start = 0, row = 0, end = 0;
            DecodeRecord(s, start, row, end);
            // Records outside the image cannot be a run of it.
            if (start < 0 || end < start || end >= kWidth || row < 0 || row >= kHeight) continue;
            // The index moves on just for accepted records, so rejected ones leave no gaps.
            mAssembling->Segment(mSegments++)->Set(start, row, end);
        }
    }
}

// ---- CameraRev4 ----

CameraRev4::~CameraRev4() {
    StopCommandThread();
}

void CameraRev4::DefaultLensParameters(LensParameters& out) {
    FillLens(*this, out, 585.0f);
}

void CameraRev4::Attach(cInputBase* input) {
    // The input is in place before the first command is queued, as the command thread may run it
    // at once.
    SetInput(input);
    QueueCommand(new cCommand_Open());
    QueueCommand(new cCommand_TurnVideoOff());
    QueueCommand(new cCommand_ReadConfigData());
}

void CameraRev4::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    if (HardwareType() == 2) {
        SetPlainName("DrumLET3 #%d");
    } else if (HardwareType() == 4) {
        SetPlainName("Kalvior3 #%d");
    } else {
        SetPlainName("Hollin3 #%d");
    }
    // InitializeSettings sets its own state, so the initialized state has to be set after it
    // returns.
    InitializeSettings();
    SetState(kStateInitialized);
}

void CameraRev4::InitializeSettings() {
    SetState(kStateInitializingSettings);
    // These values are stored here without being sent; the output bits below do go to the device.
    mThreshold = 150;
    mExposure = 55;
    mIntensity = 15;
    mThresholdModeFlags[0] = mThresholdModeFlags[1] = false;
    SetWholeImage(*this, mImagerWindow, kWidth, kHeight);
    SetOutputBits(0x70, false);
}

void CameraRev4::SetOutputBits(int bits, bool on) {
    const unsigned char bytes[3] = {0x10, static_cast<unsigned char>(on ? 0xFF : 0x00),
                                    static_cast<unsigned char>(bits)};
    SendCommandBytes(bytes, 3);
}

void CameraRev4::ApplyIntensity(int value) {
    const unsigned char bytes[3] = {0x10, 0x80, 0x80};
    SendCommandBytes(bytes, 3);
}

void CameraRev4::ApplyExposure(int value) {
    SendOldImagerExposure(*this, value);
}

// The fourth byte supplies bit 8 of each position, and fixed offsets are then taken off. Bytes
// 100, 50, 60 and 0xC0 give start 50 + 256 - 42 = 264, row 100 - 12 = 88 and end 60 + 256 - 42 =
// 274. Results can be negative; ProcessFramePacket rejects those.
void CameraRev4::DecodeRecord(const unsigned char* s, int& start, int& row, int& end) {
    start = s[1] + 256 * Bit(s[3], 7) - 42;
    row = s[0] + 256 * Bit(s[3], 5) - 12;
    end = s[2] + 256 * Bit(s[3], 6) - 42;
}

void CameraRev4::OnReport(const unsigned char* report, int length) {
    // Takes bits 2 and 3 when the upper half of the byte is 1: 0x1C stores 0x0C, while 0x2C leaves
    // the old flags.
    if (length > 1 && (report[1] & 0xF0) == 0x10) mByte0Flags = report[1] & 0x0C;
}

// ---- CameraRev5 ----

CameraRev5::~CameraRev5() {
    StopCommandThread();
}

void CameraRev5::DefaultLensParameters(LensParameters& out) {
    FillLens(*this, out, 425.0f);
}

// Columns arrive with 11 bits at twice the image's resolution, hence the halving. Bytes 100, 150,
// 200 and 0xD8 give start (150 + 768 - 74) / 2 = 422, row 89 and end (200 + 768 - 74) / 2 = 447.
// The shift rounds down, so -1 stays negative and is rejected, where a division would give 0.
void CameraRev5::DecodeRecord(const unsigned char* s, int& start, int& row, int& end) {
    start = (s[1] + 256 * Bit(s[3], 7) + 512 * Bit(s[3], 4) + 1024 * Bit(s[3], 1) - 74) >> 1;
    row = s[0] + 256 * Bit(s[3], 5) + 512 * Bit(s[3], 2) - 11;
    end = (s[2] + 256 * Bit(s[3], 6) + 512 * Bit(s[3], 3) + 1024 * Bit(s[3], 0) - 74) >> 1;
}

void CameraRev5::OnBuffer() {
    // Runs before the buffer's records are read, so a frame spread over several buffers ends up
    // with the time of the last one.
    if (Frame* frame = AssemblingFrame()) frame->SetTimeStamp(CameraManagerTimeStamp());
}

// Fills a frame from segments that are already decoded. A pooled frame is delivered from here and
// null is returned, so null does not mean failure in that case; otherwise the caller receives the
// frame and owns it.
Frame* CameraRev5::ProcessFrameData(FrameData& data, bool pooled) {
    AddDataRateSample(32 * data.SegmentCount());
    HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    std::unique_ptr<Frame> owned;
    Frame* frame = FrameToFill(pooled, owned);
    if (!frame) return nullptr;
    frame->Reset();
    if (data.IsCorrupt()) {
        HealthMonitor().Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
        frame->SetFrameType(kFrameUnknown);
        frame->SetCorrupt(true);
    } else {
        frame->SetFrameType(data.Type());
        frame->SetFrameID(data.FrameID());
        const unsigned char* segments = data.Segments();
        // Missing segments or a negative count give an empty frame, and a count above the frame's
        // capacity is cut to it.
        const int count = segments ? std::clamp(data.SegmentCount(), 0, Frame::kMaxSegments) : 0;
        for (int i = 0; i < count; ++i) {
            FrameSegment* segment = frame->Segment(i);
            std::memcpy(static_cast<void*>(segment), segments + i * FrameData::kSegmentBytes,
                        FrameData::kSegmentBytes);
            // The raw copy also brought over pointer values that mean nothing in this frame, so
            // both are cleared before objects are built.
            segment->next = nullptr;
            segment->object = nullptr;
        }
        frame->SetSegmentCount(count);
        BuildObjectsFromSegments(frame);
        FinishObjects(frame);
    }
    frame->SetTimeStamp(data.TimeStamp());
    frame->RemoveMaskedObjects();
    frame->SetPacketData(nullptr, 0);
    // An undeliverable frame is not released, so the unique_ptr destroys it on return.
    if (!pooled) return IsFrameDeliverable(frame) ? owned.release() : nullptr;
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, nullptr, 0, false);
    return nullptr;
}

void CameraRev5::InitializeFPGA() {
    SetState(kStateInitializingFPGA);
    SendUSBFPGAImage(*this, BuiltInFPGAImage(), nullptr, 60);
    WriteRegister(5, 0x10, 0x1000);
    RequestCameraStatus();
    const unsigned char end = 0x20;
    SendCommandBytes(&end, 1);
    QueueCommand(new cCommand_InitializeCamera());
}

void CameraRev5::ParseCameraStatus(const unsigned char* reply, int length) {
    // The checksum is kept and then compared against the built-in image by the helper, which
    // queues the next start-up step.
    mDeviceImageChecksum = ReportedImageChecksum(reply, length);
    QueueStepAfterFirmwareCheck(*this, mDeviceImageChecksum, BuiltInFPGAImage());
}

void CameraRev5::Shutdown() {
    ResetImagerRegister();
    ShowNumber(false, 0);
    const unsigned char stop = 0x1B;
    SendCommandBytes(&stop, 1);
    // The input is taken away last, since the commands above still need it. Without an input the
    // state still becomes disconnected.
    if (cInputBase* input = TakeInput()) input->Close();
    SetState(kStateDisconnected);
}

void CameraRev5::SetModelName() {
    mImageWidth = kWidth;
    mImageHeight = kHeight;
    Set(0, 0, kWidth - 1, kHeight - 1);
    SetPlainName("Hollin4 #%d");
}

void CameraRev5::InitializeSettings() {
    SetState(kStateInitializingSettings);
    mThreshold = 150;
    mExposure = 55;
    mIntensity = 15;
    mThresholdModeFlags[0] = mThresholdModeFlags[1] = false;
    SetWholeImage(*this, mImagerWindow, kWidth, kHeight);
    ResetFramePool();
}

void CameraRev5::SetOutputBits(int bits, bool on) {
    // The third byte names the bits to change and the second gives their new values: 0x70 off
    // sends 0x00, 0x70. CameraRev4 sends 0xFF for on instead of the bits themselves.
    const unsigned char bytes[3] = {0x10, static_cast<unsigned char>(on ? bits : 0),
                                    static_cast<unsigned char>(bits)};
    SendCommandBytes(bytes, 3);
}

void CameraRev5::SetOutputState(int state) {
    // The state is sent unshifted, so its bits must already stand at 0x10, 0x20 and 0x40.
    const unsigned char bytes[3] = {0x10, static_cast<unsigned char>(state), 0x70};
    SendCommandBytes(bytes, 3);
}

void CameraRev5::ApplyIntensity(int value) {
    mIntensity = value;
    // The device is told just on or off: 0 or less clears bit 0x80, and any higher value sets it.
    // The number itself stays in mIntensity.
    if (value < 1) {
        SetOutputBits(0x80, false);
        return;
    }
    const unsigned char bytes[3] = {0x10, 0x80, 0x80};
    SendCommandBytes(bytes, 3);
    SetOutputBits(0x80, true);
}

// ---- CameraRev6 ----

CameraRev6::CameraRev6() {
    SetMask(new cBlockControlMask(new cCameraLibraryBridge(this), 353, 288, 3));
}

CameraRev6::~CameraRev6() {
    StopCommandThread();
}

void CameraRev6::SetModelName() {
    mImageWidth = 353;
    mImageHeight = 288;
    Set(0, 0, 352, 287);
    FormatName("Dunmarl #%d", Serial());
}

void CameraRev6::InitializeSettings() {
    SetState(kStateInitializingSettings);
    mThreshold = 150;
    mExposure = 55;
    mIntensity = 15;
    mFrameRate = 100;
    mThresholdModeFlags[0] = mThresholdModeFlags[1] = false;
    // Unlike CameraRev5, which just stores its defaults, this camera also applies threshold,
    // exposure, frame rate, decimation and video type here.
    ApplyThreshold(150);
    ApplyExposure(55);
    ResetImagerRegister();
    ApplyFrameRate(100);
    ApplyFrameDecimation(0);
    ApplyGrayscaleDecimation(0);
    SetWholeImage(*this, mImagerWindow, 353, 288);
    ApplyVideoType(0);
    ResetFramePool();
}

void CameraRev6::ApplyExposure(int value) {
    SendOldImagerExposure(*this, value);
}

}  // namespace CameraLibrary
