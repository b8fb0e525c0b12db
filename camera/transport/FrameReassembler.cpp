/*
 * Joins fragments by copying each one to the end of a fixed buffer, which goes to the sink on
 * completion. The first unfit fragment breaks the frame, and later ones are only counted as
 * dropped. Complete must follow the last fragment of broken frames too, as it alone clears that
 * state.
 */
#include "camera/transport/FrameReassembler.h"

#include <cstring>

namespace CameraLibrary {

FrameReassembler::FrameReassembler(int capacity, Sink sink, FragmentTotals* totals)
    : mBuffer(new unsigned char[capacity > 0 ? capacity : 1]),
      mCapacity(capacity > 0 ? capacity : 0),
      mSink(std::move(sink)),
      mTotals(totals) {}

void FrameReassembler::Append(int index, const unsigned char* bytes, int n) {
    // Comparing with the room left avoids overflow in a sum: with capacity 1000 and 900 held, 100
    // bytes fit and 101 break the frame.
    if (!mBroken && index == mNextIndex && bytes && n >= 0 && n <= mCapacity - mLength) {
        std::memcpy(mBuffer.get() + mLength, bytes, static_cast<size_t>(n));
        mLength += n;
        ++mAppendedFragments;
        // One reading of the clock for both meters: they sample one instant.
        const std::int64_t now = Core::cTimer::Counter();
        mAppendedRate.AddSampleAtCounter(now, n);
        if (mTotals) {
            ++mTotals->accepted;
            mTotals->acceptedRate.AddSampleAtCounter(now, n);
        }
        mNextIndex = index + 1;
        return;
    }
    // Counted once per frame: indexes 0, 2, 3 give one out-of-sequence event but two dropped
    // fragments.
    if (!mBroken) {
        ++mOutOfSequence;
        if (mTotals) ++mTotals->broken;
    }
    ++mDroppedFragments;
    const std::int64_t now = Core::cTimer::Counter();
    mDroppedRate.AddSampleAtCounter(now, n > 0 ? n : 0);
    if (mTotals) {
        ++mTotals->rejected;
        mTotals->rejectedRate.AddSampleAtCounter(now, n > 0 ? n : 0);
    }
    mBroken = true;
}

void FrameReassembler::Complete() {
    if (!mBroken) {
        if (!mCounted) {
            ++mCompletedFrames;
            if (mTotals) ++mTotals->completed;
            mCounted = true;
        }
        if (mSink) mSink(mBuffer.get(), mLength);
    }
    mBroken = false;
    mCounted = false;
    mLength = 0;
    mNextIndex = 0;
}

}  // namespace CameraLibrary
