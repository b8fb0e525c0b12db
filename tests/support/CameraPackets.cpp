/*
 * Builds byte-exact camera packets and payloads from plain numbers, with valid check bytes and
 * counts. The record functions encode single entries, the payload functions join them, and the
 * packet functions wrap a payload in a header and trailer. Values are not range-checked: bits that
 * do not fit a field are dropped.
 */
#include "tests/support/CameraPackets.h"

namespace TarvexTest {

Bytes MakePacket(uint8_t cameraIdByte, uint8_t typeByte, uint8_t frameId, const Bytes& payload) {
    Bytes packet = {cameraIdByte, typeByte, 0, frameId};
    // Makes the four header bytes XOR to 0xAA. Camera 1, type 6 and frame 5 give 1 ^ 6 ^ 5 ^ 0xAA
    // = 0xA8.
    packet[2] = packet[0] ^ packet[1] ^ packet[3] ^ 0xAA;
    packet.insert(packet.end(), payload.begin(), payload.end());
    const uint8_t t0 = 0x5A, t1 = 0x33, t3 = 0xC4;
    // The first four trailer bytes XOR to 0x0F, which makes the third 0xA2; the last four take no
    // part in the check.
    const uint8_t trailer[8] = {t0, t1, static_cast<uint8_t>(t3 ^ t1 ^ t0 ^ 0x0F), t3, 1, 2, 3, 4};
    packet.insert(packet.end(), trailer, trailer + 8);
    return packet;
}

Bytes SegmentRecord(int row, int start, int end) {
    // Collects the bits above the low bytes. Row 300, start 600 and end 1100 set bit 2 (row bit
    // 8), bit 4 (start bit 9) and bit 6 (end bit 10), so the record is 2C 58 4C 54.
    const uint8_t b3 = static_cast<uint8_t>(((end >> 8) & 1) | ((start >> 8) & 1) << 1 |
                                            ((row >> 8) & 1) << 2 | ((end >> 9) & 1) << 3 |
                                            ((start >> 9) & 1) << 4 | ((row >> 9) & 1) << 5 |
                                            ((end >> 10) & 1) << 6 | ((start >> 10) & 1) << 7);
    return {static_cast<uint8_t>(row & 0xFF), static_cast<uint8_t>(start & 0xFF),
            static_cast<uint8_t>(end & 0xFF), b3};
}

Bytes ObjectRecord(uint32_t x, uint32_t y, uint32_t w) {
    Bytes r(8);
    // The sums are laid out high byte first as X, Y, W, then the two bytes of each pair are
    // swapped: 0x010203, 0x040506, 0x0708 become 02 01 04 03 06 05 08 07.
    r[1] = (x >> 16) & 0xFF, r[0] = (x >> 8) & 0xFF, r[3] = x & 0xFF;
    r[2] = (y >> 16) & 0xFF, r[5] = (y >> 8) & 0xFF, r[4] = y & 0xFF;
    r[7] = (w >> 8) & 0xFF, r[6] = w & 0xFF;
    return r;
}

Bytes MergedObjectRecord(int target) {
    Bytes r(8, 0);
    // This is the low byte of Y in an ordinary record; the zero W tells the two apart. Targets
    // above 255 do not fit.
    r[4] = static_cast<uint8_t>(target);
    return r;
}

Bytes ObjectPayload(const std::vector<Bytes>& records,
                    const std::vector<std::pair<int, int>>& mergePairs) {
    const int n = static_cast<int>(records.size()), m = static_cast<int>(mergePairs.size());
    // Both counts are 16 bits, low byte first: 300 records give 2C 01.
    Bytes payload = {static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(m & 0xFF), static_cast<uint8_t>(m >> 8)};
    for (const Bytes& r : records) payload.insert(payload.end(), r.begin(), r.end());
    for (auto [a, b] : mergePairs) {
        const uint8_t pair[4] = {0, 0, static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
        payload.insert(payload.end(), pair, pair + 4);
    }
    return payload;
}

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace TarvexTest

namespace TarvexTest {

Bytes MakeUsbPacket(uint8_t cameraId, uint8_t type, uint32_t counter, const Bytes& payload) {
    Bytes packet = {cameraId,
                    type,
                    0,
                    0,
                    static_cast<uint8_t>(counter >> 16),
                    static_cast<uint8_t>(counter >> 8),
                    static_cast<uint8_t>(counter),
                    0};
    uint8_t check = 0xAA;
    for (int i = 0; i < 7; ++i) check ^= packet[i];
    packet[7] = check;
    packet.insert(packet.end(), payload.begin(), payload.end());
    // Taken before the count itself is appended: a 10-byte payload gives 18 in a packet of 22
    // bytes.
    const uint32_t count = static_cast<uint32_t>(packet.size());  // length + 4 - 4
    for (int shift = 24; shift >= 0; shift -= 8) packet.push_back((count >> shift) & 0xFF);
    return packet;
}

Bytes PrecisionPayload(uint8_t threshold, const std::vector<PrecisionRun>& runs) {
    Bytes payload = {threshold, 0, 0, 0};
    for (const PrecisionRun& run : runs) {
        payload.push_back(static_cast<uint8_t>(run.x & 0xFF));
        payload.push_back(static_cast<uint8_t>(run.y & 0xFF));
        // Column 600 and row 300 give 58 2C 06: column bits 8-9 go to bits 0-1 and row bit 8 to
        // bit 2.
        payload.push_back(static_cast<uint8_t>(((run.x >> 8) & 3) | ((run.y >> 8) & 1) << 2));
        payload.insert(payload.end(), run.pixels.begin(), run.pixels.end());
        // Nothing escapes a zero among the pixels, so it would look like this terminator.
        payload.push_back(0);
    }
    return payload;
}

}  // namespace TarvexTest

namespace TarvexTest {

Bytes SegmentReport(const std::vector<Bytes>& records, int lengthByte) {
    Bytes report = {static_cast<uint8_t>(lengthByte >= 0 ? lengthByte : 2 + 4 * records.size()), 0};
    for (const Bytes& record : records) report.insert(report.end(), record.begin(), record.end());
    // Cuts as well as pads: 15 records fill 62 bytes, while a 16th would lose its last two.
    report.resize(64, 0);
    return report;
}

Bytes Rev5SegmentRecord(int row, int start, int end) {
    const int c = 2 * start + 74, d = 2 * end + 74, r = row + 11;
    // Unlike SegmentRecord, bits 10 come lowest and bits 8 highest. Row 300, start 100 and end 250
    // become 311, 274 and 574, giving 37 12 3E A8.
    const int b3 = ((d >> 10) & 1) << 0 | ((c >> 10) & 1) << 1 | ((r >> 9) & 1) << 2 |
                   ((d >> 9) & 1) << 3 | ((c >> 9) & 1) << 4 | ((r >> 8) & 1) << 5 |
                   ((d >> 8) & 1) << 6 | ((c >> 8) & 1) << 7;
    return {static_cast<uint8_t>(r & 0xFF), static_cast<uint8_t>(c & 0xFF),
            static_cast<uint8_t>(d & 0xFF), static_cast<uint8_t>(b3)};
}

Bytes Rev4SegmentRecord(int row, int start, int end) {
    const int c = start + 42, d = end + 42, r = row + 12;
    // Only bit 8 is kept here, in the same places as in revision 5, so sums above 511 wrap:
    // columns fit up to 469 and rows up to 499.
    const int b3 = ((r >> 8) & 1) << 5 | ((d >> 8) & 1) << 6 | ((c >> 8) & 1) << 7;
    return {static_cast<uint8_t>(r & 0xFF), static_cast<uint8_t>(c & 0xFF),
            static_cast<uint8_t>(d & 0xFF), static_cast<uint8_t>(b3)};
}

}  // namespace TarvexTest

namespace TarvexTest {

Bytes MakeHollinPacket(uint8_t frameId, uint8_t type, const Bytes& payload) {
    Bytes packet = {frameId, 0, type, static_cast<uint8_t>(frameId ^ type ^ 0xAA)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    // Equals the payload's length, since the 4 header bytes are subtracted and the count is not
    // yet appended.
    const uint32_t count = static_cast<uint32_t>(packet.size() - 4);  // length - 8
    for (int shift = 24; shift >= 0; shift -= 8) packet.push_back((count >> shift) & 0xFF);
    return packet;
}

}  // namespace TarvexTest
