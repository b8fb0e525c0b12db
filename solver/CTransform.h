#pragma once

// One element of the solver's rig: a joint, which carries unknowns, or a
// target, which adds residuals. The rig (CMocapSolver) owns every transform;
// parent and children are non-owning links within it.
//
// Inside a transform Euler angles are radians in [0, 2 pi) on entry; the
// inherited record fields hold the current values.
//
// Threads: every operation runs on the solver caller's thread between solves,
// except the const evaluation helpers (PoseFromUnknowns, LocalMatrix,
// EvaluateResiduals), which only read the transform and may run on several
// Jacobian worker threads at once.

#include "solver/IMocapSolver.h"
#include "solver/Rotations.h"

#include <array>
#include <cstddef>
#include <vector>

namespace Ombrel {

// A translation and rotation of one transform, as the residual function builds
// them from an unknown vector without changing the transform.
struct Pose {
    Vector3 translation{0.0, 0.0, 0.0};
    Rotation rotation;
};

class CTransform : public Transform {
public:
    // Copies record; Euler angles become solver radians; the rest values and the
    // targets start as the record's translation and rotation; all parameters 0.
    explicit CTransform(const Transform& record);
    virtual ~CTransform() = default;

    CTransform(const CTransform&) = delete;
    CTransform& operator=(const CTransform&) = delete;

    // Appends child and makes this its parent. Returns 0.
    virtual int AddChild(CTransform* child);

    // Links the joints that share their rotation into chains (recursive). 0, or
    // 124 to 128 for a malformed chain.
    virtual int SetupRotationChains();
    // 113, 111 or 112 for a sliding marker on the root, on a joint with more than
    // one child joint, or on one without; 122 for a transform whose rest and
    // current rotations are of different kinds (recursive). Else 0.
    virtual int CheckSlidingMarkers();
    // 120 for a joint with translation and length DOF, 123 for a quaternion joint
    // without all three rotation DOFs (recursive). Else 0.
    virtual int CheckDegreesOfFreedom();
    // Assigns this subtree's places in the unknown and residual vectors from the
    // running counters, which it advances. Returns 0.
    virtual int CountUnknowns(std::size_t* parameterCount, std::size_t* residualCount);
    // Writes the current values of this subtree's unknowns into x (sized by the
    // caller to the unknown count).
    virtual void GetParameters(std::vector<double>& x, double scale) const;
    // Reads this subtree's unknowns back from x into the current values.
    virtual void SetParameters(const std::vector<double>& x, double scale);
    // Sets rest (asRest) or current values of this joint and its joint
    // descendants from the first state of the same name; 103 when one is missing.
    virtual int SetPose(const std::vector<TransformState>& states, bool skipRoot, bool asRest);
    // Takes the per-frame settings p. 117 when p's kind does not match this
    // transform's, 108 for a length DOF with a zero length axis.
    virtual int ApplyParameters(const TransformParameters& p);
    // Takes the frame's target t. 118 or 119 when a rotation or translation this
    // kind of target needs is missing (119 also prints the name on stdout).
    virtual int ApplyTarget(const TransformState& t);
    // Appends the applied parameters as a record.
    virtual void AppendParameters(std::vector<TransformParameters>& out) const;
    // Appends this joint's residual summary (joints only; nothing when neither
    // the joint nor its children own a residual). residuals must be the residual
    // vector laid out by the last CountUnknowns.
    virtual void AppendJointResidual(std::vector<JointResidual>& out,
                                     const std::vector<double>& residuals) const;

    // The current pose with the unknowns of this joint taken from x (as
    // SetParameters would take them). Targets return their current pose.
    Pose PoseFromUnknowns(const std::vector<double>& x, double scale) const;
    // preMatrix * R * postMatrix * T(translation) for pose.
    Matrix4 LocalMatrix(const Pose& pose) const;
    // The rotation quaternion of pose by this transform's rotation order (a
    // quaternion rotation normalised).
    Quaternion PoseQuaternion(const Pose& pose) const;
    // Writes the residuals of this subtree into residuals at the residual bases,
    // from poses and world matrices indexed by transform index.
    void EvaluateResiduals(const std::vector<Pose>& poses, const std::vector<Matrix4>& world,
                           double scale, std::vector<double>& residuals) const;

    bool IsJoint() const { return type == Joint; }
    // Resets the rotation-chain state before validation.
    void ResetChain();

    // Set when the rig is built.
    int index = -1;
    bool isRoot = false;
    CTransform* parent = nullptr;
    std::vector<CTransform*> children;

    Vector3 restTranslation{0.0, 0.0, 0.0};
    Rotation restRotation;  // Euler values in radians
    Quaternion restQuaternion = kIdentityQuaternion;
    Matrix4 restWorld = kIdentityMatrix4;

    // Applied parameters.
    bool lengthDOF = false;
    std::array<bool, 3> rotationDOF{false, false, false};
    std::array<bool, 3> translationDOF{false, false, false};
    bool rotationShare = false;
    double rotationStiffness = 0.0;
    double lengthStiffness = 0.0;
    std::array<double, 3> translationStiffness{0.0, 0.0, 0.0};
    double orientationStiffness = 0.0;
    double rotationShareRatio = 0.0;
    Vector3 lengthAxis{0.0, 0.0, 0.0};
    double translationWeight = 0.0;
    double rotationWeight = 0.0;

    Quaternion targetQuaternion = kIdentityQuaternion;
    Vector3 targetPosition{0.0, 0.0, 0.0};

    std::size_t parameterBase = 0;
    std::size_t parameterCount = 0;
    std::size_t residualBase = 0;
    std::size_t residualCount = 0;

    int chainStart = -1;
    int chainEnd = -1;
    int chainLength = 0;

    bool hasSlidingChild = false;

    // Pieces of EvaluateResiduals for one transform, for callers that redo only
    // the residuals a change can reach. The rotation-share slot of a joint
    // (needs the worlds of its chain); the sliding children's residuals of a
    // joint, which must hold their raw values (EvaluateTargetResiduals) first;
    // a target's own residuals (needs its world, and its parent's for an aim).
    void EvaluateRotationShare(const std::vector<Matrix4>& world,
                               std::vector<double>& residuals) const;
    void EvaluateSlidingChildren(const std::vector<Matrix4>& world, double scale,
                                 std::vector<double>& residuals) const;
    void EvaluateTargetResiduals(const std::vector<Pose>& poses, const std::vector<Matrix4>& world,
                                 double scale, std::vector<double>& residuals) const;

private:
    bool AnyTranslationStiffness() const;
    bool AnyRotationDOF() const;
    // Writes the unknowns of this joint (only) from x into pose.
    void ApplyUnknowns(const std::vector<double>& x, double scale, Pose& pose) const;
    void EvaluateOwnResiduals(const std::vector<Pose>& poses, const std::vector<Matrix4>& world,
                              double scale, std::vector<double>& residuals) const;
};

// The world position (fourth row) of a world matrix.
inline Vector3 WorldPosition(const Matrix4& m) {
    return {m[12], m[13], m[14]};
}

}  // namespace Ombrel
