#pragma once

// "FillGaps": fills the gaps in the position keys of the selected markers by
// interpolation, over the whole take or over the highlighted ranges.

#include "mocapcore/OperationFactory.h"

#include <climits>
#include <cstdint>

namespace MoCapCore {

class FillGapsOp : public Operation {
public:
    using Operation::Operation;

    // For each range, for each selected marker: the channel fills the gaps of at
    // most MaxGapLength frames inside the range with InterpolationKind (0 hold,
    // 1 linear, 2 cubic). One progress step per range and marker ("Filling
    // gaps"). True, also when nothing is selected or there is no range; false
    // without a take.
    bool Execute(IOperationData& data, IProgressIndicator& progress) override;

    bool UseHighlightedRanges = false;
    std::int32_t InterpolationKind = 2;
    std::int32_t MaxGapLength = INT_MAX;
};

class FillGapsOpFactory : public SimpleOperationFactory<FillGapsOp> {
public:
    FillGapsOpFactory()
        : SimpleOperationFactory("FillGaps", "Fill Gaps",
                                 "Fill key gaps with interpolated values") {}
};

}  // namespace MoCapCore
