#pragma once

// A typed writer and reader over one in-memory serializer: what the writer
// appends, the reader reads back from the start.

#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"

#include <cstdint>
#include <vector>

namespace MoCapCore::testing {

struct RecordStream {
    Core::cSerializer bytes{16};
    Fennick::BinaryWriter writer{&bytes, false};
    Fennick::BinaryReader reader{&bytes, false};

    // Every byte written so far, without moving the read cursor.
    std::vector<std::uint8_t> Bytes() const {
        Core::cSerializer copy(16);
        copy.WriteSerializer(bytes);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(copy.Size()));
        copy.ReadBytes(out.data(), static_cast<int>(out.size()));
        return out;
    }
    // Replaces the content with raw bytes.
    void SetBytes(const std::vector<std::uint8_t>& raw) {
        bytes.Clear();
        bytes.WriteBytes(raw.data(), static_cast<int>(raw.size()));
    }
};

}  // namespace MoCapCore::testing
