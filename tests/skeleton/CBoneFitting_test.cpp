// Bone fitting: poses from assigned markers, the checks that refuse a fit,
// quality, and the swap and upside-down retries.

#include "skeleton/CBone.h"

#include "SkeletonFixtures.h"
#include "skeleton/CFinger.h"
#include "skeleton/CSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>
#include <random>
#include <string>

using namespace SkeletonSolver;

namespace {

using SkeletonSolver::testing::ExpectNear;

constexpr float kPi = std::numbers::pi_v<float>;

// The axis needs a direction but not unit length. It is passed by value, so scaling it here leaves
// the caller's vector alone. Sine and cosine take half the angle: a turn of pi about X gives x = 1
// and w close to 0.
Quaternion AxisAngle(CVector3 axis, float angle) {
    NormalizeVector3InPlace(axis);
    const float s = std::sin(angle / 2.0f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

// The operands are handed over in reverse, so Hamilton(a, b) is the rotation that turns by b first
// and then by a. The twist and swing tests rely on this order.
Quaternion Hamilton(const Quaternion& a, const Quaternion& b) {
    Quaternion out;
    MultiplyQuaternions(out, b, a);
    return out;
}

// The angle between two rotations, radians, in double precision (an arc
// cosine of a float near 1 cannot resolve small angles).
double AngleBetween(const Quaternion& a, const Quaternion& b) {
    // These four lines multiply the conjugate of a by b, which is the turn leading from a to b.
    // For unit quaternions w is the cosine of half that angle and the length of (x, y, z) is its
    // sine. Taking the absolute value of w makes q and -q, which are the same rotation, compare as
    // equal, and keeps the result between 0 and pi.
    const double w = double(a.w) * b.w + double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
    const double x = double(a.w) * b.x - double(a.x) * b.w - double(a.y) * b.z + double(a.z) * b.y;
    const double y = double(a.w) * b.y + double(a.x) * b.z - double(a.y) * b.w - double(a.z) * b.x;
    const double z = double(a.w) * b.z - double(a.x) * b.y + double(a.y) * b.x - double(a.z) * b.w;
    return 2.0 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w));
}

// A body skeleton whose frame markers the test places; frame markers live in
// a deque so that their addresses stay put.
class FitFixture : public SkeletonSolver::testing::BoneFixture {
protected:
    // Where the bone's markers are when the bone has orientation q and
    // position p (relative to its parent), the rest of the skeleton as it is.
    std::vector<CVector3> MarkersInPose(CBone* bone, const Quaternion& q, const CVector3& p) {
        // The pose is only borrowed: it is set, the markers are read, and it is put back. A test
        // can so compute observations without giving the fit a head start from the answer.
        const CVector3 savedPosition = bone->position;
        const Quaternion savedOrientation = bone->orientation;
        bone->orientation = q;
        bone->position = p;
        // The matrix comes first because the markers' world positions are computed from it. With
        // the two updates exchanged, the loop below would read positions of the previous pose.
        bone->UpdateWorldMatrix(false);
        bone->UpdateTrackMarkers(false);
        std::vector<CVector3> out;
        for (int i = 0; i < bone->trackMarkers.GetSize(); ++i) out.push_back(bone->trackMarkers[i]->worldPosition);
        bone->position = savedPosition;
        bone->orientation = savedOrientation;
        // Putting back position and orientation is not enough: the matrix and the marker positions
        // are derived from them and would still describe the trial pose.
        bone->UpdateWorldMatrix(false);
        bone->UpdateTrackMarkers(false);
        return out;
    }

    CMarker* Frame(const CVector3& p) {
        // Ids and numbers come from the size before the insertion, so the first marker gets 100
        // and the second 101. They start at 100 again after frame.clear().
        frame.emplace_back(static_cast<int>(frame.size()) + 100, static_cast<std::uint32_t>(frame.size()) + 100, 0, p);
        return &frame.back();
    }

    void AssignAll(CBone* bone, const std::vector<CVector3>& positions) {
        // Position i goes to track marker i, so a caller that reorders the list makes a wrong
        // assignment on purpose, as the swap and upside-down tests do. The list must not be longer
        // than the bone's marker list. A failing ASSERT_TRUE leaves this helper only, not the test
        // that called it.
        for (std::size_t i = 0; i < positions.size(); ++i) {
            ASSERT_TRUE(bone->AssignMarker(bone->trackMarkers[static_cast<int>(i)], Frame(positions[i])));
        }
    }

