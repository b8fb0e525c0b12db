#pragma once

#include <cstdint>

namespace MoCapCore {

// Settings of the zero-phase low-pass filter applied to runs of position keys.
struct FilterSettings {
    // Total order of the zero-phase filter (2, 4 or 6): a filter of Order / 2
    // poles runs forward and then backward.
    std::int32_t Order = 6;
    double SampleRate = 120.0;  // samples per second
    double Cutoff = 15.0;       // hertz
    std::int32_t Padding = 50;  // samples added at each end of a run
};

}  // namespace MoCapCore
