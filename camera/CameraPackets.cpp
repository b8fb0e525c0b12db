// Packet checks, dispatch by packet type, the base decoders and the building
// of 2D objects from run-length segments. Every count, index and length read
// from a packet is checked against the bytes received before it is used.

#include "camera/Camera.h"
#include "camera/FrameData.h"
#include "camera/cCameraModule.h"

#include <algorithm>
#include <cstring>

namespace CameraLibrary {

namespace {

// Decoders get their payload as packet + 4 with length - 12, so a packet of exactly 12 bytes has
// an empty payload. Callers check for at least 12 bytes before dispatch, which keeps that length
// from going negative.
constexpr int kPacketOverhead = 12;  // 4 header bytes, 8 trailer bytes

// Object-packet record field access (8-byte records r0..r7).
uint32_t RecordX(const unsigned char* r) {
    // The three bytes are out of order in the record: r[1] is the high byte, r[0] the middle and
    // r[3] the low one. With r[1]=0x01, r[0]=0x02 and r[3]=0x03 the result is 0x010203.
    // StoreRecord must keep the same layout.
    return r[1] << 16 | r[0] << 8 | r[3];
}
uint32_t RecordY(const unsigned char* r) {
    return r[2] << 16 | r[5] << 8 | r[4];
}
uint32_t RecordW(const unsigned char* r) {
    return r[7] << 8 | r[6];
}
// A merged record is marked inside its own 8 bytes: area 0, and r[4] holding the 1-based number of
// the record it went into. r[4] is otherwise the low byte of Y, so Y can't be read from a merged
// record.
bool RecordMerged(const unsigned char* r) {
    return r[6] == 0 && r[7] == 0 && r[4] != 0;
}
// A field at its maximum may stand for a larger sum that was clamped, so such a record is not
// added to any more.
bool RecordSaturated(const unsigned char* r) {
    return RecordX(r) == 0xFFFFFF || RecordY(r) == 0xFFFFFF || RecordW(r) == 0xFFFF;
}
void StoreRecord(unsigned char* r, uint32_t x, uint32_t y, uint32_t w) {
    r[1] = (x >> 16) & 0xFF, r[0] = (x >> 8) & 0xFF, r[3] = x & 0xFF;
    r[2] = (y >> 16) & 0xFF, r[5] = (y >> 8) & 0xFF, r[4] = y & 0xFF;
    r[7] = (w >> 8) & 0xFF, r[6] = w & 0xFF;
}

}  // namespace

// ---- live path ----

Frame* Camera::TakePoolFrame() {
    int32_t index;
    // An empty pool loses the new frame and leaves the queued ones alone. On success the slot
    // belongs to the caller, who must pass it on or give it back with ReleaseFrameSlot, or the
    // pool shrinks by one.
    if (!mFramePool.TakeFree(index)) {
        mHealthMonitor.Report(kHealthFrameQueueOverflow, 1.0, "Frame Queue Overflow");
        NotifyFrameOverflow();
        NotifyModulesOverflow();
        return nullptr;
    }
    return &mFrames[index];
}

// Without the pool, owned keeps the new frame, so a caller that returns early frees it. With the
// pool, owned stays empty and the result may be null.
Frame* Camera::FrameToFill(bool pooled, std::unique_ptr<Frame>& owned) {
    if (pooled) return TakePoolFrame();
    owned = std::make_unique<Frame>();
    owned->SetCamera(this);
    return owned.get();
}

// Reset comes first so that the type and the corrupt mark set after it survive. With fewer than 4
// bytes there was not even a whole header, and the type stays as Reset left it.
void Camera::MarkPacketDamaged(Frame* frame, int length) {
    mHealthMonitor.Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
    frame->Reset();
    if (length >= 4) frame->SetFrameType(kFrameUnknown);
    frame->SetCorrupt(true);
}

// Returns false when a live packet has a type with no decoder here; the frame is then untouched
// and the caller must release its slot. In replay the result is true for every type. The caller
// must have checked the packet first, because the decoders index into its header directly.
bool Camera::DispatchPacket(Frame* frame, unsigned char* packet, int length, bool replay) {
    // The top two bits are not part of the type. Bit 0x80, which CheckPacket reads as a flag,
    // would otherwise turn type 2 into 130.
    const int type = packet[1] & 0x3F;
    switch (type) {
        case 0:
            DecodeSegmentPacket(frame, packet, length);
            return true;
        case 1:
            DecodeGrayscalePacket(frame, packet, length);
            return true;
        case 2:
            DecodeObjectPacket(frame, packet, length);
            return true;
        case 4:
            DecodePrecisionPacket(frame, packet, length);
            return true;
        case 6:
            DecodeMJPEGPacket(frame, packet, length);
            return true;
        case 3:
            if (!replay) {
                DecodeRawImagePacket(frame, packet, length);
                return true;
            }
            break;
        case 7:
            if (replay) {
                DecodeMJPEGPacket(frame, packet, length);
                frame->SetFrameType(kFrameMJPEG);
                return true;
            }
            return false;
        default:
            if (!replay) return false;
            break;
    }
    // A replayed packet of a type this camera cannot decode: an empty frame
    // of that type rather than what the pool slot held before.
    frame->Reset();
    frame->SetFrameType(type);
    frame->SetFrameID(packet[3]);
    return true;
}

// Ends the caller's hold on the slot in one of three ways: it is released, left with the modules
// when OfferFrameToModules returns true, or queued as ready and announced. The frame must not be
// used by the caller afterwards.
void Camera::DeliverPooledFrame(Frame* frame, const unsigned char* packet, int length, bool live) {
    if (!IsFrameDeliverable(frame)) {
        ReleaseFrameSlot(frame);
        return;
    }
    mLastFrameID = frame->FrameID();
    // Packet bytes are attached for live packets when asked for. Otherwise they are cleared, so a
    // reused slot doesn't carry the bytes of an earlier packet, except for MJPEG frames when their
    // packets are to be kept.
    if (live && mKeepPacketData) {
        frame->SetPacketData(packet, length);
    } else if (!(mKeepMJPEGPackets && frame->FrameType() == kFrameMJPEG &&
                 (live || frame->PacketData()))) {
        frame->SetPacketData(nullptr, 0);
    }
    if (!OfferFrameToModules(frame)) {
        mFramePool.PushReady(frame->PoolIndex());
        NotifyFrameAvailable();
    }
}

// A damaged packet still takes a slot and goes through the same delivery steps, so
// IsFrameDeliverable decides whether corrupt frames reach the user. Before the camera is started,
// packets update the health report but not the data rate.
void Camera::ProcessFramePacket(unsigned char* buffer, int length) {
    mHealthMonitor.Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    if (!mStarted) return;
    mDataRateMeter.AddSample(length);
    Frame* frame = TakePoolFrame();
    if (!frame) return;
    if (buffer && length >= kPacketOverhead && CheckPacket(buffer, length)) {
        // Bit 0 of the first byte becomes 8 and bit 1 becomes 4, so a byte ending in binary 01
        // gives 8, 10 gives 4 and 11 gives 12.
        mByte0Flags = (buffer[0] & 1) * 8 + ((buffer[0] >> 1) & 1) * 4;
        if (!DispatchPacket(frame, buffer, length, false)) {
            ReleaseFrameSlot(frame);
            return;
        }
    } else {
        MarkPacketDamaged(frame, length);
    }
    frame->RemoveMaskedObjects();
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, buffer, length, true);
}

