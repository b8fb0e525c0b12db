// The baseline templates with shoulder markers: 37 and 41 (variant hip
// placement), 36 and 40 (either placement, by the skeleton's type code). 36 is
// 37 without the odd chest marker (one upper-body marker fewer, a chest of
// three); 41 and 40 are 37 and 36 with a heel and a toe marker on each foot.
// 49 and 48 are 41 and 40 with a forearm pair on each arm and five markers on
// each hand, three of them on the first joints of thumb, index and little
// finger; their fit also turns the hands and spreads the knuckles.

#include "core/Matrix4x4.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/creator/BoneFitting.h"
#include "skeleton/creator/CreatorToolkit.h"
#include "skeleton/creator/Templates.h"

#include <cmath>
#include <tuple>
#include <utility>

namespace SkeletonSolver {
namespace {

using namespace Creator;

const CVector3 kUp(0.0f, 1.0f, 0.0f);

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

BaselineShape ShapeOf(const SkeletonTemplate& t) {
    const bool odd = t.markerCount == 37 || t.markerCount == 41 || t.markerCount == 49;
    const bool toes = t.markerCount >= 40;
    const bool fingers = t.markerCount >= 48;
    return {(odd ? 21 : 20) + (fingers ? 8 : 0), toes ? 20 : 16, odd ? 4 : 3, fingers ? 6 : 3,
            odd, toes, fingers, t.markerCount == 49};
}

// The numbering code: the templates with an odd chest marker number under
// their own (variant) code; the others by the skeleton's placement.
int NumberingCode(const CSkeleton& skeleton, const SkeletonTemplate& t) {
    const BaselineShape shape = ShapeOf(t);
    if (shape.oddChestMarker) return -t.markerCount;
    return skeleton.UsesVariantLayout() ? -t.markerCount : t.markerCount;
}

// Takes the markers of part out of set.
void TakeOut(CMarkerSet& set, const CMarkerSet& part) { set.RemoveItemsIn(part); }

// Forearms of the finger templates: each arm-end group gives up its last
// marker (the one nearest to the body axis), and the upper marker nearest to
// the group's centroid joins it. -10 when both sides pick one marker or a pair
// spreads over (0.8 s)^2.
int TakeForearms(CMarkerSet& upper, CMarkerSet& handA, CMarkerSet& handB, const CVector3& cA,
                 const CVector3& cB, float s, CMarkerSet& foreA, CMarkerSet& foreB) {
    CMarker* wristA = handA[handA.GetSize() - 1];
    CMarker* wristB = handB[handB.GetSize() - 1];
    CMarker* nearA = Nearest(upper, cA);
    CMarker* nearB = Nearest(upper, cB);
    if (nearA == nullptr || nearA == nearB) return -10;
    handA.Remove(wristA, false);
    handB.Remove(wristB, false);
    foreA.Add(wristA);
    foreA.Add(nearA);
    foreB.Add(wristB);
    foreB.Add(nearB);
    upper.Remove(nearA, false);
    upper.Remove(nearB, false);
    const float limit = (0.8f * s) * (0.8f * s);
    if (Spread(foreA) > limit || Spread(foreB) > limit) return -10;
    return 0;
}

// The five hand markers of a finger template in their order: the knuckle
// marker farther along the hand, the one nearest to the wrist marker, the
// thumb, the index finger (farthest out from the head) and the little finger
// (nearest to the wrist-side knuckle).
void OrderFingerHand(CMarkerSet& hand, CMarker* wrist, const CVector3& centroid, const CVector3& headCentre) {
    CMarkerSet rest(false);
    FillFrom(rest, hand);
    const auto take = [&](const CVector3& p) {
        CMarker* m = Nearest(rest, p);
        rest.Remove(m, false);
        return m;
    };
    CMarker* m1 = take(wrist->position);
    CMarker* m2 = take(m1->position);
    CMarker* m3 = take(m1->position);
    CVector3 out(centroid.x - headCentre.x, 0.0f, centroid.z - headCentre.z);
    // An arm end straight below or above the head has no outward direction:
    // the probe then stays at the centroid.
    if (!Normalized(out, out)) out = CVector3();
    CMarker* m4 = take(CVector3(centroid.x + out.x, centroid.y, centroid.z + out.z));
    CMarker* m5 = rest[0];
    hand.RemoveAll();
    hand.SetOwnsItems(false);
    for (CMarker* m : {m3, m1, m5, m4, m2}) hand.Add(m);
}

// The bones a finger template's hand fit moves: the hand, its parent (the
// forearm) and the first joints of the four fingers.
struct HandBones {
    CBone* hand = nullptr;
    CBone* index = nullptr;
    CBone* middle = nullptr;
    CBone* ring = nullptr;
    CBone* pinky = nullptr;
};

bool FindHandBones(CSkeleton& skeleton, int handType, HandBones& out) {
    // LIndex1 25 .. LPinky1 34 on the left, fifteen more on the right.
    const int first = handType == kBoneLHand ? 22 : 37;
    out.hand = skeleton.bones.FindBoneExact(handType);
    out.index = skeleton.bones.FindBoneExact(first + 3);
    out.middle = skeleton.bones.FindBoneExact(first + 6);
    out.ring = skeleton.bones.FindBoneExact(first + 9);
    out.pinky = skeleton.bones.FindBoneExact(first + 12);
    return out.hand != nullptr && out.hand->parent != nullptr && out.index != nullptr &&
           out.middle != nullptr && out.ring != nullptr && out.pinky != nullptr;
}

// A world point relative to the hand's wrist joint, in the frame of the
// hand's parent.
CVector3 AtWrist(const CBone& hand, const CVector3& p) {
    float inverse[16];
    InvertAffine4x4(inverse, hand.parent->worldMatrix);
    CVector3 out = p;
    TransformPoint4x4InPlace(out, inverse);
    return Sub(out, hand.restOffset);
}

// Turns each hand so that its knuckles point at the knuckle markers and its
// back faces away from the palm, then spreads the index, middle, ring and
// little finger joints across the hand by the knuckle markers' distances from
// the wrist. -1 when the hand markers give no plane.
int FitFingerHands(CSkeleton& skeleton, const SegmentSets& sets, HandBones hands[2], bool inTurnedHand) {
    const int handSet[2] = {kSegLHand, kSegRHand};
    const int foreSet[2] = {kSegLFArm, kSegRFArm};
    float x0[2], x1[2];
    for (int side = 0; side < 2; ++side) {
        CBone& hand = *hands[side].hand;
        const CMarkerSet& markers = sets[handSet[side]];
        const CVector3 a0 = AtWrist(hand, markers[0]->position);
        const CVector3 a1 = AtWrist(hand, markers[1]->position);
        const CVector3 a2 = AtWrist(hand, sets[foreSet[side]][0]->position);
        CVector3 k, j;
        if (!Normalized(Sub(a0, a1), k) || !Normalized(Sub(a2, a1), j)) return -1;
        const CVector3 normal = side == 0 ? CrossOf(k, j) : CrossOf(j, k);
        const CVector3 knuckles = Mid(hands[side].index->restOffset, hands[side].pinky->restOffset);
        const CVector3 knuckleMarkers = Mid(a0, a1);
        if (!(LengthOf(normal) > 0.0f) || !(LengthOf(knuckles) > 0.0f) || !(LengthOf(knuckleMarkers) > 0.0f)) {
            return -1;
        }
        QuaternionFromUpAndHeadingPairs(hand.orientation, knuckles, kUp, knuckleMarkers, normal);
        hand.UpdateWorldMatrix(true);
        x0[side] = a0.x;
        x1[side] = a1.x;
    }
    if (inTurnedHand) {
        for (int side = 0; side < 2; ++side) {
            float inverse[16];
            InvertAffine4x4(inverse, hands[side].hand->worldMatrix);
            CVector3 p0 = sets[handSet[side]][0]->position;
            CVector3 p1 = sets[handSet[side]][1]->position;
            TransformPoint4x4InPlace(p0, inverse);
            TransformPoint4x4InPlace(p1, inverse);
            x0[side] = p0.x;
            x1[side] = p1.x;
        }
    }
    const float a = (std::fabs(x0[0]) + std::fabs(x0[1])) * 0.5f;
    const float b = (std::fabs((x0[0] + x1[0]) * 0.5f) + std::fabs((x0[1] + x1[1]) * 0.5f)) * 0.5f;
    const float c = (std::fabs(x1[0]) + std::fabs(x1[1])) * 0.5f;
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? -1.0f : 1.0f;
        const std::pair<CBone*, float> spread[] = {{hands[side].index, a}, {hands[side].middle, a},
                                                   {hands[side].ring, b}, {hands[side].pinky, c}};
        for (const auto& [bone, x] : spread) {
            bone->position.x = bone->restOffset.x = sign * x;
        }
        hands[side].hand->UpdateWorldMatrix(true);
    }
    skeleton.bones[0]->UpdateWorldMatrix(true);
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        for (float e : skeleton.bones[i]->worldMatrix) {
            if (!std::isfinite(e)) return -1;
        }
    }
    return 0;
}

}  // namespace

