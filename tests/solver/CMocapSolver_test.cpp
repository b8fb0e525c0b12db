#include "solver/CMocapSolver.h"

#include "solver/CGlobalSolver.h"
#include "tests/solver/SyntheticRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Ombrel;

namespace {

using Ombrel::testing::MakeTransform;
using Ombrel::testing::Radians;

// A root joint "Bone" along x with a child joint "Tip" at (length, 0, 0), and
// whatever targets a test adds below "Bone". The residual function is checked
// at the rest pose (all unknowns zero).
class ResidualRig : public ::testing::Test {
protected:
    void Build(double length) {
        Add("Bone", "", Joint, {0, 0, 0});
        Add("Tip", "Bone", Joint, {length, 0, 0});
    }
    void Add(const std::string& name, const std::string& parent, int type, Vector3 offset) {
        rig.transforms.push_back(MakeTransform(name, parent, type, offset));
        TransformParameters p;
        p.name = name;
        p.isJoint = type == Joint;
        if (p.isJoint) {
            p.rotationDOF = {false, false, true};
            TransformState rest;
            rest.name = name;
            rig.restPose.push_back(rest);
        }
        request.parameters.push_back(p);
    }
    void Target(const std::string& name, Vector3 position, float weight) {
        TransformState target;
        target.name = name;
        target.hasTranslation = true;
        target.translation = position;
        request.targets.push_back(target);
        for (TransformParameters& p : request.parameters) {
            if (p.name == name) p.translationWeight = weight;
        }
    }
    // The residuals at the rest pose.
    std::vector<double> Residuals() {
        EXPECT_EQ(solver.SetSkeleton(&rig), 0);
        std::vector<double> x;
        EXPECT_EQ(solver.PrepareSolve(request, x), 0);
        std::vector<double> r;
        EXPECT_EQ(solver.Evaluate(std::vector<double>(x.size(), 0.0), r, true), 0);
        return r;
    }

    RigDescription rig;
    SolveRequest request;
    CGlobalSolver solver{1};
};

TEST_F(ResidualRig, MarkerResidualIsTheWeightedSignedError) {
    Build(2.0);
    Add("M", "Bone", Marker, {1.0, 0.5, 0.0});
    Target("M", {1.5, 0.0, 0.25}, 2.0f);
    const std::vector<double> r = Residuals();
    // Scale: mean rest distance to the parent over 3 transforms.
    const double scale = (0.0 + 2.0 + std::sqrt(1.25)) / 3.0;
    EXPECT_DOUBLE_EQ(solver.Scale(), scale);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], 0.5 * 2.0 / scale, 1e-12);
    EXPECT_NEAR(r[1], -0.5 * 2.0 / scale, 1e-12);
    EXPECT_NEAR(r[2], 0.25 * 2.0 / scale, 1e-12);
}

TEST_F(ResidualRig, MarkerWithoutWeightContributesNothing) {
    Build(2.0);
    Add("M", "Bone", Marker, {1.0, 0.5, 0.0});
    Target("M", {100.0, -50.0, 30.0}, 0.0f);
    for (double value : Residuals()) EXPECT_EQ(value, 0.0);
}

