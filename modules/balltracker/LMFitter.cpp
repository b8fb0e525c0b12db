/*
 * Fits a circle to points by least squares, on top of a general minimiser. A fit hands its points
 * and a starting circle to the minimiser, which screens its input, evaluates the residuals once at
 * the start and then lets the calibration layer search through an adapter that turns an error of
 * the residual function into zero residuals. The search runs on a copy of the parameters, so the
 * caller's values change only when a positive status comes back. Between calls a fitter keeps just
 * its last status and its error.
 */
#include "modules/balltracker/LMFitter.h"

#include "calibration/LeastSquares.h"

#include <cmath>
#include <new>
#include <vector>

namespace BallTracker {

namespace {

constexpr double kMachinePrecision = 2.220446e-16;
constexpr double kTolerance = 1e-10;
constexpr int kMaxIterations = 200;

// The residual function as the least-squares layer calls it: an error is
// remembered, and the residuals are then zero, which ends the search at its
// next gradient test.
struct Problem {
    LMResidualFunction function;
    void* data;
    int n;
    bool failed = false;
};

// The failure is sticky: after the first error the residual function is not called again, and
// later requests get zeros.
void Evaluate(const double* parameters, int m, void* context, double* residuals) {
    Problem& problem = *static_cast<Problem*>(context);
    if (problem.failed || problem.function(m, problem.n, parameters, residuals, problem.data) != 0) {
        problem.failed = true;
        for (int i = 0; i < m; ++i) residuals[i] = 0.0;
    }
}

double SumOfSquares(const std::vector<double>& values) {
    double sum = 0.0;
    for (double value : values) sum += value * value;
    return sum;
}

}  // namespace

int LMMinimize(int m, int n, double* parameters, LMResidualFunction function, void* data,
               LMResult* result) {
    LMResult local;
    // Everything below writes through out, so a null result needs no further tests.
    LMResult& out = result != nullptr ? *result : local;
    out.npar = n;
    out.nfree = n;
    out.npegged = 0;
    out.nfunc = m;
    if (m <= 0 || n <= 0 || parameters == nullptr || function == nullptr)
        return out.status = kLMNoInput;
    if (m < n) return out.status = kLMTooFewResiduals;

    try {
        std::vector<double> residuals(static_cast<std::size_t>(m));
        std::vector<double> solution(parameters, parameters + n);
        Problem problem{function, data, n};

        // This first call bypasses Evaluate, so that an error or a non-finite start is reported
        // before the search begins.
        if (function(m, n, parameters, residuals.data(), data) != 0) return out.status = kLMFunctionError;
        for (double value : residuals)
            if (!std::isfinite(value)) return out.status = kLMNonFinite;
        out.orignorm = SumOfSquares(residuals);

        cLmControl control = LmDefaultControl();
        control.ftol = kTolerance;
        control.xtol = kTolerance;
        control.gtol = kTolerance;
        control.epsilon = kMachinePrecision;
        control.stepbound = 100.0;
        control.patience = 0;  // no limit on evaluations
        control.scale_diag = 1;
        control.maxiter = kMaxIterations;
        const cLmStatus status = LmMinimize(n, solution.data(), m, &problem, Evaluate, control);

        out.nfev = status.nfev;
        out.niter = status.iterations;
        if (problem.failed) return out.status = kLMFunctionError;
        // The layer's outcomes 1 to 8 are the codes above; anything else (a
        // factorisation that failed) counts as a failed evaluation.
        if (status.outcome < 1 || status.outcome > 8) return out.status = kLMFunctionError;

        // residuals still holds the values at the start, so they are computed again at the
        // solution; this call is not added to nfev.
        Evaluate(solution.data(), m, &problem, residuals.data());
        if (problem.failed) return out.status = kLMFunctionError;
        out.bestnorm = SumOfSquares(residuals);
        if (out.residuals != nullptr)
            for (int i = 0; i < m; ++i) out.residuals[i] = residuals[static_cast<std::size_t>(i)];
        for (int j = 0; j < n; ++j) parameters[j] = solution[static_cast<std::size_t>(j)];
        return out.status = status.outcome;
    } catch (const std::bad_alloc&) {
        return out.status = kLMNoMemory;
    }
}

int CircleResiduals(int m, int n, const double* parameters, double* residuals, void* data) {
    const CircleResidualData& circle = *static_cast<const CircleResidualData*>(data);
    const double cx = parameters[0], cy = parameters[1], r = parameters[2];
    for (int i = 0; i < m; ++i) {
        const double dx = circle.points[i].x - cx, dy = circle.points[i].y - cy;
        const double weight = circle.weights != nullptr ? circle.weights[i] : 1.0;
        // Positive outside the circle, negative inside: at distance 5.2 with r = 5, weight 1 gives
        // 0.2 and weight 2 gives 0.1.
        residuals[i] = (std::sqrt(dx * dx + dy * dy) - r) / weight;
    }
    return 0;
}

int LMFitter::Fit(const BallPoint* points, int count, double& cx, double& cy, double& r) {
    if (points == nullptr || count <= 2) return -1;
    CircleResidualData data{points, nullptr};
    double parameters[3] = {cx, cy, r};
    std::vector<double> residuals;
    try {
        residuals.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        mLastStatus = kLMNoMemory;
        return -1;
    }
    LMResult result;
    result.residuals = residuals.data();
    mLastStatus = LMMinimize(count, 3, parameters, CircleResiduals, &data, &result);
    // A positive status counts as a fit, and that includes 5, where the search stopped at the
    // iteration limit.
    if (mLastStatus <= 0) return -1;
    cx = parameters[0];
    cy = parameters[1];
    r = parameters[2];
    // Without weights the residuals are distances in pixels: a bestnorm of 0.12 over 3 points
    // gives sqrt(0.04) = 0.2.
    mError = std::sqrt(result.bestnorm / count);
    return result.niter;
}

}  // namespace BallTracker
