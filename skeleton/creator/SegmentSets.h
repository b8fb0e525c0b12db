#pragma once

// SegmentSets: the working record of one skeleton creation: one marker set per
// body segment, named by the bone that receives the segment's markers, in the
// canonical segment order, plus the facing direction and the lateral axis
// that a template's identify step writes and its fit step reads.
//
// Every set starts empty and owning and allocates nothing until an identify
// step fills it; a filled set is a non-owning view of the caller's markers, so
// destroying the record never deletes a marker. One record lives for one call
// on the caller's thread; no locks.

#include "skeleton/CMarkerSet.h"
#include "skeleton/Geometry.h"

namespace SkeletonSolver {

// The canonical segment order.
enum Segment : int {
    kSegHead,
    kSegChest,
    kSegAb,
    kSegHip,
    kSegLShoulder,
    kSegRShoulder,
    kSegLUArm,
    kSegRUArm,
    kSegLFArm,
    kSegRFArm,
    kSegLHand,
    kSegRHand,
    kSegLThigh,
    kSegRThigh,
    kSegLShin,
    kSegRShin,
    kSegLFoot,
    kSegRFoot,
    kSegLToe,
    kSegRToe,
    kSegmentCount
};

// Bone types (the bone name table's numbers) used by skeleton creation.
enum BoneType : int {
    kBoneHip = 1, kBoneAb = 2, kBoneChest = 3, kBoneNeck = 4, kBoneHead = 5,
    kBoneLShoulder = 6, kBoneLUArm = 7, kBoneLFArm = 8, kBoneLHand = 9,
    kBoneRShoulder = 10, kBoneRUArm = 11, kBoneRFArm = 12, kBoneRHand = 13,
    kBoneLThigh = 14, kBoneLShin = 15, kBoneLFoot = 16, kBoneLToe = 17,
    kBoneRThigh = 18, kBoneRShin = 19, kBoneRFoot = 20, kBoneRToe = 21,
};

// The bone type whose name a segment carries.
int SegmentBone(int segment);
// The segment of a bone type; -1 for Neck, fingers and anything else.
int BoneSegment(int boneType);

struct SegmentSets {
    CMarkerSet sets[kSegmentCount];
    CVector3 facing;
    CVector3 lateral;

    CMarkerSet& operator[](int segment) { return sets[segment]; }
    const CMarkerSet& operator[](int segment) const { return sets[segment]; }
};

}  // namespace SkeletonSolver
