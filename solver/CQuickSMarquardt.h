#pragma once

// "Secant (Faster)": Levenberg-Marquardt with one finite-difference Jacobian at
// the start, then rank-one (Broyden) updates after every trial step, refreshed
// one coordinate at a time by an extra evaluation when the step leaves that
// coordinate behind. Bounds are not honoured.

#include "solver/CSMarquardt.h"

namespace Ombrel {

class CQuickSMarquardt : public CSMarquardt {
public:
    // Kind 2 with the default options. evaluator is not owned.
    explicit CQuickSMarquardt(IFunctionEvaluator* evaluator);

    // See CSolverEngine::Optimize. The Jacobian is taken on the calling thread;
    // iterations count one more than the trial steps (extra evaluations are not
    // counted).
    int Optimize(const std::vector<double>& start, std::vector<double>& solution,
                 std::vector<double>& residuals, double& finalError,
                 std::uint64_t& iterations) override;
};

}  // namespace Ombrel