// Puts a copy of a ready-made frame through module display and delivery. The source stays with the
// caller, but a segment source is changed: its objects are rebuilt in place before the copy.
void Camera::InjectFrame(Frame* source) {
    if (!source) return;
    int32_t index;
    if (!mFramePool.TakeFree(index)) return;
    Frame* frame = &mFrames[index];
    if (source->FrameType() == kFrameSegment) {
        BuildObjectsFromSegments(source);
        FinishObjects(source);
    }
    frame->CopyFrom(*source);
    // Camera and slot number are set after the copy, so that they describe this frame and not the
    // source. DeliverPooledFrame queues the frame by its slot number, and a wrong one would queue
    // another frame.
    frame->SetCamera(this);
    frame->SetPoolIndex(index);
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, nullptr, 0, false);
}

// ---- replay path ----

Frame* Camera::ProcessFrameData(FrameData& data, bool pooled) {
    mDataRateMeter.AddSample(data.DataSize());
    mHealthMonitor.Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    std::unique_ptr<Frame> owned;
    Frame* frame = FrameToFill(pooled, owned);
    if (!frame) return nullptr;
    // Kinds 0 and 2 hold a raw packet that runs through the same checks as a live one. Other kinds
    // hold fields and objects that were already decoded.
    if (data.Kind() != 0 && data.Kind() != 2) {
        DecodeRecordedFrame(frame, data);
    } else {
        DecodeRecordedPacket(frame, data.Data(), data.DataSize());
    }
    // Set after decoding, since the decoders reset the frame.
    frame->SetTimeStamp(data.TimeStamp());
    frame->RemoveMaskedObjects();
    if (pooled) ShowFrameToModules(frame);
    if (!pooled) {
        if (!IsFrameDeliverable(frame)) return nullptr;
        if (!(mKeepMJPEGPackets && frame->PacketData() && frame->FrameType() == kFrameMJPEG))
            frame->SetPacketData(nullptr, 0);
        return owned.release();
    }
    DeliverPooledFrame(frame, nullptr, 0, false);
    return nullptr;
}

