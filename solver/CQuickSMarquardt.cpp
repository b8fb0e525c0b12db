#include "solver/CQuickSMarquardt.h"

#include <cmath>

namespace Ombrel {

namespace {

// J := J + (u / |d|^2) (x) d, where u = fNew - fOld - J d: the Broyden update
// along the step d.
void BroydenUpdate(Matrix& J, const std::vector<double>& d, const std::vector<double>& fNew,
                   const std::vector<double>& fOld, double squaredLength) {
    const Eigen::Index n = J.rows();
    const Eigen::Index m = J.cols();
    Eigen::Map<const Eigen::VectorXd> dv(d.data(), n);
    Eigen::Map<const Eigen::VectorXd> newv(fNew.data(), m);
    Eigen::Map<const Eigen::VectorXd> oldv(fOld.data(), m);
    const Eigen::VectorXd u = (newv - oldv - J.transpose() * dv) / squaredLength;
    J.noalias() += dv * u.transpose();
}

}  // namespace

CQuickSMarquardt::CQuickSMarquardt(IFunctionEvaluator* evaluator) : CSMarquardt(evaluator) {
    kind = 2;
}

int CQuickSMarquardt::Optimize(const std::vector<double>& start, std::vector<double>& solution,
                               std::vector<double>& residuals, double& finalError,
                               std::uint64_t& iterations) {
    std::vector<double> x, f;
    double F = 0.0;
    int code = 0;
    if (!BeginRun(start, solution, residuals, finalError, iterations, x, f, F, code)) return code;

    const std::uint64_t limit = IterationLimit();
    const int type = DifferenceType();
    const double refreshStep = options[kOptionSecantStep];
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
    std::uint64_t counter = 1;
    std::size_t j = n - 1;
    auto finish = [&](int result) {
        solution = x;
        residuals = f;
        finalError = F;
        iterations = counter;
        return result;
    };

    std::vector<double> h, trial, trialResiduals, extra, extraResiduals, d(n), shifted(n);
    double trialF = 0.0;
    double extraF = 0.0;
    for (;;) {
        if (MaxNorm(g) <= gradientTolerance) return finish(kStopSmallGradient);
        if (!DampedStep(A, g, mu, h)) return finish(kFailDegenerate);
        const double xNorm = EuclideanNorm(x);
        if (EuclideanNorm(h) <= stepTolerance * (xNorm + stepTolerance)) {
            return finish(kStopSmallStep);
        }

        trial = x;
        for (std::size_t k = 0; k < n; ++k) {
            trial[k] += h[k];
            h[k] = trial[k] - x[k];
        }
        if ((code = EvaluatePoint(trial, trialResiduals, trialF, m)) != 0) return finish(code);

        // Refresh one coordinate of J at a time when the step moved little
        // along it, so that no column goes stale for long.
        int remembered = 0;
        j = (j + 1) % n;
        const double hNorm = EuclideanNorm(h);
        if (0.8 * hNorm > std::fabs(h[j])) {
            extra = x;
            extra[j] =
                x[j] == 0.0 ? refreshStep * refreshStep : x[j] + refreshStep * std::fabs(x[j]);
            const int extraCode = EvaluatePoint(extra, extraResiduals, extraF, m);
            if (extraCode == 0) {
                for (std::size_t k = 0; k < n; ++k) d[k] = extra[k] - x[k];
                const double dLength = EuclideanNorm(d);
                BroydenUpdate(J, d, extraResiduals, f, dLength * dLength);
            } else {
                remembered = extraCode;
            }
        }
        BroydenUpdate(J, h, trialResiduals, f, hNorm * hNorm);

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
        if (remembered != 0) return finish(remembered);
    }
}

}  // namespace Ombrel