    std::deque<CMarker> frame;
};

TEST_F(FitFixture, RandomRigidMotionsOfARootAreRecovered) {
    CBone* hip = Bone(1);
    AddMarkers(hip, {{0.12f, 0.05f, 0.02f}, {-0.11f, 0.06f, 0.01f}, {0.0f, 0.1f, -0.13f}, {0.02f, -0.08f, 0.1f}});
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // The heading turn is an arc cosine in single precision, which resolves
    // angles near 0 and pi only to about 0.02 degrees: nearly every motion is
    // recovered within 0.01 degrees, every one within 0.03.
    int within = 0;
    constexpr int kTrials = 200;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        const Quaternion q = SkeletonSolver::testing::RandomRotation(rng, kPi);
        const CVector3 p(2.0f * unit(rng), 1.0f + unit(rng), 2.0f * unit(rng));
        const std::vector<CVector3> observed = MarkersInPose(hip, q, p);
        // Assignments keep pointers into frame, so they are dropped before the deque is emptied.
        // In the other order the bone would for a moment point at destroyed markers.
        hip->ClearAssignments();
        frame.clear();
        AssignAll(hip, observed);
        // The fit starts from a fixed pose that has nothing to do with q and p, so a match below
        // has to come from the fit itself.
        hip->position = CVector3(0.0f, 0.9f, 0.0f);
        hip->orientation.SetIdentity();
        ASSERT_TRUE(hip->FitToAssignedMarkers(false, 1.0f));
        ExpectNear(p, hip->position, 1e-4f);
        const double angle = AngleBetween(q, hip->orientation);
        EXPECT_LT(angle, 0.03 * kPi / 180.0);
        if (angle < 0.01 * kPi / 180.0) ++within;
        // Residuals are squared distances: 1e-8 stands for a marker error of 0.1 mm.
        for (int i = 0; i < 4; ++i) EXPECT_LT(hip->trackMarkers[i]->current.residual, 1e-8f);
    }
    // In integers this is 200 * 98 / 100 = 196, so at most four motions may end up between 0.01
    // and 0.03 degrees.
    EXPECT_GE(within, kTrials * 98 / 100);
}

struct TwistCase {
    float twist, swing;
};

class TwistAngleTest : public FitFixture, public ::testing::WithParamInterface<TwistCase> {};

// LUArm's axis is its child's rest offset, -X. A twist about it followed by
// a swing about Z gives back the twist.
TEST_P(TwistAngleTest, ReturnsTheTwistOfASwingAfterATwist) {
    const CBone* arm = Bone(7);
    const CVector3 axis(-1.0f, 0.0f, 0.0f);
    // Z is perpendicular to the axis, so the swing scales both w and the part along the axis by
    // cos(swing / 2), and their ratio stays tan(twist / 2). For twist -0.5 and swing 0.4, w is
    // 0.950 and the axis part -0.242; twice the arc tangent of -0.255 is -0.5 again.
    const Quaternion q = Hamilton(AxisAngle(CVector3(0, 0, 1), GetParam().swing), AxisAngle(axis, GetParam().twist));
    EXPECT_NEAR(GetParam().twist, arm->TwistAngle(q), 1e-4f);
}

// Both signs are covered, and 3.0 and -3.0 lie close to the half turn where the sign of an angle
// flips most easily.
INSTANTIATE_TEST_SUITE_P(Angles, TwistAngleTest,
                         ::testing::Values(TwistCase{0.0f, 0.7f}, TwistCase{0.5f, 0.0f}, TwistCase{-0.5f, 0.4f},
                                           TwistCase{1.2f, -1.0f}, TwistCase{-2.0f, 1.3f}, TwistCase{3.0f, 0.2f},
                                           TwistCase{-3.0f, -0.3f}));

