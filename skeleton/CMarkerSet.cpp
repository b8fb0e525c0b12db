/*
 * Selects, cuts and classifies frame markers by position or size. The cutting methods rewrite the
 * set's own pointer array, while the selecting methods fill another set that is made non-owning
 * before markers enter it. SelectHighestY, SelectLowestY and SelectFarthestFromLine differ only in
 * the ordering rule they hand to InsertSelected, and both size methods rely on SizeThreshold.
 * FindIsolatedGroup builds its candidates with NearestMarkers and then checks their spread.
 * Destinations are expected to be sets other than the source.
 */
#include "skeleton/CMarkerSet.h"

#include "skeleton/BoneMath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SkeletonSolver {

void CMarkerSet::KeepInsideBox(float minX, float maxX, float minY, float maxY, float minZ,
                               float maxZ) {
    // Going backwards means a removal shifts only markers already checked. A coordinate that is
    // not a number fails every comparison, so it never causes a removal.
    for (int i = mSize - 1; i >= 0; --i) {
        const CVector3& p = mData[i]->position;
        if (p.x < minX || p.x > maxX || p.y < minY || p.y > maxY || p.z < minZ || p.z > maxZ) {
            RemoveAt(i, 1);
        }
    }
}

void CMarkerSet::SplitByPlane(CMarkerSet& front, CMarkerSet& back, const float plane[4]) const {
    if (mSize == 0) return;
    front.SetOwnsItems(false);
    back.SetOwnsItems(false);
    const float nx = plane[0], ny = plane[1], nz = plane[2], offset = plane[3];
    for (int i = 0; i < mSize; ++i) {
        const CVector3& p = mData[i]->position;
        // With plane (0, 1, 0, -1), a marker at y = 1.5 gives 0.5 and goes to front; one at y = 1
        // gives 0 and goes to back. A result that is not a number also goes to back.
        const float s = nx * (nx * offset + p.x) + ny * (ny * offset + p.y) + nz * (nz * offset + p.z);
        if (s > 0.0f) {
            front.Add(mData[i]);
        } else {
            back.Add(mData[i]);
        }
    }
}

void CMarkerSet::KeepNearestInXZ(int n, const CVector3& point) {
    if (mSize <= n) return;
    // On the stack for up to a frame's markers.
    float onStack[kMaxFrameMarkers];
    std::vector<float> onHeap;
    if (mSize > kMaxFrameMarkers) onHeap.resize(static_cast<std::size_t>(mSize));
    float* const distance = mSize > kMaxFrameMarkers ? onHeap.data() : onStack;
    for (int k = 0; k < mSize; ++k) {
        const float dx = mData[k]->position.x - point.x;
        const float dz = mData[k]->position.z - point.z;
        distance[k] = dx * dx + dz * dz;
    }
    // A later position takes over on an equal distance; a distance that is not a
    // number beats every number.
    const auto takesOver = [](float d, float best) {
        // Needs its own test because every ordered comparison with such a value is false.
        if (std::isnan(d)) return true;
        return !std::isnan(best) && d >= best;
    };
    int cleared = 0;
    // Each round clears one marker. Squared distances 1, 4, 4, 9 with n = 2 lose the 9 first, then
    // the second 4, leaving the first two markers.
    for (int round = mSize - n; round > 0; --round) {
        int farthest = -1;
        float best = 0.0f;
        for (int k = 0; k < mSize; ++k) {
            if (mData[k] != nullptr && takesOver(distance[k], best)) {
                farthest = k;
                best = distance[k];
            }
        }
        if (farthest < 0) break;
        if (mOwnsItems) delete mData[farthest];
        // The slot is emptied rather than removed so that positions keep matching distance[]; the
        // gaps are closed once, after the last round.
        mData[farthest] = nullptr;
        distance[farthest] = 0.0f;
        ++cleared;
    }
    CompactKeepingStorage();
}

int CMarkerSet::NearestMarkers(CMarkerSet& destination, const CVector3& point, int n) const {
    destination.SetOwnsItems(false);
    const int sourceCount = mSize;
    if (sourceCount > 0) {
        // Only the pointers are copied, so sorting and cutting destination leaves this set's order
        // unchanged.
        destination.SetSize(sourceCount);
        std::copy(mData, mData + sourceCount, destination.mData);
    }
    destination.SortByDistance(point, 0, -1);
    destination.RemoveAt(n, sourceCount - n);
    return destination.GetSize();
}

// Keeps destination sorted at every step. With n = 2 and highest first, heights 1, 3, 2 give [1],
// then [3, 1], then [3, 2, 1] cut to [3, 2]. One entry at most is cut per insertion, so the result
// has no more than n entries only if destination started that way.
template <typename GoesAhead>
int CMarkerSet::InsertSelected(CMarkerSet& destination, int n, GoesAhead goesAhead) const {
    destination.SetOwnsItems(false);
    for (int i = 0; i < mSize; ++i) {
        CMarker* q = mData[i];
        int j = 0;
        while (j < destination.GetSize() && !goesAhead(*q, *destination[j])) ++j;
        destination.InsertAt(j, q);
        if (destination.GetSize() > n) destination.RemoveAt(n, 1);
    }
    return destination.GetSize();
}

int CMarkerSet::SelectHighestY(CMarkerSet& destination, int n) const {
    return InsertSelected(destination, n, [](const CMarker& q, const CMarker& e) {
        return e.position.y < q.position.y;
    });
}

int CMarkerSet::SelectLowestY(CMarkerSet& destination, int n) const {
    return InsertSelected(destination, n, [](const CMarker& q, const CMarker& e) {
        return e.position.y > q.position.y;
    });
}

