#include "solver/CSMarquardt.h"

#include "tests/solver/FunctionEvaluators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Ombrel;

namespace {

using Ombrel::testing::LambdaEvaluator;
using Ombrel::testing::Residuals;

TEST(CSMarquardt, StepAfterARejectedStepUsesTheJacobianOfTheRejectedPoint) {
    // r = atan(x) from x = 3: the first (nearly Gauss-Newton) step overshoots to
    // about -9.5, where |atan| is larger, and is rejected.
    LambdaEvaluator evaluator(Residuals(1, [](const auto& x, auto& r) { r[0] = std::atan(x[0]); }));
    CSMarquardt engine(&evaluator);
    std::vector<double> options = engine.Options();
    options[kOptionIterationLimit] = 2;
    ASSERT_EQ(engine.SetOptions(options), kOptionsAccepted);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    engine.Optimize({3.0}, solution, residuals, finalError, iterations);

    const auto kept = evaluator.KeptPoints();
    ASSERT_EQ(kept.size(), 3u);  // start and two trial points
    const double x0 = 3.0, f0 = std::atan(x0);
    const double j0 = 1.0 / (1.0 + x0 * x0);
    double mu = 0.001 * j0 * j0;
    const double x1 = x0 - j0 * f0 / (j0 * j0 + mu);
    EXPECT_NEAR(kept[1][0], x1, 1e-6 * std::fabs(x1));
    ASSERT_GT(std::fabs(std::atan(x1)), std::fabs(f0));  // rejected: mu doubles

    mu *= 2.0;
    const double j1 = 1.0 / (1.0 + x1 * x1);  // derivative at the rejected point
    const double x2 = x0 - j1 * f0 / (j1 * j1 + mu);
    EXPECT_NEAR(kept[2][0], x2, 1e-6 * std::fabs(x2));
    // Taken from the start point's derivative, the step would be far shorter.
    EXPECT_GT(std::fabs(kept[2][0] - x0), 5.0 * std::fabs(j0 * f0 / (j0 * j0 + mu)));
    // The rejected points leave the start as the solution.
    EXPECT_EQ(solution, std::vector<double>{3.0});
    EXPECT_EQ(iterations, 3u);
}

TEST(CSMarquardt, BoundsClampEvenAStartOutsideThem) {
    // Bounds [0, 1] on x0; the start lies below them and the free minimum above.
    LambdaEvaluator evaluator(Residuals(2, [](const auto& x, auto& r) {
        r[0] = x[0] - 2.0;
        r[1] = x[0] + x[1];
    }));
    CSMarquardt engine(&evaluator);
    engine.SetParameterBounds(0, true, 0.0, 1.0);
    // A bound switched off later is not honoured.
    engine.SetParameterBounds(1, true, 5.0, 6.0);
    engine.SetParameterBounds(1, false, 5.0, 6.0);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    engine.Optimize({-3.0, 0.0}, solution, residuals, finalError, iterations);
    const auto kept = evaluator.KeptPoints();
    ASSERT_GT(kept.size(), 1u);
    for (std::size_t i = 1; i < kept.size(); ++i) {
        EXPECT_GE(kept[i][0], 0.0);
        EXPECT_LE(kept[i][0], 1.0);
    }
    EXPECT_NEAR(solution[0], 1.0, 1e-9);
    EXPECT_LT(solution[1], 5.0);
}

TEST(CSMarquardt, ThreadedJacobianReachesTheSameMinimum) {
    auto function = Residuals(3, [](const auto& x, auto& r) {
        r[0] = 10.0 * (x[1] - x[0] * x[0]);
        r[1] = 1.0 - x[0];
        r[2] = 0.5 * (x[2] - x[0] * x[1]);
    });
    for (double threads : {0.0, 1.0, 4.0}) {
        LambdaEvaluator evaluator(function);
        CSMarquardt engine(&evaluator);
        std::vector<double> options = engine.Options();
        options[kOptionJacobianThreads] = threads;
        options[kOptionGradientTolerance] = 1e-12;
        options[kOptionIterationLimit] = 300;
        ASSERT_EQ(engine.SetOptions(options), kOptionsAccepted);
        std::vector<double> solution, residuals;
        double finalError = 0.0;
        std::uint64_t iterations = 0;
        const int result =
            engine.Optimize({-1.2, 1.0, 3.0}, solution, residuals, finalError, iterations);
        EXPECT_TRUE(result == kStopSmallGradient || result == kStopSmallStep) << result;
        EXPECT_NEAR(solution[0], 1.0, 1e-6) << threads;
        EXPECT_NEAR(solution[1], 1.0, 1e-6) << threads;
        EXPECT_NEAR(solution[2], 1.0, 1e-6) << threads;
    }
}

}  // namespace
