#pragma once

// CRay: the ray of one 2D point through its camera's lens model; CRaySet and
// CRaySetArray carry rays through the passes of a point cloud.
//
// A ray's id is (camera number << 16) | (the 2D point's object number), the
// camera number being the camera's cloudIndex. The embedded copy of the 2D point
// carries, in its high 16 bits, the label of the 3D point that holds the ray.
// Geometry in single precision; metres and radians.

#include "reconstruction/C2DPointSet.h"
#include "reconstruction/CCameraParam.h"

#include <algorithm>

class C3DPointSet;

// The vector operations of the ray tests, inline so that a caller running
// several tests on one pair computes their shared products once (in float, as
// the rays are; the ray indexes use them in double).
namespace RayMath {
template <class T>
inline T Dot(const T a[3], const T b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
template <class T>
inline void Cross(T out[3], const T a[3], const T b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
}  // namespace RayMath

// The float whose bits are ((bits of v) - 0x800000) / 2 + 0x20000000: a square
// root estimate within about 7 %.
float FastSqrt(float v);

class CRay {
public:
    CRay() = default;
    CRay(const CRay&) = default;
    CRay& operator=(const CRay&) = default;
    virtual ~CRay() = default;

    // Same id and same camera serial.
    virtual bool IsSameRay(const CRay& other) const {
        return id == other.id && cameraSerial == other.cameraSerial;
    }

    // The polynomial lens model when the camera's distortionModelFlag is set,
    // else the projection and division model.
    void Set(const C2DPoint& point, const CCameraParam& camera);
    void SetFromProjection(const C2DPoint& point, const CCameraParam& camera);
    void SetFromDistortion(const C2DPoint& point, const CCameraParam& camera);

    // The angle between the two directions, radians.
    float Angle(const CRay& other) const;
    // Its cosine: the dot product of the directions, clamped to [-1, 1].
    float Cosine(const CRay& other) const;
    // True when the directions are too close to parallel for ClosestPoint
    // (squared length of their cross product below 1e-6).
    bool IsParallelTo(const CRay& other) const;
    // The parameter t of this ray's point closest to the other ray's line, and
    // that point; t = 0 and (0, 0, 0) for almost parallel rays.
    float ClosestPoint(const CRay& other, float out[3]) const;
    // t = direction . (X - origin) and the point origin + t direction.
    float Project(const float X[3], float out[3]) const;

    // The diameter (metres) of the marker at X seen through this ray's 2D point,
    // from the point's area; 0 for an area of 0.
    float MarkerDiameter(const float X[3], const CCameraParam& camera) const;
    // Twice the squared radius estimate of the same, with FastSqrt.
    float MarkerSizeMeasure(const float X[3], const CCameraParam& camera) const;

    int CameraNumber() const { return int(unsigned(id) >> 16); }
    int Label() const { return point.Label(); }

    int id = 0;
    float origin[3] = {};
    float direction[3] = {};
    C2DPoint point;
    float distance = 0.0f;  // metres from the origin to the 3D point, or the maximum ray length
    int cameraSerial = 0;

private:
    void SetHeader(const C2DPoint& point, const CCameraParam& camera);
    void SetDirection(float X, float Y, const CCameraParam& camera);
};

inline float CRay::Cosine(const CRay& other) const {
    // Rounding can lift the dot product of unit vectors just past 1.
    return std::clamp(RayMath::Dot(direction, other.direction), -1.0f, 1.0f);
}

inline bool CRay::IsParallelTo(const CRay& other) const {
    float c[3];
    RayMath::Cross(c, direction, other.direction);
    return RayMath::Dot(c, c) < 1e-6f;
}

inline float CRay::ClosestPoint(const CRay& other, float out[3]) const {
    float c[3];
    RayMath::Cross(c, direction, other.direction);
    const float v = RayMath::Dot(c, c);
    if (v < 1e-6f) {
        out[0] = out[1] = out[2] = 0.0f;
        return 0.0f;
    }
    const float w[3] = {other.origin[0] - origin[0], other.origin[1] - origin[1], other.origin[2] - origin[2]};
    float wd[3];
    RayMath::Cross(wd, w, other.direction);
    const float t = RayMath::Dot(wd, c) / v;
    for (int i = 0; i < 3; ++i) out[i] = origin[i] + t * direction[i];
    return t;
}

inline float CRay::Project(const float X[3], float out[3]) const {
    const float w[3] = {X[0] - origin[0], X[1] - origin[1], X[2] - origin[2]};
    const float t = RayMath::Dot(direction, w);
    for (int i = 0; i < 3; ++i) out[i] = origin[i] + t * direction[i];
    return t;
}

class CRaySet : public CPointerArray<CRay*> {
public:
    explicit CRaySet(bool ownsRays = true) : CPointerArray<CRay*>(ownsRays) {}

    // Grows to n entries filled with new rays; returns the count.
    int Preallocate(int n);
    // CRay::Set on the preallocated ray at i; false when there is none.
    bool SetRayFromPoint(int i, const C2DPoint& point, const CCameraParam& camera);
    // The number of this set's rays that have a same ray in other.
    int CountShared(const CRaySet& other) const;
    // Moves every labelled ray to the position equal to its label (growing the
    // set as needed); the first of two rays with one label wins the position.
    void SortByLabel();
    // Removes, for every ray of the points from position start on, the last same
    // ray of this set.
    void RemoveRaysOf(const C3DPointSet& points, int start);
    // Every present ray loses its label and gets the given distance.
    void ResetLeftover(float distance);

    // Hands the slot storage (malloc'd, capacity slots) to the caller; the set
    // ends empty without storage. Null (capacity 0) when it has none. The rays
    // are not deleted.
    CRay** ReleaseStorage(int& capacity);
    // Takes over storage of capacity slots from ReleaseStorage (or malloc) as
    // the storage of this set, which must have none; the set stays empty.
    void AdoptStorage(CRay** data, int capacity);

    float timeStamp = 0.0f;
    int frameId = 0;
};

class CRaySetArray : public CPointerArray<CRaySet*> {
public:
    explicit CRaySetArray(bool ownsSets = true) : CPointerArray<CRaySet*>(ownsSets) {}

    // CRaySet::RemoveRaysOf on every present set.
    void RemoveRaysOf(const C3DPointSet& points, int start);
    // The number of rays (present slots) over all sets.
    int RayCount() const;
};
