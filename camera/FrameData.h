#pragma once

#include "camera/FrameTelemetry.h"

#include <cstdint>
#include <memory>

namespace Core {
class cSerializer;
}

namespace CameraLibrary {

class Frame;

// The storable form of one camera frame, written into takes and replayed
// through the camera's decoders. Kinds: 0 and 2 hold the raw packet in data;
// 1 holds full 72-byte objects; 3 compressed 10-byte objects. A record of
// camera revision 23 comes from the synchronisation device and carries
// telemetry only. The record owns its three buffers.
class FrameData {
public:
    static constexpr int kFormatVersion = 6;
    static constexpr int kObjectBytes = 72;
    static constexpr int kCompressedObjectBytes = 10;
    static constexpr int kSegmentBytes = 32;

    struct Options {
        bool recordObjects = false;
        bool compress = true;
    };

    FrameData() = default;
    FrameData(const FrameData&) = delete;
    FrameData& operator=(const FrameData&) = delete;

    // Fills the record from a frame (see Options): objects (kind 1 or 3) or
    // the frame's raw packet copy (kind 2).
    void FromFrame(Frame& frame, Options options);
    void FromFrame(Frame& frame) { FromFrame(frame, Options{}); }

    // Reads the stream from the frame id on. Throws std::runtime_error
    // ("corrupt compressed frame") when a count or size does not fit the
    // bytes that remain.
    void Read(Core::cSerializer& serializer);
    // Unless mode is 1, first reads the version byte (2..6, else throws
    // "corrupt compressed frame") and the telemetry and time stamp part of
    // that version; then Read.
    void ReadCompressed(Core::cSerializer& serializer, int mode);
    static std::unique_ptr<FrameData> ReadCompressedInto(Core::cSerializer& serializer, int mode);
    // Writes the version-6 stored form.
    void Write(Core::cSerializer& serializer) const;
    int SerializedSize() const;

    void FreeBuffers();
    // Nothing for a synchronisation-device record; otherwise frees the
    // buffers, zeroes their counts and sets kind 1.
    void Clear();
    bool IsEmpty() const;
    bool IsSyncTelemetry() const { return mCameraRevision == 23; }
    bool TelemetryBit1() const { return (mTelemetry.flags & 2) != 0; }
    CameraLibrary::Timecode Timecode() const { return mTelemetry.Timecode(); }

    int Kind() const { return mKind; }
    void SetKind(int kind) { mKind = kind; }
    int DataSize() const { return mDataSize; }
    unsigned char* Data() { return mData.get(); }
    const unsigned char* Data() const { return mData.get(); }
    // Replaces the data buffer with a copy of bytes.
    void SetData(const unsigned char* bytes, int size);
    int ObjectCount() const { return mObjectCount; }
    const unsigned char* Objects() const { return mObjects.get(); }
    void SetObjects(const unsigned char* bytes, int count, int kind);
    int SegmentCount() const { return mSegmentCount; }
    const unsigned char* Segments() const { return mSegments.get(); }
    int FrameID() const { return mFrameID; }
    void SetFrameID(int id) { mFrameID = id; }
    int CameraSerial() const { return mCameraSerial; }
    void SetCameraSerial(int serial) { mCameraSerial = serial; }
    int CameraRevision() const { return mCameraRevision; }
    void SetCameraRevision(int revision) { mCameraRevision = static_cast<int16_t>(revision); }
    int CameraID() const { return mCameraID; }
    void SetCameraID(int id) { mCameraID = id; }
    double TimeStamp() const { return mTimeStamp; }
    void SetTimeStamp(double seconds) { mTimeStamp = seconds; }
    bool IsCorrupt() const { return mCorrupt; }
    int Type() const { return mType; }
    uint8_t TelemetryFlags() const { return mTelemetry.flags; }
    int RawTimecode() const { return mTelemetry.timecode; }
    int Subframe() const { return mTelemetry.subframe; }
    int TelemetryValue(int i) const { return mTelemetry.Value(i); }
    int64_t HardwareTimeStamp() const { return mTelemetry.hardwareTimeStamp; }
    int HardwareTickRate() const { return mTelemetry.hardwareTickRate; }
    bool IsHardwareTimeStampValid() const { return mTelemetry.hardwareTimeStampValid; }
    int SyncInputValue() const { return mTelemetry.syncInputValue; }
    int SyncInputPeriod() const { return mTelemetry.syncInputPeriod; }
    bool SyncInputPresent() const { return mTelemetry.syncInputPresent; }
    const FrameTelemetry& Telemetry() const { return mTelemetry; }

private:
    void ReadTelemetryPart(Core::cSerializer& serializer, int version);

    std::unique_ptr<unsigned char[]> mObjects;
    int mObjectCount = 0;
    std::unique_ptr<unsigned char[]> mSegments;
    int mSegmentCount = 0;
    std::unique_ptr<unsigned char[]> mData;
    int mDataSize = 0;
    int16_t mCameraRevision = 0;
    int mFrameID = 0;
    bool mCorrupt = false;
    int mType = 0;
    double mTimeStamp = 0;
    int mCameraSerial = 0;
    int mCameraID = 0;
    FrameTelemetry mTelemetry;
    int mKind = 0;

    friend class Camera;
};

}  // namespace CameraLibrary
