#pragma once

#include "camera/FrameObject.h"
#include "camera/FrameSegment.h"
#include "camera/FrameTelemetry.h"
#include "core/Timecode.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace CameraLibrary {

class Bitmap;
class Camera;

// The two objects that one merge record of the segment grouping joins.
struct FrameMerge {
    FrameObject* a = nullptr;
    FrameObject* b = nullptr;
};

// Frame types.
enum FrameType {
    kFrameSegment = 0,
    kFrameGrayscale = 1,
    kFrameObject = 2,
    kFrameRawImage = 3,
    kFramePrecision = 4,
    kFramePrecisionVariant = 5,
    kFrameMJPEG = 6,
    kFrameUnknown = 101,
};

// One decoded camera frame: its 2D objects, the segments they were built
// from, an optional image, id, type, time and telemetry. A frame is one fixed
// block with fixed arrays, so decoding never allocates for objects, segments
// or merges. Each camera owns ten and lends them out by reference count.
//
// A frame is written only by the thread that took its pool index (the
// decoder) until it is delivered; afterwards it is read-only for its holders.
// The reference count is the only member changed by several threads.
class Frame {
public:
    static constexpr int kMaxObjects = 2000;
    static constexpr int kMaxSegments = 4000;
    static constexpr int kMaxMerges = 500;
    static constexpr int kPacketCopyCapacity = 4194816;

    // An empty frame: no objects, segments or merges, type 101, corrupt,
    // reference count 0, no packet copy and no image.
    Frame();
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Copies everything but the reference count, the pool identity and the
    // objects' frame pointers; segment and merge links are re-pointed into
    // this frame.
    void CopyFrom(const Frame& other);

    // Clears counts, id, telemetry, type (0), image-decoded flag, reference
    // count and MJPEG quality, and stamps the frame with the camera manager's
    // current time.
    void Reset();

    // Interlocked. When Release brings the count to 0 the camera gets the
    // frame's pool slot back.
    void AddRef();
    void Release();
    int RefCount() const { return mRefCount.load(); }

    int ObjectCount() const { return mObjectCount; }
    void SetObjectCount(int count);
    FrameObject* Object(int i) { return (i >= 0 && i < kMaxObjects) ? &mObjects[i] : nullptr; }
    int SegmentCount() const { return mSegmentCount; }
    void SetSegmentCount(int count);
    FrameSegment* Segment(int i) { return (i >= 0 && i < kMaxSegments) ? &mSegments[i] : nullptr; }
    int MergeCount() const { return mMergeCount; }
    void SetMergeCount(int count);
    FrameMerge* Merge(int i) { return (i >= 0 && i < kMaxMerges) ? &mMerges[i] : nullptr; }
    int PrecisionSegmentCount() const { return mPrecisionSegmentCount; }
    void SetPrecisionSegmentCount(int count);
    FrameSegment* PrecisionSegment(int i) {
        return (i >= 0 && i < kMaxSegments) ? &mPrecisionSegments[i] : nullptr;
    }
    // For 0 <= i < count: the last object moves over object i; the count drops.
    void RemoveObject(int i);

    int FrameID() const { return mFrameID; }
    void SetFrameID(int id) { mFrameID = id; }
    int FrameType() const { return mType; }
    void SetFrameType(int type) { mType = type; }
    CameraLibrary::Camera* Camera() const { return mCamera; }
    void SetCamera(CameraLibrary::Camera* camera) { mCamera = camera; }
    bool IsCorrupt() const { return mCorrupt; }
    void SetCorrupt(bool corrupt) { mCorrupt = corrupt; }
    bool IsEmpty() const { return mObjectCount == 0; }
    bool IsImageFrame() const { return mType == 1 || mType == 3 || mType == 6; }
    double TimeStamp() const { return mTimeStamp; }
    void SetTimeStamp(double seconds) { mTimeStamp = seconds; }
    int MJPEGQuality() const { return mMJPEGQuality; }
    void SetMJPEGQuality(int quality) { mMJPEGQuality = quality; }

    // Image. AllocateImage does nothing when the size is unchanged; otherwise
    // the old buffer goes and size bytes come (zero-filled and marked blank
    // with zeroFill). An allocation failure leaves no image. The first form
    // leaves the image's size unknown (ImageWidth and ImageHeight then give
    // the camera's frame size); the second records it, as the decoders do:
    // a decimated grey-scale frame is smaller than the camera's imager.
    void AllocateImage(int size, bool zeroFill);
    void AllocateImage(int width, int height, bool zeroFill);
    // Copies ImageDataSize() bytes and clears the blank flag.
    void SetImageData(const unsigned char* bytes);
    void ClearImage();
    // The image buffer was filled in place (by a decoder): no longer blank.
    void MarkImageWritten() { mImageBlank = false; }
    void FreeImage();
    unsigned char* ImageData() { return mImage.get(); }
    const unsigned char* ImageData() const { return mImage.get(); }
    int ImageDataSize() const { return mImageSize; }
    bool IsImageBlank() const { return mImageBlank; }
    bool IsImageDecoded() const { return mImageDecoded; }
    void SetImageDecoded(bool decoded) { mImageDecoded = decoded; }
    // The image's size when its decoder recorded it; else the camera's frame
    // size for this frame's type (0 without a camera).
    bool HasImageSize() const { return mImageWidth > 0 && mImageHeight > 0; }
    int ImageWidth() const;
    int ImageHeight() const;
    // Decodes a kept MJPEG packet into the image once; returns the image.
    unsigned char* DecompressImage();

