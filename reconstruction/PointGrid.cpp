#include "reconstruction/PointGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Cell coordinates stay within 2^20 either way: far places share the border
// cells (a superset, never a miss), and neighbouring places stay neighbours.
constexpr double kCoordinateLimit = double(1 << 20);

std::size_t SlotCount(int capacity) {
    std::size_t n = 64;
    while (2 * n < 3 * std::size_t(std::max(capacity, 1))) n *= 2;
    return n;
}

}  // namespace

PointGrid::PointGrid(int capacity)
    : mSlots(SlotCount(capacity)),
      mSlotOf(std::size_t(std::max(capacity, 0)), -1),
      mKeyOf(std::size_t(std::max(capacity, 0)), 0),
      mNext(std::size_t(std::max(capacity, 0)), -1),
      mPrevious(std::size_t(std::max(capacity, 0)), -1) {}

void PointGrid::Reset(float cell, float reach) {
    mCell = cell;
    mScale = 1.0 / double(cell);
    mReach = std::clamp(double(reach) / double(cell), 0.0, 1.0);
    mSlotsInUse = 0;
    if (++mStamp == 0) {
        // The stamps wrapped: clear them once so that no old slot looks used.
        for (Slot& slot : mSlots) slot.stamp = 0;
        mStamp = 1;
    }
    std::fill(mSlotOf.begin(), mSlotOf.end(), -1);
}

std::int64_t PointGrid::Key(int x, int y, int z) {
    const std::uint64_t mask = (1u << 21) - 1;
    return std::int64_t(((std::uint64_t(x) & mask) << 42) | ((std::uint64_t(y) & mask) << 21) |
                        (std::uint64_t(z) & mask));
}

namespace {

// The cell of a coordinate already in cells; false when p is not finite.
inline bool CellOfCoordinate(double c, float p, int& cell) {
    if (!(c >= -kCoordinateLimit && c <= kCoordinateLimit)) [[unlikely]] {
        if (!std::isfinite(p)) return false;
        cell = c < 0 ? -int(kCoordinateLimit) : int(kCoordinateLimit);
        return true;
    }
    // The floor, without a library call.
    const int i = int(c);
    cell = double(i) > c ? i - 1 : i;
    return true;
}

}  // namespace

bool PointGrid::CellOf(const float p[3], int cell[3], double shift) const {
    for (int k = 0; k < 3; ++k) {
        if (!CellOfCoordinate(double(p[k]) * mScale - shift, p[k], cell[k])) return false;
    }
    return true;
}

int PointGrid::FindSlot(std::int64_t key) const {
    const std::size_t mask = mSlots.size() - 1;
    std::size_t s = std::size_t(std::uint64_t(key) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    while (mSlots[s].stamp == mStamp) {
        if (mSlots[s].key == key) return int(s);
        s = (s + 1) & mask;
    }
    return -1;
}

int PointGrid::SlotFor(std::int64_t key) {
    const std::size_t mask = mSlots.size() - 1;
    std::size_t s = std::size_t(std::uint64_t(key) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    while (mSlots[s].stamp == mStamp) {
        if (mSlots[s].key == key) return int(s);
        s = (s + 1) & mask;
    }
    mSlots[s].stamp = mStamp;
    ++mSlotsInUse;
    mSlots[s].key = key;
    mSlots[s].head = -1;
    return int(s);
}

void PointGrid::Unlink(int i) {
    const int slot = mSlotOf[std::size_t(i)];
    if (slot < 0) return;
    const int next = mNext[std::size_t(i)], previous = mPrevious[std::size_t(i)];
    if (previous >= 0) {
        mNext[std::size_t(previous)] = next;
    } else {
        mSlots[std::size_t(slot)].head = next;
    }
    if (next >= 0) mPrevious[std::size_t(next)] = previous;
    mSlotOf[std::size_t(i)] = -1;
}

void PointGrid::Place(int i, const float p[3]) {
    if (i < 0 || i >= int(mSlotOf.size())) return;
    int cell[3];
    if (!CellOf(p, cell, 0.0)) {
        Unlink(i);
        return;
    }
    const std::int64_t key = Key(cell[0], cell[1], cell[2]);
    const int current = mSlotOf[std::size_t(i)];
    if (current >= 0 && mSlots[std::size_t(current)].key == key) return;
    Unlink(i);
    // An emptied cell keeps its slot until the table is seven eighths full;
    // the points' own cells are at most two thirds of it.
    if (8 * (mSlotsInUse + 1) > 7 * mSlots.size()) Rehash();
    mKeyOf[std::size_t(i)] = key;
    const int slot = SlotFor(key);
    const int head = mSlots[std::size_t(slot)].head;
    mNext[std::size_t(i)] = head;
    mPrevious[std::size_t(i)] = -1;
    if (head >= 0) mPrevious[std::size_t(head)] = i;
    mSlots[std::size_t(slot)].head = i;
    mSlotOf[std::size_t(i)] = slot;
}

void PointGrid::Rehash() {
    if (++mStamp == 0) {
        for (Slot& slot : mSlots) slot.stamp = 0;
        mStamp = 1;
    }
    mSlotsInUse = 0;
    for (std::size_t i = 0; i < mSlotOf.size(); ++i) {
        if (mSlotOf[i] < 0) continue;
        const int slot = SlotFor(mKeyOf[i]);
        const int head = mSlots[std::size_t(slot)].head;
        mNext[i] = head;
        mPrevious[i] = -1;
        if (head >= 0) mPrevious[std::size_t(head)] = int(i);
        mSlots[std::size_t(slot)].head = int(i);
        mSlotOf[i] = slot;
    }
}

void PointGrid::Near(const float p[3], std::vector<int>& out) const { NearBox(p, p, out); }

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
    for (int x = low[0]; x <= high[0]; ++x) {
        for (int y = low[1]; y <= high[1]; ++y) {
            for (int z = low[2]; z <= high[2]; ++z) {
                const int slot = FindSlot(Key(x, y, z));
                if (slot < 0) continue;
                for (int i = mSlots[std::size_t(slot)].head; i >= 0; i = mNext[std::size_t(i)]) out.push_back(i);
            }
        }
    }
    return true;
}