void Camera::DecodeRecordedPacket(Frame* frame, unsigned char* packet, int length) {
    if (packet && length >= kPacketOverhead && CheckPacket(packet, length)) {
        // The result can be ignored because DispatchPacket never returns false in replay.
        DispatchPacket(frame, packet, length, true);
    } else {
        MarkPacketDamaged(frame, length);
    }
}

void Camera::DecodeRecordedFrame(Frame* frame, const FrameData& data) {
    frame->Reset();
    frame->SetFrameType(kFrameObject);
    frame->SetFrameID(data.FrameID());
    frame->SetHardwareTimeStamp(data.HardwareTimeStamp());
    frame->SetHardwareTimeStampFrequency(data.HardwareTickRate());
    mCameraID = data.CameraID();
    mHasCameraID = true;
    frame->SetSegmentCount(0);
    const unsigned char* objects = data.Objects();
    // Missing objects or a negative count give 0, and a count above the frame's capacity is cut to
    // it, so Object(i) stays in range below.
    const int count = objects ? std::clamp(data.ObjectCount(), 0, Frame::kMaxObjects) : 0;
    int made = 0;
    if (data.Kind() == 1) {
        for (int i = 0; i < count; ++i, ++made) {
            FrameObject* object = frame->Object(i);
            std::memcpy(static_cast<void*>(object), objects + i * FrameData::kObjectBytes,
                        FrameData::kObjectBytes);
            // The bytes come from a recording, so segment links in them would mean nothing in this
            // process. The object is cut loose from them and tied to its new frame.
            object->ClearSegments();
            object->SetFrame(frame);
        }
    } else if (data.Kind() == 3) {
        for (int i = 0; i < count; ++i, ++made) {
            FrameObject* object = frame->Object(i);
            FrameObject::UnpackCompressedObject(objects + i * FrameData::kCompressedObjectBytes,
                                                *object);
            object->SetFrame(frame);
        }
    }
    // A kind other than 1 or 3 leaves made at 0, so the frame has its header fields but no
    // objects.
    frame->SetObjectCount(made);
}

// ---- checks ----

bool Camera::CheckPacket(const unsigned char* buffer, int length) {
    if (!buffer || length < 4) return false;
    // Byte 2 is the XOR of the other three header bytes and 0xAA. For bytes 0x01, 0x02 and 0x10 it
    // must be 0x01 ^ 0x02 ^ 0x10 ^ 0xAA = 0xB9.
    if (buffer[2] != (buffer[0] ^ buffer[1] ^ buffer[3] ^ 0xAA)) {
        mHealthMonitor.Report(kHealthHeaderCRCFail, 1.0, "Packet Header CRC Fail");
        return false;
    }
    // A set 0x80 bit means the trailer isn't checked. Otherwise the first four trailer bytes are
    // tested like the header: the third, at n - 6, must be the XOR of its three neighbours and
    // 0x0F.
    if (!(buffer[1] & 0x80)) {
        if (length < 8) return false;
        const int n = length;
        if (buffer[n - 6] != (buffer[n - 5] ^ buffer[n - 7] ^ buffer[n - 8] ^ 0x0F)) {
            mHealthMonitor.Report(kHealthFooterCRCFail, 1.0, "Packet Footer CRC Fail");
            return false;
        }
    }
    return true;
}

