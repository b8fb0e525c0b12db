/*
 * Runs CGlobalSolver from rig to result: known poses are recovered from marker positions, faulty
 * rigs and requests must give their exact codes, and state must carry over correctly between
 * calls. A test passes a rig to SetSkeleton, a request to Solve, and then reads Results, Error and
 * Iterations. The known-answer tests repeat over engine kinds and thread counts, while the code
 * checks apply one change to a small valid rig. Order matters because the solver keeps state: a
 * solve starts from the last pose, a failed SetSkeleton leaves no rig, and a failed Solve keeps
 * the one it has.
 */
#include "solver/CGlobalSolver.h"

#include "tests/solver/SyntheticRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Ombrel;

namespace {

using Ombrel::testing::Angles;
using Ombrel::testing::Degrees;
using Ombrel::testing::Radians;
using Ombrel::testing::SyntheticRig;

// Angle difference in degrees, folded into (-180, 180].
double AngleGap(double a, double b) {
    // fmod keeps the sign of its first argument, so d lies strictly between -360 and 360 and a
    // single correction is enough. For a = -170 and b = 170, d is -340 and becomes 20.
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

std::vector<double> TightOptions(const CGlobalSolver& solver, double threads) {
    // Starting from the defaults keeps the options not named here at valid values. The small
    // tolerances let the engine run on until the error can pass the 1e-16 limit in ExpectSolves.
    // The thread count is a double because the option list holds nothing else.
    std::vector<double> options = DefaultEngineOptions();
    options[kOptionIterationLimit] = 200;
    options[kOptionGradientTolerance] = 1e-12;
    options[kOptionStepTolerance] = 1e-14;
    options[kOptionJacobianThreads] = threads;
    return options;
}

// kind goes to the solver's constructor, threads into its option list.
struct EngineCase {
    int kind;
    int threads;
};

std::string EngineName(const ::testing::TestParamInfo<EngineCase>& info) {
    // GoogleTest accepts only letters, digits and underscores in these names, and they must be
    // unique within the suite. The case {1, 3} gives Kind1Threads3.
    return "Kind" + std::to_string(info.param.kind) + "Threads" +
           std::to_string(info.param.threads);
}

class KnownAnswer : public ::testing::TestWithParam<EngineCase> {
protected:
    // Solves rig from start towards the marker positions of truth (frame after
    // frame, warm-started, at most a few frames) and checks the joint angles.
    void ExpectSolves(const SyntheticRig& rig, const std::vector<Angles>& start,
                      const std::vector<Angles>& truth, double toleranceDegrees) {
        // A new solver for each call, so no pose is carried over from an earlier rig. A failed
        // ASSERT leaves only this helper, not the calling test, so a loop over several rigs goes
        // on with the next one.
        CGlobalSolver solver(GetParam().kind);
        ASSERT_EQ(solver.SetOptions(TightOptions(solver, GetParam().threads)), 0);
        const RigDescription description = rig.Description(start);
        ASSERT_EQ(solver.SetSkeleton(&description), 0);
        const SolveRequest request = rig.Request(truth);
        // The same request is solved again from the pose just reached. The early exit at 1e-20 is
        // well below the 1e-16 demanded afterwards, so stopping there cannot cause a failure.
        for (int frame = 0; frame < 5; ++frame) {
            ASSERT_EQ(solver.Solve(&request), 0) << "frame " << frame;
            if (solver.Error() < 1e-20) break;
        }
        EXPECT_LT(solver.Error(), 1e-16);
        const std::vector<TransformState>& results = *solver.Results(true);
        ASSERT_EQ(results.size(), rig.joints.size());
        for (std::size_t j = 0; j < rig.joints.size(); ++j) {
            EXPECT_EQ(results[j].name, rig.joints[j].name);
            for (int i = 0; i < 3; ++i) {
                // Results are in degrees and folded to half a turn, while truth is in radians and
                // may lie outside that range. AngleGap makes 190 and -170 count as equal.
                EXPECT_NEAR(AngleGap(results[j].rotation.values[i], Degrees(truth[j][i])), 0.0,
                            toleranceDegrees)
                    << rig.joints[j].name << " axis " << i;
            }
        }
    }
};

TEST_P(KnownAnswer, PlanarTwoLinkArm) {
    const SyntheticRig rig = Ombrel::testing::PlanarArm();
    const std::vector<Angles> truth{{0, 0, Radians(30)}, {0, 0, Radians(45)}};
    // The start is 20 degrees below the true shoulder angle and 25 degrees above the true elbow
    // angle, so the two joints have to turn in opposite directions.
    const std::vector<Angles> start{{0, 0, Radians(10)}, {0, 0, Radians(70)}};
    ExpectSolves(rig, start, truth, 1e-6);
}

TEST_P(KnownAnswer, ThreeJointChainInEveryRotationOrder) {
    // The fixed seed repeats the same poses on each run. The generator is not reset inside the
    // loop, so a rotation order gets its own draws.
    std::mt19937 random(7);
    for (int order = 1; order <= 6; ++order) {
        SCOPED_TRACE("rotation order " + std::to_string(order));
        const SyntheticRig rig = Ombrel::testing::Chain(3, order);
        const std::vector<Angles> truth = Ombrel::testing::RandomAngles(random, 3, 40);
        // The start is the true pose plus separately drawn offsets, which leaves the solver a
        // distance to cover while the answer stays known.
        std::vector<Angles> start = truth;
        const std::vector<Angles> offsets = Ombrel::testing::RandomAngles(random, 3, 8);
        for (std::size_t j = 0; j < start.size(); ++j) {
            for (int i = 0; i < 3; ++i) start[j][i] += offsets[j][i];
        }
        ExpectSolves(rig, start, truth, 1e-6);
    }
}

TEST_P(KnownAnswer, TwentyJointChainWithFortyMarkers) {
    std::mt19937 random(20);
    const SyntheticRig rig = Ombrel::testing::Chain(20, 1, 0.1);
    ASSERT_EQ(rig.markers.size(), 40u);
    const std::vector<Angles> truth = Ombrel::testing::RandomAngles(random, 20, 20);
    std::vector<Angles> start = truth;
    const std::vector<Angles> offsets = Ombrel::testing::RandomAngles(random, 20, 4);
    for (std::size_t j = 0; j < start.size(); ++j) {
        for (int i = 0; i < 3; ++i) start[j][i] += offsets[j][i];
    }
    // With 20 joints, 60 angles are compared, at a tolerance ten times wider than for the short
    // chains.
    ExpectSolves(rig, start, truth, 1e-5);
}

// Each KnownAnswer test runs four times. Kind 1 appears with 0 and with 3 Jacobian threads, which
// holds both settings to the same answers.
INSTANTIATE_TEST_SUITE_P(AllEngines, KnownAnswer,
                         ::testing::Values(EngineCase{1, 0}, EngineCase{1, 3}, EngineCase{2, 0},
                                           EngineCase{3, 0}),
                         EngineName);

// ---------------------------------------------------------------------------
// Rig and request checks

// Hip (root) -> Spine -> Head, one marker on each joint, Euler rotations.
struct SmallRig {
    RigDescription rig;
    SolveRequest request;

    // The order matters, because later tests use positions: transforms and parameters hold the
    // joints at 0 to 2 and the markers at 3 to 5, rest states 0 to 2 are the joints, and targets 0
    // to 2 are the markers. So transforms[4] and targets[1] both belong to Spine-1.
    SmallRig() {
        AddJoint("Hip", "", {0, 0, 0});
        AddJoint("Spine", "Hip", {0, 1, 0});
        AddJoint("Head", "Spine", {0, 1, 0});
        AddMarker("Hip-1", "Hip", {0.2, 0.1, 0});
        AddMarker("Spine-1", "Spine", {0.2, 0.5, 0});
        AddMarker("Head-1", "Head", {0.1, 0.4, 0.2});
    }
    // Adds the joint to three lists at once, since a joint without a rest state is refused by
    // SetSkeleton. The rest translation repeats the rig's offset, rotation is free on three axes,
    // and translation stays fixed.
    void AddJoint(const std::string& name, const std::string& parent, Vector3 offset) {
        rig.transforms.push_back(Ombrel::testing::MakeTransform(name, parent, Joint, offset));
        TransformState rest;
        rest.name = name;
        rest.hasTranslation = rest.hasRotation = true;
        rest.translation = offset;
        rig.restPose.push_back(rest);
        TransformParameters p;
        p.name = name;
        p.isJoint = true;
        p.rotationDOF = {true, true, true};
        request.parameters.push_back(p);
    }
    // The target is the marker's own offset moved by 0.01 in x, with no parent offset added:
    // Spine-1 gets (0.21, 0.5, 0). Its rotation is not marked as present, which the orientation
    // target case below depends on.
    void AddMarker(const std::string& name, const std::string& parent, Vector3 offset,
                   int type = Marker) {
        rig.transforms.push_back(Ombrel::testing::MakeTransform(name, parent, type, offset));
        TransformParameters p;
        p.name = name;
        p.translationWeight = 1.0f;
        p.rotationWeight = 1.0f;
        request.parameters.push_back(p);
        TransformState target;
        target.name = name;
        target.hasTranslation = true;
        target.translation = {offset[0] + 0.01, offset[1], offset[2]};
        request.targets.push_back(target);
    }
    // Returns the first match by reference, so the result must not be kept across a call that adds
    // transforms. An unknown name throws, so a misspelt name in a case fails the test instead of
    // changing nothing.
    Transform& Rig(const std::string& name) {
        for (Transform& t : rig.transforms) {
            if (t.name == name) return t;
        }
        throw std::out_of_range(name);
    }
    TransformParameters& Parameters(const std::string& name) {
        for (TransformParameters& p : request.parameters) {
            if (p.name == name) return p;
        }
        throw std::out_of_range(name);
    }
    // The ratio is stored unchecked, so a case can pass 1.5 through to the solver.
    void Share(const std::string& name, float ratio) {
        Parameters(name).rotationShare = true;
        Parameters(name).rotationShareRatio = ratio;
    }
};

// One change to a valid SmallRig and the two codes it must lead to. Solve is called even when
// SetSkeleton is expected to fail, so those cases carry kNoSkeleton as their second code.
struct CheckCase {
    const char* name;
    std::function<void(SmallRig&)> change;
    int setSkeleton;  // expected code of SetSkeleton
    int solve;        // expected code of Solve (when SetSkeleton succeeded)
};

class RigCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RigCheck, GivesItsCode) {
    SmallRig small;
    GetParam().change(small);
    CGlobalSolver solver(1);
    ASSERT_EQ(solver.SetSkeleton(&small.rig), GetParam().setSkeleton);
    ::testing::internal::CaptureStdout();
    // Solve prints the name of a transform whose target is incomplete. The output is captured and
    // dropped here to keep the test log readable; its text has a test of its own.
    EXPECT_EQ(solver.Solve(&small.request), GetParam().solve);
    ::testing::internal::GetCapturedStdout();
}

// A case works on its own fresh SmallRig, so the entries do not affect one another and their order
// is free. The name becomes part of the test name and must be unique.
const CheckCase kChecks[] = {
    {"Valid", [](SmallRig&) {}, 0, 0},
    {"EmptyRig", [](SmallRig& s) { s.rig.transforms.clear(); }, kNoRootJoint, kNoSkeleton},
    {"NoRoot", [](SmallRig& s) { s.Rig("Hip").parentName = "Head"; }, kNoRootJoint, kNoSkeleton},
    {"TwoRoots", [](SmallRig& s) { s.Rig("Head").parentName = ""; }, kMoreThanOneRoot, kNoSkeleton},
    {"RepeatedName", [](SmallRig& s) { s.Rig("Head-1").name = "Spine-1"; }, kDuplicateName,
     kNoSkeleton},
    {"MarkerRoot",
     [](SmallRig& s) {
         // The braces copy the marker before the old list is replaced, so the reference returned
         // by Rig is not read after its element is gone.
         s.rig.transforms = {s.Rig("Hip-1")};
         s.rig.transforms[0].parentName = "";
     },
     kRootNotJoint, kNoSkeleton},
    {"MarkerParent", [](SmallRig& s) { s.Rig("Head").parentName = "Spine-1"; }, kPassiveParent,
     kNoSkeleton},
    {"UnknownParent", [](SmallRig& s) { s.Rig("Head-1").parentName = "Neck"; }, kMultipleRoots,
     kNoSkeleton},
    {"MissingRestState", [](SmallRig& s) { s.rig.restPose.pop_back(); }, kTransformNotFound,
     kNoSkeleton},
    {"UnknownParameterName", [](SmallRig& s) { s.request.parameters[1].name = "Neck"; }, 0,
     kTransformNotFound},
    {"UnknownTargetName", [](SmallRig& s) { s.request.targets[0].name = "Neck-1"; }, 0,
     kTooManyTargets},
    {"JointGivenMarkerParameters", [](SmallRig& s) { s.Parameters("Spine").isJoint = false; }, 0,
     kTypeMismatch},
    {"MarkerGivenJointParameters", [](SmallRig& s) { s.Parameters("Head-1").isJoint = true; }, 0,
     kTypeMismatch},
    {"LengthWithoutAxis", [](SmallRig& s) { s.Parameters("Head").lengthDOF = true; }, 0,
     kZeroLengthAxis},
    {"LengthAndTranslation",
     [](SmallRig& s) {
         // The axis is set as well, because a zero axis has its own code and would keep this case
         // from showing the conflict between length and translation.
         s.Parameters("Head").lengthDOF = true;
         s.Parameters("Head").lengthAxis = {0, 1, 0};
         s.Parameters("Head").translationDOF = {false, true, false};
     },
     0, kTranslationAndLengthDOF},
    {"QuaternionWithTwoRotationDOFs",
     [](SmallRig& s) {
         // Rig and rest state are both made quaternions, since differing kinds are a separate
         // error. What remains wrong is that only two of the three rotation axes are free.
         s.Rig("Spine").rotation = {true, {0, 0, 0, 1}};
         s.rig.restPose[1].rotation = {true, {0, 0, 0, 1}};
         s.Parameters("Spine").rotationDOF = {true, false, true};
     },
     0, kQuaternionWithoutFullRotation},
    {"QuaternionJoint",
     [](SmallRig& s) {
         // The accepted counterpart of the case above: the same quaternions with the three
         // rotation axes left free.
         s.Rig("Spine").rotation = {true, {0, 0, 0, 1}};
         s.rig.restPose[1].rotation = {true, {0, 0, 0, 1}};
     },
     0, 0},
    {"QuaternionRestOnEulerJoint",
     [](SmallRig& s) {
         // The rig's own rotation stays Euler, so the two kinds differ. SetSkeleton still accepts
         // this, and the mismatch is reported by Solve.
         s.rig.restPose[1].rotation = {true, {0, 0, 0, 1}};
     },
     0, kMixedRotationKinds},
    {"SlidingMarkerOnBranchingJoint",
     [](SmallRig& s) {
         // With Arm added, Hip has two child joints, Spine and Arm, so there is no single bone for
         // the marker to slide along.
         s.AddJoint("Arm", "Hip", {1, 0, 0});
         s.AddMarker("Slide", "Hip", {0, 0.5, 0}, SlidingMarker);
     },
     0, kSlidingOnBranchingJoint},
    {"SlidingMarkerOnLeafJoint",
     [](SmallRig& s) {
         // Head has a marker below it but no child joint, so there is no bone to slide along.
         s.AddMarker("Slide", "Head", {0, 0.5, 0}, SlidingMarker);
     },
     0, kSlidingOnLeafJoint},
    {"SlidingMarkerOnBone",
     [](SmallRig& s) {
         // Spine has exactly one child joint, Head, which makes this the accepted sliding case.
         s.AddMarker("Slide", "Spine", {0, 0.5, 0}, SlidingMarker);
     },
     0, 0},
    {"OrientationTargetWithoutRotation",
     [](SmallRig& s) {
         // AddMarker marks only the translation as given, so the target lacks the rotation this
         // type needs.
         s.AddMarker("Facing", "Head", {0, 0, 0}, OrientationTarget);
     },
     0, kMissingRotationTarget},
    {"MarkerTargetWithoutTranslation",
     [](SmallRig& s) { s.request.targets[2].hasTranslation = false; }, 0,
     kMissingTranslationTarget},
    {"AimTargetWithoutTranslation",
     [](SmallRig& s) {
         s.AddMarker("Aim", "Head", {0, 1, 0}, AimTarget);
         s.request.targets.back().hasTranslation = false;
     },
     0, kMissingTranslationTarget},
    {"ShareChainZeroHalfOne",
     [](SmallRig& s) {
         // The accepted pattern: ratio 0 starts the chain, 1 ends it, and a joint between them may
         // hold a value such as 0.5. The next cases each break one part of it.
         s.Share("Hip", 0.0f);
         s.Share("Spine", 0.5f);
         s.Share("Head", 1.0f);
     },
     0, 0},
    {"ShareWithoutStart", [](SmallRig& s) { s.Share("Spine", 0.5f); }, 0, kChainStartMissing},
    {"ShareWithoutEnd",
     [](SmallRig& s) {
         // Head does not share, so the chain stops at 0.5 without reaching a ratio of 1.
         s.Share("Hip", 0.0f);
         s.Share("Spine", 0.5f);
     },
     0, kChainEndMissing},
    {"ShareEndInTheMiddle",
     [](SmallRig& s) {
         // The ratio of 1 is reached at Spine although Head below it still shares.
         s.Share("Hip", 0.0f);
         s.Share("Spine", 1.0f);
         s.Share("Head", 0.5f);
     },
     0, kChainEndInMiddle},
    {"ShareSplit",
     [](SmallRig& s) {
         // Hip to Spine and Hip to Arm would each be a complete chain from 0 to 1. The error is
         // that both leave from the same start.
         s.AddJoint("Arm", "Hip", {1, 0, 0});
         s.Share("Hip", 0.0f);
         s.Share("Spine", 1.0f);
         s.Share("Arm", 1.0f);
     },
     0, kChainSplit},
    {"ShareRatioOutOfRange", [](SmallRig& s) { s.Share("Head", 1.5f); }, 0, kShareRatioOutOfRange},
    {"NoDegreesOfFreedom",
     [](SmallRig& s) {
         for (auto& p : s.request.parameters) p.rotationDOF = {false, false, false};
     },
     0, kNoDegreesOfFreedom},
    {"NoResiduals",
     [](SmallRig& s) {
         // The joints are the first three entries of both lists, so cutting to three drops exactly
         // the markers. The angles are still free, but nothing is left to fit them to.
         s.rig.transforms.resize(3);
         s.request.parameters.resize(3);
         s.request.targets.clear();
     },
     0, kNoActiveTransforms},
};

std::string CheckName(const ::testing::TestParamInfo<CheckCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Checks, RigCheck, ::testing::ValuesIn(kChecks), CheckName);

TEST(CGlobalSolver, MissingTranslationTargetNamesTheTransformOnStdout) {
    SmallRig small;
    // targets[1] belongs to Spine-1. The output is compared as a whole, so the name must appear
    // once, with a newline and nothing else.
    small.request.targets[1].hasTranslation = false;
    CGlobalSolver solver(1);
    ASSERT_EQ(solver.SetSkeleton(&small.rig), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(solver.Solve(&small.request), kMissingTranslationTarget);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Spine-1\n");
}

TEST(CGlobalSolver, ReplacesTheRigWithOneOfOtherNames) {
    CGlobalSolver solver(1);
    SmallRig first;
    ASSERT_EQ(solver.SetSkeleton(&first.rig), 0);
    ASSERT_EQ(solver.Solve(&first.request), 0);

    const SyntheticRig arm = Ombrel::testing::PlanarArm();
    const std::vector<Angles> truth{{0, 0, Radians(20)}, {0, 0, Radians(-35)}};
    const RigDescription second = arm.Description({{0, 0, 0}, {0, 0, 0}});
    // No new solver is made: the second rig has to replace the first one completely, including the
    // name lookup. At the end the old request fails with kTransformNotFound, the code for an
    // unknown parameter name.
    ASSERT_EQ(solver.SetSkeleton(&second), 0);
    const SolveRequest request = arm.Request(truth);
    ASSERT_EQ(solver.Solve(&request), 0);
    const auto& results = *solver.Results(false);
    // Five entries, joints first: Shoulder is at 0 and the second joint at 1, followed by the
    // other transforms of the arm.
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].name, "Shoulder");
    EXPECT_NEAR(results[0].rotation.values[2], 20.0, 1e-3);
    EXPECT_NEAR(results[1].rotation.values[2], -35.0, 1e-3);
    // The first rig's names are gone.
    EXPECT_EQ(solver.Solve(&first.request), kTransformNotFound);
}

