#pragma once

// The 48-byte discovery messages of the Ethernet device protocol (UDP port
// 13013). Integers are little-endian; IPv4 addresses and the netmask are in
// network order, first octet first; bytes that carry no field are zero.
//
//   query              host -> all     23, 0, 1
//   device query       host -> one     23, 0, 2, device id at 8
//   announce           device -> host  4, -, 1, id at 12, revision at 28, MAC at 36
//   address assignment host -> one     4, 16, 2, address at 8, id at 12, port at 32,
//                                      netmask at 42
//   ready              device -> host  4, -, 3, id at 12
//   presence           device -> host  4, -, 6, id at 12

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace CameraLibrary::Discovery {

constexpr int kMessageSize = 48;
constexpr int kPort = 13013;
constexpr int kDeviceIdSize = 16;

constexpr uint16_t kHostKind = 23;
constexpr uint16_t kDeviceKind = 4;

enum Subtype : uint32_t {
    kQuery = 1,
    kDeviceQuery = 2,
    kAnnounce = 1,
    kAssignment = 2,
    kReady = 3,
    kPresence = 6,
};

using Message = std::array<unsigned char, kMessageSize>;

inline void PutU16(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
inline void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}
inline uint16_t GetU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t GetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

inline Message Header(uint16_t kind, uint16_t word2, uint32_t subtype) {
    Message m{};
    PutU16(m.data(), kind);
    PutU16(m.data() + 2, word2);
    PutU32(m.data() + 4, subtype);
    return m;
}

inline Message Query() {
    return Header(kHostKind, 0, kQuery);
}

inline Message DeviceQuery(const unsigned char id[kDeviceIdSize]) {
    Message m = Header(kHostKind, 0, kDeviceQuery);
    std::memcpy(m.data() + 8, id, kDeviceIdSize);
    return m;
}

inline Message Assignment(const in_addr& address, const unsigned char id[kDeviceIdSize],
                          uint32_t port, const in_addr& netmask) {
    Message m = Header(kDeviceKind, 16, kAssignment);
    std::memcpy(m.data() + 8, &address, 4);
    std::memcpy(m.data() + 12, id, kDeviceIdSize);
    PutU32(m.data() + 32, port);
    std::memcpy(m.data() + 42, &netmask, 4);
    return m;
}

inline Message DeviceMessage(uint32_t subtype, const unsigned char id[kDeviceIdSize]) {
    Message m = Header(kDeviceKind, 0, subtype);
    std::memcpy(m.data() + 12, id, kDeviceIdSize);
    return m;
}

inline Message Announce(const unsigned char id[kDeviceIdSize], uint8_t revision,
                        const unsigned char mac[6]) {
    Message m = DeviceMessage(kAnnounce, id);
    m[28] = revision;
    std::memcpy(m.data() + 36, mac, 6);
    return m;
}

// A device id from a text: its first 16 characters, zero-padded.
inline std::array<unsigned char, kDeviceIdSize> DeviceIdFromText(const char* text) {
    std::array<unsigned char, kDeviceIdSize> id{};
    for (int i = 0; i < kDeviceIdSize && text && text[i]; ++i) {
        id[i] = static_cast<unsigned char>(text[i]);
    }
    return id;
}

}  // namespace CameraLibrary::Discovery
