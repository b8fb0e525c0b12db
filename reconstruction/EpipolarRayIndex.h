#pragma once

// EpipolarRayIndex: the rays of one camera B, indexed for the question "which
// of them may pass within a distance g of this line from camera A?".
//
// Every plane through the baseline of the two cameras (from A's position to
// B's) is an epipolar plane; a line through either camera lies in one, and two
// such lines that meet lie in the same one. With b the baseline, d and e unit
// directions of a ray of A and a ray of B, rho(d) and rho(e) the lengths of
// their parts across the baseline and psi their planes' angle about it (taken
// modulo pi, as a line's plane), the distance of the two lines is
//
//     |b| rho(d) rho(e) |sin(psi(e) - psi(d))| / |d x e|  >=  |b| rho(d) rho(e) |sin(dpsi)|,
//
// and |d x e| >= rho(d) rho(e) |sin(dpsi)| too. So a ray of B whose plane lies
// outside a window of half-width asin(max(g / |b|, parallel) / (rho(d) rho_min))
// about psi(d) is farther than g from the line and not within `parallel` (the
// sine of the angle) of being parallel to it. The index sorts B's rays into
// bins of plane angle and answers with the rays of the bins that the window
// touches, widened by a bin on either side against rounding: a superset of the
// rays that pass within g or are nearly parallel, in ascending index order.
// Rays of B nearly along the baseline (rho below kAlongBaseline) have no useful
// window and are always in the answer; a ray of A nearly along it gets every
// ray of B.
//
// The plane angle is a pseudo-angle (monotone in the angle, no arc tangent):
// only the order of angles and the rotation of a window's ends are needed.
//
// Fixed storage for up to kMaxRays rays; Build and Candidates allocate nothing.
// One index is used by one thread at a time.

#include <array>
#include <cstdint>

class EpipolarRayIndex {
public:
    static constexpr int kMaxRays = 512;
    static constexpr int kBins = 256;
    // A ray whose part across the baseline is shorter than this (its angle to
    // the baseline below about 3 degrees) is a candidate for every query.
    static constexpr double kAlongBaseline = 0.05;
    // Up to this many indexed rays a tightened query tests each of them.
    static constexpr int kDirectRays = 24;

    // Indexes the rays of camera B at originB whose indices are listed in
    // `rays` (ascending; `directions` holds every ray's unit direction by index)
    // for queries from originA with the distance `gap` and the parallel limit
    // `parallel`. False (and no index) when the two positions coincide.
    bool Build(const double originA[3], const double originB[3], const double (*directions)[3],
               const std::int16_t* rays, int count, double gap, double parallel);

    // The indices of B's rays that may pass within the distance of the line from
    // originA along the unit direction, or be nearly parallel to it, ascending.
    // Returns the number written to out (room for kMaxRays). Tightened, the
    // answer keeps only the rays that the bound above does not exclude on their
    // own values of rho and psi, and whose lines' distance (with a margin
    // against rounding) is within the gap or which are nearly parallel (still
    // a superset, far smaller than the bins'). The directions given to Build
    // must stay in place while the index is queried.
    int Candidates(const double direction[3], std::int16_t* out, bool tightened = false) const;

private:
    // The line's plane about the baseline: the pseudo-angle in [0, 2) of the
    // part across the baseline folded into the upper half plane, and the length
    // of that part.
    void Plane(const double direction[3], double& x, double& y, double& rho) const;
    static double PseudoAngle(double x, double y);
    static int Bin(double key);

    double mU[3] = {}, mV[3] = {};  // unit vectors across the baseline
    double mBound = 0;              // max(gap / |b|, parallel) / rho_min
    int mCount = 0;
    std::array<std::int16_t, kMaxRays> mRays{};  // the indexed rays
    bool mAllForAll = false;  // no indexed ray: every query gets every ray
    std::array<int, kBins + 1> mBinStart{};
    std::array<std::int16_t, kMaxRays> mByBin{};  // ray indices by bin, ascending within a bin
    std::array<std::int16_t, kMaxRays> mAlways{};  // rays nearly along the baseline
    int mAlwaysCount = 0;
    // Per ray of B (by its index): its direction's part across the baseline,
    // unfolded; and the largest |x_d y_e - y_d x_e| (|b| rho(d) rho(e) |sin dpsi|
    // over |b|) of a ray that may pass.
    std::array<std::array<double, 2>, kMaxRays> mAcross{};
    double mCrossLimit = 0;
    // For the tightened answer's distance test: B's directions (by index, as
    // given to Build), (gap / |b|)^2 and the parallel limit squared.
    const double (*mDirections)[3] = nullptr;
    double mGapRatio2 = 0, mParallel2 = 0;
};
