#include "solver/CSlowSMarquardt.h"

namespace Ombrel {

CSlowSMarquardt::CSlowSMarquardt(IFunctionEvaluator* evaluator) : CSolverEngine(evaluator, 3) {
    options = DefaultEngineOptions();
}

int CSlowSMarquardt::Optimize(const std::vector<double>& start, std::vector<double>& solution,
                              std::vector<double>& residuals, double& finalError,
                              std::uint64_t& iterations) {
    std::vector<double> x, f;
    double F = 0.0;
    int code = 0;
    if (!BeginRun(start, solution, residuals, finalError, iterations, x, f, F, code)) return code;

    const std::uint64_t limit = IterationLimit();
    const int type = DifferenceType();
    const double gradientTolerance = options[kOptionGradientTolerance];
    const double stepTolerance = options[kOptionStepTolerance];
    const std::size_t n = x.size();
    const std::size_t m = f.size();

    Matrix J, A;
    std::vector<double> g;
    if (ComputeJacobian(x, f, J, type, 0) != kJacobianOk) return kErrorJacobian;
    if (GradientAndNormal(J, f, g, A) != 0) return kFailOverflow;

    double mu = options[kOptionInitialDamping];
    double nu = 2.0;
    std::uint64_t counter = 0;
    double xNorm = EuclideanNorm(x);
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
        if (EuclideanNorm(h) <= stepTolerance * xNorm) return finish(kStopSmallStep);

        trial = x;
        for (std::size_t k = 0; k < n; ++k) {
            trial[k] += h[k];
            h[k] = trial[k] - x[k];
        }
        if ((code = EvaluatePoint(trial, trialResiduals, trialF, m)) != 0) return finish(code);

        for (std::size_t k = 0; k < n; ++k) shifted[k] = mu * h[k] - g[k];
        const double dL = 0.5 * Dot(h, shifted);
        const double dF = F - trialF;
        ++counter;

        bool overflow = false;
        if (dF > 0.0) {
            // Any actual gain is taken, even one the linear model did not predict.
            x.swap(trial);
            f.swap(trialResiduals);
            F = trialF;
            xNorm = EuclideanNorm(x);
            if ((code = ComputeJacobian(x, f, J, type, 0)) != kJacobianOk) return finish(code);
            overflow = GradientAndNormal(J, f, g, A) != 0;
            if (dL > 0.0) AcceptDamping(dF, dL, mu, nu);
        } else {
            RejectDamping(mu, nu);
        }
        if (counter >= limit) return finish(kStopIterationLimit);
        if (overflow) return finish(kFailOverflow);
    }
}

}  // namespace Ombrel
