#pragma once

// "Filter": smooths the position keys of the selected markers with the
// zero-phase low-pass filter (ButterworthFilter), over the whole take or over
// the time manager's highlighted ranges. Each marker's channel filters every
// part of a range that lies inside one run of keys without gaps, and records the
// old keys for undo.

#include "mocapcore/OperationFactory.h"

namespace MoCapCore {

class FilterOp : public Operation {
public:
    using Operation::Operation;

    // Filters the selected markers of the current take, one progress step per
    // marker ("Filtering data"). Keys are filtered at the take's own frame rate;
    // SampleRate stands in only when the take has no frame period. Order 6 and
    // padding 50. True, also when nothing is selected; false without a take.
    bool Execute(IOperationData& data, IProgressIndicator& progress) override;

    // Settings, set by the caller before queueing.
    bool UseHighlightedRanges = false;
    double SampleRate = 120.0;  // samples per second, when the take has no period
    double Cutoff = 15.0;       // hertz
};

class FilterOpFactory : public SimpleOperationFactory<FilterOp> {
public:
    FilterOpFactory() : SimpleOperationFactory("Filter", "Filter", "Filter keyframe values") {}
};

}  // namespace MoCapCore
