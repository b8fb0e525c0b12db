// Bone marker assignment: matching a bone's track markers to frame markers by
// label, by the previous frame's marker, by nearness and by the pattern of
// their distances; and the two rescues: a torso bone placed from its
// neighbours, a hand re-solved with its fingers.

#include "skeleton/CBone.h"

#include "core/Matrix4x4.h"
#include "skeleton/BoneMath.h"
#include "skeleton/CMarkerSet.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CTrackSolution.h"
#include "skeleton/SkeletonTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace SkeletonSolver {
namespace {

using BoneMath::ClampLength;
using BoneMath::Conjugate;
using BoneMath::Hamilton;
using BoneMath::InBand;
using BoneMath::Sub;
using BoneMath::Transformed;

// A size class of 0 fits any other, so only two nonzero and different classes conflict: 0 against
// 3 passes, 2 against 3 does not.
bool SizeClassesConflict(const CTrackMarker& t, const CMarker& f) {
    return t.sizeClass != 0 && f.sizeClass != 0 && t.sizeClass != f.sizeClass;
}

}  // namespace

// Clears the current records alone; the previous ones stay, since AssignByPreviousMarker and
// SolveFromNeighbours read them. Frame markers are not handed back to any set here, which is what
// ReleaseMarkers does.
void CBone::ClearAssignments() {
    assignedCount = 0;
    quality = 0;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) trackMarkers[i]->current.ClearAssignment();
}

// Refuses null and conflicting size classes without touching the record. It does not check whether
// another track marker already holds f, so callers that need distinct markers must see to that.
// The frame marker's position is kept in the record, and the fit works from that value.
bool CBone::AssignMarker(CTrackMarker* t, CMarker* f) {
    if (t == nullptr || f == nullptr || SizeClassesConflict(*t, *f)) return false;
    sAssignmentRecord& a = t->current;
    const bool wasAssigned = a.assigned;
    a.frameMarkerId = f->id;
    a.frameMarkerNumber = static_cast<int>(f->number);
    a.assignedPosition = f->position;
    a.frameMarker = f;
    a.assigned = true;
    // Giving a new frame marker to an assigned track marker replaces the old one, so the count
    // rises only for a record that was free.
    if (!wasAssigned) ++assignedCount;
    return true;
}

// A root, or a bone that places its parent too, needs three markers. Other bones need two, or one
// when they have fewer than two track markers.
int CBone::MinimumMarkerCount() const {
    if (parent == nullptr || solveWithParent) return 3;
    return trackMarkers.GetSize() < 2 ? 1 : 2;
}

// Adds to the assignments already made, and the result counts those too. The first frame marker
// with the right label ends the search for a track marker, even if its size class makes
// AssignMarker refuse it.
bool CBone::AssignByMatchedLabel(const CMarkerSet& markers) {
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        CTrackMarker* t = trackMarkers[i];
        for (int k = 0; k < markers.GetSize(); ++k) {
            if (markers[k]->matchedLabel != t->id) continue;
            AssignMarker(t, markers[k]);
            break;
        }
    }
    return assignedCount >= MinimumMarkerCount();
}

bool CBone::AssignByPreviousMarker(const CMarkerSet& markers) {
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        CTrackMarker* t = trackMarkers[i];
        // A record that is not assigned still takes part when it holds a nonzero marker number; it
        // is passed over only when it has neither.
        if (!t->previous.assigned && t->previous.frameMarkerNumber == 0) continue;
        const auto wanted = static_cast<std::uint32_t>(t->previous.frameMarkerNumber);
        for (int k = 0; k < markers.GetSize(); ++k) {
            if (markers[k]->number != wanted) continue;
            AssignMarker(t, markers[k]);
            break;
        }
    }
    return assignedCount >= MinimumMarkerCount();
}

