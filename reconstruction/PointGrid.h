#pragma once

// PointGrid: numbered points (0 .. capacity - 1) in the cells of a hashed
// cubic grid, for "which points lie within distance d of this place?" while
// points come and move. A query visits the cells that the cube of half-side d
// about the place touches: one cell, or up to eight where the place lies near a
// cell's faces (the cells are best several times d). A point whose position is
// not finite is not in the grid (it is within no distance of anything).
//
// Fixed storage, chosen at construction; Reset, Insert, Move and the queries
// allocate nothing. Not for concurrent use.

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

    // Appends to out every point in the cells around p that could lie within
    // the reach of it (a superset; the caller applies its own distance test).
    void Near(const float p[3], std::vector<int>& out) const;
    // The same for every place of the box from low to high; false (nothing
    // appended) when the box touches more than 27 cells or is not finite.
    bool NearBox(const float low[3], const float high[3], std::vector<int>& out) const;

private:
    struct Slot {
        std::int64_t key = 0;
        std::uint32_t stamp = 0;  // the slot is in use when it equals mStamp
        int head = -1;            // first point of the cell
    };

    static std::int64_t Key(int x, int y, int z);
    bool CellOf(const float p[3], int cell[3], double shift) const;
    int FindSlot(std::int64_t key) const;  // -1 when the cell has no slot
    int SlotFor(std::int64_t key);         // the cell's slot, made when missing
    void Unlink(int i);
    // Drops the emptied cells' slots (all slots taken anew for the points' cells).
    void Rehash();

    float mCell = 1.0f;
    double mScale = 1.0;  // 1 / mCell
    double mReach = 0.5;  // in cells
    std::uint32_t mStamp = 1;
    std::size_t mSlotsInUse = 0;
    std::vector<Slot> mSlots;  // a power of two, at least 1.5 times the capacity
    std::vector<int> mSlotOf;  // per point: its cell's slot, -1 when not in the grid
    std::vector<std::int64_t> mKeyOf;  // per point: its cell
    std::vector<int> mNext, mPrevious;
};
