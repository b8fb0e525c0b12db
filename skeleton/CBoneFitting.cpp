// Bone fitting: the pose of one bone from its assigned markers, the checks
// that accept or refuse it, and the quality of the result.

#include "skeleton/CBone.h"

#include "core/Matrix4x4.h"
#include "skeleton/BoneMath.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CTrackSolution.h"
#include "skeleton/SkeletonTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace SkeletonSolver {
namespace {

using BoneMath::ClampLength;
using BoneMath::Conjugate;
using BoneMath::Dot;
using BoneMath::Hamilton;
using BoneMath::Rotated;
using BoneMath::Sub;
using BoneMath::Transformed;

// Size of the fixed array in AssignedMarkers; assigned markers past the 64th are left out of the
// fit.
constexpr int kMaxFitMarkers = 64;

bool Finite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The assigned markers of a bone: own markers first, then borrowed ones
// whose linked marker is assigned.
struct AssignedMarkers {
    const CTrackMarker* markers[kMaxFitMarkers];
    int count = 0;

    // Stores pointers to the bone's track markers, so it must not outlive them, and later changes
    // to their records show through it.
    explicit AssignedMarkers(const CBone& bone) {
        const int total = bone.trackMarkers.GetSize() + bone.borrowedMarkers.GetSize();
        for (int i = 0; i < total && count < kMaxFitMarkers; ++i) {
            const CTrackMarker* m = bone.TrackMarkerAt(i);
            if (m->AssignmentRecord().assigned) markers[count++] = m;
        }
    }
    const CVector3& Offset(int i) const { return markers[i]->offset; }
    const CVector3& Observed(int i) const { return markers[i]->AssignmentRecord().assignedPosition; }
};

// Needs a parent, and reads its world matrix, so that matrix must be up to date whenever the
// parent was turned.
Quaternion ParentRotation(const CBone& bone) {
    Quaternion q;
    QuaternionFromMatrix4x4(q, bone.parent->worldMatrix);
    return q;
}

}  // namespace

