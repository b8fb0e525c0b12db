#pragma once

// Frame-to-frame linking of one camera's 2D objects, for any record with the
// linking fields x, y, vx, vy, svx, svy, motion, id, linked, bestDistance and
// bestMatch: each current record is matched to the previous record whose
// predicted position (position + displacement) lies nearest within 60 pixels
// on each axis; a nearer current record displaces an earlier one, which
// searches again in the next pass. Unmatched records start trajectories with
// idCounter + 1 (at least firstId). A linked record takes the previous id,
// its displacement, the smoothed velocity 0.92 * previous + 0.08 *
// displacement, and the motion counter: counting up from 1 while |svx + svy|
// > 0.1, down from -1 otherwise.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Predictive {

namespace ObjectLinkingDetail {

// One pass of the search for current record c: the previous record with the
// smallest squared distance to its predicted position, within the window and
// below that record's best distance so far; the first such record (by index)
// on equal distances. -1 when none.
template <typename Record>
int BestPrevious(const Record& c, const Record* previous, int j, float& bestD2, int best) {
    constexpr float kWindow = 60.0f;
    const Record& p = previous[j];
    const float dx = c.x - (p.x + p.vx);
    const float dy = c.y - (p.y + p.vy);
    if (std::fabs(dx) >= kWindow || std::fabs(dy) >= kWindow) return best;
    const float d2 = dx * dx + dy * dy;
    if ((best < 0 || d2 < bestD2 || (d2 == bestD2 && j < best)) && d2 < p.bestDistance) {
        bestD2 = d2;
        return j;
    }
    return best;
}

template <typename Record>
void TakeMatches(Record* current, const Record* previous, int previousCount) {
    for (int j = 0; j < previousCount; ++j) {
        const Record& p = previous[j];
        if (p.bestMatch < 0) continue;
        Record& c = current[p.bestMatch];
        c.linked = 1;
        c.id = p.id;
        c.vx = c.x - p.x;
        c.vy = c.y - p.y;
        c.svx = 0.92f * p.svx + 0.08f * c.vx;
        c.svy = 0.92f * p.svy + 0.08f * c.vy;
        const bool moving = std::fabs(c.svx + c.svy) > 0.1f;
        c.motion = moving ? (p.motion < 0 ? 1 : p.motion + 1) : (p.motion < 1 ? p.motion - 1 : -1);
    }
}

}  // namespace ObjectLinkingDetail

template <typename Record>
void LinkObjectRecords(Record* current, int currentCount, Record* previous, int previousCount,
                       int& idCounter, int firstId) {
    constexpr float kWindow = 60.0f;
    for (int i = 0; i < currentCount; ++i) current[i].linked = 0;
    for (int j = 0; j < previousCount; ++j) {
        previous[j].bestDistance = 1e20f;
        previous[j].bestMatch = -1;
        previous[j].linked = 0;
    }
    bool searched = true;
    while (searched) {
        searched = false;
        for (int i = 0; i < currentCount; ++i) {
            Record& c = current[i];
            if (c.linked) continue;
            searched = true;
            int best = -1;
            float bestD2 = 0;
            for (int j = 0; j < previousCount; ++j) {
                const Record& p = previous[j];
                const float dx = c.x - (p.x + p.vx);
                const float dy = c.y - (p.y + p.vy);
                if (std::fabs(dx) >= kWindow || std::fabs(dy) >= kWindow) continue;
                const float d2 = dx * dx + dy * dy;
                if ((best < 0 || d2 < bestD2) && d2 < p.bestDistance) {
                    best = j;
                    bestD2 = d2;
                }
            }
            if (best < 0) {
                c.linked = 1;
                ++idCounter;
                if (idCounter < firstId) idCounter = firstId;
                c.id = idCounter;
            } else {
                previous[best].bestDistance = bestD2;
                previous[best].bestMatch = i;
                previous[best].linked = 1;
            }
        }
        ObjectLinkingDetail::TakeMatches(current, previous, previousCount);
    }
}

// The same linking with the previous records' predicted positions sorted into
// a grid of cells, so that a current record looks only at the records of the
// cells its window touches: the same links and ids as
// LinkObjectRecords (a record outside the cells around is outside the window).
// At most kMaxRecords previous records; the grid is the caller's, so that the
// linking allocates nothing.
class ObjectLinkGrid {
public:
    static constexpr int kMaxRecords = 512;

    template <typename Record>
    void Link(Record* current, int currentCount, Record* previous, int previousCount, int& idCounter,
              int firstId);

private:
    static constexpr int kCellsPerAxis = 64;
    // Positions beyond this many pixels fall back to the plain linking: the
    // cells' arithmetic in double stays exact enough far below it.
    static constexpr double kLargest = 1e7;
    // Cells a fraction of the window: the cells around a record cover little
    // more than its window.
    static constexpr double kSmallestCell = 16.0;

