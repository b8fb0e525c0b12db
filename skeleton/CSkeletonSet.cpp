/*
 * Orders the skeletons to be tracked and sorts a frame's markers into cluster groups that are
 * reused from frame to frame. A frame starts with Recycle, after which BuildGroups, or
 * ReleaseSkeletonMarkers for a cluster that has no group yet, draws groups through NewGroup;
 * ChooseGroup and the Find methods then only read the list. A group's cluster is not stored but
 * read off its first marker, so the lookups by cluster pass over empty groups and BuildGroups
 * keeps the clusters apart.
 */
#include "skeleton/CSkeletonSet.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace SkeletonSolver {

CSkeleton* CSkeletonSet::FindSkeleton(int id) const { return FindSkeletonFiltered(id, false); }

CSkeleton* CSkeletonSet::FindSkeletonFiltered(int id, bool selectedOnly) const {
    for (int i = 0; i < mSize; ++i) {
        CSkeleton* s = mData[i];
        if (s->id != id) continue;
        if (selectedOnly && !s->selected) continue;
        return s;
    }
    return nullptr;
}

void CSkeletonSet::CollectTrackable(const CSkeletonSet& skeletons) {
    RemoveAllKeepingStorage();
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton* s = skeletons[i];
        if (s->IsReady() && !s->bones.IsEmpty()) Add(s);
    }
    // The exchange order is part of the contract: equal counts may still move
    // relative to each other through swaps with others.
    for (int i = 0; i + 1 < mSize; ++i) {
        for (int j = i + 1; j < mSize; ++j) {
            // Strictly smaller only, so equal counts are not swapped with each other directly.
            // Counts 2, 2, 5 for A, B, C still end as C, B, A: the swap of A and C carries A
            // behind B.
            if (mData[i]->bodyBonesSolved < mData[j]->bodyBonesSolved) std::swap(mData[i], mData[j]);
        }
    }
}

void CMarkerGroupSet::Prepare(int markerCount) {
    if (markerCount <= preparedFor) return;
    preparedFor = markerCount;
    made.Reserve(markerCount);
    while (made.GetSize() < markerCount) made.Add(new CMarkerSet(false));
    // Groups made earlier by NewGroup are enlarged too, because the next frame may put its largest
    // cluster into one of them.
    for (int g = 0; g < made.GetSize(); ++g) made[g]->Reserve(markerCount);
    Reserve(markerCount);
}

CMarkerSet* CMarkerGroupSet::NewGroup() {
    CMarkerSet* group = nullptr;
    if (handedOut < made.GetSize()) {
        group = made[handedOut];
        // Emptied on handing out, not in Recycle, so a group from an earlier frame keeps its old
        // pointers until it is reused.
        group->RemoveAllKeepingStorage();
    } else {
        group = new CMarkerSet(false);
        made.Add(group);
    }
    ++handedOut;
    Add(group);
    return group;
}

void CMarkerGroupSet::Recycle() {
    RemoveAllKeepingStorage();
    handedOut = 0;
}

int CMarkerGroupSet::BuildGroups(int clusterCount, const CMarkerSet& markers) {
    if (clusterCount == 1) {
        NewGroup()->Append(markers);
        return mSize;
    }
    for (int i = 0; i < markers.GetSize(); ++i) {
        CMarker* marker = markers[i];
        CMarkerSet* group = nullptr;
        for (int g = 0; g < mSize && group == nullptr; ++g) {
            if (!mData[g]->IsEmpty() && (*mData[g])[0]->cluster == marker->cluster) group = mData[g];
        }
        // Markers with clusters 3, 1, 3 give two groups in order of first appearance: the first
        // and third marker, then the second.
        if (group == nullptr) group = NewGroup();
        group->Add(marker);
    }
    return mSize;
}

CMarkerSet* CMarkerGroupSet::FindByCluster(int cluster) const {
    for (int g = 0; g < mSize; ++g) {
        if (!mData[g]->IsEmpty() && (*mData[g])[0]->cluster == cluster) return mData[g];
    }
    return nullptr;
}

CMarkerSet* CMarkerGroupSet::FindNearestInSize(int n) const {
    if (mSize == 0) return nullptr;
    CMarkerSet* best = nullptr;
    int bestDifference = 10000;
    for (int g = 0; g < mSize; ++g) {
        const int d = std::abs(mData[g]->GetSize() - n);
        if (d < bestDifference) {
            bestDifference = d;
            best = mData[g];
        }
    }
    return best != nullptr ? best : mData[0];
}

CMarkerSet* CMarkerGroupSet::ChooseGroup(CSkeleton& skeleton) const {
    if (mSize == 0) return nullptr;
    if (mSize == 1) return mData[0];
    const int trackCount = skeleton.trackMarkers.GetSize();
    // Integer division: with 41 track markers the half is 20, so 21 assigned ones are needed.
    // FindByCluster may return null here even though groups exist.
    if (skeleton.assignedMarkerCount > trackCount / 2) return FindByCluster(skeleton.DominantCluster());
    const CBone* root = skeleton.bones.IsEmpty() ? nullptr : skeleton.bones[0];
    if (root != nullptr && root->trackCounter <= -4) {
        return FindNearestInSize(trackCount - skeleton.assignedMarkerCount);
    }
    const CVector3 rootPosition = root != nullptr ? root->WorldPosition() : CVector3();
    CMarkerSet* best = mData[0];
    float bestDistance = 100000000.0f;
    for (int g = 0; g < mSize; ++g) {
        const CMarkerSet* group = mData[g];
        if (group->IsEmpty()) continue;
        // The mean of the first three markers, or of all of a smaller group.
        CVector3 reference;
        group->Centroid(reference, std::min(3, group->GetSize()));
        const float d = SquaredDistance3(reference, rootPosition);
        if (d < bestDistance) {
            bestDistance = d;
            best = mData[g];
        }
    }
    return best;
}

void CMarkerGroupSet::ReleaseSkeletonMarkers(CSkeleton& skeleton) {
    for (int i = 0; i < skeleton.trackMarkers.GetSize(); ++i) {
        CTrackMarker* t = skeleton.trackMarkers[i];
        CBone* bone = t->bone;
        if (bone == nullptr || !bone->solved) continue;
        if (!t->current.assigned || t->current.frameMarker == nullptr) continue;
        CMarker* frameMarker = t->current.frameMarker;
        CMarkerSet* group = FindByCluster(frameMarker->cluster);
        if (group == nullptr) group = NewGroup();
        group->Add(frameMarker);
        t->current.ClearAssignment();
        bone->assignedCount = std::max(0, bone->assignedCount - 1);
        // bone->solved stays set, because the test above would otherwise skip the bone's other
        // track markers and leave them assigned.
        bone->quality = 0;
    }
}

}  // namespace SkeletonSolver
