/*
 * Sorts one camera's rays into a grid by direction, so that a query near a 3D point looks at a few
 * cells instead of every ray. Build checks that the rays share an origin and fit a cap, projects
 * their directions onto a plane and fills the grid by counting sort. Candidates projects the query
 * point the same way and collects the cells around it. It returns 0 when no index was built, so
 * callers must check Built before reading that as no rays nearby.
 */
#include "reconstruction/CameraRayIndex.h"

#include "reconstruction/CRay.h"

#include "reconstruction/DoubleVectors.h"

#include <algorithm>
#include <cmath>

namespace {

using RayMath::Dot;
using DoubleVectors::Normalise;

// Below this the cap is too wide for the projection to bound anything useful.
constexpr double kLeastCosine = 0.2;

}  // namespace

int CameraRayIndex::Everything(std::int16_t* out) const {
    std::copy(mPositions.begin(), mPositions.begin() + mCount, out);
    return mCount;
}

// With a box from 0 to 2 the scale is 8, so 0.5 falls in cell 4 and the upper edge, 2, is pulled
// back from 16 to 15. Values outside the box land in border cells, which is why Candidates also
// tests the box itself. The negated test sends NaN to cell 0.
int CameraRayIndex::Cell(double value, int axis) const {
    const double c = (value - mLow[axis]) * mScale[axis];
    if (!(c > 0)) return 0;
    return c >= kGrid - 1 ? kGrid - 1 : int(c);
}

bool CameraRayIndex::Build(const CRaySet& rays) {
    mBuilt = false;
    mCount = 0;
    if (rays.GetSize() > kMaxRays) return false;
    double sum[3] = {0, 0, 0};
    bool first = true;
    for (int i = 0; i < rays.GetSize(); ++i) {
        const CRay* ray = rays.GetAt(i);
        if (ray == nullptr) continue;
        if (first) {
            for (int k = 0; k < 3; ++k) mOrigin[k] = ray->origin[k];
            first = false;
        }
        for (int k = 0; k < 3; ++k) {
            // Exact comparison works because rays of one camera copy the same position, and float
            // to double loses nothing.
            if (double(ray->origin[k]) != mOrigin[k]) return false;
            sum[k] += ray->direction[k];
        }
        mPositions[std::size_t(mCount++)] = std::int16_t(i);
    }
    if (mCount == 0 || !Normalise(sum)) return false;
    std::copy(sum, sum + 3, mAxis);
    DoubleVectors::AcrossAxis(mAxis, mE1, mE2);

    std::array<double, kMaxRays> gx{}, gy{};
    mCosine = 1;
    mLow[0] = mLow[1] = 1e300;
    mHigh[0] = mHigh[1] = -1e300;
    for (int n = 0; n < mCount; ++n) {
        const CRay* ray = rays.GetAt(mPositions[std::size_t(n)]);
        double d[3] = {ray->direction[0], ray->direction[1], ray->direction[2]};
        if (!Normalise(d)) return false;
        const double c = Dot(d, mAxis);
        // The limit allows about 78 degrees from the axis. It also keeps the divisions by c below
        // well defined and caps the stretch used in Candidates at 25.
        if (!(c >= kLeastCosine)) return false;
        mCosine = std::min(mCosine, c);
        gx[std::size_t(n)] = Dot(d, mE1) / c;
        gy[std::size_t(n)] = Dot(d, mE2) / c;
        mLow[0] = std::min(mLow[0], gx[std::size_t(n)]);
        mHigh[0] = std::max(mHigh[0], gx[std::size_t(n)]);
        mLow[1] = std::min(mLow[1], gy[std::size_t(n)]);
        mHigh[1] = std::max(mHigh[1], gy[std::size_t(n)]);
    }
    // The floor avoids dividing by zero when the places share a coordinate, as with a single ray.
    for (int k = 0; k < 2; ++k) mScale[k] = double(kGrid) / std::max(mHigh[k] - mLow[k], 1e-9);
    std::array<int, kMaxRays> cells{};
    mCellStart.fill(0);
    for (int n = 0; n < mCount; ++n) {
        cells[std::size_t(n)] = Cell(gy[std::size_t(n)], 1) * kGrid + Cell(gx[std::size_t(n)], 0);
        ++mCellStart[std::size_t(cells[std::size_t(n)]) + 1];
    }
    // Counts were stored one slot late, so the running sum gives starts: counts 2, 0, 3 become 0,
    // 2, 2, 5, and cell 2 owns entries 2 to 4.
    for (int k = 0; k < kGrid * kGrid; ++k) mCellStart[std::size_t(k) + 1] += mCellStart[std::size_t(k)];
    std::array<int, kGrid * kGrid> next{};
    std::copy(mCellStart.begin(), mCellStart.end() - 1, next.begin());
    for (int n = 0; n < mCount; ++n) {
        mByCell[std::size_t(next[std::size_t(cells[std::size_t(n)])]++)] = mPositions[std::size_t(n)];
    }
    mBuilt = true;
    return true;
}

