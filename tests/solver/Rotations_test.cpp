/*
 * Checks the conversions between Euler angles, quaternions, matrices and rotation vectors, along
 * with interpolation, distance and angle wrapping. Euler results are compared with matrices
 * multiplied together from single-axis rotations, so an error of sign or order in the quaternion
 * path cannot cancel itself out. Quaternions are stored with the scalar part last, and matrices
 * act on row vectors. Since q and -q are the same rotation, several tests feed in both signs or
 * compare through RotationDistance.
 */
#include "solver/Rotations.h"

#include "tests/solver/SyntheticRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

using namespace Ombrel;

namespace {

constexpr double kPi = std::numbers::pi;

// Copies the rotation part out of the row-major 4x4 array, leaving out the last row and column, so
// that Eigen can transpose and compare it.
Eigen::Matrix3d Rotation3(const Matrix4& m) {
    Eigen::Matrix3d r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r(i, j) = m[i * 4 + j];
    }
    return r;
}

// The parameter is the rotation order, 1 to 6.
class EulerOrder : public ::testing::TestWithParam<int> {};

TEST_P(EulerOrder, MatrixTurnsRowVectorsAxisByAxisInTheNamedOrder) {
    // Seeding with the order gives each order its own angles, the same ones on every run.
    std::mt19937 random(GetParam());
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    for (int trial = 0; trial < 20; ++trial) {
        const double angles[3] = {angle(random), angle(random), angle(random)};
        const Matrix4 m = QuaternionToMatrix(EulerToQuaternion(angles, GetParam()));
        const Eigen::Matrix4d expected =
            Ombrel::testing::EulerMatrix({angles[0], angles[1], angles[2]}, GetParam());
        // Bounds the largest absolute difference over the nine elements.
        EXPECT_LT((Rotation3(m) - expected.block<3, 3>(0, 0)).cwiseAbs().maxCoeff(), 1e-12);
    }
}

std::string OrderName(const ::testing::TestParamInfo<int>& info) {
    // The blank first entry lets the order index the array directly, as orders start at 1.
    const char* names[] = {"", "XYZ", "YZX", "ZXY", "XZY", "YXZ", "ZYX"};
    return names[info.param];
}

// The end of Range is exclusive, so this yields 1 to 6, matching the names above.
INSTANTIATE_TEST_SUITE_P(Orders, EulerOrder, ::testing::Range(1, 7), OrderName);

TEST(Rotations, PositiveAngleTurnsEachAxisTowardsTheNext) {
    const double quarter[3][3] = {{kPi / 2, 0, 0}, {0, kPi / 2, 0}, {0, 0, kPi / 2}};
    // About x, y turns into z; about y, z into x; about z, x into y.
    for (int axis = 0; axis < 3; ++axis) {
        const Matrix4 m = QuaternionToMatrix(EulerToQuaternion(quarter[axis], 1));
        // For axis 0, from is 1 and to is 2, so m[6] is read: row y, column z, which is 1 when y
        // turns into z.
        const int from = (axis + 1) % 3, to = (axis + 2) % 3;
        EXPECT_NEAR(m[from * 4 + to], 1.0, 1e-12) << axis;
    }
}

TEST(Rotations, UnknownOrderIsTreatedAsTheFirst) {
    const double angles[3] = {0.3, -0.7, 1.1};
    EXPECT_EQ(EulerToQuaternion(angles, 0), EulerToQuaternion(angles, 1));
    EXPECT_EQ(EulerToQuaternion(angles, 9), EulerToQuaternion(angles, 1));
}

TEST(Rotations, MatrixToQuaternionGivesTheConjugateInEveryBranch) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> component(-1.0, 1.0);
    // Random rotations, and half turns about each axis (trace -1: every
    // diagonal branch).
    std::vector<Quaternion> rotations{
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.7, 0.7, 0, 0.1}, {0, 0.1, 0.9, 0.05}};
    for (int i = 0; i < 50; ++i) {
        rotations.push_back(
            {component(random), component(random), component(random), component(random)});
    }
    // The raw quaternions are not of unit length; {0.7, 0.7, 0, 0.1} has squared length 0.99.
    // QuaternionToMatrix must normalise them, or the matrix would not be a pure rotation and its
    // transpose not its inverse.
    for (const Quaternion& raw : rotations) {
        const Matrix4 m = QuaternionToMatrix(raw);
        const Quaternion q = MatrixToQuaternion(m);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-12);
        // The matrix of the result is the transpose (inverse) of m.
        EXPECT_LT(
            (Rotation3(QuaternionToMatrix(q)) - Rotation3(m).transpose()).cwiseAbs().maxCoeff(),
            1e-9);
    }
}

