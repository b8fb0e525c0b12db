/*
 * Flattens a frame into a record that owns its bytes, and moves such records through a serializer
 * in a versioned binary layout. FromFrame fills the record and Write stores it; ReadCompressed
 * takes the version and telemetry, then lets Read fetch the fixed fields and the counted buffers.
 * The stream carries no field names, so writer and reader must keep the same order and the same
 * conditions. mKind sets the stored size of an object, so it must be known before object bytes are
 * sized, written or read.
 */
#include "camera/FrameData.h"

#include "camera/Camera.h"
#include "camera/Frame.h"
#include "core/cSerializer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace CameraLibrary {

namespace {

constexpr const char* kCorruptText = "corrupt compressed frame";

// A buffer of size bytes read from the serializer; throws when fewer remain,
// so a damaged count can never make the reader allocate or read past the end.
std::unique_ptr<unsigned char[]> ReadBuffer(Core::cSerializer& serializer, int64_t size) {
    // Callers that multiply a count by an entry size do so in 64 bits, so a huge count fails here
    // instead of wrapping round to a small size.
    if (size < 0 || size > serializer.Remaining()) throw std::runtime_error(kCorruptText);
    if (size == 0) return nullptr;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    serializer.ReadBytes(buffer.get(), static_cast<int>(size));
    return buffer;
}

// Returns null when there is nothing to copy; SetData and SetObjects then take their counts from
// whether a buffer came back.
std::unique_ptr<unsigned char[]> CopyBuffer(const unsigned char* bytes, int size) {
    if (!bytes || size <= 0) return nullptr;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    std::memcpy(buffer.get(), bytes, size);
    return buffer;
}

}  // namespace

// Leaves the counts alone, so each caller must zero them too, or they would describe memory that
// is gone.
void FrameData::FreeBuffers() {
    mObjects.reset();
    mSegments.reset();
    mData.reset();
}

void FrameData::Clear() {
    // A sync telemetry record is left as it is, and IsEmpty likewise never reports one as empty.
    if (IsSyncTelemetry()) return;
    FreeBuffers();
    mObjectCount = mSegmentCount = mDataSize = 0;
    mKind = 1;
}

bool FrameData::IsEmpty() const {
    return !IsSyncTelemetry() && mDataSize == 0 && mObjectCount == 0 && mSegmentCount == 0;
}

void FrameData::SetData(const unsigned char* bytes, int size) {
    mData = CopyBuffer(bytes, size);
    mDataSize = mData ? size : 0;
}

void FrameData::SetObjects(const unsigned char* bytes, int count, int kind) {
    // bytes must hold count entries of the size that kind selects, because this many bytes are
    // copied.
    const int size = count * (kind == 3 ? kCompressedObjectBytes : kObjectBytes);
    mObjects = CopyBuffer(bytes, size);
    mObjectCount = mObjects ? count : 0;
    mKind = kind;
}

