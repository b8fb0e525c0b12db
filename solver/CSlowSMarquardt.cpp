/*
 * Runs the damped least-squares loop and recomputes the Jacobian only where a step was accepted.
 * After a rejection J, g and A still fit the current point, and only the larger damping changes
 * the next step.
 */
#include "solver/CSlowSMarquardt.h"

namespace Ombrel {

CSlowSMarquardt::CSlowSMarquardt(IFunctionEvaluator* evaluator) : CSolverEngine(evaluator, 3) {
    options = DefaultEngineOptions();
}

int CSlowSMarquardt::Optimize(const std::vector<double>& start, std::vector<double>& solution,
                              std::vector<double>& residuals, double& finalError,
                              std::uint64_t& iterations) {
    Run run(solution, residuals, finalError, iterations);
    int code = 0;
    if (!BeginRun(start, run, 0, code)) return code;

    const std::uint64_t limit = IterationLimit();
    const int type = DifferenceType();
    for (;;) {
        if (!TryStep(run, 0.0, false, code)) return run.Finish(code);
        ++run.counter;
        bool overflow = false;
        // Any actual gain is taken, even one the linear model did not predict.
        if (WeighStep(run, true)) {
            if ((code = ComputeJacobian(run.x, run.f, run.J, type, 0)) != kJacobianOk) {
                return run.Finish(code);
            }
            overflow = GradientAndNormal(run.J, run.f, run.g, run.A) != 0;
        }
        // The counter starts at 0, so a limit of 100 allows 100 trial steps. The limit is reported
        // ahead of an overflow from the same pass.
        if (run.counter >= limit) return run.Finish(kStopIterationLimit);
        if (overflow) return run.Finish(kFailOverflow);
    }
}

}  // namespace Ombrel