// Gives free track markers the nearest frame marker around their worldPosition, so those positions
// must be up to date before the call. Track markers choose in index order: an earlier one can take
// a marker that lies closer to a later one. True means that at least one was added, not that the
// minimum is reached.
bool CBone::AddNearbyMarkers(const CMarkerSet& markers) {
    if (assignedCount >= trackMarkers.GetSize()) return false;
    auto heldByThisBone = [&](const CMarker* f) {
        for (int i = 0; i < trackMarkers.GetSize(); ++i) {
            const sAssignmentRecord& a = trackMarkers[i]->current;
            if (a.assigned && a.frameMarker == f) return true;
        }
        return false;
    };
    // Squared, because it is compared with squared distances: 0.05 becomes 0.0025.
    constexpr float kLimit = 0.05f * 0.05f;
    bool added = false;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        CTrackMarker* t = trackMarkers[i];
        if (t->current.assigned) continue;
        // FindNearest within 0.05 m, passing over markers this bone holds.
        CMarker* best = nullptr;
        float bestDistance = 0.0f;
        for (int k = 0; k < markers.GetSize(); ++k) {
            CMarker* f = markers[k];
            // Tested afresh for each track marker, so a frame marker handed out earlier in this
            // loop is not handed out again.
            if (heldByThisBone(f)) continue;
            const float d = SquaredDistance3(f->position, t->worldPosition);
            if (d == 0.0f) {
                best = f;
                break;
            }
            if (d <= kLimit && (best == nullptr || bestDistance > d)) {
                best = f;
                bestDistance = d;
            }
        }
        // If the size class refuses the nearest marker, the next nearest is not tried and the
        // track marker stays free.
        if (best != nullptr && AssignMarker(t, best)) added = true;
    }
    return added;
}

