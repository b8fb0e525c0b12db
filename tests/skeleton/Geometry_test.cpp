/*
 * Checks the vector, plane, quaternion and 4x4 matrix helpers, first with hand-worked cases and
 * then with random rotations compared against Eigen. The rotation tests rest on one convention:
 * points are rows standing to the left of the matrix, so matrices are the transpose of Eigen's and
 * products read in order of application, a first and b second. Since q and -q turn points alike,
 * some tests compare signs strictly and others match the sign first, depending on whether the sign
 * is part of the expected result.
 */
#include "skeleton/Geometry.h"

#include "core/Matrix4x4.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr float kPi = 3.14159265358979f;
// The sine and cosine of 45 degrees, about 0.7071 and not 0.5: the components of a quarter turn's
// quaternion.
const float kHalf = std::sqrt(0.5f);
const float kNaN = std::numeric_limits<float>::quiet_NaN();

void ExpectVectorNear(const CVector3& expected, const CVector3& actual, float tolerance = 1e-6f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// The signs count here: -q fails although it is the same rotation. Use it where a function has to
// return one particular sign.
void ExpectQuaternionNear(const Quaternion& expected, const Quaternion& actual,
                          float tolerance = 1e-6f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

bool AllNaN(const CVector3& v) { return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z); }

CVector3 Rotated(const CVector3& p, const Quaternion& q) {
    CVector3 out;
    RotatePointByQuaternion(out, p, q);
    return out;
}

TEST(CVector3, IsZeroOnlyForExactZeros) {
    EXPECT_TRUE(CVector3().IsZero());
    EXPECT_TRUE(CVector3(-0.0f, 0.0f, -0.0f).IsZero());
    EXPECT_FALSE(CVector3(0.0f, 0.0f, 1e-30f).IsZero());
    EXPECT_FALSE(CVector3(kNaN, 0.0f, 0.0f).IsZero());
}

TEST(Quaternion, DefaultIsIdentityAndNormalizeReturnsFormerLength) {
    Quaternion arrayOf[2];
    ExpectQuaternionNear(Quaternion(0, 0, 0, 1), arrayOf[1], 0.0f);

    Quaternion q(0.0f, 3.0f, 0.0f, 4.0f);
    EXPECT_FLOAT_EQ(5.0f, q.Normalize());
    ExpectQuaternionNear(Quaternion(0.0f, 0.6f, 0.0f, 0.8f), q);
}

// A zero vector divides 0 by 0, so its components become NaN; the returned length of 0 is the
// caller's sign to discard it.
TEST(NormalizeVector3, ZeroGivesNotANumberAndLengthZero) {
    CVector3 v;
    EXPECT_EQ(0.0f, NormalizeVector3InPlace(v));
    EXPECT_TRUE(AllNaN(v));

    CVector3 out;
    EXPECT_FLOAT_EQ(5.0f, NormalizeVector3(out, CVector3(0.0f, 3.0f, -4.0f)));
    ExpectVectorNear(CVector3(0.0f, 0.6f, -0.8f), out);
}

struct PerpendicularCase {
    std::string name;
    CVector3 v;
    CVector3 expected;  // NaN components: the result is not a number
    float length;
};

class PerpendicularVectorCases : public ::testing::TestWithParam<PerpendicularCase> {};

TEST_P(PerpendicularVectorCases, ChoosesTheAxisLeastAlignedWithV) {
    const PerpendicularCase& c = GetParam();
    CVector3 out;
    const float length = PerpendicularVector(out, c.v);
    if (std::isnan(c.expected.x)) {
        EXPECT_TRUE(AllNaN(out));
        return;
    }
    ExpectVectorNear(c.expected, out);
    EXPECT_NEAR(c.length, length, 1e-6f);
}

// Along one axis, the result is the next axis in the cycle X, Y, Z, negated: X gives -Y, -Y gives
// -Z and Z gives -X. Otherwise the signed components are compared, so -0.8 is smaller than 0. With
// (1, 1, 1) none is strictly smallest and the result is NaN.
INSTANTIATE_TEST_SUITE_P(
    Geometry, PerpendicularVectorCases,
    ::testing::Values(
        PerpendicularCase{"UnitX", {1, 0, 0}, {0, -1, 0}, 1.0f},
        PerpendicularCase{"MinusY", {0, -3, 0}, {0, 0, -1}, 1.0f},
        PerpendicularCase{"LongZ", {0, 0, 5}, {-1, 0, 0}, 1.0f},
        // x is strictly smallest: X's part perpendicular to n, negated.
        PerpendicularCase{"SmallestX", {0, 3, 4}, {-1, 0, 0}, 1.0f},
        // z = -0.8 is smallest: w = (Z . n) n - Z = (0, -0.48, -0.36);
        // normalised (0, -0.8, -0.6), length 0.6.
        PerpendicularCase{"SmallestZ", {0, 3, -4}, {0, -0.8f, -0.6f}, 0.6f},
        PerpendicularCase{"TiedSmallest", {1, 1, 1}, {kNaN, kNaN, kNaN}, 0.0f}),
    [](const auto& info) { return info.param.name; });

TEST(CrossNormalized, LengthIsTheSineOfTheAngle) {
    CVector3 out;
    // The inputs are normalised, not the product: their lengths 2 and 4.24 drop out and sin 45
    // degrees remains. Normalising the product would give 1.
    CrossNormalized(out, CVector3(2, 0, 0), CVector3(3, 3, 0));
    ExpectVectorNear(CVector3(0, 0, kHalf), out);
}

TEST(LineHelpers, ProjectionAndSquaredDistance) {
    // p - a is (2, 3, 2). The part along u is 2, so the foot is a + 2u and the rest, (0, 3, 2),
    // gives 9 + 4 = 13. u has length 1, so the dot product is itself the distance along the line.
    const CVector3 a(1, 1, 0), u(1, 0, 0), p(3, 4, 2);
    EXPECT_FLOAT_EQ(9.0f + 4.0f, PointToLineDistanceSquared(p, a, u));
    CVector3 foot;
    ProjectPointOntoLine(p, foot, a, u);
    ExpectVectorNear(CVector3(3, 1, 0), foot);
}

TEST(Planes, NewellPlaneAndLineIntersection) {
    // The plane is stored as normal and offset, with n . p + offset = 0 for its points. For y = 2
    // and normal +Y the offset is therefore -2.
    float plane[4];
    EXPECT_EQ(plane, PlaneFromPoints(plane, CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0)));
    EXPECT_FLOAT_EQ(0.0f, plane[0]);
    EXPECT_FLOAT_EQ(0.0f, plane[1]);
    EXPECT_FLOAT_EQ(1.0f, plane[2]);
    EXPECT_FLOAT_EQ(0.0f, plane[3]);

    // Reversed winding flips the normal; the plane passes through the centroid.
    PlaneFromPoints(plane, CVector3(0, 2, 0), CVector3(0, 2, 1), CVector3(1, 2, 0));
    EXPECT_FLOAT_EQ(1.0f, plane[1]);
    EXPECT_FLOAT_EQ(-2.0f, plane[3]);

    CVector3 hit;
    IntersectLinePlane(hit, plane, CVector3(0.5f, 0, 0.25f), CVector3(0.5f, 4, 0.25f));
    ExpectVectorNear(CVector3(0.5f, 2.0f, 0.25f), hit);

    // With no slope towards the plane the division is by 0, so callers have to check that the hit
    // is finite.
    IntersectLinePlane(hit, plane, CVector3(0, 0, 0), CVector3(1, 0, 0));  // parallel
    EXPECT_FALSE(std::isfinite(hit.x) && std::isfinite(hit.y) && std::isfinite(hit.z));
}

