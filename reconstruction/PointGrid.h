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
    // The same for every place of the box from low to high; false (nothing
    // appended) when the box touches more than 27 cells or is not finite.
    bool NearBox(const float low[3], const float high[3], std::vector<int>& out) const;

private:
    static constexpr std::uint32_t kHashX = 0x9E3779B1u, kHashY = 0x85EBCA77u, kHashZ = 0xC2B2AE3Du;
    static std::uint32_t BucketOf(int x, int y, int z, std::uint32_t mask);
    bool CellOf(const float p[3], int cell[3]) const;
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