TEST_F(FitFixture, OneMarkerChildTurnsOnlyWhenItsParentIsSolved) {
    CBone* forearm = Bone(8);
    CBone* arm = Bone(7);
    AddMarkers(forearm, {{-0.2f, 0.03f, 0.0f}});
    const Quaternion truth = AxisAngle(CVector3(0, 0, 1), 0.6f);
    // The observation keeps the joint at its rest offset, so a turn about the joint alone can
    // bring the marker onto it.
    const CVector3 observed = MarkersInPose(forearm, truth, forearm->restOffset)[0];
    AssignAll(forearm, {observed});

    ASSERT_TRUE(forearm->FitToAssignedMarkers(false, 1.0f));  // parent unsolved: no turn
    EXPECT_EQ(1.0f, forearm->orientation.w);
    // Even without a turn the fit succeeds and fills in the residual, which must equal the squared
    // distance from the observed point to where the unturned bone carries its marker.
    EXPECT_NEAR(SquaredDistance3(observed, forearm->trackMarkers[0]->worldPosition),
                forearm->trackMarkers[0]->current.residual, 1e-7f);

    arm->solved = true;
    ASSERT_TRUE(forearm->FitToAssignedMarkers(false, 1.0f));
    ExpectNear(forearm->restOffset, forearm->position, 0.0f);
    // Only the residual is checked, not the orientation: one marker fixes a direction from the
    // joint, and any further turn about that direction would fit equally well.
    EXPECT_LT(forearm->trackMarkers[0]->current.residual, 1e-9f);
}

TEST_F(FitFixture, TwoMarkerChildWithoutJointSolvingKeepsItsJointAndTurns) {
    CBone* arm = Bone(7);
    ASSERT_FALSE(arm->solveJointPosition);
    AddMarkers(arm, {{-0.15f, 0.04f, 0.0f}, {-0.05f, 0.0f, 0.05f}});
    // The turn combines two axes so that the answer is not a rotation about a single coordinate
    // axis. The joint and two markers that are not in line with it are enough to determine it
    // fully.
    const Quaternion truth = Hamilton(AxisAngle(CVector3(0, 1, 0), 0.3f), AxisAngle(CVector3(0, 0, 1), -0.5f));
    AssignAll(arm, MarkersInPose(arm, truth, arm->restOffset));
    ASSERT_TRUE(arm->FitToAssignedMarkers(false, 1.0f));
    ExpectNear(arm->restOffset, arm->position, 0.0f);
    EXPECT_LT(AngleBetween(truth, arm->orientation), 1e-3f);
}

TEST_F(FitFixture, AJointFoundTooFarFromItsParentIsPulledBackToTwelveTenths) {
    CBone* ab = Bone(2);
    CBone* chest = Bone(3);
    // The parent gets its marker before the chest does, because solveWithParent is worked out
    // again only when the chest's own list changes. The test needs that flag to be false, as
    // asserted below.
    AddMarkers(ab, {{0.05f, 0.02f, 0.1f}});
    AddMarkers(chest, {{0.1f, 0.1f, 0.05f}, {-0.1f, 0.12f, 0.06f}, {0.0f, 0.2f, -0.1f}});
    ASSERT_TRUE(chest->solveJointPosition);
    ASSERT_FALSE(chest->solveWithParent);
    const CVector3 rest = chest->restOffset;
    // The markers are placed as if the joint sat at 1.5 times its rest offset, without any
    // rotation. The fit still succeeds, but the joint ends on the same line at 1.2 times the
    // offset.
    AssignAll(chest, MarkersInPose(chest, Quaternion(), CVector3(1.5f * rest.x, 1.5f * rest.y, 1.5f * rest.z)));
    ASSERT_TRUE(chest->FitToAssignedMarkers(false, 1.0f));
    ExpectNear(CVector3(1.2f * rest.x, 1.2f * rest.y, 1.2f * rest.z), chest->position, 1e-4f);
}

// ---- Result codes ----

struct CodeCase {
    // The name selects the branch in Prepare and also becomes the test's name suffix, so it must
    // be unique and made of characters that gtest accepts there.
    const char* name;
    int expected;
};