// The marker count picks the method: triangles for three or more where the joint may move, two
// markers around a known joint, or one marker seen from a solved parent. The pose is written
// before limits and number checks run, so false can leave it changed; Fit and TrySwapTwoMarkers
// put it back. If markers exist but no rotation or joint can be drawn from them, the pose stays as
// it is and the result is still true.
bool CBone::FitToAssignedMarkers(bool recursive, float tolerance) {
    if (!canSolvePosition && !canSolveOrientation) return false;
    const AssignedMarkers assigned(*this);
    const int e = assigned.count;
    if (e == 0) return false;

    bool haveWorld = false;  // W from triangles or from two markers
    Quaternion world;
    bool haveLocal = false;  // from one marker, in the parent's frame
    Quaternion local;
    if (canSolveOrientation) {
        // This branch uses only differences between markers, so it needs no joint position. A bone
        // whose joint is fixed to its parent goes to the two-marker branch instead, even with
        // three markers.
        if (e >= 3 && (parent == nullptr || solveJointPosition)) {
            int n = 0;
            // Each choice of three markers gives one rotation: 4 markers give 4, 5 give 10.
            for (int i = 0; i < e; ++i) {
                for (int j = i + 1; j < e; ++j) {
                    for (int k = j + 1; k < e; ++k) {
                        const CVector3 aRest = Sub(assigned.Offset(j), assigned.Offset(i));
                        const CVector3 bRest = Sub(assigned.Offset(k), assigned.Offset(i));
                        const CVector3 aObs = Sub(assigned.Observed(j), assigned.Observed(i));
                        const CVector3 bObs = Sub(assigned.Observed(k), assigned.Observed(i));
                        Quaternion q;
                        // The longer edge leads as the up direction, since the same marker error
                        // turns a long edge less than a short one.
                        if (Dot(aRest, aRest) > Dot(bRest, bRest)) {
                            QuaternionFromUpAndHeadingPairs(q, aRest, bRest, aObs, bObs);
                        } else {
                            QuaternionFromUpAndHeadingPairs(q, bRest, aRest, bObs, aObs);
                        }
                        ++n;
                        if (n == 1) {
                            world = q;
                        } else {
                            // A running mean: the second rotation gets weight 1/2, the third 1/3,
                            // so that each triangle counts about equally.
                            QuaternionSlerp(world, world, q, 1.0f / static_cast<float>(n));
                        }
                    }
                }
            }
            haveWorld = true;
        } else if (e < 2) {
            if (parent != nullptr && parent->solved) {
                float inverse[16];
                InvertAffine4x4(inverse, parent->worldMatrix);
                // The direction from the joint to the marker in the parent's frame. One marker
                // fixes only where the bone points, so the shortest arc is used.
                const CVector3 v = Sub(Transformed(assigned.Observed(0), inverse), position);
                QuaternionFromVectors(local, assigned.Offset(0), v, nullptr);
                haveLocal = true;
            }
        } else {
            const int total = trackMarkers.GetSize() + borrowedMarkers.GetSize();
            const CTrackMarker* m1 = total < 3 ? TrackMarkerAt(0) : assigned.markers[0];
            const CTrackMarker* m2 = total < 3 ? TrackMarkerAt(1) : assigned.markers[1];
            if (m1->AssignmentRecord().assigned && m2->AssignmentRecord().assigned) {
                // A child's joint comes from the parent's matrix and not its own, because the
                // parent may have moved since this bone was last updated.
                const CVector3 joint = parent != nullptr ? Transformed(position, parent->worldMatrix) : WorldPosition();
                const bool firstIsUp = Dot(m1->offset, m1->offset) > Dot(m2->offset, m2->offset);
                const CTrackMarker* up = firstIsUp ? m1 : m2;
                const CTrackMarker* heading = firstIsUp ? m2 : m1;
                if (IsFinger()) {
                    // A finger's two markers lie nearly along it: its roll is
                    // not seen, the heading marker would only add noise to it.
                    // The finger turns by the shortest arc that points the
                    // farther marker at where it is seen and keeps its roll.
                    Quaternion now;
                    QuaternionFromMatrix4x4(now, worldMatrix);
                    Quaternion swing;
                    QuaternionFromVectors(swing, Rotated(up->offset, now),
                                          Sub(up->AssignmentRecord().assignedPosition, joint), nullptr);
                    world = Hamilton(swing, now);
                } else {
                    QuaternionFromUpAndHeadingPairs(world, up->offset, heading->offset,
                                                    Sub(up->AssignmentRecord().assignedPosition, joint),
                                                    Sub(heading->AssignmentRecord().assignedPosition, joint));
                }
                haveWorld = true;
            }
        }
    }

    bool haveJoint = false;
    CVector3 joint;
    if ((parent == nullptr || solveJointPosition || solveWithParent) && canSolvePosition && e > 2) {
        Quaternion w;
        if (haveWorld) w = world;
        for (int i = 0; i < e; ++i) {
            // Each marker gives its own estimate of the joint, and the mean is used. With no
            // rotation, an offset of (0, 0.1, 0) seen at (1, 0.6, 0) puts the joint at (1, 0.5,
            // 0).
            const CVector3 estimate = Sub(assigned.Observed(i), Rotated(assigned.Offset(i), w));
            joint.x += estimate.x;
            joint.y += estimate.y;
            joint.z += estimate.z;
        }
        joint = CVector3(joint.x / e, joint.y / e, joint.z / e);
        haveJoint = true;
    }

    if (haveWorld || haveJoint) {
        if (parent == nullptr) {
            if (haveJoint) position = joint;
            if (haveWorld) orientation = world;
        } else {
            if (haveJoint && solveWithParent) {
                // The parent is turned first, because the local position and orientation below are
                // worked out from its new matrix.
                parent->orientation.SetIdentity();
                parent->UpdateWorldMatrix(false);
                UpdateWorldMatrix(false);
                parent->PointChildAt(joint, true);
                if (!parent->CheckJointLimits(tolerance)) return false;
            }
            // A joint that may not move by itself is put back at its rest offset. If it may move
            // but fewer than three markers were seen, the position is left unchanged.
            if (!solveJointPosition || !canSolvePosition) {
                position = restOffset;
            } else if (haveJoint) {
                float inverse[16];
                InvertAffine4x4(inverse, parent->worldMatrix);
                position = ClampLength(Transformed(joint, inverse), restOffset);
            }
            if (haveWorld) orientation = Hamilton(Conjugate(ParentRotation(*this)), world);
            if (!CheckJointLimits(tolerance)) return false;
        }
    } else if (haveLocal) {
        position = restOffset;
        orientation = local;
        if (!CheckJointLimits(tolerance)) return false;
    }
    // Degenerate markers (coincident, zero offsets) give values that are no
    // numbers; such a pose is no fit.
    if (!Finite(position) || !Finite(orientation)) return false;
    // When the parent was turned too, bad numbers in its pose must also refuse the fit.
    if (parent != nullptr && solveWithParent && (!Finite(parent->position) || !Finite(parent->orientation))) {
        return false;
    }
    // The order matters: marker positions follow from the matrices, and residuals from the marker
    // positions. CheckResiduals and UpdateQuality then rely on those residuals.
    UpdateWorldMatrix(recursive);
    UpdateTrackMarkers(recursive);
    UpdateResiduals(recursive);
    return true;
}

