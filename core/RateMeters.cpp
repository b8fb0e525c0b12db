/*
 * Turns timed byte and event counts into per-second rates using fixed arrays. The byte meter
 * overwrites a ring of samples and computes its rate from the ring on request. The bin meter adds
 * events to an open bin and shifts it among the closed ones when a later count arrives, so reading
 * a rate changes nothing.
 */
#include "core/RateMeters.h"

namespace Core {

namespace {
constexpr double kEmptyDuration = 1e-6;
}

cDataRateMeter::cDataRateMeter() {
    for (int i = 0; i < kSamples; ++i) {
        mTime[i] = 0.0;
        mBytes[i] = 0;
    }
}

void cDataRateMeter::AddSample(std::int32_t bytes) {
    AddSampleAt(mTimer.Elapsed(), bytes);
}

void cDataRateMeter::AddSampleAt(double seconds, std::int32_t bytes) {
    mTime[mNext] = seconds;
    mBytes[mNext] = bytes;
    if (mCount < kSamples) {
        ++mCount;
    }
    mNext = (mNext + 1) % kSamples;
}

float cDataRateMeter::BytesPerSecond() const {
    return BytesPerSecondAt(mTimer.Elapsed());
}

float cDataRateMeter::BytesPerSecondAt(double nowSeconds) const {
    if (mCount < 2) {
        return 0.0f;
    }
    // mNext is the slot written next; adding kSamples keeps the dividend non-negative. With a full
    // ring and mNext = 4, newest is 3 and oldest is 4.
    const int newest = (mNext + kSamples - 1) % kSamples;
    const int oldest = (mNext + kSamples - mCount) % kSamples;
    if (nowSeconds - mTime[newest] > 1.0) {
        return 0.0f;
    }
    const double span = mTime[newest] - mTime[oldest];
    if (!(span > 0.0)) {
        return 0.0f;
    }
    double total = 0.0;
    for (int i = 0; i < mCount; ++i) {
        total += mBytes[(oldest + i) % kSamples];
    }
    return static_cast<float>(total / span);
}

template <int kBins>
cBinRateMeter<kBins>::cBinRateMeter(double binSeconds) : mBinSeconds(binSeconds) {
    Clear();
}

template <int kBins>
void cBinRateMeter<kBins>::Clear() {
    for (int i = 0; i < kBins; ++i) {
        mCounts[i] = 0;
        mDurations[i] = kEmptyDuration;
    }
    mLastClose = 0.0;
}

template <int kBins>
void cBinRateMeter<kBins>::AddCount(std::int32_t n) {
    AddCountAt(mTimer.Elapsed(), n);
}

template <int kBins>
void cBinRateMeter<kBins>::AddCountAt(double seconds, std::int32_t n) {
    const double sinceClose = seconds - mLastClose;
    if (sinceClose > mBinSeconds) {
        // Stored before the shift so that the loop carries it into bin 1. With 0.2 s bins, a count
        // 0.5 s after the last close makes one closed bin of 0.5 s.
        mDurations[0] = sinceClose;
        for (int i = kBins - 1; i > 0; --i) {
            mCounts[i] = mCounts[i - 1];
            mDurations[i] = mDurations[i - 1];
        }
        mCounts[0] = 0;
        mLastClose = seconds;
    }
    mCounts[0] += n;
}

template <int kBins>
float cBinRateMeter<kBins>::Rate() const {
    double counts = 0.0;
    double duration = 0.0;
    for (int i = 1; i < kBins; ++i) {
        counts += mCounts[i];
        duration += mDurations[i];
    }
    return static_cast<float>(counts / duration);
}

template class cBinRateMeter<40>;
template class cBinRateMeter<10>;

void cFrameRateMeter::Reset() {
    Clear();
    // Clear sets the last close to 0, so the stopwatch must restart too; otherwise the next count
    // could close a bin spanning the whole earlier run.
    mTimer.Restart();
}

}  // namespace Core