class FitCodes : public FitFixture, public ::testing::WithParamInterface<CodeCase> {
protected:
    // Sets up the case; returns the bone to fit and the arguments.
    CBone* Prepare(const std::string& name, float& timeStep, bool& skipRepeated) {
        // With a time step this long the quarter turn passes the rotation rate check, so each case
        // meets only the refusal it is meant for. The RotationRate case sets a short step itself.
        timeStep = 100.0f;
        skipRepeated = false;
        CBone* hip = Bone(1);
        AddMarkers(hip, {{0.12f, 0.05f, 0.02f}, {-0.11f, 0.06f, 0.01f}, {0.0f, 0.1f, -0.13f}, {0.02f, -0.08f, 0.1f}});
        // A quarter turn has a squared chord of 2 - 2cos(pi / 2) = 2, far above the 0.69 quoted in
        // RotationRateAndItsSwitches for a step of 1/120 s. It is also more than the 1 radian that
        // the accepted case must move.
        const Quaternion q = AxisAngle(CVector3(0, 1, 0), kPi / 2);
        std::vector<CVector3> observed = MarkersInPose(hip, q, CVector3(0.1f, 0.95f, 0.0f));
        if (name == "Accepted") {
        } else if (name == "PairDistances") {
            // Half a metre changes marker 3's distances to the other markers, which no rigid
            // motion can do.
            observed[3].y += 0.5f;
        } else if (name == "Degenerate") {
            // A marker on the joint itself has no direction: the fit gives no
            // number.
            CBone* arm = Bone(7);
            AddMarkers(arm, {{-0.15f, 0.04f, 0.0f}, {0.0f, 0.0f, 0.0f}});
            AssignAll(arm, MarkersInPose(arm, Quaternion(), arm->restOffset));
            return arm;
        } else if (name == "Residual") {
            // A shift of 4 mm is small enough to get past the pair distances. The squared limit of
            // marker 3 is then lowered to 1e-6, an error of 1 mm, so that its residual is what
            // refuses the fit.
            observed[3].x += 0.004f;
            hip->trackMarkers.markerDistances[3]->maxSquared = 1e-6f;
        } else if (name == "RotationRate") {
            // The rate is checked only for a bone that is already tracked: with the counter at 0
            // the turn would pass whatever the time step.
            hip->trackCounter = 3;
            timeStep = 1.0f / 120.0f;
        } else if (name == "Repeated") {
            skipRepeated = true;
        } else if (name == "JointDistance") {
            CBone* ab = Bone(2);
            CBone* chest = Bone(3);
            AddMarkers(ab, {{0.05f, 0.02f, 0.1f}});
            AddMarkers(chest, {{0.1f, 0.1f, 0.05f}, {-0.1f, 0.12f, 0.06f}, {0.0f, 0.2f, -0.1f}});
            // With a solved parent, a joint found 0.2 to the side is refused with -7. In the
            // twelve tenths test the parent is unsolved and FitToAssignedMarkers is called
            // directly, and there the joint is pulled back instead.
            ab->solved = true;
            AssignAll(chest, MarkersInPose(chest, Quaternion(), CVector3(0.2f, chest->restOffset.y, 0.0f)));
            return chest;
        }
        AssignAll(hip, observed);
        // This has to follow AssignAll, since a failed result remembers the assignment the bone
        // holds at that moment. Fit then meets the same assignment again and, with skipRepeated
        // set, answers -6.
        if (name == "Repeated") hip->SetSolveResult(false, 3, -1);
        return hip;
    }
};

