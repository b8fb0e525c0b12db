/*
 * Sorts a cloud of markers into body segments by geometry, then turns those segments into joint
 * targets and finger bone placements. The Take and Part functions move markers out of the set they
 * search, so each later step sees just what is left and the order of calls decides the result.
 * Position within a set carries meaning, since the fitting functions read markers by index. Most
 * limits are scaled by s, and a refusal can leave the working sets already reduced.
 */
#include "skeleton/creator/CreatorToolkit.h"

#include "core/Matrix4x4.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/creator/TemplateTables.h"

#include <cmath>
#include <utility>

namespace SkeletonSolver::Creator {

// Applies the crop boxes one after another until at most n markers remain. With n = 41, a cut from
// 45 to 43 goes on to the next box, while a cut to 40 stops and ends in false.
bool CropToCount(const CMarkerSet& markers, CMarkerSet& w, int n) {
    w.AssignView(markers);
    for (const CropBox& box : CropBoxes()) {
        if (w.GetSize() <= n) break;
        w.KeepInsideBox(box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ);
    }
    // Still too many after the last box: keep the n markers closest, seen from above, to the
    // highest one. The set cannot be empty here, so top[0] exists.
    if (w.GetSize() > n) {
        CMarkerSet top(false);
        w.SelectHighestY(top, 1);
        w.KeepNearestInXZ(n, top[0]->position);
    }
    return w.GetSize() == n;
}

// The output is emptied before the source is read, so the two must be different sets. The same
// holds for the selection functions below.
void Highest(const CMarkerSet& source, int n, CMarkerSet& out) {
    out.RemoveAll();
    source.SelectHighestY(out, n);
}

void Lowest(const CMarkerSet& source, int n, CMarkerSet& out) {
    out.RemoveAll();
    source.SelectLowestY(out, n);
}

void FarthestFromLine(const CMarkerSet& source, int n, const CVector3& a, const CVector3& b,
                      CMarkerSet& out) {
    out.RemoveAll();
    source.SelectFarthestFromLine(out, n, a, b);
}

void NearestN(const CMarkerSet& source, const CVector3& p, int n, CMarkerSet& out) {
    out.RemoveAll();
    if (source.IsEmpty()) {
        out.SetOwnsItems(false);
        return;
    }
    source.NearestMarkers(out, p, n);
}

// Gives null when the set has no marker within kNearestRadius, so callers must expect that even
// for a set that is not empty.
CMarker* Nearest(const CMarkerSet& set, const CVector3& p) { return set.FindNearest(p, kNearestRadius); }

// The result is a squared distance, so limits are squared before comparing: 0.5 becomes 0.25.
float Spread(const CMarkerSet& set) { return set.MaxSquaredDistance(); }

CVector3 CentroidOf(const CMarkerSet& set) {
    CVector3 c;
    set.Centroid(c, 0);
    return c;
}

// Compares marker pointers, so two different markers at the same position do not count as shared.
bool Overlap(const CMarkerSet& a, const CMarkerSet& b) {
    for (int i = 0; i < a.GetSize(); ++i) {
        for (int j = 0; j < b.GetSize(); ++j) {
            if (a[i] == b[j]) return true;
        }
    }
    return false;
}

// Null is ignored here and in MoveToEnd, so a result of Nearest can be passed on directly.
void MoveToFront(CMarkerSet& set, CMarker* marker) {
    if (marker == nullptr) return;
    set.Remove(marker, false);
    set.InsertAt(0, marker);
}

void MoveToEnd(CMarkerSet& set, CMarker* marker) {
    if (marker == nullptr) return;
    set.Remove(marker, false);
    set.Add(marker);
}

void FillFrom(CMarkerSet& out, const CMarkerSet& source) {
    out.RemoveAll();
    out.AssignRange(&source, 0, -1);
}

float LengthOf(const CVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float DistanceOf(const CVector3& a, const CVector3& b) { return LengthOf(Sub(a, b)); }

// The negated comparison also refuses a NaN length. The output is written after the length has
// been taken, so both arguments may be the same vector, as some callers do.
bool Normalized(const CVector3& v, CVector3& out) {
    const float length = LengthOf(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    out = Scale(v, 1.0f / length);
    return IsFinite(out);
}

// The spread is tested before the removal, so a refusal leaves upper complete. With s = 1 the
// three markers must lie within 0.5 of each other.
int TakeHead(CMarkerSet& upper, float s, CMarkerSet& head, CVector3& headCentre) {
    Highest(upper, 3, head);
    if (Spread(head) > (0.5f * s) * (0.5f * s)) return -8;
    upper.RemoveItemsIn(head);
    headCentre = CentroidOf(head);
    return 0;
}

// Takes the last four entries, so the caller's ordering of lower decides which markers these are.
// Ten entries yield 9, 8, 7, 6 in that order. They leave lower before the spread is tested, even
// when the result is refused.
int TakeHip(CMarkerSet& lower, float s, CMarkerSet& hip) {
    hip.RemoveAll();
    hip.SetOwnsItems(false);
    const int n = lower.GetSize();
    for (int i = n - 1; i >= n - 4 && i >= 0; --i) hip.Add(lower[i]);
    lower.RemoveItemsIn(hip);
    if (Spread(hip) > (0.8f * s) * (0.8f * s)) return -5;
    return 0;
}

// Splits the 2n markers farthest from the line between hip and head into two hands. Both hand sets
// must come in empty because they are only added to, and A or B says nothing yet about left or
// right.
int TakeHandClusters(CMarkerSet& upper, int n, const CVector3& hipCentroid, const CVector3& headCentre,
                     float s, float measured, CMarkerSet& handA, CMarkerSet& handB, CVector3& cA,
                     CVector3& cB) {
    CMarkerSet far(false);
    FarthestFromLine(upper, 2 * n, hipCentroid, headCentre, far);
    if (far.GetSize() != 2 * n) return -11;
    handA.Add(far[0]);
    // The first marker seeds A, and the others join it when closer than 0.9 * s. Any split other
    // than n and n is refused below.
    for (int i = 1; i < 2 * n; ++i) {
        const float d = std::sqrt(SquaredDistance3(far[i]->position, far[0]->position));
        (d < s * 1.8f * 0.5f ? handA : handB).Add(far[i]);
    }
    if (handA.GetSize() != n || handB.GetSize() != n) return -11;
    if (Spread(handA) > (0.5f * s) * (0.5f * s) || Spread(handB) > (0.5f * s) * (0.5f * s)) return -11;
    upper.RemoveItemsIn(handA);
    upper.RemoveItemsIn(handB);
    cA = CentroidOf(handA);
    cB = CentroidOf(handB);
    // With the head centre at 1.6 and measured at 1.8, a first cluster below 1.15 is refused.
    if (cA.y < headCentre.y - 0.25f * measured) return -11;
    return 0;
}

// Leaves the top, left and right markers as the last three entries, in that order. The top one is
// removed first so that it cannot also be chosen for a side.
int OrderChest(CMarkerSet& chest, const CVector3& headCentre, const CVector3& leftHand,
               const CVector3& rightHand) {
    CMarker* top = Nearest(chest, headCentre);
    chest.Remove(top, false);
    CMarker* right = Nearest(chest, rightHand);
    CMarker* left = Nearest(chest, leftHand);
    // One marker nearest to both hands, or none found for either, cannot give two sides. The top
    // marker is already out of the set by then.
    if (right == left) return -7;
    chest.Remove(right, false);
    chest.Remove(left, false);
    chest.Add(top);
    chest.Add(left);
    chest.Add(right);
    return 0;
}

// Puts the top marker at index 0 and the front one at index 1. The probes lie a full unit away
// from the centre, so the nearest marker is roughly the one farthest along that direction.
void OrderHead(CMarkerSet& head, const CVector3& headCentre, const CVector3& facing) {
    CMarker* top = Nearest(head, Add(headCentre, CVector3(0.0f, 1.0f, 0.0f)));
    head.Remove(top, false);
    CMarker* front = Nearest(head, Add(headCentre, facing));
    head.Remove(front, false);
    head.InsertAt(0, top);
    head.InsertAt(1, front);
}

CMarker* TakeNearest(CMarkerSet& set, const CVector3& p) {
    CMarker* m = Nearest(set, p);
    set.Remove(m, false);
    return m;
}

// The thighs must go first: PartLowerLegs takes the highest marker left in each leg for the shin,
// which would otherwise be a thigh marker.
int PartLegs(CMarkerSet& legA, CMarkerSet& legB, bool toes, const CVector3& toePoint,
             const CVector3& behind, const CVector3& cA, const CVector3& cB, float s, LegSets& a,
             LegSets& b) {
    CMarkerSet* leg[2] = {&legA, &legB};
    LegSets* out[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        Highest(*leg[k], 2, out[k]->thigh);
        leg[k]->RemoveItemsIn(out[k]->thigh);
    }
    return PartLowerLegs(legA, legB, toes, toePoint, behind, cA, cB, s, a, b);
}

// Empties each leg step by step: highest marker to the shin, then toe and heel when the template
// has toes, then the ankle, and the remainder becomes the foot.
int PartLowerLegs(CMarkerSet& legA, CMarkerSet& legB, bool toes, const CVector3& toePoint,
                  const CVector3& behind, const CVector3& cA, const CVector3& cB, float s, LegSets& a,
                  LegSets& b) {
    CMarkerSet* leg[2] = {&legA, &legB};
    LegSets* out[2] = {&a, &b};
    CMarker* heel[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        Highest(*leg[k], 1, out[k]->shin);
        leg[k]->RemoveItemsIn(out[k]->shin);
    }
    // A leg without a marker near the toe or ankle point (none left, or all
    // too far away) cannot be parted: its foot or shin is refused.
    if (toes) {
        for (int k = 0; k < 2; ++k) {
            CMarker* toe = TakeNearest(*leg[k], toePoint);
            if (toe == nullptr) return -15;
            out[k]->toe.SetOwnsItems(false);
            out[k]->toe.Add(toe);
        }
        // Heel and ankle are both sought from the point behind. With toes the nearest marker is
        // the heel and the next one the ankle; without toes the nearest is the ankle and no heel
        // is set.
        for (int k = 0; k < 2; ++k) heel[k] = TakeNearest(*leg[k], behind);
    }
    for (int k = 0; k < 2; ++k) {
        CMarker* ankle = TakeNearest(*leg[k], behind);
        if (ankle == nullptr) return -14;
        // The ankle goes to index 0 because LimbTargets reads the ankle joint from there.
        out[k]->shin.InsertAt(0, ankle);
    }
    for (int k = 0; k < 2; ++k) {
        if (Spread(out[k]->shin) > s * s) return -14;
    }
    const CVector3* hand[2] = {&cA, &cB};
    for (int k = 0; k < 2; ++k) {
        FillFrom(out[k]->foot, *leg[k]);
        // The hand serves as a probe for one side of the foot, so cA has to belong to the same
        // body side as legA. The chosen marker goes last, followed by the heel if there is one.
        MoveToEnd(out[k]->foot, Nearest(out[k]->foot, *hand[k]));
        if (heel[k] != nullptr) out[k]->foot.Add(heel[k]);
    }
    for (int k = 0; k < 2; ++k) {
        if (Spread(out[k]->foot) > (0.6f * s) * (0.6f * s)) return -15;
    }
    return 0;
}

int TakeForearms(CMarkerSet& upper, CMarkerSet& handA, CMarkerSet& handB, const CVector3& cA,
                 const CVector3& cB, float s, bool wristOnly, CMarkerSet& foreA, CMarkerSet& foreB) {
    CMarker* nearA = Nearest(upper, cA);
    CMarker* nearB = Nearest(upper, cB);
    if (nearA == nullptr || nearA == nearB) return -10;
    CMarkerSet* hands[2] = {&handA, &handB};
    CMarkerSet* fores[2] = {&foreA, &foreB};
    for (int k = 0; k < 2; ++k) {
        CMarkerSet& hand = *hands[k];
        // Picks which hand markers move to the forearm. From a hand of five, wristOnly moves index
        // 4 alone, and otherwise indices 2, 3 and 4 move and two stay.
        const int first = wristOnly ? hand.GetSize() - 1 : 2;
        for (int i = first; i < hand.GetSize(); ++i) fores[k]->Add(hand[i]);
        hand.RemoveAt(first, hand.GetSize() - first);
    }
    foreA.Add(nearA);
    foreB.Add(nearB);
    upper.Remove(nearA, false);
    upper.Remove(nearB, false);
    const float limit = (0.8f * s) * (0.8f * s);
    if (Spread(foreA) > limit || Spread(foreB) > limit) return -10;
    return 0;
}

// Rebuilds a five-marker hand in the fixed order m3, m1, m5, m4, m2. Each pick leaves the working
// copy, so no marker is used twice. With chain set, m3 is sought from m2 instead of m1.
void OrderFingerHand(CMarkerSet& hand, CMarker* wrist, const CVector3& centroid, const CVector3& headCentre,
                     bool chain) {
    CMarkerSet rest(false);
    FillFrom(rest, hand);
    const auto take = [&](const CVector3& p) {
        CMarker* m = Nearest(rest, p);
        rest.Remove(m, false);
        return m;
    };
    CMarker* m1 = take(wrist->position);
    CMarker* m2 = take(m1->position);
    CMarker* m3 = take(chain ? m2->position : m1->position);
    CVector3 out(centroid.x - headCentre.x, 0.0f, centroid.z - headCentre.z);
    // An arm end straight below or above the head has no outward direction:
    // the probe then stays at the centroid.
    if (!Normalized(out, out)) out = CVector3();
    // The probe lies one unit outwards from the head, at the centroid's height, so it favours the
    // marker farthest out along the arm.
    CMarker* m4 = take(CVector3(centroid.x + out.x, centroid.y, centroid.z + out.z));
    // Four markers have been taken by now, so the hand must have held at least five.
    CMarker* m5 = rest[0];
    hand.RemoveAll();
    hand.SetOwnsItems(false);
    for (CMarker* m : {m3, m1, m5, m4, m2}) hand.Add(m);
}


// Finger bones lie three types apart: index, middle, ring and pinky are 25, 28, 31, 34 on the left
// and 40, 43, 46, 49 on the right. The hand's parent is required too, because AtWrist reads its
// matrix.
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

namespace {

// A world point relative to the hand's wrist joint, in the frame of the
// hand's parent.
CVector3 AtWrist(const CBone& hand, const CVector3& p) {
    float inverse[16];
    InvertAffine4x4(inverse, hand.parent->worldMatrix);
    CVector3 out = p;
    TransformPoint4x4InPlace(out, inverse);
    // The parent's frame does not depend on the hand's own orientation, so the markers can be
    // measured before the hand is turned.
    return Sub(out, hand.restOffset);
}

}  // namespace

// Moves the first forearm marker by 0.04 * s along the direction from hand marker 1 to marker 0.
// If these two coincide there is no direction, and wrist stays unset.
bool FingerWrist(const SegmentSets& sets, int handSegment, float s, CVector3& wrist) {
    const CMarkerSet& hand = sets[handSegment];
    CVector3 along;
    if (!Normalized(Sub(hand[0]->position, hand[1]->position), along)) return false;
    // The forearm set of a side precedes its hand set by two (LFArm, RFArm, LHand, RHand).
    wrist = Add(sets[handSegment - 2][0]->position, Scale(along, 0.04f * s));
    return true;
}

// First turns each hand to match its markers, then spreads the finger roots by widths averaged
// over both hands, which is why the spreading waits until both sides are measured.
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
        // The factors are swapped on the right because the hands mirror each other; with one order
        // for both, the normals would point to opposite sides.
        const CVector3 normal = side == 0 ? CrossOf(k, j) : CrossOf(j, k);
        const CVector3 knuckles = Mid(hands[side].index->restOffset, hands[side].pinky->restOffset);
        const CVector3 knuckleMarkers = Mid(a0, a1);
        // Three markers in one line give a zero normal, which leaves the hand's roll undetermined.
        if (!(LengthOf(normal) > 0.0f) || !(LengthOf(knuckles) > 0.0f) || !(LengthOf(knuckleMarkers) > 0.0f)) {
            return -1;
        }
        // Turns the rest pose pair, knuckle middle and up, onto the measured pair, knuckle marker
        // middle and normal.
        QuaternionFromUpAndHeadingPairs(hand.orientation, knuckles, kUp, knuckleMarkers, normal);
        hand.UpdateWorldMatrix(true);
        x0[side] = a0.x;
        x1[side] = a1.x;
    }
    // Replaces the x values taken in the parent's frame with ones in the turned hand's own frame,
    // which relies on the world matrix rebuilt above.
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
    // For x0 of -0.08 and 0.10 and x1 of -0.06 and 0.08, a is 0.09, b is 0.08 and c is 0.07. The
    // ring finger gets the middle value b.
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
    return RefreshFromRoot(skeleton);
}


// Rebuilds from bone 0, so the skeleton needs at least one bone, then looks for overflow or NaN in
// every matrix. A -1 reports a skeleton that has already been changed.
int RefreshFromRoot(CSkeleton& skeleton) {
    skeleton.bones[0]->UpdateWorldMatrix(true);
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        for (float e : skeleton.bones[i]->worldMatrix) {
            if (!std::isfinite(e)) return -1;
        }
    }
    return 0;
}

