// libFuzzer target: the countdown's WAVE clip parser. A parse that succeeds
// points its samples inside the input.

#include "ui/timeline/WaveFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    WaveFormat format;
    const std::uint8_t* samples = nullptr;
    std::uint32_t sampleBytes = 0;
    if (ParseWave(bytes, size, format, samples, sampleBytes)) {
        if (samples < bytes || samples + sampleBytes > bytes + size) std::abort();
    }
    return 0;
}