// Runs the checks in turn and returns 0 with the new pose in place, or a negative code with the
// old pose restored: -6 repeated assignment, -1 marker distances, -2 no pose, -7 joint too far, -4
// residuals, -5 turned too fast. Assignments are not restored, so a swap made under refine stays
// even when a later check fails.
int CBone::Fit(float timeStep, float tolerance, bool skipRepeated, bool refine) {
    struct Saved {
        CVector3 position;
        Quaternion orientation;
        float matrix[16];
    };
    auto save = [](const CBone& b) {
        Saved s{b.position, b.orientation, {}};
        std::memcpy(s.matrix, b.worldMatrix, sizeof(s.matrix));
        return s;
    };
    // The matrix is copied back and not recomputed, then the markers are brought in line with it.
    auto restore = [](CBone& b, const Saved& s) {
        b.position = s.position;
        b.orientation = s.orientation;
        std::memcpy(b.worldMatrix, s.matrix, sizeof(s.matrix));
        b.UpdateTrackMarkers(false);
    };
    const Saved mine = save(*this);
    const bool withParent = solveWithParent && parent != nullptr;
    // Without a parent to restore, the bone's own state merely fills the variable; it is used only
    // when withParent is set.
    const Saved parents = withParent ? save(*parent) : mine;

    int code;
    // SetSolveResult remembers failed assignments, so with skipRepeated a known failure costs no
    // new fit.
    if (skipRepeated && assignedCount > 0 && trackMarkers.IsAssignmentRemembered(assignedCount)) {
        code = -6;
    } else if (!trackMarkers.CheckPairDistances(assignedCount)) {
        code = -1;
    } else if (!FitToAssignedMarkers(false, tolerance)) {
        code = -2;
    } else {
        // Comes before the joint check because a swap changes the pose. Its result can be ignored:
        // the pose is either the better one or the one from before.
        if (refine) TrySwapTwoMarkers();
        code = CheckJointDistance() ? 0 : -7;
    }

    float k = 1.0f;
    if (trackCounter > 0 && !IsFinger()) {
        // A bone tracked for long is granted larger residuals: up to 10 the factor is 1, at 20 it
        // is 1.25, and from 30 on it stays at 1.5.
        if (trackCounter > 10) k = 1.0f + std::min(static_cast<float>(trackCounter - 10) / 40.0f, 0.5f);
        if (parent != nullptr) {
            bool anchored = false;
            // Looks from this bone upwards, leaving out the root, for one with at least three
            // track markers. Without one, and with the root holding fewer than three frame
            // markers, k grows by 0.4, for instance from 1.5 to 1.9.
            for (const CBone* b = this; b != nullptr && b->parent != nullptr && !anchored; b = b->parent) {
                anchored = b->trackMarkers.GetSize() >= 3;
            }
            if (!anchored) {
                const CBone* root = skeleton != nullptr ? skeleton->bones.FindBoneExact(1) : nullptr;
                int held = 0;
                if (root != nullptr) {
                    for (int i = 0; i < root->trackMarkers.GetSize(); ++i) {
                        const sAssignmentRecord& a = root->trackMarkers[i]->current;
                        if (a.assigned && a.frameMarker != nullptr) ++held;
                    }
                }
                if (root == nullptr || root->assignedCount < 3 || held < 3) k += 0.4f;
            }
        }
        if (parent != nullptr && !children.IsEmpty()) {
            CVector3 u;
            NormalizeVector3(u, children[0]->restOffset);
            // The squared distance of two unit vectors is 2 - 2cos, so above 2 means that the bone
            // is bent more than 90 degrees from rest.
            if (SquaredDistance3(Rotated(u, orientation), u) > 2.0f) k += 0.3f;
        }
    }

    if (code == 0) {
        if (!trackMarkers.CheckResiduals(assignedCount, k)) {
            code = -4;
        } else if (CheckRotationRate(timeStep)) {
            return 0;
        } else {
            code = -5;
        }
    }
    if (withParent) restore(*parent, parents);
    restore(*this, mine);
    return code;
}

