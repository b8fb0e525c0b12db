// The alternate templates. They share the arm ends (hand and wrist markers in
// one group per arm), three-marker forearms and upper arms, shoulders taken
// by their nearness to the arm ends, a level hip band and the lower legs;
// they differ in how they tell left from right and order hip, chest and head:
// - WK 58: a lower-back set, four head markers and five hip markers, whose
//   near (back) pair gives the facing direction;
// - JV 53: two-marker shoulders; the chest's two highest markers give the
//   chest direction, each side's three hip markers the lateral axis; 57 is 53
//   with two-marker forearms and five-marker hands on finger bones;
// - JW 55 (code -55) identifies as JV with three-marker shoulders and its
//   thigh picks taken at the arm ends themselves, and fits as WK;
// - QJ 55: the chest's highest marker and centroid give the chest direction,
//   the hip's side pairs the lateral axis; 59 is 55 with fingers as 57 is 53.
// The fit of every one places the hip and turns legs, spine, shoulders and
// arms bone by bone (no shared bone fitting); the finger templates turn the
// hands and spread the knuckles as the hinged-toe templates with fingers do.

#include "skeleton/CBone.h"
#include "skeleton/CBoneSet.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/creator/BoneFitting.h"
#include "skeleton/creator/CreatorToolkit.h"
#include "skeleton/creator/Templates.h"

#include <cmath>
#include <initializer_list>

