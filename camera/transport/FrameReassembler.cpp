#include "camera/transport/FrameReassembler.h"

#include <cstring>

namespace CameraLibrary {

FrameReassembler::FrameReassembler(int capacity, Sink sink)
    : mBuffer(new unsigned char[capacity > 0 ? capacity : 1]),
      mCapacity(capacity > 0 ? capacity : 0),
      mSink(std::move(sink)) {}

void FrameReassembler::Append(int index, const unsigned char* bytes, int n) {
    if (!mBroken && index == mNextIndex && bytes && n >= 0 && n <= mCapacity - mLength) {
        std::memcpy(mBuffer.get() + mLength, bytes, static_cast<size_t>(n));
        mLength += n;
        ++mAppendedFragments;
        mAppendedRate.AddSample(n);
        mNextIndex = index + 1;
        return;
    }
    if (!mBroken) ++mOutOfSequence;
    ++mDroppedFragments;
    mDroppedRate.AddSample(n > 0 ? n : 0);
    mBroken = true;
}

void FrameReassembler::Complete() {
    if (!mBroken) {
        if (!mCounted) {
            ++mCompletedFrames;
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
