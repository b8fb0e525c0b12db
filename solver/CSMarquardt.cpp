/*
 * Runs the damped least-squares loop with a new Jacobian at each trial point. The Jacobian is
 * computed before WeighStep, which may swap the trial point away.
 */
#include "solver/CSMarquardt.h"

namespace Ombrel {

CSMarquardt::CSMarquardt(IFunctionEvaluator* evaluator) : CSolverEngine(evaluator, 1) {
    options = DefaultEngineOptions();
}

int CSMarquardt::Optimize(const std::vector<double>& start, std::vector<double>& solution,
                          std::vector<double>& residuals, double& finalError,
                          std::uint64_t& iterations) {
    Run run(solution, residuals, finalError, iterations);
    const std::uint64_t threads = ThreadCount();
    int code = 0;
    if (!BeginRun(start, run, threads, code)) return code;

    const std::uint64_t limit = IterationLimit();
    const int type = DifferenceType();
    // This makes the initial damping relative to the problem's scale: an option value of 0.01 and
    // a largest diagonal entry of 500 start mu at 5.
    run.mu *= run.A.diagonal().maxCoeff();
    run.counter = 1;
    for (;;) {
        if (!TryStep(run, 0.0, true, code)) return run.Finish(code);
        // This Jacobian replaces J whether or not the step is accepted.
        if (ComputeJacobian(run.trial, run.trialResiduals, run.J, type, threads) != kJacobianOk) {
            return run.Finish(kErrorJacobian);
        }
        ++run.counter;
        WeighStep(run, false);
        // The counter starts at 1, so a limit of 100 stops after 100 trial steps.
        if (run.counter > limit) return run.Finish(kStopIterationLimit);
        if (GradientAndNormal(run.J, run.f, run.g, run.A) != 0) return run.Finish(kFailOverflow);
    }
}

}  // namespace Ombrel
