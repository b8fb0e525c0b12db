#pragma once

// The selections that the identify steps of every template share: the
// marker-count crop, highest and lowest picks, nearest picks, moving markers
// between working sets and filling the output sets. Every working set is a
// non-owning view of the caller's markers.

#include "skeleton/BoneMath.h"
#include "skeleton/CMarkerSet.h"
#include "skeleton/creator/BoneFitting.h"
#include "skeleton/creator/SegmentSets.h"

namespace SkeletonSolver {
class CBone;
class CSkeleton;
struct SkeletonTemplate;
}

namespace SkeletonSolver::Creator {

// The radius every nearest search passes (no limit in practice).
constexpr float kNearestRadius = 100.0f;

// W becomes a non-owning copy of markers. While it holds more than n, the crop
// boxes are applied in turn; past the last one only the n markers nearest in
// the X-Z plane to the highest remain. True when exactly n remain.
bool CropToCount(const CMarkerSet& markers, CMarkerSet& w, int n);

// out (emptied first) = the n highest / lowest of source, highest / lowest first.
void Highest(const CMarkerSet& source, int n, CMarkerSet& out);
void Lowest(const CMarkerSet& source, int n, CMarkerSet& out);
// out (emptied first) = the n of source farthest from the line through a and b.
void FarthestFromLine(const CMarkerSet& source, int n, const CVector3& a, const CVector3& b,
                      CMarkerSet& out);
// out (emptied first) = the n of source nearest to p, nearest first.
void NearestN(const CMarkerSet& source, const CVector3& p, int n, CMarkerSet& out);
// The marker of set nearest to p; null for an empty set.
CMarker* Nearest(const CMarkerSet& set, const CVector3& p);
// Nearest(set, p), removed from set (not deleted).
CMarker* TakeNearest(CMarkerSet& set, const CVector3& p);

float Spread(const CMarkerSet& set);
CVector3 CentroidOf(const CMarkerSet& set);
// True when a and b share a marker.
bool Overlap(const CMarkerSet& a, const CMarkerSet& b);
// Moves marker to the front / the end of set (it must be in set); a null
// marker (Nearest found none) leaves the set as it is.
void MoveToFront(CMarkerSet& set, CMarker* marker);
void MoveToEnd(CMarkerSet& set, CMarker* marker);
// Empties out and makes it a non-owning copy of source.
void FillFrom(CMarkerSet& out, const CMarkerSet& source);

// ---- Steps the body templates share (s = height / 1.8) ----

// Head: the 3 highest of upper, taken out; -8 when they spread over
// (0.5 s)^2, else 0 with their centroid.
int TakeHead(CMarkerSet& upper, float s, CMarkerSet& head, CVector3& headCentre);
// Hip: the four highest of the lowest markers (lower ascending), highest
// first, taken out; -5 when they spread over (0.8 s)^2.
int TakeHip(CMarkerSet& lower, float s, CMarkerSet& hip);
// Hand clusters: the 2n markers of upper farthest from the line through the
// two centroids, parted by their distance from the farthest (below half the
// height: its cluster A). -11 unless both hold n, both spread within
// (0.5 s)^2 and A's centroid is no lower than the head centroid minus a
// quarter of the measured height. On 0 both are taken out of upper.
int TakeHandClusters(CMarkerSet& upper, int n, const CVector3& hipCentroid, const CVector3& headCentre,
                     float s, float measured, CMarkerSet& handA, CMarkerSet& handB, CVector3& cA,
                     CVector3& cB);
// Chest order: the marker nearest to the head centroid, then those nearest to
// the left and the right hand centroid move to the end in that order. -7 when
// one marker is nearest to both hands.
int OrderChest(CMarkerSet& chest, const CVector3& headCentre, const CVector3& leftHand,
               const CVector3& rightHand);
// Head order: top (nearest to the centroid raised by 1), front (nearest to the
// centroid plus facing), the other.
void OrderHead(CMarkerSet& head, const CVector3& headCentre, const CVector3& facing);

// One leg's sets.
struct LegSets {
    CMarkerSet thigh{false};
    CMarkerSet shin{false};
    CMarkerSet foot{false};
    CMarkerSet toe{false};
};
// Parts the markers of legs A and B (taken out of them): thigh = the 2 highest,
// shin = the highest left; with toes the toe (nearest to toePoint) and the
// heel (nearest to behind); the ankle (nearest to behind) goes in front of
// the shin; the foot is what is left, the marker nearest to the side's hand
// centroid last, then the heel. -14 for a shin spread over s^2 or a leg
// without an ankle marker, -15 for a foot spread over (0.6 s)^2 or a leg
// without a toe marker (side A tested first).
int PartLegs(CMarkerSet& legA, CMarkerSet& legB, bool toes, const CVector3& toePoint,
             const CVector3& behind, const CVector3& cA, const CVector3& cB, float s, LegSets& a,
             LegSets& b);

// Lower legs (the thighs already taken out): shin = the highest left, then as
// PartLegs.
int PartLowerLegs(CMarkerSet& legA, CMarkerSet& legB, bool toes, const CVector3& toePoint,
                  const CVector3& behind, const CVector3& cA, const CVector3& cB, float s, LegSets& a,
                  LegSets& b);

// ---- Forearms and hands of the templates with forearm sets ----

// Forearms: each arm-end group gives up its last marker (wristOnly: the wrist,
// nearest to the body axis, of the finger templates) or its markers from
// place 2 on (the two wrist markers; the group keeps the two hand markers),
// and the upper marker nearest to the group's centroid joins them; both are
// found before either is taken out. -10 when both sides find one marker or a
// forearm spreads over (0.8 s)^2.
int TakeForearms(CMarkerSet& upper, CMarkerSet& handA, CMarkerSet& handB, const CVector3& cA,
                 const CVector3& cB, float s, bool wristOnly, CMarkerSet& foreA, CMarkerSet& foreB);
// The five hand markers of a finger template in their order: the knuckle
// marker farther along the hand, the one nearest to the wrist marker, the
// thumb, the index finger (nearest to the point a metre beyond the centroid,
// away from the head) and the little finger (nearest to the wrist-side
// knuckle). The farther knuckle is the one nearest to the wrist-side knuckle,
// or with chain nearest to the little finger.
void OrderFingerHand(CMarkerSet& hand, CMarker* wrist, const CVector3& centroid, const CVector3& headCentre,
                     bool chain);

// The bones a finger template's hand fit moves: the hand (whose parent, the
// forearm, it needs as well) and the first joints of the four fingers.
struct HandBones {
    CBone* hand = nullptr;
    CBone* index = nullptr;
    CBone* middle = nullptr;
    CBone* ring = nullptr;
    CBone* pinky = nullptr;
};
// False when one of them (or the hand's parent) is missing.
bool FindHandBones(CSkeleton& skeleton, int handType, HandBones& out);
// The wrist of a finger template: 0.04 s from the forearm's wrist marker
// along the hand's two knuckle markers. False when those coincide.
bool FingerWrist(const SegmentSets& sets, int handSegment, float s, CVector3& wrist);
// Turns each hand so that its knuckles point at the knuckle markers and its
// back faces away from the palm, then spreads the index, middle, ring and
// little finger joints across the hand by the knuckle markers' distances
// along the hand: measured in the turned hand (inTurnedHand) or in the
// forearm's frame at the wrist. Rebuilds the skeleton from its root. -1 when
// the hand markers give no plane or the result is not finite.
int FitFingerHands(CSkeleton& skeleton, const SegmentSets& sets, HandBones hands[2], bool inTurnedHand);

// Rebuilds the world matrices from the skeleton's first bone (which must
// exist): 0, or -1 when one of them is not finite.
int RefreshFromRoot(CSkeleton& skeleton);

// Output: the found sets by segment; side A's set of a left segment goes to the
// right one when A is the right side.
struct FoundSets {
    const CMarkerSet* bySegment[kSegmentCount] = {};
    void Side(int leftSegment, bool aIsRight, const CMarkerSet& a, const CMarkerSet& b) {
        bySegment[aIsRight ? leftSegment + 1 : leftSegment] = &a;
        bySegment[aIsRight ? leftSegment : leftSegment + 1] = &b;
    }
    void Legs(bool aIsRight, const LegSets& a, const LegSets& b, bool toes) {
        Side(kSegLThigh, aIsRight, a.thigh, b.thigh);
        Side(kSegLShin, aIsRight, a.shin, b.shin);
        Side(kSegLFoot, aIsRight, a.foot, b.foot);
        if (toes) Side(kSegLToe, aIsRight, a.toe, b.toe);
    }
};
// Fills the record's sets from found, numbering each under code, and writes
// both directions.
void WriteOutput(SegmentSets& sets, const FoundSets& found, int code, int skeletonId,
                 const CVector3& facing, const CVector3& lateral);

// True when every set of the template but Head holds its count.
bool SetCountsMatch(const SegmentSets& sets, const SkeletonTemplate& t);
// The baseline limb targets: elbows from the upper arms' first markers, wrists
// from the hands' second and third, knees from the thighs' lower markers,
// ankles from the shins' first, toes from the toe sets or the feet's first two.
void LimbTargets(const SegmentSets& sets, const SkeletonTemplate& t, const CVector3& facing,
                 const CVector3& lateral, float s, JointTargets& targets);

// The vertical of the creator's frames.
inline const CVector3 kUp(0.0f, 1.0f, 0.0f);

// Small vector arithmetic on CVector3 (Add and Sub are the solver's).
using BoneMath::Add;
using BoneMath::Sub;
inline CVector3 Scale(const CVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline CVector3 Mid(const CVector3& a, const CVector3& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}
inline float DotOf(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline CVector3 CrossOf(const CVector3& a, const CVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float LengthOf(const CVector3& v);
float DistanceOf(const CVector3& a, const CVector3& b);
// v / |v|; false (v untouched in out) when v is zero or not finite.
bool Normalized(const CVector3& v, CVector3& out);
using BoneMath::IsFinite;

}  // namespace SkeletonSolver::Creator
