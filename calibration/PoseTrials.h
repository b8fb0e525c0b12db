#pragma once

// Pose estimates from corresponding point sets, shared by both calibration
// variants: random triangles of corresponding points give pose trials, and
// outlying trials are rejected before the rest are averaged.

#include "calibration/cWandCalibrationEngine.h"

#include <Eigen/Core>

#include <vector>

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