// Finds the bone by the shape its markers form, without using its pose, except that a single
// marker is sought within 0.2 of its expected place and needs a solved parent. Two markers are
// matched by one distance; three or more by a triangle, with a fourth added if found. Track
// markers beyond the first four in the chosen order are left alone.
bool CBone::AssignByDistances(const CMarkerSet& markers, float tolerance, bool reverse) {
    const int n = trackMarkers.GetSize();
    if (n == 1) {
        if (parent == nullptr || !parent->solved) return false;
        CMarker* f = markers.FindNearest(trackMarkers[0]->worldPosition, 0.2f);
        return f != nullptr && AssignMarker(trackMarkers[0], f) && assignedCount >= MinimumMarkerCount();
    }
    if (markers.GetSize() < 2 || n < 2) return false;

    // With reverse set the pattern is read from the last track marker backwards: for n = 4, T[0]
    // to T[3] are track markers 3, 2, 1, 0. For n = 5 they are 4, 3, 2, 1.
    auto place = [&](int k) { return reverse ? n - 1 - k : k; };
    CTrackMarker* T[4] = {trackMarkers[place(0)], trackMarkers[place(1)], n >= 3 ? trackMarkers[place(2)] : nullptr,
                          n >= 4 ? trackMarkers[place(3)] : nullptr};
    const bool useLast = trackCounter > 0;
    auto distance = [&](int a, int b) {
        const int pa = place(a);
        const int pb = place(b);
        // PairDistance is asked with the smaller index first, whichever way the pattern is read.
        return pa < pb ? trackMarkers.PairDistance(pa, pb, useLast) : trackMarkers.PairDistance(pb, pa, useLast);
    };
    const float D01 = distance(0, 1);
    const float D02 = n >= 3 ? distance(0, 2) : 0.0f;
    const float D12 = n >= 3 ? distance(1, 2) : 0.0f;
    const float D03 = n >= 4 ? distance(0, 3) : 0.0f;
    const float D13 = n >= 4 ? distance(1, 3) : 0.0f;
    const float D23 = n >= 4 ? distance(2, 3) : 0.0f;
    auto band = [&](const CMarker* a, const CMarker* b, float d) {
        return InBand(SquaredDistance3(a->position, b->position), d, tolerance);
    };
    auto find = [&](const CMarker* from, float d) { return markers.FindAtDistance(from->position, d, tolerance); };
    auto done = [&] { return assignedCount >= MinimumMarkerCount(); };
    // The fourth marker for a found triangle; the triangle counts either way.
    auto findFourth = [&](CMarker* p0, CMarker* p1, CMarker* p2) {
        auto distinct = [&](const CMarker* z) { return z != nullptr && z != p0 && z != p1 && z != p2; };
        // A search by distance yields one marker, which may be the wrong one on that sphere, so
        // the fourth is sought from each corner in turn. A find from p0 is checked against p1, one
        // from p1 against p2, one from p2 against p0. It must also be none of the three corners.
        CMarker* z = find(p0, D03);
        if (!(distinct(z) && band(z, p1, D13))) {
            z = find(p1, D13);
            if (!(distinct(z) && band(z, p2, D23))) {
                z = find(p2, D23);
                if (!(distinct(z) && band(z, p0, D03))) z = nullptr;
            }
        }
        if (z != nullptr) AssignMarker(T[3], z);
    };

    // Kept by the thread for its next bones, so that the search allocates only
    // while it meets more pairs than ever before.
    thread_local CMarkerSet pairs(false);
    const int pairCount = markers.CollectPairsAtDistance(pairs, D01, tolerance);
    // One distance cannot tell the two ends apart, so the first pair is taken in the order it was
    // collected. TrySwapTwoMarkers, which Fit runs when refine is set, can exchange them later.
    if (pairCount > 0 && n == 2) {
        AssignMarker(T[0], pairs[0]);
        AssignMarker(T[1], pairs[1]);
        return done();
    }
    // The pairs lie flat in the set, pair p at 2p and 2p + 1. Either end may be T[0], so both
    // readings are tried. With D01 = 0.10, D02 = 0.15 and D12 = 0.08, a marker 0.15 from v and
    // 0.08 from u makes v T[0]; one 0.15 from u and 0.08 from v makes u T[0]. The first triangle
    // that fits ends the search, even when size classes then refuse some of its markers.
    for (int p = 0; p < pairCount && n >= 3; ++p) {
        CMarker* v = pairs[2 * p];
        CMarker* u = pairs[2 * p + 1];
        CMarker* a = find(v, D02);
        if (a != nullptr && a != v && a != u && band(a, u, D12)) {
            AssignMarker(T[0], v);
            AssignMarker(T[1], u);
            AssignMarker(T[2], a);
            if (n >= 4) findFourth(v, u, a);
            return done();
        }
        CMarker* c = find(u, D02);
        if (c != nullptr && c != u && c != v && band(c, v, D12)) {
            AssignMarker(T[0], u);
            AssignMarker(T[1], v);
            AssignMarker(T[2], c);
            if (n >= 4) findFourth(u, v, c);
            return done();
        }
        // T[2] may be hidden, so the same pair is tried with T[3] as the third corner, again in
        // both readings.
        if (n >= 4) {
            CMarker* x = find(u, D03);
            if (x != nullptr && x != u && x != v && x != c && band(x, v, D13)) {
                AssignMarker(T[0], u);
                AssignMarker(T[1], v);
                AssignMarker(T[3], x);
                return done();
            }
            CMarker* y = find(v, D03);
            if (y != nullptr && y != v && y != u && y != c && band(y, u, D13)) {
                AssignMarker(T[0], v);
                AssignMarker(T[1], u);
                AssignMarker(T[3], y);
                return done();
            }
        }
    }
    // The fallbacks below both use T[3], so three track markers have nothing more to try.
    if (n < 4) return false;
    // Fallbacks without T1, then without T0.
    struct Fallback {
        // The pair is T[first] and T[second] at pairDistance; fromFirst and toSecond are their
        // distances to T[3]. The first entry thus seeks T[0], T[2], T[3] and the second T[1],
        // T[2], T[3].
        float pairDistance, fromFirst, toSecond;
        int first, second;
    };
    for (const Fallback& fb : {Fallback{D02, D03, D23, 0, 2}, Fallback{D12, D13, D23, 1, 2}}) {
        const int count = markers.CollectPairsAtDistance(pairs, fb.pairDistance, tolerance);
        for (int p = 0; p < count; ++p) {
            CMarker* w = pairs[2 * p];
            CMarker* x = pairs[2 * p + 1];
            // As above, the ends of a pair are not known, so each is tried as T[first].
            for (auto [a, b] : {std::pair{w, x}, std::pair{x, w}}) {
                CMarker* z = find(a, fb.fromFirst);
                if (z != nullptr && z != w && z != x && band(z, b, fb.toSecond)) {
                    AssignMarker(T[fb.first], a);
                    AssignMarker(T[fb.second], b);
                    AssignMarker(T[3], z);
                    return done();
                }
            }
        }
    }
    return false;
}