int CameraRayIndex::Candidates(const float X[3], float reach, std::int16_t* out) const {
    if (!mBuilt) return 0;
    double u[3] = {X[0] - mOrigin[0], X[1] - mOrigin[1], X[2] - mOrigin[2]};
    const double length = std::sqrt(Dot(u, u));
    const double r = double(reach);
    // Keeps the asin argument below one half. With a reach of 0.01, points within 0.02 m of the
    // camera get every ray.
    if (!(length > 2 * r) || !std::isfinite(length)) return Everything(out);
    for (double& c : u) c /= length;
    const double alpha = std::asin(r / length);
    const double capAngle = std::acos(std::clamp(mCosine, -1.0, 1.0));
    const double cu = std::clamp(Dot(u, mAxis), -1.0, 1.0);
    const double angle = std::acos(cu);  // of u from the axis
    // A ray whose line meets X behind the camera (direction near -u).
    if (angle + alpha + capAngle >= M_PI - 1e-9) return Everything(out);
    // The cap's nearest direction to u, and how far a matching ray can be from it.
    double gx, gy, bound;
    if (angle <= capAngle) {
        // Inside the cap cu is at least mCosine, so this division cannot hit zero.
        gx = Dot(u, mE1) / cu;
        gy = Dot(u, mE2) / cu;
        bound = alpha;
    } else {
        if (angle - capAngle > alpha) return 0;
        const double across[2] = {Dot(u, mE1), Dot(u, mE2)};
        const double norm = std::hypot(across[0], across[1]);
        if (!(norm > 0)) return Everything(out);
        const double t = std::tan(capAngle);
        gx = t * across[0] / norm;
        gy = t * across[1] / norm;
        // A matching ray lies within alpha of u, and u lies this much further from the cap's
        // nearest direction, so the two angles add up.
        bound = alpha + (angle - capAngle);
    }
    // Converts the angle to plane units by the largest stretch in the cap: 0.005 rad at a cosine
    // of 0.8 gives about 0.0078.
    const double half = bound / (mCosine * mCosine) * (1.0 + 1e-9) + 1e-12;
    const int x0 = std::max(Cell(gx - half, 0) - 1, 0), x1 = std::min(Cell(gx + half, 0) + 1, kGrid - 1);
    const int y0 = std::max(Cell(gy - half, 1) - 1, 0), y1 = std::min(Cell(gy + half, 1) + 1, kGrid - 1);
    // The square may lie wholly beyond the places' box.
    if (gx + half < mLow[0] || gx - half > mHigh[0] || gy + half < mLow[1] || gy - half > mHigh[1]) return 0;
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const int cell = y * kGrid + x;
            for (int j = mCellStart[std::size_t(cell)]; j < mCellStart[std::size_t(cell) + 1]; ++j) {
                out[n++] = mByCell[std::size_t(j)];
            }
        }
    }
    // Cells are visited row by row, which mixes the positions, so ascending order has to be
    // restored.
    std::sort(out, out + n);
    return n;
}
