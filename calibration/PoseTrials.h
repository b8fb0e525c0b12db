#pragma once

// Pose estimates from corresponding point sets, shared by both calibration
// variants: random triangles of corresponding points give pose trials, and
// outlying trials are rejected before the rest are averaged.

#include <Eigen/Core>

#include <vector>

// The engine's own pseudo-random sequence (the classic 15-bit linear
// congruential generator), seeded so that runs repeat.
class cCalibrationRandom {
public:
    static constexpr int kMax = 32767;
    void Seed(unsigned seed) { mState = seed; }
    int Next() {
        mState = mState * 214013u + 2531011u;
        return static_cast<int>((mState >> 16) & 0x7FFF);
    }

private:
    unsigned mState = 1;
};

// One pose estimate from three point pairs.
struct cPoseTrial {
    Eigen::Vector3d a[3];  // in the reference camera's frame
    Eigen::Vector3d cA;
    Eigen::Vector3d b[3];  // in the camera's own frame
    Eigen::Vector3d cB;
    Eigen::Vector3d referencePosition;
    Eigen::Matrix3d referenceOrientation;
    Eigen::Vector3d position;
    Eigen::Matrix3d orientation;
    bool rejected = false;

    // The camera's pose that puts triangle b onto triangle a. False (and the
    // trial rejected) when either triangle is collinear.
    bool SolveChild();
};

// Up to `trials` pose trials (written from the start of `out`, which must hold
// that many) from random triangles of corresponding points given in the
// reference frame and in the camera's own frame; a collinear triangle makes
// no trial. Returns the number made.
int MakePoseTrials(cCalibrationRandom& random, std::vector<cPoseTrial>& out,
                   const std::vector<Eigen::Vector3d>& reference,
                   const std::vector<Eigen::Vector3d>& own, const Eigen::Vector3d& referencePosition,
                   const Eigen::Matrix3d& referenceOrientation, int trials);

// Rejects outlying trials by their positions, `rounds` times; then averages
// the rest (mean position, running slerp of the orientations). False when no
// trial remains.
bool AverageTrials(std::vector<cPoseTrial>& trials, int count, int rounds, Eigen::Vector3d& position,
                   Eigen::Matrix3d& orientation);
