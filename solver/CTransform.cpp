/*
 * Holds the tree-wide work of the rig: validating it, laying out unknowns and residuals, moving
 * joint values in and out of the solver's vector, and scoring a candidate pose against rest values
 * and targets. Most operations handle one transform and recurse into its children, so a call on
 * the root covers the tree. CountUnknowns must run after any change of settings and before
 * anything that reads parameterBase or residualBase, because it fixes the slots. Readers and
 * writers of those slots walk them in the order it counted. Evaluation is const and works from
 * poses and world matrices passed in, leaving the stored values alone.
 */
#include "solver/CTransform.h"

#include <cmath>
#include <cstdio>

namespace Ombrel {

namespace {

// Only Euler values are angles to convert; quaternion components pass through as they are. The
// result is already in radians, so passing it in again would scale the angles a second time.
Rotation ToSolverRotation(const Rotation& record) {
    Rotation rotation = record;
    if (!rotation.isQuaternion) {
        for (int i = 0; i < 3; ++i) rotation.values[i] = DegreesToSolverRadians(record.values[i]);
    }
    return rotation;
}

// Expects Euler values already in radians. The rotation order matters only for them; a quaternion
// is returned component by component as stored.
Quaternion QuaternionOf(const Rotation& rotation, int rotationOrder) {
    if (rotation.isQuaternion) {
        return {rotation.values[0], rotation.values[1], rotation.values[2], rotation.values[3]};
    }
    return EulerToQuaternion(rotation.values.data(), rotationOrder);
}

double Length(const Vector3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

Vector3 Difference(const Vector3& a, const Vector3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double Dot(const Vector3& a, const Vector3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The rotation of a world matrix whose rows may carry a scale.
Quaternion UnitRowQuaternion(const Matrix4& world) {
    // Works on a copy because the rows are divided in place. A row (0, 2, 0) has length 2 and
    // becomes (0, 1, 0), which leaves pure rotation for the quaternion conversion.
    Matrix4 m = world;
    for (int row = 0; row < 3; ++row) {
        const double length = std::sqrt(m[row * 4] * m[row * 4] + m[row * 4 + 1] * m[row * 4 + 1] +
                                        m[row * 4 + 2] * m[row * 4 + 2]);
        // A row of zero length stays zero, which avoids a division by zero.
        if (length > 0) {
            for (int column = 0; column < 3; ++column) m[row * 4 + column] /= length;
        }
    }
    return MatrixToQuaternion(m);
}

// Reads residuals[i], or 0 when i lies outside the vector.
double ResidualAt(const std::vector<double>& residuals, std::size_t i) {
    return i < residuals.size() ? residuals[i] : 0.0;
}

}  // namespace

// The converted rotation must be in place before the rest values are taken from it, since
// restRotation and restQuaternion are expected in radians. The targets start at rest, so a
// transform that has not yet received a target aims at its own rest values.
CTransform::CTransform(const Transform& record) : Transform(record) {
    isRoot = parentName.empty();
    rotation = ToSolverRotation(record.rotation);
    restTranslation = translation;
    restRotation = rotation;
    restQuaternion = QuaternionOf(restRotation, rotationOrder);
    targetQuaternion = restQuaternion;
    targetPosition = restTranslation;
}

// Stores the pointer without taking ownership. isRoot is not touched here: it was fixed in the
// constructor from parentName.
int CTransform::AddChild(CTransform* child) {
    children.push_back(child);
    child->parent = this;
    return 0;
}

void CTransform::ResetChain() {
    chainStart = -1;
    chainEnd = -1;
    chainLength = 0;
}

// Chain data flows both ways through the recursion. Going down, each joint takes chainStart from
// its parent and adds one to chainLength; coming back up, it takes chainEnd and the final length
// from the child that continues the chain. Ratios 0, 0.5 and 1 on joints 3, 4 and 5 give lengths
// 1, 2, 3 on the way down, and all three finish with start 3, end 5 and length 3. The share
// settings must be applied beforehand.
int CTransform::SetupRotationChains() {
    ResetChain();
    // Recursion stops at a target after its chain state is cleared.
    if (!IsJoint()) return 0;
    if (rotationShare) {
        if (rotationShareRatio < 0.0 || rotationShareRatio > 1.0) return kShareRatioOutOfRange;
        // Ratio 0 opens a new chain at this joint; any other ratio continues the parent's chain,
        // so the parent must share its rotation too.
        if (rotationShareRatio != 0.0) {
            if (parent == nullptr || !parent->rotationShare) return kChainStartMissing;
            chainStart = parent->chainStart;
            chainLength = parent->chainLength + 1;
            // Ratio 1 marks the last joint of the chain. For ratios in between, chainEnd stays -1
            // until a child reports it.
            if (rotationShareRatio == 1.0) chainEnd = index;
        } else {
            chainStart = index;
            chainLength = 1;
        }
    }
    int continuing = 0;
    for (CTransform* child : children) {
        if (!child->IsJoint()) continue;
        // A sharing child with ratio 0 starts a chain of its own, so it neither extends this
        // joint's chain nor counts as a split.
        const bool continues = child->rotationShare && child->rotationShareRatio != 0.0;
        // Here chainEnd equals index only when this joint's ratio is 1, and nothing may continue a
        // chain past its end.
        if (continues && rotationShare && chainEnd == index) return kChainEndInMiddle;
        if (int result = child->SetupRotationChains(); result != 0) return result;
        // Runs after the child's recursion because the child learns its chainEnd and total length
        // only from its own descendants.
        if (continues && rotationShare) {
            if (++continuing > 1) return kChainSplit;
            chainEnd = child->chainEnd;
            chainLength = child->chainLength;
        }
    }
    // A chain that has not reached ratio 1 needs one child to carry it on, which also rejects a
    // lone joint with ratio 0.
    if (rotationShare && rotationShareRatio != 1.0 && continuing == 0) return kChainEndMissing;
    return 0;
}

int CTransform::CheckSlidingMarkers() {
    if (type == SlidingMarker) {
        if (isRoot || parent == nullptr) return kSlidingOnRoot;
        // The marker slides along the bone from its parent to the parent's child joint, so exactly
        // one such joint must exist for the direction to be defined. EvaluateSlidingChildren
        // relies on this when it takes the first joint child.
        int jointChildren = 0;
        for (const CTransform* sibling : parent->children) {
            if (sibling->IsJoint()) ++jointChildren;
        }
        if (jointChildren > 1) return kSlidingOnBranchingJoint;
        if (jointChildren == 0) return kSlidingOnLeafJoint;
    }
    // Applies to targets as well as joints. The Euler stiffness in EvaluateOwnResiduals subtracts
    // the two value arrays element by element, which has meaning only when both are of the same
    // kind.
    if (restRotation.isQuaternion != rotation.isQuaternion) return kMixedRotationKinds;
    for (CTransform* child : children) {
        if (int result = child->CheckSlidingMarkers(); result != 0) return result;
    }
    return 0;
}

int CTransform::CheckDegreesOfFreedom() {
    if (IsJoint()) {
        const bool anyTranslation = translationDOF[0] || translationDOF[1] || translationDOF[2];
        // ApplyUnknowns rebuilds the whole translation from the length unknown, so it would
        // overwrite translation unknowns on the same joint.
        if (anyTranslation && lengthDOF) return kTranslationAndLengthDOF;
        // A quaternion joint is solved through a three-component rotation vector, with no way to
        // lock a single axis.
        if (rotation.isQuaternion && !(rotationDOF[0] && rotationDOF[1] && rotationDOF[2])) {
            return kQuaternionWithoutFullRotation;
        }
    }
    for (CTransform* child : children) {
        if (int result = child->CheckDegreesOfFreedom(); result != 0) return result;
    }
    return 0;
}

bool CTransform::AnyTranslationStiffness() const {
    for (int d = 0; d < 3; ++d) {
        if (translationDOF[d] && translationStiffness[d] != 0.0) return true;
    }
    return false;
}

bool CTransform::AnyRotationDOF() const {
    return rotationDOF[0] || rotationDOF[1] || rotationDOF[2];
}

// Works in pre-order, so a transform's own slots come directly before those of its descendants.
// With both totals at 5, a joint free in translation x and y and in Euler z takes unknowns 5, 6
// and 7, and its first child starts at 8. The order of the additions is the slot order:
// GetParameters and ApplyUnknowns follow it for unknowns, EvaluateOwnResiduals and
// AppendJointResidual for residuals. A change here must be made in all of them.
int CTransform::CountUnknowns(std::size_t* parameterTotal, std::size_t* residualTotal) {
    parameterBase = *parameterTotal;
    residualBase = *residualTotal;
    parameterCount = 0;
    residualCount = 0;
    hasSlidingChild = false;
    switch (type) {
        case Joint:
            for (int d = 0; d < 3; ++d) parameterCount += translationDOF[d] ? 1 : 0;
            if (rotation.isQuaternion) {
                // Three unknowns for four stored values: the solver sees a rotation vector, so no
                // unit-length constraint is needed.
                parameterCount += 3;
            } else {
                for (int i = 0; i < 3; ++i) parameterCount += rotationDOF[i] ? 1 : 0;
            }
            parameterCount += lengthDOF ? 1 : 0;

            // The stiff axes share one residual, whereas Euler rotation stiffness below takes one
            // for each free axis.
            residualCount += AnyTranslationStiffness() ? 1 : 0;
            if (rotationStiffness != 0.0) {
                if (rotation.isQuaternion) {
                    residualCount += AnyRotationDOF() ? 1 : 0;
                } else {
                    for (int i = 0; i < 3; ++i) residualCount += rotationDOF[i] ? 1 : 0;
                }
            }
            residualCount += (lengthDOF && lengthStiffness != 0.0) ? 1 : 0;
            residualCount += orientationStiffness != 0.0 ? 1 : 0;
            // Must stay the last addition, because EvaluateRotationShare finds its slot as
            // residualBase + residualCount - 1.
            residualCount += rotationShare ? 1 : 0;
            break;
        case Marker:
        case SlidingMarker:
            residualCount = 3;
            break;
        case OrientationTarget:
        case AimTarget:
            residualCount = 1;
            break;
        case PoseTarget:
            // Three position errors followed by one rotation error.
            residualCount = 4;
            break;
        default:
            break;
    }
    *parameterTotal += parameterCount;
    *residualTotal += residualCount;
    for (CTransform* child : children) {
        // Looks at direct children only; the flag lets EvaluateResiduals skip the sliding pass for
        // other joints.
        if (child->type == SlidingMarker) hasSlidingChild = true;
        child->CountUnknowns(parameterTotal, residualTotal);
    }
    return 0;
}

// Inverse of SetParameters. Translations and lengths are divided by scale, while angles go in
// unscaled.
void CTransform::GetParameters(std::vector<double>& x, double scale) const {
    if (IsJoint()) {
        std::size_t p = parameterBase;
        for (int d = 0; d < 3; ++d) {
            if (translationDOF[d]) x[p++] = translation[d] / scale;
        }
        if (rotation.isQuaternion) {
            const Vector3 v = QuaternionToRotationVector(
                {rotation.values[0], rotation.values[1], rotation.values[2], rotation.values[3]});
            for (int i = 0; i < 3; ++i) x[p++] = v[i];
        } else {
            for (int i = 0; i < 3; ++i) {
                if (rotationDOF[i]) x[p++] = rotation.values[i];
            }
        }
        if (lengthDOF) {
            // Projects the offset from rest onto the unit length axis. With axis (0, 2, 0), rest y
            // 10, current y 13 and scale 10, the dot product is 6, the length along the axis 3 and
            // the unknown 0.3. Any offset across the axis is lost here.
            x[p++] = Dot(Difference(translation, restTranslation), lengthAxis) /
                     Length(lengthAxis) / scale;
        }
    }
    for (const CTransform* child : children) child->GetParameters(x, scale);
}

// Consumes slots in the order CountUnknowns assigned them. Components without a DOF keep the value
// pose came in with, so the caller must fill pose from the current values first.
void CTransform::ApplyUnknowns(const std::vector<double>& x, double scale, Pose& pose) const {
    std::size_t p = parameterBase;
    for (int d = 0; d < 3; ++d) {
        if (translationDOF[d]) pose.translation[d] = scale * x[p++];
    }
    if (rotation.isQuaternion) {
        const Quaternion q = RotationVectorToQuaternion({x[p], x[p + 1], x[p + 2]});
        p += 3;
        pose.rotation.values = q;
    } else {
        for (int i = 0; i < 3; ++i) {
            if (rotationDOF[i]) pose.rotation.values[i] = x[p++];
        }
    }
    if (lengthDOF) {
        // Dividing by the axis length makes the unknown a distance whatever the length of
        // lengthAxis. Continuing the example in GetParameters, 10 * 0.3 / 2 gives 1.5, and 10 +
        // 1.5 * 2 restores y to 13. The axis must not be zero, which ApplyParameters ensures when
        // it accepts a length DOF.
        const double factor = scale * x[p++] / Length(lengthAxis);
        for (int d = 0; d < 3; ++d)
            pose.translation[d] = restTranslation[d] + factor * lengthAxis[d];
    }
}

void CTransform::SetParameters(const std::vector<double>& x, double scale) {
    if (IsJoint()) {
        Pose pose{translation, rotation};
        ApplyUnknowns(x, scale, pose);
        translation = pose.translation;
        rotation = pose.rotation;
    }
    for (CTransform* child : children) child->SetParameters(x, scale);
}

Pose CTransform::PoseFromUnknowns(const std::vector<double>& x, double scale) const {
    Pose pose{translation, rotation};
    if (IsJoint()) ApplyUnknowns(x, scale, pose);
    return pose;
}

// Visits parents before children and stops at the first joint without a state, so joints set
// before that point keep their new values when an error is returned.
int CTransform::SetPose(const std::vector<TransformState>& states, bool skipRoot, bool asRest) {
    // Skipping the root leaves only its own values alone; its child joints are still visited.
    if (!(isRoot && skipRoot)) {
        const TransformState* state = nullptr;
        for (const TransformState& candidate : states) {
            if (candidate.name == name) {
                state = &candidate;
                break;
            }
        }
        if (state == nullptr) return kTransformNotFound;
        if (asRest) {
            if (state->hasTranslation) restTranslation = state->translation;
            if (state->hasRotation) {
                restRotation = ToSolverRotation(state->rotation);
                // restQuaternion is a cached form of restRotation and must be renewed with it,
                // since the stiffness residuals compare against the cached one.
                restQuaternion = QuaternionOf(restRotation, rotationOrder);
            }
        } else {
            translation = state->translation;
            rotation = state->rotation;
        }
    }
    for (CTransform* child : children) {
        if (!child->IsJoint()) continue;
        if (int result = child->SetPose(states, skipRoot, asRest); result != 0) return result;
    }
    return 0;
}

// Each check comes before the first assignment, so a rejected record leaves the settings as they
// were. The DOFs, stiffnesses and share flag decide the slot counts, so CountUnknowns has to run
// again after they change. Does not recurse.
int CTransform::ApplyParameters(const TransformParameters& p) {
    if (IsJoint()) {
        if (!p.isJoint) return kTypeMismatch;
        if (p.lengthDOF && p.lengthAxis[0] == 0.0 && p.lengthAxis[1] == 0.0 &&
            p.lengthAxis[2] == 0.0) {
            return kZeroLengthAxis;
        }
        lengthDOF = p.lengthDOF;
        rotationDOF = p.rotationDOF;
        translationDOF = p.translationDOF;
        rotationShare = p.rotationShare;
        rotationStiffness = p.rotationStiffness;
        lengthStiffness = p.lengthStiffness;
        for (int d = 0; d < 3; ++d) translationStiffness[d] = p.translationStiffness[d];
        orientationStiffness = p.orientationStiffness;
        rotationShareRatio = p.rotationShareRatio;
        lengthAxis = p.lengthAxis;
        return 0;
    }
    if (p.isJoint) return kTypeMismatch;
    translationWeight = p.translationWeight;
    rotationWeight = p.rotationWeight;
    return 0;
}

// Checks what this type needs before storing anything. Parts the type does not need are stored
// when present, and an absent part keeps its earlier value.
int CTransform::ApplyTarget(const TransformState& t) {
    if ((type == OrientationTarget || type == PoseTarget) && !t.hasRotation) {
        return kMissingRotationTarget;
    }
    if ((type == Marker || type == SlidingMarker || type == PoseTarget || type == AimTarget) &&
        !t.hasTranslation) {
        std::fwrite(name.data(), 1, name.size(), stdout);
        std::fputc('\n', stdout);
        return kMissingTranslationTarget;
    }
    if (t.hasRotation) {
        if (t.rotation.isQuaternion) {
            targetQuaternion = t.rotation.values;
        } else {
            // Target Euler angles are radians already.
            targetQuaternion = MatrixToQuaternion(
                QuaternionToMatrix(EulerToQuaternion(t.rotation.values.data(), rotationOrder)));
        }
    }
    if (t.hasTranslation) targetPosition = t.translation;
    return 0;
}

// Writes one record for this transform alone, joint or target. Settings held as double are
// narrowed to float on the way out.
void CTransform::AppendParameters(std::vector<TransformParameters>& out) const {
    TransformParameters p;
    p.name = name;
    p.isJoint = IsJoint();
    p.lengthDOF = lengthDOF;
    p.rotationDOF = rotationDOF;
    p.translationDOF = translationDOF;
    p.rotationShare = rotationShare;
    p.rotationStiffness = static_cast<float>(rotationStiffness);
    p.lengthStiffness = static_cast<float>(lengthStiffness);
    for (int d = 0; d < 3; ++d) {
        p.translationStiffness[d] = static_cast<float>(translationStiffness[d]);
    }
    p.orientationStiffness = static_cast<float>(orientationStiffness);
    p.rotationShareRatio = static_cast<float>(rotationShareRatio);
    p.lengthAxis = lengthAxis;
    p.translationWeight = static_cast<float>(translationWeight);
    p.rotationWeight = static_cast<float>(rotationWeight);
    out.push_back(p);
}

// Replays the slot order of CountUnknowns to sort each residual into its category. The conditions
// must match those used there; a mismatch would shift every later value of this joint into the
// wrong category.
void CTransform::AppendJointResidual(std::vector<JointResidual>& out,
                                     const std::vector<double>& residuals) const {
    if (!IsJoint()) return;
    JointResidual entry;
    entry.name = name;
    bool owned = residualCount > 0;
    std::size_t r = residualBase;
    // Each call moves on by one slot, so it may be called only under the condition that gave the
    // slot out. A vector that is too short reads as zeros.
    auto next = [&]() { return ResidualAt(residuals, r++); };
    auto square = [](double v) { return v * v; };
    if (AnyTranslationStiffness())
        entry.values[JointResidual::kTranslationStiffness] += square(next());
    if (rotationStiffness != 0.0) {
        if (rotation.isQuaternion) {
            if (AnyRotationDOF()) {
                entry.values[JointResidual::kQuaternionRotationStiffness] += square(next());
            }
        } else {
            for (int i = 0; i < 3; ++i) {
                if (rotationDOF[i])
                    entry.values[JointResidual::kEulerRotationStiffnessX + i] += next();
            }
        }
    }
    if (lengthDOF && lengthStiffness != 0.0) {
        entry.values[JointResidual::kLengthStiffness] += square(next());
    }
    if (orientationStiffness != 0.0)
        entry.values[JointResidual::kOrientationStiffness] += square(next());
    if (rotationShare) entry.values[JointResidual::kRotationTargets] += square(next());

    for (const CTransform* child : children) {
        // Child joints report for themselves; targets have no entry of their own and are charged
        // to the joint they hang on.
        if (child->IsJoint()) continue;
        owned = true;
        const std::size_t base = child->residualBase;
        if (child->type == Marker || child->type == SlidingMarker || child->type == PoseTarget) {
            for (std::size_t d = 0; d < 3; ++d) {
                entry.values[JointResidual::kTranslationTargets] +=
                    square(ResidualAt(residuals, base + d));
            }
        }
        if (child->type == OrientationTarget || child->type == AimTarget) {
            entry.values[JointResidual::kRotationTargets] += square(ResidualAt(residuals, base));
        } else if (child->type == PoseTarget) {
            entry.values[JointResidual::kRotationTargets] +=
                square(ResidualAt(residuals, base + 3));
        }
    }
    if (owned) out.push_back(entry);
}

Quaternion CTransform::PoseQuaternion(const Pose& pose) const {
    return QuaternionOf(pose.rotation, rotationOrder);
}

// Translation sits in the fourth row, so vectors multiply from the left and the shift, as the last
// factor, acts after the rotation. The joint's own rotation therefore does not turn its
// translation.
Matrix4 CTransform::LocalMatrix(const Pose& pose) const {
    Matrix4 shift = kIdentityMatrix4;
    shift[12] = pose.translation[0];
    shift[13] = pose.translation[1];
    shift[14] = pose.translation[2];
    const Matrix4 rotationMatrix = QuaternionToMatrix(PoseQuaternion(pose));
    return MultiplyMatrix(MultiplyMatrix(MultiplyMatrix(preMatrix, rotationMatrix), postMatrix),
                          shift);
}

void CTransform::EvaluateResiduals(const std::vector<Pose>& poses,
                                   const std::vector<Matrix4>& world, double scale,
                                   std::vector<double>& residuals) const {
    if (IsJoint()) {
        EvaluateOwnResiduals(poses, world, scale, residuals);
    } else {
        EvaluateTargetResiduals(poses, world, scale, residuals);
    }
    // Children come before the sliding pass below, which edits the raw errors that sliding markers
    // have just written.
    for (const CTransform* child : children)
        child->EvaluateResiduals(poses, world, scale, residuals);
    if (IsJoint()) {
        EvaluateRotationShare(world, residuals);
        if (hasSlidingChild) EvaluateSlidingChildren(world, scale, residuals);
    }
}

void CTransform::EvaluateOwnResiduals(const std::vector<Pose>& poses,
                                      const std::vector<Matrix4>& world, double scale,
                                      std::vector<double>& residuals) const {
    const Pose& pose = poses[index];
    std::size_t r = residualBase;
    if (AnyTranslationStiffness()) {
        double sum = 0.0;
        for (int d = 0; d < 3; ++d) {
            if (translationDOF[d] && translationStiffness[d] != 0.0) {
                const double v =
                    (pose.translation[d] - restTranslation[d]) * translationStiffness[d] / scale;
                sum += v * v;
            }
        }
        // The root of the sum of squares folds the axes into one residual whose square is that
        // sum: weighted offsets of 3 and 4 give 5.
        residuals[r++] = std::sqrt(sum);
    }
    if (rotationStiffness != 0.0) {
        if (rotation.isQuaternion) {
            if (AnyRotationDOF()) {
                residuals[r++] =
                    rotationStiffness * RotationDistance(PoseQuaternion(pose), restQuaternion);
            }
        } else {
            for (int i = 0; i < 3; ++i) {
                if (!rotationDOF[i]) continue;
                const double difference = restRotation.values[i] - pose.rotation.values[i];
                // Working through the cosine makes a full turn count as no difference, which
                // matters for angles kept in [0, 2 pi): rest 0.1 and current 6.2 are about 0.18
                // apart around the circle, and score about 0.13 times the stiffness.
                residuals[r++] =
                    std::sqrt(1.0 - std::fabs(std::cos(difference))) * rotationStiffness;
            }
        }
    }
    if (lengthDOF && lengthStiffness != 0.0) {
        // ApplyUnknowns puts the translation at rest plus a distance along the axis, so for such a
        // pose this equals the size of the length unknown times the stiffness.
        residuals[r++] =
            Length(Difference(pose.translation, restTranslation)) * lengthStiffness / scale;
    }
    if (orientationStiffness != 0.0) {
        residuals[r++] =
            orientationStiffness * RotationDistance(PoseQuaternion(pose), restQuaternion);
    }
    // The rotation-share residual (the last slot) is written after the children.
}

void CTransform::EvaluateRotationShare(const std::vector<Matrix4>& world,
                                       std::vector<double>& residuals) const {
    // Must come before the slot is computed: without a share residual, the last slot belongs to
    // something else, or does not exist at all when the count is 0.
    if (!rotationShare) return;
    const std::size_t slot = residualBase + residualCount - 1;
    // The ends of a chain, with ratio 0 or 1, define the interpolation and have nothing to match,
    // so their slot stays 0. Writing it also clears a value left from an earlier evaluation.
    residuals[slot] = 0.0;
    if (!(rotationShareRatio > 0.0 && rotationShareRatio < 1.0)) return;
    if (chainStart < 0 || chainEnd < 0 || chainLength <= 0) return;
    const Quaternion start = MatrixToQuaternion(world[chainStart]);
    const Quaternion end = MatrixToQuaternion(world[chainEnd]);
    // Each inner joint should lie at its ratio of the way from the chain's start to its end in
    // world rotation. If the end is turned 80 degrees from the start, ratio 0.25 expects 20
    // degrees. The distance from that is divided by the number of joints in the chain.
    const Quaternion expected = Slerp(start, end, rotationShareRatio);
    residuals[slot] = RotationDistance(expected, MatrixToQuaternion(world[index])) / chainLength;
}

void CTransform::EvaluateSlidingChildren(const std::vector<Matrix4>& world, double scale,
                                         std::vector<double>& residuals) const {
    const CTransform* bone = nullptr;
    for (const CTransform* child : children) {
        if (child->IsJoint()) {
            bone = child;
            break;
        }
    }
    if (bone == nullptr) return;
    const Vector3 u = Difference(WorldPosition(world[bone->index]), WorldPosition(world[index]));
    const double length = Length(u);
    // With the two joints nearly in one place the bone has no usable direction, so the markers
    // keep their full three-axis error.
    if (length < 1e-4) return;
    const Vector3 n{u[0] / length, u[1] / length, u[2] / length};
    for (const CTransform* child : children) {
        if (child->type != SlidingMarker) continue;
        // The marker wrote its weighted signed error; keep only the part across
        // the bone, so that the marker may slide along it.
        double* r = &residuals[child->residualBase];
        // Subtracts the component along the bone's unit direction. For n = (0, 1, 0), an error of
        // (0.2, 0.5, 0) has m = 0.5 and becomes (0.2, 0, 0).
        const double m = r[0] * n[0] + r[1] * n[1] + r[2] * n[2];
        for (int d = 0; d < 3; ++d) r[d] -= m * n[d];
    }
}

void CTransform::EvaluateTargetResiduals(const std::vector<Pose>& poses,
                                         const std::vector<Matrix4>& world, double scale,
                                         std::vector<double>& residuals) const {
    const Vector3 position = WorldPosition(world[index]);
    std::size_t r = residualBase;
    switch (type) {
        case Marker:
        case SlidingMarker:
        case PoseTarget:
            for (int d = 0; d < 3; ++d) {
                // The error keeps its sign and its three axes, which EvaluateSlidingChildren needs
                // for its projection.
                residuals[r++] = (targetPosition[d] - position[d]) * translationWeight / scale;
            }
            break;
        case AimTarget: {
            const Vector3 origin =
                parent != nullptr ? WorldPosition(world[parent->index]) : Vector3{0.0, 0.0, 0.0};
            const Vector3 a = Difference(targetPosition, origin);
            const Vector3 b = Difference(position, origin);
            // Compares directions as seen from the parent's position, so the distance to the
            // target has no influence. Perpendicular directions give cosine 0 and a residual equal
            // to the weight.
            const double cosine = Dot(a, b) / (Length(a) * Length(b));
            // Rounding can push the cosine slightly above 1; fabs keeps the square root real in
            // that case.
            residuals[r++] = std::sqrt(std::fabs(1.0 - cosine)) * translationWeight;
            break;
        }
        default:
            break;
    }
    // For a pose target r has already moved past the three position slots, so the rotation error
    // lands in the fourth. For an orientation target it is still at residualBase.
    if (type == OrientationTarget || type == PoseTarget) {
        residuals[r++] =
            rotationWeight * RotationDistance(UnitRowQuaternion(world[index]), targetQuaternion);
    }
}

}  // namespace Ombrel
