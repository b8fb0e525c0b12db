#pragma once

// Conversion between frame numbers and times in seconds, implemented by takes
// and timelines.

#include <climits>

namespace MoCapCore {

class IFrameTimeMap {
public:
    virtual ~IFrameTimeMap() {}
    // The time of frame, in seconds.
    virtual double FrameToTime(int frame) const = 0;
    // The frame nearest to time; INT_MIN when there is none.
    virtual int TimeToFrame(double time) const = 0;
    // The fractional frame number at time.
    virtual double FractionalFrameAtTime(double time) const = 0;
};

}  // namespace MoCapCore
