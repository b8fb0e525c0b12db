#pragma once

// The WAVE clips of the record countdown: the format chunk and the parser.
// No Qt here: the parser's fuzzer builds it alone.

#include <cstddef>
#include <cstdint>

// The format chunk's fields that playback needs.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// Parses a RIFF "WAVE" file held in data (size bytes): the first "fmt "
// chunk (at least 14 bytes) and a "data" chunk, every chunk read within its
// stated size and within the file. On success samples points into data.
bool ParseWave(const std::uint8_t* data, std::size_t size, WaveFormat& format, const std::uint8_t*& samples,
               std::uint32_t& sampleBytes);
