#pragma once

// "DeleteKeys": deletes the keys of the selected nodes (markers and joints) over
// the whole take or over the highlighted ranges.

#include "mocapcore/OperationFactory.h"

namespace MoCapCore {

class DeleteKeysOp : public Operation {
public:
    DeleteKeysOp(const std::string& name, const std::string& label, const std::string& description,
                 std::unique_ptr<ParameterGroup> parameters);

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
