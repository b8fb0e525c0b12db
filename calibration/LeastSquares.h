#pragma once

// Levenberg-Marquardt least squares with forward-difference derivatives (the
// MINPACK algorithm), with the control and status records of the calibration's
// fits. A thin layer over Eigen's LevenbergMarquardt.

struct cLmControl {
    double ftol;       // relative error desired in the sum of squares
    double xtol;       // relative error between last two approximations
    double gtol;       // orthogonality desired between fvec and its derivatives
    double epsilon;    // step used to compute the forward-difference Jacobian
    double stepbound;  // initial bound to steps in the outer loop
    int patience;      // at most patience * (n + 1) evaluations; 0 or less: no limit
    int scale_diag;    // 1: variables scaled by the Jacobian's column norms
    int maxiter = 0;   // at most this many outer iterations (one Jacobian each);
                       // 0 or less: no limit. Reaching it ends with outcome 5.
};

// The defaults: tolerances and step 30 machine epsilons, stepbound 100,
// patience 100, scale_diag 1.
cLmControl LmDefaultControl();

struct cLmStatus {
    double fnorm = 0.0;  // norm of the residual vector at the result
    int nfev = 0;        // evaluations used
    int iterations = 0;  // outer iterations done
    int outcome = 0;     // Eigen's LevenbergMarquardtSpace::Status value
    bool refused = false;  // no parameters or fewer data points than parameters
};

// Evaluates the m residuals for the n parameters in par.
using LmEvaluate = void (*)(const double* par, int m, void* context, double* fvec);

// Minimises the sum of squares of the m residuals over the n parameters,
// starting from and writing back par. A refused problem (n < 1 or m < n)
// leaves par as it was and sets status.refused.
cLmStatus LmMinimize(int n, double* par, int m, void* context, LmEvaluate evaluate,
                     const cLmControl& control);

// The curve-fit form: data points t[i] with targets y[i] and a model
// f(t, par, context); the residual i is y[i] - f(t[i]).
using LmCurveFunction = double (*)(double t, const double* par, void* context);
cLmStatus LmCurveFit(int n, double* par, int m, const double* t, const double* y,
                     LmCurveFunction f, void* context, const cLmControl& control);
