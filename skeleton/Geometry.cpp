/*
 * Provides the vector, line, plane, quaternion and matrix arithmetic used for rotations, with
 * results depending only on the arguments. Points are treated as rows, so the images of the axes
 * are the rows of a rotation matrix. A quaternion rotates a point by first becoming a matrix, and
 * aligning two pairs of directions is built from the vector-to-vector rotation, the signed angle
 * and the quaternion product. Normalising divides without a zero check, so zero-length input
 * yields components that are not numbers and these spread through the callers.
 */
#include "skeleton/Geometry.h"

#include "core/Matrix4x4.h"
#include "skeleton/BoneMath.h"

#include <cmath>

namespace {

CVector3 Cross(const CVector3& a, const CVector3& b) {
    return CVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Clamps c into [-1, 1]; a value that is not a number stays as it is.
float ClampUnit(float c) {
    if (c >= 1.0f) return 1.0f;
    if (c <= -1.0f) return -1.0f;
    return c;
}

// The rotation for row points that turns axis i towards axis j: the identity
// with m_ii = m_jj = cos, m_ij = sin, m_ji = -sin.
void MakeAxisRotation4x4(float M[16], int i, int j, float angle) {
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int k = 0; k < 16; ++k) M[k] = (k % 5 == 0) ? 1.0f : 0.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    M[4 * i + i] = c;
    M[4 * j + j] = c;
    M[4 * i + j] = s;
    M[4 * j + i] = -s;
}

}  // namespace

// The present rotation acts first and q after it.
void Quaternion::PreMultiply(const Quaternion& q) { MultiplyQuaternions(*this, *this, q); }

float Quaternion::Normalize() {
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    x /= length;
    y /= length;
    z /= length;
    w /= length;
    return length;
}

float NormalizeVector3InPlace(CVector3& v) { return NormalizeVector3(v, v); }

// The length is taken before out is written, so out and v may be the same vector.
float NormalizeVector3(CVector3& out, const CVector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    out.x = v.x / length;
    out.y = v.y / length;
    out.z = v.z / length;
    return length;
}

// Only the inputs are scaled to unit length. The result's length is the sine of the angle between
// them, for example 0.5 at 30 degrees.
void CrossNormalized(CVector3& out, const CVector3& a, const CVector3& b) {
    CVector3 na, nb;
    NormalizeVector3(na, a);
    NormalizeVector3(nb, b);
    out = Cross(na, nb);
}

float PerpendicularVector(CVector3& out, const CVector3& v) {
    CVector3 n;
    NormalizeVector3(n, v);
    CVector3 axis;  // zero when no component is strictly smallest
    // Exact axis directions need their own cases. For (1, 0, 0) the other two components tie, so
    // no smallest one is found below; for (-1, 0, 0) the smallest is x itself, whose axis is
    // parallel to n and would leave nothing perpendicular.
    if (n.x == 1.0f || n.x == -1.0f) {
        axis.y = 1.0f;
    } else if (n.y == 1.0f || n.y == -1.0f) {
        axis.z = 1.0f;
    } else if (n.z == 1.0f || n.z == -1.0f) {
        axis.x = 1.0f;
    } else if (n.y > n.x && n.z > n.x) {
        axis.x = 1.0f;
    } else if (n.z > n.y && n.x > n.y) {
        axis.y = 1.0f;
    } else if (n.x > n.z && n.y > n.z) {
        axis.z = 1.0f;
    }
    // Removes from the chosen axis its part along n, with the sign reversed. For v = (0, 0, 2) the
    // axis is x, along is 0 and the result is (-1, 0, 0).
    const float along = SkeletonSolver::BoneMath::Dot(axis, n);
    const CVector3 w(along * n.x - axis.x, along * n.y - axis.y, along * n.z - axis.z);
    return NormalizeVector3(out, w);
}

// u must have unit length, since t is used directly as the distance along the line. With a u of
// length 2 the foot would land four times too far from a.
float PointToLineDistanceSquared(const CVector3& p, const CVector3& a, const CVector3& u) {
    const CVector3 ap(p.x - a.x, p.y - a.y, p.z - a.z);
    const float t = SkeletonSolver::BoneMath::Dot(u, ap);
    const CVector3 foot(a.x + t * u.x, a.y + t * u.y, a.z + t * u.z);
    return SquaredDistance3(foot, p);
}

