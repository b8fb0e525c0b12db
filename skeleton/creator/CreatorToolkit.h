#pragma once

// The selections that the identify steps of every template share: the
// marker-count crop, highest and lowest picks, nearest picks, moving markers
// between working sets and filling the output sets. Every working set is a
// non-owning view of the caller's markers.

#include "skeleton/CMarkerSet.h"
#include "skeleton/creator/SegmentSets.h"

namespace SkeletonSolver::Creator {

// The radius every nearest search passes (no limit in practice).
constexpr float kNearestRadius = 100.0f;

// W becomes a non-owning copy of markers. While it holds more than n, the crop
// boxes are applied in turn; past the last one only the n markers nearest in
// the X-Z plane to the highest remain. True when exactly n remain.
bool CropToCount(const CMarkerSet& markers, CMarkerSet& w, int n);

// out (emptied first) = the n highest / lowest of source, highest / lowest first.
void Highest(const CMarkerSet& source, int n, CMarkerSet& out);
void Lowest(const CMarkerSet& source, int n, CMarkerSet& out);
// out (emptied first) = the n of source farthest from the line through a and b.
void FarthestFromLine(const CMarkerSet& source, int n, const CVector3& a, const CVector3& b,
                      CMarkerSet& out);
// out (emptied first) = the n of source nearest to p, nearest first.
void NearestN(const CMarkerSet& source, const CVector3& p, int n, CMarkerSet& out);
// The marker of set nearest to p; null for an empty set.
CMarker* Nearest(const CMarkerSet& set, const CVector3& p);

float Spread(const CMarkerSet& set);
CVector3 CentroidOf(const CMarkerSet& set);
// True when a and b share a marker.
bool Overlap(const CMarkerSet& a, const CMarkerSet& b);
// Moves marker to the front / the end of set (it must be in set).
void MoveToFront(CMarkerSet& set, CMarker* marker);
void MoveToEnd(CMarkerSet& set, CMarker* marker);
// Empties out and makes it a non-owning copy of source.
void FillFrom(CMarkerSet& out, const CMarkerSet& source);

// Small vector arithmetic on CVector3.
inline CVector3 Add(const CVector3& a, const CVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline CVector3 Sub(const CVector3& a, const CVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline CVector3 Scale(const CVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline CVector3 Mid(const CVector3& a, const CVector3& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}
inline float DotOf(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline CVector3 CrossOf(const CVector3& a, const CVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float LengthOf(const CVector3& v);
float DistanceOf(const CVector3& a, const CVector3& b);
// v / |v|; false (v untouched in out) when v is zero or not finite.
bool Normalized(const CVector3& v, CVector3& out);
bool IsFinite(const CVector3& v);

}  // namespace SkeletonSolver::Creator
