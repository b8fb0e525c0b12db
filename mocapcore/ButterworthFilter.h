#pragma once

// The zero-phase Butterworth low-pass filter that smooths runs of position keys:
// a run is padded at both ends by point reflection, filtered forward, reversed
// and filtered again with the same state, and written back.

#include "mocapcore/FilterSettings.h"
#include "mocapcore/Key.h"
#include "mocapcore/Vector3.h"

#include <complex>
#include <vector>

namespace MoCapCore {

// One second-order section.
struct FilterSection {
    double a0 = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double b0 = 0.0;
};

// The running state of one axis: the offset that changes sign before every
// sample, and the two delay values of every section.
struct FilterAxisState {
    double offset = 1e-8;
    std::vector<double> w1;
    std::vector<double> w2;
};

class ButterworthFilter {
public:
    // Replaces x, y, z of every key of a gap-free run (sorted by frame) by their
    // zero-phase low-pass filtered values; frames are untouched. Runs of fewer
    // than 4 keys, and orders other than 2, 4 and 6, leave the keys as they are.
    static void ApplyToVector3Keys(const FilterSettings& settings,
                                   std::vector<Key<Vector3<float>>>& keys);

    // Fills the padding slots around a run of n samples that starts at index
    // padding of array (length n + 2 * padding) by reflecting the run about its
    // end samples, folding back at the far end for short runs.
    static void PadEnds(float* array, int n, int padding);

    // Designs the low-pass filter of poleCount poles for the sample rate and
    // cutoff (hertz): the sections, normalised to gain 1 at zero frequency.
    void Design(int poleCount, double sampleRate, double cutoff);
    const std::vector<FilterSection>& Sections() const { return mSections; }

    // A state with the start values for this filter's sections.
    FilterAxisState NewState() const;
    // Filters length samples in place, continuing from state.
    void Process(float* data, int length, FilterAxisState& state) const;

private:
    std::vector<FilterSection> mSections;
};

}  // namespace MoCapCore