// Closes a solve attempt. On success the new pose is passed to the bones below and counted; on
// failure the bone, and its parent if solved together, go back to the skeleton's solvedPose. It
// belongs directly after Fit, whose residuals UpdateQuality reads here.
void CBone::SetSolveResult(bool isSolved, int stage, int code) {
    solved = isSolved;
    const bool withParent = solveWithParent && parent != nullptr;
    if (isSolved) {
        CBone* moved = withParent ? parent : this;
        // When tracking has not started, the whole branch below is moved at once. For a tracked
        // bone only the children not yet solved are moved, so that solved ones keep their fitted
        // place.
        moved->UpdateWorldMatrix(trackCounter <= 0);
        if (trackCounter > 0) {
            // Bones below that are not solved yet this frame move with it: their
            // fits start from where this bone is now, not from last frame.
            for (int i = 0; i < moved->children.GetSize(); ++i) {
                CBone* child = moved->children[i];
                if (child == this || child->solved) continue;
                child->UpdateWorldMatrix(true);
                child->UpdateTrackMarkers(true);
            }
        }
        if (skeleton != nullptr) {
            ++(IsFinger() ? skeleton->fingerBonesSolved : skeleton->bodyBonesSolved);
            skeleton->assignedMarkerCount += assignedCount;
        }
        solveStage = stage;
        if (withParent) parent->solveStage = stage;
        UpdateQuality();
        return;
    }
    // Remembered so that Fit can skip the same assignment later. Code -6 means that it is already
    // remembered.
    if (assignedCount > 0 && code != -6) trackMarkers.RememberAssignment(assignedCount);
    if (skeleton != nullptr) {
        // The parent is restored before the bone, since the bone's place in the world hangs on it.
        if (withParent) {
            skeleton->solvedPose.CopyBoneFromPose(*parent, true);
            parent->UpdateTrackMarkers(false);
        }
        skeleton->solvedPose.CopyBoneFromPose(*this, true);
        UpdateTrackMarkers(false);
    }
    for (int i = 0; i < children.GetSize(); ++i) {
        CBone* child = children[i];
        child->UpdateWorldMatrix(false);
        // The child is updated alone and its own children with all below them, so the two steps
        // together cover the whole branch.
        for (int j = 0; j < child->children.GetSize(); ++j) child->children[j]->UpdateWorldMatrix(true);
    }
    solveStage = 0;
    if (withParent) parent->solveStage = 0;
}

