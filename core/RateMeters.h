#pragma once

// Meters that turn events into rates for status displays: bytes per second of a
// camera's data, the frame rate of cameras, the core and the views (short bins),
// and the event rate of the frame synchronisers (long bins).
//
// Each meter has its own stopwatch, started at construction; the ...At variants
// take the stopwatch reading as a parameter instead (for recorded time and tests).
// Fixed size, no allocation, no lock: each meter is updated by one thread. A
// reader on another thread may see a rate computed from an update in progress,
// which is accepted for display; every field is a relaxed atomic so that such
// a read is a stale value, never a torn one.

#include "core/cTimer.h"

#include <atomic>
#include <cstdint>

namespace Core {

// A value one thread writes and others read without ordering: relaxed loads
// and stores, which cost what plain ones do. Read-modify-write is a load and a
// store (one writer).
template <typename T>
class cRelaxed {
public:
    cRelaxed(T value = T{}) : mValue(value) {}
    cRelaxed(const cRelaxed& other) : mValue(T(other)) {}
    cRelaxed& operator=(const cRelaxed& other) { return *this = T(other); }
    cRelaxed& operator=(T value) {
        mValue.store(value, std::memory_order_relaxed);
        return *this;
    }
    cRelaxed& operator+=(T value) { return *this = T(*this) + value; }
    cRelaxed& operator++() { return *this += T{1}; }
    operator T() const { return mValue.load(std::memory_order_relaxed); }

private:
    std::atomic<T> mValue;
};

// Byte throughput over the last 10 samples.
class cDataRateMeter {
public:
    static constexpr int kSamples = 10;

    cDataRateMeter();

    // Records (Elapsed, bytes) in the ring, replacing the oldest of 10.
    void AddSample(std::int32_t bytes);
    void AddSampleAt(double seconds, std::int32_t bytes);
    // Records the sample at a clock counter read before (cTimer::Counter()):
    // meters updated at one instant share one reading of the clock.
    void AddSampleAtCounter(std::int64_t counter, std::int32_t bytes) {
        AddSampleAt(mTimer.ElapsedAt(counter), bytes);
    }

    // The sum of the held byte counts over the time between the oldest and the
    // newest sample. 0 with fewer than 2 samples, when the newest sample is more
    // than 1 s older than now, or when the samples span no time.
    float BytesPerSecond() const;
    float BytesPerSecondAt(double nowSeconds) const;

private:
    cRelaxed<double> mTime[kSamples];
    cRelaxed<std::int32_t> mBytes[kSamples];
    cRelaxed<int> mCount = 0;
    cRelaxed<int> mNext = 0;
    cTimer mTimer;
};

// A rate over closed bins. Bin 0 is open; a count that arrives more than the
// bin length after bin 0 was last closed first closes it (it moves to bin 1,
// every bin moves up one, the last is dropped). Bins close only when a count
// arrives, so a meter that receives nothing keeps its rate.
template <int kBins>
class cBinRateMeter {
public:
    static constexpr int kBinCount = kBins;

    // All counts 0, all durations 1e-6 s (so a rate never divides by zero), last
    // close 0, stopwatch started. A bin closes when a count arrives strictly more
    // than binSeconds after the last close.
    explicit cBinRateMeter(double binSeconds);

    void AddCount(std::int32_t n);
    void AddCountAt(double seconds, std::int32_t n);

    // The sum of the counts of the closed bins over the sum of their durations,
    // in events per second.
    float Rate() const;

protected:
    void Clear();

    cRelaxed<std::int32_t> mCounts[kBins];
    cRelaxed<double> mDurations[kBins];
    cTimer mTimer;
    cRelaxed<double> mLastClose = 0.0;
    double mBinSeconds;
};

// Frame rate: 40 bins of at least 14 ms, about the last 0.55 s.
class cFrameRateMeter : public cBinRateMeter<40> {
public:
    cFrameRateMeter() : cBinRateMeter<40>(0.014) {}

    // Counts 0, durations 1e-6 s, last close 0, stopwatch restarted.
    void Reset();
};

// Event rate: 10 bins of at least 200 ms, about the last 1.8 s.
class cRateMeter : public cBinRateMeter<10> {
public:
    cRateMeter() : cBinRateMeter<10>(0.2) {}
};

extern template class cBinRateMeter<40>;
extern template class cBinRateMeter<10>;

}  // namespace Core
