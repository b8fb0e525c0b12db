#pragma once

// The joint-chain solver's public interface: the records that cross it, the
// solver interface itself, the residual-function interface the numerical
// engines see, and the free functions that create and destroy solvers and turn
// result codes into texts.
//
// Conventions of every record here: positions are in the caller's length unit
// (metres in this program); Euler angles are degrees, except in solve targets,
// whose Euler angles are read as radians. Matrices are 4x4, row-major, with
// points as row vectors (p' = p M) and the translation in the fourth row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ombrel {

// The kinds of rig element. Only joints own unknowns; every other kind adds
// residuals that pull the rig towards the frame's targets.
enum TransformType : std::int32_t {
    Joint = 0,
    Marker = 1,
    SlidingMarker = 2,
    OrientationTarget = 3,
    PoseTarget = 4,
    AimTarget = 5,
};

// A rotation given either as Euler angles (x, y, z; the fourth value unused) or
// as a quaternion (x, y, z, w).
struct Rotation {
    bool isQuaternion = false;
    std::array<double, 4> values{0.0, 0.0, 0.0, 0.0};
};

using Matrix4 = std::array<double, 16>;

// The identity 4x4 matrix, the default of the pre and post matrices.
constexpr Matrix4 kIdentityMatrix4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One element of a rig: a joint or a target.
struct Transform {
    std::string name;                                  // unique within the rig
    std::string parentName;                            // empty for the single root
    Matrix4 preMatrix = kIdentityMatrix4;              // applied before the rotation
    Rotation rotation;                                 // initial rotation relative to the parent
    Matrix4 postMatrix = kIdentityMatrix4;             // applied after the rotation
    std::array<double, 3> translation{0.0, 0.0, 0.0};  // offset from the parent
    std::int32_t rotationOrder = 1;                    // 1 to 6: XYZ, YZX, ZXY, XZY, YXZ, ZYX
    std::int32_t type = Joint;                         // a TransformType
};

// A named translation and rotation: rest poses, targets and results.
struct TransformState {
    std::string name;
    bool hasTranslation = false;
    bool hasRotation = false;
    std::array<double, 3> translation{0.0, 0.0, 0.0};
    Rotation rotation;
};

// The per-frame settings of one transform. With isJoint the joint fields apply,
// otherwise the two marker weights.
struct TransformParameters {
    std::string name;
    bool isJoint = false;
    // Joint fields.
    bool lengthDOF = false;
    std::array<bool, 3> rotationDOF{false, false, false};
    std::array<bool, 3> translationDOF{false, false, false};
    bool rotationShare = false;
    float rotationStiffness = 0.0f;
    float lengthStiffness = 0.0f;
    std::array<float, 3> translationStiffness{0.0f, 0.0f, 0.0f};
    float orientationStiffness = 0.0f;
    float rotationShareRatio = 0.0f;  // 0 to 1
    std::array<double, 3> lengthAxis{0.0, 0.0, 0.0};
    // Marker fields.
    float translationWeight = 0.0f;
    float rotationWeight = 0.0f;
};

// The argument of IMocapSolver::SetSkeleton.
struct RigDescription {
    std::int32_t userValue = 0;            // recorded by the file solver only
    std::vector<Transform> transforms;     // any order; parents are found by name
    std::vector<TransformState> restPose;  // rest translation and rotation of the joints
};

// The argument of IMocapSolver::Solve.
struct SolveRequest {
    std::vector<TransformParameters> parameters;
    std::vector<TransformState> targets;
    std::int64_t tag = 0;  // recorded by the file solver only
};

// One joint's share of the residuals of the last solve.
struct JointResidual {
    enum Index {
        kTranslationStiffness = 0,     // squared
        kQuaternionRotationStiffness,  // squared
        kEulerRotationStiffnessX,      // unsquared
        kEulerRotationStiffnessY,      // unsquared
        kEulerRotationStiffnessZ,      // unsquared
        kLengthStiffness,              // squared
        kOrientationStiffness,         // squared
        kRotationTargets,     // squared rotation share plus the rotation (or aim) residuals of
                              // its target children
        kTranslationTargets,  // squared translation residuals of its target children
        kCount
    };
    std::string name;
    std::array<double, kCount> values{};
};

// Indexes of the option vector of the global solver's engine.
enum OptionIndex : std::size_t {
    kOptionIterationLimit = 0,     // default 100
    kOptionSecantStep = 1,         // default 1e-7
    kOptionInitialDamping = 2,     // default 0.001
    kOptionGradientTolerance = 3,  // default 1e-4
    kOptionStepTolerance = 4,      // default 1e-8
    kOptionDifferenceType = 5,     // 0 forward, 1 central, 2 five-point; default 2
    kOptionJacobianThreads = 6,    // default 0
    kOptionCount = 7
};

// The residual function as the numerical engines see it.
class IFunctionEvaluator {
public:
    virtual ~IFunctionEvaluator() = default;

