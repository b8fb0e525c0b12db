/*
 * Resolves the scene and the frame ranges once, then applies all the ranges to each selected node
 * in turn.
 */
#include "mocapcore/DeleteKeysOp.h"

#include "mocapcore/INode.h"
#include "mocapcore/Scene.h"

namespace MoCapCore {

bool DeleteKeysOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    OperationTarget current;
    if (!current.Find(data, /*requireTime=*/false)) return false;
    const FrameRangeList ranges = current.Ranges(UseHighlightedRanges);

    for (INode* node : current.scene->SelectedNodes()) {
        // One edit encloses the deletions of all ranges in this node.
        node->BeginEdit();
        for (const FrameRange& range : ranges) node->DeleteKeys(range);
        node->EndEdit();
    }
    return true;
}

}  // namespace MoCapCore