void ProjectPointOntoLine(const CVector3& p, CVector3& out, const CVector3& a, const CVector3& u) {
    const CVector3 ap(p.x - a.x, p.y - a.y, p.z - a.z);
    const float t = SkeletonSolver::BoneMath::Dot(ap, u);
    out = CVector3(a.x + t * u.x, a.y + t * u.y, a.z + t * u.z);
}

void IntersectLinePlane(CVector3& out, const float plane[4], const CVector3& p0,
                        const CVector3& p1) {
    const CVector3 n(plane[0], plane[1], plane[2]);
    const CVector3 d(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
    // Solves n . (p0 + t d) + plane[3] = 0. The normal need not be unit length because its scale
    // cancels. t is not limited to the segment: plane (0, 1, 0, -2) with p0 at the origin and p1 =
    // (0, 1, 0) gives t = 2 and the point (0, 2, 0). A line parallel to the plane makes the
    // divisor zero.
    const float t = (-plane[3] - SkeletonSolver::BoneMath::Dot(n, p0)) / SkeletonSolver::BoneMath::Dot(n, d);
    out = CVector3(p0.x + t * d.x, p0.y + t * d.y, p0.z + t * d.z);
}

float* PlaneFromPoints(float plane[4], const CVector3& p1, const CVector3& p2, const CVector3& p3) {
    // This sum equals (p2 - p1) x (p3 - p1), so the order of the points decides which way the
    // normal faces: (0,0,0), (1,0,0), (0,1,0) gives +z. Points on one line give a zero normal.
    CVector3 n((p1.y - p2.y) * (p1.z + p2.z) + (p2.y - p3.y) * (p2.z + p3.z) +
                   (p3.y - p1.y) * (p3.z + p1.z),
               (p1.z - p2.z) * (p1.x + p2.x) + (p2.z - p3.z) * (p2.x + p3.x) +
                   (p3.z - p1.z) * (p3.x + p1.x),
               (p1.x - p2.x) * (p1.y + p2.y) + (p2.x - p3.x) * (p2.y + p3.y) +
                   (p3.x - p1.x) * (p3.y + p1.y));
    NormalizeVector3InPlace(n);
    const CVector3 sum(p1.x + p2.x + p3.x, p1.y + p2.y + p3.y, p1.z + p2.z + p3.z);
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    // The offset is averaged over the three points, so rounding error does not favour one of them.
    plane[3] = -SkeletonSolver::BoneMath::Dot(n, sum) / 3.0f;
    return plane;
}

float SignedAngleBetweenUnit(const CVector3& a, const CVector3& b, const CVector3& reference) {
    // Rounding can push the dot product of unit vectors just past 1, where acos has no result,
    // hence the clamp.
    const float angle = std::acos(ClampUnit(SkeletonSolver::BoneMath::Dot(a, b)));
    // Only the sign of the projection on reference matters, not its length. Parallel and opposite
    // vectors have a zero cross product and keep the positive angle, 0 or pi.
    return SkeletonSolver::BoneMath::Dot(Cross(a, b), reference) < 0.0f ? -angle : angle;
}

float SignedAngleBetween(const CVector3& a, const CVector3& b, const CVector3& reference) {
    CVector3 na, nb;
    NormalizeVector3(na, a);
    NormalizeVector3(nb, b);
    return SignedAngleBetweenUnit(na, nb, reference);
}

void TransformPoint4x4InPlace(CVector3& p, const float M[16]) {
    float v[3] = {p.x, p.y, p.z};
    // The same array is input and output, so this relies on TransformPoint4x4 allowing that.
    TransformPoint4x4(v, v, M);
    p = CVector3(v[0], v[1], v[2]);
}

void RotatePointByQuaternionInPlace(CVector3& p, const Quaternion& q) {
    float M[16];
    QuaternionToMatrix4x4(M, q);
    TransformPoint4x4InPlace(p, M);
}

void RotatePointByQuaternion(CVector3& out, const CVector3& p, const Quaternion& q) {
    out = p;
    RotatePointByQuaternionInPlace(out, q);
}

// The result applies a first and then b. A quarter turn about x followed by one about y gives
// (0.5, 0.5, -0.5, 0.5), which takes y to z and then to x.
void MultiplyQuaternions(Quaternion& out, const Quaternion& a, const Quaternion& b) {
    const Quaternion r(b.x * a.w + a.x * b.w + a.z * b.y - b.z * a.y,
                       b.y * a.w + b.w * a.y + a.x * b.z - b.x * a.z,
                       b.z * a.w + b.w * a.z + b.x * a.y - a.x * b.y,
                       a.w * b.w - b.x * a.x - b.y * a.y - b.z * a.z);
    // Written last because out may be a or b, as in PreMultiply.
    out = r;
}

void QuaternionFromXRotation(Quaternion& q, float angle) {
    q = Quaternion(std::sin(angle / 2.0f), 0.0f, 0.0f, std::cos(angle / 2.0f));
}

void QuaternionFromYRotation(Quaternion& q, float angle) {
    q = Quaternion(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
}

void QuaternionFromZRotation(Quaternion& q, float angle) {
    q = Quaternion(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f));
}

void QuaternionFromVectors(Quaternion& out, const CVector3& from, const CVector3& to,
                           const CVector3* hint) {
    CVector3 a, b;
    NormalizeVector3(a, from);
    NormalizeVector3(b, to);
    CVector3 h(a.x + b.x, a.y + b.y, a.z + b.z);
    // h is the direction halfway between the two. When they are within about 0.18 degrees of
    // opposite, the sum is too short to normalise reliably, and a direction perpendicular to b
    // stands in to give a half turn.
    if (h.x * h.x + h.y * h.y + h.z * h.z >= 1e-5f) {
        NormalizeVector3InPlace(h);
    } else if (hint != nullptr) {
        // The turn axis becomes the part of hint perpendicular to b. The quaternion has unit
        // length only if hint is a unit vector perpendicular to b.
        h = Cross(b, *hint);
    } else {
        PerpendicularVector(h, b);
    }
    // The angle from h to b is half the full turn, so the cross and dot products directly give the
    // sine and cosine parts. From x to y, h is (0.707, 0.707, 0) and the result is (0, 0, 0.707,
    // 0.707), a quarter turn about z.
    const CVector3 axis = Cross(h, b);
    out = Quaternion(axis.x, axis.y, axis.z, SkeletonSolver::BoneMath::Dot(h, b));
    out.w = ClampUnit(out.w);
    out.x = ClampUnit(out.x);
    out.y = ClampUnit(out.y);
    out.z = ClampUnit(out.z);
}

void QuaternionFromUpAndHeadingPairs(Quaternion& out, const CVector3& up1, const CVector3& heading1,
                                     const CVector3& up2, const CVector3& heading2) {
    const CVector3 up(0.0f, 1.0f, 0.0f);
    Quaternion q1, q2;
    QuaternionFromVectors(q1, up1, up, nullptr);
    QuaternionFromVectors(q2, up2, up, nullptr);

    CVector3 h1, h2;
    RotatePointByQuaternion(h1, heading1, q1);
    RotatePointByQuaternion(h2, heading2, q2);
    // With both ups turned onto +y, dropping y leaves the pure heading. A heading parallel to its
    // up would become zero here and cannot be normalised.
    h1.y = 0.0f;
    h2.y = 0.0f;
    NormalizeVector3InPlace(h1);
    NormalizeVector3InPlace(h2);

    const float theta = SignedAngleBetweenUnit(h1, h2, up);
    Quaternion r;
    QuaternionFromYRotation(r, theta);

    MultiplyQuaternions(out, q1, r);
    // Negating w alone inverts the rotation. The whole chain is then: up1 to +y, turn by theta, +y
    // back to up2.
    q2.w = -q2.w;
    out.PreMultiply(q2);
}

// q must have unit length; it is not normalised here, and any other length would distort the
// matrix.
void QuaternionToMatrix4x4(float M[16], const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    M[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    M[1] = 2.0f * x * y + 2.0f * w * z;
    M[2] = 2.0f * x * z - 2.0f * w * y;
    M[3] = 0.0f;
    M[4] = 2.0f * x * y - 2.0f * w * z;
    M[5] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    M[6] = 2.0f * y * z + 2.0f * w * x;
    M[7] = 0.0f;
    M[8] = 2.0f * x * z + 2.0f * w * y;
    M[9] = 2.0f * y * z - 2.0f * w * x;
    M[10] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    M[11] = 0.0f;
    M[12] = 0.0f;
    M[13] = 0.0f;
    M[14] = 0.0f;
    M[15] = 1.0f;
}

void QuaternionFromMatrix4x4(Quaternion& q, const float M[16]) {
    auto m = [M](int row, int column) { return M[4 * row + column]; };
    // For a pure rotation these are 4w², 4x², 4y² and 4z², each less 1. Taking the largest keeps s
    // at 0.5 or more, so the division below is well conditioned. A half turn about x has diagonal
    // (1, -1, -1) and d = (-1, 3, -1, -1), so s = 1 and q = (1, 0, 0, 0); the w case would have
    // divided by zero.
    const float d[4] = {m(0, 0) + m(1, 1) + m(2, 2), m(0, 0) - m(1, 1) - m(2, 2),
                        m(1, 1) - m(2, 2) - m(0, 0), m(2, 2) - m(0, 0) - m(1, 1)};
    int which = 0;
    for (int i = 1; i < 4; ++i) {
        if (d[i] > d[which]) which = i;
    }
    const float s = std::sqrt(d[which] + 1.0f) / 2.0f;
    const float f = 0.25f / s;
    switch (which) {
        case 0:
            q = Quaternion((m(1, 2) - m(2, 1)) * f, (m(2, 0) - m(0, 2)) * f,
                           (m(0, 1) - m(1, 0)) * f, s);
            break;
        case 1:
            q = Quaternion(s, (m(1, 0) + m(0, 1)) * f, (m(2, 0) + m(0, 2)) * f,
                           (m(1, 2) - m(2, 1)) * f);
            break;
        case 2:
            q = Quaternion((m(1, 0) + m(0, 1)) * f, s, (m(2, 1) + m(1, 2)) * f,
                           (m(2, 0) - m(0, 2)) * f);
            break;
        default:
            q = Quaternion((m(2, 0) + m(0, 2)) * f, (m(2, 1) + m(1, 2)) * f, s,
                           (m(0, 1) - m(1, 0)) * f);
            break;
    }
}

void QuaternionSlerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    const Quaternion from = a;
    Quaternion to = b;
    float c = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
    if (c < 0.0f) {
        to = Quaternion(-to.x, -to.y, -to.z, -to.w);
        c = -c;
    }
    float weightFrom, weightTo;
    // Near-equal inputs would divide by a sine close to zero, so they blend linearly. This branch
    // also catches a c rounded above 1, which would make the square root below invalid.
    if (c > 0.9999f) {
        weightFrom = 1.0f - t;
        weightTo = t;
    } else {
        const float theta = std::atan2(std::sqrt(1.0f - c * c), c);
        const float sinTheta = std::sin(theta);
        weightFrom = std::sin((1.0f - t) * theta) / sinTheta;
        weightTo = std::sin(t * theta) / sinTheta;
    }
    out = Quaternion(weightFrom * from.x + weightTo * to.x, weightFrom * from.y + weightTo * to.y,
                     weightFrom * from.z + weightTo * to.z, weightFrom * from.w + weightTo * to.w);
    // Restores the unit length that the linear blend loses slightly.
    out.Normalize();
}

// The axis pairs of these three run cyclically, y to z, z to x and x to y, so a positive angle
// turns the same way as in the matching quaternion functions.
void MakeRotationX4x4(float M[16], float angle) { MakeAxisRotation4x4(M, 1, 2, angle); }

void MakeRotationY4x4(float M[16], float angle) { MakeAxisRotation4x4(M, 2, 0, angle); }

void MakeRotationZ4x4(float M[16], float angle) { MakeAxisRotation4x4(M, 0, 1, angle); }

// a is both factor and output, so MultiplyMatrix4x4 has to accept that overlap.
void MultiplyMatrix4x4InPlace(float a[16], const float b[16]) { MultiplyMatrix4x4(a, a, b); }
