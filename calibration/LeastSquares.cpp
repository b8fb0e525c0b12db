/*
 * Runs a Levenberg-Marquardt fit by wrapping a plain callback as an Eigen functor and stepping the
 * solver one outer iteration at a time, so that the limits can be tested between steps. LmCurveFit
 * is a front end: it packs its data into a Curve and hands LmMinimize the callback EvaluateCurve,
 * which finds that data again through the context pointer. One evaluation counter, shared by the
 * functor's copies, feeds both the budget test and the status.
 */
#include "calibration/LeastSquares.h"

#include <Eigen/Core>
#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>

#include <limits>

namespace {

struct Problem : Eigen::DenseFunctor<double> {
    Problem(int n, int m, void* context, LmEvaluate evaluate, long* calls)
        : Eigen::DenseFunctor<double>(n, m), context(context), evaluate(evaluate), calls(calls) {}

    int operator()(const InputType& x, ValueType& fvec) const {
        ++*calls;
        evaluate(x.data(), static_cast<int>(fvec.size()), context, fvec.data());
        return 0;
    }

    void* context;
    LmEvaluate evaluate;
    // A pointer because NumericalDiff holds its own copy of the functor; a plain number would be
    // counted there and not reach LmMinimize.
    long* calls;  // every evaluation, the Jacobian's included
};

struct Curve {
    const double* t;
    const double* y;
    LmCurveFunction f;
    void* context;
};

void EvaluateCurve(const double* par, int m, void* context, double* fvec) {
    const Curve& curve = *static_cast<const Curve*>(context);
    for (int i = 0; i < m; ++i) fvec[i] = curve.y[i] - curve.f(curve.t[i], par, curve.context);
}

}  // namespace

cLmControl LmDefaultControl() {
    // About 6.7e-15. As epsilon it is not the step itself: NumericalDiff takes its square root, so
    // a nonzero parameter moves by about 8.2e-8 of its value.
    const double tolerance = 30.0 * std::numeric_limits<double>::epsilon();
    return {tolerance, tolerance, tolerance, tolerance, 100.0, 100, 1};
}

cLmStatus LmMinimize(int n, double* par, int m, void* context, LmEvaluate evaluate,
                     const cLmControl& control) {
    cLmStatus status;
    if (n < 1 || m < n) {
        status.refused = true;
        status.outcome = Eigen::LevenbergMarquardtSpace::ImproperInputParameters;
        return status;
    }
    using Differentiated = Eigen::NumericalDiff<Problem, Eigen::Forward>;
    long calls = 0;
    Differentiated functor(Problem(n, m, context, evaluate, &calls), control.epsilon);
    Eigen::LevenbergMarquardt<Differentiated> lm(functor);
    lm.setFtol(control.ftol);
    lm.setXtol(control.xtol);
    lm.setGtol(control.gtol);
    lm.setEpsilon(control.epsilon);
    lm.setFactor(control.stepbound);
    // The budget counts every evaluation, the forward differences' too, so
    // Eigen's own count (which leaves those out) is only a backstop.
    const long budget = control.patience > 0 ? static_cast<long>(control.patience) * (n + 1)
                                             : std::numeric_limits<long>::max();
    lm.setMaxfev(budget);
    if (control.scale_diag == 0) {
        // Unscaled variables: a fixed diagonal of ones.
        lm.setExternalScaling(true);
        // Must be set before minimizeInit, which checks an external diagonal.
        lm.diag() = Eigen::VectorXd::Ones(n);
    }

    // The solver works on this copy and par is written only at the end, so a callback must read
    // the parameters it is handed, not the caller's array.
    Eigen::VectorXd x = Eigen::Map<Eigen::VectorXd>(par, n);
    auto outcome = lm.minimizeInit(x);
    if (outcome != Eigen::LevenbergMarquardtSpace::ImproperInputParameters) {
        // The limits are tested after a whole step, so at least one step runs and the count can
        // pass the budget: patience 100 with 6 parameters gives 700, and a step begun at 699 still
        // finishes.
        do {
            outcome = lm.minimizeOneStep(x);
            ++status.iterations;
        } while (outcome == Eigen::LevenbergMarquardtSpace::Running && calls < budget &&
                 (control.maxiter <= 0 || status.iterations < control.maxiter));
        // Only a fit still running is relabelled; one that converges on its last permitted
        // iteration keeps its own outcome.
        if (outcome == Eigen::LevenbergMarquardtSpace::Running && control.maxiter > 0 &&
            status.iterations >= control.maxiter)
            outcome = Eigen::LevenbergMarquardtSpace::TooManyFunctionEvaluation;
    }
    status.outcome = outcome;
    status.fnorm = lm.fnorm();
    status.nfev = static_cast<int>(calls);
    Eigen::Map<Eigen::VectorXd>(par, n) = x;
    return status;
}

cLmStatus LmCurveFit(int n, double* par, int m, const double* t, const double* y,
                     LmCurveFunction f, void* context, const cLmControl& control) {
    Curve curve{t, y, f, context};
    return LmMinimize(n, par, m, &curve, EvaluateCurve, control);
}
