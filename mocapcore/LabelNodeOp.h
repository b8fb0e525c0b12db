#pragma once

// "Label": attaches a label to one marker of the current take. The marker takes
// the label's name and identifier, or, when another marker already carries the
// label, the labelled marker's keys go to that marker as MergeMode says.

#include "mocapcore/Label.h"
#include "mocapcore/OperationFactory.h"
#include "mocapcore/UID.h"

#include <cstdint>

namespace MoCapCore {

class INode;

class LabelNodeOp : public Operation {
public:
    // What happens to keys when another marker (the target) carries the label.
    static constexpr std::int32_t kMerge = 0;     // the target's keys win; marker removed
    static constexpr std::int32_t kReplace = 1;   // the marker's keys win; marker removed
    static constexpr std::int32_t kExchange = 2;  // the two exchange keys; both stay

    using Operation::Operation;

    // False, changing nothing, when NodeID names no marker of the current take's
    // scene (Scene::FindNode finds no node, or one that is not a marker). The
    // target is TargetNode, or the first marker of the scene that carries the
    // label's identifier. Without a target, or when the target is the marker
    // itself, the marker takes the label's full name and identifier (the scene
    // then finds it under that identifier). Otherwise the keys move as MergeMode
    // says (when the target has no keys in the marker's frame range, the marker's
    // keys are simply given to it and the marker is removed). True.
    bool Execute(IOperationData& data, IProgressIndicator& progress) override;

    void SetLabel(const MoCapCore::Label& label) { AssignedLabel = label; }
    void SetNodeID(const UID& id) { NodeID = id; }
    void SetTargetNode(INode* node) { TargetNode = node; }

    MoCapCore::Label AssignedLabel;
    UID NodeID;
    std::int32_t MergeMode = kMerge;
    INode* TargetNode = nullptr;  // not owned
};

class LabelNodeOpFactory : public SimpleOperationFactory<LabelNodeOp> {
public:
    LabelNodeOpFactory()
        : SimpleOperationFactory("Label", "Label Marker",
                                 "Attach a label to a marker in the scene") {}
};

}  // namespace MoCapCore