struct AngleCase {
    std::string name;
    CVector3 a, b, reference;
    float expected;
};

class SignedAngleCases : public ::testing::TestWithParam<AngleCase> {};

TEST_P(SignedAngleCases, SignFollowsTheReference) {
    const AngleCase& c = GetParam();
    CVector3 a = c.a, b = c.b;
    EXPECT_NEAR(c.expected, SignedAngleBetween(a, b, c.reference), 1e-6f);
    NormalizeVector3InPlace(a);
    NormalizeVector3InPlace(b);
    EXPECT_NEAR(c.expected, SignedAngleBetweenUnit(a, b, c.reference), 1e-6f);
}

// In AnyLength the cross product points to +Z, against the reference -Z, so 45 degrees become -pi
// / 4. For opposite vectors the cross product is 0 and gives no sign, so the result is +pi.
INSTANTIATE_TEST_SUITE_P(
    Geometry, SignedAngleCases,
    ::testing::Values(AngleCase{"XtoYaboutZ", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, kPi / 2},
                      AngleCase{"XtoYaboutMinusZ", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, -kPi / 2},
                      AngleCase{"Equal", {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f},
                      // The cross product at right angles to the reference keeps +.
                      AngleCase{"ReferenceInPlane", {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, kPi / 2},
                      AngleCase{"Opposite", {2, 0, 0}, {-5, 0, 0}, {0, 1, 0}, kPi},
                      AngleCase{"AnyLength", {3, 0, 0}, {2, 2, 0}, {0, 0, -1}, -kPi / 4}),
    [](const auto& info) { return info.param.name; });

struct FromVectorsCase {
    std::string name;
    CVector3 from, to;
    bool hasHint;
    CVector3 hint;
    Quaternion expected;
};

class QuaternionFromVectorsCases : public ::testing::TestWithParam<FromVectorsCase> {};

TEST_P(QuaternionFromVectorsCases, ShortestArcOrHalfTurn) {
    const FromVectorsCase& c = GetParam();
    Quaternion q;
    QuaternionFromVectors(q, c.from, c.to, c.hasHint ? &c.hint : nullptr);
    ExpectQuaternionNear(c.expected, q);
}

// X to Y is a quarter turn about Z, (0, 0, sin 45, cos 45); the length 2 of the target plays no
// part. Opposite vectors have no single shortest arc, so w is 0 and the axis comes from the hint
// if there is one.
INSTANTIATE_TEST_SUITE_P(
    Geometry, QuaternionFromVectorsCases,
    ::testing::Values(
        FromVectorsCase{"XtoY", {1, 0, 0}, {0, 2, 0}, false, {}, {0, 0, kHalf, kHalf}},
        FromVectorsCase{"Same", {0, 3, 0}, {0, 1, 0}, false, {}, {0, 0, 0, 1}},
        FromVectorsCase{"OppositeNoHint", {1, 0, 0}, {-1, 0, 0}, false, {}, {0, 0, -1, 0}},
        // A half turn about the hint's part perpendicular to the target.
        FromVectorsCase{"OppositeWithHint", {1, 0, 0}, {-1, 0, 0}, true, {0, 0, 1}, {0, 0, 1, 0}},
        // The unnormalised b x hint makes the rotation part longer than 1: clamped.
        FromVectorsCase{"OppositeLongHintClamped", {1, 0, 0}, {-1, 0, 0}, true, {0, 0, 3}, {0, 0, 1, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(MultiplyQuaternions, AppliesTheFirstArgumentFirst) {
    Quaternion a, b, ab, ba;
    QuaternionFromXRotation(a, kPi / 2);
    QuaternionFromZRotation(b, kPi / 2);
    // ab takes Y to Z about X, and the turn about Z then leaves it there. ba takes Y to -X about Z
    // first, where the turn about X has no effect.
    MultiplyQuaternions(ab, a, b);
    MultiplyQuaternions(ba, b, a);
    ExpectVectorNear(CVector3(0, 0, 1), Rotated(CVector3(0, 1, 0), ab));
    ExpectVectorNear(CVector3(-1, 0, 0), Rotated(CVector3(0, 1, 0), ba));

    // PreMultiply(q) is "this, then q"; the output may alias an input.
    Quaternion pre = a;
    pre.PreMultiply(b);
    ExpectQuaternionNear(ab, pre, 0.0f);
    // The whole product has to be formed before a is written, or later components would read
    // values already replaced. Tolerance 0 also asks for the same result to the last bit as
    // without aliasing.
    MultiplyQuaternions(a, a, b);
    ExpectQuaternionNear(ab, a, 0.0f);
}

TEST(QuaternionFromUpAndHeadingPairs, DocumentedPairs) {
    const CVector3 up(0, 1, 0);
    Quaternion q;
    // Equal pairs give the identity as (0, 0, 0, -1). It turns nothing, just like +1, but code
    // that blends or compares the result has to allow for the sign.
    QuaternionFromUpAndHeadingPairs(q, up, CVector3(1, 0, 0), up, CVector3(1, 0, 0));
    ExpectQuaternionNear(Quaternion(0, 0, 0, -1), q, 0.0f);
    // Tilted equal pairs: the same up to the rounding of acos near 1.
    QuaternionFromUpAndHeadingPairs(q, CVector3(0.3f, 1, 0.2f), CVector3(1, 0, 0.5f),
                                    CVector3(0.3f, 1, 0.2f), CVector3(1, 0, 0.5f));
    ExpectQuaternionNear(Quaternion(0, 0, 0, -1), q, 1e-3f);

    QuaternionFromUpAndHeadingPairs(q, up, CVector3(1, 0, 0), up, CVector3(0, 0, -1));
    ExpectQuaternionNear(Quaternion(0, -kHalf, 0, -kHalf), q);
    ExpectVectorNear(CVector3(0, 0, -1), Rotated(CVector3(1, 0, 0), q));
}

TEST(RotationMatrices, AxisRotationsMatchTheirQuaternionsAndTurnRightHanded) {
    for (float angle : {-2.5f, -kPi / 2, 0.0f, 0.3f, kPi / 2, 3.0f}) {
        SCOPED_TRACE(angle);
        Quaternion q;
        float fromQuaternion[16], direct[16];
        const struct {
            void (*quaternion)(Quaternion&, float);
            void (*matrix)(float*, float);
        } axes[] = {{QuaternionFromXRotation, MakeRotationX4x4},
                    {QuaternionFromYRotation, MakeRotationY4x4},
                    {QuaternionFromZRotation, MakeRotationZ4x4}};
        for (const auto& axis : axes) {
            axis.quaternion(q, angle);
            QuaternionToMatrix4x4(fromQuaternion, q);
            axis.matrix(direct, angle);
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(fromQuaternion[i], direct[i], 1e-6f) << i;
        }
    }
    // The loop would not notice if both builders turned the wrong way, so two quarter turns are
    // checked against known images: X to Y about Z, and Z to X about Y.
    float M[16];
    CVector3 p(1, 0, 0);
    MakeRotationZ4x4(M, kPi / 2);
    TransformPoint4x4InPlace(p, M);
    ExpectVectorNear(CVector3(0, 1, 0), p);
    p = CVector3(0, 0, 1);
    MakeRotationY4x4(M, kPi / 2);
    TransformPoint4x4InPlace(p, M);
    ExpectVectorNear(CVector3(1, 0, 0), p);
}

TEST(QuaternionFromMatrix4x4, EachCaseOfTheLargestDiagonal) {
    // Half turns about X, Y and Z select cases 1, 2 and 3; a small turn case 0.
    const Quaternion cases[] = {{0.1f, 0.2f, 0.3f, std::sqrt(1 - 0.14f)}, {1, 0, 0, 0}, {0, 1, 0, 0},
                                {0, 0, 1, 0}, {kHalf, 0, 0, -kHalf}};
    // A half turn about X has the diagonal (1, -1, -1) and w = 0, so the inverse cannot divide by
    // w and has to start from x.
    for (const Quaternion& q : cases) {
        float M[16];
        QuaternionToMatrix4x4(M, q);
        Quaternion back;
        QuaternionFromMatrix4x4(back, M);
        const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1 : 1;
        ExpectQuaternionNear(q, Quaternion(sign * back.x, sign * back.y, sign * back.z, sign * back.w));
    }
}

TEST(QuaternionSlerp, EndsShorterArcAndAliasing) {
    Quaternion a, b, out;
    QuaternionFromYRotation(a, 0.2f);
    QuaternionFromYRotation(b, 1.0f);
    QuaternionSlerp(out, a, b, 0.5f);
    Quaternion expected;
    QuaternionFromYRotation(expected, 0.6f);
    ExpectQuaternionNear(expected, out);

    // b written with the opposite sign: still the short way, towards -b.
    const Quaternion negated(-b.x, -b.y, -b.z, -b.w);
    QuaternionSlerp(out, a, negated, 1.0f);
    ExpectQuaternionNear(b, out);

    // Nearly equal rotations take the linear weights, normalised.
    Quaternion near;
    QuaternionFromYRotation(near, 0.2001f);
    // The ends are 0.0001 rad apart, where dividing by the sine of the angle between them loses
    // precision.
    QuaternionSlerp(a, a, near, 0.5f);  // out aliases a
    QuaternionFromYRotation(expected, 0.20005f);
    ExpectQuaternionNear(expected, a);
}

TEST(MultiplyMatrix4x4InPlace, ComposesLocalThenParent) {
    float local[16], parent[16], expected[16];
    MakeRotationX4x4(local, 0.7f);
    MakeRotationZ4x4(parent, -1.1f);
    Quaternion qx, qz, both;
    QuaternionFromXRotation(qx, 0.7f);
    QuaternionFromZRotation(qz, -1.1f);
    MultiplyQuaternions(both, qx, qz);
    QuaternionToMatrix4x4(expected, both);
    // The product replaces local. Rows on the left meet local first and parent second, the order
    // of qx and qz above; turns about X and Z do not commute, so swapped arguments would fail.
    MultiplyMatrix4x4InPlace(local, parent);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], local[i], 1e-6f) << i;
}

// Properties over random rotations, with Eigen's quaternions as an independent
// reference. Eigen rotates column vectors: our row-point matrix is the
// transpose of its rotation matrix.
class RandomRotations : public ::testing::Test {
protected:
    // Four normal draws scaled to length 1 spread evenly over all rotations. Lengths near 0 are
    // drawn again, since scaling them would divide by almost nothing.
    Quaternion RandomQuaternion() {
        Eigen::Vector4f v;
        do {
            v = Eigen::Vector4f(normal(rng), normal(rng), normal(rng), normal(rng));
        } while (v.norm() < 1e-3f);
        v.normalize();
        return Quaternion(v[0], v[1], v[2], v[3]);
    }
    CVector3 RandomPoint() { return CVector3(normal(rng), normal(rng), normal(rng)); }

    // Eigen's constructor takes w first, whereas Quaternion has it last. A mix-up would compile
    // and give another rotation.
    static Eigen::Quaternionf ToEigen(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }
    static Eigen::Vector3f ToEigen(const CVector3& p) { return {p.x, p.y, p.z}; }
    static void ExpectSame(const Eigen::Vector3f& expected, const CVector3& actual,
                           float tolerance = 2e-5f) {
        EXPECT_NEAR(expected.x(), actual.x, tolerance);
        EXPECT_NEAR(expected.y(), actual.y, tolerance);
        EXPECT_NEAR(expected.z(), actual.z, tolerance);
    }
    // q and -q are the same rotation.
    static void ExpectSameRotation(const Eigen::Quaternionf& expected, const Quaternion& actual,
                                   float tolerance) {
        const float sign = expected.dot(ToEigen(actual)) < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(expected.x(), sign * actual.x, tolerance);
        EXPECT_NEAR(expected.y(), sign * actual.y, tolerance);
        EXPECT_NEAR(expected.z(), sign * actual.z, tolerance);
        EXPECT_NEAR(expected.w(), sign * actual.w, tolerance);
    }
    // The heading turn comes from acos, which loses precision near 0 and pi.
    static constexpr float kHeadingTolerance = 1e-3f;

    static constexpr int kTrials = 500;
    // The seed is fixed, and GoogleTest builds a new fixture for each test, so a test sees the
    // same numbers whatever runs before it.
    std::mt19937 rng{20261217};
    std::normal_distribution<float> normal{0.0f, 1.0f};
};

TEST_F(RandomRotations, MatrixIsTheTransposeOfEigensAndRotatesRowPoints) {
    for (int trial = 0; trial < kTrials; ++trial) {
        const Quaternion q = RandomQuaternion();
        float M[16];
        QuaternionToMatrix4x4(M, q);
        const Eigen::Matrix3f R = ToEigen(q).toRotationMatrix();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(R(c, r), M[4 * r + c], 1e-5f);
        }
        const CVector3 p = RandomPoint();
        CVector3 byMatrix = p;
        TransformPoint4x4InPlace(byMatrix, M);
        const CVector3 byQuaternion = Rotated(p, q);
        ExpectSame(ToEigen(q) * ToEigen(p), byQuaternion);
        // Exact equality: rotating by the quaternion must give the same bits as going through the
        // matrix. A quicker formula could round differently and fail here.
        EXPECT_EQ(byMatrix.x, byQuaternion.x);
        EXPECT_EQ(byMatrix.y, byQuaternion.y);
        EXPECT_EQ(byMatrix.z, byQuaternion.z);
    }
}

TEST_F(RandomRotations, MatrixToQuaternionInvertsQuaternionToMatrix) {
    for (int trial = 0; trial < kTrials; ++trial) {
        const Quaternion q = RandomQuaternion();
        float M[16];
        QuaternionToMatrix4x4(M, q);
        Quaternion back;
        QuaternionFromMatrix4x4(back, M);
        ExpectSameRotation(ToEigen(q), back, 1e-5f);
    }
}

TEST_F(RandomRotations, MultiplyAppliesAThenB) {
    for (int trial = 0; trial < kTrials; ++trial) {
        const Quaternion a = RandomQuaternion(), b = RandomQuaternion();
        Quaternion out;
        MultiplyQuaternions(out, a, b);
        // Eigen applies the right-hand factor first, so a then b is b * a there. The components
        // are compared without matching the sign, since the product formula fixes it.
        const Eigen::Quaternionf expected = ToEigen(b) * ToEigen(a);
        EXPECT_NEAR(expected.x(), out.x, 1e-5f);
        EXPECT_NEAR(expected.y(), out.y, 1e-5f);
        EXPECT_NEAR(expected.z(), out.z, 1e-5f);
        EXPECT_NEAR(expected.w(), out.w, 1e-5f);
        const CVector3 p = RandomPoint();
        ExpectSame(ToEigen(b) * (ToEigen(a) * ToEigen(p)), Rotated(p, out));
    }
}

TEST_F(RandomRotations, UpAndHeadingPairsRecoverARigidRotation) {
    for (int trial = 0; trial < kTrials; ++trial) {
        // The vectors are neither unit length nor square to each other. As R turns both of them
        // alike, one rotation fits the pairs exactly, and q has to act like R on an arbitrary
        // point p.
        const CVector3 up1 = RandomPoint(), heading1 = RandomPoint();
        const Eigen::Quaternionf R = ToEigen(RandomQuaternion());
        const Eigen::Vector3f up2 = R * ToEigen(up1), heading2 = R * ToEigen(heading1);
        // Stay clear of the directions where the construction degenerates: an up
        // nearly along -Y, or a heading nearly along its up.
        const auto nearDown = [](const Eigen::Vector3f& v) { return v.normalized().y() < -0.99f; };
        // The limit of 0.99 keeps the directions about 8 degrees away from the degenerate ones.
        // Trials inside it are skipped, not drawn again, so fewer than 500 may be checked.
        if (nearDown(ToEigen(up1)) || nearDown(up2) ||
            std::fabs(ToEigen(up1).normalized().dot(ToEigen(heading1).normalized())) > 0.99f) {
            continue;
        }
        Quaternion q;
        QuaternionFromUpAndHeadingPairs(q, up1, heading1, CVector3(up2.x(), up2.y(), up2.z()),
                                        CVector3(heading2.x(), heading2.y(), heading2.z()));
        const CVector3 p = RandomPoint();
        ExpectSame(R * ToEigen(p), Rotated(p, q), kHeadingTolerance);
    }
}

TEST_F(RandomRotations, UpAndHeadingPairsCarryUpAndLevelledHeading) {
    for (int trial = 0; trial < kTrials; ++trial) {
        // The pairs are unrelated here, so the angle between up and heading differs and no
        // rotation can carry both. The up direction has priority and must land on u2; the heading
        // follows as far as a turn about u2 allows.
        const CVector3 up1 = RandomPoint(), heading1 = RandomPoint();
        const CVector3 up2 = RandomPoint(), heading2 = RandomPoint();
        const Eigen::Vector3f u1 = ToEigen(up1).normalized(), u2 = ToEigen(up2).normalized();
        if (u1.y() < -0.99f || u2.y() < -0.99f ||
            std::fabs(u1.dot(ToEigen(heading1).normalized())) > 0.99f ||
            std::fabs(u2.dot(ToEigen(heading2).normalized())) > 0.99f) {
            continue;
        }
        Quaternion q;
        QuaternionFromUpAndHeadingPairs(q, up1, heading1, up2, heading2);
        const Eigen::Quaternionf e = ToEigen(q);
        ExpectSame(u2, Rotated(CVector3(u1.x(), u1.y(), u1.z()), q), 1e-5f);
        // The heading's part across the up direction lands on heading2's.
        const auto across = [](const Eigen::Vector3f& v, const Eigen::Vector3f& up) {
            return Eigen::Vector3f(v - v.dot(up) * up).normalized();
        };
        const Eigen::Vector3f turned = across(e * ToEigen(heading1), u2);
        const Eigen::Vector3f target = across(ToEigen(heading2), u2);
        // The dot product of unit vectors is about 1 - angle^2 / 2, so 1e-4 allows about 0.014
        // rad.
        EXPECT_NEAR(1.0f, turned.dot(target), 1e-4f);
    }
}

TEST_F(RandomRotations, SlerpMatchesEigen) {
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (int trial = 0; trial < kTrials; ++trial) {
        const Quaternion a = RandomQuaternion(), b = RandomQuaternion();
        const float t = fraction(rng);
        Quaternion out;
        QuaternionSlerp(out, a, b, t);
        // Eigen also takes the shorter arc. About half of the random pairs have a negative dot
        // product, so that choice is tested as well; the sign of the result is matched before
        // comparing.
        const Eigen::Quaternionf expected = ToEigen(a).slerp(t, ToEigen(b));
        ExpectSameRotation(expected, out, 1e-5f);
    }
}

}  // namespace
