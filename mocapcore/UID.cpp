/*
 * Makes identifiers and packs 32-bit numbers into the tagged legacy form. MakeLegacyID splits a
 * number into two halves, DecodeLegacyIDNumbers takes them out again and LegacyIDValue joins them;
 * IsLegacyID decides which identifiers are decoded.
 */
#include "mocapcore/UID.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"

#include <uuid/uuid.h>

namespace MoCapCore {

void UID::Write(IBinaryWriter& writer) const {
    writer.WriteInt64Pair(*this);
}

UID UID::Read(IBinaryReader& reader) {
    return reader.ReadInt64Pair();
}

UID NewUID() {
    uuid_t u;
    uuid_generate_time(u);
    // The UUID's fields are stored big-endian.
    std::uint64_t data1 = (std::uint64_t{u[0]} << 24) | (std::uint64_t{u[1]} << 16) |
                          (std::uint64_t{u[2]} << 8) | std::uint64_t{u[3]};
    std::uint64_t data2 = (std::uint64_t{u[4]} << 8) | std::uint64_t{u[5]};
    std::uint64_t data3 = (std::uint64_t{u[6]} << 8) | std::uint64_t{u[7]};
    std::uint64_t data4 = 0;
    // Runs from byte 15 down to byte 8, so u[8] ends up in the lowest byte.
    for (int i = 7; i >= 0; --i) data4 = (data4 << 8) | u[8 + i];
    return UID(static_cast<std::int64_t>((data1 << 32) | (data2 << 16) | data3),
               static_cast<std::int64_t>(data4));
}

bool IsLegacyID(const UID& id) {
    // A high word below the tag wraps to a huge unsigned value, so one comparison checks both ends
    // of the range and admits kinds 0 to 15.
    return static_cast<std::uint64_t>(id.high) - static_cast<std::uint64_t>(kLegacyTag) < 16;
}

UID MakeLegacyID(int kind, std::int32_t number) {
    // 70000 gives upper 1 and lower 4464; -5 gives upper 0xFFFFFFFF and lower 0xFFFB, because the
    // shift keeps the sign.
    std::uint64_t upper = static_cast<std::uint32_t>(number >> 16);
    std::uint64_t lower = static_cast<std::uint32_t>(number) & 0xFFFFu;
    return UID(kLegacyTag | static_cast<std::int64_t>(kind),
               static_cast<std::int64_t>((upper << 32) | lower));
}

bool DecodeLegacyID(const UID& id, int& kind, std::uint32_t& upper, std::uint32_t& lower) {
    if (!IsLegacyID(id)) return false;
    kind = static_cast<int>(id.high & 0xF);
    return DecodeLegacyIDNumbers(id, upper, lower);
}

bool DecodeLegacyIDNumbers(const UID& id, std::uint32_t& upper, std::uint32_t& lower) {
    if (!IsLegacyID(id)) return false;
    std::uint64_t low = static_cast<std::uint64_t>(id.low);
    upper = static_cast<std::uint32_t>(low >> 32);
    lower = static_cast<std::uint32_t>(low);
    return true;
}

std::int32_t LegacyIDValue(const UID& id) {
    std::uint32_t upper = 0;
    std::uint32_t lower = 0;
    // The shift pushes out the sign extension in upper: 0xFFFFFFFF and 0xFFFB join to 0xFFFFFFFB,
    // which is -5 again.
    if (DecodeLegacyIDNumbers(id, upper, lower))
        return static_cast<std::int32_t>((upper << 16) | lower);
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(id.low));
}

}  // namespace MoCapCore
