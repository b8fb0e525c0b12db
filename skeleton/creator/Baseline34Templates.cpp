// The baseline templates without shoulder markers: 34 (and -34, which splits
// the legs by another plane) and 38, which is 34 with a heel and a toe marker
// on each foot. Three markers on each upper arm; the chest is what the head,
// hands and arms leave; the fit takes the shoulder joints from the skeleton's
// own proportions and the ankles at a fixed height.

#include "skeleton/CSkeleton.h"
#include "skeleton/creator/BoneFitting.h"
#include "skeleton/creator/CreatorToolkit.h"
#include "skeleton/creator/Templates.h"

#include <cmath>

namespace SkeletonSolver {
namespace {

using BoneMath::Add;
using BoneMath::Sub;
using Creator::CentroidOf;
using Creator::CropToCount;
using Creator::DotOf;
using Creator::FillFrom;
using Creator::FoundSets;
using Creator::Highest;
using Creator::LegSets;
using Creator::LimbTargets;
using Creator::Lowest;
using Creator::Mid;
using Creator::Nearest;
using Creator::NearestN;
using Creator::Normalized;
using Creator::OrderChest;
using Creator::OrderHead;
using Creator::Overlap;
using Creator::PartLegs;
using Creator::SetCountsMatch;
using Creator::Spread;
using Creator::TakeHandClusters;
using Creator::TakeHead;
using Creator::TakeHip;
using Creator::WriteOutput;
using Creator::kUp;

// The ankle height the entry hands to these fits, metres.
constexpr float kAnkleHeight = 0.08f;

}  // namespace

int IdentifySegments34(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets,
                       const SkeletonTemplate& t) {
    const bool toes = t.markerCount == 38;
    const int lowerCount = toes ? 20 : 16;
    if (markers == nullptr || markers->IsEmpty()) return -3;

    // 1-3: exactly the template's count, the height and the scale.
    CMarkerSet w(false);
    if (!CropToCount(*markers, w, t.markerCount)) return -3;
    CMarkerSet upper(false), lower(false);
    Highest(w, 18, upper);
    Lowest(w, lowerCount, lower);
    const float measured = upper[0]->position.y - lower[0]->position.y;
    if (measured > 3.0f || measured < 0.5f) return -4;
    skeleton.SetHeight(measured);
    const float s = skeleton.height / 1.8f;

    // 4-6: head, hip and hands.
    CMarkerSet head(false), hip(false), handA(false), handB(false);
    CVector3 headCentre, cA, cB;
    if (const int r = TakeHead(upper, s, head, headCentre); r != 0) return r;
    if (const int r = TakeHip(lower, s, hip); r != 0) return r;
    if (const int r = TakeHandClusters(upper, 3, CentroidOf(hip), headCentre, s, measured, handA, handB,
                                       cA, cB);
        r != 0) {
        return r;
    }

    // 7: upper arms, three each, nearest to the hand first.
    CMarkerSet armA(false), armB(false);
    NearestN(upper, cA, 3, armA);
    NearestN(upper, cB, 3, armB);
    if (armA.GetSize() != 3 || armB.GetSize() != 3 || Overlap(armA, armB)) return -9;
    upper.RemoveItemsIn(armA);
    upper.RemoveItemsIn(armB);
    if (Spread(armA) > (0.8f * s) * (0.8f * s) || Spread(armB) > (0.8f * s) * (0.8f * s)) return -9;

    // 8: the upper back is what is left.
    CMarkerSet chest(false);
    FillFrom(chest, upper);
    if (chest.GetSize() != 3 || Spread(chest) > (0.8f * s) * (0.8f * s)) return -7;

    // 9: hip markers, sides and axes.
    CMarker* v = Nearest(hip, cA);
    CMarker* wB = Nearest(hip, cB);
    if (v == wB) return -5;
    hip.Remove(v, false);
    hip.Remove(wB, false);
    CMarker* y = hip[0];  // the higher of the other two
    CMarker* z = hip[1];
    const CVector3 m = Mid(v->position, wB->position);
    CVector3 f0 = Sub(Mid(m, headCentre), CentroidOf(chest));
    f0.y = 0.0f;
    if (!Normalized(f0, f0)) return -7;
    CVector3 d = Sub(cA, cB);
    d.y = 0.0f;
    CVector3 turn;
    CrossNormalized(turn, f0, d);
    if (!std::isfinite(turn.y)) return -11;
    const bool aIsRight = turn.y > 0.0f;
    CMarker* leftHip = aIsRight ? wB : v;
    CMarker* rightHip = aIsRight ? v : wB;
    CVector3 lateral, facing;
    if (!Normalized(Sub(rightHip->position, leftHip->position), lateral)) return -5;
    CrossNormalized(facing, lateral, kUp);
    if (!Normalized(facing, facing)) return -5;
    const CVector3 front = Add(m, facing);
    const bool zFirst = !(SquaredDistance3(front, z->position) > SquaredDistance3(front, y->position));
    CMarkerSet hipOrdered(false);
    for (CMarker* marker : {leftHip, rightHip, zFirst ? z : y, zFirst ? y : z}) hipOrdered.Add(marker);

    // 10: chest and head order.
    const CVector3& rightHand = aIsRight ? cA : cB;
    const CVector3& leftHand = aIsRight ? cB : cA;
    if (const int r = OrderChest(chest, headCentre, leftHand, rightHand); r != 0) return r;
    OrderHead(head, headCentre, facing);

    // 11: leg split; -34 takes the plane across both hip pairs.
    CVector3 normal = skeleton.UsesVariantLayout() && !toes
                          ? Sub(Add(v->position, y->position), Add(wB->position, z->position))
                          : Sub(v->position, m);
    normal.y = 0.0f;
    if (!Normalized(normal, normal)) return -16;
    const float plane[4] = {normal.x, normal.y, normal.z, -DotOf(normal, m)};
    CMarkerSet legA(false), legB(false);
    lower.SplitByPlane(legA, legB, plane);
    const int legCount = (lowerCount - 4) / 2;
    if (legA.GetSize() != legCount || legB.GetSize() != legCount) return -16;

    // 12: thigh, shin, foot (and toe) of each side; the shin's first marker is
    // the one nearest behind the hip (with toes: behind on the floor, after the
    // heel).
    CVector3 toePoint, behind = Sub(m, facing);
    if (toes) {
        const float floorY = lower[0]->position.y;
        toePoint = CVector3(m.x + facing.x, floorY, m.z + facing.z);
        behind = CVector3(m.x - facing.x, floorY, m.z - facing.z);
    }
    LegSets sideA, sideB;
    if (const int r = PartLegs(legA, legB, toes, toePoint, behind, cA, cB, s, sideA, sideB); r != 0) return r;

    // 13: the output sets, numbered under 34 (also for -34) or 38.
    FoundSets found;
    found.bySegment[kSegHead] = &head;
    found.bySegment[kSegChest] = &chest;
    found.bySegment[kSegHip] = &hipOrdered;
    found.Side(kSegLUArm, aIsRight, armA, armB);
    found.Side(kSegLHand, aIsRight, handA, handB);
    found.Legs(aIsRight, sideA, sideB, toes);
    WriteOutput(sets, found, toes ? 38 : 34, skeleton.ID(), facing, lateral);
    return 0;
}

int FitBones34(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing, CVector3 lateral,
               const SkeletonTemplate& t) {
    if (!SetCountsMatch(sets, t)) return -1;
    CBone* hip = skeleton.bones.FindBoneExact(kBoneHip);
    CBone* armL = skeleton.bones.FindBoneExact(kBoneLUArm);
    CBone* armR = skeleton.bones.FindBoneExact(kBoneRUArm);
    if (hip == nullptr || armL == nullptr || armR == nullptr) return -2;
    const float s = skeleton.height / 1.8f;
    const auto at = [&](int segment, int i) -> const CVector3& { return sets[segment][i]->position; };

    // 1-2: the hip from the side markers, turned towards the front one.
    const CVector3 m = Mid(at(kSegHip, 0), at(kSegHip, 1));
    const CVector3 root(m.x, m.y - 0.1f * s, m.z);
    CVector3 dir(at(kSegHip, 2).x - root.x, 0.0f, at(kSegHip, 2).z - root.z);
    if (!Normalized(dir, dir)) return -1;
    hip->position = root;
    QuaternionFromVectors(hip->orientation, CVector3(0.0f, 0.0f, 1.0f), dir, nullptr);
    hip->UpdateWorldMatrix(true);

    // 3: joint targets; the shoulders from the skeleton's proportions at the
    // height of the chest's top marker.
    JointTargets targets;
    targets[kBoneHip] = root;
    targets[kBoneHead] = Mid(at(kSegHead, 0), at(kSegHead, 1));
    const float shoulderY = at(kSegChest, 0).y - 0.01f * s;
    targets[kBoneLUArm] = CVector3(armL->worldMatrix[12], shoulderY, armL->worldMatrix[14]);
    targets[kBoneRUArm] = CVector3(armR->worldMatrix[12], shoulderY, armR->worldMatrix[14]);
    LimbTargets(sets, t, facing, lateral, s, targets);
    targets[kBoneLFoot].y = kAnkleHeight;
    targets[kBoneRFoot].y = kAnkleHeight;
    return FitSegmentBones(skeleton, dir, targets);
}

}  // namespace SkeletonSolver