void WriteOutput(SegmentSets& sets, const FoundSets& found, int code, int skeletonId,
                 const CVector3& facing, const CVector3& lateral) {
    for (int segment = 0; segment < kSegmentCount; ++segment) {
        // A segment that was not found keeps whatever its output set held before.
        if (found.bySegment[segment] == nullptr) continue;
        FillFrom(sets[segment], *found.bySegment[segment]);
        AssignTemplateMarkerIDs(code, skeletonId, SegmentBone(segment), sets[segment]);
    }
    sets.facing = facing;
    sets.lateral = lateral;
}

bool SetCountsMatch(const SegmentSets& sets, const SkeletonTemplate& t) {
    for (int segment = 0; segment < kSegmentCount; ++segment) {
        // The head is left out because CreateSkeleton compares its count with headCount itself.
        if (segment == kSegHead || !HasSegment(t, segment)) continue;
        if (sets[segment].GetSize() != SegmentCount(t, segment)) return false;
    }
    return true;
}

// Fills elbows, wrists, knees, ankles and toes; hip, head and shoulder targets are left to the
// caller. Markers are read by index without a bounds test, so the set counts must be known to
// match first.
void LimbTargets(const SegmentSets& sets, const SkeletonTemplate& t, const CVector3& facing,
                 const CVector3& lateral, float s, JointTargets& targets) {
    const auto at = [&](int segment, int i) -> const CVector3& { return sets[segment][i]->position; };
    // With s = 1 and facing +Z the elbow lies 0.02 in front of its marker and 0.04 below it.
    const CVector3 elbowShift(0.02f * s * facing.x, 0.02f * s * facing.y - 0.04f * s, 0.02f * s * facing.z);
    targets[kBoneLFArm] = Add(at(kSegLUArm, 0), elbowShift);
    targets[kBoneRFArm] = Add(at(kSegRUArm, 0), elbowShift);
    const CVector3 inward = Scale(lateral, 0.02f * s);
    const CVector3 down(0.0f, 0.02f * s, 0.0f);
    targets[kBoneLHand] = Sub(Add(Mid(at(kSegLHand, 1), at(kSegLHand, 2)), inward), down);
    targets[kBoneRHand] = Sub(Sub(Mid(at(kSegRHand, 1), at(kSegRHand, 2)), inward), down);
    // Lateral is added on the left and subtracted on the right, so both joints move from the
    // marker towards the middle of the body.
    targets[kBoneLShin] = Add(at(kSegLThigh, 1), Scale(lateral, 0.06f * s));
    targets[kBoneRShin] = Sub(at(kSegRThigh, 1), Scale(lateral, 0.06f * s));
    targets[kBoneLFoot] = Add(at(kSegLShin, 0), Scale(lateral, 0.04f * s));
    targets[kBoneRFoot] = Sub(at(kSegRShin, 0), Scale(lateral, 0.04f * s));
    if (HasSegment(t, kSegLToe)) {
        targets[kBoneLToe] = at(kSegLToe, 0);
        targets[kBoneRToe] = at(kSegRToe, 0);
    } else {
        // Without toe markers the foot turns towards the middle of its first two markers, so the
        // order within the foot set affects its heading.
        targets[kBoneLToe] = Mid(at(kSegLFoot, 0), at(kSegLFoot, 1));
        targets[kBoneRToe] = Mid(at(kSegRFoot, 0), at(kSegRFoot, 1));
    }
}

}  // namespace SkeletonSolver::Creator
