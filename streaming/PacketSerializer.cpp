/*
 * Packs mocap frames, model descriptions, ping replies and text messages into the payload of a
 * single datagram packet. Layout::For turns the client's version into switches for the optional
 * fields. For frames and descriptions, a size function computes an element's exact bytes,
 * PayloadWriter::Fits tests them, and only then is the element written; each size function must
 * therefore mirror its writer byte for byte. Counts are reserved first and patched with the number
 * really written, so an overfull packet is shortened but still parses. Finish stamps the message
 * id and length.
 */
#include "streaming/PacketSerializer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Streaming {
namespace {

// Appends little-endian values to a payload that must never grow past `limit` bytes. Callers
// check Fits() for a whole element before writing it, so the element is written in full or not
// at all.
class PayloadWriter {
public:
    // Only borrows the buffer, which must hold at least `limit` bytes and outlive the writer.
    PayloadWriter(unsigned char* data, size_t limit) : data_(data), limit_(limit) {}

    size_t Used() const { return used_; }
    // True when `size` more bytes fit while `reserve` bytes stay free for what must follow.
    bool Fits(size_t size, size_t reserve) const { return used_ + size + reserve <= limit_; }

    // Values are copied in the host's own byte order, so the little-endian layout relies on a
    // little-endian host.
    void Int(int32_t value) { Raw(&value, 4); }
    void Float(float value) { Raw(&value, 4); }
    void Uint(uint32_t value) { Raw(&value, 4); }
    void Zeros(size_t size) {
        std::memset(data_ + used_, 0, size);
        used_ += size;
    }
    // `length` bytes of `text` followed by a NUL.
    void String(const char* text, size_t length) {
        // Skipping the copy for length 0 keeps a null text away from memcpy. The terminating NUL
        // is written either way, so callers must count length + 1 bytes.
        if (length) Raw(text, length);
        data_[used_++] = 0;
    }
    // Makes no bounds check of its own and relies on an earlier Fits. memcpy is needed because
    // strings of odd length leave later values unaligned.
    void Raw(const void* bytes, size_t size) {
        std::memcpy(data_ + used_, bytes, size);
        used_ += size;
    }
    // Leaves room for a count written later with PatchInt.
    size_t ReserveInt() {
        const size_t at = used_;
        Int(0);
        return at;
    }
    void PatchInt(size_t at, int32_t value) { std::memcpy(data_ + at, &value, 4); }

private:
    unsigned char* data_;
    size_t limit_;
    size_t used_ = 0;
};

// Turns a negative count into 0 and caps a large one, so loops using the result stay within the
// matching array limit.
int Limit(int count, int most) {
    return std::clamp(count, 0, most);
}

// Length of a name held in a fixed field of kMaxNameSize chars: at most kMaxNameSize - 1, so an
// unterminated field is cut rather than read past its end.
size_t FieldLength(const char* name) {
    return strnlen(name, kMaxNameSize - 1);
}

// Length of a free-standing name; null reads as empty.
size_t TextLength(const char* text) {
    // The cap bounds the scan of a text without a NUL. A marker name that reaches it makes its
    // whole description too big for any packet, so that entry is not written.
    return text ? strnlen(text, kMaxDatagramPayload) : 0;
}

// A null array still yields zeros for `count` markers, because the count word already written
// promises them. The size functions reckon 12 bytes per marker, so MarkerData must be exactly that
// size.
void WritePositions(PayloadWriter& out, const MarkerData* markers, int count) {
    if (markers)
        out.Raw(markers, sizeof(MarkerData) * static_cast<size_t>(count));
    else
        out.Zeros(sizeof(MarkerData) * static_cast<size_t>(count));
}

// --- frame -------------------------------------------------------------------------------------

constexpr size_t kRigidBodyHeaderSize = 36;  // id, x, y, z, qx, qy, qz, qw, marker count
// Four words of 4 bytes. The frame writer keeps this much free from the start, so the trailer fits
// however full the packet gets.
constexpr size_t kFrameTrailerSize = 16;     // latency, timecode, sub-frame, end tag

// Name with its NUL, count word, then 12 bytes per marker: a set called "Hand" with 3 markers
// takes 4 + 1 + 4 + 36 = 45 bytes.
size_t MarkerSetSize(const sStreamMarkerSet& set) {
    return FieldLength(set.name) + 1 + 4 + 12 * static_cast<size_t>(std::max(set.markerCount, 0));
}

// Mirrors WriteRigidBody. The details add an id and a size per marker plus the mean error: 3
// markers take 36 + 36 = 72 bytes without them and 72 + 24 + 4 = 100 with them.
size_t RigidBodySize(const sStreamRigidBody& body, const Layout& layout) {
    const size_t markers = static_cast<size_t>(std::max(body.markerCount, 0));
    return kRigidBodyHeaderSize + 12 * markers + (layout.markerDetails ? 8 * markers + 4 : 0);
}

size_t SkeletonSize(const sStreamSkeleton& skeleton, const Layout& layout) {
    // The id and the body count. A null body array counts as no bodies, and the frame writer
    // applies the same rule to the count it sends.
    size_t size = 8;
    const int bodies = skeleton.rigidBodies ? std::max(skeleton.rigidBodyCount, 0) : 0;
    for (int i = 0; i < bodies; ++i) size += RigidBodySize(skeleton.rigidBodies[i], layout);
    return size;
}

// The caller must have reserved RigidBodySize bytes, as nothing is checked here. Positions, ids
// and sizes go out as three separate runs, not interleaved per marker, and a missing run is
// zero-filled to keep its length.
void WriteRigidBody(PayloadWriter& out, const sStreamRigidBody& body, const Layout& layout) {
    const int markers = std::max(body.markerCount, 0);
    out.Int(body.id);
    out.Float(body.x);
    out.Float(body.y);
    out.Float(body.z);
    out.Float(body.qx);
    out.Float(body.qy);
    out.Float(body.qz);
    out.Float(body.qw);
    out.Int(markers);
    WritePositions(out, body.markers, markers);
    // Clients without marker details expect the next element straight after the positions.
    if (!layout.markerDetails) return;
    if (body.markerIds)
        out.Raw(body.markerIds, 4 * static_cast<size_t>(markers));
    else
        out.Zeros(4 * static_cast<size_t>(markers));
    if (body.markerSizes)
        out.Raw(body.markerSizes, 4 * static_cast<size_t>(markers));
    else
        out.Zeros(4 * static_cast<size_t>(markers));
    out.Float(body.meanError);
}

// --- descriptions ------------------------------------------------------------------------------

size_t RigidBodyDescriptionSize(const sStreamRigidBodyDescription& body, const Layout& layout) {
    // The 20 bytes are two ids and three offsets. The name is present only when markerDetails is
    // set, so that switch affects descriptions as well as frames.
    return (layout.markerDetails ? FieldLength(body.name) + 1 : 0) + 20;
}

void WriteRigidBodyDescription(PayloadWriter& out, const sStreamRigidBodyDescription& body,
                               const Layout& layout) {
    if (layout.markerDetails) out.String(body.name, FieldLength(body.name));
    out.Int(body.id);
    out.Int(body.parentId);
    out.Float(body.offsetX);
    out.Float(body.offsetY);
    out.Float(body.offsetZ);
}

// Size of one description with its type word; 0 for an entry that cannot be written.
size_t DescriptionSize(const sDataDescription& entry, const Layout& layout) {
    switch (entry.type) {
        case kDescriptionMarkerSet: {
            const sStreamMarkerSetDescription* set = entry.data.markerSet;
            // Zero tells the caller to skip the entry. It cannot be mistaken for a real size,
            // since a writable entry has at least its type word.
            if (!set) return 0;
            size_t size = 4 + FieldLength(set->name) + 1 + 4;
            // A missing name, or a missing name array, still costs one byte for its NUL, so the
            // client finds as many strings as the count says.
            const int markers = std::max(set->markerCount, 0);
            for (int i = 0; i < markers; ++i)
                size += (set->markerNames ? TextLength(set->markerNames[i]) : 0) + 1;
            return size;
        }
        case kDescriptionRigidBody:
            return entry.data.rigidBody
                       ? 4 + RigidBodyDescriptionSize(*entry.data.rigidBody, layout)
                       : 0;
        case kDescriptionSkeleton: {
            const sStreamSkeletonDescription* skeleton = entry.data.skeleton;
            if (!skeleton) return 0;
            size_t size = 4 + FieldLength(skeleton->name) + 1 + 8;
            const int bodies = Limit(skeleton->rigidBodyCount, kMaxSkeletonRigidBodies);
            for (int i = 0; i < bodies; ++i)
                size += RigidBodyDescriptionSize(skeleton->rigidBodies[i], layout);
            return size;
        }
        default:
            // An unknown type is sent as its type word alone, matching the empty default branch in
            // WriteDescription.
            return 4;
    }
}

// Dereferences the entry's pointer without a test, so it may be called only after DescriptionSize
// returned a non-zero size for the same entry and layout.
void WriteDescription(PayloadWriter& out, const sDataDescription& entry, const Layout& layout) {
    out.Int(entry.type);
    switch (entry.type) {
        case kDescriptionMarkerSet: {
            const sStreamMarkerSetDescription& set = *entry.data.markerSet;
            const int markers = std::max(set.markerCount, 0);
            out.String(set.name, FieldLength(set.name));
            out.Int(markers);
            for (int i = 0; i < markers; ++i) {
                const char* name = set.markerNames ? set.markerNames[i] : nullptr;
                out.String(name, TextLength(name));
            }
            break;
        }
        case kDescriptionRigidBody:
            WriteRigidBodyDescription(out, *entry.data.rigidBody, layout);
            break;
        case kDescriptionSkeleton: {
            const sStreamSkeletonDescription& skeleton = *entry.data.skeleton;
            // Uses the same cap as DescriptionSize; changing one without the other would make the
            // Fits check wrong.
            const int bodies = Limit(skeleton.rigidBodyCount, kMaxSkeletonRigidBodies);
            out.String(skeleton.name, FieldLength(skeleton.name));
            out.Int(skeleton.id);
            out.Int(bodies);
            for (int i = 0; i < bodies; ++i)
                WriteRigidBodyDescription(out, skeleton.rigidBodies[i], layout);
            break;
        }
        default:
            break;
    }
}

// byteCount covers the payload alone and has 16 bits, so kMaxDatagramPayload must not exceed
// 65535.
void Finish(sPacket* packet, uint16_t messageId, const PayloadWriter& out) {
    packet->messageId = messageId;
    packet->byteCount = static_cast<uint16_t>(out.Used());
}

}  // namespace

