#include "reconstruction/PointGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Cell coordinates stay within 2^20 either way: far places share the border
// cells (a superset, never a miss), and neighbouring places stay neighbours.
constexpr double kCoordinateLimit = double(1 << 20);

// About a bucket for every one or two points: few points share one, and the
// heads stay small enough for the cache.
std::size_t BucketCount(int capacity) {
    std::size_t n = 64;
    while (2 * n < std::size_t(std::max(capacity, 1))) n *= 2;
    return n;
}

// The cell of a coordinate already in cells; false when p is not finite.
// Rounded down, but for values within rounding of a whole number, which may
// go either way: every caller uses this one function, which never decreases
// as c grows, so a place within the reach of a point still finds its cell.
inline bool CellOfCoordinate(double c, float p, int& cell) {
    if (!(std::fabs(c) <= kCoordinateLimit)) [[unlikely]] {
        if (!std::isfinite(p)) return false;
        cell = c < 0 ? -int(kCoordinateLimit) : int(kCoordinateLimit);
        return true;
    }
    // Shifted above 0, where the conversion's truncation is the floor.
    constexpr double kShift = 2 * kCoordinateLimit;
    cell = int(c + kShift) - int(kShift);
    return true;
}

}  // namespace

PointGrid::PointGrid(int capacity)
    : mMask(std::uint32_t(BucketCount(capacity) - 1)),
      mHeads(BucketCount(capacity), -1),
      mCellOf(std::size_t(std::max(capacity, 0)), PointCell{0, 0, 0, -1}),
      mEntries(std::size_t(std::max(capacity, 0)), Entry{{0, 0, 0}, -1}),
      mPrevious(std::size_t(std::max(capacity, 0)), -1) {}

void PointGrid::Reset(float cell, float reach) {
    mCell = cell;
    mScale = 1.0 / double(cell);
    mReach = std::clamp(double(reach) / double(cell), 0.0, 1.0);
    const double reachMetres = mReach * double(cell);
    mReachSquared = float(reachMetres * reachMetres * (1.0 + 1e-5));
    // Only the buckets that hold points are emptied.
    for (int i = 0; i < mPlacedEnd; ++i) {
        PointCell& at = mCellOf[std::size_t(i)];
        if (at.bucket < 0) continue;
        mHeads[std::size_t(at.bucket)] = -1;
        at.bucket = -1;
    }
    mPlacedEnd = 0;
}

std::uint32_t PointGrid::BucketOf(int x, int y, int z, std::uint32_t mask) {
    const std::uint32_t h = std::uint32_t(x) * kHashX ^ std::uint32_t(y) * kHashY ^ std::uint32_t(z) * kHashZ;
    return (h ^ (h >> 15)) & mask;
}

bool PointGrid::CellOf(const float p[3], int cell[3]) const {
    for (int k = 0; k < 3; ++k) {
        if (!CellOfCoordinate(double(p[k]) * mScale, p[k], cell[k])) return false;
    }
    return true;
}

void PointGrid::Unlink(int i) {
    PointCell& at = mCellOf[std::size_t(i)];
    if (at.bucket < 0) return;
    const int next = mEntries[std::size_t(i)].next, previous = mPrevious[std::size_t(i)];
    if (previous >= 0) {
        mEntries[std::size_t(previous)].next = next;
    } else {
        mHeads[std::size_t(at.bucket)] = next;
    }
    if (next >= 0) mPrevious[std::size_t(next)] = previous;
    at.bucket = -1;
}

