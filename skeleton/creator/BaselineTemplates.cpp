// The baseline templates with shoulder markers: 37 and 41 (variant hip
// placement), 36 and 40 (either placement, by the skeleton's type code). 36 is
// 37 without the odd chest marker (one upper-body marker fewer, a chest of
// three); 41 and 40 are 37 and 36 with a heel and a toe marker on each foot.
// 49 and 48 are 41 and 40 with a forearm pair on each arm and five markers on
// each hand, three of them on the first joints of thumb, index and little
// finger; their fit also turns the hands and spreads the knuckles.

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
using Creator::CrossOf;
using Creator::DotOf;
using Creator::FillFrom;
using Creator::FindHandBones;
using Creator::FingerWrist;
using Creator::FitFingerHands;
using Creator::FoundSets;
using Creator::HandBones;
using Creator::Highest;
using Creator::LegSets;
using Creator::LimbTargets;
using Creator::Lowest;
using Creator::Mid;
using Creator::MoveToFront;
using Creator::Nearest;
using Creator::NearestN;
using Creator::Normalized;
using Creator::OrderChest;
using Creator::OrderFingerHand;
using Creator::OrderHead;
using Creator::Overlap;
using Creator::PartLegs;
using Creator::Scale;
using Creator::SetCountsMatch;
using Creator::Spread;
using Creator::TakeForearms;
using Creator::TakeHandClusters;
using Creator::TakeHead;
using Creator::TakeHip;
using Creator::WriteOutput;
using Creator::kUp;

struct BaselineShape {
    int upperCount;   // markers above the hip: head, arms, shoulders, chest
    int lowerCount;   // hip and legs
    int chestCount;
    int armEndCount;  // markers of each arm's end: the hand (and the wrist with fingers)
    bool oddChestMarker;
    bool toes;        // a heel marker in the foot set and a toe set per foot
    bool fingers;     // forearm sets, five-marker hands, finger bones
    // With fingers: the knuckle spread is measured in the newly turned hand
    // frame (49), or in the forearm's frame at the wrist (48).
    bool spreadInTurnedHand;
};

BaselineShape BaselineShapeOf(const SkeletonTemplate& t) {
    const bool odd = t.markerCount == 37 || t.markerCount == 41 || t.markerCount == 49;
    const bool toes = t.markerCount >= 40;
    const bool fingers = t.markerCount >= 48;
    return {(odd ? 21 : 20) + (fingers ? 8 : 0), toes ? 20 : 16, odd ? 4 : 3, fingers ? 6 : 3,
            odd, toes, fingers, t.markerCount == 49};
}

// The numbering code: the templates with an odd chest marker number under
// their own (variant) code; the others by the skeleton's placement.
int NumberingCode(const CSkeleton& skeleton, const SkeletonTemplate& t) {
    const BaselineShape shape = BaselineShapeOf(t);
    if (shape.oddChestMarker) return -t.markerCount;
    return skeleton.UsesVariantLayout() ? -t.markerCount : t.markerCount;
}

// Takes the markers of part out of set.
void TakeOut(CMarkerSet& set, const CMarkerSet& part) { set.RemoveItemsIn(part); }

}  // namespace

