#pragma once

// "DeleteKeys": deletes the keys of the selected nodes (markers and joints) over
// the whole take or over the highlighted ranges.

#include "mocapcore/OperationFactory.h"

namespace MoCapCore {

class DeleteKeysOp : public Operation {
public:
    using Operation::Operation;

    // Deletes, in every channel of every selected node, the keys inside each
    // range. True, also when nothing is selected; false without a take.
    bool Execute(IOperationData& data, IProgressIndicator& progress) override;

    bool UseHighlightedRanges = false;
};

class DeleteKeysOpFactory : public SimpleOperationFactory<DeleteKeysOp> {
public:
    DeleteKeysOpFactory()
        : SimpleOperationFactory("DeleteKeys", "Delete Keys", "Delete keyframe data") {}
};

}  // namespace MoCapCore
