/*
 * Checks angles, vectors, lines, matrices and quaternions against results worked out separately.
 * Single-axis rotations and a plain 3 x 3 product, written here on bare arrays, serve as the
 * reference for the Euler and quaternion code. Fixed cases pin exact values, ties and limits,
 * while loops over seeded random input check properties such as round trips and perpendicularity.
 * Much of the expected precision depends on the system's pi, 3.141592654, which is slightly larger
 * than the full-precision value, so the two must not be mixed up when a tolerance or an expected
 * number is changed.
 */
#include "core/Math3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using Core::cAngle;
using Core::cMatrix;
using Core::cQuaternion;
using Core::cVector3d;

using Rotation = std::array<double, 9>;  // row order

// Full-precision pi, for results that come straight from the standard library in radians. Degrees
// go through the system's factor instead.
constexpr double kPi = std::numbers::pi;

// Independent single-axis rotations (column vectors), degrees through the system's factor.
Rotation AboutX(double degrees) {
    // A positive angle turns y towards z; AboutY turns z towards x, and AboutZ turns x towards y.
    const double r = degrees * (3.141592654 / 180.0), c = std::cos(r), s = std::sin(r);
    return {1, 0, 0, 0, c, -s, 0, s, c};
}
Rotation AboutY(double degrees) {
    const double r = degrees * (3.141592654 / 180.0), c = std::cos(r), s = std::sin(r);
    return {c, 0, s, 0, 1, 0, -s, 0, c};
}
Rotation AboutZ(double degrees) {
    const double r = degrees * (3.141592654 / 180.0), c = std::cos(r), s = std::sin(r);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// Returns a * b. Applied to a column vector, b acts first, so Multiply(Multiply(Y, Z), X) turns
// about x, then z, then y.
Rotation Multiply(const Rotation& a, const Rotation& b) {
    // The braces zero the array, which the += below relies on.
    Rotation out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) out[3 * i + j] += a[3 * i + k] * b[3 * k + j];
        }
    }
    return out;
}

// Copies nine elements in row order. The shape is checked with EXPECT because ASSERT cannot be
// used in a function that returns a value.
Rotation ToRotation(const cMatrix& m) {
    EXPECT_EQ(m.Rows(), 3);
    EXPECT_EQ(m.Columns(), 3);
    Rotation out;
    for (int i = 0; i < 9; ++i) out[i] = m.Data()[i];
    return out;
}

void ExpectRotationNear(const Rotation& expected, const Rotation& actual, double tolerance,
                        const std::string& context = "") {
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(expected[i], actual[i], tolerance) << context << " element " << i;
    }
}

void ExpectVectorNear(const cVector3d& expected, const cVector3d& actual, double tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Fixed seed so that a failing angle reproduces.
class RandomAngles {
public:
    // The engine is the only state, so each call moves the sequence on and adding a draw changes
    // the values that follow. Every test creates its own object, which makes its numbers
    // independent of which other tests run.
    double Uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(engine_);
    }

private:
    std::mt19937 engine_{20240611};
};

// ---------------------------------------------------------------------------------------------
// Angles

TEST(AngleFactors, AreBuiltFromTheSystemsPi) {
    EXPECT_EQ(Core::kRadiansToDegrees, 180.0 / 3.141592654);
    EXPECT_EQ(Core::kDegreesToRadians, 3.141592654 / 180.0);
    EXPECT_EQ(Core::kRadiansToDegrees, 57.29577950560105);
    EXPECT_EQ(Core::kDegreesToRadians, 0.017453292522222223);

    EXPECT_EQ(Core::RadiansToDegrees(3.141592654), 180.0);
    // 3.141592654 exceeds pi by about 4.1e-10, so true pi converts to 180 * (1 - 1.3e-10), about
    // 2.35e-8 short of 180.
    EXPECT_NEAR(Core::RadiansToDegrees(kPi), 179.9999999765, 5e-11);

    // The Euler builder must use the same factor: at 90 degrees its cosine is about -2.05e-10,
    // where a full-precision conversion would give +6.1e-17.
    cMatrix m;
    m.SetEulerYZX(0, 90, 0);
    EXPECT_NEAR(m.At(0, 0), std::cos(90 * 0.017453292522222223), 1e-24);
    EXPECT_LT(m.At(0, 0), -2e-10);
}

struct NormalizeCase {
    double in;
    double out;
};

TEST(cAngle, NormalizeBringsIntoHalfOpenRange) {
    // The range is -180 < angle <= 180, so -180 becomes 180. Worked case: 1000030 - 2777 * 360 =
    // 310, and 310 - 360 = -50.
    const NormalizeCase cases[] = {
        {180, 180},       {-180, 180}, {540, 180},  {-190, 170},      {725, 5},        {0, 0},
        {-179.5, -179.5}, {360, 0},    {-540, 180}, {-720.25, -0.25}, {1e6 + 30, -50}, {181, -179},
    };
    for (const auto& c : cases) {
        cAngle angle(c.in);
        EXPECT_EQ(angle.Normalize(), c.out) << "in " << c.in;
        EXPECT_EQ(angle.Degrees(), c.out) << "in " << c.in;
    }
}

