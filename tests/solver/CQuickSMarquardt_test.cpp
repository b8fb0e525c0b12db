#include "solver/CQuickSMarquardt.h"

#include "tests/solver/FunctionEvaluators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Ombrel;

namespace {

using Ombrel::testing::LambdaEvaluator;
using Ombrel::testing::Residuals;

TEST(CQuickSMarquardt, TakesOneFiniteDifferenceJacobianPerRun) {
    LambdaEvaluator evaluator(Residuals(3, [](const auto& x, auto& r) {
        r[0] = 10.0 * (x[1] - x[0] * x[0]);
        r[1] = 1.0 - x[0];
        r[2] = 0.1 * x[0] * x[1];
    }));
    CQuickSMarquardt engine(&evaluator);
    EXPECT_EQ(engine.Kind(), 2);
    std::vector<double> options = engine.Options();
    options[kOptionJacobianThreads] = 4;  // kind 2 always works on the calling thread
    ASSERT_EQ(engine.SetOptions(options), kOptionsAccepted);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    engine.Optimize({-1.2, 1.0}, solution, residuals, finalError, iterations);
    std::size_t derivativeEvaluations = 0;
    for (const auto& call : evaluator.calls) derivativeEvaluations += call.keep ? 0 : 1;
    EXPECT_EQ(derivativeEvaluations, 8u);  // five-point rule, two parameters
    EXPECT_GT(iterations, 2u);
}

TEST(CQuickSMarquardt, RefreshesACoordinateTheStepLeftBehind) {
    struct Case {
        double x0;
        double expectedExtra;
    };
    // The first step moves almost only x1, so coordinate 0 (the first one
    // visited) is refreshed with an extra point moved by 1e-7 |x0|, or by
    // (1e-7)^2 when x0 is 0.
    const Case cases[] = {{2.001, 2.001 + 1e-7 * 2.001}, {-4.0, -4.0 + 4e-7}, {0.0, 1e-14}};
    for (const Case& c : cases) {
        LambdaEvaluator evaluator(Residuals(2, [&c](const auto& x, auto& r) {
            r[0] = x[0] - c.x0 + 1e-4;
            r[1] = 5.0 * (x[1] - 3.0);
        }));
        CQuickSMarquardt engine(&evaluator);
        std::vector<double> options = engine.Options();
        options[kOptionIterationLimit] = 1;
        ASSERT_EQ(engine.SetOptions(options), kOptionsAccepted);
        std::vector<double> solution, residuals;
        double finalError = 0.0;
        std::uint64_t iterations = 0;
        engine.Optimize({c.x0, 0.0}, solution, residuals, finalError, iterations);
        const auto kept = evaluator.KeptPoints();
        ASSERT_EQ(kept.size(), 3u) << c.x0;  // start, trial, extra point
        EXPECT_NEAR(kept[1][1], 3.0, 1e-3);
        EXPECT_DOUBLE_EQ(kept[2][0], c.expectedExtra);
        EXPECT_EQ(kept[2][1], 0.0);
        // The extra evaluation is not counted as an iteration.
        EXPECT_EQ(iterations, 2u);
    }
}

TEST(CQuickSMarquardt, FailedExtraPointEndsTheRunAfterTheStep) {
    // From (2, 0) the first step goes to about (1, 3) and is accepted; the extra
    // point (2 + 2e-7, 0) is the only evaluation that fails (the Jacobian moves
    // x0 by less than 1e-7).
    LambdaEvaluator evaluator([](const std::vector<double>& x, std::vector<double>& r) {
        r.assign(2, 0.0);
        r[0] = x[0] - 1.0;
        r[1] = 5.0 * (x[1] - 3.0);
        return (x[1] == 0.0 && x[0] > 2.0 + 1e-7) ? 9 : 0;
    });
    CQuickSMarquardt engine(&evaluator);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    EXPECT_EQ(engine.Optimize({2.0, 0.0}, solution, residuals, finalError, iterations),
              kFailEvaluation);
    EXPECT_NEAR(solution[0], 1.0, 1e-3);
    EXPECT_NEAR(solution[1], 3.0, 1e-3);
    EXPECT_LT(finalError, 1e-4);
    EXPECT_EQ(iterations, 2u);
}

}  // namespace
