// The core's services on a take's recorded data: deleting marker and joint
// keys, labelling markers through the data model's "Label" operation, and
// finding the asset that owns a marker.

#include "app/takes/LabelWarehouse.h"
#include "app/core/LockScope.h"
#include "app/core/cAppCore.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/LabelNodeOp.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"

#include <cstdint>
#include <vector>

namespace {

// Data-deletion kinds of a take.
constexpr std::uint32_t kMarkerKind = 2;
constexpr std::uint32_t kJointKind = 4;

// Deletes one kind of data of a take, which is made current for the time of
// the deletion. Returns false when no take has that ID. The take deletes its
// data under the frame-processing lock and notifies once it has left it; the
// time manager (its pause, and the bounds the held notifications set) is
// called outside that lock, whose lock comes first.
bool ClearTakeData(cAppCore& core, Core::cLock& frameLock, const MoCapCore::UID& takeID,
                   const MoCapCore::FrameRange& range, std::uint32_t kind) {
    MoCapCore::TakeManager& takes = *core.TakeManager();
    const MoCapCore::Take* previous = takes.CurrentTake();
    const MoCapCore::UID previousID = previous ? previous->ID() : MoCapCore::UID();
    if (!takes.SetCurrentTakeByID(takeID)) return false;

    takes.BeginUpdate();
    MoCapCore::TimeManager& time = *core.TimeManager();
    const auto mode = time.GetMode();
    if (mode == MoCapCore::TimeManager::kModePlayingForward || mode == MoCapCore::TimeManager::kModePlayingReverse)
        time.Pause(false);
    if (MoCapCore::Take* take = takes.CurrentTake()) take->DeleteData(range, kind);
    if (previous != nullptr) takes.SetCurrentTakeByID(previousID);
    if (kind == kJointKind) {
        cLockScope frames(frameLock);
        const MoCapCore::Take* current = takes.CurrentTake();
        core.ActiveMarkerList()->SetTakeHasMarkerData(current != nullptr && current->HasMarkerData());
    }
    takes.EndUpdate();
    return true;
}

}  // namespace

void cAppCore::ClearTakeMarkerData(const MoCapCore::UID& takeID, const MoCapCore::FrameRange& range) {
    ClearTakeData(*this, mFrameProcessingLock, takeID, range, kMarkerKind);
}

void cAppCore::ClearTakeJointData(const MoCapCore::UID& takeID, const MoCapCore::FrameRange& range) {
    ClearTakeData(*this, mFrameProcessingLock, takeID, range, kJointKind);
}

MoCapCore::LabelGroup* cAppCore::LabelSetByID(int id) const { return mLabelWarehouse->FindGroupByID(id); }

bool cAppCore::QueueLabelOperation(const MoCapCore::UID& markerID, const MoCapCore::Label* label,
                                   MoCapCore::INode* labelNode) {
    MoCapCore::Take* take = mTakeManager->CurrentTake();
    if (take == nullptr || (label == nullptr && labelNode == nullptr)) return false;
    MoCapCore::Scene& scene = *take->GetScene();
    scene.BeginUpdate();
    std::unique_ptr<MoCapCore::IOperation> operation = mOperationManager->CreateOperation("Label");
    auto* labelling = dynamic_cast<MoCapCore::LabelNodeOp*>(operation.get());
    if (labelling != nullptr) {
        // The operation runs here and moves or removes the take's nodes, which
        // the frame thread reads under the frame-processing lock. The scene's
        // notifications wait for EndUpdate, outside it (observers may call the
        // time manager, whose lock comes first).
        cLockScope frames(mFrameProcessingLock);
        labelling->SetNodeID(markerID);
        if (labelNode != nullptr) {
            labelling->SetTargetNode(labelNode);
            // The label node's own label: should the marker be that node, it
            // keeps its name and ID instead of taking an empty label.
            labelling->SetLabel(MoCapCore::Label::FromID("", labelNode->Name(), labelNode->ID()));
        } else {
            labelling->SetLabel(*label);
        }
        mOperationManager->QueueOperation(std::move(operation));
    }
    scene.EndUpdate();
    return labelling != nullptr;
}

int cAppCore::LabelSelectedMarkers(int setOrAssetID, int labelIndex) {
    MoCapCore::Take* take = mTakeManager->CurrentTake();
    if (take == nullptr) return -1;
    MoCapCore::Scene& scene = *take->GetScene();
    std::vector<MoCapCore::UID> ids;
    MoCapCore::Label label;
    MoCapCore::INode* labelNode = nullptr;
    {
        // The scene is read under the lock its frame-thread users hold.
        cLockScope frames(mFrameProcessingLock);
        if (MoCapCore::LabelGroup* set = LabelSetByID(setOrAssetID)) {
            const MoCapCore::Label* found = set->FindLabelByIndex(labelIndex);
            if (found == nullptr) return -1;
            label = *found;
        } else {
            const int kind =
                TrackableByID(setOrAssetID) != nullptr  ? MoCapCore::kLegacyKindRigidBody
                : SkeletonByID(setOrAssetID) != nullptr ? MoCapCore::kLegacyKindSkeleton
                                                        : 0;
            // asset ID * 65536 + label index, in 32 bits.
            const auto packed =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(setOrAssetID) * 65536u +
                                          static_cast<std::uint32_t>(labelIndex));
            labelNode = scene.FindNode(MoCapCore::MakeLegacyID(kind, packed));
            if (labelNode == nullptr) return -1;
        }

        // The operation may remove a labelled marker: work from the IDs.
        MoCapCore::MarkerList selected;
        scene.GetSelectedMarkers(selected);
        ids.reserve(selected.size());
        for (const MoCapCore::RealMarker* marker : selected) ids.push_back(marker->ID());
    }
    int queued = 0;
    for (const MoCapCore::UID& id : ids)
        queued += QueueLabelOperation(id, labelNode ? nullptr : &label, labelNode) ? 1 : 0;
    return queued;
}

bool cAppCore::FindMarkerOwner(const MoCapCore::UID& markerID, MoCapCore::UID& owner) const {
    const MoCapCore::Take* take = mTakeManager->CurrentTake();
    if (take == nullptr) return false;
    for (int i = 0; i < take->RigidBodyCount(); ++i) {
        cTrackable* body = take->RigidBody(i);
        for (int m = 0; body != nullptr && m < body->TemplateCount(); ++m) {
            if (body->TemplateMarker(m)->label == markerID) {
                owner = MoCapCore::UID(0, body->ID());
                return true;
            }
        }
    }
    for (int i = 0; i < take->SkeletonCount(); ++i) {
        SkeletonSolver::CSkeleton* skeleton = take->Skeleton(i);
        if (skeleton == nullptr) continue;
        SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
        for (int m = 0; m < skeleton->trackMarkers.GetSize(); ++m) {
            if (MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindSkeleton, skeleton->trackMarkers[m]->id) == markerID) {
                owner = MoCapCore::UID(0, skeleton->ID());
                return true;
            }
        }
    }
    for (int i = 0; i < take->MarkerSetCount(); ++i) {
        const MoCapCore::LabelGroup* set = take->MarkerSet(i);
        if (set == nullptr) continue;
        for (const MoCapCore::Label& label : set->Labels()) {
            if (label.ID() == markerID) {
                owner = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindMarker, set->GroupNumber());
                return true;
            }
        }
    }
    return false;
}