TEST(cAngle, AddAndMultiplyNormalise) {
    cAngle angle(170);
    // 170 + 20 = 190 wraps to -170. The next Add starts from that stored value: -170 - 10 = -180,
    // which becomes 180.
    EXPECT_EQ(angle.Add(20), -170);
    EXPECT_EQ(angle.Degrees(), -170);
    EXPECT_EQ(angle.Add(-10), 180);

    EXPECT_EQ(cAngle(100).MultiplyBy(2), -160);
    EXPECT_EQ(cAngle(90).MultiplyBy(-2), 180);
    EXPECT_EQ(cAngle(-30).MultiplyBy(0.5), -15);
}

TEST(cAngle, NonFiniteAngleEndsInsteadOfLooping) {
    // Subtracting 360 from infinity leaves infinity, so a loop that steps into the range would not
    // end. NaN is the expected answer instead.
    EXPECT_TRUE(std::isnan(cAngle(std::numeric_limits<double>::infinity()).Normalize()));
    EXPECT_TRUE(std::isnan(cAngle(1).MultiplyBy(std::numeric_limits<double>::infinity())));
}

TEST(cAngle, SetFromAtan2TakesXThenY) {
    cAngle angle;
    EXPECT_EQ(angle.SetFromAtan2(1, 0), 0);
    // Compared exactly, because the expected value is formed by the same product. It lies about
    // 1.2e-8 below 90, hence the tolerance in the next check.
    EXPECT_EQ(angle.SetFromAtan2(0, 1), kPi / 2 * Core::kRadiansToDegrees);
    EXPECT_NEAR(angle.Degrees(), 90, 2e-8);
    EXPECT_EQ(angle.SetFromAtan2(1, -1), -kPi / 4 * Core::kRadiansToDegrees);
    // atan2's full-precision pi through the system's factor: not normalised to exactly 180.
    EXPECT_EQ(angle.SetFromAtan2(-1, 0), kPi * Core::kRadiansToDegrees);
    EXPECT_NEAR(angle.Degrees(), 179.9999999765, 5e-11);
}

// offset is what has to be added to a to bring it nearest to b. For 170 and -170 it is -360: 170 -
// 360 = -190, which is 20 away from -170.
struct WrapCase {
    double a, b;
    double distance;
    double offset;
};

TEST(AngleHelpers, DistanceAndNearestWrap) {
    const WrapCase cases[] = {
        {170, -170, 20, -360},  // shorter across +180
        {-170, 170, 20, 360},   // shorter across -180
        {10, 20, 10, 0},       {-20, 20, 40, 0},
        {90, -90, 180, -360},  // tie of the plain and the downward difference: wrapped
        {-90, 90, 180, 360},   // tie with the upward difference: wrapped
        {350, 10, 20, -360},   {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Core::AngleDistanceDegrees(c.a, c.b), c.distance) << c.a << ", " << c.b;
        EXPECT_EQ(Core::NearestWrapOffsetDegrees(c.a, c.b), c.offset) << c.a << ", " << c.b;
    }
}

// ---------------------------------------------------------------------------------------------
// Vectors and lines

TEST(cVector3d, ArithmeticInPlace) {
    cVector3d v{1, 2, 3};
    // Each step works on the result of the one before and the last returns to the start. These
    // values are exact in binary floating point, so a tolerance of 0 holds.
    v.Add({10, 20, 30});
    ExpectVectorNear({11, 22, 33}, v, 0);
    v.Subtract({1, 2, 3});
    ExpectVectorNear({10, 20, 30}, v, 0);
    v.Scale(0.5);
    ExpectVectorNear({5, 10, 15}, v, 0);
    v.Divide(5);
    ExpectVectorNear({1, 2, 3}, v, 0);
    EXPECT_EQ(v.X(), 1);
    EXPECT_EQ(v.Z(), 3);

    cVector3d w{3, 4, 12};
    EXPECT_EQ(w.Length(), 13);
    EXPECT_EQ(w.Distance({3, 4, 0}), 12);
    // Normalize returns the length from before the division, here sqrt(9 + 16 + 144) = 13.
    EXPECT_EQ(w.Normalize(), 13);
    ExpectVectorNear({3.0 / 13, 4.0 / 13, 12.0 / 13}, w, 1e-15);
}

TEST(cVector3d, CrossProductIsRightHandedAndAliasSafe) {
    cVector3d z;
    z.SetCross({1, 0, 0}, {0, 1, 0});
    ExpectVectorNear({0, 0, 1}, z, 0);

    cVector3d a{1, 2, 3};
    const cVector3d b{-4, 5, 0.5};
    // The result goes into an operand, so x may not be overwritten before y and z have been
    // computed from it. The expected vector is (-14, -12.5, 13).
    a.SetCross(a, b);
    ExpectVectorNear({2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4}, a, 1e-15);
}

