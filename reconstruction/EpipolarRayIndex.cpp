#include "reconstruction/EpipolarRayIndex.h"

#include "reconstruction/DoubleVectors.h"

#include <algorithm>
#include <cmath>

namespace {

using RayMath::Dot;

// Into the upper half plane: a line's direction and its opposite are one plane.
void Fold(double& x, double& y) {
    if (y < 0 || (y == 0 && x < 0)) {
        x = -x;
        y = -y;
    }
}

}  // namespace

double EpipolarRayIndex::PseudoAngle(double x, double y) {
    // (x, y) folded, not both 0: 0 along +x, 1 along +y, towards 2 along -x.
    return x >= 0 ? y / (x + y) : 1.0 + (-x) / (y - x);
}

int EpipolarRayIndex::Bin(double key) {
    const int bin = int(key * (kBins / 2.0));
    return std::clamp(bin, 0, kBins - 1);
}

void EpipolarRayIndex::Plane(const double direction[3], double& x, double& y, double& rho) const {
    x = Dot(direction, mU);
    y = Dot(direction, mV);
    rho = std::sqrt(x * x + y * y);
    Fold(x, y);
}

bool EpipolarRayIndex::Build(const double originA[3], const double originB[3], const double (*directions)[3],
                             const std::int16_t* rays, int count, double gap, double parallel) {
    mCount = std::clamp(count, 0, kMaxRays);
    std::copy(rays, rays + mCount, mRays.begin());
    mAlwaysCount = 0;
    mAllForAll = true;
    double b[3] = {originB[0] - originA[0], originB[1] - originA[1], originB[2] - originA[2]};
    const double length = std::sqrt(Dot(b, b));
    if (!(length > 1e-9)) return false;
    for (double& c : b) c /= length;
    DoubleVectors::AcrossAxis(b, mU, mV);

    std::array<std::int16_t, kMaxRays> bins{};
    mBinStart.fill(0);
    double rhoMin = 1.0;
    for (int i = 0; i < mCount; ++i) {
        const double* direction = directions[mRays[std::size_t(i)]];
        // Plane() from the two parts across the baseline.
        double x = Dot(direction, mU), y = Dot(direction, mV);
        mAcross[std::size_t(mRays[std::size_t(i)])] = {x, y};
        const double rho = std::sqrt(x * x + y * y);
        Fold(x, y);
        if (!(rho >= kAlongBaseline)) {
            mAlways[std::size_t(mAlwaysCount++)] = mRays[std::size_t(i)];
            bins[std::size_t(i)] = -1;
            continue;
        }
        rhoMin = std::min(rhoMin, rho);
        bins[std::size_t(i)] = std::int16_t(Bin(PseudoAngle(x, y)));
        ++mBinStart[std::size_t(bins[std::size_t(i)]) + 1];
    }
    for (int k = 0; k < kBins; ++k) mBinStart[std::size_t(k) + 1] += mBinStart[std::size_t(k)];
    // A stable counting sort: within a bin the rays stay in index order.
    std::array<int, kBins> next{};
    std::copy(mBinStart.begin(), mBinStart.end() - 1, next.begin());
    for (int i = 0; i < mCount; ++i) {
        if (bins[std::size_t(i)] >= 0) {
            mByBin[std::size_t(next[std::size_t(bins[std::size_t(i)])]++)] = mRays[std::size_t(i)];
        }
    }
    mBound = std::max(gap / length, parallel) / rhoMin * (1.0 + 1e-9) + 1e-12;
    mCrossLimit = std::max(gap / length, parallel) * (1.0 + 1e-9) + 1e-12;
    mDirections = directions;
    mGapRatio2 = (gap / length) * (gap / length) * (1.0 + 1e-6);
    mParallel2 = parallel * parallel * (1.0 + 1e-6);
    mAllForAll = false;
    return true;
}

int EpipolarRayIndex::Candidates(const double direction[3], std::int16_t* out, bool tightened) const {
    if (mAllForAll) {
        std::copy(mRays.begin(), mRays.begin() + mCount, out);
        return mCount;
    }
    // Tightened: the distance of the lines is at least |b| |x_d y_e - y_d x_e|
    // (the volume their directions span with the baseline), and the sine of
    // their angle at least |x_d y_e - y_d x_e|.
    // Past that bound, the distance itself: |b| |x_d y_e - y_d x_e| / |d x e|,
    // with |d x e|^2 = 1 - (d.e)^2 for the unit directions (a margin against
    // its rounding; rays nearly parallel stay).
    const double xd = Dot(direction, mU), yd = Dot(direction, mV);
    const auto keep = [&](std::int16_t ray) {
        if (!tightened) return true;
        const auto& e = mAcross[std::size_t(ray)];
        const double cross = std::fabs(xd * e[1] - yd * e[0]);
        if (cross > mCrossLimit) return false;
        const double dot = Dot(direction, mDirections[std::size_t(ray)]);
        const double sine2 = std::max(1.0 - dot * dot, 0.0) * (1.0 + 1e-6) + 1e-12;
        return !(cross * cross > mGapRatio2 * sine2) || sine2 < mParallel2;
    };
    int n = 0;
    auto everything = [&] {
        for (int i = 0; i < mCount; ++i) {
            if (keep(mRays[std::size_t(i)])) out[n++] = mRays[std::size_t(i)];
        }
        return n;
    };
    // Few rays: the bound on each costs less than finding the window's bins
    // (and keeps no ray that the bins leave out, which all lie outside it).
    if (tightened && mCount <= kDirectRays) return everything();
    double x, y, rho;
    Plane(direction, x, y, rho);
    if (!(rho > 1e-6)) return everything();
    const double bound = mBound / rho;
    if (!(bound < 1.0)) return everything();
    x /= rho;
    y /= rho;
    const double s = bound, c = std::sqrt(1.0 - bound * bound);
    // The window's ends: the line's plane turned by the half-width either way.
    double loX = x * c + y * s, loY = y * c - x * s;
    double hiX = x * c - y * s, hiY = y * c + x * s;
    Fold(loX, loY);
    Fold(hiX, hiY);
    const double lo = PseudoAngle(loX, loY), hi = PseudoAngle(hiX, hiY);
    const int first = Bin(lo) - 1;
    int last = Bin(hi) + 1;
    if (lo > hi) last += kBins;  // the window wraps past the half turn
    if (last - first + 1 >= kBins) return everything();
    for (int k = first; k <= last; ++k) {
        const int bin = (k % kBins + kBins) % kBins;
        for (int j = mBinStart[std::size_t(bin)]; j < mBinStart[std::size_t(bin) + 1]; ++j) {
            if (keep(mByBin[std::size_t(j)])) out[n++] = mByBin[std::size_t(j)];
        }
    }
    for (int j = 0; j < mAlwaysCount; ++j) {
        if (keep(mAlways[std::size_t(j)])) out[n++] = mAlways[std::size_t(j)];
    }
    if (n > 1) std::sort(out, out + n);
    return n;
}
