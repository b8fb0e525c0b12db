#pragma once

// "FindGap": moves the time cursor to the middle of the next (or previous) gap
// in the position keys of the markers and makes that gap the only highlighted
// range. Changes no keys.

#include "mocapcore/OperationFactory.h"

#include <climits>
#include <cstdint>

namespace MoCapCore {

class FindGapOp : public Operation {
public:
    using Operation::Operation;

    // Searches from the current frame within the take's frame range. Forward,
    // the gap that starts first wins; backward, the gap that ends last; ties keep
    // the earlier marker. Unless SelectedOnly, the winning marker becomes the only
    // selected node. False, after clearing the highlighted ranges, when no marker
    // has a gap of at most MaxGapLength frames; the current frame and the
    // selection then stay as they were.
    bool Execute(IOperationData& data, IProgressIndicator& progress) override;

    bool SelectedOnly = false;         // search the selected markers only
    std::int32_t Backward = 0;         // 0 toward later frames, other toward earlier
    std::int32_t MaxGapLength = 1000;  // longer gaps are passed over
};

class FindGapOpFactory : public SimpleOperationFactory<FindGapOp> {
public:
    FindGapOpFactory()
        : SimpleOperationFactory("FindGap", "Find Gap", "Find (go to) the next/previous data gap") {
    }
};

}  // namespace MoCapCore
