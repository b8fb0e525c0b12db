#pragma once

// PointGrid: numbered points (0 .. capacity - 1) in the cells of a hashed
// cubic grid, for "which points lie within distance d of this place?" while
// points come and move. A query visits the cells that the cube of half-side d
// about the place touches: one cell, or up to eight where the place lies near a
// cell's faces (the cells are best several times d). A point whose position is
// not finite is not in the grid (it is within no distance of anything).
//
// Cells share buckets by a hash of their coordinates; a bucket chains the
// points of all its cells with their places. A point query answers with the
// points within the reach (a hair more, against rounding), each once; a box
// query with every point of the buckets it touches (a superset).
//
// Fixed storage, chosen at construction; Reset, Place and the queries
// allocate nothing (but for the growth of the output vector). Not for
// concurrent use.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class PointGrid {
public:
    explicit PointGrid(int capacity);

    // Empties the grid, sets the cell size (metres, above 0) and the reach of
    // the queries (at most the cell size).
    void Reset(float cell, float reach);
    float Cell() const { return mCell; }

    // Puts point i at p; a point already in the grid moves there.
    void Place(int i, const float p[3]);


    // Appends to out every point that lies within the reach of p as it was
    // last placed (and points beyond it by a relative 1e-5 of the reach at
    // most); in no particular order.
    void Near(const float p[3], std::vector<int>& out) const;
    // The same points into out (room for `room`), in no particular order:
    // their number, or -1 (out holds part of them) when there are more.
    int Near(const float p[3], int* out, int room) const;
    // The same for every place of the box from low to high; false (nothing
    // appended) when the box touches more than 27 cells or is not finite.
    bool NearBox(const float low[3], const float high[3], std::vector<int>& out) const;

private:
    static constexpr std::uint32_t kHashX = 0x9E3779B1u, kHashY = 0x85EBCA77u, kHashZ = 0xC2B2AE3Du;
    static std::uint32_t BucketOf(int x, int y, int z, std::uint32_t mask) {
        const std::uint32_t h = std::uint32_t(x) * kHashX ^ std::uint32_t(y) * kHashY ^ std::uint32_t(z) * kHashZ;
        return (h ^ (h >> 15)) & mask;
    }
    // Cell coordinates stay within 2^20 either way: far places share the
    // border cells (a superset, never a miss), and neighbouring places stay
    // neighbours.
    static constexpr double kCoordinateLimit = double(1 << 20);
    // The cell of a coordinate already in cells; false when p is not finite.
    // Rounded down, but for values within rounding of a whole number, which
    // may go either way: every caller uses this one function, which never
    // decreases as c grows, so a place within the reach of a point still
    // finds its cell.
    static bool CellOfCoordinate(double c, float p, int& cell) {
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
    bool CellOf(const float p[3], int cell[3]) const;
    // Calls emit(i) for every point Near answers with; stops (false) when
    // emit returns false.
    template <typename Emit>
    bool ForNear(const float p[3], Emit emit) const;
    // Place for a point that changes cells or enters the grid.
    void PlaceInCell(int i, const float p[3]);
    void Unlink(int i);
    // Appends the points of the listed buckets (distinct ones once each).
    void Collect(const std::uint32_t* buckets, int count, std::vector<int>& out) const;

    float mCell = 1.0f;
    double mScale = 1.0;  // 1 / mCell
    double mReach = 0.5;  // in cells
    float mReachSquared = 0;  // metres squared, with the margin
    std::uint32_t mMask = 0;
    std::vector<int> mHeads;  // per bucket: its first point, -1 when empty (a power of two)
    struct PointCell {
        int x, y, z;
        int bucket;  // -1: not in the grid
    };
    std::vector<PointCell> mCellOf;
    // Per point: its place and the next point of its bucket (read together
    // while a chain is walked).
    struct Entry {
        float p[3];
        int next;
    };
    std::vector<Entry> mEntries;
    std::vector<int> mPrevious;
    int mPlacedEnd = 0;  // no point from here on is in the grid
};

inline void PointGrid::Place(int i, const float p[3]) {
    // Most moves stay in their cell: only the place changes.
    if (i >= 0 && i < int(mCellOf.size())) {
        const PointCell& at = mCellOf[std::size_t(i)];
        int cell[3];
        if (at.bucket >= 0 && CellOf(p, cell) && at.x == cell[0] && at.y == cell[1] && at.z == cell[2]) {
            Entry& entry = mEntries[std::size_t(i)];
            entry.p[0] = p[0], entry.p[1] = p[1], entry.p[2] = p[2];
            return;
        }
    }
    PlaceInCell(i, p);
}

inline bool PointGrid::CellOf(const float p[3], int cell[3]) const {
    for (int k = 0; k < 3; ++k) {
        if (!CellOfCoordinate(double(p[k]) * mScale, p[k], cell[k])) return false;
    }
    return true;
}

inline void PointGrid::Near(const float p[3], std::vector<int>& out) const {
    ForNear(p, [&out](int i) {
        out.push_back(i);
        return true;
    });
}

inline int PointGrid::Near(const float p[3], int* out, int room) const {
    int n = 0;
    const bool all = ForNear(p, [&](int i) {
        if (n == room) return false;
        out[n++] = i;
        return true;
    });
    return all ? n : -1;
}

template <typename Emit>
inline bool PointGrid::ForNear(const float p[3], Emit emit) const {
    // Per axis the cells from that of p - reach to that of p + reach (one or
    // two for a reach below half a cell), and their parts of the hash.
    std::uint32_t parts[3][3];
    int counts[3];
    constexpr std::uint32_t kFactors[3] = {kHashX, kHashY, kHashZ};
    for (int k = 0; k < 3; ++k) {
        const double c = double(p[k]) * mScale;
        int low, high;
        if (!CellOfCoordinate(c - mReach, p[k], low) || !CellOfCoordinate(c + mReach, p[k], high)) return true;
        counts[k] = std::min(high - low + 1, 3);
        parts[k][0] = std::uint32_t(low) * kFactors[k];
        parts[k][1] = parts[k][0] + kFactors[k];
        parts[k][2] = parts[k][1] + kFactors[k];
    }
    const float px = p[0], py = p[1], pz = p[2];
    const auto walk = [&](std::uint32_t bucket) {
        for (int i = mHeads[bucket]; i >= 0;) {
            const Entry& entry = mEntries[std::size_t(i)];
            const float dx = entry.p[0] - px, dy = entry.p[1] - py, dz = entry.p[2] - pz;
            if (dx * dx + dy * dy + dz * dz < mReachSquared && !emit(i)) return false;
            i = entry.next;
        }
        return true;
    };
    const auto bucketOf = [this](std::uint32_t h) { return (h ^ (h >> 15)) & mMask; };
    // Most places lie in one cell with their reach.
    if (counts[0] == 1 && counts[1] == 1 && counts[2] == 1) return walk(bucketOf(parts[0][0] ^ parts[1][0] ^ parts[2][0]));
    std::uint32_t buckets[27];
    int count = 0;
    for (int x = 0; x < counts[0]; ++x) {
        for (int y = 0; y < counts[1]; ++y) {
            const std::uint32_t xy = parts[0][x] ^ parts[1][y];
            for (int z = 0; z < counts[2]; ++z) {
                const std::uint32_t bucket = bucketOf(xy ^ parts[2][z]);
                bool seen = false;
                for (int e = 0; e < count; ++e) seen = seen || buckets[e] == bucket;
                if (!seen) buckets[count++] = bucket;
            }
        }
    }
    for (int b = 0; b < count; ++b) {
        if (!walk(buckets[b])) return false;
    }
    return true;
}
