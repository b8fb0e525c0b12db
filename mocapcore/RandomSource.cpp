#include "mocapcore/RandomSource.h"

#include <ctime>

namespace MoCapCore {

namespace {
// The classic 15-bit linear congruential generator, one state per thread.
thread_local std::uint32_t tState = 1;
}  // namespace

void RandomSource::Seed(std::uint32_t value) {
    tState = value != 0 ? value : static_cast<std::uint32_t>(std::time(nullptr));
}

int RandomSource::Next() {
    tState = tState * 214013u + 2531011u;
    return static_cast<int>((tState >> 16) & 0x7FFF);
}

}  // namespace MoCapCore