bool Camera::CheckGrayscalePacketSize(const unsigned char* buffer, int length) {
    int width = 0, height = 0;
    FrameSize(kFrameGrayscale, width, height);
    // The length must match exactly: a 640 by 480 frame needs 307200 + 12 = 307212 bytes. The
    // product is taken in 64 bits so that a large frame size can't overflow.
    if (static_cast<int64_t>(length) == static_cast<int64_t>(width) * height + kPacketOverhead)
        return true;
    mHealthMonitor.Report(kHealthGrayscaleSizeFail, 1.0, "Grayscale Packet Size Fail");
    return false;
}

bool Camera::IsFrameDeliverable(Frame* frame) {
    if (frame->IsCorrupt() && !mDeliverCorruptFrames) return false;
    const int type = frame->FrameType();
    // An image frame has no objects by nature, so types 1, 3 and 6, which DispatchPacket sends to
    // the grayscale, raw image and MJPEG decoders, don't count as empty.
    if (frame->ObjectCount() == 0 && !mDeliverEmptyFrames && type != 1 && type != 3 && type != 6)
        return false;
    return true;
}

// ---- header steps ----

void Camera::DecodeSegmentPacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    frame->Reset();
    frame->SetFrameType(kFrameSegment);
    frame->SetFrameID(packet[3]);
    DecodeSegments(frame, packet + 4, length - kPacketOverhead);
}

void Camera::DecodeGrayscalePacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    frame->Reset();
    frame->SetFrameType(kFrameGrayscale);
    frame->SetFrameID(packet[3]);
    if (CheckGrayscalePacketSize(packet, length)) {
        DecodeGrayscale(frame, packet + 4, length - kPacketOverhead);
    } else {
        frame->SetCorrupt(true);
    }
}

void Camera::DecodeObjectPacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    frame->Reset();
    frame->SetFrameType(kFrameObject);
    frame->SetFrameID(packet[3]);
    DecodeObjects(frame, packet + 4, length - kPacketOverhead);
}

void Camera::DecodePrecisionPacket(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    frame->Reset();
    frame->SetFrameType(kFramePrecision);
    // These frames carry a 24-bit number, high byte first, in the payload instead of the 8-bit one
    // in packet[3]: bytes 0, 1, 2 give 258.
    frame->SetFrameID(packet[4] << 16 | packet[5] << 8 | packet[6]);
}

void Camera::DecodePrecisionPacket2(Frame* frame, unsigned char* packet, int length) {
    SetCameraID(packet[0]);
    frame->Reset();
    frame->SetFrameType(kFramePrecisionVariant);
    frame->SetFrameID(packet[4] << 16 | packet[5] << 8 | packet[6]);
}

// ---- payload steps ----

void Camera::DecodeGrayscale(Frame* frame, const unsigned char* payload, int length) {
    int width = 0, height = 0;
    FrameSize(kFrameGrayscale, width, height);
    // Negative sizes count as 0, and the copy below takes the smaller of image size and payload,
    // so it stays within both buffers.
    const int size = std::max(width, 0) * std::max(height, 0);
    frame->AllocateImage(width, height, false);
    if (frame->ImageData() && payload)
        std::memcpy(frame->ImageData(), payload, std::min(size, std::max(length, 0)));
}

