#pragma once

#include <cstdint>

namespace MoCapCore {

// The pseudo-random source of label-group numbers. Each thread has its own
// generator.
class RandomSource {
public:
    // Seeds the calling thread's generator with value, or with the current time
    // in whole seconds when value is 0.
    static void Seed(std::uint32_t value);
    // The next value of the calling thread's generator, 0 to 32767.
    static int Next();
};

}  // namespace MoCapCore