void FrameData::FromFrame(Frame& frame, Options options) {
    FreeBuffers();
    mObjectCount = mSegmentCount = mDataSize = 0;
    // Kind 1 stores whole objects, 3 compressed ones and 2 the raw packet. Without recordObjects
    // the compress option has no effect.
    mKind = options.recordObjects ? (options.compress ? 3 : 1) : 2;
    mTelemetry = frame.Telemetry();
    mFrameID = frame.FrameID();
    mCorrupt = frame.IsCorrupt();
    mType = frame.FrameType();
    mTimeStamp = frame.TimeStamp();
    Camera* camera = frame.Camera();
    mCameraSerial = camera ? camera->Serial() : 0;
    mCameraRevision = static_cast<int16_t>(camera ? camera->Revision() : 0);
    // 0 stands for a camera without an ID, and for no camera at all.
    mCameraID = camera && camera->HasCameraID() ? camera->CameraID() : 0;
    // Telemetry values are kept only where the frame says it carries them.
    if (!(mTelemetry.flags & 1))
        std::fill(std::begin(mTelemetry.values), std::end(mTelemetry.values), 0);

    // A record of kind 2 ends here with an object count of 0, even if the frame has objects.
    if (!options.recordObjects) {
        if (frame.PacketData() && frame.PacketDataSize() > 0)
            SetData(frame.PacketData(), frame.PacketDataSize());
        return;
    }
    const int count = frame.ObjectCount();
    if (count <= 0) return;
    const int stride = mKind == 3 ? kCompressedObjectBytes : kObjectBytes;
    mObjects.reset(new unsigned char[count * stride]);
    mObjectCount = count;
    for (int i = 0; i < count; ++i) {
        FrameObject* objectPointer = frame.Object(i);
        if (!objectPointer) break;
        FrameObject& object = *objectPointer;
        object.Roundness();
        unsigned char* out = mObjects.get() + i * stride;
        if (mKind == 3) {
            FrameObject::CompressObject(object, out);
        } else {
            // The pointer fields mean nothing once stored: write them as zero.
            FrameObject copy;
            // The links are cleared in a temporary, so the frame's own object keeps its frame and
            // segments.
            std::memcpy(static_cast<void*>(&copy), &object, sizeof(FrameObject));
            copy.SetFrame(nullptr);
            copy.ClearSegments();
            std::memcpy(out, &copy, kObjectBytes);
        }
    }
}

void FrameData::Write(Core::cSerializer& s) const {
    s.WriteByte(kFormatVersion);
    // The flags go out ahead of the parts they govern: bit 1 announces the timecode, bit 0 the
    // values and sync input. The reader needs them to know what follows.
    s.WriteByte(mTelemetry.flags);
    if (mTelemetry.flags & 2) {
        s.WriteInt(mTelemetry.timecode);
        s.WriteInt(mTelemetry.subframe);
        s.WriteBool(mTelemetry.timecodeFlag != 0);
    }
    if (mTelemetry.flags & 1) {
        for (int value : mTelemetry.values) s.WriteInt(value);
        s.WriteInt(mTelemetry.syncInputValue);
        s.WriteInt(mTelemetry.syncInputPeriod);
        s.WriteBool(mTelemetry.syncInputPresent);
    }
    // The valid flag precedes the time stamp, and an invalid stamp takes no further bytes.
    s.WriteBool(mTelemetry.hardwareTimeStampValid);
    if (mTelemetry.hardwareTimeStampValid) {
        s.WriteInt64(mTelemetry.hardwareTimeStamp);
        s.WriteInt(mTelemetry.hardwareTickRate);
    }
    s.WriteInt(mFrameID);
    s.WriteBool(mCorrupt);
    s.WriteShort(static_cast<int16_t>(mType));
    s.WriteShort(mCameraRevision);
    s.WriteDouble(mTimeStamp);
    s.WriteInt(mCameraSerial);
    s.WriteInt(mKind);
    // Written even when it is 0, so the reader always finds a length before the optional bytes.
    s.WriteInt(mDataSize);
    if (mDataSize != 0) s.WriteBytes(mData.get(), mDataSize);
    s.WriteShort(static_cast<int16_t>(mObjectCount));
    s.WriteShort(static_cast<int16_t>(mCameraID));
    if (mObjectCount != 0) {
        const int stride = mKind == 3 ? kCompressedObjectBytes : kObjectBytes;
        s.WriteBytes(mObjects.get(), mObjectCount * stride);
    }
    s.WriteInt(mSegmentCount);
    if (mSegmentCount != 0) s.WriteBytes(mSegments.get(), mSegmentCount * kSegmentBytes);
}

// The fixed share is the same whatever the flags are, although Write leaves parts out by them, so
// this is not an exact length for every record.
int FrameData::SerializedSize() const {
    return 152 + mSegmentCount * kSegmentBytes +
           mObjectCount * (mKind == 3 ? kCompressedObjectBytes : kObjectBytes) + mDataSize;
}

