#pragma once

// SkeletonSolver::CBoneSet: the bones of a skeleton in creation order
// (parents first) with a map from bone type to index.
//
// SkeletonSolver::CSkeletonCreator: the skeleton-creation entry; its virtual
// CreateSkeleton builds a skeleton from the markers of a subject in the
// calibration pose for a marker-set template (skeleton/creator/).

#include "core/CPointerArray.h"
#include "core/CTypeArray.h"
#include "skeleton/CBone.h"
#include "skeleton/CMarkerSet.h"

namespace SkeletonSolver {

class CSkeleton;

class CBoneSet : public CPointerArray<CBone*> {
public:
    explicit CBoneSet(bool ownsItems = true) : CPointerArray<CBone*>(ownsItems) {}
    // Empties the map, then the bones (deleted when owned).
    ~CBoneSet() override;

    // The readers' lookup: null for id 0, an id outside the map or a negative
    // entry; otherwise the bone at the mapped index (null past the end). Types
    // inside the map without a bone of their own map to the first bone: the
    // hand-only templates hang their finger chains from bone 1 this way.
    CBone* FindBone(int id) const;
    // The writers' lookup: only the bone whose type is id; null otherwise.
    CBone* FindBoneExact(int id) const;

    // Appends bone and maps its type to its index (the map grows with zeros).
    void AddBone(CBone* bone);
    // Empties bones and map.
    void Clear();

    CTypeArray<int>& Map() { return mMap; }
    const CTypeArray<int>& Map() const { return mMap; }

private:
    CTypeArray<int> mMap;
};

class CSkeletonCreator {
public:
    CSkeletonCreator() = default;
    virtual ~CSkeletonCreator() = default;
    CSkeletonCreator(const CSkeletonCreator&) = delete;
    CSkeletonCreator& operator=(const CSkeletonCreator&) = delete;

    // Calibrates skeleton, whose bones were built for typeCode, from one frame
    // of markers: identifies the template's segments (rewriting the markers'
    // IDs to template marker IDs), fits the bones and attaches the markers as
    // track markers; the solved pose then equals the bones. Returns 0, or a
    // negative code: -1 too few markers (non-finite ones do not count) or a set
    // of the wrong size, -2 a code without a template (or a template bone
    // missing in the skeleton), -3 .. -16 the part of the body not found
    // (skeleton/creator/Templates.h). Holds skeleton->skeletonLock throughout;
    // on failure the skeleton is left as far as the failing step got, so a
    // caller that refits keeps a whole copy to restore.
    virtual int CreateSkeleton(CSkeleton* skeleton, int typeCode, CMarkerSet& markers);

    // Wraps count records in a non-owning marker set, hands it to
    // CreateSkeleton and returns its answer unchanged. A negative count or a
    // null array hands an empty set.
    int CreateSkeletonFromMarkers(CSkeleton* skeleton, int typeCode, int count, CMarker* records);
};

}  // namespace SkeletonSolver