// Puts the held frame markers back into the set so that other bones can take them, and leaves the
// bone with no count and no quality. The marker goes into the set before its record is cleared,
// because the record is where the pointer is read from.
void CBone::ReleaseMarkers(CMarkerSet& markers) {
    quality = 0;
    if (assignedCount > 0) {
        for (int i = 0; i < trackMarkers.GetSize(); ++i) {
            sAssignmentRecord& a = trackMarkers[i]->current;
            if (!a.assigned || a.frameMarker == nullptr) continue;
            markers.Add(a.frameMarker);
            a.ClearAssignment();
        }
    }
    assignedCount = 0;
}

// Averages seen minus expected position over the held markers: differences of 0.01 and 0.03 along
// x give 0.02. With none held it returns false and leaves out as it was.
bool CBone::MeanMarkerOffset(CVector3& out) const {
    CVector3 sum;
    int n = 0;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        const CTrackMarker* t = trackMarkers[i];
        if (!t->current.assigned || t->current.frameMarker == nullptr) continue;
        const CVector3 d = Sub(t->current.assignedPosition, t->worldPosition);
        sum = CVector3(sum.x + d.x, sum.y + d.y, sum.z + d.z);
        ++n;
    }
    if (n == 0) return false;
    out = CVector3(sum.x / n, sum.y / n, sum.z / n);
    return true;
}

// Takes the motion of three neighbours' markers since the previous frame as that of a rigid body
// and applies it to this bone. One of the first two types is enough, typeA being preferred; typeC
// and typeD must both be solved. As the motion runs from the previous frame to this one,
// worldMatrix must still hold the earlier pose. A refusal by the joint limits comes after poses
// were written, and nothing is put back here.
bool CBone::SolveFromNeighbours(int typeA, int typeB, int typeC, int typeD) {
    if (skeleton == nullptr) return false;
    const CBone* a = skeleton->bones.FindBoneExact(typeA);
    const CBone* b = skeleton->bones.FindBoneExact(typeB);
    const CBone* c = skeleton->bones.FindBoneExact(typeC);
    const CBone* d = skeleton->bones.FindBoneExact(typeD);
    const bool aSolved = a != nullptr && a->solved;
    const bool bSolved = b != nullptr && b->solved;
    if ((!aSolved && !bSolved) || c == nullptr || !c->solved || d == nullptr || !d->solved) return false;
    // The first own marker assigned now and in the previous frame.
    auto motion = [](const CBone* bone, CVector3& before, CVector3& now) {
        for (int i = 0; i < bone->trackMarkers.GetSize(); ++i) {
            const CTrackMarker* t = bone->trackMarkers[i];
            if (t->current.assigned && t->previous.assigned) {
                before = t->previous.assignedPosition;
                now = t->current.assignedPosition;
                return true;
            }
        }
        return false;
    };
    CVector3 p1, q1, p2, q2, p3, q3;
    if (!motion(aSolved ? a : b, p1, q1) || !motion(c, p2, q2) || !motion(d, p3, q3)) return false;
    Quaternion r;
    QuaternionFromUpAndHeadingPairs(r, Sub(p1, p2), Sub(p1, p3), Sub(q1, q2), Sub(q1, q3));
    // The joint moves by the mean shift of the three markers: shifts of 0.03, 0.03 and 0 along x
    // move it by 0.02. The rotation r goes into the orientation alone.
    const CVector3 t((q1.x + q2.x + q3.x - p1.x - p2.x - p3.x) / 3.0f,
                     (q1.y + q2.y + q3.y - p1.y - p2.y - p3.y) / 3.0f,
                     (q1.z + q2.z + q3.z - p1.z - p2.z - p3.z) / 3.0f);
    Quaternion current;
    QuaternionFromMatrix4x4(current, worldMatrix);
    const Quaternion world = Hamilton(r, current);
    const CVector3 here = WorldPosition();
    const CVector3 joint(here.x + t.x, here.y + t.y, here.z + t.z);
    if (parent == nullptr) {
        position = joint;
        orientation = world;
    } else {
        // The parent is turned from a known start, identity, to point at the joint. Both matrices
        // are refreshed first so that PointChildAt works from that start and not from the old
        // pose.
        if (solveWithParent) {
            parent->orientation.SetIdentity();
            parent->UpdateWorldMatrix(false);
            UpdateWorldMatrix(false);
            parent->PointChildAt(joint, true);
            if (!parent->CheckJointLimits(1.0f)) return false;
        }
        if (solveJointPosition && canSolvePosition) {
            float inverse[16];
            InvertAffine4x4(inverse, parent->worldMatrix);
            position = ClampLength(Transformed(joint, inverse), restOffset);
        } else {
            position = restOffset;
        }
        Quaternion parentRotation;
        QuaternionFromMatrix4x4(parentRotation, parent->worldMatrix);
        // The parent's rotation is taken out of the world rotation: 50 degrees under a parent
        // turned 30 about the same axis leaves 20. This must come after the parent was turned
        // above, and before the limits, which test the local orientation.
        orientation = Hamilton(Conjugate(parentRotation), world);
        if (!CheckJointLimits(1.0f)) return false;
    }
    UpdateWorldMatrix(false);
    for (int i = 0; i < children.GetSize(); ++i) children[i]->UpdateWorldMatrix(true);
    UpdateTrackMarkers(true);
    return true;
}

}  // namespace SkeletonSolver