namespace SkeletonSolver {
namespace {

using BoneMath::Add;
using BoneMath::Sub;
using Creator::CentroidOf;
using Creator::CropToCount;
using Creator::DistanceOf;
using Creator::DotOf;
using Creator::FillFrom;
using Creator::FindHandBones;
using Creator::FingerWrist;
using Creator::FitFingerHands;
using Creator::FoundSets;
using Creator::HandBones;
using Creator::Highest;
using Creator::LegSets;
using Creator::Lowest;
using Creator::Mid;
using Creator::MoveToFront;
using Creator::Nearest;
using Creator::NearestN;
using Creator::Normalized;
using Creator::OrderFingerHand;
using Creator::Overlap;
using Creator::PartLowerLegs;
using Creator::RefreshFromRoot;
using Creator::Scale;
using Creator::SetCountsMatch;
using Creator::Spread;
using Creator::TakeForearms;
using Creator::TakeHandClusters;
using Creator::TakeNearest;
using Creator::WriteOutput;
using Creator::kUp;

// How a template tells left from right and orders hip, chest and head.
enum class Family { WK, JV, QJ };
// How its fit places hip, knees, neck, shoulders, elbows and wrists.
enum class FitForm { WK, JW, JV, QJ };

struct AlternateShape {
    Family family;
    FitForm fit;
    int upperCount;         // head, arms, shoulders, chest (and lower back)
    int lowerCount;         // hip and legs
    int hipCount;
    int armEndCount;        // markers of each arm's end group
    int shoulderCount;
    bool ab;                // a lower-back set (58)
    bool fingers;           // five-marker hands on finger bones, wrist-only forearms
    bool chainHand;         // the farther knuckle is found from the little finger (57)
    bool levelThighProbes;  // thigh picks at the thigh markers' height below the arm ends
    float heightPad;        // added to the measured height (58)
};

AlternateShape AlternateShapeOf(const SkeletonTemplate& t) {
    switch (t.code) {
        case -58: return {Family::WK, FitForm::WK, 35, 23, 5, 4, 3, true, false, false, false, 0.02f};
        case -55: return {Family::JV, FitForm::JW, 31, 24, 6, 4, 3, false, false, false, false, 0.0f};
        case -53: return {Family::JV, FitForm::JV, 29, 24, 6, 4, 2, false, false, false, true, 0.0f};
        case -57: return {Family::JV, FitForm::JV, 33, 24, 6, 6, 2, false, true, true, true, 0.0f};
        case 55: return {Family::QJ, FitForm::QJ, 31, 24, 6, 4, 3, false, false, false, true, 0.0f};
        default: return {Family::QJ, FitForm::QJ, 35, 24, 6, 6, 3, false, true, false, true, 0.0f};  // 59
    }
}

float Squared(float v) { return v * v; }

// Empties set and fills it with the markers in order.
void Refill(CMarkerSet& set, std::initializer_list<CMarker*> markers) {
    set.RemoveAll();
    set.SetOwnsItems(false);
    for (CMarker* m : markers) set.Add(m);
}

// What the family-specific steps decide.
struct Sides {
    bool aIsRight = false;
    CVector3 facing;
    CVector3 lateral;
    CVector3 legNormal;  // points to side A
};

// The near (back) hip pair gives the facing direction; the side whose hand
// lies towards the lateral axis is the right.
int SidesWK(CMarkerSet& hip, CMarkerSet& ab, CMarkerSet& chest, CMarkerSet& head, const CVector3& cA,
            const CVector3& cB, const CVector3& hipC, const CVector3& headC, Sides& out) {
    const CVector3 pA(cA.x, hipC.y, cA.z), pB(cB.x, hipC.y, cB.z);
    CMarkerSet rest(false);
    FillFrom(rest, hip);
    CMarker* a1 = Nearest(rest, pA);
    CMarker* b1 = Nearest(rest, pB);
    if (a1 == b1) return -5;
    rest.Remove(a1, false);
    rest.Remove(b1, false);
    CMarker* a2 = Nearest(rest, pA);
    CMarker* b2 = Nearest(rest, pB);
    if (a2 == b2) return -5;
    rest.Remove(a2, false);
    rest.Remove(b2, false);
    CMarker* m5 = rest[0];
    CMarkerSet four(false);
    for (CMarker* m : {a1, b1, a2, b2}) four.Add(m);
    CMarker* q1 = TakeNearest(four, m5->position);
    CMarker* q2 = Nearest(four, m5->position);
    const auto onB = [&](const CMarker* m) { return m == b1 || m == b2; };
    CMarker* nearA = onB(q1) ? q2 : q1;
    CMarker* nearB = onB(q1) ? q1 : q2;
    // The near pair must be one marker of each side.
    if (onB(nearA) || !onB(nearB)) return -5;
    CMarker* farA = a1 == nearA ? a2 : a1;
    CMarker* farB = b1 == nearB ? b2 : b1;

    CVector3 d = Sub(Mid(farA->position, farB->position), Mid(q1->position, q2->position));
    d.y = 0.0f;
    if (!Normalized(d, d)) return -5;
    const CVector3 r(d.z, 0.0f, -d.x);
    const CVector3 p = Add(hipC, r);
    out.aIsRight = SquaredDistance3(b1->position, p) > SquaredDistance3(a1->position, p);
    out.facing = d;
    out.lateral = r;
    out.legNormal = Sub(Add(a1->position, a2->position), Add(b1->position, b2->position));
    const bool r_ = out.aIsRight;
    Refill(hip, {r_ ? farB : farA, r_ ? farA : farB, r_ ? nearB : nearA, r_ ? nearA : nearB, m5});

    // Lower back: each pair (lowest two, then the others) parted by the arm ends.
    CMarker* pick[4];
    for (int pair = 0; pair < 2; ++pair) {
        CMarkerSet two(false);
        two.Add(ab[2 * pair]);
        two.Add(ab[2 * pair + 1]);
        pick[2 * pair] = Nearest(two, cA);
        pick[2 * pair + 1] = Nearest(two, cB);
        if (pick[2 * pair] == pick[2 * pair + 1]) return -6;
    }
    // pick: lower A, lower B, upper A, upper B.
    Refill(ab, {r_ ? pick[3] : pick[2], r_ ? pick[2] : pick[3], r_ ? pick[1] : pick[0], r_ ? pick[0] : pick[1]});

    // Chest: the front pair, upper first, between the back markers by height.
    const CVector3 cc = CentroidOf(chest);
    const CVector3 above = Add(cc, kUp);
    CMarkerSet front(false), back(false);
    NearestN(chest, Add(cc, d), 2, front);
    FillFrom(back, chest);
    back.RemoveItemsIn(front);
    CMarker* f1 = TakeNearest(front, above);
    CMarker* f2 = front[0];
    CMarker* o1 = TakeNearest(back, above);
    CMarker* o2 = TakeNearest(back, above);
    Refill(chest, {f1, o1, f2, o2, back[0]});

    // Head: front, left, right, back.
    CMarkerSet h(false);
    FillFrom(h, head);
    CMarker* h1 = TakeNearest(h, Add(headC, d));
    CMarker* h2 = TakeNearest(h, Sub(headC, d));
    CMarker* h3 = TakeNearest(h, Sub(headC, r));
    Refill(head, {h1, h3, h[0], h2});
    return 0;
}

// Head order of the five-marker heads: the top, then the front pair and the
// back pair, each parted by the arm ends (right first under JV, left under QJ).
int OrderFiveHead(CMarkerSet& head, const CVector3& headC, const CVector3& facing, const CVector3& cA,
                  const CVector3& cB, bool aIsRight, bool leftFirst) {
    CMarker* top = head[0];
    CMarkerSet rest(false), front(false);
    FillFrom(rest, head);
    rest.Remove(top, false);
    NearestN(rest, Add(headC, facing), 2, front);
    rest.RemoveItemsIn(front);
    CMarker* fA = Nearest(front, cA);
    CMarker* fB = Nearest(front, cB);
    CMarker* kA = Nearest(rest, cA);
    CMarker* kB = Nearest(rest, cB);
    if (fA == fB || kA == kB) return -8;
    const bool aFirst = aIsRight != leftFirst;
    Refill(head, {top, aFirst ? fA : fB, aFirst ? fB : fA, aFirst ? kA : kB, aFirst ? kB : kA});
    return 0;
}

// A lateral axis (left to right, height kept) and the horizontal facing
// direction across it.
bool AxesFrom(const CVector3& leftToRight, Sides& out) {
    if (!Normalized(leftToRight, out.lateral)) return false;
    CVector3 f;
    CrossNormalized(f, out.lateral, kUp);
    return Normalized(f, out.facing);
}

// The chest's two highest markers give the chest direction; each side's
// three hip markers are ordered front to back.
int SidesJV(CMarkerSet& hip, CMarkerSet& chest, CMarkerSet& head, const CVector3& cA, const CVector3& cB,
            const CVector3& hipC, const CVector3& headC, Sides& out) {
    CMarkerSet top2(false), low(false);
    Highest(chest, 2, top2);
    CVector3 d = Sub(top2[1]->position, top2[0]->position);
    d.y = 0.0f;
    if (!Normalized(d, d)) return -7;
    const CVector3 cc = CentroidOf(chest);
    FillFrom(low, chest);
    low.RemoveItemsIn(top2);
    CMarker* q = TakeNearest(low, Add(cc, d));
    Refill(chest, {top2[0], top2[1], low[0], q});

    CVector3 k;
    CrossNormalized(k, Sub(cA, cB), d);
    if (!std::isfinite(k.y)) return -11;
    out.aIsRight = !(k.y > 0.0f);

    CMarkerSet side[2] = {CMarkerSet(false), CMarkerSet(false)};
    NearestN(hip, cA, 3, side[0]);
    NearestN(hip, cB, 3, side[1]);
    if (Overlap(side[0], side[1])) return -5;
    const CVector3 ahead = Add(hipC, d);
    CMarker* x[2][3];
    for (int k2 = 0; k2 < 2; ++k2) {
        x[k2][0] = TakeNearest(side[k2], ahead);
        x[k2][1] = TakeNearest(side[k2], ahead);
        x[k2][2] = side[k2][0];
    }
    const int right = out.aIsRight ? 0 : 1;
    const int left = 1 - right;
    Refill(hip, {x[right][0], x[left][0], x[right][1], x[left][1], x[right][2], x[left][2]});
    if (!AxesFrom(Sub(x[right][1]->position, x[left][1]->position), out)) return -5;
    out.legNormal = Sub(x[0][1]->position, x[1][1]->position);
    return OrderFiveHead(head, headC, out.facing, cA, cB, out.aIsRight, false);
}

// The chest's highest marker and its centroid give the chest direction; the
// hip's side pairs lie nearest to the arm ends, its centre pair between them.
int SidesQJ(CMarkerSet& hip, CMarkerSet& chest, CMarkerSet& head, const CVector3& cA, const CVector3& cB,
            const CVector3& hipC, const CVector3& headC, const CVector3& upperCentroid, Sides& out) {
    CMarkerSet top(false), rest(false), front(false);
    Highest(chest, 1, top);
    const CVector3 cc = CentroidOf(chest);
    CVector3 d(cc.x - top[0]->position.x, 0.0f, cc.z - top[0]->position.z);
    if (!Normalized(d, d)) return -7;
    FillFrom(rest, chest);
    rest.Remove(top[0], false);
    NearestN(rest, Add(upperCentroid, d), 2, front);
    rest.RemoveItemsIn(front);
    CMarker* upperFront = TakeNearest(front, Add(upperCentroid, CVector3(0.0f, 5.0f, 0.0f)));
    Refill(chest, {upperFront, top[0], front[0], rest[0]});

    CMarkerSet side[2] = {CMarkerSet(false), CMarkerSet(false)};
    NearestN(hip, CVector3(cA.x, hipC.y, cA.z), 2, side[0]);
    NearestN(hip, CVector3(cB.x, hipC.y, cB.z), 2, side[1]);
    if (Overlap(side[0], side[1])) return -5;
    CMarkerSet centre(false);
    FillFrom(centre, hip);
    centre.RemoveItemsIn(side[0]);
    centre.RemoveItemsIn(side[1]);

    CVector3 k;
    CrossNormalized(k, Sub(cA, cB), d);
    if (!std::isfinite(k.y)) return -11;
    out.aIsRight = !(k.y > 0.0f);
    const CVector3 ahead = Add(hipC, d);
    CMarker* frontCentre = TakeNearest(centre, ahead);
    CMarker* x[2][2];
    for (int s = 0; s < 2; ++s) {
        x[s][0] = TakeNearest(side[s], ahead);
        x[s][1] = side[s][0];
    }
    const int right = out.aIsRight ? 0 : 1;
    const int left = 1 - right;
    Refill(hip, {frontCentre, x[left][0], x[right][0], centre[0], x[left][1], x[right][1]});
    const CVector3 rightMid = Mid(x[right][0]->position, x[right][1]->position);
    const CVector3 leftMid = Mid(x[left][0]->position, x[left][1]->position);
    if (!AxesFrom(Sub(rightMid, leftMid), out)) return -5;
    out.legNormal = Sub(Mid(x[0][0]->position, x[0][1]->position), Mid(x[1][0]->position, x[1][1]->position));
    return OrderFiveHead(head, headC, out.facing, cA, cB, out.aIsRight, true);
}

// The thighs of JV and QJ: the two highest leg markers (thigh tops), then the
// four next (the knee bands), picked in turn by nearness to the arm ends.
// False when a pick finds no marker: the nearest-marker search reaches 100 m,
// so a leg marker farther than that from the probe leaves the thigh short.
bool TakeThighs(CMarkerSet& lower, const CVector3& cA, const CVector3& cB, bool level, CMarkerSet& thighA,
                CMarkerSet& thighB) {
    CMarkerSet tops(false), knees(false);
    Highest(lower, 2, tops);
    lower.RemoveItemsIn(tops);
    const auto probe = [&](const CVector3& c, float y) { return level ? CVector3(c.x, y, c.z) : c; };
    CMarker* ta = TakeNearest(tops, probe(cA, CentroidOf(tops).y));
    Highest(lower, 4, knees);
    lower.RemoveItemsIn(knees);
    const float y4 = CentroidOf(knees).y;
    CMarker* k1 = TakeNearest(knees, probe(cA, y4));
    CMarker* k2 = TakeNearest(knees, probe(cB, y4));
    CMarker* k3 = TakeNearest(knees, probe(cA, y4));
    if (ta == nullptr || k1 == nullptr || k2 == nullptr || k3 == nullptr) return false;
    Refill(thighA, {ta, k1, k3});
    Refill(thighB, {tops[0], k2, knees[0]});
    return true;
}

// The thigh of a WK leg: its three highest markers, the highest first, then
// the outer of the other two. False when the outer one is not found (both lie
// over 100 m from the probe).
bool TakeThighWK(CMarkerSet& leg, const CVector3& outward, CMarkerSet& thigh) {
    CMarkerSet three(false), two(false);
    Highest(leg, 3, three);
    leg.RemoveItemsIn(three);
    two.Add(three[1]);
    two.Add(three[2]);
    CMarker* outer = TakeNearest(two, Add(CentroidOf(two), outward));
    if (outer == nullptr) return false;
    Refill(thigh, {three[0], outer, two[0]});
    return true;
}

}  // namespace

int IdentifyAlternate(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets, const SkeletonTemplate& t) {
    const AlternateShape a = AlternateShapeOf(t);
    if (markers == nullptr || markers->IsEmpty()) return -3;

    // Count, height and scale.
    CMarkerSet w(false);
    if (!CropToCount(*markers, w, t.markerCount)) return -3;
    CMarkerSet upper(false), lower(false);
    Highest(w, a.upperCount, upper);
    Lowest(w, a.lowerCount, lower);
    const float measured = upper[0]->position.y - lower[0]->position.y + a.heightPad;
    if (measured > 3.0f || measured < 0.5f) return -4;
    skeleton.SetHeight(measured);
    const float s = skeleton.height / 1.8f;

    // Head, and the hip: the highest of the lower markers, level within 0.15 s.
    CMarkerSet head(false), hip(false);
    Highest(upper, t.headCount, head);
    if (Spread(head) > Squared(0.5f * s)) return -8;
    upper.RemoveItemsIn(head);
    const CVector3 headC = CentroidOf(head);
    // Highest first; QJ lists them from the lowest of them up.
    for (int k = 0; k < a.hipCount; ++k) {
        const int i = a.family == Family::QJ ? lower.GetSize() - a.hipCount + k : lower.GetSize() - 1 - k;
        hip.Add(lower[i]);
    }
    if (std::fabs(hip[0]->position.y - hip[a.hipCount - 1]->position.y) > 0.15f * s) return -5;
    lower.RemoveItemsIn(hip);
    if (Spread(hip) > Squared(0.8f * s)) return -5;
    const CVector3 hipC = CentroidOf(hip);

    // Arm ends, forearms, upper arms (and the lower back).
    CMarkerSet handA(false), handB(false), foreA(false), foreB(false), armA(false), armB(false), ab(false);
    CVector3 cA, cB;
    if (const int r = TakeHandClusters(upper, a.armEndCount, hipC, headC, s, measured, handA, handB, cA, cB);
        r != 0) {
        return r;
    }
    if (const int r = TakeForearms(upper, handA, handB, cA, cB, s, a.fingers, foreA, foreB); r != 0) return r;
    NearestN(upper, cA, 3, armA);
    NearestN(upper, cB, 3, armB);
    upper.RemoveItemsIn(armA);
    upper.RemoveItemsIn(armB);
    if (armA.GetSize() != 3 || armB.GetSize() != 3) return -9;
    if (Spread(armA) > Squared(0.8f * s) || Spread(armB) > Squared(0.8f * s)) return -9;
    if (a.ab) {
        Lowest(upper, 4, ab);
        if (ab.GetSize() != 4 || Spread(ab) > Squared(0.5f * s)) return -6;
        upper.RemoveItemsIn(ab);
    }

    // Shoulders, nearest to the arm ends (QJ: at the height of the markers
    // left), and the chest: what remains. Picks shared by both sides leave
    // the chest a marker too many.
    const CVector3 upperCentroid = CentroidOf(upper);
    const auto shoulderProbe = [&](const CVector3& c) {
        return a.family == Family::QJ ? CVector3(c.x, upperCentroid.y, c.z) : c;
    };
    CMarkerSet shoulderA(false), shoulderB(false), chest(false);
    NearestN(upper, shoulderProbe(cA), a.shoulderCount, shoulderA);
    NearestN(upper, shoulderProbe(cB), a.shoulderCount, shoulderB);
    upper.RemoveItemsIn(shoulderA);
    upper.RemoveItemsIn(shoulderB);
    FillFrom(chest, upper);
    if (chest.GetSize() != SegmentCount(t, kSegChest)) return -7;
    if (Spread(chest) > Squared(0.8f * s)) return -7;

    // Sides and the family's orders of hip, chest, head (and lower back).
    Sides sides;
    int result = 0;
    switch (a.family) {
        case Family::WK: result = SidesWK(hip, ab, chest, head, cA, cB, hipC, headC, sides); break;
        case Family::JV: result = SidesJV(hip, chest, head, cA, cB, hipC, headC, sides); break;
        case Family::QJ: result = SidesQJ(hip, chest, head, cA, cB, hipC, headC, upperCentroid, sides); break;
    }
    if (result != 0) return result;
    const CVector3& f = sides.facing;

    // Shoulders front to back; upper arms lower first; forearms front, back,
    // inner; hands front first (or the finger order).
    for (CMarkerSet* shoulder : {&shoulderA, &shoulderB}) {
        const CVector3 sc = CentroidOf(*shoulder);
        CMarkerSet rest(false);
        FillFrom(rest, *shoulder);
        CMarker* front = TakeNearest(rest, Add(sc, f));
        CMarker* back = TakeNearest(rest, Sub(sc, f));
        shoulder->RemoveAll();
        shoulder->Add(front);
        shoulder->Append(rest);
        shoulder->Add(back);
    }
    for (CMarkerSet* arm : {&armA, &armB}) {
        if ((*arm)[1]->position.y < (*arm)[0]->position.y) MoveToFront(*arm, (*arm)[1]);
    }
    CMarkerSet* fores[2] = {&foreA, &foreB};
    CMarkerSet* hands[2] = {&handA, &handB};
    const CVector3* own[2] = {&cA, &cB};
    for (int k = 0; k < 2; ++k) {
        CMarkerSet& fore = *fores[k];
        CMarkerSet& hand = *hands[k];
        const CVector3& c = *own[k];
        if (a.fingers) {
            OrderFingerHand(hand, fore[0], c, headC, a.chainHand);
            continue;
        }
        CMarkerSet rest(false);
        FillFrom(rest, fore);
        CMarker* inner = TakeNearest(rest, *own[1 - k]);
        CMarker* front = Nearest(rest, Add(c, f));
        CMarker* back = Nearest(rest, Sub(c, f));
        if (front == back) return -10;
        Refill(fore, {front, back, inner});
        MoveToFront(hand, Nearest(hand, Add(c, f)));
    }

    // Legs. WK parts them first and takes each thigh from its leg; the others
    // take the thighs first and part what is left.
    CMarkerSet legA(false), legB(false);
    LegSets sideA, sideB;
    CVector3 n(sides.legNormal.x, 0.0f, sides.legNormal.z);
    if (!Normalized(n, n)) return -16;
    const float plane[4] = {n.x, n.y, n.z, -DotOf(n, hipC)};
    if (a.family == Family::WK) {
        lower.SplitByPlane(legA, legB, plane);
        if (legA.GetSize() != 9 || legB.GetSize() != 9) return -16;
        const CVector3 outward = Scale(sides.lateral, sides.aIsRight ? 1.0f : -1.0f);
        if (!TakeThighWK(legA, outward, sideA.thigh) || !TakeThighWK(legB, Scale(outward, -1.0f), sideB.thigh)) {
            return -16;
        }
    } else {
        if (!TakeThighs(lower, cA, cB, a.levelThighProbes, sideA.thigh, sideB.thigh)) return -16;
        lower.SplitByPlane(legA, legB, plane);
        if (legA.GetSize() != 6 || legB.GetSize() != 6) return -16;
    }
    const float lowY = lower[0]->position.y;
    const CVector3 toePoint(hipC.x + f.x, lowY, hipC.z + f.z);
    const CVector3 heelPoint(hipC.x - f.x, lowY, hipC.z - f.z);
    if (const int r = PartLowerLegs(legA, legB, true, toePoint, heelPoint, cA, cB, s, sideA, sideB); r != 0) {
        return r;
    }

    FoundSets found;
    found.bySegment[kSegHead] = &head;
    found.bySegment[kSegChest] = &chest;
    if (a.ab) found.bySegment[kSegAb] = &ab;
    found.bySegment[kSegHip] = &hip;
    found.Side(kSegLShoulder, sides.aIsRight, shoulderA, shoulderB);
    found.Side(kSegLUArm, sides.aIsRight, armA, armB);
    found.Side(kSegLFArm, sides.aIsRight, foreA, foreB);
    found.Side(kSegLHand, sides.aIsRight, handA, handB);
    found.Legs(sides.aIsRight, sideA, sideB, true);
    WriteOutput(sets, found, t.code, skeleton.ID(), sides.facing, sides.lateral);
    return 0;
}

int FitAlternate(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing, CVector3 lateral,
                 const SkeletonTemplate& t) {
    const AlternateShape a = AlternateShapeOf(t);
    if (!SetCountsMatch(sets, t)) return -1;
    // Every bone the fit moves, before anything moves.
    CBone* bone[22] = {};
    for (int type = kBoneHip; type <= kBoneRToe; ++type) {
        if (type == kBoneHead || type == kBoneLToe || type == kBoneRToe) continue;
        bone[type] = skeleton.bones.FindBoneExact(type);
        if (bone[type] == nullptr) return -2;
    }
    HandBones hands[2];
    if (a.fingers &&
        (!FindHandBones(skeleton, kBoneLHand, hands[0]) || !FindHandBones(skeleton, kBoneRHand, hands[1]))) {
        return -2;
    }
    const float s = skeleton.height / 1.8f;
    const auto at = [&](int segment, int i) -> const CVector3& { return sets[segment][i]->position; };
    const auto last = [&](int segment) -> const CVector3& {
        return sets[segment][sets[segment].GetSize() - 1]->position;
    };
    const CVector3 level(facing.x, 0.0f, facing.z);
    const CVector3 forward(0.0f, 0.0f, 1.0f);

    // Hip.
    CVector3 hipAt, heading = level;
    switch (a.fit) {
        case FitForm::WK:
            hipAt = Scale(Add(Add(at(kSegHip, 0), at(kSegHip, 1)), Add(at(kSegHip, 2), at(kSegHip, 3))), 0.25f);
            hipAt.y -= 0.1f * s;
            heading = Sub(Mid(at(kSegHip, 0), at(kSegHip, 1)), hipAt);
            heading.y = 0.0f;
            break;
        case FitForm::JW:
            hipAt = Mid(at(kSegHip, 2), at(kSegHip, 3));
            hipAt.y -= 0.07f * s;
            break;
        case FitForm::JV:
            // Lowered and moved along world z, as the marker set is worn.
            hipAt = Scale(Add(Add(at(kSegHip, 0), at(kSegHip, 1)), Add(at(kSegHip, 4), at(kSegHip, 5))), 0.25f);
            hipAt.y -= 0.07f * s;
            hipAt.z -= 0.03f * s;
            break;
        case FitForm::QJ:
            hipAt = Mid(at(kSegHip, 0), at(kSegHip, 3));
            hipAt.y -= 0.07f * s;
            break;
    }
    if (!Normalized(heading, heading)) return -1;
    CBone& hip = *bone[kBoneHip];
    hip.position = hipAt;
    QuaternionFromVectors(hip.orientation, forward, heading, nullptr);
    hip.UpdateWorldMatrix(true);

    // Knees and ankles: each pair one length, then turned to its targets.
    const auto pair = [&](int leftBone, int rightBone, const CVector3& left, const CVector3& right) {
        const float length = (DistanceOf(bone[rightBone]->WorldPosition(), right) +
                              DistanceOf(bone[leftBone]->WorldPosition(), left)) * 0.5f;
        bone[rightBone]->SetLength(length);
        bone[leftBone]->SetLength(length);
        bone[rightBone]->PointChildAt(right, true);
        bone[leftBone]->PointChildAt(left, true);
    };
    if (a.fit == FitForm::JW) {
        pair(kBoneLThigh, kBoneRThigh, Mid(at(kSegLThigh, 1), at(kSegLThigh, 2)),
             Mid(at(kSegRThigh, 1), at(kSegRThigh, 2)));
    } else {
        pair(kBoneLThigh, kBoneRThigh, Add(at(kSegLThigh, 1), Scale(lateral, 0.06f * s)),
             Sub(at(kSegRThigh, 1), Scale(lateral, 0.06f * s)));
    }
    pair(kBoneLShin, kBoneRShin, Add(at(kSegLShin, 0), Scale(lateral, 0.04f * s)),
         Sub(at(kSegRShin, 0), Scale(lateral, 0.04f * s)));
    if (!YawTowards(*bone[kBoneRFoot], at(kSegRToe, 0))) return -1;
    if (!YawTowards(*bone[kBoneLFoot], at(kSegLToe, 0))) return -1;

    // Neck base: the line between the shoulder centres meets the plane through
    // the head, the hip joint and the facing direction.
    // The five-marker heads' ring: all but the top marker.
    const auto headRing = [&] {
        return Scale(Add(Add(at(kSegHead, 1), at(kSegHead, 2)), Add(at(kSegHead, 3), at(kSegHead, 4))), 0.25f);
    };
    const CVector3 headPoint = a.fit == FitForm::JV ? headRing() : CentroidOf(sets[kSegHead]);
    const CVector3 mL = Mid(at(kSegLShoulder, 0), last(kSegLShoulder));
    const CVector3 mR = Mid(at(kSegRShoulder, 0), last(kSegRShoulder));
    const CVector3 hipJoint = hip.WorldPosition();
    float plane[4];
    PlaneFromPoints(plane, headPoint, hipJoint, Add(hipJoint, facing));
    const CVector3 normal(plane[0], plane[1], plane[2]);
    const CVector3 across = Sub(mR, mL);
    const float denominator = DotOf(normal, across);
    if (!(std::fabs(denominator) > 1e-6f)) return -1;
    const CVector3 neck = Add(mL, Scale(across, (-plane[3] - DotOf(normal, mL)) / denominator));
    bone[kBoneAb]->PointChildAt(neck, true);
    const float spine = DistanceOf(neck, bone[kBoneAb]->WorldPosition()) / 2.0f;
    bone[kBoneAb]->SetLength(spine);
    bone[kBoneChest]->SetLength(spine);

    // Shoulder width, then the neck.
    float shoulder = -1.0f;
    switch (a.fit) {
        case FitForm::WK: shoulder = DistanceOf(mL, mR) / 2.0f; break;
        case FitForm::JW: break;
        case FitForm::JV: shoulder = DistanceOf(last(kSegLShoulder), last(kSegRShoulder)) / 2.0f; break;
        case FitForm::QJ: shoulder = DistanceOf(at(kSegLShoulder, 0), at(kSegRShoulder, 0)) / 2.0f; break;
    }
    if (shoulder >= 0.0f) {
        bone[kBoneLShoulder]->SetLength(shoulder);
        bone[kBoneRShoulder]->SetLength(shoulder);
    }
    CVector3 neckTarget;
    switch (a.fit) {
        case FitForm::WK: neckTarget = CentroidOf(sets[kSegHead]); break;
        case FitForm::JW: neckTarget = at(kSegHead, 0); break;
        default: neckTarget = headRing(); break;
    }
    bone[kBoneNeck]->PointChildAt(neckTarget, true);

    // Elbows: the shoulders turn to them, the upper arms share one length.
    CVector3 elbow[2];
    const int armSet[2] = {kSegLUArm, kSegRUArm};
    for (int k = 0; k < 2; ++k) {
        const int set = armSet[k];
        switch (a.fit) {
            case FitForm::WK: elbow[k] = CVector3(at(set, 0).x, at(set, 0).y, at(set, 1).z); break;
            case FitForm::JW: elbow[k] = Mid(at(set, 0), at(set, 1)); break;
            default: elbow[k] = Sub(at(set, 1), CVector3(0.0f, 0.04f * s, 0.0f)); break;
        }
    }
    bone[kBoneLShoulder]->PointChildAt(elbow[0], true);
    bone[kBoneRShoulder]->PointChildAt(elbow[1], true);
    pair(kBoneLUArm, kBoneRUArm, elbow[0], elbow[1]);

    // Wrists: the forearms turn to them, then share one length.
    CVector3 wrist[2];
    const int foreSet[2] = {kSegLFArm, kSegRFArm};
    const int foreBone[2] = {kBoneLFArm, kBoneRFArm};
    for (int k = 0; k < 2; ++k) {
        const int set = foreSet[k];
        if (a.fingers) {
            if (!FingerWrist(sets, set + 2, s, wrist[k])) return -1;
        } else if (a.fit == FitForm::WK || a.fit == FitForm::JW) {
            wrist[k] = Mid(at(set, 0), at(set, 1));
        } else {
            // The back wrist marker carried onto the line from the elbow
            // through the middle of the two wrist markers.
            const CVector3 e = bone[foreBone[k]]->WorldPosition();
            CVector3 u;
            if (!Normalized(Sub(Mid(at(set, 0), at(set, 1)), e), u)) return -1;
            wrist[k] = Add(e, Scale(u, DotOf(Sub(at(set, 1), e), u)));
        }
    }
    bone[kBoneLFArm]->PointChildAt(wrist[0], true);
    bone[kBoneRFArm]->PointChildAt(wrist[1], true);
    const float fore = (DistanceOf(wrist[0], bone[kBoneLFArm]->WorldPosition()) +
                        DistanceOf(wrist[1], bone[kBoneRFArm]->WorldPosition())) * 0.5f;
    bone[kBoneLFArm]->SetLength(fore);
    bone[kBoneRFArm]->SetLength(fore);

    // Hands: back to their rest pose, or turned onto the finger markers.
    if (a.fingers) return FitFingerHands(skeleton, sets, hands, true);
    bone[kBoneLHand]->ResetToRestPose(true);
    bone[kBoneRHand]->ResetToRestPose(true);
    return RefreshFromRoot(skeleton);
}

}  // namespace SkeletonSolver