bool Camera::DecodeSegments(Frame* frame, const unsigned char* payload, int length) {
    // Records that cannot describe a run of this frame (reversed, or outside a
    // known frame size) are dropped rather than turned into absurd objects.
    int width = 0, height = 0;
    FrameSize(kFrameSegment, width, height);
    bool damaged = false;
    int count = 0;
    for (int offset = 0; offset < length; offset += 4) {
        // Checked before the record is read, so count is a valid index for Segment below. The
        // segments read so far are kept.
        if (count == Frame::kMaxSegments) {
            mHealthMonitor.Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
            break;
        }
        // A final partial record reads its missing bytes as 0.
        unsigned char b[4] = {0, 0, 0, 0};
        if (length - offset >= 4)
            std::memcpy(b, payload + offset, 4);  // a whole record: one load
        else
            std::memcpy(b, payload + offset, static_cast<std::size_t>(length - offset));
        // b[3] supplies the high bits: row takes bits 2 and 5, start bits 1, 4 and 7, end bits 0,
        // 3 and 6. With b[0]=10 and b[3]=0x04 the row is 10 + 256 = 266.
        const int row = b[0] | ((b[3] >> 2) & 1) << 8 | ((b[3] >> 5) & 1) << 9;
        const int start =
            b[1] | ((b[3] >> 1) & 1) << 8 | ((b[3] >> 4) & 1) << 9 | ((b[3] >> 7) & 1) << 10;
        const int end = b[2] | (b[3] & 1) << 8 | ((b[3] >> 3) & 1) << 9 | ((b[3] >> 6) & 1) << 10;
        // start and end count half pixels, so end is halved before it is compared with the width:
        // at width 640, 1279 passes and 1280 is dropped. A width or height of 0 means the size is
        // unknown and isn't tested.
        if (end < start || (width > 0 && end / 2 >= width) || (height > 0 && row >= height)) {
            damaged = true;
            continue;
        }
        FrameSegment* segment = frame->Segment(count++);
        segment->Set(start / 2, row, end / 2);
        // Positions are halved for the segment, but weight and xSum keep the half-pixel precision.
        // For start 5 and end 9 the segment runs from 2 to 4, weight is 5 and xSum is 14 * 5 = 70,
        // twice the sum 5+6+7+8+9. FinishHalfResolutionObjects must therefore do the final step.
        segment->weight = static_cast<uint32_t>(end - start + 1);
        segment->xSum = static_cast<uint32_t>((start + end) * (end - start + 1));
    }
    if (damaged) mHealthMonitor.Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
    frame->SetSegmentCount(count);
    BuildObjectsFromSegments(frame);
    FinishHalfResolutionObjects(frame);
    return true;
}

// Payload layout: two 16-bit counts, n records of 8 bytes, then m merge pairs of 4 bytes. Records
// are merged in place, so the caller's packet buffer is changed.
void Camera::DecodeObjects(Frame* frame, unsigned char* payload, int length) {
    if (length < 4) {
        frame->SetCorrupt(true);
        return;
    }
    const int n = static_cast<int16_t>(payload[0] | payload[1] << 8);
    const int m = static_cast<int16_t>(payload[2] | payload[3] << 8);
    // The counts must account for the whole payload: n=3 and m=1 need 4 + 24 + 4 = 32 bytes. This
    // check is what keeps the record and pair reads below inside the buffer.
    if (n < 0 || m < 0 || length != 4 + 8 * n + 4 * m) {
        frame->SetCorrupt(true);
        return;
    }
    frame->SetMergeCount(m);
    unsigned char* records = payload + 4;
    auto record = [records](int oneBased) { return records + 8 * (oneBased - 1); };
    // Follows merged-into links (at most 256 steps) while they stay inside the
    // record list.
    auto resolve = [&](int index) {
        for (int step = 0; step < 256; ++step) {
            const unsigned char* r = record(index);
            if (!RecordMerged(r)) break;
            const int next = r[4];
            if (next < 1 || next > n) break;
            index = next;
        }
        return index;
    };
    const unsigned char* pairs = records + 8 * n;
    for (int p = 0; p < m; ++p) {
        int a = pairs[4 * p + 2], b = pairs[4 * p + 3];
        // Record numbers start at 1, so 0 is invalid. A bad pair is skipped and the rest still
        // count.
        if (a < 1 || a > n || b < 1 || b > n) continue;
        // Both ends are followed to the record that now holds their sums. With pairs (1,2) and
        // (2,3), record 2 already points to 1 when the second pair comes, so record 3 is added to
        // 1.
        a = resolve(a);
        b = resolve(b);
        if (a == b) continue;
        unsigned char* ra = record(a);
        unsigned char* rb = record(b);
        // A full target takes no more, but b is still marked as merged below and doesn't become an
        // object of its own.
        if (!RecordSaturated(ra)) {
            StoreRecord(ra, std::min<uint32_t>(RecordX(ra) + RecordX(rb), 0xFFFFFF),
                        std::min<uint32_t>(RecordY(ra) + RecordY(rb), 0xFFFFFF),
                        std::min<uint32_t>(RecordW(ra) + RecordW(rb), 0xFFFF));
        }
        // Must follow the addition, because it overwrites b's area and the low byte of its Y. a
        // fits in one byte, since it comes from a pair byte or a link byte.
        rb[6] = rb[7] = 0;
        rb[4] = static_cast<unsigned char>(a);
    }
    const int looked = std::min(n, Frame::kMaxObjects);
    int made = 0;
    bool damaged = false;
    for (int i = 1; i <= looked; ++i) {
        const unsigned char* r = record(i);
        if (RecordMerged(r)) continue;
        if (RecordW(r) == 0) {
            damaged = true;  // no area: its position would be a division by zero
            continue;
        }
        FrameObject* object = frame->Object(made++);
        object->Reset();
        object->SetFromObjectRecord(RecordX(r), RecordY(r), RecordW(r));
    }
    // The limit applies to records looked at, merged ones included, so the report can come while
    // fewer objects were made.
    if (looked == Frame::kMaxObjects)
        mHealthMonitor.Report(kHealthObjectOverflow, 1.0, "Object Overflow");
    if (damaged) mHealthMonitor.Report(kHealthInvalidPacket, 1.0, "Invalid Packet Received");
    frame->SetObjectCount(made);
}