TEST_F(ResidualRig, SlidingMarkerKeepsOnlyTheSignedErrorAcrossItsBone) {
    struct Case {
        const char* name;
        Vector3 target;
    };
    // The marker sits at (1, 0, 0) on a bone along x. Errors along the bone are
    // free; errors across it keep their sign.
    const Case cases[] = {
        {"above", {1.7, 0.3, 0.0}}, {"below", {0.4, -0.3, 0.0}}, {"behind", {1.0, 0.0, -0.2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig = {};
        request = {};
        Build(2.0);
        Add("S", "Bone", SlidingMarker, {1.0, 0.0, 0.0});
        Target("S", c.target, 3.0f);
        const std::vector<double> r = Residuals();
        const double scale = solver.Scale();
        ASSERT_EQ(r.size(), 3u);
        EXPECT_NEAR(r[0], 0.0, 1e-12);
        EXPECT_NEAR(r[1], c.target[1] * 3.0 / scale, 1e-12);
        EXPECT_NEAR(r[2], c.target[2] * 3.0 / scale, 1e-12);
    }
}

TEST_F(ResidualRig, SlidingMarkerOnAVeryShortBoneActsAsAMarker) {
    Build(5e-5);
    Add("S", "Bone", SlidingMarker, {1.0, 0.0, 0.0});
    Target("S", {1.5, -0.5, 0.0}, 2.0f);
    const std::vector<double> r = Residuals();
    const double scale = solver.Scale();
    EXPECT_NEAR(r[0], 0.5 * 2.0 / scale, 1e-12);
    EXPECT_NEAR(r[1], -0.5 * 2.0 / scale, 1e-12);
    EXPECT_NEAR(r[2], 0.0, 1e-12);
}

TEST_F(ResidualRig, SlidingMarkerSolveLetsTheMarkerSlide) {
    // A bone turning about z with a sliding marker: a target anywhere on the
    // line through the origin at 30 degrees is reached, whatever its distance.
    Build(2.0);
    Add("S", "Bone", SlidingMarker, {1.0, 0.0, 0.0});
    const double angle = 30.0 * M_PI / 180.0;
    Target("S", {1.7 * std::cos(angle), 1.7 * std::sin(angle), 0.0}, 1.0f);
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    ASSERT_EQ(solver.Solve(&request), 0);
    EXPECT_LT(solver.Error(), 1e-12);
    EXPECT_NEAR(solver.Results(true)->at(0).rotation.values[2], 30.0, 1e-5);
}

TEST_F(ResidualRig, StiffnessTermsPullTowardsTheRestPose) {
    Build(2.0);
    TransformParameters& bone = request.parameters[0];
    bone.rotationDOF = {true, false, true};
    bone.translationDOF = {true, false, true};
    bone.translationStiffness = {2.0f, 7.0f, 0.5f};  // y has no DOF: not counted
    bone.rotationStiffness = 3.0f;
    bone.orientationStiffness = 4.0f;
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    std::vector<double> x;
    ASSERT_EQ(solver.PrepareSolve(request, x), 0);
    // Unknowns: translation x, z (over scale), rotation x, z of Bone; rotation z
    // of Tip. Residuals: translation, rotation x, rotation z, orientation. The
    // translation residual divides by the scale what the unknown multiplies.
    ASSERT_EQ(solver.ParameterCount(), 5u);
    ASSERT_EQ(solver.ResidualCount(), 4u);
    const std::vector<double> at{0.3, -0.1, 0.4, -0.2, 0.9};
    std::vector<double> r;
    ASSERT_EQ(solver.Evaluate(at, r, true), 0);
    EXPECT_NEAR(r[0], std::sqrt(std::pow(0.3 * 2.0, 2) + std::pow(-0.1 * 0.5, 2)), 1e-12);
    EXPECT_NEAR(r[1], std::sqrt(1.0 - std::cos(0.4)) * 3.0, 1e-12);
    EXPECT_NEAR(r[2], std::sqrt(1.0 - std::cos(0.2)) * 3.0, 1e-12);
    // Orientation: distance of the joint's local rotation from its rest one.
    const double angles[3] = {0.4, 0.0, -0.2};
    EXPECT_NEAR(r[3], 4.0 * RotationDistance(EulerToQuaternion(angles, 1), kIdentityQuaternion),
                1e-12);
}

TEST_F(ResidualRig, LengthUnknownMovesAlongItsAxis) {
    Build(2.0);
    TransformParameters& tip = request.parameters[1];
    tip.rotationDOF = {false, false, false};
    tip.lengthDOF = true;
    tip.lengthAxis = {2.0, 0.0, 0.0};
    tip.lengthStiffness = 5.0f;
    Add("M", "Tip", Marker, {0.0, 0.0, 0.0});
    Target("M", {3.0, 0.0, 0.0}, 1.0f);
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    ASSERT_EQ(solver.Solve(&request), 0);
    // The stiffness pulls back towards length 2 while the marker pulls to 3:
    // the tip settles in between, on the x axis.
    const Vector3 tipAt = solver.Results(true)->at(1).translation;
    EXPECT_GT(tipAt[0], 2.0);
    EXPECT_LT(tipAt[0], 3.0);
    EXPECT_EQ(tipAt[1], 0.0);
    EXPECT_EQ(tipAt[2], 0.0);
    // At the balance point the weighted pulls cancel: 5 (L - 2) = (3 - L).
    EXPECT_NEAR(tipAt[0], (3.0 + 5.0 * 5.0 * 2.0) / (1.0 + 25.0), 1e-6);
}

TEST(CMocapSolverRotationShare, OnlyTheMiddleOfAChainHasAResidual) {
    // Hip (0) -> Spine (0.5) -> Head (1), each turning about z.
    RigDescription rig;
    SolveRequest request;
    const char* names[] = {"Hip", "Spine", "Head"};
    const float ratios[] = {0.0f, 0.5f, 1.0f};
    for (int j = 0; j < 3; ++j) {
        rig.transforms.push_back(MakeTransform(names[j], j == 0 ? "" : names[j - 1], Joint,
                                               {j == 0 ? 0.0 : 1.0, 0.0, 0.0}));
        TransformState rest;
        rest.name = names[j];
        rig.restPose.push_back(rest);
        TransformParameters p;
        p.name = names[j];
        p.isJoint = true;
        p.rotationDOF = {false, false, true};
        p.rotationShare = true;
        p.rotationShareRatio = ratios[j];
        request.parameters.push_back(p);
    }
    CGlobalSolver solver(1);
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    std::vector<double> x;
    ASSERT_EQ(solver.PrepareSolve(request, x), 0);
    ASSERT_EQ(solver.ResidualCount(), 3u);
    // World z angles: Hip a, Spine a + b, Head a + b + c. The middle one is
    // expected halfway between the ends.
    const double a = 0.2, b = 0.5, c = -0.1;
    std::vector<double> r;
    ASSERT_EQ(solver.Evaluate({a, b, c}, r, true), 0);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[2], 0.0);
    const double expectedMiddle = (a + (a + b + c)) / 2.0;
    const double gap = (a + b) - expectedMiddle;
    EXPECT_NEAR(r[1], std::sqrt(1.0 - std::cos(gap / 2.0)) / 3.0, 1e-9);
    // Evenly shared: no residual.
    ASSERT_EQ(solver.Evaluate({a, 0.3, 0.3}, r, true), 0);
    EXPECT_NEAR(r[1], 0.0, 1e-7);

    ASSERT_EQ(solver.Solve(&request), 0);
    const auto& joints = *solver.JointResiduals();
    ASSERT_EQ(joints.size(), 3u);
    EXPECT_EQ(joints[1].name, "Spine");
}

TEST(CMocapSolverJointResiduals, SumsEachJointsTermsAndItsTargets) {
    RigDescription rig;
    rig.transforms = {MakeTransform("Hip"), MakeTransform("Hip-1", "Hip", Marker, {1.0, 0.0, 0.0}),
                      MakeTransform("Hip-Aim", "Hip", AimTarget, {0.0, 1.0, 0.0})};
    TransformState rest;
    rest.name = "Hip";
    rig.restPose = {rest};
    SolveRequest request;
    TransformParameters p;
    p.name = "Hip";
    p.isJoint = true;
    p.rotationDOF = {false, false, true};
    p.rotationStiffness = 0.5f;
    TransformParameters w1;
    w1.name = "Hip-1";
    w1.translationWeight = 1.0f;
    TransformParameters w2 = w1;
    w2.name = "Hip-Aim";
    request.parameters = {p, w1, w2};
    TransformState t1;
    t1.name = "Hip-1";
    t1.hasTranslation = true;
    t1.translation = {0.0, 1.0, 0.5};  // out of reach in z
    TransformState t2;
    t2.name = "Hip-Aim";
    t2.hasTranslation = true;
    t2.translation = {1.0, 0.0, 1.0};  // 45 degrees out of the plane
    request.targets = {t1, t2};

    CGlobalSolver solver(1);
    EXPECT_TRUE(solver.JointResiduals()->empty());  // nothing solved yet
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    ASSERT_EQ(solver.Solve(&request), 0);
    const double angle = Radians(solver.Results(true)->at(0).rotation.values[2]);
    std::vector<double> r;
    ASSERT_EQ(solver.Evaluate({angle}, r, true), 0);
    ASSERT_EQ(r.size(), 5u);  // rotation stiffness, marker x y z, aim
    const auto& summary = *solver.JointResiduals();
    ASSERT_EQ(summary.size(), 1u);
    const JointResidual& hipSummary = summary[0];
    EXPECT_EQ(hipSummary.name, "Hip");
    EXPECT_NEAR(hipSummary.values[JointResidual::kEulerRotationStiffnessZ], r[0], 1e-12);
    EXPECT_NEAR(hipSummary.values[JointResidual::kTranslationTargets],
                r[1] * r[1] + r[2] * r[2] + r[3] * r[3], 1e-12);
    EXPECT_NEAR(hipSummary.values[JointResidual::kRotationTargets], r[4] * r[4], 1e-12);
    EXPECT_EQ(hipSummary.values[JointResidual::kTranslationStiffness], 0.0);
    double total = 0.0;
    for (double v : r) total += v * v;
    EXPECT_NEAR(solver.Error(), total, 1e-12);
}

TEST(CMocapSolverEvaluate, RefusesToRunWithoutALaidOutRig) {
    CGlobalSolver solver(1);
    std::vector<double> r;
    EXPECT_EQ(solver.Evaluate({}, r, true), kInvalidParameterCount);
    RigDescription rig;
    rig.transforms = {MakeTransform("Hip"), MakeTransform("M", "Hip", Marker)};
    TransformState rest;
    rest.name = "Hip";
    rig.restPose = {rest};
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    // Built, but not laid out by a request yet.
    EXPECT_EQ(solver.Evaluate({0.0}, r, true), kInvalidParameterCount);
    SolveRequest request;
    TransformParameters p;
    p.name = "Hip";
    p.isJoint = true;
    p.rotationDOF = {true, true, true};
    request.parameters = {p};
    std::vector<double> x;
    ASSERT_EQ(solver.PrepareSolve(request, x), 0);
    EXPECT_EQ(solver.Evaluate({0.0, 0.0}, r, true), kInvalidParameterCount);  // too short
    EXPECT_EQ(solver.Evaluate({0.0, 0.0, 0.0}, r, true), 0);
    EXPECT_EQ(r.size(), 3u);
    // A request that fails half-way leaves the layout unusable until the next.
    request.parameters.push_back(p);
    request.parameters.back().name = "Nobody";
    EXPECT_EQ(solver.PrepareSolve(request, x), kTransformNotFound);
    EXPECT_EQ(solver.Evaluate({0.0, 0.0, 0.0}, r, true), kInvalidParameterCount);
}


// ---- incremental evaluation ----

// A solver whose evaluation plan can be switched on outside Solve, so that
// single columns can be compared with whole evaluations.
class PlannedSolver : public CGlobalSolver {
public:
    PlannedSolver() : CGlobalSolver(1) {}
    void Plan(bool on) {
        if (on) BuildPlan();
        planActive = on;
    }
    CSolverEngine& Engine() { return *engine; }
};

// A branching rig with every kind of unknown and target: a root that moves
// (translation stiffness), a quaternion spine with a rotation-share chain
// (0, 0.5, 1) and an orientation stiffness, a pre-rotated arm with a length
// unknown and sliding markers on its upper bone, an aim, an orientation and a
// pose target, and plain markers everywhere.
struct EveryKindRig {
    RigDescription rig;
    SolveRequest request;

    void Joint(const std::string& name, const std::string& parent, Vector3 offset, bool quaternion) {
        Transform t = MakeTransform(name, parent, Ombrel::Joint, offset);
        if (quaternion) t.rotation = {true, {0.0, 0.0, 0.0, 1.0}};
        rig.transforms.push_back(t);
        TransformState rest;
        rest.name = name;
        rest.hasTranslation = rest.hasRotation = true;
        rest.translation = offset;
        rest.rotation = t.rotation;
        rig.restPose.push_back(rest);
        TransformParameters p;
        p.name = name;
        p.isJoint = true;
        p.rotationDOF = {true, true, true};
        p.rotationStiffness = 0.05f;
        request.parameters.push_back(p);
    }
    TransformParameters& Parameters(const std::string& name) {
        for (TransformParameters& p : request.parameters) {
            if (p.name == name) return p;
        }
        throw std::runtime_error(name);
    }
    void Target(const std::string& name, const std::string& parent, int type, Vector3 offset,
                Vector3 position) {
        rig.transforms.push_back(MakeTransform(name, parent, type, offset));
        TransformParameters p;
        p.name = name;
        p.translationWeight = 1.0f;
        p.rotationWeight = 0.5f;
        request.parameters.push_back(p);
        TransformState target;
        target.name = name;
        target.hasTranslation = true;
        target.translation = position;
        if (type == OrientationTarget || type == PoseTarget) {
            target.hasRotation = true;
            target.rotation.values = {0.1, -0.2, 0.3, 0.0};  // radians
        }
        request.targets.push_back(target);
    }

    EveryKindRig() {
        Joint("Hip", "", {0.1, 1.0, 0.0}, false);
        Parameters("Hip").translationDOF = {true, true, true};
        Parameters("Hip").translationStiffness = {0.2f, 0.1f, 0.2f};
        Joint("Spine", "Hip", {0, 0.2, 0}, true);
        Joint("Chest", "Spine", {0, 0.25, 0}, true);
        Joint("Neck", "Chest", {0, 0.3, 0.02}, true);
        Joint("Head", "Neck", {0, 0.1, 0}, false);
        for (const char* name : {"Spine", "Chest", "Neck"}) Parameters(name).rotationShare = true;
        Parameters("Spine").rotationShareRatio = 0.0f;
        Parameters("Chest").rotationShareRatio = 0.5f;
        Parameters("Neck").rotationShareRatio = 1.0f;
        Parameters("Chest").orientationStiffness = 0.3f;
        Joint("Shoulder", "Chest", {0.15, 0.2, 0}, false);
        Joint("UpperArm", "Shoulder", {0.1, 0, 0}, false);
        Joint("ForeArm", "UpperArm", {0.3, 0, 0}, false);
        rig.transforms[rig.transforms.size() - 2].preMatrix = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Parameters("ForeArm").rotationDOF = {false, true, true};
        Parameters("ForeArm").lengthDOF = true;
        Parameters("ForeArm").lengthAxis = {1, 0, 0};
        Parameters("ForeArm").lengthStiffness = 0.1f;
        Joint("Thigh", "Hip", {-0.1, -0.05, 0}, false);
        Joint("Shin", "Thigh", {0, -0.45, 0}, false);
        Parameters("Shin").rotationDOF = {true, false, false};

        Target("Hip-1", "Hip", Marker, {0.1, 0.05, 0.1}, {0.25, 1.1, 0.12});
        Target("Hip-2", "Hip", Marker, {-0.1, 0.05, 0.1}, {0.0, 1.02, 0.1});
        Target("Chest-1", "Chest", Marker, {0.05, 0.1, 0.1}, {0.2, 1.56, 0.1});
        Target("Neck-1", "Neck", Marker, {0.0, 0.05, 0.08}, {0.12, 1.8, 0.1});
        Target("Head-1", "Head", PoseTarget, {0.0, 0.1, 0.05}, {0.1, 1.95, 0.05});
        Target("Head-2", "Head", OrientationTarget, {0, 0, 0}, {0, 0, 0});
        Target("UpperArm-1", "UpperArm", SlidingMarker, {0.1, 0.03, 0.0}, {0.33, 1.7, 0.02});
        Target("UpperArm-2", "UpperArm", SlidingMarker, {0.2, -0.03, 0.0}, {0.45, 1.66, -0.02});
        Target("ForeArm-1", "ForeArm", Marker, {0.2, 0.0, 0.03}, {0.7, 1.55, 0.05});
        Target("ForeArm-2", "ForeArm", AimTarget, {0.3, 0.0, 0.0}, {0.9, 1.4, 0.1});
        Target("Shin-1", "Shin", Marker, {0.03, -0.2, 0.05}, {0.05, 0.33, 0.1});
        Target("Thigh-1", "Thigh", Marker, {0.04, -0.2, 0.06}, {0.04, 0.78, 0.07});
    }
};

double LargestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double largest = a.size() == b.size() ? 0.0 : INFINITY;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

// The rig above laid out for a solve; x its start point.
void Prepare(PlannedSolver& solver, const EveryKindRig& every, std::vector<double>& x) {
    ASSERT_EQ(solver.SetSkeleton(&every.rig), 0);
    ASSERT_EQ(solver.PrepareSolve(every.request, x), 0);
}

TEST(CMocapSolverIncremental, ColumnsMatchWholeEvaluationsEverywhere) {
    EveryKindRig every;
    PlannedSolver solver;
    std::vector<double> x;
    ASSERT_NO_FATAL_FAILURE(Prepare(solver, every, x));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-0.4, 0.4);
    for (double& v : x) v += unit(random);
    const std::size_t m = solver.ResidualCount();

    std::vector<double> plainBase;
    ASSERT_EQ(solver.Evaluate(x, plainBase, true), 0);
    solver.Plan(true);
    std::vector<double> base;
    ASSERT_EQ(solver.Evaluate(x, base, true), 0);
    EXPECT_LE(LargestDifference(base, plainBase), 1e-14) << "whole planned evaluation";
    ASSERT_EQ(solver.BeginColumns(x, 2), 0);

    for (std::size_t k = 0; k < x.size(); ++k) {
        for (double step : {1e-6, -0.3}) {
            std::vector<double> moved = x;
            moved[k] += step;
            std::vector<double> column = base;
            ASSERT_EQ(solver.EvaluateColumn(k, moved[k], column, k % 2), 0);
            solver.Plan(false);
            std::vector<double> whole(m);
            ASSERT_EQ(solver.Evaluate(moved, whole, true), 0);
            solver.Plan(true);
            // Inside its spans the column is the whole evaluation; outside them
            // the whole evaluation kept the base values, so the spans miss
            // nothing that the unknown moves.
            EXPECT_LE(LargestDifference(column, whole), 1e-14) << "unknown " << k << " step " << step;

        }
    }
    solver.Plan(false);
}

