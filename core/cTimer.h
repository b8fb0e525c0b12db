#pragma once

// A stopwatch on the monotonic high-resolution clock. Reading it is a single
// clock read; it holds no lock. One thread may restart it while others read it
// (a camera's last-data stopwatch): the start is a relaxed atomic, so a reader
// sees the old start or the new one.

#include <atomic>
#include <cstdint>

namespace Core {

class cTimer {
public:
    // Reads the counter frequency, then the counter into the start.
    cTimer();
    cTimer(const cTimer& other) : mStart(other.Start()), mFrequency(other.mFrequency) {}
    cTimer& operator=(const cTimer& other) {
        mStart.store(other.Start(), std::memory_order_relaxed);
        mFrequency = other.mFrequency;
        return *this;
    }

    // The start becomes the counter now.
    void Restart();
    // Seconds since the start: (counter now - start) / frequency.
    double Elapsed() const;
    // The same from a counter value read before (Counter()), so that one
    // reading of the clock serves several timers at one instant.
    void RestartAt(std::int64_t counter) { mStart.store(counter, std::memory_order_relaxed); }
    double ElapsedAt(std::int64_t counter) const {
        return static_cast<double>(counter - Start()) / static_cast<double>(mFrequency);
    }

    // The raw counter (nanoseconds of the monotonic clock) and its frequency in
    // counts per second.
    static std::int64_t Counter();
    static std::int64_t Frequency();

private:
    std::int64_t Start() const { return mStart.load(std::memory_order_relaxed); }

    std::atomic<std::int64_t> mStart;
    std::int64_t mFrequency;
};

}  // namespace Core
