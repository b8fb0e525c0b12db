#pragma once

// CameraRayIndex: the rays of one camera's working set by direction, for "which
// of them may pass within a distance of this point?".
//
// The rays share the camera's position O; their directions lie in a cap of the
// sphere about their mean direction a (every direction d with d . a >= c, c > 0).
// A direction's place is its gnomonic projection g(d) = (d . e1, d . e2) / (d . a)
// on the plane across a; the projection stretches lengths by at most 1 / c^2 in
// the cap, and the cap holds the shortest arc between any two of its directions.
// A line through O passes within D of X exactly when its direction is within
// asin(D / |X - O|) of u = (X - O) / |X - O| (or of -u). So the rays whose lines
// pass within D of X have their places within b / c^2 of g(u') where u' is the
// direction of the cap nearest to u and b the angle plus the distance of u from
// the cap. The places are sorted into a grid over their bounding box; a query
// answers with the rays of the cells that the square of that half-side touches,
// widened by a cell against rounding: a superset, in ascending position.
// Points near the camera, or behind it where the opposite direction could
// match, get every ray.
//
// Fixed storage for up to kMaxRays rays; Build and Candidates allocate nothing.
// An index is read by any number of threads once built.

#include <array>
#include <cstdint>

class CRaySet;

class CameraRayIndex {
public:
    static constexpr int kMaxRays = 512;
    static constexpr int kGrid = 16;

    // Indexes the present rays of the set (positions as in the set). False, and
    // no index, when the set is larger than kMaxRays, its rays do not share one
    // origin or their directions do not fit a cap narrower than a hemisphere.
    bool Build(const CRaySet& rays);
    bool Built() const { return mBuilt; }

    // The positions of the indexed rays whose lines may pass within `reach`
    // (metres) of X, ascending; returns the number written to out (room for
    // kMaxRays).
    int Candidates(const float X[3], float reach, std::int16_t* out) const;

private:
    int Everything(std::int16_t* out) const;
    int Cell(double value, int axis) const;

    bool mBuilt = false;
    double mOrigin[3] = {};
    double mAxis[3] = {}, mE1[3] = {}, mE2[3] = {};
    double mCosine = 1;  // c: every ray's direction . axis
    double mLow[2] = {}, mHigh[2] = {};  // the places' bounding box
    double mScale[2] = {};               // cells per unit of place
    int mCount = 0;                      // indexed rays
    std::array<std::int16_t, kMaxRays> mPositions{};  // all indexed rays, ascending
    std::array<int, kGrid * kGrid + 1> mCellStart{};
    std::array<std::int16_t, kMaxRays> mByCell{};  // positions by cell, ascending within one
};