void PointGrid::Place(int i, const float p[3]) {
    if (i < 0 || i >= int(mCellOf.size())) return;
    int cell[3];
    if (!CellOf(p, cell)) {
        Unlink(i);
        return;
    }
    Entry& entry = mEntries[std::size_t(i)];
    entry.p[0] = p[0], entry.p[1] = p[1], entry.p[2] = p[2];
    PointCell& at = mCellOf[std::size_t(i)];
    if (at.bucket >= 0 && at.x == cell[0] && at.y == cell[1] && at.z == cell[2]) return;
    Unlink(i);
    const std::uint32_t bucket = BucketOf(cell[0], cell[1], cell[2], mMask);
    at = {cell[0], cell[1], cell[2], int(bucket)};
    const int head = mHeads[bucket];
    entry.next = head;
    mPrevious[std::size_t(i)] = -1;
    if (head >= 0) mPrevious[std::size_t(head)] = i;
    mHeads[bucket] = i;
    mPlacedEnd = std::max(mPlacedEnd, i + 1);
}

void PointGrid::Collect(const std::uint32_t* buckets, int count, std::vector<int>& out) const {
    for (int b = 0; b < count; ++b) {
        bool seen = false;
        for (int e = 0; e < b && !seen; ++e) seen = buckets[e] == buckets[b];
        if (seen) continue;
        for (int i = mHeads[buckets[b]]; i >= 0; i = mEntries[std::size_t(i)].next) out.push_back(i);
    }
}

void PointGrid::Near(const float p[3], std::vector<int>& out) const {
    // Per axis the cells from that of p - reach to that of p + reach (one or
    // two for a reach below half a cell), and their parts of the hash.
    std::uint32_t parts[3][3];
    int counts[3];
    constexpr std::uint32_t kFactors[3] = {kHashX, kHashY, kHashZ};
    for (int k = 0; k < 3; ++k) {
        const double c = double(p[k]) * mScale;
        int low, high;
        if (!CellOfCoordinate(c - mReach, p[k], low) || !CellOfCoordinate(c + mReach, p[k], high)) return;
        counts[k] = std::min(high - low + 1, 3);
        for (int n = 0; n < counts[k]; ++n) parts[k][n] = std::uint32_t(low + n) * kFactors[k];
    }
    std::uint32_t buckets[27];
    int count = 0;
    for (int x = 0; x < counts[0]; ++x) {
        for (int y = 0; y < counts[1]; ++y) {
            const std::uint32_t xy = parts[0][x] ^ parts[1][y];
            for (int z = 0; z < counts[2]; ++z) {
                const std::uint32_t h = xy ^ parts[2][z];
                const std::uint32_t bucket = (h ^ (h >> 15)) & mMask;
                bool seen = false;
                for (int e = 0; e < count; ++e) seen = seen || buckets[e] == bucket;
                if (!seen) buckets[count++] = bucket;
            }
        }
    }
    const float px = p[0], py = p[1], pz = p[2];
    for (int b = 0; b < count; ++b) {
        for (int i = mHeads[buckets[b]]; i >= 0;) {
            const Entry& entry = mEntries[std::size_t(i)];
            const float dx = entry.p[0] - px, dy = entry.p[1] - py, dz = entry.p[2] - pz;
            if (dx * dx + dy * dy + dz * dz < mReachSquared) out.push_back(i);
            i = entry.next;
        }
    }
}

bool PointGrid::NearBox(const float lowPlace[3], const float highPlace[3], std::vector<int>& out) const {
    // Per axis the cells from that of low - reach to that of high + reach.
    int low[3], high[3];
    long cells = 1;
    for (int k = 0; k < 3; ++k) {
        if (!CellOfCoordinate(double(lowPlace[k]) * mScale - mReach, lowPlace[k], low[k]) ||
            !CellOfCoordinate(double(highPlace[k]) * mScale + mReach, highPlace[k], high[k])) {
            return false;
        }
        cells *= long(high[k]) - long(low[k]) + 1;
    }
    if (cells > 27) return false;
    std::uint32_t buckets[27];
    int count = 0;
    for (int x = low[0]; x <= high[0]; ++x) {
        for (int y = low[1]; y <= high[1]; ++y) {
            for (int z = low[2]; z <= high[2]; ++z) buckets[count++] = BucketOf(x, y, z, mMask);
        }
    }
    Collect(buckets, count, out);
    return true;
}