TEST(CGlobalSolver, FailedSetSkeletonLeavesNoRig) {
    CGlobalSolver solver(1);
    SmallRig small;
    ASSERT_EQ(solver.SetSkeleton(&small.rig), 0);
    // Spine-1 now hangs on a name that is not in the rig. The request itself stays valid, so the
    // kNoSkeleton below can only come from the missing rig: the solver does not fall back to the
    // earlier one.
    small.rig.transforms[4].parentName = "Neck";
    EXPECT_EQ(solver.SetSkeleton(&small.rig), kMultipleRoots);
    EXPECT_EQ(solver.Solve(&small.request), kNoSkeleton);
    EXPECT_TRUE(solver.Results(false)->empty());
}

TEST(CGlobalSolver, FailedSolveKeepsTheRigUsable) {
    CGlobalSolver solver(1);
    SmallRig small;
    ASSERT_EQ(solver.SetSkeleton(&small.rig), 0);
    // Changes a copy, because the untouched request is solved afterwards on both solvers.
    SolveRequest bad = small.request;
    bad.targets[0].name = "Nobody";
    EXPECT_EQ(solver.Solve(&bad), kTooManyTargets);
    EXPECT_EQ(solver.Solve(&small.request), 0);
    // The same solve as a solver that never failed.
    CGlobalSolver fresh(1);
    ASSERT_EQ(fresh.SetSkeleton(&small.rig), 0);
    ASSERT_EQ(fresh.Solve(&small.request), 0);
    // Compared exactly, not within a tolerance: a refused request must leave the pose as it was,
    // so both runs start from the same numbers and take the same steps.
    EXPECT_EQ(solver.Error(), fresh.Error());
    EXPECT_EQ(solver.Iterations(), fresh.Iterations());
}

