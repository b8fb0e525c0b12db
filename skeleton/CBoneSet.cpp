/*
 * Keeps each bone in the base array and its position in a map indexed by type, so appending and
 * clearing touch both and lookups go through the map first; the creator entry lends a caller's
 * records to a temporary set.
 */
#include "skeleton/CBoneSet.h"

namespace SkeletonSolver {

CBoneSet::~CBoneSet() {
    mMap.SetSize(0);
    RemoveAll();
}

CBone* CBoneSet::FindBone(int id) const {
    if (id == 0 || id < 0 || id >= mMap.GetSize()) return nullptr;
    const int index = mMap[id];
    if (index < 0 || index >= mSize) return nullptr;
    return mData[index];
}

CBone* CBoneSet::FindBoneExact(int id) const {
    CBone* bone = FindBone(id);
    // With types 1 and 3 added in that order the map is {0, 0, 0, 1}, so FindBone(2) yields the
    // type 1 bone and this comparison rejects it.
    return bone != nullptr && bone->typeId == id ? bone : nullptr;
}

void CBoneSet::AddBone(CBone* bone) {
    const int index = Add(bone);
    // A bone with a negative type is stored but stays unmapped; a repeated type redirects the
    // entry to the newest bone.
    if (bone->typeId >= 0) mMap.SetAtGrow(bone->typeId, index);
}

void CBoneSet::Clear() {
    mMap.SetSize(0);
    RemoveAll();
}

int CSkeletonCreator::CreateSkeletonFromMarkers(CSkeleton* skeleton, int typeCode, int count,
                                                CMarker* records) {
    CMarkerSet set(false);
    for (int i = 0; records != nullptr && i < count; ++i) set.Add(&records[i]);
    const int result = CreateSkeleton(skeleton, typeCode, set);
    set.RemoveAll();
    return result;
}

}  // namespace SkeletonSolver
