/*
 * Reads a RIFF "WAVE" image in memory without copying it. The parser checks the 12-byte header,
 * then walks the chunks until it holds both a format and a sample block, in either order. Numbers
 * are put together byte by byte as little-endian, so neither alignment nor host byte order
 * matters. The sample pointer stays valid only as long as the caller's buffer.
 */
#include "ui/timeline/WaveFile.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool ParseWave(const std::uint8_t* data, std::size_t size, WaveFormat& format, const std::uint8_t*& samples,
               std::uint32_t& sampleBytes) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
    // The chunks run up to the RIFF size, and never past the bytes held.
    const std::uint64_t riffEnd = std::min<std::uint64_t>(static_cast<std::uint64_t>(Read32(data + 4)) + 8, size);
    // Offsets are 64-bit, so adding a 32-bit chunk size to one cannot wrap around before it is
    // compared with the end.
    std::uint64_t at = 12;
    bool haveFormat = false, haveData = false;
    while (at + 8 <= riffEnd) {
        const std::uint8_t* chunk = data + at;
        const std::uint32_t chunkSize = Read32(chunk + 4);
        const std::uint64_t body = at + 8;
        if (body + chunkSize > riffEnd) return false;
        if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 14) return false;
            const std::uint8_t* f = data + body;
            format.formatTag = Read16(f);
            format.channels = Read16(f + 2);
            format.samplesPerSecond = Read32(f + 4);
            format.averageBytesPerSecond = Read32(f + 8);
            format.blockAlign = Read16(f + 12);
            format.bitsPerSample = chunkSize >= 16 ? Read16(f + 14) : 0;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            samples = data + body;
            sampleBytes = chunkSize;
            haveData = true;
        }
        if (haveFormat && haveData) return true;
        // Chunks start at even offsets: a 5-byte body is followed by one pad byte that its size
        // does not count.
        at = body + chunkSize + (chunkSize & 1u);
    }
    return false;
}

