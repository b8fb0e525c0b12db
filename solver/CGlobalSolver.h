#pragma once

// The working joint-chain solver: each Solve is one nonlinear least-squares
// problem over all joints of the rig at once, warm-started from the previous
// frame's solution, which it writes back into the rig.
//
// Threads: as CMocapSolver: one caller at a time, no lock.

#include "solver/CMocapSolver.h"

#include <vector>

namespace Ombrel {

class CGlobalSolver : public CMocapSolver {
public:
    // optimizationMethod as for CMocapSolver.
    explicit CGlobalSolver(int optimizationMethod);

    // Builds the rig, sets its rest pose and its scale (the mean rest bone
    // length). 998 for a null rig, the code of BuildTransforms, 100 for an empty
    // rig, or 103 for a joint without rest state (then no rig is left).
    int SetSkeleton(const RigDescription* rig) override;

    // Applies the request's parameters and targets and solves. Returns 0 when the
    // engine stopped normally, 504 when it failed on this data, 500 for any other
    // engine code, 998 for a null request or an exception, or the first error of
    // the preparation (see PrepareSolve). When the engine returns a solution of
    // the right length, it is in the rig whatever the code.
    int Solve(const SolveRequest* request) override;

    // Current translation and rotation of every transform in rig order (joints
    // only with jointsOnly); Euler angles in degrees in (-180, 180].
    const std::vector<TransformState>* Results(bool jointsOnly) override;

    // The steps of Solve before the optimisation: applies the request's
    // parameters (103, or the transform's code), validates the rig (111 to 128),
    // lays out the unknowns and residuals (501 without unknowns, 502 without
    // residuals), reads the current values into start, and applies the targets
    // (503 for an unknown name, or the transform's code). 0 when the rig is ready
    // to be evaluated from start.
    int PrepareSolve(const SolveRequest& request, std::vector<double>& start);

private:
    void ComputeRestWorld(CTransform* transform, const Matrix4* parentWorld);

    std::vector<double> initialGuess;
    std::vector<TransformState> results;
};

}  // namespace Ombrel