TEST(CMocapSolverIncremental, JacobianThroughColumnsIsTheJacobianOfWholeEvaluations) {
    EveryKindRig every;
    PlannedSolver solver;
    std::vector<double> x;
    ASSERT_NO_FATAL_FAILURE(Prepare(solver, every, x));
    for (std::size_t k = 0; k < x.size(); ++k) x[k] += 0.05 * std::sin(double(k));
    solver.Plan(true);
    std::vector<double> f0;
    ASSERT_EQ(solver.Evaluate(x, f0, true), 0);
    for (const auto& [type, threads] : std::vector<std::pair<int, std::uint64_t>>{{0, 0}, {1, 0}, {2, 0}, {0, 3}}) {
        Matrix columns, whole;
        solver.Engine().SetColumnEvaluator(&solver);
        ASSERT_EQ(solver.Engine().ComputeJacobian(x, f0, columns, type, threads), kJacobianOk);
        solver.Engine().SetColumnEvaluator(nullptr);
        ASSERT_EQ(solver.Engine().ComputeJacobian(x, f0, whole, type, threads), kJacobianOk);
        ASSERT_EQ(columns.rows(), whole.rows());
        ASSERT_EQ(columns.cols(), whole.cols());
        // The same numbers; only the five-point rule on whole evaluations
        // leaves rounding noise (8 v - v - 8 v + v is not always 0) where a
        // column's residuals do not move and columns give exact zeros.
        double largest = 0.0;
        for (double v : f0) largest = std::max(largest, std::fabs(v));
        const double noise = type == 2 ? 1e-15 * largest / 7.45e-9 : 1e-12;
        EXPECT_LE((columns - whole).cwiseAbs().maxCoeff(), noise) << "type " << type << ", " << threads << " threads";
    }
    solver.Engine().SetColumnEvaluator(&solver);
    solver.Plan(false);
}

