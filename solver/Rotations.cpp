/*
 * Converts rotations between Euler angles, quaternions, rotation vectors and 4x4 matrices, and
 * blends, compares and chains them. The conventions depend on each other: matrices act on row
 * vectors, so the left factor of a quaternion or matrix product acts first. Normalised guards the
 * conversions that read a quaternion or matrix, and Slerp's result, against scale drift and
 * near-zero input. RotationDistance and QuaternionMultiply use their inputs as given, so callers
 * supply unit quaternions where they need a pure rotation.
 */
#include "solver/Rotations.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Ombrel {

namespace {

constexpr double kTinyVector = 5.55e-17;

// Falls back to the identity when the norm is too small to divide by, so a zero quaternion means
// no rotation instead of producing NaN.
Quaternion Normalised(const Quaternion& q, bool* degenerate = nullptr) {
    double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (degenerate) *degenerate = norm <= 1e-7;
    if (norm <= 1e-7) return kIdentityQuaternion;
    return {q[0] / norm, q[1] / norm, q[2] / norm, q[3] / norm};
}

}  // namespace

Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b) {
    const double ax = a[0], ay = a[1], az = a[2], aw = a[3];
    const double bx = b[0], by = b[1], bz = b[2], bw = b[3];
    return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

Quaternion EulerToQuaternion(const double* angles, int rotationOrder) {
    // Half angles are negated so that, with the row-vector matrices used here,
    // each angle turns a point positively about its axis.
    const Quaternion qx{std::sin(-angles[0] / 2), 0.0, 0.0, std::cos(-angles[0] / 2)};
    const Quaternion qy{0.0, std::sin(-angles[1] / 2), 0.0, std::cos(-angles[1] / 2)};
    const Quaternion qz{0.0, 0.0, std::sin(-angles[2] / 2), std::cos(-angles[2] / 2)};
    // The leftmost factor acts first on a row vector, so order 2 (YZX) starts with qy. For a
    // quarter turn about z alone, qz is (0, 0, -0.7071, 0.7071), and its matrix takes (1, 0, 0) to
    // (0, 1, 0).
    switch (rotationOrder) {
        case 2:
            return QuaternionMultiply(qy, QuaternionMultiply(qz, qx));
        case 3:
            return QuaternionMultiply(qz, QuaternionMultiply(qx, qy));
        case 4:
            return QuaternionMultiply(qx, QuaternionMultiply(qz, qy));
        case 5:
            return QuaternionMultiply(qy, QuaternionMultiply(qx, qz));
        case 6:
            return QuaternionMultiply(qz, QuaternionMultiply(qy, qx));
        default:
            return QuaternionMultiply(qx, QuaternionMultiply(qy, qz));
    }
}

Matrix4 QuaternionToMatrix(const Quaternion& raw) {
    const Quaternion q = Normalised(raw);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return {1 - 2 * (y * y + z * z),
            2 * (x * y - w * z),
            2 * (x * z + w * y),
            0.0,
            2 * (x * y + w * z),
            1 - 2 * (x * x + z * z),
            2 * (y * z - w * x),
            0.0,
            2 * (x * z - w * y),
            2 * (y * z + w * x),
            1 - 2 * (x * x + y * y),
            0.0,
            0.0,
            0.0,
            0.0,
            1.0};
}

Quaternion MatrixToQuaternion(const Matrix4& m) {
    auto at = [&m](int row, int column) { return m[row * 4 + column]; };
    Quaternion q;
    const double trace = at(0, 0) + at(1, 1) + at(2, 2);
    // With a positive trace w exceeds 0.5, so dividing by 4w is well conditioned. The quarter turn
    // about z from EulerToQuaternion has trace 1 and comes back as (0, 0, 0.7071, 0.7071), the
    // conjugate of what built it.
    if (trace > 0) {
        const double w = 0.5 * std::sqrt(1 + trace);
        q = {(at(1, 2) - at(2, 1)) / (4 * w), (at(2, 0) - at(0, 2)) / (4 * w),
             (at(0, 1) - at(1, 0)) / (4 * w), w};
    } else {
        // Here w may be near zero, so the largest diagonal entry picks the component to solve
        // first. For a rotation matrix that keeps s at 1 or more. A half turn about x has diagonal
        // (1, -1, -1), giving i = 0, s = 2 and q = (1, 0, 0, 0).
        int i = at(0, 0) < at(1, 1) ? 1 : 0;
        if (at(2, 2) > at(i, i)) i = 2;
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        const double s = std::sqrt(at(i, i) - at(j, j) - at(k, k) + 1);
        const double f = s == 0 ? 0.0 : 0.5 / s;
        q[i] = 0.5 * s;
        q[3] = (at(j, k) - at(k, j)) * f;
        q[j] = (at(i, j) + at(j, i)) * f;
        q[k] = (at(k, i) + at(i, k)) * f;
    }
    return Normalised(q);
}

Quaternion RotationVectorToQuaternion(const Vector3& v) {
    const double angle = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    Vector3 axis{1.0, 0.0, 0.0};
    if (angle > kTinyVector) axis = {v[0] / angle, v[1] / angle, v[2] / angle};
    // The half angle is not negated, unlike in EulerToQuaternion, so the same turn about one axis
    // comes out as the conjugate here.
    const double s = std::sin(angle / 2);
    return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}

Vector3 QuaternionToRotationVector(const Quaternion& raw) {
    Quaternion q = Normalised(raw);
    // q and -q are the same rotation; taking w >= 0 keeps the angle within half a turn. A 270
    // degree turn about z thus becomes the vector (0, 0, -pi/2).
    if (q[3] < 0) q = {-q[0], -q[1], -q[2], -q[3]};
    // Rounding may leave w a hair above 1 after normalisation.
    const double angle = 2 * std::acos(std::min(q[3], 1.0));
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (length <= kTinyVector) return {angle, 0.0, 0.0};
    return {angle * q[0] / length, angle * q[1] / length, angle * q[2] / length};
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, double t) {
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double w0 = 1 - t;
    double w1 = t;
    // Nearly equal rotations make sin(theta) vanish, so the plain linear weights are kept. The
    // test also keeps a dot product rounded above 1 away from acos.
    if (1 - std::fabs(d) >= 1e-7) {
        const double theta = std::acos(std::fabs(d));
        w0 = std::sin((1 - t) * theta) / std::sin(theta);
        w1 = std::sin(t * theta) / std::sin(theta);
    }
    // Theta was taken from |d|, so b is negated to match when the two lie in opposite hemispheres.
    if (d < 0) w1 = -w1;
    return Normalised({w0 * a[0] + w1 * b[0], w0 * a[1] + w1 * b[1], w0 * a[2] + w1 * b[2],
                       w0 * a[3] + w1 * b[3]});
}

double RotationDistance(const Quaternion& a, const Quaternion& b) {
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // The outer fabs keeps the root real when rounding lifts |d| above 1. Rotations a quarter turn
    // apart have d = 0.7071 and a distance of about 0.541.
    return std::sqrt(std::fabs(1 - std::fabs(d)));
}

Matrix4 MultiplyMatrix(const Matrix4& a, const Matrix4& b) {
    // Filled as a separate local, so the result may be assigned back to either operand.
    Matrix4 c;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            c[row * 4 + column] =
                a[row * 4 + 0] * b[0 * 4 + column] + a[row * 4 + 1] * b[1 * 4 + column] +
                a[row * 4 + 2] * b[2 * 4 + column] + a[row * 4 + 3] * b[3 * 4 + column];
        }
    }
    return c;
}

double DegreesToSolverRadians(double degrees) {
    // floor rounds towards minus infinity, so negative angles wrap upwards: -90 becomes 270
    // degrees, about 4.712 radians.
    return (degrees - 360.0 * std::floor(degrees / 360.0)) * 2 * std::numbers::pi / 360.0;
}

double SolverRadiansToDegrees(double radians) {
    constexpr double kTurn = 2 * std::numbers::pi;
    const double wrapped = radians - kTurn * std::floor(radians / kTurn);
    double degrees = wrapped * 360.0 / kTurn;
    // 3 pi / 2 wraps to 270 degrees and is reported as -90, while exactly 180 stays 180.
    if (degrees > 180.0) degrees -= 360.0;
    return degrees;
}

}  // namespace Ombrel
