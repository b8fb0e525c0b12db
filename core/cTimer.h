#pragma once

// A stopwatch on the monotonic high-resolution clock. Reading it is a single
// clock read; it holds no lock and belongs to one thread at a time.

#include <cstdint>

namespace Core {

class cTimer {
public:
    // Reads the counter frequency, then the counter into the start.
    cTimer();

    // The start becomes the counter now.
    void Restart();
    // Seconds since the start: (counter now - start) / frequency.
    double Elapsed() const;

    // The raw counter (nanoseconds of the monotonic clock) and its frequency in
    // counts per second.
    static std::int64_t Counter();
    static std::int64_t Frequency();

private:
    std::int64_t mStart;
    std::int64_t mFrequency;
};

}  // namespace Core