int IdentifySegments37(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets,
                       const SkeletonTemplate& t) {
    const BaselineShape shape = BaselineShapeOf(t);
    const bool variant = skeleton.UsesVariantLayout();
    if (markers == nullptr || markers->IsEmpty()) return -3;

    // 1-2: exactly the template's count.
    CMarkerSet w(false);
    if (!CropToCount(*markers, w, t.markerCount)) return -3;

    // 3-5: upper and lower body, the height and the scale.
    CMarkerSet upper(false), lower(false);
    Highest(w, shape.upperCount, upper);
    Lowest(w, shape.lowerCount, lower);
    const float measured = upper[0]->position.y - lower[0]->position.y;
    if (measured > 3.0f || measured < 0.5f) return -4;
    skeleton.SetHeight(measured);
    const float s = skeleton.height / 1.8f;

    // 6-7: head and hip.
    CMarkerSet head(false), hip(false);
    CVector3 headCentre;
    if (const int r = TakeHead(upper, s, head, headCentre); r != 0) return r;
    if (const int r = TakeHip(lower, s, hip); r != 0) return r;
    const CVector3 hipCentroid = CentroidOf(hip);

    // 8: hands, the markers farthest from the body axis in two groups.
    CMarkerSet handA(false), handB(false);
    CVector3 cA, cB;
    if (const int r = TakeHandClusters(upper, shape.armEndCount, hipCentroid, headCentre, s, measured,
                                       handA, handB, cA, cB);
        r != 0) {
        return r;
    }

    // With fingers: each forearm is its group's marker nearest to the body axis
    // (the wrist) and the marker nearest to the group.
    CMarkerSet foreA(false), foreB(false);
    if (shape.fingers) {
        if (const int r = TakeForearms(upper, handA, handB, cA, cB, s, true, foreA, foreB); r != 0) return r;
    }

    // 9: upper arms, the two nearest to each hand among the same markers.
    CMarkerSet armA(false), armB(false);
    NearestN(upper, cA, 2, armA);
    NearestN(upper, cB, 2, armB);
    if (armA.GetSize() != 2 || armB.GetSize() != 2 || Overlap(armA, armB)) return -9;
    TakeOut(upper, armA);
    TakeOut(upper, armB);
    MoveToFront(armA, Nearest(armA, cA));
    MoveToFront(armB, Nearest(armB, cB));
    if (Spread(armA) > (0.8f * s) * (0.8f * s) || Spread(armB) > (0.8f * s) * (0.8f * s)) return -9;

    // 10: the odd chest marker, alone at one end front to back. The gaps are
    // taken on world z, as the marker set is worn facing +Z or -Z.
    CMarker* odd = nullptr;
    if (shape.oddChestMarker) {
        CMarkerSet low6(false);
        Lowest(upper, 6, low6);
        if (low6.GetSize() != 6) return -7;
        const float angle = SignedAngleBetween(Sub(cA, cB), CVector3(1.0f, 0.0f, 0.0f), kUp);
        float turn[16];
        MakeRotationY4x4(turn, angle);
        low6.SortByAxis(3, 0, -1, turn);
        const float g0 = std::fabs(low6[0]->position.z - low6[1]->position.z);
        const float g5 = std::fabs(low6[5]->position.z - low6[4]->position.z);
        odd = g0 > g5 ? low6[0] : low6[5];
        upper.Remove(odd, false);
    }

    // 11: chest and shoulders.
    CMarkerSet chest(false), shoulderA(false), shoulderB(false);
    Lowest(upper, 2, chest);
    TakeOut(upper, chest);
    if (upper.GetSize() != 5) return -7;
    NearestN(upper, cA, 2, shoulderA);
    NearestN(upper, cB, 2, shoulderB);
    if (Overlap(shoulderA, shoulderB)) return -7;
    TakeOut(upper, shoulderA);
    TakeOut(upper, shoulderB);
    chest.Append(upper);
    if (odd != nullptr) chest.Add(odd);
    if (chest.GetSize() != shape.chestCount) return -7;
    if (Spread(chest) > (0.8f * s) * (0.8f * s)) return -7;

    // 12: hip centre and side direction (pointing to group A's side).
    CMarker* v = Nearest(hip, cA);
    CMarker* wB = Nearest(hip, cB);
    if (v == wB) return -5;
    CMarkerSet rest(false);
    FillFrom(rest, hip);
    rest.Remove(v, false);
    rest.Remove(wB, false);
    CMarker* x = nullptr;
    CMarker* wW = nullptr;
    CVector3 hipCentre, side;
    if (variant) {
        x = Nearest(rest, cA);
        wW = Nearest(rest, cB);
        if (x == wW) return -5;
        hipCentre = CentroidOf(hip);
        side = Sub(Sub(Add(x->position, v->position), wB->position), wW->position);
    } else {
        x = rest[0];
        wW = rest[1];
        hipCentre = Mid(v->position, wB->position);
        side = Sub(v->position, wB->position);
    }

    // 13: which side is right.
    CVector3 f = Sub(Mid(hipCentre, headCentre), CentroidOf(chest));
    f.y = 0.0f;
    if (!Normalized(f, f)) return -7;
    CVector3 d = Sub(cA, cB);
    d.y = 0.0f;
    CVector3 turn;
    CrossNormalized(turn, f, d);
    if (!std::isfinite(turn.y)) return -11;
    const bool aIsRight = turn.y > 0.0f;
    if (!aIsRight) side = Scale(side, -1.0f);

    // 14: axes and probes.
    CVector3 lateral, facing;
    if (!Normalized(side, lateral)) return -5;
    if (!Normalized(CrossOf(lateral, kUp), facing)) return -5;
    const CVector3 frontProbe = Add(hipCentre, facing);
    const CVector3 backProbe = Sub(hipCentre, facing);

    // 15: hip order by slot.
    const auto nearerFront = [&](CMarker* first, CMarker* second) {
        // True when second takes the lower slot: nearer, or as near.
        return SquaredDistance3(second->position, frontProbe) <=
               SquaredDistance3(first->position, frontProbe);
    };
    CMarker* slot[4];
    if (variant) {
        CMarker* rightFirst = aIsRight ? v : wB;
        CMarker* rightSecond = aIsRight ? x : wW;
        CMarker* leftFirst = aIsRight ? wB : v;
        CMarker* leftSecond = aIsRight ? wW : x;
        const bool rightSwap = nearerFront(rightFirst, rightSecond);
        const bool leftSwap = nearerFront(leftFirst, leftSecond);
        slot[1] = rightSwap ? rightSecond : rightFirst;
        slot[3] = rightSwap ? rightFirst : rightSecond;
        slot[0] = leftSwap ? leftSecond : leftFirst;
        slot[2] = leftSwap ? leftFirst : leftSecond;
    } else {
        slot[0] = aIsRight ? wB : v;
        slot[1] = aIsRight ? v : wB;
        const bool wFirst = nearerFront(x, wW);
        slot[2] = wFirst ? wW : x;
        slot[3] = wFirst ? x : wW;
    }
    CMarkerSet hipOrdered(false);
    for (CMarker* m : slot) hipOrdered.Add(m);

    // 16-17: chest and head order.
    const CVector3& rightHand = aIsRight ? cA : cB;
    const CVector3& leftHand = aIsRight ? cB : cA;
    if (const int r = OrderChest(chest, headCentre, leftHand, rightHand); r != 0) return r;
    OrderHead(head, headCentre, facing);

    // 18: shoulder order: the top marker first.
    MoveToFront(shoulderA, Nearest(shoulderA, Add(CentroidOf(shoulderA), kUp)));
    MoveToFront(shoulderB, Nearest(shoulderB, Add(CentroidOf(shoulderB), kUp)));
    if (shape.fingers) {
        OrderFingerHand(handA, foreA[0], cA, headCentre, false);
        OrderFingerHand(handB, foreB[0], cB, headCentre, false);
    }

    // 19: leg split by the plane through the hip centre across the body.
    CVector3 normal = variant ? Sub(Add(x->position, v->position), Add(wW->position, wB->position))
                              : Sub(v->position, hipCentre);
    if (!Normalized(normal, normal)) return -16;
    normal.y = 0.0f;
    if (!Normalized(normal, normal)) return -16;
    const float plane[4] = {normal.x, normal.y, normal.z, -DotOf(normal, hipCentre)};
    CMarkerSet legA(false), legB(false);
    lower.SplitByPlane(legA, legB, plane);
    const int legCount = (shape.lowerCount - 4) / 2;
    if (legA.GetSize() != legCount || legB.GetSize() != legCount) return -16;

    // 20: thighs, shins and feet (and toes) of each leg. The ankle is nearest to
    // the back probe, or with toes the next nearest to the heel point after the
    // heel; the toe is nearest to the toe point.
    CVector3 toePoint, behind = backProbe;
    if (shape.toes) {
        const float floorY = lower[0]->position.y;
        toePoint = CVector3(hipCentre.x + facing.x, floorY, hipCentre.z + facing.z);
        behind = CVector3(hipCentre.x - facing.x, floorY, hipCentre.z - facing.z);
    }
    LegSets sideA, sideB;
    if (const int r = PartLegs(legA, legB, shape.toes, toePoint, behind, cA, cB, s, sideA, sideB); r != 0) {
        return r;
    }

    // 21: the output sets, numbered.
    FoundSets found;
    found.bySegment[kSegHead] = &head;
    found.bySegment[kSegChest] = &chest;
    found.bySegment[kSegHip] = &hipOrdered;
    found.Side(kSegLShoulder, aIsRight, shoulderA, shoulderB);
    found.Side(kSegLUArm, aIsRight, armA, armB);
    if (shape.fingers) found.Side(kSegLFArm, aIsRight, foreA, foreB);
    found.Side(kSegLHand, aIsRight, handA, handB);
    found.Legs(aIsRight, sideA, sideB, shape.toes);
    WriteOutput(sets, found, NumberingCode(skeleton, t), skeleton.ID(), facing, lateral);
    return 0;
}

