/*
 * Checks the Levenberg-Marquardt solver through its two entries: LmCurveFit, which compares a
 * model function with sampled data, and LmMinimize, which takes a residual function directly. Both
 * overwrite the parameter array they are given, so a test that solves twice starts the second run
 * from a fresh array. The cases cover recovery of known parameters, refusal of underdetermined
 * problems, and the two limits that end a search early.
 */
#include "calibration/LeastSquares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

double Exponential(double t, const double* par, void*) { return par[0] * std::exp(par[1] * t); }

TEST(LeastSquares, CurveFitRecoversParameters) {
    std::vector<double> t, y;
    for (int i = 0; i < 20; ++i) {
        t.push_back(0.1 * i);
        y.push_back(2.5 * std::exp(-1.3 * t.back()));
    }
    double par[2] = {1.0, 0.0};
    // The start's zero rate makes the model flat at 1.0. The samples carry no noise, so the
    // residual norm can fall to practically zero.
    const cLmStatus status = LmCurveFit(2, par, 20, t.data(), y.data(), Exponential, nullptr,
                                        LmDefaultControl());
    EXPECT_FALSE(status.refused);
    EXPECT_NEAR(par[0], 2.5, 1e-8);
    EXPECT_NEAR(par[1], -1.3, 1e-8);
    EXPECT_LT(status.fnorm, 1e-8);
    EXPECT_GT(status.nfev, 0);

    // Unscaled variables reach the same minimum.
    cLmControl unscaled = LmDefaultControl();
    unscaled.scale_diag = 0;
    double again[2] = {1.0, 0.0};
    LmCurveFit(2, again, 20, t.data(), y.data(), Exponential, nullptr, unscaled);
    EXPECT_NEAR(again[0], 2.5, 1e-6);
}

TEST(LeastSquares, RefusesProblemsWithoutEnoughData) {
    const double t[1] = {0.0}, y[1] = {1.0};
    double par[2] = {1.0, 2.0};
    EXPECT_TRUE(LmCurveFit(2, par, 1, t, y, Exponential, nullptr, LmDefaultControl()).refused);
    // A refused call must leave the caller's start values as they were. Here one sample cannot
    // determine two parameters.
    EXPECT_EQ(par[0], 1.0);
    EXPECT_EQ(par[1], 2.0);
    EXPECT_TRUE(LmCurveFit(0, par, 1, t, y, Exponential, nullptr, LmDefaultControl()).refused);
}

TEST(LeastSquares, EvaluationBudgetFollowsPatience) {
    std::vector<double> t, y;
    for (int i = 0; i < 20; ++i) {
        t.push_back(0.1 * i);
        y.push_back(2.5 * std::exp(-1.3 * t.back()));
    }
    cLmControl control = LmDefaultControl();
    control.patience = 2;
    // A start far from the data keeps the search from converging within the budget: at t = 1.9 the
    // model gives about 29900 against a sample of about 0.21. With two parameters and patience 2
    // the budget is 2 * (2 + 1) = 6 evaluations.
    double par[2] = {100.0, 3.0};
    const cLmStatus status =
        LmCurveFit(2, par, 20, t.data(), y.data(), Exponential, nullptr, control);
    // One iteration past the budget at most: its Jacobian and one trial.
    EXPECT_LE(status.nfev, 2 * 3 + 3);
    EXPECT_GE(status.nfev, 2 * 3);
}

// Rosenbrock's valley as two residuals: a start far down the valley needs
// many iterations, so a small cap ends the search before it converges.
void Rosenbrock(const double* par, int, void*, double* fvec) {
    // At the start (-1.2, 1) the residuals are -4.4 and 2.2; both vanish only at (1, 1).
    fvec[0] = 10.0 * (par[1] - par[0] * par[0]);
    fvec[1] = 1.0 - par[0];
}

TEST(LeastSquares, IterationCapEndsTheSearchWithStatusFive) {
    cLmControl control = LmDefaultControl();
    control.patience = 0;  // no evaluation limit
    control.maxiter = 3;
    double par[2] = {-1.2, 1.0};
    const cLmStatus capped = LmMinimize(2, par, 2, nullptr, Rosenbrock, control);
    EXPECT_EQ(capped.outcome, 5);
    EXPECT_EQ(capped.iterations, 3);
    EXPECT_GT(std::abs(par[0] - 1.0), 1e-3);

    control.maxiter = 200;
    double free[2] = {-1.2, 1.0};
    const cLmStatus converged = LmMinimize(2, free, 2, nullptr, Rosenbrock, control);
    EXPECT_GE(converged.outcome, 1);
    EXPECT_LE(converged.outcome, 4);
    EXPECT_LT(converged.iterations, 200);
    EXPECT_NEAR(free[0], 1.0, 1e-8);
    EXPECT_NEAR(free[1], 1.0, 1e-8);
}

}  // namespace
