#include "mocapcore/LabelNodeOp.h"

#include "mocapcore/INode.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Vector3fChannel.h"

namespace MoCapCore {

bool LabelNodeOp::Execute(IOperationData& data, IProgressIndicator& progress) {
    OperationTarget current;
    if (!current.Find(data, /*requireTime=*/false)) return false;
    Scene& scene = *current.scene;

    auto* marker = dynamic_cast<RealMarker*>(scene.FindNode(NodeID));
    if (marker == nullptr) return false;

    INode* target = TargetNode;
    if (target == nullptr) {
        MarkerList markers;
        scene.GetMarkers(markers);
        for (RealMarker* m : markers) {
            if (m->ID() == AssignedLabel.ID()) {
                target = m;
                break;
            }
        }
    }

    // A marker that already carries the label is not merged into itself (that
    // would delete it): it only takes the label's name again.
    if (target == nullptr || target == marker) {
        marker->BeginEdit();
        marker->SetLabel(AssignedLabel);
        marker->EndEdit();
        return true;
    }

    Vector3fChannel* a = marker->PositionChannel();
    Vector3fChannel* t = target->PositionChannel();
    if (a == nullptr || t == nullptr) return false;  // live nodes hold no keys

    const FrameRange range = a->FrameRange();
    bool removeMarker = false;
    a->BeginUpdate();
    t->BeginUpdate();
    if (t->HasKeysIn(range)) {
        switch (MergeMode) {
            case kMerge:
                t->SetKeys(a->Keys(), true);
                removeMarker = true;
                break;
            case kReplace:
                t->SetKeys(a->Keys(), false);
                removeMarker = true;
                break;
            case kExchange: {
                Vector3fChannel::KeyArray targetKeys;
                t->CopyKeysInRange(range, targetKeys);
                const Vector3fChannel::KeyArray markerKeys = a->Keys();
                t->SetKeys(markerKeys, false);
                a->SetKeys(targetKeys, false);
                break;
            }
            default:
                break;
        }
    } else {
        t->SetKeys(a->Keys(), false);
        removeMarker = true;
    }
    a->EndUpdate();
    t->EndUpdate();
    // Removed last: without an open undo group the scene destroys the marker
    // (and its channel) at once.
    if (removeMarker) scene.RemoveNode(marker->ID());
    return true;
}

}  // namespace MoCapCore