    // The cells [low, high] per axis that the window about (x, y) touches;
    // false when it touches none.
    bool CellRange(float x, float y, int low[2], int high[2]) const;
    // Looks at the previous records in the cell of current record c alone
    // (best and bestD2 as BestPrevious); true when the nearest of them lies
    // nearer than every side of the cell with cells beyond it, so that no
    // record of another cell can be as near.
    template <typename Record>
    bool SettledInOwnCell(const Record& c, const Record* previous, int& best, float& bestD2) const;

    double mOrigin[2] = {0, 0};
    double mCell = 64;
    double mCellsPerPixel = 1.0 / 64;
    int mCells[2] = {0, 0};
    std::array<int, kCellsPerAxis * kCellsPerAxis + 1> mCellStart{};
    std::array<std::int16_t, kMaxRecords> mByCell{};  // previous records by cell, by index within a cell
    std::array<std::int32_t, kMaxRecords> mCellOf{};
};

inline bool ObjectLinkGrid::CellRange(float x, float y, int low[2], int high[2]) const {
    // A margin of a pixel beyond the window against the rounding of the cells.
    constexpr double kReach = 61.0;
    const double position[2] = {double(x), double(y)};
    for (int k = 0; k < 2; ++k) {
        if (!std::isfinite(position[k])) return false;
        const double lo = std::floor((position[k] - kReach - mOrigin[k]) / mCell);
        const double hi = std::floor((position[k] + kReach - mOrigin[k]) / mCell);
        if (hi < 0 || lo > double(mCells[k] - 1)) return false;
        low[k] = lo < 0 ? 0 : int(lo);
        high[k] = hi > double(mCells[k] - 1) ? mCells[k] - 1 : int(hi);
    }
    return true;
}

template <typename Record>
bool ObjectLinkGrid::SettledInOwnCell(const Record& c, const Record* previous, int& best, float& bestD2) const {
    const double position[2] = {double(c.x), double(c.y)};
    int cell[2];
    double side = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 2; ++k) {
        if (!std::isfinite(position[k])) return false;
        // The cell need not be the one the division would give: the distance
        // to its sides is measured from the record itself, and a record that
        // lies outside the cell (on rounding) is never settled here.
        const double g = std::floor((position[k] - mOrigin[k]) * mCellsPerPixel);
        if (g < 0 || g > double(mCells[k] - 1)) return false;
        cell[k] = int(g);
        const double start = mOrigin[k] + g * mCell;
        if (cell[k] > 0) side = std::min(side, position[k] - start);
        if (cell[k] < mCells[k] - 1) side = std::min(side, start + mCell - position[k]);
    }
    const std::size_t own = std::size_t(cell[1] * mCells[0] + cell[0]);
    for (int k = mCellStart[own]; k < mCellStart[own + 1]; ++k) {
        best = ObjectLinkingDetail::BestPrevious(c, previous, mByCell[std::size_t(k)], bestD2, best);
    }
    if (best < 0) return false;
    // A thousandth of a pixel against the rounding of the cells.
    side -= 1e-3;
    return side > 0 && side * side > double(bestD2) * (1.0 + 1e-5);
}

