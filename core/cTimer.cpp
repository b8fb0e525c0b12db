#include "core/cTimer.h"

#include <chrono>

namespace Core {

cTimer::cTimer() : mStart(0), mFrequency(Frequency()) {
    mStart = Counter();
}

void cTimer::Restart() {
    mStart = Counter();
}

double cTimer::Elapsed() const {
    return static_cast<double>(Counter() - mStart) / static_cast<double>(mFrequency);
}

std::int64_t cTimer::Counter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t cTimer::Frequency() {
    return 1000000000;
}

}  // namespace Core
