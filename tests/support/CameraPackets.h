#pragma once

#include <cstdint>
#include <vector>

// Builders of camera data packets for tests, benchmarks and fuzzing seeds:
// the common header and trailer with valid check bytes, and the payload
// records of the segment and object formats.

namespace TarvexTest {

using Bytes = std::vector<uint8_t>;

// A packet: camera id byte, type byte (bits 0-5 the type, bit 7 "no footer
// check"), header check byte, frame id, payload and an 8-byte trailer whose
// footer check byte is valid.
Bytes MakePacket(uint8_t cameraIdByte, uint8_t typeByte, uint8_t frameId, const Bytes& payload);

// One 4-byte segment record; row 10 bits, start and end 11 bits in half pixels.
Bytes SegmentRecord(int row, int startHalfPixels, int endHalfPixels);

// One 8-byte object record from its sums: X (24-bit sum of x at double
// resolution), Y (24-bit sum of rows), W (16-bit pixel count).
Bytes ObjectRecord(uint32_t x, uint32_t y, uint32_t w);
// A record merged into the record of 1-based index target.
Bytes MergedObjectRecord(int target);
// An object payload: counts, records and merge pairs (1-based indices).
Bytes ObjectPayload(const std::vector<Bytes>& records,
                    const std::vector<std::pair<int, int>>& mergePairs);

Bytes Concat(const std::vector<Bytes>& parts);

}  // namespace TarvexTest
