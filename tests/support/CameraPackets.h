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

namespace TarvexTest {

// A packet of the USB cameras with the 8-byte header: camera id, type byte,
// two spare bytes, a 24-bit big-endian frame counter, the header check (bytes
// 0-6 and 0xAA XOR-ed), the payload and a 4-byte big-endian count of the
// packet's length minus 4.
Bytes MakeUsbPacket(uint8_t cameraId, uint8_t type, uint32_t counter, const Bytes& payload);

// A precision packet payload of those cameras: threshold, three spare bytes,
// then runs of a 3-byte header (column 10 bits, row 9 bits), the pixel
// bytes and a terminating zero byte.
struct PrecisionRun {
    int x, y;
    Bytes pixels;
};
Bytes PrecisionPayload(uint8_t threshold, const std::vector<PrecisionRun>& runs);

}  // namespace TarvexTest

namespace TarvexTest {

// The 64-byte segment reports of the oldest USB cameras: byte 0 the report
// length (2 + 4 x records unless given), then the records, zero-padded.
Bytes SegmentReport(const std::vector<Bytes>& records, int lengthByte = -1);
// A record of revision 5 (columns at half-pixel resolution with an offset of
// 74, rows with an offset of 11) and of revision 4 (offsets 42 and 12).
Bytes Rev5SegmentRecord(int row, int start, int end);
Bytes Rev4SegmentRecord(int row, int start, int end);

}  // namespace TarvexTest

namespace TarvexTest {

// A packet of the "Hollin5" cameras: frame id, a spare byte, the type, the
// header check (bytes 0-2 and 0xAA XOR-ed), the payload and a 4-byte
// big-endian count of the packet's length minus 8.
Bytes MakeHollinPacket(uint8_t frameId, uint8_t type, const Bytes& payload);

}  // namespace TarvexTest