int CMarkerSet::SelectFarthestFromLine(CMarkerSet& destination, int n, const CVector3& a,
                                       const CVector3& b) const {
    CVector3 u;
    NormalizeVector3(u, CVector3(b.x - a.x, b.y - a.y, b.z - a.z));
    // The key is recomputed for both markers at every comparison; u must be of unit length for it
    // to be a squared distance.
    const auto key = [&](const CMarker& m) { return PointToLineDistanceSquared(m.position, a, u); };
    return InsertSelected(destination, n,
                          [&](const CMarker& q, const CMarker& e) { return key(e) < key(q); });
}

// Tracks three large and three small sizes in one pass, skipping zeros. Sizes 1, 1, 1, 4, 4, 4
// give means 4 and 1, a ratio of 4, and with factor 0.5 a threshold of 2. The threshold is written
// only when true is returned.
bool CMarkerSet::SizeThreshold(float factor, float& threshold) const {
    bool counted = false;
    float l1 = 0, l2 = 0, l3 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int i = 0; i < mSize; ++i) {
        const float s = mData[i]->size;
        if (s == 0.0f) continue;
        if (!counted) {
            // Seeding all six slots defines both means from a single size on; one size alone gives
            // ratio 1 and therefore false.
            l1 = l2 = l3 = s1 = s2 = s3 = s;
            counted = true;
        }
        if (s > l1) {
            l3 = l2;
            l2 = l1;
            l1 = s;
        } else if (s > l2) {
            l3 = l2;
            l2 = s;
        } else if (s > l3) {
            l3 = s;
        }
        if (s < s1) {
            s3 = s2;
            s2 = s1;
            s1 = s;
        } else if (s < s2) {
            s3 = s2;
            s2 = s;
        } else if (s < s3) {
            s3 = s;
        }
    }
    if (!counted) return false;
    const float large = (l1 + l2 + l3) / 3.0f;
    const float small = (s1 + s2 + s3) / 3.0f;
    if (large / small < 2.0f) return false;
    threshold = factor * large;
    return true;
}

void CMarkerSet::KeepLargestBySize(float factor) {
    float threshold;
    if (!SizeThreshold(factor, threshold)) return;
    int cleared = 0;
    for (int i = 0; i < mSize; ++i) {
        // Markers of size 0 took no part in the means but are still judged here. The negated test
        // also drops a size that is not a number.
        if (!(mData[i]->size > threshold)) {
            if (mOwnsItems) delete mData[i];
            mData[i] = nullptr;
            ++cleared;
        }
    }
    CompactKeepingStorage();
}

void CMarkerSet::MarkSizeClasses(float factor) {
    float threshold;
    if (!SizeThreshold(factor, threshold)) return;
    for (int i = 0; i < mSize; ++i) {
        // Earlier classes survive when SizeThreshold fails, because the method returns before this
        // loop.
        mData[i]->sizeClass = mData[i]->size > threshold ? 2 : 1;
    }
}

bool CMarkerSet::FindIsolatedGroup(CMarkerSet& out, int n, float maxSquaredDistance) const {
    if (mSize < n) return false;
    if (mSize == n) {
        if (MaxSquaredDistance() <= maxSquaredDistance) {
            out.AssignView(*this);
            return true;
        }
        return false;
    }
    if (n >= 1) {
        for (int i = 0; i < mSize; ++i) {
            out.RemoveAll();
            // The set holds more than n markers here, so the n + 1 entries exist and out[n] is the
            // nearest outsider to marker i.
            NearestMarkers(out, mData[i]->position, n + 1);
            // Measured between the two markers themselves, not as a difference of their distances
            // from marker i. For n = 2, limit 0.01 and markers at x = 0, 0.05 and 1, the gap is
            // 0.9025 and the pair's own spread 0.0025, so the first two are returned.
            const float gap = SquaredDistance3(out[n - 1]->position, out[n]->position);
            if (!(gap < maxSquaredDistance)) {
                out.RemoveAt(n, out.GetSize() - n);
                if (out.MaxSquaredDistance() <= maxSquaredDistance) return true;
            }
        }
    }
    out.RemoveAll();
    return false;
}

}  // namespace SkeletonSolver

namespace SkeletonSolver {
namespace {

using BoneMath::InBand;

}  // namespace

CMarker* CMarkerSet::FindAtDistance(const CVector3& point, float squaredDistance, float tolerance) const {
    const float wanted = std::sqrt(squaredDistance);
    CMarker* best = nullptr;
    float bestGap = 0.0f;
    for (int i = 0; i < mSize; ++i) {
        const float t = SquaredDistance3(Position(i), point);
        if (!InBand(t, squaredDistance, tolerance)) continue;
        // Compared as distances, since squares would favour the shorter side: for a wanted 1,
        // distance 1.19 beats 0.8 (0.19 against 0.2), though its square is further off (0.4161
        // against 0.36).
        const float gap = std::fabs(std::sqrt(t) - wanted);
        if (best == nullptr || gap < bestGap) {
            best = mData[i];
            bestGap = gap;
        }
    }
    return best;
}

// A marker is appended once for each pair it belongs to, so out holds twice the returned count:
// three markers all at the wanted distance from each other give 3 pairs and 6 entries.
int CMarkerSet::CollectPairsAtDistance(CMarkerSet& out, float squaredDistance, float tolerance) const {
    out.RemoveAllKeepingStorage();
    out.SetOwnsItems(false);
    int pairs = 0;
    for (int i = 0; i < mSize; ++i) {
        for (int j = i + 1; j < mSize; ++j) {
            if (!InBand(SquaredDistance3(Position(i), Position(j)), squaredDistance, tolerance)) continue;
            out.Add(mData[i]);
            out.Add(mData[j]);
            ++pairs;
        }
    }
    return pairs;
}

}  // namespace SkeletonSolver
