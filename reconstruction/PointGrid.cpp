/*
 * Maintains the bucket chains of a hashed grid of points. Each chain is a doubly linked list of
 * point numbers: mHeads holds its first, mEntries the next and mPrevious the one before, while
 * mCellOf[i].bucket tells whether point i is linked at all. PlaceInCell unlinks a point and pushes
 * it on its new bucket's head; NearBox turns a box into bucket numbers that Collect walks.
 * mPlacedEnd must cover every linked point, since Reset looks no further.
 */
#include "reconstruction/PointGrid.h"

#include <algorithm>
#include <cmath>

namespace {

std::size_t BucketCount(int capacity) {
    // Doubling stops once twice n reaches the capacity: 1000 points get 512 buckets, 100 get 64. A
    // power of two is needed because n - 1 serves as the bit mask of the hash.
    std::size_t n = 64;
    while (2 * n < std::size_t(std::max(capacity, 1))) n *= 2;
    return n;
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
        // Dropping the head drops the whole chain; the stale next and previous links do no harm,
        // as PlaceInCell writes both before it makes the point a head again.
        mHeads[std::size_t(at.bucket)] = -1;
        at.bucket = -1;
    }
    mPlacedEnd = 0;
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

void PointGrid::PlaceInCell(int i, const float p[3]) {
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
    // Has to run before the cell record is overwritten: Unlink finds the old chain through
    // at.bucket.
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
        // Different cells can hash to one bucket, and walking it twice would append its points
        // twice.
        for (int e = 0; e < b && !seen; ++e) seen = buckets[e] == buckets[b];
        if (seen) continue;
        for (int i = mHeads[buckets[b]]; i >= 0; i = mEntries[std::size_t(i)].next) out.push_back(i);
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
    // Has to precede the loops, which fill buckets without a bound of their own.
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
