#pragma once

// "Descent (Slow/Accurate)": Levenberg-Marquardt with a finite-difference
// Jacobian at the start and after every accepted step, all on the calling
// thread. Bounds are not honoured.

#include "solver/CSolverEngine.h"

namespace Ombrel {

class CSlowSMarquardt : public CSolverEngine {
public:
    // Kind 3 with the default options. evaluator is not owned.
    explicit CSlowSMarquardt(IFunctionEvaluator* evaluator);

    // See CSolverEngine::Optimize. Any step that lowers F is accepted; the
    // reported iterations equal the trial steps.
    int Optimize(const std::vector<double>& start, std::vector<double>& solution,
                 std::vector<double>& residuals, double& finalError,
                 std::uint64_t& iterations) override;
};

}  // namespace Ombrel
