#pragma once

// A span of time stamps in seconds. The empty range is {+DBL_MAX, -DBL_MAX}.

#include <cfloat>

namespace MoCapCore {

struct TimeRange {
    double Start = DBL_MAX;
    double End = -DBL_MAX;

    constexpr TimeRange() = default;
    constexpr TimeRange(double start, double end) : Start(start), End(end) {}

    constexpr bool IsEmpty() const { return End < Start; }

    // Start = t; an end that is still unset (-DBL_MAX) follows it.
    constexpr void SetStart(double t) {
        Start = t;
        if (End == -DBL_MAX) End = t;
    }
    // End = t; a start that is still unset (+DBL_MAX) follows it.
    constexpr void SetEnd(double t) {
        End = t;
        if (Start == DBL_MAX) Start = t;
    }
    // Grows to cover other; extending by an empty range changes nothing.
    constexpr void Extend(const TimeRange& other) {
        if (other.End > End) End = other.End;
        if (Start > other.Start) Start = other.Start;
    }

    constexpr bool operator==(const TimeRange& other) const = default;
};

}  // namespace MoCapCore