// Major version 0 switches everything on, whatever the minor. Version 1.x gets none of the extras,
// 2.0 gets marker details only, 2.1 adds skeletons and 2.3 adds labeled markers; any major above 2
// has all three.
Layout Layout::For(ClientVersion version) {
    const int major = version.versionMajor, minor = version.versionMinor;
    Layout layout;
    layout.markerDetails = !(major > 0 && major < 2);
    layout.skeletons = major == 0 || major > 2 || (major == 2 && minor >= 1);
    layout.labeledMarkers = major == 0 || major > 2 || (major == 2 && minor >= 3);
    return layout;
}

int PacketizeFrameOfMocapData(const sFrameOfMocapData& frame, ClientVersion version,
                              sPacket* packet) {
    const Layout layout = Layout::For(version);
    PayloadWriter out(packet->payload, kMaxDatagramPayload);

    // Bytes that must stay free for the count words of the sections still to come and the
    // trailer; shrinks as each section's count is written.
    size_t tail =
        4 + 4 + (layout.skeletons ? 4 : 0) + (layout.labeledMarkers ? 4 : 0) + kFrameTrailerSize;

    // With all sections enabled tail starts at 4 * 4 + 16 = 32 bytes. The marker set count is not
    // in it, because that word is reserved before the first Fits call.
    out.Int(frame.frameNumber);

    size_t countAt = out.ReserveInt();
    const int sets = Limit(frame.markerSetCount, kMaxMarkerSets);
    int written = 0;
    for (; written < sets; ++written) {
        const sStreamMarkerSet& set = frame.markerSets[written];
        // The first set that does not fit ends the section, so the client receives an unbroken
        // prefix. Later sections still get a chance at the space left over.
        if (!out.Fits(MarkerSetSize(set), tail)) break;
        const int markers = std::max(set.markerCount, 0);
        out.String(set.name, FieldLength(set.name));
        out.Int(markers);
        WritePositions(out, set.markers, markers);
    }
    out.PatchInt(countAt, written);

    // The count reserved next moves from promised to used space. Without this step each later
    // section would hold back 4 bytes too many.
    tail -= 4;
    countAt = out.ReserveInt();
    const int unlabeled = std::max(frame.unlabeledMarkerCount, 0);
    // No fixed maximum applies here; only the remaining space limits how many unlabeled markers
    // are sent.
    for (written = 0; written < unlabeled && out.Fits(12, tail); ++written) {
        if (frame.unlabeledMarkers)
            out.Raw(frame.unlabeledMarkers[written], sizeof(MarkerData));
        else
            out.Zeros(sizeof(MarkerData));
    }
    out.PatchInt(countAt, written);

    tail -= 4;
    countAt = out.ReserveInt();
    const int bodies = Limit(frame.rigidBodyCount, kMaxRigidBodies);
    for (written = 0; written < bodies; ++written) {
        const sStreamRigidBody& body = frame.rigidBodies[written];
        if (!out.Fits(RigidBodySize(body, layout), tail)) break;
        WriteRigidBody(out, body, layout);
    }
    out.PatchInt(countAt, written);

    // For older clients even the count word is left out, which is why tail counted it only under
    // the same condition.
    if (layout.skeletons) {
        tail -= 4;
        countAt = out.ReserveInt();
        const int skeletons = Limit(frame.skeletonCount, kMaxSkeletons);
        for (written = 0; written < skeletons; ++written) {
            const sStreamSkeleton& skeleton = frame.skeletons[written];
            // A skeleton goes out with all its bones or not at all, so the bone count written
            // below needs no patching.
            if (!out.Fits(SkeletonSize(skeleton, layout), tail)) break;
            const int boneCount = skeleton.rigidBodies ? std::max(skeleton.rigidBodyCount, 0) : 0;
            out.Int(skeleton.id);
            out.Int(boneCount);
            for (int bone = 0; bone < boneCount; ++bone)
                WriteRigidBody(out, skeleton.rigidBodies[bone], layout);
        }
        out.PatchInt(countAt, written);
    }

    if (layout.labeledMarkers) {
        tail -= 4;
        countAt = out.ReserveInt();
        const int labeled = Limit(frame.labeledMarkerCount, kMaxLabeledMarkers);
        // 20 bytes are the id and four floats.
        for (written = 0; written < labeled && out.Fits(20, tail); ++written) {
            const sStreamLabeledMarker& marker = frame.labeledMarkers[written];
            out.Int(marker.id);
            out.Float(marker.x);
            out.Float(marker.y);
            out.Float(marker.z);
            out.Float(marker.size);
        }
        out.PatchInt(countAt, written);
    }

    // Needs no Fits check, because tail has shrunk to exactly these 16 bytes and every section
    // left them free.
    out.Float(frame.latency);
    out.Uint(frame.timecode);
    out.Uint(frame.timecodeSubframe);
    out.Int(0);  // end tag
    Finish(packet, kMessageFrameOfData, out);
    return 0;
}