TEST(cVector3d, RotateAppliesMatrixToColumn) {
    cMatrix m;
    const double rows[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    m.Assign(3, 3, rows);
    cVector3d v{1, -2, 3};
    v.Rotate(m);
    ExpectVectorNear({1 - 4 + 9, 4 - 10 + 18, 7 - 16 + 27}, v, 0);

    // The second argument is the turn about z. The tolerance allows for the cosine of about -2e-10
    // that the system's factor gives at 90 degrees.
    m.SetEulerYZX(0, 90, 0);  // about z: x axis to y axis
    cVector3d x{1, 0, 0};
    x.Rotate(m);
    ExpectVectorNear({0, 1, 0}, x, 1e-9);
}

TEST(cVector3d, AngleTo) {
    const cVector3d x{2, 0, 0};
    EXPECT_DOUBLE_EQ(x.AngleTo({0, 3, 0}), kPi / 2);
    EXPECT_DOUBLE_EQ(x.AngleTo({-1, 0, 0}), kPi);
    EXPECT_NEAR(x.AngleTo({1, 1, 0}), kPi / 4, 1e-15);

    // Parallel vectors whose rounded cosine comes out as 1 + 2.2e-16 must clamp, not give NaN.
    const cVector3d u{0.99808103093054723, -0.52782204740366157, -0.20683854767478138};
    const cVector3d u3{3 * u.x, 3 * u.y, 3 * u.z};
    EXPECT_EQ(u.AngleTo(u3), 0.0);
    EXPECT_EQ(u.AngleTo(u), 0.0);

    // Short vectors: the length product is raised to the single-precision 1e-6.
    const cVector3d tiny{1e-4, 0, 0};
    // The dot product is 1e-8 and the raised divisor about 1e-6, so the cosine is near 0.01 and
    // the angle near 1.56, even though the vectors are identical.
    EXPECT_DOUBLE_EQ(tiny.AngleTo(tiny), std::acos(1e-8 / 9.999999974752427e-7));
    // With a zero vector the dot product is 0 and the raised divisor keeps it from being 0 / 0, so
    // the result is a right angle.
    EXPECT_DOUBLE_EQ(cVector3d{}.AngleTo(x), kPi / 2);
}

TEST(LineGeometry, ProjectionAndDistance) {
    const cVector3d a{1, 1, 1}, b{4, 1, 1};  // a line parallel to x
    // Off the line by 3 in y and 4 in z, which gives the distance 5. The projection keeps x = 10,
    // beyond both given points, so the line is not cut off at them.
    const cVector3d p{10, 4, 5};
    ExpectVectorNear({10, 1, 1}, Core::ProjectPointOnLine(p, a, b), 1e-15);
    EXPECT_DOUBLE_EQ(Core::DistancePointToLine(p, a, b), 5);
    EXPECT_FLOAT_EQ(Core::DistancePointToLineF(p, a, b), 5.0f);
    // Order of the two line points does not matter; a point on the line has distance 0.
    EXPECT_DOUBLE_EQ(Core::DistancePointToLine(p, b, a), 5);
    EXPECT_DOUBLE_EQ(Core::DistancePointToLine({-7, 1, 1}, a, b), 0);
}

TEST(LineGeometry, ClosestPointsOfSkewLines) {
    cVector3d out1, out2;
    EXPECT_TRUE(
        Core::ClosestPointsBetweenLines({0, 0, 0}, {1, 0, 0}, {2, -1, 1}, {2, 1, 1}, out1, out2));
    // The first line is the x axis; the second runs along y at x = 2, z = 1. They pass closest at
    // x = 2, one unit apart in z.
    ExpectVectorNear({2, 0, 0}, out1, 1e-15);
    ExpectVectorNear({2, 0, 1}, out2, 1e-15);

    // Random skew lines: the connecting segment is perpendicular to both.
    RandomAngles random;
    for (int trial = 0; trial < 200; ++trial) {
        auto point = [&] {
            return cVector3d{random.Uniform(-5, 5), random.Uniform(-5, 5), random.Uniform(-5, 5)};
        };
        const cVector3d p1 = point(), p2 = point(), q1 = point(), q2 = point();
        ASSERT_TRUE(Core::ClosestPointsBetweenLines(p1, p2, q1, q2, out1, out2));
        cVector3d gap = out2, u = p2, v = q2;
        gap.Subtract(out1);
        u.Subtract(p1);
        v.Subtract(q1);
        // The directions are not normalised, so rounding grows with their lengths, which the 1e-8
        // allows for.
        EXPECT_NEAR(gap.x * u.x + gap.y * u.y + gap.z * u.z, 0, 1e-8) << "trial " << trial;
        EXPECT_NEAR(gap.x * v.x + gap.y * v.y + gap.z * v.z, 0, 1e-8) << "trial " << trial;
        // Perpendicularity alone is not enough: shifting both points by the same amount would keep
        // it. The points must also lie on their own lines.
        EXPECT_NEAR(Core::DistancePointToLine(out1, p1, p2), 0, 1e-8);
        EXPECT_NEAR(Core::DistancePointToLine(out2, q1, q2), 0, 1e-8);
    }
}

// ---------------------------------------------------------------------------------------------
// Matrices

TEST(cMatrix, ConstructedAsThreeByThreeIdentity) {
    const cMatrix m;
    EXPECT_EQ(m.Rows(), 3);
    EXPECT_EQ(m.Columns(), 3);
    EXPECT_EQ(m.Count(), 9);
    ExpectRotationNear({1, 0, 0, 0, 1, 0, 0, 0, 1}, ToRotation(m), 0);
    // The elements beyond the 3 x 3 shape are zero as well.
    for (int i = 9; i < cMatrix::kMaxElements; ++i) EXPECT_EQ(m.Data()[i], 0) << i;
}

TEST(cMatrix, AssignShapesAndRejectsOversize) {
    cMatrix m;
    const double column[3] = {1, 2, 3};
    m.Assign(3, 1, column);
    EXPECT_EQ(m.Rows(), 3);
    EXPECT_EQ(m.Columns(), 1);
    EXPECT_EQ(m.Count(), 3);
    EXPECT_EQ(m.At(2, 0), 3);
    EXPECT_EQ(m.Data()[3], 0);  // the former identity's element is gone

    m.Assign(4, 4);
    // Without source data Assign clears the elements, so nothing of the former column remains.
    EXPECT_EQ(m.Count(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.Data()[i], 0) << i;
    m.SetIdentity();
    EXPECT_EQ(m.At(3, 3), 1);
    EXPECT_EQ(m.At(3, 2), 0);

    EXPECT_THROW(m.Assign(5, 4), std::logic_error);
    // The size has to be rejected before anything is copied, because column holds three values and
    // not twenty.
    EXPECT_THROW(m.Assign(4, 5, column), std::logic_error);
    EXPECT_THROW(m.Assign(0, 3), std::logic_error);
    EXPECT_EQ(m.Rows(), 4);  // unchanged by the rejected calls

    // In a shape that is not square the ones stand where row and column agree, here at positions 0
    // and 4.
    m.Assign(2, 3);
    m.SetIdentity();
    const double expected[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.Data()[i], expected[i]) << i;
}

TEST(cMatrix, NormNormalizeScale) {
    cMatrix m;
    const double column[3] = {2, 3, 6};
    m.Assign(3, 1, column);
    // sqrt(4 + 9 + 36) = 7. After Normalize, scaling by 14 takes the middle element from 3/7 to 6.
    EXPECT_EQ(m.Norm(), 7);
    m.Normalize();
    EXPECT_DOUBLE_EQ(m.At(0, 0), 2.0 / 7);
    EXPECT_DOUBLE_EQ(m.At(2, 0), 6.0 / 7);
    EXPECT_DOUBLE_EQ(m.Norm(), 1);
    m.Scale(14);
    EXPECT_DOUBLE_EQ(m.At(1, 0), 6);
    EXPECT_EQ(m.Data()[3], 0);  // only the shape's elements are touched
}

TEST(cMatrix, TransposeInPlace) {
    cMatrix square;
    const double rows[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    square.Assign(3, 3, rows);
    square.TransposeInPlace();
    ExpectRotationNear({1, 4, 7, 2, 5, 8, 3, 6, 9}, ToRotation(square), 0);

    cMatrix wide;
    const double twoByThree[6] = {1, 2, 3, 4, 5, 6};
    wide.Assign(2, 3, twoByThree);
    // Swapping pairs is not enough when rows and columns differ. The 2 moves from position 1 to 2,
    // the 3 from there to 4, the 5 from there to 3 and the 4 from there to 1, a cycle of four.
    wide.TransposeInPlace();
    EXPECT_EQ(wide.Rows(), 3);
    EXPECT_EQ(wide.Columns(), 2);
    const double expected[6] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(wide.Data()[i], expected[i]) << i;

    // A transposed column vector multiplies as a row: v^T v is its squared norm.
    cMatrix column, row, dot;
    const double v[3] = {1, 2, 2};
    column.Assign(3, 1, v);
    row.Assign(3, 1, v);
    row.TransposeInPlace();
    dot.SetProduct(row, column);
    EXPECT_EQ(dot.Rows(), 1);
    EXPECT_EQ(dot.Columns(), 1);
    EXPECT_EQ(dot.At(0, 0), 9);
}

TEST(cMatrix, SetProduct) {
    cMatrix a, b, product;
    const double aData[6] = {1, 2, 3, 4, 5, 6};     // 2 x 3
    const double bData[6] = {7, 8, 9, 10, 11, 12};  // 3 x 2
    a.Assign(2, 3, aData);
    b.Assign(3, 2, bData);
    product.SetProduct(a, b);
    EXPECT_EQ(product.Rows(), 2);
    EXPECT_EQ(product.Columns(), 2);
    EXPECT_EQ(product.Count(), 4);
    // For example 58 = 1 * 7 + 2 * 9 + 3 * 11 and 154 = 4 * 8 + 5 * 10 + 6 * 12.
    const double expected[4] = {58, 64, 139, 154};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(product.Data()[i], expected[i]) << i;

    // Into one of the operands.
    cMatrix r1, r2;
    r1.SetEulerYZX(30, 0, 0);
    r2.SetEulerYZX(0, 0, 45);
    const Rotation separate = Multiply(ToRotation(r1), ToRotation(r2));
    cMatrix left = r1, right = r2;
    // The output is also an operand, so the product must not overwrite elements it still has to
    // read. Both sides are tried because each fails in its own way.
    left.SetProduct(left, r2);
    ExpectRotationNear(separate, ToRotation(left), 1e-15, "aliased left");
    right.SetProduct(r1, right);
    ExpectRotationNear(separate, ToRotation(right), 1e-15, "aliased right");

    // a is 2 x 3 and b is 3 x 2, so neither can be multiplied by itself: the columns of the left
    // side must equal the rows of the right.
    EXPECT_THROW(product.SetProduct(a, a), std::logic_error);
    EXPECT_THROW(product.SetProduct(b, b), std::logic_error);
}

TEST(cMatrix, EulerBuildersMatchAxisProducts) {
    RandomAngles random;
    for (int trial = 0; trial < 200; ++trial) {
        const double a = random.Uniform(-180, 180), b = random.Uniform(-180, 180);
        const double c = random.Uniform(-180, 180);
        cMatrix m;
        m.SetEulerYZX(a, b, c);
        ExpectRotationNear(Multiply(Multiply(AboutY(a), AboutZ(b)), AboutX(c)), ToRotation(m),
                           1e-14, "YZX trial " + std::to_string(trial));
        // Builds the same product Y * Z * X but takes the angles in the order y, x, z, so b now
        // turns about x and c about z.
        m.SetEulerYZXArgsYXZ(a, b, c);
        ExpectRotationNear(Multiply(Multiply(AboutY(a), AboutZ(c)), AboutX(b)), ToRotation(m),
                           1e-14, "args YXZ trial " + std::to_string(trial));
    }
}

TEST(cMatrix, EulerYZXRoundTrip) {
    RandomAngles random;
    for (int trial = 0; trial < 1000; ++trial) {
        // The middle angle stays away from 90 degrees, where a and c can no longer be told apart
        // and a round trip would not return them.
        const double a = random.Uniform(-180, 180), b = random.Uniform(-89.5, 89.5);
        const double c = random.Uniform(-180, 180);
        cMatrix m;
        m.SetEulerYZX(a, b, c);
        double ra, rb, rc;
        m.GetEulerYZX(ra, rb, rc);
        // The angles come back in radians; the system's factor restores the degrees.
        EXPECT_NEAR(Core::AngleDistanceDegrees(Core::RadiansToDegrees(ra), a), 0, 1e-9)
            << "trial " << trial << ": " << a << ", " << b << ", " << c;
        EXPECT_NEAR(Core::RadiansToDegrees(rb), b, 1e-9) << "trial " << trial;
        EXPECT_NEAR(Core::AngleDistanceDegrees(Core::RadiansToDegrees(rc), c), 0, 1e-9)
            << "trial " << trial;
    }
}

TEST(cMatrix, EulerYXZRoundTrip) {
    // The YXZ decomposition inverts Rz(c) Rx(b) Ry(a).
    RandomAngles random;
    for (int trial = 0; trial < 1000; ++trial) {
        const double a = random.Uniform(-180, 180), b = random.Uniform(-89.5, 89.5);
        const double c = random.Uniform(-180, 180);
        // The matrix comes from the reference rotations and not from a builder of cMatrix, so an
        // error shared by a builder and its inverse could not cancel out.
        const Rotation r = Multiply(Multiply(AboutZ(c), AboutX(b)), AboutY(a));
        cMatrix m;
        m.Assign(3, 3, r.data());
        double ra, rb, rc;
        m.GetEulerYXZ(ra, rb, rc);
        EXPECT_NEAR(Core::AngleDistanceDegrees(Core::RadiansToDegrees(ra), a), 0, 1e-9)
            << "trial " << trial << ": " << a << ", " << b << ", " << c;
        EXPECT_NEAR(Core::RadiansToDegrees(rb), b, 1e-9) << "trial " << trial;
        EXPECT_NEAR(Core::AngleDistanceDegrees(Core::RadiansToDegrees(rc), c), 0, 1e-9)
            << "trial " << trial;
    }
}

TEST(cMatrix, EulerAtNinetyDegreesPitch) {
    cMatrix m;
    m.SetEulerYZX(0, 90, 0);
    cVector3d x{1, 0, 0};
    x.Rotate(m);
    ExpectVectorNear({0, 1, 0}, x, 1e-9);

    double a, b, c;
    m.GetEulerYZX(a, b, c);
    // The sine of an angle this close to 90 degrees rounds to 1, so b is exact although the cosine
    // is not zero.
    EXPECT_EQ(b, kPi / 2);
    // At gimbal lock a and c are not unique (the factor leaves cos b at -2e-10, so both come out
    // as a half turn here); they must still rebuild the same rotation.
    cMatrix rebuilt;
    rebuilt.SetEulerYZX(Core::RadiansToDegrees(a), Core::RadiansToDegrees(b),
                        Core::RadiansToDegrees(c));
    ExpectRotationNear(ToRotation(m), ToRotation(rebuilt), 1e-9);

    // A sine rounded a hair past 1 must not turn into NaN.
    const double overshoot[9] = {0, -1, 0, 1.0000000000000002, 0, 0, 0, 0, 1};
    m.Assign(3, 3, overshoot);
    m.GetEulerYZX(a, b, c);
    EXPECT_EQ(b, kPi / 2);
    const double overshootYXZ[9] = {1, 0, 0, 0, 0, -1, 0, -1.0000000000000002, 0};
    m.Assign(3, 3, overshootYXZ);
    m.GetEulerYXZ(a, b, c);
    EXPECT_EQ(b, -kPi / 2);
}

TEST(cMatrix, SetFrameFromPoints) {
    RandomAngles random;
    for (int trial = 0; trial < 200; ++trial) {
        auto point = [&] {
            return cVector3d{random.Uniform(-9, 9), random.Uniform(-9, 9), random.Uniform(-9, 9)};
        };
        const cVector3d origin = point(), p1 = point(), p2 = point();
        cMatrix frame;
        const double returned = frame.SetFrameFromPoints(origin, p1, p2);

        cVector3d u = p1, v = p2, n;
        u.Subtract(origin);
        v.Subtract(origin);
        n.SetCross(u, v);
        // The return value is the length of the cross product before normalising, which is twice
        // the area of the triangle of the three points.
        EXPECT_NEAR(returned, n.Length(), 1e-12);

        // Orthonormal and right-handed.
        const Rotation f = ToRotation(frame);
        Rotation ft;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) ft[3 * i + j] = f[3 * j + i];
        }
        // The transpose times the frame is the identity exactly when the columns have unit length
        // and are perpendicular. A mirrored frame passes this too, so the cross product below
        // checks the handedness.
        ExpectRotationNear({1, 0, 0, 0, 1, 0, 0, 0, 1}, Multiply(ft, f), 1e-12);
        cVector3d c0{f[0], f[3], f[6]}, c1{f[1], f[4], f[7]}, c2{f[2], f[5], f[8]}, cross;
        cross.SetCross(c0, c1);
        ExpectVectorNear(c2, cross, 1e-12);

        // First column towards p1, third along the plane normal, second inside the plane.
        u.Normalize();
        ExpectVectorNear(u, c0, 1e-12);
        n.Normalize();
        ExpectVectorNear(n, c2, 1e-12);
        // p2 lies on the positive side of the second axis.
        EXPECT_GE(c1.x * v.x + c1.y * v.y + c1.z * v.z, -1e-9);
    }

    cMatrix column;
    column.Assign(3, 1);
    // The matrix must already be 3 x 3; the call throws for a column instead of reshaping it.
    EXPECT_THROW(column.SetFrameFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), std::logic_error);
}

