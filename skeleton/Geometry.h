#pragma once

// Single-precision 3D values, quaternions and 4 x 4 matrices of the skeleton
// solver. These fix the conventions that everything built on them inherits:
//
// - Metres, Y up, X-Z the horizontal plane. Angles in radians.
// - A quaternion is stored x, y, z, w (axis part first, scalar last); the
//   rotation by angle a about the unit axis n is (n sin(a/2), cos(a/2)).
// - 4 x 4 matrices are row-major and multiply points as rows: p' = [p 1] x M, so
//   the translation sits in row 3 (elements 12, 13, 14) and M = Mlocal x Mparent
//   applies the local transform first (core/Matrix4x4.h).
// - MultiplyQuaternions (out, a, b) = b x a: the rotation a followed by b.
// - A plane is (nx, ny, nz, d): the points p with n . p + d = 0.
//
// Nothing here allocates, locks or fails; degenerate inputs (zero lengths,
// parallel lines, opposite directions without a way to choose an axis) give
// components that are not numbers where a function says so. The formulas are
// evaluated in the order written in each function: callers compare results
// against thresholds exactly, so this library is never built with fast-math.

#include <cmath>

struct CVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr CVector3() = default;
    constexpr CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // True when all three components are exactly 0; a NaN component gives false.
    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
};

struct Quaternion {
    float x;
    float y;
    float z;
    float w;

    // The identity rotation (0, 0, 0, 1), also for arrays of quaternions.
    Quaternion() { SetIdentity(); }
    Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    void SetIdentity() {
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
        w = 1.0f;
    }

    // this = q x this: this rotation followed by q.
    void PreMultiply(const Quaternion& q);

    // Divides the four components by their length; returns the former length.
    // A zero quaternion gives components that are not numbers.
    float Normalize();
};

// Squared Euclidean distance (dx^2 + dy^2 + dz^2, summed in that order).
inline float SquaredDistance3(const CVector3& a, const CVector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// ---- 3D values ----

// Divides v by its length and returns the length. (0, 0, 0) gives components
// that are not numbers and returns 0.
float NormalizeVector3InPlace(CVector3& v);
// out = v / |v|; returns |v|. out may be v.
float NormalizeVector3(CVector3& out, const CVector3& v);
// out = (a / |a|) x (b / |b|), not normalised: its length is the sine of the
// angle between a and b. out may be a or b.
void CrossNormalized(CVector3& out, const CVector3& a, const CVector3& b);
// Writes a unit value perpendicular to v (built from the coordinate axis that v
// is least aligned with) and returns the length it had before normalising. When
// two components of v / |v| tie for smallest and none is +-1, the result is not
// a number. out may be v.
float PerpendicularVector(CVector3& out, const CVector3& v);
// Squared distance of p from the line through a with unit direction u.
float PointToLineDistanceSquared(const CVector3& p, const CVector3& a, const CVector3& u);
// out = a + ((p - a) . u) u, the foot of the perpendicular from p onto the line
// through a with unit direction u. out may be p.
void ProjectPointOntoLine(const CVector3& p, CVector3& out, const CVector3& a, const CVector3& u);
// out = the point where the line through p0 and p1 meets the plane. A line
// parallel to the plane gives values that are not numbers or infinite.
void IntersectLinePlane(CVector3& out, const float plane[4], const CVector3& p0,
                        const CVector3& p1);
// The plane through three points by Newell's method: the unit normal points
// along (p2 - p1) x (p3 - p1) and the plane passes through the points'
// centroid. Returns plane. Collinear points give values that are not numbers.
float* PlaneFromPoints(float plane[4], const CVector3& p1, const CVector3& p2, const CVector3& p3);
// The angle between two unit values, in [0, pi], negated when a x b points
// against reference (a cross product at right angles to it keeps it positive).
float SignedAngleBetweenUnit(const CVector3& a, const CVector3& b, const CVector3& reference);
// The same for values of any length: a and b are normalised first.
float SignedAngleBetween(const CVector3& a, const CVector3& b, const CVector3& reference);

// ---- Points by transforms ----

// p = [p 1] x M (first three components, no division by the fourth).
void TransformPoint4x4InPlace(CVector3& p, const float M[16]);
// p rotated by the unit quaternion q, as [p 1] x QuaternionToMatrix4x4 (q).
void RotatePointByQuaternionInPlace(CVector3& p, const Quaternion& q);
void RotatePointByQuaternion(CVector3& out, const CVector3& p, const Quaternion& q);

// ---- Quaternions ----

// out = b x a (Hamilton product, b on the left): the rotation a, then b.
// out may be a or b.
void MultiplyQuaternions(Quaternion& out, const Quaternion& a, const Quaternion& b);
void QuaternionFromXRotation(Quaternion& q, float angle);
void QuaternionFromYRotation(Quaternion& q, float angle);
void QuaternionFromZRotation(Quaternion& q, float angle);
// The shortest rotation that turns the direction from into the direction to.
// When the two are (nearly) opposite, the half turn is about b x hint (hint may
// be null: then about some axis perpendicular to to). Every component is
// clamped to [-1, 1].
void QuaternionFromVectors(Quaternion& out, const CVector3& from, const CVector3& to,
                           const CVector3* hint);
// The rotation that carries up1 onto up2 and, about the vertical, the levelled
// heading1 onto the levelled heading2: out = q2' x r x q1 with q1, q2 the
// rotations of up1 and up2 onto +Y, r the turn about Y between the levelled
// headings and q2' the inverse of q2 written with w negated (so two equal pairs
// give (0, 0, 0, -1), the identity rotation).
void QuaternionFromUpAndHeadingPairs(Quaternion& out, const CVector3& up1, const CVector3& heading1,
                                     const CVector3& up2, const CVector3& heading2);
// M = the rotation of the unit quaternion q (not normalised here) for row
// points, zero translation, M[15] = 1. It is the transpose of the column-vector
// rotation matrix: +90 degrees about Z takes X to Y.
void QuaternionToMatrix4x4(float M[16], const Quaternion& q);
// q = the unit quaternion of the rotation part of M (the inverse of
// QuaternionToMatrix4x4), by the case of the largest of trace, m00 - m11 - m22,
// m11 - m22 - m00 and m22 - m00 - m11 (the earlier case wins ties).
void QuaternionFromMatrix4x4(Quaternion& q, const float M[16]);
// Spherical interpolation from a towards b by the fraction t along the shorter
// arc (b is negated when a . b < 0), normalised; linear weights when the two
// nearly coincide (a . b > 0.9999). out may be a or b.
void QuaternionSlerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);

// ---- Matrices ----

// Rotations about one axis for row points: a positive angle about X turns Y
// towards Z, about Y turns Z towards X, about Z turns X towards Y. They equal
// QuaternionToMatrix4x4 of the matching QuaternionFrom?Rotation.
void MakeRotationX4x4(float M[16], float angle);
void MakeRotationY4x4(float M[16], float angle);
void MakeRotationZ4x4(float M[16], float angle);
// a = a x b (a is read completely before it is written).
void MultiplyMatrix4x4InPlace(float a[16], const float b[16]);