// ---- objects from segments ----

namespace {

// True when the starts of segments [first, end) never decrease.
bool StartsInOrder(Frame* frame, int first, int end) {
    for (int k = first + 1; k < end; ++k)
        if (frame->Segment(k)->start < frame->Segment(k - 1)->start) return false;
    return true;
}

}  // namespace

// Groups touching segments in one pass, which expects them row by row from the top. Joins between
// objects are just noted as merges here; FinishObjectsWith must run afterwards to carry them out
// and compute the results.
void Camera::BuildObjectsFromSegments(Frame* frame) {
    const int count = frame->SegmentCount();
    if (count == 0) {
        frame->SetObjectCount(0);
        frame->SetMergeCount(0);
        return;
    }
    int currentFirst = 0;
    int previousFirst = -1;
    int merges = 0;
    int objects = 0;
    bool aggregationReported = false;
    // The previous row is walked together with the current one: from is its first
    // segment that can still touch a segment starting at fromStart or later (those
    // before it end too far left). When the previous row's starts are in order,
    // the walk for a segment also stops at the first one that starts past its end.
    bool previousInOrder = false;
    int from = 0;
    int fromStart = 0;
    for (int i = 0; i < count; ++i) {
        FrameSegment* s = frame->Segment(i);
        s->object = nullptr;
        s->next = nullptr;
        // A larger row number closes the current row: its segments, from previousFirst up to
        // currentFirst, become the ones the new row is compared with.
        if (s->row > frame->Segment(currentFirst)->row) {
            previousFirst = currentFirst;
            currentFirst = i;
            previousInOrder = StartsInOrder(frame, previousFirst, currentFirst);
            from = previousFirst;
            fromStart = s->start;
        }
        FrameObject* joined = nullptr;
        // Rows must be direct neighbours. After a gap, such as row 10 followed by row 12, nothing
        // can touch and each segment starts a new object.
        if (previousFirst >= 0 && frame->Segment(previousFirst)->row + 1 == s->row) {
            // A segment that starts left of the one before it begins the walk anew.
            if (s->start < fromStart) from = previousFirst;
            fromStart = s->start;
            while (from < currentFirst && frame->Segment(from)->EndX() + 1 < s->start) ++from;
            for (int k = from; k < currentFirst; ++k) {
                const FrameSegment* q = frame->Segment(k);
                if (previousInOrder && q->start - 1 > s->EndX()) break;
                // Diagonal contact counts, hence the 1 on each side: if q covers 10 to 14, a
                // segment starting at 15 still touches it and one starting at 16 does not.
                const bool touches = s->start <= q->EndX() + 1 && s->EndX() >= q->start - 1;
                // A segment of the previous row has no object if it touched nothing once the
                // object limit was reached, so there is nothing to join.
                if (!touches || !q->object) continue;
                // The first object touched takes the segment; further contacts become merge
                // entries. Both may name the same object, which FinishObjectsWith handles. Once
                // the merge list is full, such objects stay separate.
                if (!joined) {
                    joined = q->object;
                    joined->AppendSegment(s);
                } else if (merges < Frame::kMaxMerges) {
                    FrameMerge* merge = frame->Merge(merges++);
                    merge->a = joined;
                    merge->b = q->object;
                }
            }
            if (merges == Frame::kMaxMerges && !aggregationReported) {
                mHealthMonitor.Report(kHealthAggregationOverflow, 1.0, "Aggregation Overflow");
                aggregationReported = true;
            }
        }
        if (!joined && objects < Frame::kMaxObjects) {
            FrameObject* object = frame->Object(objects++);
            object->Reset();
            object->AppendSegment(s);
        }
    }
    if (objects == Frame::kMaxObjects)
        mHealthMonitor.Report(kHealthObjectOverflow, 1.0, "Object Overflow");
    frame->SetMergeCount(merges);
    frame->SetObjectCount(objects);
}