TEST_P(FitCodes, RefusedFitsRestoreThePose) {
    float timeStep;
    bool skipRepeated;
    CBone* bone = Prepare(GetParam().name, timeStep, skipRepeated);
    // The snapshot is taken after Prepare, which may itself move the bone, and right before the
    // fit. The comparisons below are bitwise, so a refused fit must put back the saved values and
    // not merely recompute something close to them.
    const CVector3 position = bone->position;
    const Quaternion orientation = bone->orientation;
    float matrix[16];
    std::memcpy(matrix, bone->worldMatrix, sizeof(matrix));

    const int code = bone->Fit(timeStep, 1.0f, skipRepeated, false);
    EXPECT_EQ(GetParam().expected, code);
    if (code == 0) {
        EXPECT_GT(AngleBetween(orientation, bone->orientation), 1.0f);
    } else {
        EXPECT_EQ(0, std::memcmp(&position, &bone->position, sizeof(position)));
        EXPECT_EQ(0, std::memcmp(&orientation, &bone->orientation, sizeof(orientation)));
        EXPECT_EQ(0, std::memcmp(matrix, bone->worldMatrix, sizeof(matrix)));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, FitCodes,
                         ::testing::Values(CodeCase{"Accepted", 0}, CodeCase{"PairDistances", -1},
                                           CodeCase{"Degenerate", -2}, CodeCase{"Residual", -4},
                                           CodeCase{"RotationRate", -5}, CodeCase{"Repeated", -6},
                                           CodeCase{"JointDistance", -7}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScaleCase {
    int trackCounter;
    // The largest squared residual divided by the marker's unscaled squared limit; 1 would be
    // exactly at the limit of an untracked bone.
    float residualOverLimit;
    int expected;
};

class ResidualScale : public FitFixture, public ::testing::WithParamInterface<ScaleCase> {};

// A root's residual limit grows with its tracked frames: 1 + min((n - 10) /
// 40, 0.5), squared.
TEST_P(ResidualScale, TrackedRootsAllowLargerResiduals) {
    CBone* hip = Bone(1);
    AddMarkers(hip, {{0.12f, 0.05f, 0.02f}, {-0.11f, 0.06f, 0.01f}, {0.0f, 0.1f, -0.13f}});
    std::vector<CVector3> observed = MarkersInPose(hip, Quaternion(), hip->position);
    AssignAll(hip, observed);
    ASSERT_TRUE(hip->FitToAssignedMarkers(false, 1.0f));
    hip->ClearAssignments();
    frame.clear();
    // Fit once more with the residuals the fit leaves for a displaced marker,
    // then set the limit so that the largest sits at the wanted ratio.
    observed[0].z += 0.01f;
    AssignAll(hip, observed);
    ASSERT_TRUE(hip->FitToAssignedMarkers(false, 1.0f));
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i) largest = std::fmax(largest, hip->trackMarkers[i]->current.residual);
    // All markers get the same limit, so the largest residual alone decides. At ratio 2.2 the
    // limit is largest / 2.2; with 30 tracked frames it is scaled by 1.5 * 1.5 = 2.25, which lets
    // the residual through, while ratio 2.3 is refused. At 100 frames the growth is capped, so the
    // outcome is the same.
    for (int i = 0; i < 3; ++i) hip->trackMarkers.markerDistances[i]->maxSquared = largest / GetParam().residualOverLimit;
    hip->trackCounter = GetParam().trackCounter;
    // A negative factor turns the rotation rate check off, so the nonzero track counter affects
    // nothing here but the residual limit.
    hip->rotationRateFactor = -1.0f;
    EXPECT_EQ(GetParam().expected, hip->Fit(1.0f, 1.0f, false, false));
}

INSTANTIATE_TEST_SUITE_P(Counters, ResidualScale,
                         ::testing::Values(ScaleCase{0, 1.05f, -4}, ScaleCase{10, 1.05f, -4},
                                           ScaleCase{30, 2.2f, 0}, ScaleCase{30, 2.3f, -4},
                                           ScaleCase{100, 2.2f, 0}, ScaleCase{100, 2.3f, -4}));

TEST_F(FitFixture, RotationRateAndItsSwitches) {
    CBone* hip = Bone(1);
    // The turn is measured as a squared chord, 2 - 2cos(angle): 0.5 radians gives 0.24 and 1.0
    // radian gives 0.92.
    hip->orientation = AxisAngle(CVector3(1, 0, 0), 0.5f);
    hip->trackCounter = 0;
    EXPECT_TRUE(hip->CheckRotationRate(1.0f / 120.0f));
    hip->trackCounter = 5;
    EXPECT_TRUE(hip->CheckRotationRate(1.0f / 120.0f));  // chord^2 0.24 < 0.69
    hip->orientation = AxisAngle(CVector3(1, 0, 0), 1.0f);
    EXPECT_FALSE(hip->CheckRotationRate(1.0f / 120.0f));  // 0.92 > 0.69
    hip->rotationRateFactor = -1.0f;
    EXPECT_TRUE(hip->CheckRotationRate(1.0f / 120.0f));
}

TEST_F(FitFixture, JointLimits) {
    CBone* thigh = Bone(14);  // swing chord 1.8, twist 90 degrees about its shin, -Y
    EXPECT_TRUE(Bone(1)->CheckJointLimits(1.0f));
    struct Case {
        CVector3 axis;
        float angle, tolerance;
        bool accepted;
    };
    // The twist limit is 90 degrees or 1.571 radians, so 1.5 passes and 1.65 does not. A tolerance
    // of 1.1 widens it to 1.728 and lets 1.65 through. Turning about +Y is a negative twist and
    // tests the lower limit.
    for (const Case& c : {Case{{0, -1, 0}, 1.5f, 1.0f, true}, Case{{0, -1, 0}, 1.65f, 1.0f, false},
                          Case{{0, -1, 0}, 1.65f, 1.1f, true}, Case{{0, 1, 0}, 1.65f, 1.0f, false},
                          Case{{0, 0, 1}, 2.1f, 1.0f, true},     // chord^2 3.01 < 3.24
                          Case{{0, 0, 1}, 2.4f, 1.0f, false},    // 3.47
                          Case{{0, 0, 1}, 2.4f, 1.1f, true}}) {  // 3.47 < 1.98^2
        thigh->orientation = AxisAngle(c.axis, c.angle);
        EXPECT_EQ(c.accepted, thigh->CheckJointLimits(c.tolerance)) << c.angle << " " << c.tolerance;
    }
}

struct QualityCase {
    bool finger;
    float residual;
    int expected;
};

class QualityBins : public FitFixture, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(QualityBins, FromTheLargestAssignedResidual) {
    CBone* bone = GetParam().finger ? Bone(25) : Bone(7);
    AddMarkers(bone, {{0.01f, 0.0f, 0.0f}, {0.02f, 0.0f, 0.0f}});
    // The fields are set by hand instead of by a fit, so that the residual is exactly the one
    // whose bin is tested.
    bone->trackMarkers[0]->current.assigned = true;
    bone->trackMarkers[0]->current.residual = GetParam().residual;
    bone->trackMarkers[1]->current.assigned = false;
    bone->trackMarkers[1]->current.residual = 1.0f;  // not assigned: not counted
    bone->UpdateQuality();
    EXPECT_EQ(GetParam().expected, bone->quality);
}

// Residuals are squared, so a body bone drops to 0 at an error of 20 cm (0.04) and a finger
// already at 10 cm (0.01). Both bounds belong to the lower bin. The same 2.0e-4 gives 90 on the
// body but 80 on a finger.
INSTANTIATE_TEST_SUITE_P(
    Bins, QualityBins,
    ::testing::Values(QualityCase{false, 0.0f, 100}, QualityCase{false, 0.99e-4f, 100}, QualityCase{false, 2.0e-4f, 90},
                      QualityCase{false, 1.0e-3f, 80}, QualityCase{false, 3.0e-3f, 70}, QualityCase{false, 9.0e-3f, 60},
                      QualityCase{false, 0.039f, 40}, QualityCase{false, 0.04f, 0}, QualityCase{true, 2.0e-4f, 80},
                      QualityCase{true, 0.2e-4f, 100}, QualityCase{true, 0.009f, 40}, QualityCase{true, 0.01f, 0}));

class SwapTest : public FitFixture {
protected:
    void SetUp() override {
        FitFixture::SetUp();
        Bone(6)->solved = true;
        arm = Bone(7);
        // The markers lie 0.184 and 0.078 from the joint. When they are exchanged, no turn about
        // the fixed joint can bring either closer than 0.106 to its observation, which is well
        // over the 3 cm that a swap attempt requires.
        AddMarkers(arm, {{-0.18f, 0.04f, 0.0f}, {-0.06f, 0.0f, 0.05f}});
        truth = MarkersInPose(arm, AxisAngle(CVector3(0, 0, 1), -0.4f), arm->restOffset);
    }
    CBone* arm = nullptr;
    std::vector<CVector3> truth;
};

TEST_F(SwapTest, SwappedMarkersOfATwoMarkerBoneAreExchangedBack) {
    AssignAll(arm, {truth[1], truth[0]});
    ASSERT_TRUE(arm->FitToAssignedMarkers(false, 1.0f));
    // The pointer is kept to show that the frame marker itself moved to the other track marker;
    // the small residual afterwards shows that the bone was also fitted again.
    CMarker* first = arm->trackMarkers[0]->current.frameMarker;
    arm->quality = 7;
    ASSERT_TRUE(arm->TrySwapTwoMarkers());
    EXPECT_EQ(first, arm->trackMarkers[1]->current.frameMarker);
    EXPECT_LT(arm->trackMarkers[0]->current.residual, 1e-8f);
    EXPECT_EQ(2, arm->assignedCount);
}

TEST_F(SwapTest, RightMarkersAreNotSwapped) {
    AssignAll(arm, {truth[0], truth[1]});
    ASSERT_TRUE(arm->FitToAssignedMarkers(false, 1.0f));
    CMarker* first = arm->trackMarkers[0]->current.frameMarker;
    EXPECT_FALSE(arm->TrySwapTwoMarkers());  // residuals below 3 cm
    EXPECT_EQ(first, arm->trackMarkers[0]->current.frameMarker);
}

TEST_F(SwapTest, ASwapThatSizeClassesRefuseIsUndone) {
    AssignAll(arm, {truth[1], truth[0]});
    ASSERT_TRUE(arm->FitToAssignedMarkers(false, 1.0f));
    // The classes are set after the assignment, because marker 0 would otherwise have refused
    // frame[0] from the start.
    arm->trackMarkers[0]->sizeClass = 2;
    frame[0].sizeClass = 1;  // now held by marker 0, would go to marker 1
    frame[1].sizeClass = 1;  // would go to marker 0 (class 2): refused
    const Quaternion before = arm->orientation;
    EXPECT_FALSE(arm->TrySwapTwoMarkers());
    EXPECT_EQ(&frame[0], arm->trackMarkers[0]->current.frameMarker);
    EXPECT_EQ(&frame[1], arm->trackMarkers[1]->current.frameMarker);
    // Undoing covers the pose as well as the two pointers: a swap attempt that fails must leave
    // the bone as the earlier fit left it.
    EXPECT_EQ(before.w, arm->orientation.w);
    EXPECT_EQ(2, arm->assignedCount);
}

TEST_F(FitFixture, UpsideDownBoneGetsItsMarkersRedistributed) {
    CBone* hip = Bone(1);
    AddMarkers(hip, {{0.12f, 0.05f, 0.02f}, {-0.11f, 0.06f, 0.01f}, {0.0f, 0.1f, -0.13f}});
    const std::vector<CVector3> upright = MarkersInPose(hip, Quaternion(), hip->position);
    // Fitted on its back (turned by pi about X) with the markers scrambled.
    hip->orientation = AxisAngle(CVector3(1, 0, 0), kPi);
    hip->UpdateWorldMatrix(false);
    AssignAll(hip, {upright[2], upright[0], upright[1]});
    ASSERT_TRUE(hip->RetryAssignment());
    EXPECT_EQ(3, hip->assignedCount);
    // The tolerance is zero because the markers are only handed round: each position must be the
    // very one observed, now held by the marker it belongs to.
    for (int i = 0; i < 3; ++i) ExpectNear(upright[i], hip->trackMarkers[i]->current.assignedPosition, 0.0f);

    // Lying on its side: not upside down.
    hip->orientation = AxisAngle(CVector3(0, 0, 1), kPi / 2);
    hip->UpdateWorldMatrix(false);
    EXPECT_FALSE(hip->RetryAssignment());
    EXPECT_EQ(3, hip->assignedCount);
}

TEST_F(FitFixture, SolveResultBookkeeping) {
    CBone* hip = Bone(1);
    AddMarkers(hip, {{0.12f, 0.05f, 0.02f}, {-0.11f, 0.06f, 0.01f}, {0.0f, 0.1f, -0.13f}});
    AssignAll(hip, MarkersInPose(hip, Quaternion(), hip->position));
    ASSERT_TRUE(hip->FitToAssignedMarkers(false, 1.0f));
    hip->SetSolveResult(true, 4, 0);
    EXPECT_TRUE(hip->solved);
    EXPECT_EQ(4, hip->solveStage);
    EXPECT_EQ(100, hip->quality);
    EXPECT_EQ(1, skeleton.bodyBonesSolved);
    EXPECT_EQ(3, skeleton.assignedMarkerCount);

    // Unsolved: back to the solved pose, assignment remembered.
    const float solvedY = skeleton.solvedPose.FindTransformExact(1)->matrix[13];
    hip->position.y += 0.5f;
    // Passing true moves the descendants along, so the check on Bone(2) below shows that the
    // failed result brings the children back too.
    hip->UpdateWorldMatrix(true);
    hip->SetSolveResult(false, 4, -1);
    EXPECT_FALSE(hip->solved);
    EXPECT_EQ(0, hip->solveStage);
    EXPECT_EQ(solvedY, hip->worldMatrix[13]);
    EXPECT_EQ(solvedY + Bone(2)->restOffset.y, Bone(2)->worldMatrix[13]);
    // The assignment has not changed since the failure, so it is refused unfitted when repeats are
    // skipped; without skipping, the same markers are tried again.
    EXPECT_EQ(-6, hip->Fit(1.0f, 1.0f, true, false));
    EXPECT_NE(-6, hip->Fit(1.0f, 1.0f, false, false));
}

}  // namespace
