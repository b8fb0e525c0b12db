#include "solver/CSMarquardt.h"

namespace Ombrel {

CSMarquardt::CSMarquardt(IFunctionEvaluator* evaluator) : CSolverEngine(evaluator, 1) {
    options = DefaultEngineOptions();
}

int CSMarquardt::Optimize(const std::vector<double>& start, std::vector<double>& solution,
                          std::vector<double>& residuals, double& finalError,
                          std::uint64_t& iterations) {
    std::vector<double> x, f;
    double F = 0.0;
    int code = 0;
    if (!BeginRun(start, solution, residuals, finalError, iterations, x, f, F, code)) return code;

    const std::uint64_t limit = IterationLimit();
    const int type = DifferenceType();
    const std::uint64_t threads = ThreadCount();
    const double tau = options[kOptionInitialDamping];
    const double gradientTolerance = options[kOptionGradientTolerance];
    const double stepTolerance = options[kOptionStepTolerance];
    const std::size_t n = x.size();
    const std::size_t m = f.size();

    Matrix J, A;
    std::vector<double> g;
    if (ComputeJacobian(x, f, J, type, threads) != kJacobianOk) return kErrorJacobian;
    if (GradientAndNormal(J, f, g, A) != 0) return kFailOverflow;

    double mu = tau * A.diagonal().maxCoeff();
    double nu = 2.0;
    std::uint64_t counter = 1;
    auto finish = [&](int result) {
        solution = x;
        residuals = f;
        finalError = F;
        iterations = counter;
        return result;
    };

    std::vector<double> h, trial, trialResiduals, shifted(n);
    double trialF = 0.0;
    for (;;) {
        if (MaxNorm(g) <= gradientTolerance) return finish(kStopSmallGradient);
        if (!DampedStep(A, g, mu, h)) return finish(kFailDegenerate);
        if (EuclideanNorm(h) <= stepTolerance * EuclideanNorm(x)) return finish(kStopSmallStep);

        trial = x;
        for (std::size_t k = 0; k < n; ++k) {
            trial[k] += h[k];
            if (k < bounded.size() && bounded[k] && k < lower.size() && k < upper.size()) {
                if (trial[k] > upper[k]) trial[k] = upper[k];
                if (trial[k] < lower[k]) trial[k] = lower[k];
            }
            h[k] = trial[k] - x[k];
        }

        if ((code = EvaluatePoint(trial, trialResiduals, trialF, m)) != 0) return finish(code);
        // This Jacobian replaces J whether or not the step is accepted.
        if (ComputeJacobian(trial, trialResiduals, J, type, threads) != kJacobianOk) {
            return finish(kErrorJacobian);
        }

        ++counter;
        for (std::size_t k = 0; k < n; ++k) shifted[k] = mu * h[k] - g[k];
        const double dL = 0.5 * Dot(h, shifted);
        const double dF = F - trialF;
        if (dL > 0.0 && dF > 0.0) {
            x.swap(trial);
            f.swap(trialResiduals);
            F = trialF;
            AcceptDamping(dF, dL, mu, nu);
        } else {
            RejectDamping(mu, nu);
        }
        if (counter > limit) return finish(kStopIterationLimit);
        if (GradientAndNormal(J, f, g, A) != 0) return finish(kFailOverflow);
    }
}

}  // namespace Ombrel
