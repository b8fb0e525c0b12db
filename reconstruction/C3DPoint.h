#pragma once

// C3DPoint: a reconstructed marker with the rays that meet at it. C3DPointSet:
// the owning point list of a cloud with the serial passes that build, clean up,
// number and merge points. Distances are metres, angles radians.
//
// The tests shared by every pass, for a ray pair (r, s) whose closest points are
// P on r and Q on s at distances tr and ts:
// - angle (only when minimumAngle > 0): minimumAngle <= angle <= pi - minimumAngle;
// - meet: |P - Q|^2 <= distance^2, and the rays are not almost parallel (such
//   pairs have no closest points and are always refused);
// - length: tr, ts >= minimumLength when that is > 0, <= maximumLength when that is > 0.
// And for a ray r joining a point X (P its projection of X at distance t):
// - join: |P - X|^2 <= 4 distance^2 and the length test on t.

#include "reconstruction/CCameraParam.h"
#include "reconstruction/CRay.h"

#include <cstddef>

struct RayLimits {
    float distance = 0.0f;
    float minimumAngle = 0.0f;
    float minimumLength = 0.0f;
    float maximumLength = 0.0f;
};

// The pair test; on success midpoint, tr and ts are set.
bool RaysMeet(const CRay& r, const CRay& s, const RayLimits& limits, float midpoint[3], float& tr,
              float& ts);
// The join test of r with the point X; on success t is set.
bool RayJoins(const CRay& r, const float X[3], const RayLimits& limits, float& t);

// Points are made and dropped by the hundred every frame on the reconstructing
// thread and the 3D workers: their memory, and the storage of their ray lists,
// comes from a pool shared by all threads (under its own lock) and goes back
// to it, so that a cloud in its steady state allocates nothing per frame.
class C3DPoint {
public:
    C3DPoint();
    // A point at position made from two rays; age is the larger of their points' ages.
    C3DPoint(int id, const float position[3], CRay* a, CRay* b);
    C3DPoint(const C3DPoint&) = delete;
    C3DPoint& operator=(const C3DPoint&) = delete;
    // Gives the ray list's storage back to the pool.
    virtual ~C3DPoint();

    // The point's memory from the pool (the heap when the pool has none).
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    virtual bool HasSameID(const C3DPoint& other) const {
        return (id & 0xFFFF) == (other.id & 0xFFFF);
    }
    // other's id keeps its low 16 bits and takes this point's high 16 bits.
    virtual void CopyIDTo(C3DPoint& other) const {
        other.id = int((unsigned(id) & 0xFFFF0000u) | (unsigned(other.id) & 0xFFFFu));
    }

    float DistanceSquared(const C3DPoint& other) const;
    int RayCount() const { return rays.GetSize(); }
    CRay* RayAt(int i) const { return i >= 0 && i < rays.GetSize() ? rays.GetAt(i) : nullptr; }
    // Index of the ray of that camera serial, or -1.
    int FindCameraRay(int serial) const;
    void AddRay(CRay* ray) { rays.Add(ray); }
    bool RemoveRayAt(int i);
    // Removes each of its rays that is a same ray of one of other's; true when any went.
    bool RemoveSharedRays(const C3DPoint& other);
    // age = the largest age of its rays' points.
    void UpdateAge();

    // The mean of the midpoints of every ray pair that meets (angle above
    // minimumAngle when that is > 0, within distance); both rays of such a pair
    // take their distances. Moves the point only when more than one pair met.
    void Triangulate(float distance, float minimumAngle);
    // The same average pair by pair in float, each pair's closest points from
    // cross products: the form Triangulate replaced (the same points within
    // rounding), kept as the tests' and the benchmark's reference. While the
    // switch is on (process-wide), Triangulate runs it.
    void TriangulateReference(float distance, float minimumAngle);
    static void SetReferenceTriangulation(bool on);
    static bool ReferenceTriangulation();
    // Takes over other's rays of cameras this point lacks; other's rays are
    // emptied; re-triangulates when the ray count changed.
    void Absorb(C3DPoint& other, float distance, float minimumAngle);
    // As Absorb, but a ray of a camera both hold goes back to its camera's
    // working set: other's ray, or this point's ray when this point has fewer
    // rays, which other's then replaces.
    void AbsorbReturning(C3DPoint& other, float distance, float minimumAngle, CRaySetArray* working);
    // The weighted refinement from rays near the mean of all pairs' closest points.
    void RefineWeighted(int minimumRays, float residual);
    // The mean marker diameter over up to n rays whose camera exists in cameras.
    void ComputeDiameter(int n, const CPointerArray<CCameraParam*>& cameras);
    // The mean CRay::MarkerSizeMeasure over its rays whose camera exists; 0 when none.
    float SizeMeasure(const CPointerArray<CCameraParam*>& cameras) const;

    int id = 0;  // 1-based position in its set (0 for a worker's point not yet appended)
    float position[3] = {};
    CRaySet rays{false};
    int age = 0;
    float diameter = 0.0f;
};

class C3DPointSet : public CPointerArray<C3DPoint*> {
public:
    C3DPointSet() : CPointerArray<C3DPoint*>(true) {}

    // The serial labels pass and pairs pass over the working ray sets (one per
    // camera, indexed by camera number - 1); return the point count.
    int BuildFromLabels(CRaySetArray& working, const RayLimits& limits);
    int BuildFromPairs(CRaySetArray& working, const RayLimits& limits);
    // Gives each working ray to the nearest point along it that lacks a ray of its
    // camera; remove takes the given rays out of their sets.
    void AssignLeftoverRays(CRaySetArray& working, float distance, float minimumAngle, bool remove);

    void MergeClose(float mergeDistance, float distance, float minimumAngle, int start);
    void MergeCloseReturning(float mergeDistance, float distance, float minimumAngle, int start,
                             CRaySetArray* working);
    // Settles rays held by two new points; returns the number of pairs that shared one.
    int ResolveSharedRays(const C3DPointSet* previous, float distance, float minimumAngle, int start);
    void DropWeakPoints(int k, int start);
    int DissolveWeakPoints(int k, int start, CRaySetArray* working);
    void Renumber(int start);

    void Refine(int minimumRays, float residual);
    void ComputeDiameters(int n, const CPointerArray<CCameraParam*>& cameras);
    // The mean of the three largest diameters (as they are met); 0 when none.
    float TopDiameterAverage() const;
    // The nearest point whose squared distance is below 1,000,000, or null.
    C3DPoint* Nearest(const C3DPoint& point) const;
    // Takes over other's points: a point of this set absorbs its nearest point of
    // other within distance when they hold at least minimumRays rays together; the
    // rest are appended. other ends empty.
    void Merge(int minimumRays, float distance, C3DPointSet& other);

    // Moves every point into this set (appended in order); other ends empty.
    void TakeAll(C3DPointSet& other);

    float timeStamp = 0.0f;
};
