#pragma once

// Puts the UDP fragments of one Ethernet camera frame back together.
//
// Fragments must arrive in order, starting at index 0; a lost, repeated or
// out-of-order fragment, or one that would overflow the buffer, breaks the
// frame, which is then dropped when its last fragment arrives. Owned and used
// by one camera's receive thread only.

#include "core/RateMeters.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace CameraLibrary {

// What a camera's reassemblers took and turned away, over every frame and
// every reassembler the camera had (a camera replaces its image reassembler
// when its video type changes). Written by the receive thread, read by any.
struct FragmentTotals {
    Core::cRelaxed<int> accepted;   // fragments appended to a frame
    Core::cRelaxed<int> rejected;   // fragments lost, repeated, out of order or too large
    Core::cRelaxed<int> completed;  // frames handed on whole
    Core::cRelaxed<int> broken;     // frames given up (their first rejected fragment)
    Core::cDataRateMeter acceptedRate;
    Core::cDataRateMeter rejectedRate;
};

class FrameReassembler {
public:
    // Receives each completed frame: (bytes, length). The bytes stay valid
    // only during the call.
    using Sink = std::function<void(unsigned char*, int)>;

    // totals, when given, must outlive the reassembler.
    FrameReassembler(int capacity, Sink sink, FragmentTotals* totals = nullptr);
    FrameReassembler(const FrameReassembler&) = delete;
    FrameReassembler& operator=(const FrameReassembler&) = delete;

    // Appends n bytes as fragment index (see the class comment).
    void Append(int index, const unsigned char* bytes, int n);
    // Hands an unbroken frame to the sink, then starts the next frame.
    void Complete();

    bool IsBroken() const { return mBroken; }
    int NextIndex() const { return mNextIndex; }
    int Length() const { return mLength; }
    int Capacity() const { return mCapacity; }
    int CompletedFrames() const { return mCompletedFrames; }
    int AppendedFragments() const { return mAppendedFragments; }
    int DroppedFragments() const { return mDroppedFragments; }
    int OutOfSequenceEvents() const { return mOutOfSequence; }
    const Core::cDataRateMeter& AppendedRate() const { return mAppendedRate; }
    const Core::cDataRateMeter& DroppedRate() const { return mDroppedRate; }

private:
    std::unique_ptr<unsigned char[]> mBuffer;
    int mNextIndex = 0;
    int mCapacity;
    int mLength = 0;
    bool mBroken = false;
    bool mCounted = false;
    int mCompletedFrames = 0;
    int mAppendedFragments = 0;
    int mDroppedFragments = 0;
    int mOutOfSequence = 0;
    Core::cDataRateMeter mAppendedRate;
    Core::cDataRateMeter mDroppedRate;
    Sink mSink;
    FragmentTotals* mTotals;
};

}  // namespace CameraLibrary