void FrameData::ReadTelemetryPart(Core::cSerializer& s, int version) {
    mTelemetry.flags = s.ReadByte();
    if (mTelemetry.flags & 2) {
        mTelemetry.timecode = s.ReadInt();
        mTelemetry.subframe = s.ReadInt();
        // Before version 6 there is no such byte in the stream; reading one would shift all later
        // fields.
        mTelemetry.timecodeFlag = version >= 6 ? (s.ReadBool() ? 1 : 0) : 0;
    }
    if (mTelemetry.flags & 1) {
        for (int& value : mTelemetry.values) value = s.ReadInt();
        if (version >= 3) {
            mTelemetry.syncInputValue = s.ReadInt();
            mTelemetry.syncInputPeriod = s.ReadInt();
            mTelemetry.syncInputPresent = s.ReadBool();
        }
    }
    // Version 4 always stores the stamp and rate, with the valid flag last. From version 5 the
    // flag comes first and the other two follow only when it is set.
    if (version == 4) {
        mTelemetry.hardwareTimeStamp = s.ReadInt64();
        mTelemetry.hardwareTickRate = s.ReadInt();
        mTelemetry.hardwareTimeStampValid = s.ReadBool();
    } else if (version >= 5) {
        mTelemetry.hardwareTimeStampValid = s.ReadBool();
        if (mTelemetry.hardwareTimeStampValid) {
            mTelemetry.hardwareTimeStamp = s.ReadInt64();
            mTelemetry.hardwareTickRate = s.ReadInt();
        }
    }
}

void FrameData::Read(Core::cSerializer& s) {
    FreeBuffers();
    mObjectCount = mSegmentCount = mDataSize = 0;
    // A stream cut short reads as zeros: refuse it before each run of fixed fields.
    if (s.Remaining() < 29) throw std::runtime_error(kCorruptText);
    mFrameID = s.ReadInt();
    mCorrupt = s.ReadBool();
    mType = s.ReadShort();
    mCameraRevision = s.ReadShort();
    mTimeStamp = s.ReadDouble();
    mCameraSerial = s.ReadInt();
    mKind = s.ReadInt();
    const int dataSize = s.ReadInt();
    mData = ReadBuffer(s, dataSize);
    // Set only once the buffer was read: if ReadBuffer throws, the size stays 0 beside an empty
    // pointer. The two counts below follow the same order.
    mDataSize = dataSize;
    if (s.Remaining() < 4) throw std::runtime_error(kCorruptText);
    const int objectCount = s.ReadShort();
    mCameraID = s.ReadShort();
    // Depends on the kind read above; any value other than 3 means whole objects.
    const int stride = mKind == 3 ? kCompressedObjectBytes : kObjectBytes;
    mObjects = ReadBuffer(s, static_cast<int64_t>(objectCount) * stride);
    mObjectCount = objectCount;
    if (s.Remaining() < 4) throw std::runtime_error(kCorruptText);
    const int segmentCount = s.ReadInt();
    mSegments = ReadBuffer(s, static_cast<int64_t>(segmentCount) * kSegmentBytes);
    mSegmentCount = segmentCount;
}

void FrameData::ReadCompressed(Core::cSerializer& s, int mode) {
    // Mode 1 streams have no version byte and no telemetry and begin directly with the frame ID.
    if (mode != 1) {
        const int version = s.ReadByte();
        // A version outside 2 to 6 is refused before any field is read by the wrong layout.
        if (version < 2 || version > 6) throw std::runtime_error(kCorruptText);
        ReadTelemetryPart(s, version);
    }
    Read(s);
}

// If reading throws, the half-filled record is freed on the way out and the caller gets only the
// exception.
std::unique_ptr<FrameData> FrameData::ReadCompressedInto(Core::cSerializer& s, int mode) {
    auto record = std::make_unique<FrameData>();
    record->ReadCompressed(s, mode);
    return record;
}

}  // namespace CameraLibrary