// ---------------------------------------------------------------------------------------------
// Quaternions

Rotation QuaternionMatrix(const cQuaternion& q) {
    Rotation r;
    q.ToMatrix(r.data());
    return r;
}

TEST(cQuaternion, ToMatrixScalesByInverseSquaredNorm) {
    // The squared norm is 4, and dividing by it still gives the identity, so callers need not
    // normalise first.
    ExpectRotationNear({1, 0, 0, 0, 1, 0, 0, 0, 1}, QuaternionMatrix({0, 0, 0, 2}), 0);

    const double h = std::sqrt(0.5);
    const Rotation quarterTurnZ = QuaternionMatrix({0, 0, h, h});
    ExpectRotationNear({0, -1, 0, 1, 0, 0, 0, 0, 1}, quarterTurnZ, 1e-15);
    ExpectRotationNear(quarterTurnZ, QuaternionMatrix({0, 0, 3 * h, 3 * h}), 1e-15);

    // Each off-diagonal sign against an independent rotation.
    RandomAngles random;
    for (int trial = 0; trial < 100; ++trial) {
        const double a = random.Uniform(-180, 180), b = random.Uniform(-89, 89);
        const double c = random.Uniform(-180, 180);
        const Rotation r = Multiply(Multiply(AboutY(a), AboutZ(b)), AboutX(c));
        cQuaternion q;
        q.SetFromMatrix(r.data());
        const double scale = random.Uniform(0.1, 10);
        // A common factor cancels against the squared norm, so the scaled quaternion must describe
        // the same rotation.
        cQuaternion scaled{q.x * scale, q.y * scale, q.z * scale, q.w * scale};
        ExpectRotationNear(r, QuaternionMatrix(scaled), 1e-12, "trial " + std::to_string(trial));
    }
}