namespace {

FrameObject* Root(FrameObject* object) {
    // Roots only ever link to other roots, so the chain is short and acyclic;
    // the bound is a guard against a damaged frame.
    for (int guard = 0; object->IsMerged() && object->MergedInto() && guard < Frame::kMaxObjects;
         ++guard)
        object = object->MergedInto();
    return object;
}

}  // namespace

// Joins merged objects, closes the gaps they leave, then calls compute on each survivor. compute
// must come last because it needs the complete segment chain.
template <typename Compute>
static void FinishObjectsWith(Frame* frame, Compute compute) {
    for (int i = 0; i < frame->MergeCount(); ++i) {
        FrameMerge* merge = frame->Merge(i);
        if (!merge->a || !merge->b) continue;
        FrameObject* ra = Root(merge->a);
        FrameObject* rb = Root(merge->b);
        // Roots are looked up afresh for each merge, since earlier ones may have moved them. Equal
        // roots are already one object, and appending a chain to itself would make it loop.
        if (ra != rb) {
            rb->MarkMergedInto(ra);
            ra->AppendChain(rb);
        } else {
            ra->ClearMerged();
        }
    }
    const int count = frame->ObjectCount();
    if (count > 0) {
        int last = count - 1;
        while (last > 0 && frame->Object(last)->IsMerged()) --last;
        int first = 0;
        while (first < count && !frame->Object(first)->IsMerged()) ++first;
        // Fills merged slots from the left with live objects from the right. If 1 and 3 of 0 to 4
        // are merged, 4 is copied into slot 1 and the list ends as 0, 4, 2 with count 3. Order
        // isn't kept, and object pointers in the merge list may be stale from here on.
        while (first < last) {
            std::memcpy(static_cast<void*>(frame->Object(first)), frame->Object(last),
                        sizeof(FrameObject));
            // The old slot is marked merged without a target, as its content now lives in the slot
            // it was copied to.
            frame->Object(last)->MarkMergedInto(nullptr);
            do --last;
            while (last > first && frame->Object(last)->IsMerged());
            do ++first;
            while (first < last && !frame->Object(first)->IsMerged());
        }
        frame->SetObjectCount(last + 1);
    }
    for (int i = 0; i < frame->ObjectCount(); ++i) compute(*frame->Object(i));
}

void Camera::FinishObjects(Frame* frame) {
    FinishObjectsWith(frame, [](FrameObject& o) { o.ComputeFromSegments(); });
}

void Camera::FinishWeightedObjects(Frame* frame) {
    FinishObjectsWith(frame, [](FrameObject& o) { o.ComputeFromWeightedSegments(); });
}

// Pairs with DecodeSegments, whose weight and xSum are in half pixels; FinishObjects uses the
// plain computation instead.
void Camera::FinishHalfResolutionObjects(Frame* frame) {
    FinishObjectsWith(frame, [](FrameObject& o) { o.ComputeFromHalfSegments(); });
}

}  // namespace CameraLibrary
