#pragma once

// The playback tick's stopwatch: the real time between two laps, on the
// monotonic high-resolution counter. Belongs to one thread at a time.

#include <cstdint>

namespace MoCapCore {

class Stopwatch {
public:
    // Last = 0; reads the counter frequency.
    Stopwatch();

    // Last = the counter now.
    void Restart();
    // Seconds since the last Restart or Lap; then last = now.
    double Lap();

private:
    std::int64_t mLast = 0;
    double mFrequency;
};

}  // namespace MoCapCore