int FitBones37(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing, CVector3 lateral,
               const SkeletonTemplate& t) {
    if (!SetCountsMatch(sets, t)) return -1;
    const float s = skeleton.height / 1.8f;
    JointTargets targets;
    const auto at = [&](int segment, int i) -> const CVector3& { return sets[segment][i]->position; };

    // Pelvis centre, lowered by 0.1 s, and the hip's facing direction.
    CVector3 pelvis, towards;
    if (skeleton.UsesVariantLayout()) {
        pelvis = Mid(Mid(at(kSegHip, 0), at(kSegHip, 2)), Mid(at(kSegHip, 1), at(kSegHip, 3)));
        towards = Mid(at(kSegHip, 0), at(kSegHip, 1));
    } else {
        pelvis = Mid(at(kSegHip, 0), at(kSegHip, 1));
        towards = at(kSegHip, 2);
    }
    pelvis.y -= 0.1f * s;
    CVector3 hipFacing = Sub(towards, pelvis);
    hipFacing.y = 0.0f;
    if (!Normalized(hipFacing, hipFacing)) return -1;
    targets[kBoneHip] = pelvis;
    if (!sets[kSegHead].IsEmpty()) targets[kBoneHead] = at(kSegHead, 0);

    // Shoulder joints: the front markers carried along the facing direction
    // onto the vertical plane through the top markers.
    float plane[4];
    const CVector3& topL = at(kSegLShoulder, 0);
    PlaneFromPoints(plane, topL, at(kSegRShoulder, 0), Add(topL, kUp));
    const CVector3 normal(plane[0], plane[1], plane[2]);
    // A facing direction in the plane has no intersection.
    if (!(std::fabs(DotOf(normal, facing)) > 1e-6f)) return -1;
    const CVector3& frontL = at(kSegLShoulder, 1);
    const CVector3& frontR = at(kSegRShoulder, 1);
    IntersectLinePlane(targets[kBoneLUArm], plane, frontL, Add(frontL, facing));
    IntersectLinePlane(targets[kBoneRUArm], plane, frontR, Add(frontR, facing));
    LimbTargets(sets, t, facing, lateral, s, targets);
    if (!BaselineShapeOf(t).fingers) return FitSegmentBones(skeleton, hipFacing, targets);

    // The finger templates' wrists lie 0.04 s from the wrist marker along the
    // knuckle pair; the hands are turned and their knuckles spread afterwards.
    HandBones hands[2];
    if (!FindHandBones(skeleton, kBoneLHand, hands[0]) || !FindHandBones(skeleton, kBoneRHand, hands[1])) {
        return -2;
    }
    if (!FingerWrist(sets, kSegLHand, s, targets[kBoneLHand]) ||
        !FingerWrist(sets, kSegRHand, s, targets[kBoneRHand])) {
        return -1;
    }
    if (const int r = FitSegmentBones(skeleton, hipFacing, targets); r != 0) return r;
    return FitFingerHands(skeleton, sets, hands, BaselineShapeOf(t).spreadInTurnedHand);
}

}  // namespace SkeletonSolver
