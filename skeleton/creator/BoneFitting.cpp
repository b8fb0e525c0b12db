/*
 * Turns joint target positions into bone directions and lengths. The fit first works out shoulder
 * joints, elbows and shoulder roots as plain points, then writes the skeleton from the hip
 * outwards: legs, feet, spine, shoulders, arms. That order matters, because each step measures
 * from world positions that the steps before it have just rebuilt. Paired limbs get the mean of
 * both sides as their length, so a joint may end slightly off its target.
 */
#include "skeleton/creator/BoneFitting.h"

#include "core/Matrix4x4.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/creator/CreatorToolkit.h"
#include "skeleton/creator/SegmentSets.h"

#include <algorithm>
#include <cmath>

namespace SkeletonSolver {
namespace {

using BoneMath::Add;
using BoneMath::IsFinite;
using BoneMath::Sub;
using Creator::DistanceOf;
using Creator::DotOf;
using Creator::Mid;
using Creator::Normalized;
using Creator::RefreshFromRoot;
using Creator::Scale;

// The angle of the shoulder bones below the horizontal, single precision.
constexpr float kShoulderAngle = 0.34906587f;

// Works from the bone's current world matrix, so that matrix must be rebuilt after any move of the
// bone or its parents.
CVector3 InBoneFrame(const CBone& bone, const CVector3& p) {
    float inverse[16];
    InvertAffine4x4(inverse, bone.worldMatrix);
    CVector3 out = p;
    TransformPoint4x4InPlace(out, inverse);
    return out;
}

}  // namespace

int FitSegmentBones(CSkeleton& skeleton, const CVector3& hipFacing, const JointTargets& t) {
    const int used[] = {kBoneHip, kBoneAb, kBoneChest, kBoneNeck, kBoneLShoulder, kBoneRShoulder,
                        kBoneLUArm, kBoneRUArm, kBoneLFArm, kBoneRFArm, kBoneLThigh, kBoneRThigh,
                        kBoneLShin, kBoneRShin, kBoneLFoot, kBoneRFoot};
    CBone* bone[22] = {};
    // The lookups finish before anything is written, which is why -2 leaves the skeleton
    // unchanged. The array is indexed by bone type directly, so slot 0 stays unused.
    for (int type : used) {
        bone[type] = skeleton.bones.FindBoneExact(type);
        if (bone[type] == nullptr) return -2;
    }
    // Covers all 21 entries, including those the fit never reads, so a caller must give the unused
    // ones finite values too.
    for (const CVector3& p : t.at) {
        if (!IsFinite(p)) return -1;
    }
    if (!IsFinite(hipFacing)) return -1;
    // Scale for the fixed offsets below, 1 for a height of 1.8: a height of 0.9 gives 0.5, and
    // 0.04 * h becomes 0.02.
    const float h = skeleton.height / 1.8f;

    // 1-3: the shoulder line, the arm length and the shoulder joints on it.
    const float y0 = (t[kBoneLUArm].y + t[kBoneRUArm].y) * 0.5f;
    // Both shoulder points take the mean height, so the shoulder line is level: heights 1.50 and
    // 1.44 both become 1.47.
    const CVector3 sL(t[kBoneLUArm].x, y0, t[kBoneLUArm].z);
    const CVector3 sR(t[kBoneRUArm].x, y0, t[kBoneRUArm].z);
    CVector3 d;
    if (!Normalized(Sub(sR, sL), d)) return -1;
    const CVector3& wristL = t[kBoneLHand];
    const CVector3& wristR = t[kBoneRHand];
    const float a = (DistanceOf(wristL, sL) + DistanceOf(wristR, sR)) * 0.5f;
    // The foot of the perpendicular from each wrist onto the shoulder line, the corner of the
    // right triangle solved next.
    const CVector3 fL = Add(sL, Scale(d, DotOf(Sub(wristL, sL), d)));
    const CVector3 fR = Add(sR, Scale(d, DotOf(Sub(wristR, sR), d)));
    const float distanceL = DistanceOf(wristL, fL);
    const float distanceR = DistanceOf(wristR, fR);
    // Pythagoras for a joint on the line at distance a from the wrist: a = 0.60 and distance 0.48
    // leave 0.1296, so the joint lies 0.36 from the foot point.
    const float rootL = a * a - distanceL * distanceL;
    const float rootR = a * a - distanceR * distanceR;
    // A wrist farther from the shoulder line than the mean arm has no joint.
    if (!(rootL >= 0.0f) || !(rootR >= 0.0f)) return -1;
    // Two points on the line fit the length; the left joint takes the one towards the right side
    // and the right joint the one towards the left.
    CVector3 pL = Add(fL, Scale(d, std::sqrt(rootL)));
    CVector3 pR = Sub(fR, Scale(d, std::sqrt(rootR)));
    const CVector3 neck = Mid(pL, pR);

    // 4-5: forearm length and elbows.
    CVector3 uL, uR, toShoulderL, toShoulderR;
    if (!Normalized(Sub(wristL, pL), uL) || !Normalized(Sub(wristR, pR), uR)) return -1;
    // The elbow target is projected onto the line from shoulder to wrist, so the fitted arm is
    // straight whatever bend the markers show.
    const CVector3 eL0 = Add(pL, Scale(uL, DotOf(Sub(t[kBoneLFArm], pL), uL)));
    const CVector3 eR0 = Add(pR, Scale(uR, DotOf(Sub(t[kBoneRFArm], pR), uR)));
    const float f = (DistanceOf(wristL, eL0) + DistanceOf(wristR, eR0)) * 0.5f;
    if (!Normalized(Sub(pL, wristL), toShoulderL) || !Normalized(Sub(pR, wristR), toShoulderR)) return -1;
    // Measured back from the wrist, so both forearms have length f: 0.24 and 0.26 give 0.25.
    const CVector3 eL = Add(wristL, Scale(toShoulderL, f));
    const CVector3 eR = Add(wristR, Scale(toShoulderR, f));

    // 6: the shoulder bones' roots beside the neck base.
    const float w = DistanceOf(pR, pL);
    // The horizontal run from root to joint divided by the cosine gives the sloping length. With w
    // = 0.38 and h = 1 the run is 0.15, c about 0.160 and drop about 0.055.
    const float c = (w / 2.0f - 0.04f * h) / std::cos(kShoulderAngle);
    const float drop = c * std::sin(kShoulderAngle);
    CVector3 v;
    if (!Normalized(Sub(pR, pL), v)) return -1;
    CVector3 cL = Sub(neck, Scale(v, 0.04f * h));
    CVector3 cR = Add(neck, Scale(v, 0.04f * h));
    // In that example the roots end about 0.035 below the neck base, so the shoulder bones climb
    // outwards to their joints.
    cL.y = cL.y - drop + 0.02f * h;
    cR.y = cR.y - drop + 0.02f * h;

    // 7: the joints are raised a little.
    pL.y += 0.01f * h;
    pR.y += 0.01f * h;

    // 8: the hip, moved sideways by half of the neck base's offset.
    CVector3 level(hipFacing.x, 0.0f, hipFacing.z);
    // The last refusal that leaves the skeleton untouched; a vertical facing has no heading to
    // build the hip frame from.
    if (!Normalized(level, level)) return -1;
    const CVector3 forward(0.0f, 0.0f, 1.0f);
    Quaternion q0;
    QuaternionFromVectors(q0, forward, level, nullptr);
    float hipFrame[16];
    QuaternionToMatrix4x4(hipFrame, q0);
    hipFrame[12] = t[kBoneHip].x;
    hipFrame[13] = t[kBoneHip].y;
    hipFrame[14] = t[kBoneHip].z;
    float inverse[16];
    InvertAffine4x4(inverse, hipFrame);
    CVector3 neckInHip = neck;
    TransformPoint4x4InPlace(neckInHip, inverse);
    // Keeping just the x part leaves the hip's height and depth alone: a neck base 0.04 to the
    // side moves the hip by 0.02.
    CVector3 sideways(neckInHip.x, 0.0f, 0.0f);
    TransformPoint4x4InPlace(sideways, hipFrame);
    CBone& hip = *bone[kBoneHip];
    hip.position = Mid(t[kBoneHip], sideways);
    // Uses the facing as given, not its levelled copy, so any tilt in it reaches the hip's
    // orientation.
    QuaternionFromVectors(hip.orientation, forward, hipFacing, nullptr);
    hip.UpdateWorldMatrix(true);

    // 9-10: thighs, then shins, each pair one length.
    const float thigh = (DistanceOf(bone[kBoneLThigh]->WorldPosition(), t[kBoneLShin]) +
                         DistanceOf(bone[kBoneRThigh]->WorldPosition(), t[kBoneRShin])) * 0.5f;
    // Knee distances of 0.42 and 0.44 make both thighs 0.43. The shins are measured afterwards
    // from the knees as fitted, not from the knee targets.
    bone[kBoneLThigh]->SetLength(thigh);
    bone[kBoneRThigh]->SetLength(thigh);
    bone[kBoneLThigh]->PointChildAt(t[kBoneLShin], true);
    bone[kBoneRThigh]->PointChildAt(t[kBoneRShin], true);
    const float shin = (DistanceOf(bone[kBoneLShin]->WorldPosition(), t[kBoneLFoot]) +
                        DistanceOf(bone[kBoneRShin]->WorldPosition(), t[kBoneRFoot])) * 0.5f;
    bone[kBoneLShin]->SetLength(shin);
    bone[kBoneRShin]->SetLength(shin);
    bone[kBoneLShin]->PointChildAt(t[kBoneLFoot], true);
    bone[kBoneRShin]->PointChildAt(t[kBoneRFoot], true);

    // 11: feet.
    if (!YawTowards(*bone[kBoneLFoot], t[kBoneLToe])) return -1;
    // The feet wait for the shins because YawTowards measures from the foot's present position. A
    // refusal here comes after hip and legs have moved.
    if (!YawTowards(*bone[kBoneRFoot], t[kBoneRToe])) return -1;

    // 12: spine and neck; Ab and Chest share half the way to the neck base.
    bone[kBoneAb]->PointChildAt(neck, true);
    // The straight distance is split evenly, so 0.50 gives Ab and Chest 0.25 each.
    const float spine = DistanceOf(neck, bone[kBoneAb]->WorldPosition()) / 2.0f;
    bone[kBoneAb]->SetLength(spine);
    bone[kBoneChest]->SetLength(spine);
    bone[kBoneNeck]->PointChildAt(t[kBoneHead], true);

    // 13: shoulder bones from their roots towards the joints.
    const CVector3 cLc = InBoneFrame(*bone[kBoneChest], cL);
    const CVector3 cRc = InBoneFrame(*bone[kBoneChest], cR);
    // Height and depth are averaged in the chest's frame, while each side keeps its own x, so the
    // two roots sit level with each other.
    const float yc = (cLc.y + cRc.y) * 0.5f;
    const float zc = (cLc.z + cRc.z) * 0.5f;
    CBone& shoulderL = *bone[kBoneLShoulder];
    CBone& shoulderR = *bone[kBoneRShoulder];
    shoulderL.position = shoulderL.restOffset = CVector3(cLc.x, yc, zc);
    shoulderR.position = shoulderR.restOffset = CVector3(cRc.x, yc, zc);
    // The roots have just moved, so their world matrices must be rebuilt before the bones are
    // aimed.
    shoulderL.UpdateWorldMatrix(true);
    shoulderR.UpdateWorldMatrix(true);
    shoulderL.PointChildAt(pL, true);
    shoulderR.PointChildAt(pR, true);
    const float k = (DistanceOf(pL, cL) + DistanceOf(pR, cR)) * 0.5f;
    shoulderL.SetLength(k);
    shoulderR.SetLength(k);

    // 14-15: upper arms and forearms.
    bone[kBoneLUArm]->PointChildAt(eL, true);
    bone[kBoneRUArm]->PointChildAt(eR, true);
    const float upper = (DistanceOf(eL, pL) + DistanceOf(eR, pR)) * 0.5f;
    bone[kBoneLUArm]->SetLength(upper);
    bone[kBoneRUArm]->SetLength(upper);
    bone[kBoneLFArm]->PointChildAt(wristL, true);
    bone[kBoneRFArm]->PointChildAt(wristR, true);
    const float fore = (DistanceOf(wristL, eL) + DistanceOf(wristR, eR)) * 0.5f;
    bone[kBoneLFArm]->SetLength(fore);
    bone[kBoneRFArm]->SetLength(fore);

    // 16: refresh from the root.
    return RefreshFromRoot(skeleton);
}

// Drops the height difference, takes the heading from +Z, and combines it with the inverse of the
// bone's present world rotation so that the parents' turn does not add to it.
bool YawTowards(CBone& bone, const CVector3& target) {
    const CVector3 at = bone.WorldPosition();
    CVector3 direction(target.x - at.x, 0.0f, target.z - at.z);
    if (!Normalized(direction, direction)) return false;
    Quaternion q;
    QuaternionFromMatrix4x4(q, bone.worldMatrix);
    const Quaternion inverse(-q.x, -q.y, -q.z, q.w);
    // Rounding can push a unit vector's z just past 1, where acos would give NaN.
    float angle = std::acos(std::clamp(direction.z, -1.0f, 1.0f));
    // acos cannot tell the sides apart: a direction of (-1, 0, 0) gives +90 degrees and needs -90.
    if (direction.x < 0.0f) angle = -angle;
    const Quaternion r(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
    MultiplyQuaternions(bone.orientation, r, inverse);
    bone.UpdateWorldMatrix(true);
    return true;
}

}  // namespace SkeletonSolver
