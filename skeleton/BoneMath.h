#pragma once

// Small value helpers shared by the bone fitting, marker assignment and
// acquisition code of the skeleton solver (conventions of Geometry.h).

#include "skeleton/Geometry.h"

#include <cmath>

namespace SkeletonSolver::BoneMath {

inline CVector3 Add(const CVector3& a, const CVector3& b) { return CVector3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline CVector3 Sub(const CVector3& a, const CVector3& b) { return CVector3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline CVector3 Scaled(const CVector3& a, float k) { return CVector3(a.x * k, a.y * k, a.z * k); }
inline float Dot(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// p transformed as a row point by M.
inline CVector3 Transformed(const CVector3& p, const float M[16]) {
    CVector3 out = p;
    TransformPoint4x4InPlace(out, M);
    return out;
}

inline CVector3 Rotated(const CVector3& p, const Quaternion& q) {
    CVector3 out;
    RotatePointByQuaternion(out, p, q);
    return out;
}

// Hamilton product a x b (b applied first); MultiplyQuaternions takes its
// operands the other way round.
inline Quaternion Hamilton(const Quaternion& a, const Quaternion& b) {
    Quaternion out;
    MultiplyQuaternions(out, b, a);
    return out;
}

inline Quaternion Conjugate(const Quaternion& q) { return Quaternion(-q.x, -q.y, -q.z, q.w); }

inline bool IsFinite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Whether the squared distance t lies within squaredDistance scaled by
// (1 -+ tolerance) squared.
inline bool InBand(float t, float squaredDistance, float tolerance) {
    const float lo = (1.0f - tolerance) * (1.0f - tolerance) * squaredDistance;
    const float hi = (1.0f + tolerance) * (1.0f + tolerance) * squaredDistance;
    return lo <= t && t <= hi;
}

// A joint offset v with its length clamped to 0.8 .. 1.2 times that of rest.
inline CVector3 ClampLength(const CVector3& v, const CVector3& rest) {
    const float restSquared = Dot(rest, rest);
    const float lengthSquared = Dot(v, v);
    float target;
    if (lengthSquared > 1.44f * restSquared) {
        target = 1.2f * std::sqrt(restSquared);
    } else if (lengthSquared < 0.64f * restSquared) {
        target = 0.8f * std::sqrt(restSquared);
    } else {
        return v;
    }
    return Scaled(v, target / std::sqrt(lengthSquared));
}

}  // namespace SkeletonSolver::BoneMath