// The worst residual of the bone's own markers decides; borrowed markers do not count. Fingers are
// judged four times as strictly: 0.0005 gives a body bone 80 but a finger 70. With no assigned
// marker r stays 0 and the quality becomes 100, so it says nothing without a look at
// assignedCount.
void CBone::UpdateQuality() {
    float r = 0.0f;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        const sAssignmentRecord& a = trackMarkers[i]->current;
        if (a.assigned && a.residual > r) r = a.residual;
    }
    const float s = IsFinger() ? 0.25f : 1.0f;
    if (r < 1.0e-4f * s) {
        quality = 100;
    } else if (r < 4.0e-4f * s) {
        quality = 90;
    } else if (r < 0.0016f * s) {
        quality = 80;
    } else if (r < 0.0036f * s) {
        quality = 70;
    } else if (r < 0.01f * s) {
        quality = 60;
    } else if (r < 0.04f * s) {
        quality = 40;
    } else {
        quality = 0;
    }
}

// The root has no limits. A tolerance above 1 widens them, while one below 1 does not narrow them.
bool CBone::CheckJointLimits(float tolerance) const {
    if (parent == nullptr) return true;
    if (swingLimit > 0.0f) {
        CVector3 u;
        NormalizeVector3(u, children.IsEmpty() ? position : children[0]->position);
        const float limit = tolerance > 1.0f ? swingLimit * tolerance : swingLimit;
        // swingLimit is the straight distance between the bone's unit direction before and after
        // the turn, not an angle: 1.0 allows 60 degrees. Zero or less switches the test off.
        if (SquaredDistance3(Rotated(u, orientation), u) > limit * limit) return false;
    }
    // The twist test is skipped only when twistMax is negative and twistMin positive together.
    // Both at zero is a real limit that allows no twist.
    if (twistMax >= 0.0f || twistMin <= 0.0f) {
        const float t = TwistAngle(orientation);
        const float scale = tolerance > 1.0f ? tolerance : 1.0f;
        if (t > scale * twistMax || t < scale * twistMin) return false;
    }
    return true;
}

// Splits off the part of q that turns the bone about its own direction. The swing that moved
// direction a to b is turned back, and what remains is the twist, in radians from -pi to pi.
float CBone::TwistAngle(const Quaternion& q) const {
    constexpr float kPi = std::numbers::pi_v<float>;
    auto wrap = [&](float a) {
        if (a > kPi) a -= 2.0f * kPi;
        if (a < -kPi) a += 2.0f * kPi;
        return a;
    };
    CVector3 a;
    NormalizeVector3(a, children.IsEmpty() ? restOffset : children[0]->restOffset);
    const CVector3 b = Rotated(a, q);
    Quaternion swingBack;
    QuaternionFromVectors(swingBack, b, a, nullptr);
    Quaternion t;
    MultiplyQuaternions(t, q, swingBack);
    t.Normalize();
    // The clamp keeps acos defined when rounding pushes w slightly past 1. Twice acos runs from 0
    // to 2 pi, so wrap is needed: 270 degrees becomes -90.
    float angle = wrap(2.0f * std::acos(std::clamp(t.w, -1.0f, 1.0f)));
    CVector3 n(t.x, t.y, t.z);
    NormalizeVector3InPlace(n);
    // The rotation axis lies along the bone or against it. A squared distance above 2 means
    // against, and the sign flips.
    if (SquaredDistance3(a, n) > 2.0f) angle = -angle;
    return wrap(angle);
}

// Passes whenever the joint cannot move by itself or the parent is not solved, as there is then no
// place to measure from. The limit grows with the skeleton: at half the reference height it is
// half of jointDistanceFactor.
bool CBone::CheckJointDistance() const {
    if (!canSolvePosition || !solveJointPosition || parent == nullptr || !parent->solved) return true;
    const CVector3 rest = Transformed(restOffset, parent->worldMatrix);
    const float height = skeleton != nullptr ? skeleton->height : kReferenceHeight;
    const float limit = height * jointDistanceFactor / kReferenceHeight;
    return SquaredDistance3(WorldPosition(), rest) <= limit * limit;
}

bool CBone::CheckRotationRate(float timeStep) const {
    if (trackCounter <= 0 || rotationRateFactor < 0.0f) return true;
    const float steps = 100.0f * timeStep;
    const float c = rotationRateFactor * steps * steps;
    for (const CVector3& axis : {CVector3(1, 0, 0), CVector3(0, 1, 0), CVector3(0, 0, 1)}) {
        if (SquaredDistance3(Rotated(axis, orientation), Rotated(axis, previousTransform.orientation)) > c) {
            return false;
        }
    }
    return true;
}

