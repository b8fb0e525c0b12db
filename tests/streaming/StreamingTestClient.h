/*
 * Builds messages with Bytes, exchanges them through UdpClient or MulticastReceiver and turns
 * received payloads into plain structs with Reader. Reader remembers its first failure, so the
 * decoding code reads straight on, its loops stop early, and the result is judged once at the end.
 * A payload counts as good only if it was also consumed to the last byte. ClientLayout says which
 * optional parts to expect and has to match the version the server was told. Numbers are copied as
 * they lie in memory, so the little-endian format relies on a little-endian host.
 */
#pragma once

// A streaming client of our own for the tests: it builds requests byte by byte, talks UDP on
// loopback and decodes what the server sends, all from the protocol's published layout and
// without using the server's code.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace streaming_test {

// A little-endian byte sequence written field by field.
class Bytes {
public:
    // The writers return the object for chaining and end up in Raw or an insert at the end, so
    // fields land in call order. I32(5) adds 05 00 00 00.
    Bytes& I32(int32_t value) { return Raw(&value, 4); }
    Bytes& U32(uint32_t value) { return Raw(&value, 4); }
    Bytes& U16(uint16_t value) { return Raw(&value, 2); }
    Bytes& F32(float value) { return Raw(&value, 4); }
    Bytes& U8(uint8_t value) { return Raw(&value, 1); }
    Bytes& Xyz(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    // The text and its NUL.
    Bytes& Str(std::string_view text) {
        // The view brings its own length and needs no terminator, so the NUL is added separately:
        // "abc" takes 4 bytes.
        Raw(text.data(), text.size());
        return U8(0);
    }
    Bytes& Zeros(size_t count) {
        data_.insert(data_.end(), count, 0);
        return *this;
    }
    Bytes& Raw(const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        data_.insert(data_.end(), p, p + size);
        return *this;
    }
    // The other sequence must be a different object, because a vector may not insert a range of
    // its own elements.
    Bytes& Append(const Bytes& other) { return Raw(other.data_.data(), other.data_.size()); }
    // Refers into this object. Callers that build on a temporary have to copy the result, as
    // Message does by returning a vector by value.
    const std::vector<uint8_t>& Data() const { return data_; }
    size_t Size() const { return data_.size(); }

private:
    std::vector<uint8_t> data_;
};

// A whole message: message id, byte count, payload.
inline std::vector<uint8_t> Message(uint16_t id, const Bytes& payload) {
    // The count is cut to 16 bits, so a payload may have at most 65535 bytes. A text of 300
    // characters makes 301 with its NUL, written as 2D 01, and a message of 305 bytes.
    return Bytes().U16(id).U16(static_cast<uint16_t>(payload.Size())).Append(payload).Data();
}

// The 264-byte sender record of a ping.
inline Bytes SenderRecord(std::string_view name, std::array<uint8_t, 4> applicationVersion,
                          std::array<uint8_t, 4> protocolVersion) {
    Bytes record;
    // The name must not exceed 256 bytes, or the subtraction wraps around. "PelmarkLib" has 10 and
    // gets 246 zeros, which puts the application version at offset 256 and the protocol version at
    // 260.
    record.Raw(name.data(), name.size()).Zeros(256 - name.size());
    record.Raw(applicationVersion.data(), 4).Raw(protocolVersion.data(), 4);
    return record;
}

inline std::vector<uint8_t> Ping(std::string_view name, std::array<uint8_t, 4> applicationVersion,
                                 std::array<uint8_t, 4> protocolVersion = {2, 4, 0, 0}) {
    // 4 + 264 bytes, so a ping and its response are 268 bytes long.
    return Message(0, SenderRecord(name, applicationVersion, protocolVersion));
}

// The exact bytes of the server's ping response.
inline std::vector<uint8_t> ExpectedPingResponse() {
    return Message(1, SenderRecord("PelmarkLib", {2, 4, 0, 0}, {2, 4, 0, 0}));
}

// Reads fields from a payload; a read past the end marks the reader as failed and yields zeros.
class Reader {
public:
    // Only points at the bytes, so the payload has to outlive the reader.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    int32_t I32() { return Get<int32_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    uint16_t U16() { return Get<uint16_t>(); }
    float F32() { return Get<float>(); }
    std::string Str() {
        // The search is limited to the bytes that are left, so a text without its NUL is a failure
        // and not a read past the end.
        const void* end = pos_ < size_ ? std::memchr(data_ + pos_, 0, size_ - pos_) : nullptr;
        if (!end) {
            ok_ = false;
            pos_ = size_;
            return {};
        }
        // Stops at the NUL found above; the extra 1 below steps over it.
        std::string text(reinterpret_cast<const char*>(data_ + pos_));
        pos_ += text.size() + 1;
        return text;
    }
    // A count, refused when it would promise more elements of `elementSize` bytes than remain.
    int Count(size_t elementSize) {
        const int32_t count = I32();
        // The negative test comes first, as the cast would turn such a count into a huge one. With
        // 40 bytes left and elements of 12, a count of 3 passes and 4 is refused. That also bounds
        // what callers allocate from a count.
        if (count < 0 || static_cast<size_t>(count) * elementSize > size_ - pos_) {
            ok_ = false;
            return 0;
        }
        return count;
    }
    // Nothing sets the flag back, so one check after the last read covers all the reads before it.
    bool Ok() const { return ok_; }
    // Also true after a read has failed, since that moves the position to the end. It means
    // something only together with Ok.
    bool AtEnd() const { return pos_ == size_; }

private:
    template <typename T>
    T Get() {
        T value{};
        if (size_ - pos_ < sizeof(T)) {
            ok_ = false;
            pos_ = size_;
            return value;
        }
        // Copied and not cast, because texts of varying length leave the later fields at unaligned
        // offsets.
        std::memcpy(&value, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }
    const uint8_t* data_;
    size_t size_;
    // Never passes size_, which keeps the unsigned size_ - pos_ from wrapping.
    size_t pos_ = 0;
    bool ok_ = true;
};

using Xyz = std::array<float, 3>;

// Serves for single rigid bodies and for the bones of a skeleton, which are laid out alike.
struct DecodedRigidBody {
    int id = 0;
    Xyz position{};
    std::array<float, 4> orientation{};
    std::vector<Xyz> markers;
    // The ids, sizes and mean error keep their defaults when the layout has no marker details.
    std::vector<int32_t> markerIds;
    std::vector<float> markerSizes;
    float meanError = 0;
};

struct DecodedFrame {
    int frameNumber = 0;
    std::vector<std::pair<std::string, std::vector<Xyz>>> markerSets;
    std::vector<Xyz> unlabeledMarkers;
    std::vector<DecodedRigidBody> rigidBodies;
    std::vector<std::pair<int, std::vector<DecodedRigidBody>>> skeletons;
    struct Labeled {
        int id;
        Xyz position;
        float size;
    };
    std::vector<Labeled> labeledMarkers;
    float latency = 0;
    uint32_t timecode = 0, subframe = 0;
    // Stored as received; DecodeFrame does not check its value, so a test that cares has to.
    int endTag = -1;
};

// What a client of version major.minor receives, as the protocol states it.
struct ClientLayout {
    bool markerDetails, skeletons, labeledMarkers;
    static ClientLayout ForVersion(int major, int minor) {
        // Major 0 stands for a client that never gave its version and gets everything. Version 1.x
        // gets none of the three parts, 2.0 the marker details, 2.1 skeletons too, and 2.3 or
        // later all of them.
        const bool current = major == 0 || major > 2;
        return {major == 0 || major >= 2, current || (major == 2 && minor >= 1),
                current || (major == 2 && minor >= 3)};
    }
};

inline std::vector<Xyz> ReadPositions(Reader& in, int count) {
    // The count must come from Reader::Count, which returns no negative number and none that the
    // payload could not hold.
    std::vector<Xyz> positions(static_cast<size_t>(count));
    // A braced list is evaluated from left to right, so x, y and z are read in wire order.
    // Function arguments would give no such promise.
    for (Xyz& p : positions) p = {in.F32(), in.F32(), in.F32()};
    return positions;
}

inline DecodedRigidBody ReadRigidBody(Reader& in, const ClientLayout& layout) {
    DecodedRigidBody body;
    body.id = in.I32();
    body.position = {in.F32(), in.F32(), in.F32()};
    body.orientation = {in.F32(), in.F32(), in.F32(), in.F32()};
    // Three floats make 12 bytes. A refused count comes back as 0, so the loops below do nothing.
    const int markers = in.Count(12);
    body.markers = ReadPositions(in, markers);
    if (layout.markerDetails) {
        // All the ids come first and then all the sizes, so the two loops cannot be merged.
        for (int i = 0; i < markers; ++i) body.markerIds.push_back(in.I32());
        for (int i = 0; i < markers; ++i) body.markerSizes.push_back(in.F32());
        body.meanError = in.F32();
    }
    return body;
}

// Decodes a frame payload; nothing when it is malformed or does not end exactly after the end tag.
inline std::optional<DecodedFrame> DecodeFrame(const uint8_t* payload, size_t size,
                                               ClientLayout layout) {
    Reader in(payload, size);
    DecodedFrame frame;
    frame.frameNumber = in.I32();
    // The smallest marker set is 5 bytes: the NUL of an empty name and a 4-byte count.
    for (int sets = in.Count(5); sets > 0 && in.Ok(); --sets) {
        // Name and count are read in statements of their own, because the order in which the
        // arguments of a call are evaluated is not fixed.
        std::string name = in.Str();
        const int markers = in.Count(12);
        frame.markerSets.emplace_back(std::move(name), ReadPositions(in, markers));
    }
    frame.unlabeledMarkers = ReadPositions(in, in.Count(12));
    // 36 is a body without markers: id 4, position 12, orientation 16 and marker count 4.
    for (int bodies = in.Count(36); bodies > 0 && in.Ok(); --bodies)
        frame.rigidBodies.push_back(ReadRigidBody(in, layout));
    if (layout.skeletons) {
        // At least an id and a bone count, 4 bytes each.
        for (int skeletons = in.Count(8); skeletons > 0 && in.Ok(); --skeletons) {
            const int id = in.I32();
            std::vector<DecodedRigidBody> bones;
            for (int count = in.Count(36); count > 0 && in.Ok(); --count)
                bones.push_back(ReadRigidBody(in, layout));
            frame.skeletons.emplace_back(id, std::move(bones));
        }
    }
    if (layout.labeledMarkers) {
        // Fixed size here: id 4, position 12, size 4.
        for (int labeled = in.Count(20); labeled > 0 && in.Ok(); --labeled) {
            DecodedFrame::Labeled marker;
            marker.id = in.I32();
            marker.position = {in.F32(), in.F32(), in.F32()};
            marker.size = in.F32();
            frame.labeledMarkers.push_back(marker);
        }
    }
    frame.latency = in.F32();
    frame.timecode = in.U32();
    frame.subframe = in.U32();
    frame.endTag = in.I32();
    // Bytes left over usually mean a wrong layout. An empty 40-byte frame read without the
    // labeled-marker section uses only 36 and is refused.
    if (!in.Ok() || !in.AtEnd()) return std::nullopt;
    return frame;
}

// Decodes a whole received frame message (header included).
inline std::optional<DecodedFrame> DecodeFrameMessage(const std::vector<uint8_t>& message,
                                                      ClientLayout layout) {
    if (message.size() < 4) return std::nullopt;
    uint16_t id, count;
    std::memcpy(&id, message.data(), 2);
    std::memcpy(&count, message.data() + 2, 2);
    // The first test guarantees a whole header, so the subtraction cannot wrap. The count has to
    // match exactly: a 44-byte frame message must claim 40.
    if (id != 7 || count != message.size() - 4) return std::nullopt;
    return DecodeFrame(message.data() + 4, count, layout);
}

// One struct for the three kinds of entry: 0 marker set, 1 rigid body, 2 skeleton. Fields that a
// kind does not have keep their defaults.
struct DecodedDescription {
    int type = -1;
    std::string name;
    int id = 0, parentId = 0;
    Xyz offset{};
    std::vector<std::string> markerNames;   // marker set
    // A vector of the type still being defined, which the standard allows since C++17.
    std::vector<DecodedDescription> bones;  // skeleton
};

inline DecodedDescription ReadRigidBodyDescription(Reader& in, const ClientLayout& layout) {
    DecodedDescription body;
    body.type = 1;
    // Older layouts have no name on the wire; it stays empty and the id comes first.
    if (layout.markerDetails) body.name = in.Str();
    body.id = in.I32();
    body.parentId = in.I32();
    body.offset = {in.F32(), in.F32(), in.F32()};
    return body;
}

// Decodes a model-definitions payload; nothing when malformed or not consumed exactly.
inline std::optional<std::vector<DecodedDescription>> DecodeDescriptions(const uint8_t* payload,
                                                                         size_t size,
                                                                         ClientLayout layout) {
    Reader in(payload, size);
    std::vector<DecodedDescription> result;
    // Only the type is common to all entries, so 4 bytes is the smallest that can be demanded
    // here.
    for (int count = in.Count(4); count > 0 && in.Ok(); --count) {
        const int type = in.I32();
        DecodedDescription entry;
        if (type == 0) {
            entry.type = 0;
            entry.name = in.Str();
            // Each name takes at least its NUL.
            for (int markers = in.Count(1); markers > 0 && in.Ok(); --markers)
                entry.markerNames.push_back(in.Str());
        } else if (type == 1) {
            entry = ReadRigidBodyDescription(in, layout);
        } else if (type == 2) {
            entry.type = 2;
            entry.name = in.Str();
            entry.id = in.I32();
            // 20 is a bone without a name: id 4, parent 4, offset 12. The bound therefore holds
            // for both layouts.
            for (int bones = in.Count(20); bones > 0 && in.Ok(); --bones)
                entry.bones.push_back(ReadRigidBodyDescription(in, layout));
        } else {
            // The length of such an entry is not known, so nothing after the type is skipped. Any
            // content it has is read as the next entry.
            entry.type = type;
        }
        result.push_back(std::move(entry));
    }
    if (!in.Ok() || !in.AtEnd()) return std::nullopt;
    return result;
}

// A UDP socket of the client, bound to an ephemeral port on 127.0.0.1 (or on `address`).
class UdpClient {
public:
    explicit UdpClient(const char* address = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(address);
        // The port was left at 0, so the kernel picks one and getsockname fetches it. If the
        // socket or the bind fails, local_ stays zero and Valid returns false.
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) {
            socklen_t length = sizeof(local_);
            getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &length);
        }
    }
    ~UdpClient() { Close(); }
    // A copy would close the same descriptor a second time.
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    bool Valid() const { return fd_ >= 0 && local_.sin_port != 0; }
    int Fd() const { return fd_; }
    uint16_t Port() const { return ntohs(local_.sin_port); }
    // May be called again, as the destructor does, because the descriptor is reset. Port still
    // returns the old number afterwards.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    bool SendTo(uint16_t port, const std::vector<uint8_t>& bytes,
                const char* address = "127.0.0.1") const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = inet_addr(address);
        // An empty vector sends a real datagram of length zero and counts as success, since 0
        // bytes were asked for and sent.
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof(to)) == static_cast<ssize_t>(bytes.size());
    }

    // The next datagram, waiting at most `timeoutMs`; nothing on time-out.
    std::optional<std::vector<uint8_t>> Receive(int timeoutMs = 5000,
                                                sockaddr_in* from = nullptr) const {
        pollfd ready{fd_, POLLIN, 0};
        // Time-out gives 0 and an error -1; both end as no datagram.
        if (poll(&ready, 1, timeoutMs) != 1) return std::nullopt;
        // Larger than any UDP datagram, so recvfrom cannot cut one short.
        std::vector<uint8_t> data(100004);
        sockaddr_in sender{};
        socklen_t length = sizeof(sender);
        const ssize_t n = recvfrom(fd_, data.data(), data.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) return std::nullopt;
        // A zero-length datagram gives an empty vector, which callers can tell from nothing at
        // all.
        data.resize(static_cast<size_t>(n));
        if (from) *from = sender;
        return data;
    }

    // True when a datagram is waiting right now.
    bool HasPending() const {
        pollfd ready{fd_, POLLIN, 0};
        return poll(&ready, 1, 0) == 1;
    }

    // Sends `request` to the command port and returns the reply.
    std::optional<std::vector<uint8_t>> Ask(uint16_t commandPort,
                                            const std::vector<uint8_t>& request,
                                            int timeoutMs = 5000) const {
        // Returns whichever datagram is first in the queue, so an earlier reply left unread would
        // be taken for the answer to this request.
        if (!SendTo(commandPort, request)) return std::nullopt;
        return Receive(timeoutMs);
    }

