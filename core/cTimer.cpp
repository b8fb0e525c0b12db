/*
 * Reads the steady clock in nanoseconds, so setting the system's wall clock does not disturb a
 * running measurement.
 */
#include "core/cTimer.h"

#include <chrono>

namespace Core {

cTimer::cTimer() : mStart(0), mFrequency(Frequency()) {
    mStart.store(Counter(), std::memory_order_relaxed);
}

void cTimer::Restart() {
    RestartAt(Counter());
}

double cTimer::Elapsed() const {
    return ElapsedAt(Counter());
}

std::int64_t cTimer::Counter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Must agree with the nanosecond cast in Counter(), or ElapsedAt() misreports seconds.
std::int64_t cTimer::Frequency() {
    return 1000000000;
}

}  // namespace Core
