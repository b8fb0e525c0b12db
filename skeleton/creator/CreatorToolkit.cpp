#include "skeleton/creator/CreatorToolkit.h"

#include "skeleton/creator/TemplateTables.h"

#include <cmath>

namespace SkeletonSolver::Creator {

bool CropToCount(const CMarkerSet& markers, CMarkerSet& w, int n) {
    w.AssignView(markers);
    for (const CropBox& box : CropBoxes()) {
        if (w.GetSize() <= n) break;
        w.KeepInsideBox(box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ);
    }
    if (w.GetSize() > n) {
        CMarkerSet top(false);
        w.SelectHighestY(top, 1);
        w.KeepNearestInXZ(n, top[0]->position);
    }
    return w.GetSize() == n;
}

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

CMarker* Nearest(const CMarkerSet& set, const CVector3& p) { return set.FindNearest(p, kNearestRadius); }

float Spread(const CMarkerSet& set) { return set.MaxSquaredDistance(); }

CVector3 CentroidOf(const CMarkerSet& set) {
    CVector3 c;
    set.Centroid(c, 0);
    return c;
}

bool Overlap(const CMarkerSet& a, const CMarkerSet& b) {
    for (int i = 0; i < a.GetSize(); ++i) {
        for (int j = 0; j < b.GetSize(); ++j) {
            if (a[i] == b[j]) return true;
        }
    }
    return false;
}

void MoveToFront(CMarkerSet& set, CMarker* marker) {
    set.Remove(marker, false);
    set.InsertAt(0, marker);
}

void MoveToEnd(CMarkerSet& set, CMarker* marker) {
    set.Remove(marker, false);
    set.Add(marker);
}

void FillFrom(CMarkerSet& out, const CMarkerSet& source) {
    out.RemoveAll();
    out.AssignRange(&source, 0, -1);
}

float LengthOf(const CVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float DistanceOf(const CVector3& a, const CVector3& b) { return LengthOf(Sub(a, b)); }

bool IsFinite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Normalized(const CVector3& v, CVector3& out) {
    const float length = LengthOf(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    out = Scale(v, 1.0f / length);
    return IsFinite(out);
}

int TakeHead(CMarkerSet& upper, float s, CMarkerSet& head, CVector3& headCentre) {
    Highest(upper, 3, head);
    if (Spread(head) > (0.5f * s) * (0.5f * s)) return -8;
    upper.RemoveItemsIn(head);
    headCentre = CentroidOf(head);
    return 0;
}

int TakeHip(CMarkerSet& lower, float s, CMarkerSet& hip) {
    hip.RemoveAll();
    hip.SetOwnsItems(false);
    const int n = lower.GetSize();
    for (int i = n - 1; i >= n - 4 && i >= 0; --i) hip.Add(lower[i]);
    lower.RemoveItemsIn(hip);
    if (Spread(hip) > (0.8f * s) * (0.8f * s)) return -5;
    return 0;
}

int TakeHandClusters(CMarkerSet& upper, int n, const CVector3& hipCentroid, const CVector3& headCentre,
                     float s, float measured, CMarkerSet& handA, CMarkerSet& handB, CVector3& cA,
                     CVector3& cB) {
    CMarkerSet far(false);
    FarthestFromLine(upper, 2 * n, hipCentroid, headCentre, far);
    if (far.GetSize() != 2 * n) return -11;
    handA.Add(far[0]);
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
    if (cA.y < headCentre.y - 0.25f * measured) return -11;
    return 0;
}

int OrderChest(CMarkerSet& chest, const CVector3& headCentre, const CVector3& leftHand,
               const CVector3& rightHand) {
    CMarker* top = Nearest(chest, headCentre);
    chest.Remove(top, false);
    CMarker* right = Nearest(chest, rightHand);
    CMarker* left = Nearest(chest, leftHand);
    if (right == left) return -7;
    chest.Remove(right, false);
    chest.Remove(left, false);
    chest.Add(top);
    chest.Add(left);
    chest.Add(right);
    return 0;
}

void OrderHead(CMarkerSet& head, const CVector3& headCentre, const CVector3& facing) {
    CMarker* top = Nearest(head, Add(headCentre, CVector3(0.0f, 1.0f, 0.0f)));
    head.Remove(top, false);
    CMarker* front = Nearest(head, Add(headCentre, facing));
    head.Remove(front, false);
    head.InsertAt(0, top);
    head.InsertAt(1, front);
}

namespace {

CMarker* TakeNearest(CMarkerSet& set, const CVector3& p) {
    CMarker* m = Nearest(set, p);
    set.Remove(m, false);
    return m;
}

}  // namespace

int PartLegs(CMarkerSet& legA, CMarkerSet& legB, bool toes, const CVector3& toePoint,
             const CVector3& behind, const CVector3& cA, const CVector3& cB, float s, LegSets& a,
             LegSets& b) {
    CMarkerSet* leg[2] = {&legA, &legB};
    LegSets* out[2] = {&a, &b};
    CMarker* heel[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        Highest(*leg[k], 2, out[k]->thigh);
        leg[k]->RemoveItemsIn(out[k]->thigh);
    }
    for (int k = 0; k < 2; ++k) {
        Highest(*leg[k], 1, out[k]->shin);
        leg[k]->RemoveItemsIn(out[k]->shin);
    }
    if (toes) {
        for (int k = 0; k < 2; ++k) {
            out[k]->toe.SetOwnsItems(false);
            out[k]->toe.Add(TakeNearest(*leg[k], toePoint));
        }
        for (int k = 0; k < 2; ++k) heel[k] = TakeNearest(*leg[k], behind);
    }
    for (int k = 0; k < 2; ++k) out[k]->shin.InsertAt(0, TakeNearest(*leg[k], behind));
    for (int k = 0; k < 2; ++k) {
        if (Spread(out[k]->shin) > s * s) return -14;
    }
    const CVector3* hand[2] = {&cA, &cB};
    for (int k = 0; k < 2; ++k) {
        FillFrom(out[k]->foot, *leg[k]);
        MoveToEnd(out[k]->foot, Nearest(out[k]->foot, *hand[k]));
        if (heel[k] != nullptr) out[k]->foot.Add(heel[k]);
    }
    for (int k = 0; k < 2; ++k) {
        if (Spread(out[k]->foot) > (0.6f * s) * (0.6f * s)) return -15;
    }
    return 0;
}

void WriteOutput(SegmentSets& sets, const FoundSets& found, int code, int skeletonId,
                 const CVector3& facing, const CVector3& lateral) {
    for (int segment = 0; segment < kSegmentCount; ++segment) {
        if (found.bySegment[segment] == nullptr) continue;
        FillFrom(sets[segment], *found.bySegment[segment]);
        AssignTemplateMarkerIDs(code, skeletonId, SegmentBone(segment), sets[segment]);
    }
    sets.facing = facing;
    sets.lateral = lateral;
}

bool SetCountsMatch(const SegmentSets& sets, const SkeletonTemplate& t) {
    for (int segment = 0; segment < kSegmentCount; ++segment) {
        if (segment == kSegHead || !HasSegment(t, segment)) continue;
        if (sets[segment].GetSize() != SegmentCount(t, segment)) return false;
    }
    return true;
}

void LimbTargets(const SegmentSets& sets, const SkeletonTemplate& t, const CVector3& facing,
                 const CVector3& lateral, float s, JointTargets& targets) {
    const auto at = [&](int segment, int i) -> const CVector3& { return sets[segment][i]->position; };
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
}

}  // namespace SkeletonSolver::Creator