TEST(CGlobalSolver, ResultsReportAnglesInDegreesWithinHalfATurn) {
    SmallRig small;
    small.Rig("Hip").rotation.values = {370.0, 190.0, -90.0, 0.0};
    // The rest state stays Euler. A Solve would refuse that with kMixedRotationKinds, but this
    // test reads the results straight after SetSkeleton, which accepts it.
    small.Rig("Spine").rotation = {true, {0.0, 0.6, 0.0, 0.8}};
    CGlobalSolver solver(1);
    ASSERT_EQ(solver.SetSkeleton(&small.rig), 0);
    const auto& all = *solver.Results(false);
    ASSERT_EQ(all.size(), 6u);
    // Folding takes off whole turns: 370 becomes 10 and 190 becomes -170, while -90 is already in
    // range. A quaternion is returned with its values unchanged.
    EXPECT_NEAR(all[0].rotation.values[0], 10.0, 1e-9);
    EXPECT_NEAR(all[0].rotation.values[1], -170.0, 1e-9);
    EXPECT_NEAR(all[0].rotation.values[2], -90.0, 1e-9);
    EXPECT_EQ(all[0].rotation.values[3], 0.0);
    EXPECT_TRUE(all[1].rotation.isQuaternion);
    EXPECT_EQ(all[1].rotation.values, (std::array<double, 4>{0.0, 0.6, 0.0, 0.8}));
    EXPECT_TRUE(all[0].hasTranslation && all[0].hasRotation);
    const auto& joints = *solver.Results(true);
    ASSERT_EQ(joints.size(), 3u);
    EXPECT_EQ(joints[2].name, "Head");

    solver.SetTranslation(2, 0.5, 0.25, -1.0);
    // The rig has six transforms, so 5 is the last valid index and 6 is the first one past the
    // end.
    solver.SetTranslation(6, 9.0, 9.0, 9.0);   // out of range: ignored
    solver.SetTranslation(-1, 9.0, 9.0, 9.0);  // out of range: ignored
    EXPECT_EQ(solver.Results(true)->at(2).translation, (Vector3{0.5, 0.25, -1.0}));
}

