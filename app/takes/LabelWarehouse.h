#pragma once

// The application's one answer to "which labels can a marker get": it owns the
// marker sets (label groups) and presents the skeletons and rigid bodies of
// the core beside them as labelable assets with their marker names. Takes
// refer to its groups by group number. Observers hear OnLabelsChanged whenever
// the labels may have changed, including changes of the skeleton list and of
// the rigid-body engine.
//
// Threads: no lock of its own; used on the GUI thread. Skeleton and rigid-body
// change notifications are forwarded on the thread that raises them.

#include "mocapcore/Label.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Observer.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeletonSolver.h"

#include <memory>
#include <vector>

class cAppCore;

namespace Fennick {

class LabelWarehouse;

class ILabelWarehouseObserver {
public:
    virtual ~ILabelWarehouseObserver() = default;
    virtual void OnLabelsChanged(LabelWarehouse* warehouse) = 0;
};

// Asset kinds of the warehouse's labels.
inline constexpr int kAssetKindMarkerSet = 1;
inline constexpr int kAssetKindSkeleton = 2;
inline constexpr int kAssetKindRigidBody = 3;

class LabelWarehouse : public MoCapCore::Observed<ILabelWarehouseObserver, LabelWarehouse>,
                       public SkeletonSolver::CSkeletonChangeListener,
                       public IRigidBodySolverObserver,
                       public MoCapCore::Observer<cTrackableEngine, IRigidBodySolverObserver> {
public:
    // Over the core's skeleton list and rigid-body engine; registers with the
    // engine. No groups.
    explicit LabelWarehouse(cAppCore& core);
    // Deletes the groups, tells the observers once more and unlinks itself.
    ~LabelWarehouse() override;
    LabelWarehouse(const LabelWarehouse&) = delete;
    LabelWarehouse& operator=(const LabelWarehouse&) = delete;

    // Takes ownership and appends (duplicate numbers are not checked); notifies.
    // True.
    bool AddGroup(MoCapCore::LabelGroup* group);
    // Removes and deletes the first group with that number and notifies; false
    // (no notification) when there is none.
    bool RemoveGroup(int groupID);
    // Deletes every group and notifies; nothing when there are none.
    void Clear();
    MoCapCore::LabelGroup* FindGroupByID(int groupID) const;
    // The label a legacy identifier names (group number and index; the kind is
    // not compared); null for other identifiers and unknown groups or indices.
    MoCapCore::Label* FindLabelByID(const MoCapCore::UID& id) const;
    int GroupCount() const { return static_cast<int>(mGroups.size()); }
    MoCapCore::LabelGroup* GroupAt(int index) const;

    // One label per asset: skeletons, then rigid bodies, then label groups.
    void ListAssets(std::vector<MoCapCore::Label>& list) const;
    // The labels of the asset of that kind and id (empty for other kinds).
    void ListLabels(int kind, int id, std::vector<MoCapCore::Label>& list) const;

    // OnLabelsChanged to every observer in list order.
    void NotifyChanged();
    void OnSkeletonsChanged() override { NotifyChanged(); }
    void OnRigidBodiesChanged(cTrackableEngine*) override { NotifyChanged(); }

private:
    cAppCore& mCore;
    std::vector<std::unique_ptr<MoCapCore::LabelGroup>> mGroups;
};

}  // namespace Fennick
