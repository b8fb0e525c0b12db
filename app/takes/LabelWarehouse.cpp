/*
 * Keeps the label groups in a plain list, searched from the front, and reads skeletons and rigid
 * bodies from the core again for each listing, so no copy of them can go stale here. Changes to
 * the group list end in NotifyChanged, the same call that the skeleton and rigid-body callbacks
 * forward to. The pointers handed out by the lookups stay owned by the list and die with their
 * group.
 */
#include "app/takes/LabelWarehouse.h"

#include "app/core/cAppCore.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"

namespace Fennick {

LabelWarehouse::LabelWarehouse(cAppCore& core) : mCore(core) {
    // A core without an engine is accepted; the warehouse then gets no rigid-body notifications
    // and lists no rigid bodies.
    if (cTrackableEngine* engine = mCore.TrackableEngine()) {
        engine->AddObserver(static_cast<IRigidBodySolverObserver*>(this));
    }
}

LabelWarehouse::~LabelWarehouse() {
    // The groups go first, so observers told of the change find an empty warehouse; only then are
    // the observers dropped and the link to the engine cut.
    mGroups.clear();
    NotifyChanged();
    RemoveAllObservers();
    MoCapCore::Observer<cTrackableEngine, IRigidBodySolverObserver>::DetachAll();
}

bool LabelWarehouse::AddGroup(MoCapCore::LabelGroup* group) {
    if (group == nullptr) return false;
    mGroups.emplace_back(group);
    NotifyChanged();
    return true;
}

bool LabelWarehouse::RemoveGroup(int groupID) {
    for (auto it = mGroups.begin(); it != mGroups.end(); ++it) {
        if ((*it)->GroupNumber() != groupID) continue;
        // The erase deletes the group and invalidates the iterator, so the loop must be left here.
        mGroups.erase(it);
        NotifyChanged();
        return true;
    }
    return false;
}

void LabelWarehouse::Clear() {
    if (mGroups.empty()) return;
    mGroups.clear();
    NotifyChanged();
}

MoCapCore::LabelGroup* LabelWarehouse::FindGroupByID(int groupID) const {
    for (const auto& group : mGroups) {
        if (group->GroupNumber() == groupID) return group.get();
    }
    return nullptr;
}

MoCapCore::LabelGroup* LabelWarehouse::GroupAt(int index) const {
    if (index < 0 || index >= GroupCount()) return nullptr;
    return mGroups[static_cast<std::size_t>(index)].get();
}

// The identifier carries the group number in its upper half and the label index in its lower:
// upper 5 and lower 2 give the label with index 2 of group 5.
MoCapCore::Label* LabelWarehouse::FindLabelByID(const MoCapCore::UID& id) const {
    int kind = 0;
    std::uint32_t upper = 0;
    std::uint32_t lower = 0;
    if (!MoCapCore::DecodeLegacyID(id, kind, upper, lower)) return nullptr;
    MoCapCore::LabelGroup* group = FindGroupByID(static_cast<int>(upper));
    return group ? group->FindLabelByIndex(static_cast<std::int32_t>(lower)) : nullptr;
}

void LabelWarehouse::ListAssets(std::vector<MoCapCore::Label>& list) const {
    list.clear();
    for (int i = 0; i < mCore.SkeletonCount(); ++i) {
        const SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i);
        list.emplace_back(skeleton->name, "", kAssetKindSkeleton, skeleton->ID(), 0);
    }
    const cTrackableEngine* engine = mCore.TrackableEngine();
    // The engine is tested in the loop condition, so without one the rigid bodies are skipped and
    // the groups still follow.
    for (int i = 0; engine && i < engine->TrackableCount(); ++i) {
        const cTrackable* body = engine->Trackable(i);
        list.emplace_back(body->Settings().Name(), "", kAssetKindRigidBody, body->ID(), 0);
    }
    for (const auto& group : mGroups) {
        list.emplace_back(group->Name(), "", kAssetKindMarkerSet, group->GroupNumber(), 0);
    }
}

void LabelWarehouse::ListLabels(int kind, int id, std::vector<MoCapCore::Label>& list) const {
    list.clear();
    if (kind == kAssetKindMarkerSet) {
        for (const auto& group : mGroups) {
            if (group->GroupNumber() == id) list = group->Labels();
        }
    } else if (kind == kAssetKindSkeleton) {
        for (int i = 0; i < mCore.SkeletonCount(); ++i) {
            const SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i);
            if (skeleton->ID() != id) continue;
            const SkeletonSolver::CTrackMarkerSet& markers = skeleton->trackMarkers;
            for (int m = 0; m < markers.GetSize(); ++m) {
                // Zeroed for each marker, so no text of the marker before it can remain.
                char name[128] = {};
                markers[m]->GetName(name, sizeof name);
                list.emplace_back(skeleton->name, name, kAssetKindSkeleton, id,
                                  markers[m]->MarkerNumber());
            }
        }
    } else if (kind == kAssetKindRigidBody) {
        const cTrackableEngine* engine = mCore.TrackableEngine();
        for (int i = 0; engine && i < engine->TrackableCount(); ++i) {
            cTrackable* body = engine->Trackable(i);
            if (body->ID() != id) continue;
            for (int m = 0; m < body->TemplateCount(); ++m) {
                char name[32] = {};
                body->FormatMarkerName(m, name, sizeof name);
                // Built from the identifier stored with the template marker, where the skeleton
                // branch puts its label together from kind, asset ID and marker number.
                list.push_back(MoCapCore::Label::FromID(body->Settings().Name(), name,
                                                        body->TemplateMarker(m)->label));
            }
        }
    }
}

void LabelWarehouse::NotifyChanged() {
    ForEachObserver([this](ILabelWarehouseObserver* observer) { observer->OnLabelsChanged(this); });
}

}  // namespace Fennick