// name becomes the suffix of the test's name, so it must be unique and made of letters and digits.
// The expected components matter beyond the rotation, because q and -q give the same matrix and
// only the sign tells which branch ran.
struct BranchCase {
    const char* name;
    Rotation rotation;
    cQuaternion expected;  // the exact result of the branch that must be taken
};

class QuaternionBranches : public ::testing::TestWithParam<BranchCase> {};

TEST_P(QuaternionBranches, SetFromMatrixTakesBranchAndRoundTrips) {
    const BranchCase& c = GetParam();
    // Starts from 9s so that a component left unwritten shows up.
    cQuaternion q{9, 9, 9, 9};
    q.SetFromMatrix(c.rotation.data());
    EXPECT_NEAR(q.x, c.expected.x, 1e-15);
    EXPECT_NEAR(q.y, c.expected.y, 1e-15);
    EXPECT_NEAR(q.z, c.expected.z, 1e-15);
    EXPECT_NEAR(q.w, c.expected.w, 1e-15);
    ExpectRotationNear(c.rotation, QuaternionMatrix(q), 1e-15);

    std::array<float, 9> single;
    for (int i = 0; i < 9; ++i) single[i] = static_cast<float>(c.rotation[i]);
    cQuaternion qf;
    qf.SetFromMatrixF(single.data());
    EXPECT_NEAR(qf.x, c.expected.x, 1e-6);
    EXPECT_NEAR(qf.w, c.expected.w, 1e-6);
    ExpectRotationNear(c.rotation, QuaternionMatrix(qf), 1e-6);
}

