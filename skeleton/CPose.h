#pragma once

// SkeletonSolver::CTransform and SkeletonSolver::CPose: a snapshot of a
// skeleton's bones by bone id. Each transform holds the bone's position and
// orientation relative to its parent and its world matrix (row-major, row
// points, translation in row 3).
//
// Lookups by id come in two kinds:
// - FindTransform, the readers' lookup: id 0 has none; an id inside the id map
//   uses its entry (negative = none); any other id (negative, or beyond the
//   map) reads the first transform; an index past the count is none.
// - FindTransformExact, for writers: only the transform whose bone id is id;
//   null for every id the pose does not hold. Every write by a bone id uses it
//   (bones into the pose, the pose into bones, transforms from another pose),
//   so a bone the other side lacks is skipped instead of receiving the first
//   transform.
//
// Locking: the pose lock (recursive) is held by CopyFromSkeleton, StoreBone,
// InitFromSkeleton, CopyFrom, CopyTransformsFrom, UpdateMatrices and CopyTo.
// Readers on other threads (renderer, streaming, exporters) take a whole copy
// with CopyTo, never read transforms of a live pose in place.

#include "core/CTypeArray.h"
#include "core/cLock.h"
#include "skeleton/Geometry.h"

#include <memory>

namespace SkeletonSolver {

class CBone;
class CSkeleton;

class CTransform {
public:
    // Position (0, 0, 0), orientation (0, 0, 0, 1), a matrix of sixteen zeros.
    CTransform() = default;
    virtual ~CTransform() = default;
    CTransform(const CTransform&) = default;
    CTransform& operator=(const CTransform&) = default;

    // Each part that is given (not null) replaces the transform's part.
    void Set(const CVector3* newPosition, const Quaternion* newOrientation, const float* newMatrix);

    CVector3 position;
    Quaternion orientation;
    float matrix[16] = {};
};

class CPose {
public:
    CPose() = default;
    virtual ~CPose() = default;
    CPose(const CPose&) = delete;
    CPose& operator=(const CPose&) = delete;

    // Sizes the pose to the skeleton's bone set (one transform per bone, in
    // bone-set order), copies the id map, fills bone ids and the parent map and
    // then the transforms from the bones.
    void InitFromSkeleton(const CSkeleton& skeleton);
    // Under the pose lock, each bone's transform (bones with id 0 or without a
    // transform are skipped).
    void CopyFromSkeleton(const CSkeleton& skeleton);
    // Each transform into the bone of its id (no lock on the skeleton).
    void ApplyToSkeleton(CSkeleton& skeleton) const;
    // Under the pose lock, the bone's transform and then its children's,
    // recursively.
    void StoreBone(const CBone& bone);
    // The transform of the bone's id into the bone; the matrix only when
    // withMatrix.
    void CopyBoneFromPose(CBone& bone, bool withMatrix) const;
    // Rebuilds every world matrix from position, orientation and the parent's
    // matrix, in bone-set order.
    void UpdateMatrices();

    // The readers' lookup (see above); null when none.
    CTransform* FindTransform(int boneId);
    const CTransform* FindTransform(int boneId) const;
    // The writers' lookup: only the transform of exactly this bone id.
    CTransform* FindTransformExact(int boneId);
    const CTransform* FindTransformExact(int boneId) const;

    // This pose's transforms, id map and bone ids become copies of other's
    // (the transform array is reallocated only when the counts differ). The
    // skeleton id and the parent map stay. Takes this pose's lock only.
    void CopyFrom(const CPose& other);
    // For each bone id of this pose, the transform of that id in other; bones
    // that other lacks keep their transforms.
    void CopyTransformsFrom(const CPose& other);
    // Under this pose's lock, a whole copy into out (transforms, id map, bone
    // ids, parent map and skeleton id). out is the caller's own pose, not shared.
    void CopyTo(CPose& out) const;

    int SkeletonID() const { return mSkeletonId; }
    int TransformCount() const { return mTransformCount; }
    CTransform& Transform(int index) { return mTransforms[index]; }
    const CTransform& Transform(int index) const { return mTransforms[index]; }
    const CTypeArray<int>& BoneIds() const { return mBoneIds; }
    const CTypeArray<int>& IdMap() const { return mIdMap; }
    // The parent's id of a bone id; 0 for none and for ids outside the map.
    int ParentId(int boneId) const;

    Core::cLock& Lock() const { return mPoseLock; }

private:
    int IndexOf(int boneId) const;
    void Resize(int count);
    void CopyFromUnlocked(const CPose& other);
    static void CopyTypeArray(CTypeArray<int>& to, const CTypeArray<int>& from);

    int mSkeletonId = 0;
    int mTransformCount = 0;
    std::unique_ptr<CTransform[]> mTransforms;
    CTypeArray<int> mBoneIds;
    CTypeArray<int> mIdMap;
    CTypeArray<int> mParentMap;
    mutable Core::cLock mPoseLock;
};

}  // namespace SkeletonSolver