template <typename Record>
void ObjectLinkGrid::Link(Record* current, int currentCount, Record* previous, int previousCount,
                          int& idCounter, int firstId) {
    double low[2] = {0, 0}, high[2] = {0, 0};
    bool any = false, plain = previousCount > kMaxRecords;
    for (int j = 0; j < previousCount && !plain; ++j) {
        // A prediction that is not finite is outside every window (or gives a
        // distance that is never below the best), as in the plain linking.
        const double q[2] = {double(previous[j].x + previous[j].vx), double(previous[j].y + previous[j].vy)};
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) continue;
        for (int k = 0; k < 2; ++k) {
            if (std::fabs(q[k]) > kLargest) plain = true;
            low[k] = any ? std::min(low[k], q[k]) : q[k];
            high[k] = any ? std::max(high[k], q[k]) : q[k];
        }
        any = true;
    }
    if (plain) {
        LinkObjectRecords(current, currentCount, previous, previousCount, idCounter, firstId);
        return;
    }

    for (int i = 0; i < currentCount; ++i) current[i].linked = 0;
    for (int j = 0; j < previousCount; ++j) {
        previous[j].bestDistance = 1e20f;
        previous[j].bestMatch = -1;
        previous[j].linked = 0;
    }
    mCells[0] = mCells[1] = 0;
    if (any) {
        mCell = std::max({kSmallestCell, (high[0] - low[0]) / (kCellsPerAxis - 1), (high[1] - low[1]) / (kCellsPerAxis - 1)});
        for (int k = 0; k < 2; ++k) {
            mOrigin[k] = low[k];
            mCells[k] = std::min(kCellsPerAxis, int((high[k] - low[k]) / mCell) + 1);
        }
        mCellsPerPixel = 1.0 / mCell;
    }
    const int cells = mCells[0] * mCells[1];
    std::fill(mCellStart.begin(), mCellStart.begin() + cells + 1, 0);
    for (int j = 0; j < previousCount; ++j) {
        const double q[2] = {double(previous[j].x + previous[j].vx), double(previous[j].y + previous[j].vy)};
        mCellOf[std::size_t(j)] = -1;
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) continue;
        int cell[2];
        for (int k = 0; k < 2; ++k) cell[k] = std::clamp(int((q[k] - mOrigin[k]) / mCell), 0, mCells[k] - 1);
        mCellOf[std::size_t(j)] = cell[1] * mCells[0] + cell[0];
        ++mCellStart[std::size_t(mCellOf[std::size_t(j)]) + 1];
    }
    for (int c = 0; c < cells; ++c) mCellStart[std::size_t(c) + 1] += mCellStart[std::size_t(c)];
    std::array<int, kCellsPerAxis * kCellsPerAxis> next;
    std::copy(mCellStart.begin(), mCellStart.begin() + cells, next.begin());
    for (int j = 0; j < previousCount; ++j) {
        if (mCellOf[std::size_t(j)] >= 0) mByCell[std::size_t(next[std::size_t(mCellOf[std::size_t(j)])]++)] = std::int16_t(j);
    }

    bool searched = true;
    while (searched) {
        searched = false;
        for (int i = 0; i < currentCount; ++i) {
            Record& c = current[i];
            if (c.linked) continue;
            searched = true;
            int best = -1;
            float bestD2 = 0;
            int lo[2], hi[2];
            if (cells > 0 && SettledInOwnCell(c, previous, best, bestD2)) {
                // Nothing in the other cells can be as near.
            } else if (cells > 0 && CellRange(c.x, c.y, lo, hi)) {
                // The cells in rings about the record's own cell, nearest first,
                // skipping each cell (and each row of cells) that lies farther
                // from the record than the best distance found: none of its
                // records could be nearer or equally near.
                const double position[2] = {double(c.x), double(c.y)};
                const int cx = int(std::floor((position[0] - mOrigin[0]) / mCell));
                const int cy = int(std::floor((position[1] - mOrigin[1]) / mCell));
                const int rings = std::max({cx - lo[0], hi[0] - cx, cy - lo[1], hi[1] - cy});
                // The gap along an axis between the record and the cells of one
                // column (row); the outer cells reach on without end, as
                // records beyond the grid are kept in them.
                const auto gap = [&](int k, int g) {
                    const double near = mOrigin[k] + double(g) * mCell;
                    double apart = 0;
                    if (g > 0 && position[k] < near) apart = near - position[k];
                    if (g < mCells[k] - 1 && position[k] > near + mCell) apart = position[k] - (near + mCell);
                    // A thousandth of a pixel against the rounding of the cells.
                    return std::max(0.0, apart - 1e-3);
                };
                const auto beyond = [&](double apartSquared) {
                    return best >= 0 && apartSquared > double(bestD2) * (1.0 + 1e-5);
                };
                const auto scanCell = [&](int x, int y, double rowApart) {
                    if (x < lo[0] || x > hi[0]) return;
                    if (best >= 0) {
                        const double a = gap(0, x);
                        if (beyond(a * a + rowApart)) return;
                    }
                    const int cell = y * mCells[0] + x;
                    for (int k = mCellStart[std::size_t(cell)]; k < mCellStart[std::size_t(cell) + 1]; ++k) {
                        best = ObjectLinkingDetail::BestPrevious(c, previous, mByCell[std::size_t(k)], bestD2, best);
                    }
                };
                const auto scanRow = [&](int y, int x0, int x1) {
                    if (y < lo[1] || y > hi[1]) return;
                    const double a = gap(1, y);
                    if (beyond(a * a)) return;
                    for (int x = x0; x <= x1; ++x) scanCell(x, y, a * a);
                };
                for (int r = 0; r <= rings; ++r) {
                    if (best >= 0 && r >= 2) {
                        // A record in ring r lies at least (r - 1) cells away.
                        const double apart = double(r - 1) * mCell - 1e-3;
                        if (beyond(apart * apart)) break;
                    }
                    if (r == 0) {
                        scanRow(cy, cx, cx);
                        continue;
                    }
                    scanRow(cy - r, cx - r, cx + r);
                    scanRow(cy + r, cx - r, cx + r);
                    for (int y = cy - r + 1; y <= cy + r - 1; ++y) {
                        scanRow(y, cx - r, cx - r);
                        scanRow(y, cx + r, cx + r);
                    }
                }
            }
            if (best < 0) {
                c.linked = 1;
                ++idCounter;
                if (idCounter < firstId) idCounter = firstId;
                c.id = idCounter;
            } else {
                previous[best].bestDistance = bestD2;
                previous[best].bestMatch = i;
                previous[best].linked = 1;
            }
        }
        // A pass that searched nothing changed no match: the links stand as
        // the pass before took them.
        if (searched) ObjectLinkingDetail::TakeMatches(current, previous, previousCount);
    }
}

}  // namespace Predictive
