#pragma once

// Rotation and matrix arithmetic of the joint-chain solver, in double
// precision. Quaternions are (x, y, z, w); angles are radians; 4x4 matrices are
// row-major with points as row vectors (p' = p M) and the translation in the
// fourth row. All functions are pure and safe to call from any thread.

#include "solver/IMocapSolver.h"

#include <array>

namespace Ombrel {

using Quaternion = std::array<double, 4>;
using Vector3 = std::array<double, 3>;

constexpr Quaternion kIdentityQuaternion{0.0, 0.0, 0.0, 1.0};

// The Hamilton product a * b.
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b);

// The quaternion of Euler angles (radians) combined in rotationOrder 1 to 6
// (XYZ, YZX, ZXY, XZY, YXZ, ZYX: the first named axis acts first on a row
// vector). Other orders are treated as 1.
Quaternion EulerToQuaternion(const double* angles, int rotationOrder);

// The rotation matrix of q (normalised first; a norm of 1e-7 or less gives the
// identity), with a zero translation row.
Matrix4 QuaternionToMatrix(const Quaternion& q);

// The normalised quaternion of the rotation part of m. This is the conjugate of
// the quaternion whose matrix is m; every comparison in the solver uses it on
// both sides.
Quaternion MatrixToQuaternion(const Matrix4& m);

// Rotation vector (axis times angle) to quaternion and back. A vector shorter
// than 5.55e-17 gives the identity; a quaternion is normalised and taken with
// w >= 0 before conversion.
Quaternion RotationVectorToQuaternion(const Vector3& v);
Vector3 QuaternionToRotationVector(const Quaternion& q);

// Spherical interpolation of unit quaternions by t (0 gives a, 1 gives b), along
// the shorter arc; the result is normalised.
Quaternion Slerp(const Quaternion& a, const Quaternion& b, double t);

// sqrt(|1 - |a . b||): 0 for equal rotations, 1 for rotations half a turn apart.
double RotationDistance(const Quaternion& a, const Quaternion& b);

// a * b.
Matrix4 MultiplyMatrix(const Matrix4& a, const Matrix4& b);

// An Euler angle in degrees as the solver holds it: radians in [0, 2 pi).
double DegreesToSolverRadians(double degrees);
// An angle in radians as the solver reports it: degrees in (-180, 180].
double SolverRadiansToDegrees(double radians);

}  // namespace Ombrel