// Two markers can be assigned the wrong way round without their distance showing it. This fits the
// exchanged pair and keeps it only if its score is higher; a tie keeps the old one. It needs a
// finished fit, since it starts from the residuals.
bool CBone::TrySwapTwoMarkers() {
    if (IsFinger() || trackMarkers.GetSize() != 2) return false;
    CTrackMarker* m0 = trackMarkers[0];
    CTrackMarker* m1 = trackMarkers[1];
    if (!m0->current.assigned || !m1->current.assigned || m0->current.frameMarker == nullptr ||
        m1->current.frameMarker == nullptr) {
        return false;
    }
    // Both markers already lie close to their place, so the second fit is not worth trying.
    if (m0->current.residual < 9.0e-4f && m1->current.residual < 9.0e-4f) return false;

    // Done before each snapshot, so that both carry the quality of their own fit.
    UpdateQuality();
    // Snapshots kept by the thread for its next tries (no allocation once
    // they are large enough).
    thread_local CTrackSolution before;
    thread_local CTrackSolution after;
    before.Capture(*this);
    const int keptQuality = quality;
    auto undo = [&] {
        before.ApplyTo(*this);
        UpdateTrackMarkers(false);
        return false;
    };
    CMarker* f0 = m0->current.frameMarker;
    CMarker* f1 = m1->current.frameMarker;
    // Needed before the exchange so that assignedCount starts from zero again. The two frame
    // markers were read out above for that reason.
    ClearAssignments();
    const bool firstTaken = AssignMarker(m0, f1);
    const bool secondTaken = AssignMarker(m1, f0);
    if (!firstTaken || !secondTaken) return undo();
    if (!FitToAssignedMarkers(false, 1.0f)) return undo();
    UpdateQuality();
    after.Capture(*this);
    const bool keep = after.Score(false) > before.Score(false);
    quality = keptQuality;
    if (keep) return true;
    return undo();
}

// For a bone that appears upside down: deals its frame markers out again as if it were turned by
// half a turn about x. True means that the assignments were renewed; the pose itself is not
// changed, so a fit has to follow.
bool CBone::RetryAssignment() {
    const float x = worldMatrix[4];
    const float y = worldMatrix[5];
    const float z = worldMatrix[6];
    // Goes on only if the direction in elements 4 to 6 points mainly down: (0.1, -0.9, 0.4) does,
    // (0, -0.5, 0.8) does not.
    if (y >= 0.0f || std::fabs(x) > std::fabs(y) || std::fabs(z) > std::fabs(y)) return false;

    float turned[16];
    MakeRotationX4x4(turned, std::numbers::pi_v<float>);
    MultiplyMatrix4x4InPlace(turned, worldMatrix);
    const int n = std::min(trackMarkers.GetSize(), 6);
    CVector3 turnedPositions[6];
    CMarker* collected[6];
    int collectedCount = 0;
    for (int i = 0; i < n; ++i) {
        turnedPositions[i] = Transformed(trackMarkers[i]->offset, turned);
        const sAssignmentRecord& a = trackMarkers[i]->current;
        if (a.assigned && a.frameMarker != nullptr) collected[collectedCount++] = a.frameMarker;
    }
    // The frame markers were collected above because this clears the records that name them.
    ClearAssignments();
    bool given[6] = {};
    for (int c = 0; c < collectedCount; ++c) {
        CMarker* f = collected[c];
        int best = -1;
        float bestDistance = 1.0e6f;
        // Each frame marker in turn takes the nearest turned position still free, so an early one
        // can take a place that a later one is closer to. A place counts as given only if
        // AssignMarker accepts it.
        for (int i = 0; i < n; ++i) {
            if (given[i]) continue;
            const float d = SquaredDistance3(turnedPositions[i], f->position);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        if (best >= 0 && AssignMarker(trackMarkers[best], f)) given[best] = true;
    }
    return true;
}

}  // namespace SkeletonSolver