TEST(Rotations, DegenerateQuaternionGivesTheIdentityMatrix) {
    // Too short to normalise reliably, this falls back to the identity, while the length of 5
    // below must cancel out exactly.
    const Matrix4 m = QuaternionToMatrix({0.0, 0.0, 0.0, 1e-8});
    EXPECT_EQ(m, kIdentityMatrix4);
    const Matrix4 scaled = QuaternionToMatrix({0.0, 0.0, 0.0, 5.0});
    EXPECT_EQ(scaled, kIdentityMatrix4);
}

TEST(Rotations, RotationVectorRoundTrip) {
    EXPECT_EQ(RotationVectorToQuaternion({0.0, 0.0, 0.0}), kIdentityQuaternion);
    std::mt19937 random(5);
    // Components up to 1.5 keep the vector's length below about 2.6, less than pi. Beyond pi the
    // shorter way round would come back as a different vector.
    std::uniform_real_distribution<double> component(-1.5, 1.5);
    for (int i = 0; i < 50; ++i) {
        const Vector3 v{component(random), component(random), component(random)};
        const Quaternion q = RotationVectorToQuaternion(v);
        const Vector3 back = QuaternionToRotationVector(q);
        // The negated quaternion is the same rotation and must give the same vector, not the long
        // way round about the opposite axis.
        const Vector3 fromNegated = QuaternionToRotationVector({-q[0], -q[1], -q[2], -q[3]});
        for (int d = 0; d < 3; ++d) {
            EXPECT_NEAR(back[d], v[d], 1e-9);
            EXPECT_NEAR(fromNegated[d], v[d], 1e-9);
        }
    }
    const Vector3 zero = QuaternionToRotationVector(kIdentityQuaternion);
    EXPECT_EQ(zero, (Vector3{0.0, 0.0, 0.0}));
}

TEST(Rotations, SlerpFollowsTheShorterArc) {
    const double zero[3] = {0, 0, 0};
    const double ninety[3] = {0, 0, kPi / 2};
    const Quaternion a = EulerToQuaternion(zero, 1);
    const Quaternion b = EulerToQuaternion(ninety, 1);
    const double fortyFive[3] = {0, 0, kPi / 4};
    const Quaternion half = Slerp(a, b, 0.5);
    EXPECT_NEAR(RotationDistance(half, EulerToQuaternion(fortyFive, 1)), 0.0, 1e-7);
    EXPECT_NEAR(RotationDistance(Slerp(a, b, 0.0), a), 0.0, 1e-7);
    EXPECT_NEAR(RotationDistance(Slerp(a, b, 1.0), b), 0.0, 1e-7);
    // b given with the opposite sign: the same rotation, the same midpoint.
    const Quaternion negated{-b[0], -b[1], -b[2], -b[3]};
    EXPECT_NEAR(RotationDistance(Slerp(a, negated, 0.5), half), 0.0, 1e-7);
    // Nearly equal rotations take the linear weights.
    EXPECT_NEAR(RotationDistance(Slerp(a, a, 0.3), a), 0.0, 1e-7);
}

TEST(Rotations, DistanceIgnoresTheSignOfAQuaternion) {
    const Quaternion q{0.0, 0.6, 0.0, 0.8};
    EXPECT_EQ(RotationDistance(q, q), 0.0);
    EXPECT_EQ(RotationDistance(q, {0.0, -0.6, 0.0, -0.8}), 0.0);
    // No rotation and a half turn about x have a dot product of 0, which gives distance 1.
    EXPECT_NEAR(RotationDistance(kIdentityQuaternion, {1.0, 0.0, 0.0, 0.0}), 1.0, 1e-15);
}

TEST(Rotations, AnglesWrapOnTheWayInAndOut) {
    struct Case {
        double degrees;
        double solverRadians;
        double reported;
    };
    // Going in, angles wrap to 0 up to but not including 360 degrees; coming out, to above -180 up
    // to 180. So 190 stays 190 inside and is reported as -170, and -180 comes back as 180.
    const Case cases[] = {{370.0, 10.0 * kPi / 180, 10.0},
                          {190.0, 190.0 * kPi / 180, -170.0},
                          {-90.0, 270.0 * kPi / 180, -90.0},
                          {180.0, kPi, 180.0},
                          {-180.0, kPi, 180.0},
                          {720.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(DegreesToSolverRadians(c.degrees), c.solverRadians, 1e-12) << c.degrees;
        EXPECT_NEAR(SolverRadiansToDegrees(DegreesToSolverRadians(c.degrees)), c.reported, 1e-9)
            << c.degrees;
    }
    // This is -810 degrees, which the inward conversion would never produce: the outward one must
    // remove whole turns by itself.
    EXPECT_NEAR(SolverRadiansToDegrees(-kPi / 2 - 4 * kPi), -90.0, 1e-9);
}

}  // namespace
