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

using namespace Creator;

const CVector3 kUp(0.0f, 1.0f, 0.0f);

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

    // 4: head.
    CMarkerSet head(false);
    Highest(upper, 3, head);
    if (Spread(head) > (0.5f * s) * (0.5f * s)) return -8;
    upper.RemoveItemsIn(head);
    const CVector3 headCentre = CentroidOf(head);

    // 5: hip, the four highest of the lower body, highest first.
    CMarkerSet hip(false);
    for (int i = lowerCount - 1; i >= lowerCount - 4; --i) hip.Add(lower[i]);
    lower.RemoveItemsIn(hip);
    if (Spread(hip) > (0.8f * s) * (0.8f * s)) return -5;
    const CVector3 hipCentroid = CentroidOf(hip);

    // 6: hands.
    CMarkerSet far(false), handA(false), handB(false);
    FarthestFromLine(upper, 6, hipCentroid, headCentre, far);
    if (far.GetSize() != 6) return -11;
    handA.Add(far[0]);
    for (int i = 1; i < 6; ++i) {
        const float d = std::sqrt(SquaredDistance3(far[i]->position, far[0]->position));
        (d < s * 1.8f * 0.5f ? handA : handB).Add(far[i]);
    }
    if (handA.GetSize() != 3 || handB.GetSize() != 3) return -11;
    if (Spread(handA) > (0.5f * s) * (0.5f * s) || Spread(handB) > (0.5f * s) * (0.5f * s)) return -11;
    upper.RemoveItemsIn(handA);
    upper.RemoveItemsIn(handB);
    const CVector3 cA = CentroidOf(handA);
    const CVector3 cB = CentroidOf(handB);
    if (headCentre.y - 0.25f * measured > cA.y) return -11;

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
    CMarker* chestTop = Nearest(chest, headCentre);
    chest.Remove(chestTop, false);
    CMarker* chestRight = Nearest(chest, rightHand);
    CMarker* chestLeft = Nearest(chest, leftHand);
    if (chestRight == chestLeft) return -7;
    chest.Remove(chestRight, false);
    chest.Remove(chestLeft, false);
    chest.Add(chestTop);
    chest.Add(chestLeft);
    chest.Add(chestRight);
    CMarker* headTop = Nearest(head, Add(headCentre, kUp));
    head.Remove(headTop, false);
    CMarker* headFront = Nearest(head, Add(headCentre, facing));
    head.Remove(headFront, false);
    head.InsertAt(0, headTop);
    head.InsertAt(1, headFront);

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

    // 12: thigh, shin, foot (and toe) of each side.
    CMarkerSet thighA(false), thighB(false), shinA(false), shinB(false), toeA(false), toeB(false);
    Highest(legA, 2, thighA);
    legA.RemoveItemsIn(thighA);
    Highest(legB, 2, thighB);
    legB.RemoveItemsIn(thighB);
    Highest(legA, 1, shinA);
    legA.RemoveItemsIn(shinA);
    Highest(legB, 1, shinB);
    legB.RemoveItemsIn(shinB);
    CVector3 behind = Sub(m, facing);
    CMarker* heelA = nullptr;
    CMarker* heelB = nullptr;
    if (toes) {
        const float floorY = lower[0]->position.y;
        const CVector3 toePoint(m.x + facing.x, floorY, m.z + facing.z);
        behind = CVector3(m.x - facing.x, floorY, m.z - facing.z);
        toeA.Add(Nearest(legA, toePoint));
        legA.Remove(toeA[0], false);
        toeB.Add(Nearest(legB, toePoint));
        legB.Remove(toeB[0], false);
        heelA = Nearest(legA, behind);
        legA.Remove(heelA, false);
        heelB = Nearest(legB, behind);
        legB.Remove(heelB, false);
    }
    CMarker* ankleA = Nearest(legA, behind);
    legA.Remove(ankleA, false);
    shinA.InsertAt(0, ankleA);
    CMarker* ankleB = Nearest(legB, behind);
    legB.Remove(ankleB, false);
    shinB.InsertAt(0, ankleB);
    if (Spread(shinA) > s * s || Spread(shinB) > s * s) return -14;
    MoveToEnd(legA, Nearest(legA, cA));
    MoveToEnd(legB, Nearest(legB, cB));
    if (heelA != nullptr) legA.Add(heelA);
    if (heelB != nullptr) legB.Add(heelB);
    if (Spread(legA) > (0.6f * s) * (0.6f * s) || Spread(legB) > (0.6f * s) * (0.6f * s)) return -15;

    // 13: the output sets, numbered under 34 (also for -34) or 38.
    const CMarkerSet* output[kSegmentCount] = {};
    output[kSegHead] = &head;
    output[kSegChest] = &chest;
    output[kSegHip] = &hipOrdered;
    output[aIsRight ? kSegRUArm : kSegLUArm] = &armA;
    output[aIsRight ? kSegLUArm : kSegRUArm] = &armB;
    output[aIsRight ? kSegRHand : kSegLHand] = &handA;
    output[aIsRight ? kSegLHand : kSegRHand] = &handB;
    output[aIsRight ? kSegRThigh : kSegLThigh] = &thighA;
    output[aIsRight ? kSegLThigh : kSegRThigh] = &thighB;
    output[aIsRight ? kSegRShin : kSegLShin] = &shinA;
    output[aIsRight ? kSegLShin : kSegRShin] = &shinB;
    output[aIsRight ? kSegRFoot : kSegLFoot] = &legA;
    output[aIsRight ? kSegLFoot : kSegRFoot] = &legB;
    if (toes) {
        output[aIsRight ? kSegRToe : kSegLToe] = &toeA;
        output[aIsRight ? kSegLToe : kSegRToe] = &toeB;
    }
    const int code = toes ? 38 : 34;
    for (int segment = 0; segment < kSegmentCount; ++segment) {
        if (output[segment] == nullptr) continue;
        FillFrom(sets[segment], *output[segment]);
        AssignTemplateMarkerIDs(code, skeleton.ID(), SegmentBone(segment), sets[segment]);
    }
    sets.facing = facing;
    sets.lateral = lateral;
    return 0;
}

