#pragma once

// Little-endian writes into a packet under construction, for the emulator's
// own sources (the device's command replies and its frame packets).

#include "tools/device_emulator/FramePackets.h"

#include <cstddef>
#include <cstdint>

namespace TarvexEmulator {

// The low 16 bits of v at b[at], b[at + 1].
inline void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

// v at b[at] .. b[at + 3].
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace TarvexEmulator
