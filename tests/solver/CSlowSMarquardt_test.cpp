#include "solver/CSlowSMarquardt.h"

#include "tests/solver/FunctionEvaluators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Ombrel;

namespace {

using Ombrel::testing::LambdaEvaluator;
using Ombrel::testing::Residuals;

TEST(CSlowSMarquardt, AcceptsAnActualGainThatTheModelDidNotPredict) {
    // r = sin(x) from x = 1 with a negative damping of -0.2: A + mu = 0.09 > 0,
    // but the predicted gain 0.5 h^2 (A + 2 mu) is negative. The step lands at
    // about -3.94, where |sin| is smaller, so it is still accepted.
    LambdaEvaluator evaluator(Residuals(1, [](const auto& x, auto& r) { r[0] = std::sin(x[0]); }));
    CSlowSMarquardt engine(&evaluator);
    std::vector<double> options = engine.Options();
    const double mu = -0.2;
    options[kOptionInitialDamping] = mu;
    options[kOptionIterationLimit] = 2;
    ASSERT_EQ(engine.SetOptions(options), kOptionsAccepted);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    const int result = engine.Optimize({1.0}, solution, residuals, finalError, iterations);

    const auto kept = evaluator.KeptPoints();
    ASSERT_EQ(kept.size(), 3u);
    const double x0 = 1.0;
    const double j0 = std::cos(x0);
    const double h1 = -j0 * std::sin(x0) / (j0 * j0 + mu);
    ASSERT_LT(0.5 * h1 * h1 * (j0 * j0 + 2 * mu), 0.0);  // no predicted gain
    const double x1 = x0 + h1;
    EXPECT_NEAR(kept[1][0], x1, 1e-6);
    ASSERT_LT(std::fabs(std::sin(x1)), std::fabs(std::sin(x0)));

    // Damping unchanged: the next step solves with mu = -0.2 again (an update
    // would have made A + mu negative and the run fail).
    const double j1 = std::cos(x1);
    const double x2 = x1 - j1 * std::sin(x1) / (j1 * j1 + mu);
    EXPECT_NEAR(kept[2][0], x2, 1e-6);
    EXPECT_EQ(result, kStopIterationLimit);
    EXPECT_EQ(iterations, 2u);
}

TEST(CSlowSMarquardt, TakesAJacobianOnlyAtTheStartAndAfterAcceptedSteps) {
    // (x - 2)^2 + 1 from 3: accepted steps towards 2, each followed by a new
    // Jacobian of four evaluations (five-point rule, one parameter); rejected
    // ones by none.
    LambdaEvaluator evaluator(
        Residuals(1, [](const auto& x, auto& r) { r[0] = x[0] * (x[0] - 4.0) + 5.0; }));
    CSlowSMarquardt engine(&evaluator);
    std::vector<double> options = engine.Options();
    options[kOptionIterationLimit] = 6;
    ASSERT_EQ(engine.SetOptions(options), kOptionsAccepted);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    engine.Optimize({3.0}, solution, residuals, finalError, iterations);

    std::size_t derivativeEvaluations = 0;
    std::size_t acceptedSteps = 0;
    double lastF = 0.5 * std::pow(3.0 * (3.0 - 4.0) + 5.0, 2);
    for (std::size_t i = 1; i < evaluator.calls.size(); ++i) {
        if (!evaluator.calls[i].keep) {
            ++derivativeEvaluations;
            continue;
        }
        const double x = evaluator.calls[i].x[0];
        const double F = 0.5 * std::pow(x * (x - 4.0) + 5.0, 2);
        if (F < lastF) {
            ++acceptedSteps;
            lastF = F;
        }
    }
    EXPECT_GT(acceptedSteps, 0u);
    EXPECT_EQ(derivativeEvaluations, 4 * (1 + acceptedSteps));
}

}  // namespace
