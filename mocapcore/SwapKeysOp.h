#pragma once

// "SwapKeys": exchanges the position keys of the two selected markers over a
// frame range, repairing a swap of their trajectories.

#include "mocapcore/OperationFactory.h"

#include <cstdint>

namespace MoCapCore {

class SwapKeysOp : public Operation {
public:
    // Range modes.
    static constexpr std::int32_t kFromCurrentFrame = 0;   // current frame to the take's end
    static constexpr std::int32_t kToCurrentFrame = 1;     // the take's start to the current frame
    static constexpr std::int32_t kHighlightedRanges = 2;  // every highlighted range

    using Operation::Operation;

    // Unless exactly two markers are selected, false with nothing changed and no
    // task begun. Otherwise, per range (one progress step each, "Swapping
    // data"), the keys of the first selected marker inside the range and those
    // of the second change places. True.
    bool Execute(IOperationData& data, IProgressIndicator& progress) override;

    std::int32_t RangeMode = kHighlightedRanges;  // any other value: no range
};

class SwapKeysOpFactory : public SimpleOperationFactory<SwapKeysOp> {
public:
    SwapKeysOpFactory()
        : SimpleOperationFactory("SwapKeys", "Swap Keys",
                                 "Swap keyframe data between two markers") {}
};

}  // namespace MoCapCore