TEST(CGlobalSolver, ErrorIsTheSumOfSquaredResidualsAtTheSolution) {
    // Targets no pose can reach: the error stays above zero.
    SmallRig small;
    // Hip cannot move, and its marker sits about 0.22 from it. The target is about 8.66 away, so a
    // gap of about 8.4 remains however the joint turns.
    small.request.targets[0].translation = {5.0, 5.0, 5.0};
    CGlobalSolver solver(3);
    ASSERT_EQ(solver.SetSkeleton(&small.rig), 0);
    ASSERT_EQ(solver.Solve(&small.request), 0);
    EXPECT_GT(solver.Error(), 1.0);
    // The unknowns are the joint angles in radians, read back from the results.
    std::vector<double> x;
    // The order has to match the solver's unknowns: joint by joint, then x, y, z. This works
    // because each joint here frees its three rotations and nothing else, which makes nine
    // unknowns. Another set of free axes would need another loop.
    for (const TransformState& joint : *solver.Results(true)) {
        for (int i = 0; i < 3; ++i) x.push_back(Radians(joint.rotation.values[i]));
    }
    std::vector<double> r;
    ASSERT_EQ(solver.Evaluate(x, r, true), 0);
    double sum = 0.0;
    for (double v : r) sum += v * v;
    // The tolerance scales with the sum, because the angles went through degrees and back and
    // carry rounding errors.
    EXPECT_NEAR(solver.Error(), sum, 1e-9 * sum);
}