// Solves the same frames with the incremental evaluation on and off for every
// engine kind, single-threaded and threaded, on the rig above (its targets
// moving) and on an 8-joint chain.
TEST(CMocapSolverIncremental, SolvesAsTheWholeEvaluationDoes) {
#ifdef TARVEX_SANITIZED_BUILD
    constexpr int kFrames = 2;
#else
    constexpr int kFrames = 5;
#endif
    struct Scene {
        RigDescription rig;
        std::vector<SolveRequest> frames;
    };
    std::vector<Scene> scenes;
    {
        EveryKindRig every;
        Scene scene{every.rig, {}};
        for (int f = 0; f < kFrames; ++f) {
            SolveRequest request = every.request;
            for (TransformState& target : request.targets) {
                for (int d = 0; d < 3; ++d) target.translation[d] += 0.02 * std::sin(0.7 * f + d);
            }
            scene.frames.push_back(request);
        }
        scenes.push_back(scene);
    }
    {
        const auto chain = Ombrel::testing::Chain(8, 1, 0.1);
        std::mt19937 random(3);
        Scene scene{chain.Description(std::vector<Ombrel::testing::Angles>(8, {0, 0, 0})), {}};
        for (int f = 0; f < kFrames; ++f) scene.frames.push_back(chain.Request(Ombrel::testing::RandomAngles(random, 8, 15)));
        scenes.push_back(scene);
    }
    for (std::size_t s = 0; s < scenes.size(); ++s) {
        for (int kind : {1, 2, 3}) {
            for (double threads : {0.0, 3.0}) {
                CGlobalSolver incremental(kind), whole(kind);
                whole.SetIncrementalEvaluation(false);
                for (CGlobalSolver* solver : {&incremental, &whole}) {
                    std::vector<double> options = *solver->Options();
                    options[kOptionJacobianThreads] = threads;
                    options[kOptionDifferenceType] = 1;
                    ASSERT_EQ(solver->SetOptions(options), 0);
                    ASSERT_EQ(solver->SetSkeleton(&scenes[s].rig), 0);
                }
                for (std::size_t f = 0; f < scenes[s].frames.size(); ++f) {
                    const int a = incremental.Solve(&scenes[s].frames[f]);
                    const int b = whole.Solve(&scenes[s].frames[f]);
                    const std::string where = "scene " + std::to_string(s) + " kind " + std::to_string(kind) +
                                              " threads " + std::to_string(int(threads)) + " frame " +
                                              std::to_string(f);
                    ASSERT_EQ(a, b) << where;
                    EXPECT_EQ(incremental.Iterations(), whole.Iterations()) << where;
                    EXPECT_NEAR(incremental.Error(), whole.Error(), 1e-12 + 1e-9 * whole.Error()) << where;
                    const std::vector<TransformState> ra = *incremental.Results(false);
                    const std::vector<TransformState>& rb = *whole.Results(false);
                    ASSERT_EQ(ra.size(), rb.size());
                    for (std::size_t i = 0; i < ra.size(); ++i) {
                        for (int d = 0; d < 3; ++d) {
                            EXPECT_NEAR(ra[i].translation[d], rb[i].translation[d], 1e-9) << where << " " << ra[i].name;
                        }
                        for (int d = 0; d < 4; ++d) {
                            EXPECT_NEAR(ra[i].rotation.values[d], rb[i].rotation.values[d], 1e-7) << where << " " << ra[i].name;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
