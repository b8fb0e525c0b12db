#include "mocapcore/DeleteKeysOp.h"

#include "mocapcore/INode.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"

namespace MoCapCore {

DeleteKeysOp::DeleteKeysOp(const std::string& name, const std::string& label,
                           const std::string& description,
                           std::unique_ptr<ParameterGroup> parameters)
    : Operation(name, label, description, std::move(parameters)) {}

bool DeleteKeysOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    Take* take = data.TakeManager() ? data.TakeManager()->CurrentTake() : nullptr;
    if (take == nullptr || take->GetScene() == nullptr) return false;
    Scene& scene = *take->GetScene();

    FrameRangeList ranges;
    if (UseHighlightedRanges) {
        if (data.TimeManager()) ranges = data.TimeManager()->SelectedRanges();
    } else {
        ranges.push_back(take->FrameRange());
    }

    for (INode* node : scene.SelectedNodes()) {
        node->BeginEdit();
        for (const FrameRange& range : ranges) node->DeleteKeys(range);
        node->EndEdit();
    }
    return true;
}

}  // namespace MoCapCore
