/*
 * Holds a skeleton's bone transforms apart from the skeleton and moves them between poses and
 * bones. Three id arrays tie the storage together: mIdMap leads from a bone id to a transform
 * slot, mBoneIds from a slot back to its id, and mParentMap from a bone id to its parent's.
 * InitFromSkeleton has to set these up before the per-bone copies can find a slot. Methods that
 * change the pose through a bone, skeleton or other pose take mPoseLock, which must be re-entrant
 * because some of them nest; lookups, ApplyToSkeleton and CopyBoneFromPose take no lock.
 */
#include "skeleton/CPose.h"

#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"

#include <cstring>
#include <utility>

namespace SkeletonSolver {
namespace {

void CopyBoneInto(CTransform& t, const CBone& bone) {
    t.position = bone.position;
    t.orientation = bone.orientation;
    // The byte count comes from the transform, so the bone's matrix must be at least as large.
    std::memcpy(t.matrix, bone.worldMatrix, sizeof(t.matrix));
}

void CopyTransformInto(CBone& bone, const CTransform& t, bool withMatrix) {
    bone.position = t.position;
    bone.orientation = t.orientation;
    if (withMatrix) std::memcpy(bone.worldMatrix, t.matrix, sizeof(t.matrix));
}

}  // namespace

// A null argument leaves that part as it was. The matrix is not derived from the other two here;
// UpdateMatrices does that.
void CTransform::Set(const CVector3* newPosition, const Quaternion* newOrientation,
                     const float* newMatrix) {
    if (newPosition != nullptr) position = *newPosition;
    if (newOrientation != nullptr) orientation = *newOrientation;
    if (newMatrix != nullptr) std::memcpy(matrix, newMatrix, sizeof(matrix));
}

void CPose::CopyTypeArray(CTypeArray<int>& to, const CTypeArray<int>& from) {
    to.SetSize(from.GetSize());
    if (from.GetSize() > 0) std::memcpy(to.GetData(), from.GetData(), from.GetSize() * sizeof(int));
}

// Discards all former transforms, so pointers obtained from the Find methods are invalid
// afterwards.
void CPose::Resize(int count) {
    mTransforms = count > 0 ? std::make_unique<CTransform[]>(count) : nullptr;
    mTransformCount = count;
}

int CPose::IndexOf(int boneId) const {
    if (boneId == 0) return -1;
    // A nonzero id outside the map falls back to slot 0, the first transform, rather than failing.
    // FindTransformExact exists to filter this out.
    int index = 0;
    if (boneId > 0 && boneId < mIdMap.GetSize()) index = mIdMap[boneId];
    if (index < 0 || index >= mTransformCount) return -1;
    return index;
}

CTransform* CPose::FindTransform(int boneId) {
    const int index = IndexOf(boneId);
    return index < 0 ? nullptr : &mTransforms[index];
}

const CTransform* CPose::FindTransform(int boneId) const {
    const int index = IndexOf(boneId);
    return index < 0 ? nullptr : &mTransforms[index];
}

CTransform* CPose::FindTransformExact(int boneId) {
    return const_cast<CTransform*>(std::as_const(*this).FindTransformExact(boneId));
}

const CTransform* CPose::FindTransformExact(int boneId) const {
    if (boneId <= 0 || boneId >= mIdMap.GetSize()) return nullptr;
    const int index = IndexOf(boneId);
    // Checks that the slot really belongs to the id: if id 7 resolves to slot 0 and that slot
    // holds id 1, the result is null.
    if (index < 0 || index >= mBoneIds.GetSize() || mBoneIds[index] != boneId) return nullptr;
    return &mTransforms[index];
}

// 0 means no known parent, which UpdateMatrices treats as the top of a chain.
int CPose::ParentId(int boneId) const {
    if (boneId < 0 || boneId >= mParentMap.GetSize()) return 0;
    return mParentMap[boneId];
}

void CPose::InitFromSkeleton(const CSkeleton& skeleton) {
    ScopedLock guard(mPoseLock);
    mSkeletonId = skeleton.id;
    const CBoneSet& bones = skeleton.bones;
    Resize(bones.GetSize());
    CopyTypeArray(mIdMap, bones.Map());
    mBoneIds.SetSize(0);
    mParentMap.SetSize(0);
    for (int i = 0; i < bones.GetSize(); ++i) {
        const CBone* bone = bones[i];
        // Slot i gets bone i's id, so the map copied from the bone set must use the same order for
        // exact lookups to succeed.
        mBoneIds.SetAtGrow(i, bone->typeId);
        if (bone->parent != nullptr && bone->typeId >= 0) {
            mParentMap.SetAtGrow(bone->typeId, bone->parent->typeId);
        }
    }
    // Must come last: it finds its slots through the arrays filled above. It takes the lock again
    // while this method still holds it.
    CopyFromSkeleton(skeleton);
}

void CPose::CopyFromSkeleton(const CSkeleton& skeleton) {
    ScopedLock guard(mPoseLock);
    const CBoneSet& bones = skeleton.bones;
    for (int i = 0; i < bones.GetSize(); ++i) {
        const CBone* bone = bones[i];
        // Bones the pose does not know are skipped, and slots without a matching bone keep their
        // values.
        if (CTransform* t = FindTransformExact(bone->typeId)) CopyBoneInto(*t, *bone);
    }
}

void CPose::ApplyToSkeleton(CSkeleton& skeleton) const {
    CBoneSet& bones = skeleton.bones;
    for (int i = 0; i < bones.GetSize(); ++i) {
        CBone* bone = bones[i];
        if (const CTransform* t = FindTransformExact(bone->typeId)) CopyTransformInto(*bone, *t, true);
    }
}

// Stores the bone and its whole subtree, locking once more at each level of the recursion.
void CPose::StoreBone(const CBone& bone) {
    ScopedLock guard(mPoseLock);
    if (CTransform* t = FindTransformExact(bone.typeId)) CopyBoneInto(*t, bone);
    for (int i = 0; i < bone.children.GetSize(); ++i) StoreBone(*bone.children[i]);
}

// Affects this bone only, not its children. Without withMatrix the bone keeps its former world
// matrix.
void CPose::CopyBoneFromPose(CBone& bone, bool withMatrix) const {
    if (const CTransform* t = FindTransformExact(bone.typeId)) CopyTransformInto(bone, *t, withMatrix);
}

// Treats position and orientation as relative to the parent. Parents must precede their children
// in mBoneIds, since a child is combined with the parent matrix as it stands at that moment.
// Without rotations, a child at x = 1 under a parent at world x = 2 ends at x = 3.
void CPose::UpdateMatrices() {
    ScopedLock guard(mPoseLock);
    for (int i = 0; i < mTransformCount && i < mBoneIds.GetSize(); ++i) {
        CTransform* t = FindTransform(mBoneIds[i]);
        if (t == nullptr) continue;
        QuaternionToMatrix4x4(t->matrix, t->orientation);
        t->matrix[12] = t->position.x;
        t->matrix[13] = t->position.y;
        t->matrix[14] = t->position.z;
        t->matrix[15] = 1.0f;
        const int parentId = ParentId(mBoneIds[i]);
        if (parentId == 0) continue;
        if (const CTransform* parent = FindTransform(parentId)) {
            MultiplyMatrix4x4InPlace(t->matrix, parent->matrix);
        }
    }
}

// Takes no lock itself: CopyFrom holds the destination's, CopyTo the source's. Empty id arrays in
// other leave this pose's own in place, and the parent map and skeleton id are not touched.
void CPose::CopyFromUnlocked(const CPose& other) {
    if (mTransformCount != other.mTransformCount) Resize(other.mTransformCount);
    for (int i = 0; i < mTransformCount; ++i) mTransforms[i] = other.mTransforms[i];
    if (other.mIdMap.GetSize() > 0) CopyTypeArray(mIdMap, other.mIdMap);
    if (other.mBoneIds.GetSize() > 0) CopyTypeArray(mBoneIds, other.mBoneIds);
}

void CPose::CopyFrom(const CPose& other) {
    if (&other == this) return;
    ScopedLock guard(mPoseLock);
    CopyFromUnlocked(other);
}

void CPose::CopyTransformsFrom(const CPose& other) {
    if (&other == this) return;
    ScopedLock guard(mPoseLock);
    for (int i = 0; i < mTransformCount && i < mBoneIds.GetSize(); ++i) {
        const int id = mBoneIds[i];
        if (id == 0) continue;
        // Matches by bone id, not by slot, so the two poses may order their bones differently.
        // Bones absent from other keep their transforms.
        if (const CTransform* t = other.FindTransformExact(id)) mTransforms[i] = *t;
    }
}

void CPose::CopyTo(CPose& out) const {
    if (&out == this) return;
    ScopedLock guard(mPoseLock);
    out.CopyFromUnlocked(*this);
    // Repeated without the size check so that empty arrays are copied too, making out's layout
    // identical.
    CopyTypeArray(out.mIdMap, mIdMap);
    CopyTypeArray(out.mBoneIds, mBoneIds);
    CopyTypeArray(out.mParentMap, mParentMap);
    out.mSkeletonId = mSkeletonId;
}

}  // namespace SkeletonSolver
