/*
 * Fits parameters to least squares with one finite-difference Jacobian, taken in BeginRun, and
 * then corrects that matrix from the residuals of later evaluations. Each pass lets TryStep
 * propose and evaluate a step, applies one or two Broyden updates to J, and lets WeighStep accept
 * or reject the step. The updates must come before WeighStep, which swaps the residuals they
 * compare. The gradient and normal matrix are then rebuilt even after a rejection, because J has
 * changed.
 */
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
    // J has one row per parameter, so J^T d is the predicted residual change. With J = 2, d = 0.5
    // and a real change of 1.5, u is (1.5 - 1) / 0.25 = 2 and J becomes 3, which is 1.5 / 0.5.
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
    Run run(solution, residuals, finalError, iterations);
    int code = 0;
    if (!BeginRun(start, run, 0, code)) return code;

    const std::uint64_t limit = IterationLimit();
    const double refreshStep = options[kOptionSecantStep];
    const std::size_t n = run.x.size();
    const std::size_t m = run.f.size();
    const std::vector<double>& x = run.x;
    run.counter = 1;
    std::size_t j = n - 1;

    std::vector<double> extra, extraResiduals, d(n);
    double extraF = 0.0;
    for (;;) {
        if (!TryStep(run, run.stepTolerance, false, code)) return run.Finish(code);

        // Refresh one coordinate of J at a time when the step moved little
        // along it, so that no column goes stale for long.
        int remembered = 0;
        j = (j + 1) % n;
        const double hNorm = EuclideanNorm(run.h);
        // For h = (3, 4) the threshold is 4, so coordinate 0 is refreshed.
        if (0.8 * hNorm > std::fabs(run.h[j])) {
            extra = x;
            extra[j] =
                x[j] == 0.0 ? refreshStep * refreshStep : x[j] + refreshStep * std::fabs(x[j]);
            const int extraCode = EvaluatePoint(extra, extraResiduals, extraF, m);
            if (extraCode == 0) {
                for (std::size_t k = 0; k < n; ++k) d[k] = extra[k] - x[k];
                const double dLength = EuclideanNorm(d);
                BroydenUpdate(run.J, d, extraResiduals, run.f, dLength * dLength);
            } else {
                // The error waits until the trial step has been weighed, so that Finish can still
                // report an accepted gain.
                remembered = extraCode;
            }
        }
        BroydenUpdate(run.J, run.h, run.trialResiduals, run.f, hNorm * hNorm);

        ++run.counter;
        WeighStep(run, false);
        if (run.counter > limit) return run.Finish(kStopIterationLimit);
        if (GradientAndNormal(run.J, run.f, run.g, run.A) != 0) return run.Finish(kFailOverflow);
        if (remembered != 0) return run.Finish(remembered);
    }
}

}  // namespace Ombrel