private:
    int fd_ = -1;
    sockaddr_in local_{};
};

// A receiver of one multicast group on loopback; reports each datagram's time-to-live.
class MulticastReceiver {
public:
    MulticastReceiver(const char* group, uint16_t port) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        // Must be set before bind. It lets several receivers, and the server's own helper socket,
        // use the same port.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        // Bound to the group and not to any address, so on Linux datagrams for other groups on
        // this port stay out.
        local.sin_addr.s_addr = inet_addr(group);
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = inet_addr(group);
        membership.imr_interface.s_addr = inet_addr("127.0.0.1");
        // Stops at the first step that fails and leaves the receiver invalid. A failed socket call
        // is caught here as well, because bind refuses descriptor -1.
        valid_ =
            bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
            setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0 &&
            setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on)) == 0;
    }
    ~MulticastReceiver() {
        if (fd_ >= 0) close(fd_);
    }
    MulticastReceiver(const MulticastReceiver&) = delete;
    MulticastReceiver& operator=(const MulticastReceiver&) = delete;

    bool Valid() const { return valid_; }
    bool HasPending() const {
        pollfd ready{fd_, POLLIN, 0};
        return poll(&ready, 1, 0) == 1;
    }
    std::optional<std::vector<uint8_t>> Receive(int timeoutMs = 5000, int* ttl = nullptr) const {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) != 1) return std::nullopt;
        std::vector<uint8_t> data(100004);
        iovec io{data.data(), data.size()};
        // The CMSG macros treat this buffer as cmsghdr records, so it needs their alignment.
        alignas(cmsghdr) char control[256];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n = recvmsg(fd_, &message, 0);
        if (n < 0) return std::nullopt;
        data.resize(static_cast<size_t>(n));
        // Skipped when the caller passed no ttl. The value arrives as a control message thanks to
        // IP_RECVTTL, and *ttl is left unchanged if there is none.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c && ttl; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                std::memcpy(ttl, CMSG_DATA(c), sizeof(int));
        return data;
    }

private:
    int fd_ = -1;
    bool valid_ = false;
};

// A UDP port on 127.0.0.1 that was free a moment ago (the kernel's pick of an ephemeral port).
inline uint16_t FreeUdpPort() {
    // The probe closes its socket on return, so the port is free for the server to bind but not
    // reserved. 0 comes back if no port could be bound.
    UdpClient probe;
    return probe.Port();
}

inline uint16_t MessageId(const std::vector<uint8_t>& message) {
    // Returned for a message too short to hold an id.
    uint16_t id = 0xffff;
    if (message.size() >= 2) std::memcpy(&id, message.data(), 2);
    return id;
}

}  // namespace streaming_test
