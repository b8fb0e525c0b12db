/*
 * Divides counter differences by the frequency to get seconds; a first Lap without a Restart
 * measures from counter value 0, not from construction.
 */
#include "mocapcore/Stopwatch.h"

#include "core/cTimer.h"

namespace MoCapCore {

Stopwatch::Stopwatch() : mFrequency(static_cast<double>(Core::cTimer::Frequency())) {}

void Stopwatch::Restart() {
    mLast = Core::cTimer::Counter();
}

double Stopwatch::Lap() {
    const std::int64_t now = Core::cTimer::Counter();
    const double seconds = static_cast<double>(now - mLast) / mFrequency;
    mLast = now;
    return seconds;
}

}  // namespace MoCapCore
