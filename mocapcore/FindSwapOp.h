#pragma once

// "FindSwap": moves the time cursor to the next (or previous) frame at which two
// markers swap trajectories, and selects the pair. Changes no keys.

#include "mocapcore/OperationFactory.h"

#include <climits>
#include <cstdint>

namespace MoCapCore {

class Vector3fChannel;

// The frame of the first swap of a and b met when walking a's keys from start
// (forward: toward later frames), or INT_MIN when there is none. A swap at frame
// f: both channels have keys at f and at the frame walked just before it
// (f - 1 forward, f + 1 backward), and the order of a and b reverses between the
// two frames on x, y and z at once (strictly: equal values never count). The
// frame returned is the later frame of the pair in a forward walk and the
// earlier one in a backward walk; the start frame itself is never returned,
// since no frame was walked before it.
std::int32_t FindMarkerSwap(std::int32_t start, const Vector3fChannel& a, const Vector3fChannel& b,
                            bool forward);

class FindSwapOp : public Operation {
public:
    using Operation::Operation;

    // Searches every pair of markers (of the selected markers when SelectedOnly)
    // from the current frame; the nearest swap wins, ties keep the earlier pair.
    // Unless SelectedOnly, the pair becomes the selection. Moves the current frame
    // to the swap (clamped to the playback range) and clears the highlighted
    // ranges. False, changing nothing, when no pair swaps.
    bool Execute(IOperationData& data, IProgressIndicator& progress) override;

    bool SelectedOnly = false;
    std::int32_t Backward = 0;  // 0 toward later frames, other toward earlier
};

class FindSwapOpFactory : public SimpleOperationFactory<FindSwapOp> {
public:
    FindSwapOpFactory()
        : SimpleOperationFactory("FindSwap", "Find Swap",
                                 "Find (go to) the next/previous marker swap") {}
};

}  // namespace MoCapCore