int PacketizeDataDescriptions(const sDataDescriptions& descriptions, ClientVersion version,
                              sPacket* packet) {
    const Layout layout = Layout::For(version);
    PayloadWriter out(packet->payload, kMaxDatagramPayload);
    const size_t countAt = out.ReserveInt();
    const int entries = Limit(descriptions.descriptionCount, kMaxDescriptions);
    int written = 0;
    for (int i = 0; i < entries; ++i) {
        const sDataDescription& entry = descriptions.descriptions[i];
        const size_t size = DescriptionSize(entry, layout);
        // Entries without data are passed over and do not count: of three entries with a null
        // second one, two are sent and the count is 2.
        if (size == 0) continue;
        // Nothing follows the descriptions, so no reserve is needed. Unlike an empty entry, one
        // that is too big ends the list, even if a later one would fit.
        if (!out.Fits(size, 0)) break;
        WriteDescription(out, entry, layout);
        ++written;
    }
    out.PatchInt(countAt, written);
    Finish(packet, kMessageModelDef, out);
    return 0;
}

int PacketizePingResponse(sPacket* packet) {
    // Value-initialised so that the bytes after the name go out as zeros instead of stack
    // contents. The reply has one fixed layout and takes no client version.
    sStreamSender sender{};
    std::memcpy(sender.name, kServerSenderName, sizeof(kServerSenderName));
    std::memcpy(sender.applicationVersion, kServerProtocolVersion, 4);
    std::memcpy(sender.protocolVersion, kServerProtocolVersion, 4);
    std::memcpy(packet->payload, &sender, sizeof(sender));
    packet->messageId = kMessagePingResponse;
    packet->byteCount = sizeof(sStreamSender);
    return 0;
}

int PacketizeMessage(const char* text, sPacket* packet) {
    PayloadWriter out(packet->payload, kMaxDatagramPayload);
    // Longer text is cut to leave one byte for the NUL. A null text gives a payload of just that
    // NUL, with byteCount 1.
    out.String(text, std::min(TextLength(text), static_cast<size_t>(kMaxDatagramPayload - 1)));
    Finish(packet, kMessageText, out);
    return 0;
}

}  // namespace Streaming