    // Evaluates the residuals at parameters. On success returns 0 with residuals
    // sized to the residual count and every entry written; any other value is a
    // failure. keep is true for evaluations whose residuals the engine keeps and
    // false for those made only for derivatives. Must be callable from several
    // threads at once.
    virtual int Evaluate(const std::vector<double>& parameters, std::vector<double>& residuals,
                         bool keep) = 0;
};

// A joint-chain solver. All calls come from one thread at a time; integer
// results are codes of the error table (0 is success, ErrorText gives the
// text). Every returned pointer stays owned by the solver and is valid until
// the next call that rebuilds it.
class IMocapSolver {
public:
    virtual ~IMocapSolver() = default;

    // Builds (or replaces) the rig and its rest pose.
    virtual int SetSkeleton(const RigDescription* rig) = 0;
    // Replaces the option vector; 104 when the count is wrong (nothing changes).
    virtual int SetOptions(const std::vector<double>& options) = 0;
    // Sets the current translation of transform index; out-of-range indexes are
    // ignored.
    virtual void SetTranslation(int index, double x, double y, double z) = 0;
    // 0 for the global solver, 1 for the file solver.
    virtual int Method() const = 0;
    // The engine kind 1, 2 or 3; 0 without engine.
    virtual int OptimizationMethod() const = 0;
    // The live option vector. Read it, change entries, hand it to SetOptions.
    virtual const std::vector<double>* Options() = 0;
    // Current translation and rotation of every transform (joints only with
    // jointsOnly); Euler angles in degrees in (-180, 180].
    virtual const std::vector<TransformState>* Results(bool jointsOnly) = 0;
    // Per-joint residual summary of the last solve.
    virtual const std::vector<JointResidual>* JointResiduals() = 0;
    // Sum of squared residuals of the last solve; +infinity before the first.
    virtual double Error() const = 0;
    // The engine's iteration count of the last solve.
    virtual std::uint64_t Iterations() const = 0;
    // The engine's result code of the last solve; 500 before the first.
    virtual int OptimizationResult() const = 0;
    // Copies the text of OptimizationResult into buffer (at most size - 1
    // characters, terminated) and returns buffer; null for a null buffer or a
    // zero size.
    virtual const char* OptimizationResultText(char* buffer, std::size_t size) const = 0;
    // Opens the problem file (file solver only).
    virtual int SetOutputFile(const char* path) = 0;
    // One solve of the current rig towards the request's targets.
    virtual int Solve(const SolveRequest* request) = 0;
    // Bounds unknown index (negative indexes are ignored).
    virtual void SetParameterBounds(int index, bool bounded, double lower, double upper) = 0;
};

// Result codes of the interface.
enum ErrorCode : int {
    kNoError = 0,
    kInvalidVersion = 10,
    kInvalidMethod = 11,
    kInvalidOptimizationMethod = 12,
    kNullPointer = 13,
    kVersionBufferTooSmall = 14,
    kNoSkeleton = 100,
    kNoRootJoint = 101,
    kMoreThanOneRoot = 102,
    kTransformNotFound = 103,
    kInvalidParameterCount = 104,
    kDuplicateName = 105,
    kOutputCountMismatch = 106,
    kRootWithVariableLength = 107,
    kZeroLengthAxis = 108,
    kLengthAndCalibrationDOF = 109,
    kInvalidCalibrationType = 110,
    kSlidingOnBranchingJoint = 111,
    kSlidingOnLeafJoint = 112,
    kSlidingOnRoot = 113,
    kRootNotJoint = 114,
    kPassiveParent = 115,
    kMultipleRoots = 116,
    kTypeMismatch = 117,
    kMissingRotationTarget = 118,
    kMissingTranslationTarget = 119,
    kTranslationAndLengthDOF = 120,
    kTranslationAndCalibrationDOF = 121,
    kMixedRotationKinds = 122,
    kQuaternionWithoutFullRotation = 123,
    kChainStartMissing = 124,
    kChainEndMissing = 125,
    kChainEndInMiddle = 126,
    kChainSplit = 127,
    kShareRatioOutOfRange = 128,
    kOptimizationFailed = 500,
    kNoDegreesOfFreedom = 501,
    kNoActiveTransforms = 502,
    kTooManyTargets = 503,
    kCannotSolve = 504,
    kCannotInvert = 505,
    kAllocationFailed = 800,
    kUnexpectedException = 998,
};

// Size of the buffer that ErrorText writes into.
constexpr std::size_t kErrorTextBufferSize = 1000;

// Creates a solver: method 0 the global solver with engine optimizationMethod
// (1, 2 or 3), method 1 the file solver. Returns 13 for a null handle, 11 for
// another method, 12 for an unknown engine, 800 when construction fails; the
// handle's target is null unless the result is 0.
int CreateSolver(IMocapSolver** handle, int method, int optimizationMethod);

// Deletes solver (null is allowed). 998 when destruction throws, else 0.
int DestroySolver(IMocapSolver* solver);

// Writes the text of code into buffer, which must hold kErrorTextBufferSize
// bytes, and returns buffer (null for a null buffer).
char* ErrorText(int code, char* buffer);

// The text of an engine result code (the codes of OptimizationResult).
std::string OptimizationResultString(int code);

}  // namespace Ombrel