const double kHalfSqrt2 = std::sqrt(0.5);

// A positive trace is handled first, then the largest diagonal element decides, and the chosen
// branch makes its own component positive. In TieOfFirstTwo the diagonal is 0, 0, -1: the first
// two are equal, so x is passed over and y comes out as +0.707 with x negative. Taking x instead
// would flip both signs.
INSTANTIATE_TEST_SUITE_P(
    cQuaternion, QuaternionBranches,
    ::testing::Values(
        BranchCase{"Trace", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, kHalfSqrt2, kHalfSqrt2}},
        BranchCase{"HalfTurnX", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}},
        BranchCase{"HalfTurnY", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        BranchCase{"HalfTurnZ", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}},
        // The comparisons are strict: on a tie the later branch wins, which decides the sign.
        // Trace exactly 0 and an all-equal diagonal: the last branch, so w comes out negative.
        BranchCase{"ZeroTraceTie", {0, 1, 0, 0, 0, 1, 1, 0, 0}, {0.5, 0.5, 0.5, -0.5}},
        BranchCase{
            "TieOfFirstTwo", {0, -1, 0, -1, 0, 0, 0, 0, -1}, {-kHalfSqrt2, kHalfSqrt2, 0, 0}},
        BranchCase{
            "TieOfLastTwo", {-1, 0, 0, 0, 0, -1, 0, -1, 0}, {0, -kHalfSqrt2, kHalfSqrt2, 0}}),
    [](const ::testing::TestParamInfo<BranchCase>& info) { return std::string(info.param.name); });