    // Raw packet copy. A length of 0 frees it; lengths above 4,194,816 bytes
    // are not kept; bytes may be null (buffer only).
    void SetPacketData(const unsigned char* bytes, int length);
    const unsigned char* PacketData() const { return mPacketCopy.get(); }
    unsigned char* PacketData() { return mPacketCopy.get(); }
    int PacketDataSize() const { return mPacketCopyLength; }

    int MJPEGDataSize();
    int BuildJPEG(unsigned char* buffer, int size);

    // Telemetry of the synchronisation device.
    void SetTelemetryFlags(uint8_t flags) { mTelemetry.flags = flags; }
    uint8_t TelemetryFlags() const { return mTelemetry.flags; }
    bool HasTelemetry() const { return (mTelemetry.flags & 1) != 0; }
    bool TelemetryBit2() const { return HasTelemetry() && (mTelemetry.flags & 4); }
    bool TelemetryBit3() const { return HasTelemetry() && (mTelemetry.flags & 8); }
    void SetTimecode(int timecode, uint32_t subframeWord);
    int RawTimecode() const { return mTelemetry.timecode; }
    int Subframe() const { return mTelemetry.subframe; }
    uint8_t TimecodeFlag() const { return mTelemetry.timecodeFlag; }
    CameraLibrary::Timecode Timecode() const { return mTelemetry.Timecode(); }
    void SetTelemetryValues(int count, const int* values);
    int TelemetryValue(int i) const { return mTelemetry.Value(i); }
    void SetSyncValues(int value, int period, bool present);
    int SyncInputValue() const { return mTelemetry.syncInputValue; }
    int SyncInputPeriod() const { return mTelemetry.syncInputPeriod; }
    float SyncInputFrequency() const;
    bool SyncInputPresent() const { return mTelemetry.syncInputPresent; }
    void SetHardwareTimeStamp(int64_t ticks) { mTelemetry.hardwareTimeStamp = ticks; }
    int64_t HardwareTimeStamp() const { return mTelemetry.hardwareTimeStamp; }
    void SetHardwareTimeStampFrequency(int ticksPerSecond) {
        mTelemetry.hardwareTickRate = ticksPerSecond;
    }
    int HardwareTimeStampFrequency() const { return mTelemetry.hardwareTickRate; }
    bool HasHardwareTimeStamp() const { return mTelemetry.hardwareTickRate != 0; }
    void SetHardwareTimeStampValid(bool valid) { mTelemetry.hardwareTimeStampValid = valid; }
    bool IsHardwareTimeStampValid() const { return mTelemetry.hardwareTimeStampValid; }
    const FrameTelemetry& Telemetry() const { return mTelemetry; }

    // Frees the image of non-image frames, then removes objects whose position
    // is not finite and, when the camera has a mask, objects whose centre lies
    // on a blocked block.
    void RemoveMaskedObjects();
    // Smoothed focus measure of image frames, cubed; 0 for other frames.
    double Sharpness();
    // Draws the frame and its overlay into a bitmap of the frame's image size.
    void DrawInfo(Bitmap& bitmap);

    // The pool slot the owning camera gave this frame (-1 when not pooled).
    int PoolIndex() const { return mPoolIndex; }
    void SetPoolIndex(int index) { mPoolIndex = index; }

private:
    void DrawStatus(Bitmap& bitmap);

    FrameObject mObjects[kMaxObjects];
    int mObjectCount = 0;
    FrameSegment mSegments[kMaxSegments];
    int mSegmentCount = 0;
    FrameMerge mMerges[kMaxMerges];
    int mMergeCount = 0;
    FrameSegment mPrecisionSegments[kMaxSegments];
    int mPrecisionSegmentCount = 0;
    std::atomic<int32_t> mRefCount{0};
    int mFrameID = 0;
    bool mCorrupt = true;
    int mType = kFrameUnknown;
    CameraLibrary::Camera* mCamera = nullptr;
    double mTimeStamp = 0;
    double mSharpness = 0;
    std::unique_ptr<unsigned char[]> mPacketCopy;
    int mPacketCopyLength = 0;
    std::unique_ptr<unsigned char[]> mImage;
    int mImageSize = 0;
    // The image's rows and columns (0: not recorded).
    int mImageWidth = 0;
    int mImageHeight = 0;
    bool mImageBlank = false;
    bool mImageDecoded = false;
    int mMJPEGQuality = 0;
    FrameTelemetry mTelemetry;
    int mPoolIndex = -1;
};

}  // namespace CameraLibrary