int IdentifySegments37(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets,
                       const SkeletonTemplate& t) {
    const BaselineShape shape = ShapeOf(t);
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
        if (const int r = TakeForearms(upper, handA, handB, cA, cB, s, foreA, foreB); r != 0) return r;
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
        OrderFingerHand(handA, foreA[0], cA, headCentre);
        OrderFingerHand(handB, foreB[0], cB, headCentre);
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
    if (!ShapeOf(t).fingers) return FitSegmentBones(skeleton, hipFacing, targets);

    // The finger templates' wrists lie 0.04 s from the wrist marker along the
    // knuckle pair; the hands are turned and their knuckles spread afterwards.
    HandBones hands[2];
    if (!FindHandBones(skeleton, kBoneLHand, hands[0]) || !FindHandBones(skeleton, kBoneRHand, hands[1])) {
        return -2;
    }
    for (const auto& [hand, fore, wrist] : {std::tuple{kSegLHand, kSegLFArm, kBoneLHand},
                                            std::tuple{kSegRHand, kSegRFArm, kBoneRHand}}) {
        CVector3 along;
        if (!Normalized(Sub(at(hand, 0), at(hand, 1)), along)) return -1;
        targets[wrist] = Add(at(fore, 0), Scale(along, 0.04f * s));
    }
    if (const int r = FitSegmentBones(skeleton, hipFacing, targets); r != 0) return r;
    return FitFingerHands(skeleton, sets, hands, ShapeOf(t).spreadInTurnedHand);
}

}  // namespace SkeletonSolver