int FitBones34(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing, CVector3 lateral,
               const SkeletonTemplate& t) {
    for (int segment = 0; segment < kSegmentCount; ++segment) {
        if (segment == kSegHead || !HasSegment(t, segment)) continue;
        if (sets[segment].GetSize() != SegmentCount(t, segment)) return -1;
    }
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
    const CVector3 elbowShift(0.02f * s * facing.x, 0.02f * s * facing.y - 0.04f * s, 0.02f * s * facing.z);
    targets[kBoneLFArm] = Add(at(kSegLUArm, 0), elbowShift);
    targets[kBoneRFArm] = Add(at(kSegRUArm, 0), elbowShift);
    const CVector3 inward = Scale(lateral, 0.02f * s);
    const CVector3 down(0.0f, 0.02f * s, 0.0f);
    targets[kBoneLHand] = Sub(Add(Mid(at(kSegLHand, 1), at(kSegLHand, 2)), inward), down);
    targets[kBoneRHand] = Sub(Sub(Mid(at(kSegRHand, 1), at(kSegRHand, 2)), inward), down);
    targets[kBoneLShin] = Add(at(kSegLThigh, 1), Scale(lateral, 0.06f * s));
    targets[kBoneRShin] = Sub(at(kSegRThigh, 1), Scale(lateral, 0.06f * s));
    targets[kBoneLFoot] = Add(at(kSegLShin, 0), Scale(lateral, 0.04f * s));
    targets[kBoneRFoot] = Sub(at(kSegRShin, 0), Scale(lateral, 0.04f * s));
    if (HasSegment(t, kSegLToe)) {
        targets[kBoneLToe] = at(kSegLToe, 0);
        targets[kBoneRToe] = at(kSegRToe, 0);
    } else {
        targets[kBoneLToe] = Mid(at(kSegLFoot, 0), at(kSegLFoot, 1));
        targets[kBoneRToe] = Mid(at(kSegRFoot, 0), at(kSegRFoot, 1));
    }
    targets[kBoneLFoot].y = kAnkleHeight;
    targets[kBoneRFoot].y = kAnkleHeight;
    return FitSegmentBones(skeleton, dir, targets);
}

}  // namespace SkeletonSolver
