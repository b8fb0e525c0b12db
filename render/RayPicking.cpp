#include "render/RayPicking.h"

#include "skeleton/Geometry.h"

#include <cmath>

namespace {

CVector3 V(const float p[3]) { return CVector3(p[0], p[1], p[2]); }

float SignedDistance(const float plane[4], const CVector3& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

}  // namespace

bool RayTriangleIntersect(float hit[3], const float a[3], const float b[3], const float c[3],
                          const float origin[3], const float direction[3]) {
    const CVector3 o = V(origin);
    const CVector3 e(origin[0] + direction[0], origin[1] + direction[1], origin[2] + direction[2]);
    const CVector3 corners[3] = {V(a), V(b), V(c)};
    // For each edge, the ray's second point must lie on the same side of the
    // plane through the edge and the origin as the opposite corner.
    for (int k = 0; k < 3; ++k) {
        const CVector3& p = corners[k];
        const CVector3& q = corners[(k + 1) % 3];
        const CVector3& opposite = corners[(k + 2) % 3];
        float plane[4];
        PlaneFromPoints(plane, p, q, o);
        const float side = SignedDistance(plane, opposite);
        // An origin on the triangle's plane (or on an edge's line) leaves no
        // plane to tell the sides by: the triangle is seen edge-on.
        if (!(side != 0.0f) || side * SignedDistance(plane, e) < 0.0f) return false;
    }
    float face[4];
    PlaneFromPoints(face, corners[0], corners[1], corners[2]);
    CVector3 point;
    IntersectLinePlane(point, face, o, e);
    // A degenerate triangle or a ray along its plane has no single hit.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
    hit[0] = point.x, hit[1] = point.y, hit[2] = point.z;
    return true;
}
