#pragma once

// "Matrix (Quick)": Levenberg-Marquardt with a full finite-difference Jacobian
// at every trial point, spread over option 6 worker threads, and with the
// parameter bounds honoured on every trial point.

#include "solver/CSolverEngine.h"

namespace Ombrel {

class CSMarquardt : public CSolverEngine {
public:
    // Kind 1 with the default options. evaluator is not owned.
    explicit CSMarquardt(IFunctionEvaluator* evaluator);

    // See CSolverEngine::Optimize. Makes at most option 0 trial steps; the
    // reported iterations count one more than the trial steps. A damping that
    // cannot be raised to make the normal matrix positive definite ends the run
    // with 50.
    int Optimize(const std::vector<double>& start, std::vector<double>& solution,
                 std::vector<double>& residuals, double& finalError,
                 std::uint64_t& iterations) override;
};

}  // namespace Ombrel