namespace SkeletonSolver {
namespace {

// Fills cands up to count with the markers of group nearest to centre that it
// does not hold yet, none farther than limit from centre; the markers taken
// are appended to taken. False when the group cannot fill it so.
bool FillNearCentre(CMarkerSet& cands, const CMarkerSet* group, const CVector3& centre, int count, float limit,
                    CMarkerSet& taken) {
    // Emptied before the early returns, so the caller never finds markers of an earlier call in
    // it. On false, cands is unchanged.
    taken.RemoveAll();
    if (cands.GetSize() >= count) return true;
    if (group == nullptr) return false;
    CMarkerSet sorted(false);
    for (int k = 0; k < group->GetSize(); ++k) {
        bool held = false;
        for (int c = 0; c < cands.GetSize() && !held; ++c) held = cands[c] == (*group)[k];
        if (!held) sorted.Add((*group)[k]);
    }
    sorted.SortByDistance(centre);
    const int missing = count - cands.GetSize();
    if (sorted.GetSize() < missing) return false;
    // The markers are sorted by distance, so testing the last one needed covers the nearer ones.
    // With 3 of 5 present, two are missing and sorted[1] is tested.
    if (SquaredDistance3(sorted[missing - 1]->position, centre) > limit * limit) return false;
    for (int k = 0; k < missing; ++k) {
        cands.Add(sorted[k]);
        taken.Add(sorted[k]);
    }
    return true;
}

// Takes the marker out of the set, so repeated calls with one point give the nearest, then the
// second nearest, and so on. Null when none is found.
CMarker* TakeNearestInReach(CMarkerSet& set, const CVector3& point) {
    CMarker* m = set.FindNearest(point, 100.0f);
    if (m != nullptr) set.Remove(m, false);
    return m;
}

bool HeldWithFrameMarker(const CTrackMarker* t) {
    return t != nullptr && t->current.assigned && t->current.frameMarker != nullptr;
}

}  // namespace

// Gathers five frame markers, two for the hand and one for each of three fingers, deals them out
// anew by their layout and fits the four bones again. True is returned only if the summed score
// rose; otherwise the hand and fingers go back to their snapshots. A forearm improved on the way
// keeps its new fit even if the hand is refused afterwards.
bool CBone::SolveHand(CMarkerSet* markers, float time, float tolerance) {
    handCheckTime = time;
    CBone* forearm = parent;
    if (forearm == nullptr || !forearm->solved || children.GetSize() < 5 || trackMarkers.GetSize() < 2) return false;
    CBone* fingers[3] = {children[0], children[1], children[4]};
    for (CBone* f : fingers) {
        if (f->trackMarkers.IsEmpty()) return false;
    }
    // UpdateQuality gives at most 100 and the division drops the remainder, so all four must be at
    // 100: one at 90 gives 390 / 4 = 97 and the work goes on.
    if ((quality + fingers[0]->quality + fingers[1]->quality + fingers[2]->quality) / 4 >= 100) {
        handCheckPosition = WorldPosition();
        return false;
    }
    CBone* upper = forearm->parent;
    // Past this test a forearm below 80 implies an upper bone of at least 80, which is why the
    // branch below uses upper without a null test.
    if (forearm->quality < 80 && (upper == nullptr || upper->quality < 80)) return false;

    CTrackMarker* working[5] = {trackMarkers[0], trackMarkers[1], fingers[0]->trackMarkers[0],
                                fingers[1]->trackMarkers[0], fingers[2]->trackMarkers[0]};
    CMarkerSet cands(false);
    for (CTrackMarker* t : working) {
        if (HeldWithFrameMarker(t) && t->bone->solved) cands.Add(t->current.frameMarker);
    }
    if (cands.GetSize() < 2) return false;
    // The square of the height ratio, as it scales squared distances: a skeleton at 0.9 of the
    // reference height gives 0.81. At h = 1 the 4.0e-4 below stands for 0.02 and reach is 0.2.
    const float h = skeleton != nullptr ? (skeleton->height / kReferenceHeight) * (skeleton->height / kReferenceHeight) : 1.0f;
    if (cands.GetSize() == 5) {
        float worst = 0.0f;
        for (CTrackMarker* t : working) worst = std::fmax(worst, SquaredDistance3(t->worldPosition, t->current.assignedPosition));
        if (worst < 4.0e-4f * h) {
            handCheckPosition = WorldPosition();
            return false;
        }
    }
    CVector3 centre;
    for (CTrackMarker* t : working) centre = CVector3(centre.x + t->worldPosition.x, centre.y + t->worldPosition.y, centre.z + t->worldPosition.z);
    centre = CVector3(centre.x / 5.0f, centre.y / 5.0f, centre.z / 5.0f);
    const float reach = std::sqrt(0.04f * h);
    CMarkerSet taken(false);

    if (forearm->quality < 80) {
        if (upper->trackMarkers.IsEmpty() || !HeldWithFrameMarker(upper->trackMarkers[0])) return false;
        for (int i = 0; i < 2 && i < forearm->trackMarkers.GetSize(); ++i) {
            if (HeldWithFrameMarker(forearm->trackMarkers[i])) cands.Add(forearm->trackMarkers[i]->current.frameMarker);
        }
        // Seven are wanted: five for hand and fingers and two for the forearm. The forearm's two
        // are taken out again below, which leaves the five.
        if (!FillNearCentre(cands, markers, centre, 7, reach, taken) || cands.GetSize() < 7 ||
            forearm->trackMarkers.GetSize() < 2) {
            return false;
        }
        // Kept by the thread for its next tries.
        thread_local CTrackSolution before;
        thread_local CTrackSolution after;
        before.Capture(*forearm);
        forearm->ClearAssignments();
        const CVector3 elbowMarker = upper->trackMarkers[0]->current.assignedPosition;
        // The nearest to the upper bone's marker goes to the forearm's track marker 1, the second
        // nearest to track marker 0.
        CMarker* l = TakeNearestInReach(cands, elbowMarker);
        CMarker* m = TakeNearestInReach(cands, elbowMarker);
        forearm->AssignMarker(forearm->trackMarkers[0], m);
        forearm->AssignMarker(forearm->trackMarkers[1], l);
        const bool better = forearm->FitToAssignedMarkers(false, 1.0f) &&
                            (after.Capture(*forearm), after.Score(false) > before.Score(false));
        if (!better) {
            before.ApplyTo(*forearm);
            forearm->UpdateTrackMarkers(false);
            return false;
        }
    }
    if (forearm->trackMarkers.IsEmpty() || !HeldWithFrameMarker(forearm->trackMarkers[0])) return false;
    if (cands.GetSize() < 5) {
        CMarkerSet more(false);
        if (!FillNearCentre(cands, markers, centre, 5, reach, more)) return false;
        taken.RemoveAll();
        taken.Append(more);
    }
    if (cands.GetSize() <= 4) return false;

    CBone* four[4] = {this, fingers[0], fingers[1], fingers[2]};
    const bool withFingers = skeleton != nullptr && !skeleton->excludeFingers;
    std::unique_ptr<CTrackSolution> before[4];
    int beforeScore = 0;
    for (int k = 0; k < 4; ++k) {
        before[k] = std::make_unique<CTrackSolution>(*four[k]);
        beforeScore += before[k]->Score(withFingers);
    }
    CMarker* F = TakeNearestInReach(cands, forearm->trackMarkers[0]->current.frameMarker->position);
    CMarker* G = F != nullptr ? TakeNearestInReach(cands, F->position) : nullptr;
    CMarker* H = F != nullptr ? TakeNearestInReach(cands, F->position) : nullptr;
    CMarker* I = G != nullptr ? TakeNearestInReach(cands, G->position) : nullptr;
    CMarker* J = cands.IsEmpty() ? nullptr : cands[0];
    if (F == nullptr || G == nullptr || H == nullptr || I == nullptr || J == nullptr) return false;
    float inverse[16];
    InvertAffine4x4(inverse, worldMatrix);
    auto local = [&](const CMarker* m) { return Transformed(m->position, inverse); };
    if (local(H).y < local(J).y - 0.01f) {
        const CVector3 f = F->position;
        if (SquaredDistance3(I->position, f) > SquaredDistance3(J->position, f)) {
            std::swap(H, J);
        } else {
            CMarker* h0 = H;
            H = I;
            I = J;
            J = h0;
        }
    }
    if (std::fabs(local(J).x) > std::fabs(local(I).x)) std::swap(I, J);

    for (CBone* b : four) b->ClearAssignments();
    AssignMarker(trackMarkers[0], H);
    AssignMarker(trackMarkers[1], F);
    fingers[0]->AssignMarker(fingers[0]->trackMarkers[0], J);
    fingers[1]->AssignMarker(fingers[1]->trackMarkers[0], I);
    fingers[2]->AssignMarker(fingers[2]->trackMarkers[0], G);
    bool fitted = true;
    for (CBone* b : four) {
        // The hand comes first, because its result moves the fingers that are fitted next. The
        // time step of 100 multiplies the rotation rate factor by 1.0e8 in CheckRotationRate, so a
        // large turn is not refused for its speed.
        const int code = b->Fit(100.0f, tolerance, false, false);
        b->SetSolveResult(code == 0, 9, code);
        if (code != 0) {
            fitted = false;
            break;
        }
    }
    if (fitted) {
        int afterScore = 0;
        for (CBone* b : four) afterScore += CTrackSolution(*b).Score(withFingers);
        if (afterScore > beforeScore) {
            if (markers != nullptr) {
                // Extra markers leave the frame's set only once the new result is kept; after a
                // failure they remain there for other bones.
                for (int k = 0; k < taken.GetSize(); ++k) markers->Remove(taken[k], false);
            }
            handCheckPosition = WorldPosition();
            return true;
        }
    }
    for (int k = 0; k < 4; ++k) {
        before[k]->ApplyTo(*four[k]);
        four[k]->UpdateTrackMarkers(false);
    }
    return false;
}

}  // namespace SkeletonSolver
