#pragma once

// SkeletonSolver::CSkeletonSet: a list of skeletons with lookup by id, and the
// per-frame working list of the skeletons to track (most tracked first).
//
// SkeletonSolver::CMarkerGroupSet: a frame's markers grouped by the cluster
// numbers the KD-tree wrote, from which a skeleton that lost its markers
// chooses the group to search. Groups are non-owning views of the frame's
// markers; the group set owns the groups.
//
// No locks: the solver's set is guarded by the solver lock, working lists and
// groups live for one frame on the solving thread.

#include "core/CPointerArray.h"
#include "skeleton/CMarkerSet.h"
#include "skeleton/CSkeleton.h"

namespace SkeletonSolver {

class CSkeletonSet : public CPointerArray<CSkeleton*> {
public:
    explicit CSkeletonSet(bool ownsItems = true) : CPointerArray<CSkeleton*>(ownsItems) {}
    ~CSkeletonSet() override = default;

    // The first skeleton in set order with that id; null when none.
    CSkeleton* FindSkeleton(int id) const;
    // The same, passing over unselected skeletons when selectedOnly.
    CSkeleton* FindSkeletonFiltered(int id, bool selectedOnly) const;
    // Empties this set and fills it with the skeletons of `skeletons` that are
    // ready and have bones, sorted by bodyBonesSolved, most first. This set
    // must not own its items (it is emptied first).
    void CollectTrackable(const CSkeletonSet& skeletons);
};

class CMarkerGroupSet : public CPointerArray<CMarkerSet*> {
public:
    // The groups are made by the set, which owns them (the array itself only
    // lists those of the current frame).
    CMarkerGroupSet() : CPointerArray<CMarkerSet*>(false) {}
    ~CMarkerGroupSet() override = default;

    // Empties the set for the next frame. Its groups are kept with their
    // storage and handed out again, emptied, by the next frames' groups.
    void Recycle();

    // Appends groups of markers by cluster (one group of all markers when
    // clusterCount is 1); groups already present take part. Returns the
    // number of groups.
    int BuildGroups(int clusterCount, const CMarkerSet& markers);
    // The first non-empty group whose first marker has that cluster; null.
    CMarkerSet* FindByCluster(int cluster) const;
    // The first group whose marker count is nearest to n; null when none.
    CMarkerSet* FindNearestInSize(int n) const;
    // The group in which to look for the skeleton's markers; null when none.
    CMarkerSet* ChooseGroup(CSkeleton& skeleton) const;
    // Hands the frame markers of the skeleton's solved bones back to the
    // group of their cluster and clears those assignments.
    void ReleaseSkeletonMarkers(CSkeleton& skeleton);

    // Makes room for the groups of a frame of markerCount markers: as many
    // groups (a frame has at most one cluster per marker), each with room for
    // all of them, so that grouping such a frame takes no allocation. Nothing
    // for a count no larger than one prepared for before.
    void Prepare(int markerCount);

private:
    CMarkerSet* NewGroup();

    CPointerArray<CMarkerSet*> made{true};  // every group made so far
    int handedOut = 0;                      // of made, since the last Recycle
    int preparedFor = 0;                    // the largest count Prepare made room for
};

}  // namespace SkeletonSolver
