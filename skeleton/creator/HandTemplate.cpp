// The 16-marker hand template: three large markers on the back of one hand,
// two on the thumb, two on each finger, one on the wrist and two knuckles. 16
// is the left hand, -16 the right; the one set is the record's LHand.

#include "core/Matrix4x4.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/creator/CreatorToolkit.h"
#include "skeleton/creator/Templates.h"

#include <cmath>

namespace SkeletonSolver {
namespace {

using BoneMath::Add;
using BoneMath::IsFinite;
using BoneMath::Sub;
using Creator::CentroidOf;
using Creator::CropToCount;
using Creator::DistanceOf;
using Creator::FarthestFromLine;
using Creator::FillFrom;
using Creator::Mid;
using Creator::Nearest;
using Creator::NearestN;
using Creator::RefreshFromRoot;
using Creator::Scale;
using Creator::Spread;

// A distance above 0.1 m between two markers of one finger (the float next
// above 0.01 squared metres, so that 0.1 itself passes).
constexpr float kPairLimit = 0.010000001f;

constexpr int kThumb2 = 23, kIndex1 = 25, kMiddle1 = 28, kRing1 = 31, kPinky1 = 34;
constexpr int kRightFingerShift = 15;

// out = the markers of source that are not in part.
void Without(const CMarkerSet& source, const CMarkerSet& part, CMarkerSet& out) {
    FillFrom(out, source);
    out.RemoveItemsIn(part);
}

CMarker* TakeNearestIfAny(CMarkerSet& set, const CVector3& p) {
    CMarker* m = Nearest(set, p);
    if (m != nullptr) set.Remove(m, false);
    return m;
}

}  // namespace

int IdentifySegments16(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets,
                       const SkeletonTemplate& t) {
    const bool left = t.code > 0;
    if (markers == nullptr || markers->IsEmpty()) return -3;
    CMarkerSet w(false);
    if (!CropToCount(*markers, w, 16)) return -3;
    const float s = skeleton.height / 1.8f;
    const float handLimit = (0.25f * s) * (0.25f * s);
    if (Spread(w) > handLimit) return -11;

    // The three large markers on the back of the hand, in input order.
    CMarkerSet large(false);
    FillFrom(large, w);
    large.KeepLargestBySize(0.5f);
    if (large.GetSize() != 3 || Spread(large) > handLimit) return -11;
    const CVector3 c = CentroidOf(large);
    w.RemoveItemsIn(large);

    // The back-of-hand normal points away from the finger markers.
    const CVector3 fc = CentroidOf(w);
    const CVector3 e1 = Sub(large[1]->position, large[0]->position);
    const CVector3 e2 = Sub(large[2]->position, large[0]->position);
    CVector3 normalA, normalB;
    CrossNormalized(normalA, e1, e2);
    CrossNormalized(normalB, e2, e1);
    const CVector3 normal =
        DistanceOf(Add(c, normalA), fc) > DistanceOf(Add(c, normalB), fc) ? normalA : normalB;

    // Finger direction to the three tips, and the side axis towards the thumb.
    CMarkerSet near(false), tips(false);
    NearestN(w, c, 10, near);
    Without(w, near, tips);
    const CVector3 tc = CentroidOf(tips);
    const CVector3 d = Sub(tc, c);
    CVector3 side;
    if (left) {
        CrossNormalized(side, normal, d);
    } else {
        CrossNormalized(side, d, normal);
    }
    if (!IsFinite(side) || !IsFinite(normal)) return -11;

    // The lone marker: the one farthest from the tips.
    CMarkerSet nearTips(false), loneSet(false);
    NearestN(w, tc, 12, nearTips);
    Without(w, nearTips, loneSet);
    if (loneSet.GetSize() != 1) return -11;
    CMarker* lone = loneSet[0];
    w.Remove(lone, false);

    // Thumb.
    CMarker* t1 = TakeNearestIfAny(w, lone->position);
    CMarker* t2 = TakeNearestIfAny(w, Add(c, side));
    if (t1 == nullptr || t2 == nullptr) return -11;
    if (SquaredDistance3(t2->position, t1->position) > kPairLimit) return -12;

    // Knuckles: the two nearest to the back of the hand; A on the thumb side.
    CMarkerSet knuckles(false);
    NearestN(w, c, 2, knuckles);
    if (knuckles.GetSize() != 2) return -11;
    w.RemoveItemsIn(knuckles);
    CMarker* knuckleA = Nearest(knuckles, Add(c, side));
    CMarker* knuckleB = knuckles[0] == knuckleA ? knuckles[1] : knuckles[0];

    // Outer markers: the three farthest from the knuckle line.
    CMarkerSet outer(false);
    FarthestFromLine(w, 3, knuckleA->position, knuckleB->position, outer);
    if (outer.GetSize() != 3) return -11;
    const CVector3 tc2 = CentroidOf(outer);
    w.RemoveItemsIn(outer);
    CMarker* f1 = TakeNearestIfAny(outer, Add(tc2, side));
    CMarker* f2 = TakeNearestIfAny(outer, Add(tc2, side));
    CMarker* f3 = outer[0];

    // The middle group, paired with the outer markers across the hand.
    const CVector3 wc = CentroidOf(w);
    CMarker* g1 = TakeNearestIfAny(w, Add(wc, side));
    CMarker* g2 = TakeNearestIfAny(w, Add(wc, side));
    CMarker* g3 = TakeNearestIfAny(w, Add(wc, side));
    CMarker* g4 = TakeNearestIfAny(w, knuckleB->position);
    if (w.GetSize() != 1) return -11;
    CMarker* g5 = w[0];
    if (SquaredDistance3(f1->position, g1->position) > kPairLimit ||
        SquaredDistance3(f2->position, g2->position) > kPairLimit ||
        SquaredDistance3(f3->position, g3->position) > kPairLimit ||
        SquaredDistance3(g5->position, g4->position) > kPairLimit) {
        return -12;
    }

    CMarkerSet& hand = sets[kSegLHand];
    hand.RemoveAll();
    hand.SetOwnsItems(false);
    for (CMarker* m : {large[0], large[1], large[2], t2, t1, f1, g1, f2, g2, f3, g3, g5, g4, lone,
                       knuckleA, knuckleB}) {
        hand.Add(m);
    }
    AssignTemplateMarkerIDs(t.code, skeleton.ID(), 1, hand);
    return 0;
}

int FitBones16(CSkeleton& skeleton, const SegmentSets& sets, CVector3, CVector3,
               const SkeletonTemplate& t) {
    const bool left = t.code > 0;
    const CMarkerSet& hand = sets[kSegLHand];
    const int base = static_cast<int>((static_cast<unsigned>(skeleton.ID()) & 0xFFFFu) << 16);
    CVector3 p[17];
    for (int number : {4, 6, 8, 10, 12, 15, 16}) {
        const CMarker* m = hand.FindByID(base | number);
        if (m == nullptr) return -1;
        p[number] = m->position;
    }
    const int shift = left ? 0 : kRightFingerShift;
    CBone* root = skeleton.bones.FindBoneExact(kBoneHip);
    CBone* thumb2 = skeleton.bones.FindBoneExact(kThumb2 + shift);
    CBone* first[4] = {skeleton.bones.FindBoneExact(kIndex1 + shift),
                       skeleton.bones.FindBoneExact(kMiddle1 + shift),
                       skeleton.bones.FindBoneExact(kRing1 + shift),
                       skeleton.bones.FindBoneExact(kPinky1 + shift)};
    if (root == nullptr || thumb2 == nullptr) return -2;
    for (CBone* b : first) {
        if (b == nullptr) return -2;
    }

    const CVector3 knuckleMid = Mid(p[15], p[16]);
    const CVector3 root_at = Sub(knuckleMid, Scale(Sub(Mid(p[8], p[10]), knuckleMid), 0.9f));
    const CVector3 k = Sub(p[15], p[16]);
    const CVector3 bases[4] = {Sub(p[15], Scale(k, 0.125f)), Sub(p[15], Scale(k, 0.375f)),
                               Sub(p[15], Scale(k, 0.625f)), Sub(p[15], Scale(k, 0.875f))};

    QuaternionFromUpAndHeadingPairs(root->orientation, first[0]->restOffset, first[3]->restOffset,
                                    Sub(bases[0], root_at), Sub(bases[3], root_at));
    root->position = root_at;
    root->UpdateWorldMatrix(true);
    float rootInverse[16];
    InvertAffine4x4(rootInverse, root->worldMatrix);

    CVector3 thumbOffset(left ? -0.007f : 0.007f, -0.007f, 0.0f);
    CVector3 fingerOffset(0.0f, -0.01f, 0.0f);
    RotatePointByQuaternionInPlace(thumbOffset, root->orientation);
    RotatePointByQuaternionInPlace(fingerOffset, root->orientation);
    thumb2->PointChildAt(Add(p[4], thumbOffset), true);

    const int tips[4] = {6, 8, 10, 12};
    for (int i = 0; i < 4; ++i) {
        CVector3 local = bases[i];
        TransformPoint4x4InPlace(local, rootInverse);
        first[i]->restOffset = local;
        first[i]->position = local;
        first[i]->UpdateWorldMatrix(true);
        first[i]->PointChildAt(Add(p[tips[i]], fingerOffset), true);
    }
    return RefreshFromRoot(skeleton);
}

}  // namespace SkeletonSolver
