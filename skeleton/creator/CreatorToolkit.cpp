#include "skeleton/creator/CreatorToolkit.h"

#include "skeleton/creator/TemplateTables.h"

#include <cmath>

namespace SkeletonSolver::Creator {

bool CropToCount(const CMarkerSet& markers, CMarkerSet& w, int n) {
    w.AssignView(markers);
    for (const CropBox& box : CropBoxes()) {
        if (w.GetSize() <= n) break;
        w.KeepInsideBox(box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ);
    }
    if (w.GetSize() > n) {
        CMarkerSet top(false);
        w.SelectHighestY(top, 1);
        w.KeepNearestInXZ(n, top[0]->position);
    }
    return w.GetSize() == n;
}

void Highest(const CMarkerSet& source, int n, CMarkerSet& out) {
    out.RemoveAll();
    source.SelectHighestY(out, n);
}

void Lowest(const CMarkerSet& source, int n, CMarkerSet& out) {
    out.RemoveAll();
    source.SelectLowestY(out, n);
}

void FarthestFromLine(const CMarkerSet& source, int n, const CVector3& a, const CVector3& b,
                      CMarkerSet& out) {
    out.RemoveAll();
    source.SelectFarthestFromLine(out, n, a, b);
}

void NearestN(const CMarkerSet& source, const CVector3& p, int n, CMarkerSet& out) {
    out.RemoveAll();
    if (source.IsEmpty()) {
        out.SetOwnsItems(false);
        return;
    }
    source.NearestMarkers(out, p, n);
}

CMarker* Nearest(const CMarkerSet& set, const CVector3& p) { return set.FindNearest(p, kNearestRadius); }

float Spread(const CMarkerSet& set) { return set.MaxSquaredDistance(); }

CVector3 CentroidOf(const CMarkerSet& set) {
    CVector3 c;
    set.Centroid(c, 0);
    return c;
}

bool Overlap(const CMarkerSet& a, const CMarkerSet& b) {
    for (int i = 0; i < a.GetSize(); ++i) {
        for (int j = 0; j < b.GetSize(); ++j) {
            if (a[i] == b[j]) return true;
        }
    }
    return false;
}

void MoveToFront(CMarkerSet& set, CMarker* marker) {
    set.Remove(marker, false);
    set.InsertAt(0, marker);
}

void MoveToEnd(CMarkerSet& set, CMarker* marker) {
    set.Remove(marker, false);
    set.Add(marker);
}

void FillFrom(CMarkerSet& out, const CMarkerSet& source) {
    out.RemoveAll();
    out.AssignRange(&source, 0, -1);
}

float LengthOf(const CVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float DistanceOf(const CVector3& a, const CVector3& b) { return LengthOf(Sub(a, b)); }

bool IsFinite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Normalized(const CVector3& v, CVector3& out) {
    const float length = LengthOf(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    out = Scale(v, 1.0f / length);
    return IsFinite(out);
}

}  // namespace SkeletonSolver::Creator