TEST(CGlobalSolver, NextSolveStartsFromTheLastSolution) {
    SmallRig small;
    CGlobalSolver solver(1);
    ASSERT_EQ(solver.SetSkeleton(&small.rig), 0);
    ASSERT_EQ(solver.Solve(&small.request), 0);
    // Makes sure the first solve had real work to do. Otherwise the single iteration expected of
    // the second would prove nothing.
    ASSERT_GT(solver.Iterations(), 1u);
    // A copy, not a reference, so the first solution is still there for comparison whatever the
    // next Solve does to the solver's own list.
    const std::vector<TransformState> first = *solver.Results(true);
    // Already at the optimum: the gradient check stops the run at once.
    ASSERT_EQ(solver.Solve(&small.request), 0);
    EXPECT_EQ(solver.Iterations(), 1u);
    EXPECT_EQ(solver.OptimizationResult(), kStopSmallGradient);
    const std::vector<TransformState> second = *solver.Results(true);
    for (std::size_t j = 0; j < first.size(); ++j) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(second[j].rotation.values[i], first[j].rotation.values[i], 1e-9);
        }
    }
}

TEST(CGlobalSolver, BoundsHoldTheSolution) {
    const SyntheticRig arm = Ombrel::testing::PlanarArm();
    CGlobalSolver solver(1);
    const RigDescription rig = arm.Description({{0, 0, 0}, {0, 0, 0}});
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    // Unknown 0 is the shoulder's z angle; the true value 0.8 lies above the bound.
    solver.SetParameterBounds(0, true, -0.2, 0.3);
    const SolveRequest request = arm.Request({{0, 0, 0.8}, {0, 0, 0.4}});
    ASSERT_EQ(solver.Solve(&request), 0);
    // The shoulder must end on the upper bound itself, not merely somewhere below it. Bounds are
    // in radians, while results are in degrees.
    EXPECT_NEAR(Radians(solver.Results(true)->at(0).rotation.values[2]), 0.3, 1e-9);
    // The other joint cannot make up for the missing 0.5 radians at the shoulder, so a clear error
    // remains.
    EXPECT_GT(solver.Error(), 0.01);
}

