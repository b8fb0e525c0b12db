// The skeleton creation entry and the attach step that every template shares.

#include "skeleton/CBoneSet.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"
#include "skeleton/creator/CreatorToolkit.h"
#include "skeleton/creator/SegmentSets.h"
#include "skeleton/creator/TemplateTables.h"
#include "skeleton/creator/Templates.h"

#include <cmath>
#include <cstdlib>

namespace SkeletonSolver {
namespace {

// The set whose count the entry tests: Head, or the hand template's one set.
int CountedSegment(const SkeletonTemplate& t) {
    return HasSegment(t, kSegHead) ? kSegHead : kSegLHand;
}

bool CountedSetHolds(const SegmentSets& sets, const SkeletonTemplate& t) {
    return sets[CountedSegment(t)].GetSize() == t.headCount;
}

}  // namespace

int AttachMarkers(CSkeleton& skeleton, const SegmentSets& sets, const SkeletonTemplate& t) {
    const int counted = CountedSegment(t);
    for (int segment = 0; segment < kSegmentCount; ++segment) {
        if (segment == counted || !HasSegment(t, segment)) continue;
        if (sets[segment].GetSize() != SegmentCount(t, segment)) return -1;
    }
    // Every bone of the order must exist before anything changes: a missing
    // bone would otherwise resolve to the root.
    const std::span<const AttachRow> order = AttachOrder(t.code);
    if (order.empty()) return -2;
    for (const AttachRow& row : order) {
        if (skeleton.bones.FindBoneExact(row.bone) == nullptr) return -2;
    }
    skeleton.ClearTrackMarkers();
    for (std::size_t r = 0; r < order.size(); ++r) {
        const AttachRow& row = order[r];
        CBone* bone = skeleton.bones.FindBoneExact(row.bone);
        bool firstRowOfBone = true;
        for (std::size_t e = 0; e < r; ++e) firstRowOfBone = firstRowOfBone && order[e].bone != row.bone;
        if (firstRowOfBone) {
            bone->trackMarkers.RemoveAll();
            bone->borrowedMarkers.RemoveAll();
        }
        const CMarkerSet& set = sets[row.segment];
        const int end = row.count < 0 ? set.GetSize() : std::min(set.GetSize(), row.first + row.count);
        for (int i = row.first; i < end; ++i) bone->AddTrackMarker(*set[i], row.value, row.secondary);
    }
    return 0;
}

int CSkeletonCreator::CreateSkeleton(CSkeleton* skeleton, int typeCode, CMarkerSet& markers) {
    // Positions come from files: markers that are not finite take no part.
    CMarkerSet finite(false);
    for (int i = 0; i < markers.GetSize(); ++i) {
        if (markers[i] != nullptr && Creator::IsFinite(markers[i]->position)) finite.Add(markers[i]);
    }
    if (static_cast<long long>(finite.GetSize()) < std::llabs(static_cast<long long>(typeCode))) return -1;
    const SkeletonTemplate* t = FindTemplate(typeCode);
    if (t == nullptr || t->identify == nullptr || t->fit == nullptr) return -2;
    if (skeleton == nullptr) return -1;

    // The creation preview refits a tracked skeleton while the solver's thread
    // runs its frame cycle on it: hold the skeleton's lock throughout.
    ScopedLock guard(skeleton->skeletonLock);
    SegmentSets sets;
    int result = t->identify(*skeleton, &finite, sets, *t);
    if (result != 0) return result;
    skeleton->ResetToRestPose();
    if (t->headTestBeforeFit && !CountedSetHolds(sets, *t)) return -1;
    result = t->fit(*skeleton, sets, sets.facing, sets.lateral, *t);
    if (result != 0) return result;
    if (!CountedSetHolds(sets, *t)) return -1;
    result = AttachMarkers(*skeleton, sets, *t);
    if (result != 0) return result;
    skeleton->ApplyTypeBoneFactors(typeCode);
    skeleton->UpdateBoneScaleFactors();
    skeleton->SolvedPose()->CopyFromSkeleton(*skeleton);
    return 0;
}

}  // namespace SkeletonSolver