TEST(cQuaternion, MatrixRoundTripOverEveryBranch) {
    // Random rotations; near-half turns about each axis force the three diagonal branches.
    RandomAngles random;
    int branchHits[4] = {};
    for (int trial = 0; trial < 2000; ++trial) {
        Rotation r;
        const int kind = trial % 4;
        // A turn by t about one axis has trace 1 + 2 cos t. From 150 degrees on that is at most
        // -0.73, and the tilt of up to 10 degrees about two axes is too small to make it positive.
        const double angle = kind == 0 ? random.Uniform(-100, 100) : random.Uniform(150, 180);
        Rotation tilt = Multiply(AboutY(random.Uniform(-10, 10)), AboutZ(random.Uniform(-10, 10)));
        const Rotation about = kind == 0   ? AboutX(angle)
                               : kind == 1 ? AboutX(angle)
                               : kind == 2 ? AboutY(angle)
                                           : AboutZ(angle);
        r = kind == 0 ? Multiply(Multiply(AboutY(random.Uniform(-60, 60)), about), tilt)
                      : Multiply(about, tilt);

        const double trace = r[0] + r[4] + r[8];
        // Repeats the order and strictness of the conditions under test to record which branch a
        // matrix belongs to. Any change to the branch choice in SetFromMatrix has to be made here
        // as well.
        if (trace > 0) {
            ++branchHits[0];
        } else if (r[0] > r[4] && r[0] > r[8]) {
            ++branchHits[1];
        } else if (r[4] > r[8]) {
            ++branchHits[2];
        } else {
            ++branchHits[3];
        }

        cQuaternion q;
        q.SetFromMatrix(r.data());
        EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1, 1e-12);
        ExpectRotationNear(r, QuaternionMatrix(q), 1e-12, "trial " + std::to_string(trial));

        std::array<float, 9> single;
        for (int i = 0; i < 9; ++i) single[i] = static_cast<float>(r[i]);
        cQuaternion qf;
        qf.SetFromMatrixF(single.data());
        // Computed in single precision: every component is a float value.
        EXPECT_EQ(static_cast<double>(static_cast<float>(qf.x)), qf.x);
        EXPECT_EQ(static_cast<double>(static_cast<float>(qf.w)), qf.w);
        ExpectRotationNear(r, QuaternionMatrix(qf), 2e-6, "float trial " + std::to_string(trial));
    }
    // Kinds 1 to 3 supply 500 trials each, so a count of 100 or less means that the generated
    // rotations no longer reach that branch.
    for (int branch = 0; branch < 4; ++branch) EXPECT_GT(branchHits[branch], 100) << branch;
}

