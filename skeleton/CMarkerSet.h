#pragma once

// SkeletonSolver::CMarkerSet: the point set of frame markers, with the
// selections skeleton creation and the live step pick markers by. Every
// ordering and tie rule below is part of the contract. Coordinates are metres,
// Y up; the horizontal plane is X-Z.
//
// Selections never copy markers: a destination becomes a non-owning view of
// markers owned elsewhere (the frame's set), so cutting it or destroying it
// never deletes a marker. No locks.

#include "skeleton/C3DPointSet.h"
#include "skeleton/CMarker.h"

namespace SkeletonSolver {

class CMarkerSet : public C3DPointSet<CMarker> {
public:
    explicit CMarkerSet(bool ownsItems = true) : C3DPointSet<CMarker>(ownsItems) {}

    // Walks from the last marker to the first and removes (deleting it when the
    // set owns its markers) every marker outside the box; markers on a bound stay.
    void KeepInsideBox(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);

    // Appends each marker, in order, to front when n . p + offset |n|^2 > 0 (the
    // signed distance for a unit normal), else to back (markers on the plane go
    // to back). plane = (nx, ny, nz, offset). Neither destination is emptied
    // first; both become non-owning. An empty set leaves both unchanged.
    void SplitByPlane(CMarkerSet& front, CMarkerSet& back, const float plane[4]) const;

    // Keeps the n markers nearest to point in the X-Z plane (Y ignored), in
    // their former order. The farthest goes first; of equal distances the later
    // marker, and a distance that is not a number counts as the largest.
    void KeepNearestInXZ(int n, const CVector3& point);

    // Makes destination a non-owning copy of this set sorted by distance from
    // point (quicksort order for ties) and cut to n entries; returns its count.
    // When this set is empty, destination keeps its former pointers, sorted but
    // not cut.
    int NearestMarkers(CMarkerSet& destination, const CVector3& point, int n) const;

    // Insert each marker, in order, into destination ahead of its first marker
    // with a strictly lower (highest) or strictly higher (lowest) Y, cutting
    // destination back to n after each insertion. destination is not emptied
    // first, so the markers it held take part; of equal heights the earlier one
    // stays ahead. Returns destination's count.
    int SelectHighestY(CMarkerSet& destination, int n) const;
    int SelectLowestY(CMarkerSet& destination, int n) const;

    // The same insertion keyed by the squared distance from the line through a
    // and b, descending: the n farthest, farthest first, equal keys in order.
    // When a equals b the keys are not numbers and markers are appended in order.
    int SelectFarthestFromLine(CMarkerSet& destination, int n, const CVector3& a,
                               const CVector3& b) const;

    // With L the mean of the three largest and S the mean of the three smallest
    // non-zero sizes: when L / S >= 2, KeepLargestBySize removes every marker
    // whose size is not above factor x L and MarkSizeClasses sets sizeClass 2
    // (size above factor x L) or 1 on every marker. Otherwise nothing changes.
    void KeepLargestBySize(float factor);
    void MarkSizeClasses(float factor);

    // Finds n markers that lie within maxSquaredDistance of each other and
    // apart from the rest, into out (non-owning, in order of distance from the
    // marker that found them). Fewer than n markers: false, out untouched.
    // Exactly n: the whole set when its largest pairwise squared distance is
    // within the limit. Otherwise the first marker, in set order, whose n
    // nearest (itself included) are separated from the next by at least the
    // limit and lie within it of each other. None (or n < 1): false, out empty.
    bool FindIsolatedGroup(CMarkerSet& out, int n, float maxSquaredDistance) const;

    // Among the markers whose squared distance t from point lies within
    // [(1 - tolerance)^2, (1 + tolerance)^2] x squaredDistance, the one whose
    // distance is closest to sqrt(squaredDistance) (the first of equals);
    // null when none. A marker at point itself is not excluded.
    CMarker* FindAtDistance(const CVector3& point, float squaredDistance, float tolerance) const;
    // Empties out (keeping its storage), then appends both markers (i first) of
    // every pair i < j whose squared distance lies in that band; returns the
    // number of pairs.
    int CollectPairsAtDistance(CMarkerSet& out, float squaredDistance, float tolerance) const;

    // Removes, for each track marker in order whose current assignment is
    // assigned to a frame marker id that is not negative, the first marker with
    // that id (deleted when the set owns its markers). TrackMarker needs
    // `current.assigned` and `current.frameMarkerId`.
    template <typename TrackMarker>
    void RemoveAssignedMarkers(const CPointerArray<TrackMarker*>& trackMarkers) {
        if (IsEmpty()) return;
        for (int t = 0; t < trackMarkers.GetSize(); ++t) {
            const TrackMarker* track = trackMarkers[t];
            if (!track->current.assigned || track->current.frameMarkerId < 0) continue;
            for (int i = 0; i < mSize; ++i) {
                if (mData[i]->id == track->current.frameMarkerId) {
                    RemoveAt(i, 1);
                    break;
                }
            }
        }
    }

private:
    // Inserts each marker into destination ahead of the first entry e for which
    // goesAhead(marker, e) holds, cutting destination to n after each insertion.
    template <typename GoesAhead>
    int InsertSelected(CMarkerSet& destination, int n, GoesAhead goesAhead) const;

    // The large and small size means of the size classification; false when no
    // size counts or they do not spread by a factor of 2.
    bool SizeThreshold(float factor, float& threshold) const;
};

}  // namespace SkeletonSolver
