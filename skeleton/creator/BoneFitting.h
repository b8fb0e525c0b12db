#pragma once

// The bone fitting that the baseline templates end in, and the turn of a bone
// about the vertical that the alternate templates use for the feet.
//
// Metres, +Y up; a bone's forward axis in its rest frame is +Z. Both run on
// the caller's thread on a skeleton in its rest pose and take no lock.

#include "skeleton/Geometry.h"

namespace SkeletonSolver {

class CBone;
class CSkeleton;

// 21 joint target positions: entry k - 1 is where the bone of type k begins
// (Hip 1 ... RToe 21). FitSegmentBones reads Hip, Head, the shoulders (LUArm,
// RUArm), elbows (LFArm, RFArm), wrists (LHand, RHand), knees (LShin, RShin),
// ankles (LFoot, RFoot) and the points the feet turn to (LToe, RToe).
struct JointTargets {
    CVector3 at[21];
    CVector3& operator[](int boneType) { return at[boneType - 1]; }
    const CVector3& operator[](int boneType) const { return at[boneType - 1]; }
};

// Places the hip from its target and facing direction (horizontal, unit) and
// sets the directions and lengths of legs, spine, neck, shoulders and arms,
// left and right limbs equally long. Returns 0; -2 (nothing changed) when a
// bone it uses is missing; -1 when the targets give no fit (a wrist farther
// from the shoulder line than the mean arm length, coinciding joints, a foot
// target straight above or below its ankle, values that are not finite), in
// which case the skeleton may be partly moved.
int FitSegmentBones(CSkeleton& skeleton, const CVector3& hipFacing, const JointTargets& targets);

// Turns bone about +Y so that its +Z axis points horizontally at target (for a
// bone whose own orientation is the identity); rebuilds the world matrices of
// the bone and its descendants. False, and nothing changed, when the target
// lies straight above or below the bone (no horizontal direction).
bool YawTowards(CBone& bone, const CVector3& target);

}  // namespace SkeletonSolver