TEST(CGlobalSolver, EngineFailureIsReported) {
    CGlobalSolver solver(1);
    std::vector<double> options = *solver.Options();
    options[kOptionDifferenceType] = 4;  // no such rule: the first Jacobian fails
    // SetOptions accepts the bad value, and the failure appears only in Solve. Solve returns the
    // general code kOptimizationFailed, and OptimizationResult tells the cause.
    ASSERT_EQ(solver.SetOptions(options), 0);
    SmallRig small;
    ASSERT_EQ(solver.SetSkeleton(&small.rig), 0);
    EXPECT_EQ(solver.Solve(&small.request), kOptimizationFailed);
    EXPECT_EQ(solver.OptimizationResult(), kErrorJacobian);
    char text[kErrorTextBufferSize];
    EXPECT_STREQ(solver.OptimizationResultText(text, sizeof(text)),
                 "ERROR: Error creating jacobian matrix (delta equals zero).");
    EXPECT_EQ(solver.Iterations(), 0u);
    // A NaN start gives 103 and leaves everything as it was.
    solver.SetTranslation(0, 0.0, 0.0, 0.0);
    // Restores a working rule, so the next failure can come only from the start value.
    options[kOptionDifferenceType] = 2;
    ASSERT_EQ(solver.SetOptions(options), 0);
    // Parameter 0 is Hip. Freeing its x translation makes that value an unknown, which is how the
    // NaN set below gets into the start vector.
    small.request.parameters[0].translationDOF = {true, false, false};
    solver.SetTranslation(0, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0);
    EXPECT_EQ(solver.Solve(&small.request), kOptimizationFailed);
    EXPECT_EQ(solver.OptimizationResult(), kErrorNonFiniteStart);
}

TEST(CGlobalSolver, WithoutEngineOptionsThrow) {
    CGlobalSolver solver(0);
    EXPECT_EQ(solver.OptimizationMethod(), 0);
    EXPECT_THROW(solver.Options(), std::runtime_error);
    // Kind 0 has no options to set, so even the default list is refused. The rig is still
    // accepted, and only Solve fails, with a code and not an exception.
    EXPECT_EQ(solver.SetOptions(DefaultEngineOptions()), kInvalidParameterCount);
    SmallRig small;
    ASSERT_EQ(solver.SetSkeleton(&small.rig), 0);
    EXPECT_EQ(solver.Solve(&small.request), kOptimizationFailed);
}

}  // namespace