TEST(cQuaternion, SlerpEndsAndMidpoint) {
    const double h = std::sqrt(0.5);
    const cQuaternion identity{0, 0, 0, 1};
    const cQuaternion quarterZ{0, 0, h, h};

    cQuaternion q;
    q.Slerp(identity, quarterZ, 0);
    EXPECT_NEAR(q.z, 0, 1e-15);
    EXPECT_NEAR(q.w, 1, 1e-15);
    q.Slerp(identity, quarterZ, 1);
    EXPECT_NEAR(q.z, h, 1e-15);
    EXPECT_NEAR(q.w, h, 1e-15);
    q.Slerp(identity, quarterZ, 0.5);
    // A quarter turn has a half angle of pi/4 in the quaternion, so the midpoint has pi/8 and a
    // quarter of the way pi/16.
    EXPECT_NEAR(q.z, std::sin(kPi / 8), 1e-15);
    EXPECT_NEAR(q.w, std::cos(kPi / 8), 1e-15);
    q.Slerp(identity, quarterZ, 0.25);
    EXPECT_NEAR(q.z, std::sin(kPi / 16), 1e-15);

    // Into one of its own inputs (a running average does this).
    cQuaternion running = identity;
    // Output and first input are the same object, so the weights must be applied without reading
    // components already overwritten.
    running.Slerp(running, quarterZ, 0.5);
    EXPECT_NEAR(running.z, std::sin(kPi / 8), 1e-15);
}

TEST(cQuaternion, SlerpEdgeCases) {
    // w completes the unit length: 1 - 0.01 - 0.09 - 0.25 = 0.65.
    const cQuaternion q0{0.1, -0.3, 0.5, std::sqrt(1 - 0.01 - 0.09 - 0.25)};

    // With itself: |d| reaches 1 (or the half sum of two equal quaternions).
    for (double t : {0.0, 0.3, 1.0, 2.5}) {
        cQuaternion q;
        q.Slerp(q0, q0, t);
        EXPECT_NEAR(q.x, q0.x, 1e-15) << t;
        EXPECT_NEAR(q.w, q0.w, 1e-15) << t;
    }

    // Exact opposites, d = -1: the first one, whatever t.
    const cQuaternion opposite{-q0.x, -q0.y, -q0.z, -q0.w};
    for (double t : {0.0, 0.5, 1.0}) {
        // Starts from 7s so that a result which was not written cannot pass for q0.
        cQuaternion q{7, 7, 7, 7};
        q.Slerp(q0, opposite, t);
        EXPECT_EQ(q.x, q0.x) << t;
        EXPECT_EQ(q.y, q0.y) << t;
        EXPECT_EQ(q.z, q0.z) << t;
        EXPECT_EQ(q.w, q0.w) << t;
    }

    // Nearly equal (sin of the angle below 0.001): the half sum, even at t = 0.
    const cQuaternion identity{0, 0, 0, 1};
    const cQuaternion tiny{0, 0, std::sin(0.0004), std::cos(0.0004)};
    cQuaternion q;
    q.Slerp(identity, tiny, 0);
    // Ordinary weights would return the identity at t = 0, with z = 0. The expected z of about
    // 0.0002 shows that t plays no part in this case.
    EXPECT_EQ(q.z, tiny.z / 2);
    EXPECT_EQ(q.w, (1 + tiny.w) / 2);

    // Negative dot product: no flip, the long way round. 60 degrees about z given as its
    // negative quaternion: the midpoint is -150 degrees (not the short arc's 30 degrees).
    const cQuaternion negatedSixty{0, 0, -0.5, -std::sqrt(0.75)};
    q.Slerp(identity, negatedSixty, 0.5);
    // The dot product is -0.866, an angle of 150 degrees between the quaternions, so halfway lies
    // at 75. As a half angle with negative z that is the turn by -150 degrees.
    EXPECT_NEAR(q.z, -std::sin(75 * kPi / 180), 1e-15);
    EXPECT_NEAR(q.w, std::cos(75 * kPi / 180), 1e-15);
}

TEST(cQuaternion, NormalizeAndNegate) {
    cQuaternion q{0, 0, 3, 4};
    EXPECT_EQ(q.Normalize(), 5);
    EXPECT_DOUBLE_EQ(q.z, 0.6);
    EXPECT_DOUBLE_EQ(q.w, 0.8);

    cQuaternion n{1, -2, 3, -4};
    n.Negate();
    EXPECT_EQ(n.x, -1);
    EXPECT_EQ(n.y, 2);
    EXPECT_EQ(n.z, -3);
    EXPECT_EQ(n.w, 4);
    // The matrix is built from products of two components, so changing all four signs leaves it as
    // it was.
    ExpectRotationNear(QuaternionMatrix({1, -2, 3, -4}), QuaternionMatrix(n), 1e-15);
}

}  // namespace
