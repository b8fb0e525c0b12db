#pragma once

// SkeletonSolver::CBoneSet: the bones of a skeleton in creation order
// (parents first) with a map from bone type to index.
//
// SkeletonSolver::CSkeletonCreator: the skeleton-creation entry; its virtual
// CreateSkeleton builds a skeleton from the markers of a subject for a
// marker-set template. Without templates it answers -2 (no template for the
// type code).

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

    // Builds skeleton's bones and track markers from markers for a template:
    // 0 on success, -1 for too few or unfound markers, -2 for a type code
    // without a template (every code until the templates exist).
    virtual int CreateSkeleton(CSkeleton* skeleton, int typeCode, CMarkerSet& markers);

    // Wraps count records in a non-owning marker set, hands it to
    // CreateSkeleton and returns its answer unchanged. A negative count or a
    // null array hands an empty set.
    int CreateSkeletonFromMarkers(CSkeleton* skeleton, int typeCode, int count, CMarker* records);
};

}  // namespace SkeletonSolver
