#pragma once

// The 128-bit identifiers of nodes, takes, sessions and assets, and the tagged
// "legacy" form that carries the older 32-bit numbering of markers, labels,
// skeletons and rigid bodies.

#include <cstdint>

namespace MoCapCore {

class IBinaryReader;
class IBinaryWriter;

struct UID {
    std::int64_t high = 0;
    std::int64_t low = 0;

    constexpr UID() = default;
    constexpr UID(std::int64_t h, std::int64_t l) : high(h), low(l) {}

    constexpr bool IsZero() const { return high == 0 && low == 0; }

    constexpr bool operator==(const UID& other) const = default;
    // High words first, then low words, both as signed 64-bit integers.
    constexpr bool operator<(const UID& other) const {
        return high != other.high ? high < other.high : low < other.low;
    }

    // Through the typed writer's 64-bit pair, high word first.
    void Write(IBinaryWriter& writer) const;
    static UID Read(IBinaryReader& reader);
};

// The high word of a legacy identifier, less its kind in the low four bits.
inline constexpr std::int64_t kLegacyTag = static_cast<std::int64_t>(0x8392B20CF49E3570ull);

// Legacy kinds in use.
inline constexpr int kLegacyKindTrack = 0;
inline constexpr int kLegacyKindMarker = 1;
inline constexpr int kLegacyKindSkeleton = 2;
inline constexpr int kLegacyKindRigidBody = 3;

// A new identifier from a time-based sequential UUID of the system:
// high = time_low << 32 | time_mid << 16 | time_hi_and_version, low = the last
// eight bytes read as one little-endian integer.
UID NewUID();

// True when high - tag, as an unsigned value, is below 16.
bool IsLegacyID(const UID& id);

// high = tag | kind; low: bits 32..63 the number shifted right by 16
// (arithmetically), bits 0..15 its low 16 bits.
UID MakeLegacyID(int kind, std::int32_t number);

// For a legacy identifier: kind = high & 0xF, upper = low >> 32, lower = the low
// 32 bits; true. False, outputs untouched, for any other identifier.
bool DecodeLegacyID(const UID& id, int& kind, std::uint32_t& upper, std::uint32_t& lower);
bool DecodeLegacyIDNumbers(const UID& id, std::uint32_t& upper, std::uint32_t& lower);

// The number MakeLegacyID packed, for a legacy identifier; the low 32 bits of
// the low word otherwise.
std::int32_t LegacyIDValue(const UID& id);

}  // namespace MoCapCore
