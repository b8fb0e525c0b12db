/*
 * Checks the parts the three Marquardt engines share, from the finite-difference Jacobian, norm
 * and damped step up to complete Optimize runs. Small residual functions with known derivatives or
 * minima go into a LambdaEvaluator, whose record of calls lets a test check where and how often
 * the engine evaluated as well as what it returned. The Jacobian tests call ComputeJacobian
 * directly on a CSMarquardt, while the run tests go through MakeEngine and repeat for kinds 1, 2
 * and 3. Expected values that depend on the kind are chosen with GetParam() inside the test. The
 * last test drives the worker pool on its own, without an engine.
 */
#include "solver/CSolverEngine.h"

#include "solver/CGlobalSolver.h"
#include "solver/CQuickSMarquardt.h"
#include "solver/CSMarquardt.h"
#include "solver/CSlowSMarquardt.h"
#include "tests/solver/FunctionEvaluators.h"
#include "tests/solver/SyntheticRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Ombrel;

namespace {

using Ombrel::testing::LambdaEvaluator;
using Ombrel::testing::Residuals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The engine is handed a raw pointer and does not own the evaluator. The tests therefore declare
// the evaluator before the engine, so that it is destroyed after it.
std::unique_ptr<CSolverEngine> MakeEngine(int kind, IFunctionEvaluator* evaluator) {
    switch (kind) {
        case 1:
            return std::make_unique<CSMarquardt>(evaluator);
        case 2:
            return std::make_unique<CQuickSMarquardt>(evaluator);
        // Kind 3 lands here, but so does an unknown number, so a new kind needs its own case or
        // its tests would quietly run on CSlowSMarquardt.
        default:
            return std::make_unique<CSlowSMarquardt>(evaluator);
    }
}

// A smooth test function of two parameters with m = 3 residuals.
void Smooth(const std::vector<double>& x, std::vector<double>& r) {
    r[0] = std::sin(x[0]) * x[1];
    r[1] = x[0] * x[0] - 2.0 * x[1];
    r[2] = std::exp(0.3 * x[1]);
}

// Smooth writes r[0] to r[2] by index without resizing, so the vector must already hold three
// values. Calling it here rather than through an evaluator also keeps the base residuals out of
// the recorded calls.
std::vector<double> SmoothAt(const std::vector<double>& x) {
    std::vector<double> r(3);
    Smooth(x, r);
    return r;
}

// One row per parameter and one column per residual, the transpose of the usual Jacobian layout,
// because ComputeJacobian fills J that way. For example J(0, 1) is the derivative of r[1] = x0^2 -
// 2 x1 by x0, which is 2 x0.
Matrix SmoothJacobian(const std::vector<double>& x) {
    Matrix J(2, 3);
    J << std::cos(x[0]) * x[1], 2 * x[0], 0.0,             // by x0
        std::sin(x[0]), -2.0, 0.3 * std::exp(0.3 * x[1]);  // by x1
    return J;
}

// ---------------------------------------------------------------------------
// Finite-difference Jacobian

class JacobianRule : public ::testing::TestWithParam<int> {};

TEST_P(JacobianRule, AgreesWithAnalyticDerivativesOfARig) {
    // The planar arm: the upper marker sits at 0.5 (cos a, sin a), a lower marker
    // at d along the lower link at (cos a + d cos(a + b), sin a + d sin(a + b)).
    const Ombrel::testing::SyntheticRig arm = Ombrel::testing::PlanarArm();
    // One angle triple per link with just the third angle set, which keeps the arm in the plane
    // and leaves two free parameters, a and b.
    const std::vector<Ombrel::testing::Angles> start{{0, 0, 0.4}, {0, 0, -0.9}};
    CGlobalSolver solver(1);
    const RigDescription rig = arm.Description(start);
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    std::vector<double> x;
    // PrepareSolve fills x with the parameter vector and must come before the scale is read and
    // before Evaluate is called with that x.
    ASSERT_EQ(solver.PrepareSolve(arm.Request({{0, 0, 0.1}, {0, 0, 0.2}}), x), 0);
    ASSERT_EQ(x.size(), 2u);
    const double scale = solver.Scale();
    // The sum is 3.0 over five terms, so the scale is 0.6, and a marker error of 0.3 would appear
    // as a residual of 0.5.
    EXPECT_DOUBLE_EQ(scale, (0.0 + 1.0 + 0.5 + 0.5 + 1.0) / 5.0);

    std::vector<double> f0;
    ASSERT_EQ(solver.Evaluate(x, f0, true), 0);
    // Three markers with three coordinates each. These residuals are the base point that the
    // one-sided rule subtracts from.
    ASSERT_EQ(f0.size(), 9u);

    // Residuals are laid out depth first: the lower link's markers, then the
    // upper one. A residual is (target - world) / scale.
    const double a = x[0], b = x[1];
    // Starting from zero covers the entries not set below: columns 2, 5 and 8, since no marker
    // leaves the plane, and the upper marker's entries in row 1, since turning the lower link does
    // not move it.
    Matrix expected = Matrix::Zero(2, 9);
    const double lowerOffsets[2] = {0.5, 1.0};
    for (int marker = 0; marker < 2; ++marker) {
        const double d = lowerOffsets[marker];
        // The residual is target minus world, so the sign flips: the derivative of -(cos a + d
        // cos(a + b)) by a is sin a + d sin(a + b). By b the cos a term drops out, which leaves
        // the d term alone in row 1.
        expected(0, 3 * marker + 0) = (std::sin(a) + d * std::sin(a + b)) / scale;
        expected(0, 3 * marker + 1) = -(std::cos(a) + d * std::cos(a + b)) / scale;
        expected(1, 3 * marker + 0) = d * std::sin(a + b) / scale;
        expected(1, 3 * marker + 1) = -d * std::cos(a + b) / scale;
    }
    expected(0, 6) = 0.5 * std::sin(a) / scale;
    expected(0, 7) = -0.5 * std::cos(a) / scale;

    CSMarquardt engine(&solver);
    Matrix J;
    // The final 0 asks for no worker threads, so the rule under test is really used; the threaded
    // mode ignores the type.
    ASSERT_EQ(engine.ComputeJacobian(x, f0, J, GetParam(), 0), kJacobianOk);
    ASSERT_EQ(J.rows(), 2);
    ASSERT_EQ(J.cols(), 9);
    EXPECT_LT((J - expected).cwiseAbs().maxCoeff(), 1e-6) << J << "\n\n" << expected;
}

TEST_P(JacobianRule, AgreesWithAnalyticDerivativesOfAFunction) {
    LambdaEvaluator evaluator(Residuals(3, Smooth));
    CSMarquardt engine(&evaluator);
    // The points mix signs and sizes so that both step sizes occur: -4.0 keeps the plain step of
    // about 7.45e-9, while 12.0 scales it to about 8.9e-8. The tolerance of 1e-5 has to leave room
    // for the one-sided rule, the least accurate of the three.
    for (const std::vector<double>& x :
         {std::vector<double>{0.3, -1.2}, std::vector<double>{-4.0, 2.5},
          std::vector<double>{12.0, 0.0}}) {
        const std::vector<double> f0 = SmoothAt(x);
        Matrix J;
        ASSERT_EQ(engine.ComputeJacobian(x, f0, J, GetParam(), 0), kJacobianOk);
        EXPECT_LT((J - SmoothJacobian(x)).cwiseAbs().maxCoeff(), 1e-5) << x[0] << ", " << x[1];
    }
}

TEST_P(JacobianRule, TakesItsEvaluationsAroundEachComponentInTurn) {
    LambdaEvaluator evaluator(Residuals(3, Smooth));
    CSMarquardt engine(&evaluator);
    const std::vector<double> x{1.0, 2.0};
    const std::vector<double> f0 = SmoothAt(x);
    Matrix J;
    ASSERT_EQ(engine.ComputeJacobian(x, f0, J, GetParam(), 0), kJacobianOk);
    // Forward differences reuse f0 and need one new point per column, central ones need two and
    // the five-point rule needs four. Two parameters thus give 2, 4 or 8 calls.
    const std::size_t perColumn = GetParam() == 0 ? 1 : GetParam() == 1 ? 2 : 4;
    ASSERT_EQ(evaluator.calls.size(), 2 * perColumn);
    for (std::size_t i = 0; i < evaluator.calls.size(); ++i) {
        // Columns are taken in order, so integer division finds the column: with four calls each,
        // calls 0 to 3 belong to component 0 and calls 4 to 7 to component 1.
        const std::size_t k = i / perColumn;
        // Derivative points are evaluated with keep false, which is how other tests tell them
        // apart from start and trial points.
        EXPECT_FALSE(evaluator.calls[i].keep);
        // Only component k moves; the other one is back at its value.
        EXPECT_EQ(evaluator.calls[i].x[1 - k], x[1 - k]);
        EXPECT_NE(evaluator.calls[i].x[k], x[k]);
    }
}

// The rule number is used directly as the index, so a rule added to the Values list below needs a
// name here too, or the read goes past the array. GoogleTest accepts only letters, digits and
// underscores in such names.
std::string RuleName(const ::testing::TestParamInfo<int>& info) {
    const char* names[] = {"Forward", "Central", "FivePoint"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Rules, JacobianRule, ::testing::Values(0, 1, 2), RuleName);

TEST(CSolverEngineJacobian, FivePointRuleVisitsMinusOneMinusTwoPlusOnePlusTwo) {
    LambdaEvaluator evaluator(Residuals(3, Smooth));
    CSMarquardt engine(&evaluator);
    const std::vector<double> x{0.5, 3.0};
    const std::vector<double> f0 = SmoothAt(x);
    Matrix J;
    ASSERT_EQ(engine.ComputeJacobian(x, f0, J, 2, 0), kJacobianOk);
    ASSERT_EQ(evaluator.calls.size(), 8u);
    // Column 1 (x = 3 > 1): the step is relative to the value.
    const double a = evaluator.calls[6].x[1] - x[1];
    // Doubles near 3 lie about 4.4e-16 apart, so adding the step of roughly 2.2e-8 rounds it by up
    // to half of that; 1e-15 allows for this rounding.
    EXPECT_NEAR(a, std::sqrt(5.55e-17) * 3.0, 1e-15);
    EXPECT_DOUBLE_EQ(evaluator.calls[4].x[1] - x[1], -a);
    EXPECT_DOUBLE_EQ(evaluator.calls[5].x[1] - x[1], -2 * a);
    EXPECT_DOUBLE_EQ(evaluator.calls[7].x[1] - x[1], 2 * a);
}

// The step is scaled by the signed value and not by its magnitude: 1000 gives about 7.45e-6, but
// -1000 keeps about 7.45e-9, the same as 0 or 0.5.
TEST(CSolverEngineJacobian, StepGrowsWithLargePositiveComponentsOnly) {
    struct Case {
        double value;
        double step;
    };
    const double s = std::sqrt(5.55e-17);
    const Case cases[] = {{-1000.0, s}, {1000.0, s * 1000.0}, {0.0, s}, {0.5, s}, {-0.5, s}};
    for (const Case& c : cases) {
        LambdaEvaluator evaluator(Residuals(1, [](const auto& x, auto& r) { r[0] = x[0]; }));
        CSMarquardt engine(&evaluator);
        Matrix J;
        ASSERT_EQ(engine.ComputeJacobian({c.value}, {c.value}, J, 0, 0), kJacobianOk);
        ASSERT_EQ(evaluator.calls.size(), 1u);
        // The step is recovered from the point actually evaluated, so it carries the rounding of
        // value + step. At 1000 that is at most about 5.7e-14, well inside 1e-4 of the smallest
        // step, 7.45e-13.
        EXPECT_NEAR(evaluator.calls[0].x[0] - c.value, c.step, c.step * 1e-4) << c.value;
        EXPECT_NEAR(J(0, 0), 1.0, 1e-4) << c.value;
    }
}

// Doubles near 1e9 lie about 1.2e-7 apart, so a step below half that gap is lost in the sum. The
// single-threaded case needs a negative component, because at +1e9 the step would be scaled up to
// about 7.45.
TEST(CSolverEngineJacobian, ComponentWithoutRepresentableStepGives105) {
    LambdaEvaluator evaluator(Residuals(1, [](const auto& x, auto& r) { r[0] = 1.0; }));
    CSMarquardt engine(&evaluator);
    Matrix J;
    // -1e9 + 7.45e-9 rounds back to -1e9 (single-threaded), 1e9 + 1e-8 to 1e9
    // (threaded): the reciprocal step is infinite.
    EXPECT_EQ(engine.ComputeJacobian({-1e9}, {1.0}, J, 0, 0), kErrorJacobianNonFinite);
    EXPECT_EQ(engine.ComputeJacobian({1e9}, {1.0}, J, 0, 2), kErrorJacobianNonFinite);
}

// Without threads an unknown type is refused before the evaluator is called. With threads the type
// is not looked at, so type 3 still yields a usable Jacobian.
TEST(CSolverEngineJacobian, UnknownTypeFailsBeforeEvaluatingUnlessThreaded) {
    LambdaEvaluator evaluator(Residuals(3, Smooth));
    CSMarquardt engine(&evaluator);
    const std::vector<double> x{0.5, 3.0};
    const std::vector<double> f0 = SmoothAt(x);
    Matrix J;
    EXPECT_EQ(engine.ComputeJacobian(x, f0, J, 3, 0), kErrorJacobian);
    EXPECT_TRUE(evaluator.calls.empty());
    EXPECT_EQ(engine.ComputeJacobian(x, f0, J, 3, 2), kJacobianOk);
    EXPECT_LT((J - SmoothJacobian(x)).cwiseAbs().maxCoeff(), 1e-5);
}

TEST(CSolverEngineJacobian, FailedEvaluationEndsTheColumnAtOnce) {
    // Fails on the third evaluation of column 1 (the seventh call overall).
    int callCount = 0;
    // The count starts at zero because f0 comes from SmoothAt and not from this evaluator. Calls 1
    // to 4 fill column 0 and calls 5 to 8 would fill column 1, so stopping at 7 shows that neither
    // the fourth point nor column 2 is tried after the failure.
    LambdaEvaluator evaluator([&callCount](const std::vector<double>& x, std::vector<double>& r) {
        r.assign(3, 0.0);
        Smooth(x, r);
        return ++callCount == 7 ? 1 : 0;
    });
    CSMarquardt engine(&evaluator);
    const std::vector<double> x{0.5, 3.0, 1.0};
    const std::vector<double> f0 = SmoothAt(x);
    Matrix J;
    EXPECT_EQ(engine.ComputeJacobian(x, f0, J, 2, 0), kFailEvaluation);
    EXPECT_EQ(callCount, 7);
}

// The same bad residual gives different codes in the two modes: single-threaded work reports it as
// a residual failure, threaded work as a non-finite Jacobian. A failure returned by the evaluator
// gives kFailEvaluation in both.
TEST(CSolverEngineJacobian, NonFiniteResidualsAndFailuresInBothModes) {
    struct Case {
        const char* name;
        int result;    // evaluator's return value
        double value;  // value of the residual
        std::uint64_t threads;
        int expected;
    };
    const Case cases[] = {
        {"nan single", 0, kNaN, 0, kFailNonFiniteResidual},
        {"infinity single", 0, kInfinity, 0, kFailNonFiniteResidual},
        {"nan threaded", 0, kNaN, 3, kErrorJacobianNonFinite},
        {"failure single", 5, 0.0, 0, kFailEvaluation},
        {"failure threaded", 5, 0.0, 3, kFailEvaluation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LambdaEvaluator evaluator([&c](const std::vector<double>& x, std::vector<double>& r) {
            r.assign(2, c.value);
            return c.result;
        });
        CSMarquardt engine(&evaluator);
        Matrix J;
        EXPECT_EQ(engine.ComputeJacobian({1.0, 2.0, 3.0, 4.0}, {0.0, 0.0}, J, 0, c.threads),
                  c.expected);
        // The threaded mode reports a failure only after every column was tried.
        if (c.threads > 0) {
            // Type 0 takes one evaluation per column, so four parameters mean four calls even
            // though the first one already failed.
            EXPECT_EQ(evaluator.calls.size(), 4u);
        }
    }
}

TEST(CSolverEngineJacobian, NoParametersGiveAnEmptyJacobianInBothModes) {
    LambdaEvaluator evaluator(Residuals(2, [](const auto&, auto& r) { r[0] = 1.0; }));
    CSMarquardt engine(&evaluator);
    for (std::uint64_t threads : {0u, 4u}) {
        // J starts as 3 by 3 so that zero rows afterwards prove it was resized rather than left
        // alone.
        Matrix J(3, 3);
        EXPECT_EQ(engine.ComputeJacobian({}, {1.0, 0.0}, J, 2, threads), kJacobianOk);
        EXPECT_EQ(J.rows(), 0);
        EXPECT_TRUE(evaluator.calls.empty());
    }
}

TEST(CSolverEngineJacobian, ThreadedGivesTheSameNumbersWhateverTheThreadCount) {
    const Ombrel::testing::SyntheticRig chain = Ombrel::testing::Chain(6, 3, 0.2);
    // A fixed seed keeps the start and target poses the same from run to run.
    std::mt19937 random(3);
    CGlobalSolver solver(1);
    const RigDescription rig = chain.Description(Ombrel::testing::RandomAngles(random, 6, 30));
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);
    std::vector<double> x;
    ASSERT_EQ(solver.PrepareSolve(chain.Request(Ombrel::testing::RandomAngles(random, 6, 30)), x), 0);
    std::vector<double> f0;
    ASSERT_EQ(solver.Evaluate(x, f0, true), 0);

    CSMarquardt engine(&solver);
    Matrix single, one;
    ASSERT_EQ(engine.ComputeJacobian(x, f0, single, 0, 0), kJacobianOk);
    // The reference for the comparisons below is the threaded mode with one worker, not the
    // single-threaded mode, because the two modes use different steps.
    ASSERT_EQ(engine.ComputeJacobian(x, f0, one, 0, 1), kJacobianOk);
    // Forward differences with slightly different steps.
    EXPECT_LT((single - one).cwiseAbs().maxCoeff(), 1e-5);
    for (std::uint64_t threads : {2u, 5u, 40u}) {
        Matrix many;
        ASSERT_EQ(engine.ComputeJacobian(x, f0, many, 0, threads), kJacobianOk);
        // The comparison is exact, without a tolerance: a column's numbers must not depend on
        // which worker computes it or on what that worker did before.
        EXPECT_EQ(many, one) << threads << " threads";
    }
}

// ---------------------------------------------------------------------------
// Numerical pieces

TEST(CSolverEngineNorm, NeitherOverflowsNorUnderflows) {
    struct Case {
        std::vector<double> v;
        double expected;
    };
    // Squaring 1e200 gives 1e400, beyond the largest double, and squaring 1e-200 gives 1e-400,
    // which becomes 0, so a plain sum of squares would return infinity or 0 in those cases. The
    // tolerance is relative; for an expected 0 it is 0, so those results must be exact.
    const Case cases[] = {
        {{3.0, 4.0}, 5.0},
        {{1e200, 1e200}, std::sqrt(2.0) * 1e200},
        {{1e-200, -1e-200}, std::sqrt(2.0) * 1e-200},
        {{1e200, 3.0}, 1e200},
        {{1e-200, 3.0, 4.0}, 5.0},
        {{0.0, 0.0}, 0.0},
        {{}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CSolverEngine::EuclideanNorm(c.v), c.expected, c.expected * 1e-14)
            << c.v.size() << " components";
    }
}

TEST(CSolverEngineDampedStep, SolvesTheDampedNormalEquations) {
    Matrix A(3, 3);
    A << 4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2;
    const std::vector<double> g{1.0, -2.0, 0.5};
    double mu = 0.1;
    std::vector<double> h;
    ASSERT_TRUE(CSolverEngine::DampedStep(A, g, mu, h));
    // A is positive definite, so the first factorisation succeeds and the damping must come back
    // unchanged.
    EXPECT_EQ(mu, 0.1);
    // The step solves (A + mu I) h = -g, so adding g to the left side must leave nearly zero.
    const Eigen::Vector3d residual =
        (A + mu * Matrix::Identity(3, 3)) * Eigen::Map<Eigen::Vector3d>(h.data()) +
        Eigen::Map<const Eigen::Vector3d>(g.data());
    EXPECT_LT(residual.cwiseAbs().maxCoeff(), 1e-14);
}

TEST(CSolverEngineDampedStep, EachFailedFactorisationRaisesDampingTenfold) {
    // Two parameters with the same effect: A is singular, and a damping of 1e-20
    // vanishes against its entries.
    Matrix A(2, 2);
    A << 1, 1, 1, 1;
    const std::vector<double> g{1.0, 1.0};
    double mu = 1e-20;
    std::vector<double> h;
    ASSERT_TRUE(CSolverEngine::DampedStep(A, g, mu, h));
    // While mu stays below about 1.1e-16, 1 + mu rounds to 1 and the matrix remains singular. The
    // test does not fix how many raises are needed, just that the total is a whole number of
    // factors of ten and at least one.
    const double decades = std::log10(mu / 1e-20);
    EXPECT_GE(decades, 1.0 - 1e-9);
    EXPECT_NEAR(decades, std::round(decades), 1e-9);
    // The raised damping is the one the step solves with.
    EXPECT_NEAR((A(0, 0) + mu) * h[0] + A(0, 1) * h[1], -g[0], 1e-6);
}

// Raising the damping tenfold cannot rescue these inputs: -5 becomes -50 and moves 1 + mu further
// below zero, and 0 stays 0. DampedStep has to give up and return false instead of repeating for
// ever.
TEST(CSolverEngineDampedStep, RefusesWhenDampingCannotHelp) {
    Matrix A(1, 1);
    A << 1.0;
    std::vector<double> h;
    double negative = -5.0;
    EXPECT_FALSE(CSolverEngine::DampedStep(A, {1.0}, negative, h));
    Matrix zero = Matrix::Zero(1, 1);
    double none = 0.0;
    EXPECT_FALSE(CSolverEngine::DampedStep(zero, {1.0}, none, h));
}

// ---------------------------------------------------------------------------
// Behaviour shared by the three engine kinds

class EveryKind : public ::testing::TestWithParam<int> {};

std::string KindName(const ::testing::TestParamInfo<int>& info) {
    return "Kind" + std::to_string(info.param);
}

TEST_P(EveryKind, StartsWithItsDefaultOptions) {
    LambdaEvaluator evaluator(Residuals(1, [](const auto& x, auto& r) { r[0] = x[0]; }));
    auto engine = MakeEngine(GetParam(), &evaluator);
    EXPECT_EQ(engine->Kind(), GetParam());
    // Tests that start from Options() and change a few entries rely on the rest of these values.
    // IterationLimitCountsTrialSteps, for one, counts on the limit of 100.
    EXPECT_EQ(engine->Options(), (std::vector<double>{100, 1e-7, 0.001, 1e-4, 1e-8, 2, 0}));
}

TEST_P(EveryKind, SetOptionsTakesExactlySevenValues) {
    LambdaEvaluator evaluator(Residuals(1, [](const auto& x, auto& r) { r[0] = x[0]; }));
    auto engine = MakeEngine(GetParam(), &evaluator);
    const std::vector<double> before = engine->Options();
    // Sizes 6 and 8 sit on either side of the accepted 7, and a refused vector must leave the
    // earlier options in force.
    EXPECT_EQ(engine->SetOptions(std::vector<double>(6, 1.0)), kOptionsRefused);
    EXPECT_EQ(engine->SetOptions(std::vector<double>(8, 1.0)), kOptionsRefused);
    EXPECT_EQ(engine->Options(), before);
    const std::vector<double> values{5, 1e-6, 0.1, 1e-3, 1e-9, 1, 2};
    EXPECT_EQ(engine->SetOptions(values), kOptionsAccepted);
    EXPECT_EQ(engine->Options(), values);
}

TEST_P(EveryKind, NonFiniteStartLeavesEveryOutputUntouched) {
    LambdaEvaluator evaluator(Residuals(1, [](const auto& x, auto& r) { r[0] = x[0]; }));
    auto engine = MakeEngine(GetParam(), &evaluator);
    // The outputs start with recognisable values so that a write of any kind, even a reset to
    // zero, would show. The NaN is in the second component, which shows that the check looks
    // beyond the first.
    std::vector<double> solution{7.0}, residuals{8.0};
    double finalError = 9.0;
    std::uint64_t iterations = 10;
    EXPECT_EQ(engine->Optimize({1.0, kNaN}, solution, residuals, finalError, iterations),
              kErrorNonFiniteStart);
    EXPECT_EQ(solution, std::vector<double>{7.0});
    EXPECT_EQ(residuals, std::vector<double>{8.0});
    EXPECT_EQ(finalError, 9.0);
    EXPECT_EQ(iterations, 10u);
    EXPECT_TRUE(evaluator.calls.empty());
}

TEST_P(EveryKind, FailedFirstEvaluationEndsTheRun) {
    struct Case {
        const char* name;
        int result;
        double value;
        int expected;
    };
    // 1e200 is itself finite and passes the residual check, but its square is not representable,
    // so the error sum becomes infinite and is reported as an overflow.
    const Case cases[] = {{"failure", 3, 0.0, kFailEvaluation},
                          {"nan", 0, kNaN, kFailNonFiniteResidual},
                          {"overflowing sum", 0, 1e200, kFailOverflow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LambdaEvaluator evaluator([&c](const std::vector<double>&, std::vector<double>& r) {
            r.assign(2, c.value);
            return c.result;
        });
        auto engine = MakeEngine(GetParam(), &evaluator);
        std::vector<double> solution, residuals;
        double finalError = 0.0;
        std::uint64_t iterations = 5;
        EXPECT_EQ(engine->Optimize({1.0, 2.0}, solution, residuals, finalError, iterations),
                  c.expected);
        // Unlike a non-finite start, a failed first evaluation does write the outputs: the start
        // as solution, an infinite error and the iteration count reset from 5 to 0.
        EXPECT_EQ(solution, (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(finalError, kInfinity);
        EXPECT_EQ(iterations, 0u);
        EXPECT_EQ(evaluator.calls.size(), 1u);
    }
}

TEST_P(EveryKind, NoParametersOverflow) {
    LambdaEvaluator evaluator(Residuals(2, [](const auto&, auto& r) { r[0] = 1.0; }));
    auto engine = MakeEngine(GetParam(), &evaluator);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 5;
    // The first evaluation succeeds here, so its residuals {1, 0} and the error 0.5 * (1 + 0) =
    // 0.5 are already stored when the run ends with the overflow code.
    EXPECT_EQ(engine->Optimize({}, solution, residuals, finalError, iterations), kFailOverflow);
    EXPECT_EQ(residuals, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(finalError, 0.5);
    EXPECT_EQ(iterations, 0u);
}

TEST_P(EveryKind, NoResidualsStopAtTheFirstGradientCheck) {
    LambdaEvaluator evaluator(Residuals(0, [](const auto&, auto&) {}));
    auto engine = MakeEngine(GetParam(), &evaluator);
    std::vector<double> solution, residuals;
    double finalError = 1.0;
    std::uint64_t iterations = 0;
    EXPECT_EQ(engine->Optimize({1.0, 2.0}, solution, residuals, finalError, iterations),
              kStopSmallGradient);
    EXPECT_EQ(solution, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(finalError, 0.0);
    // Kinds 1 and 2 have already counted one iteration when they check the gradient, while kind 3
    // counts from 0. The same offset of one appears in IterationLimitCountsTrialSteps.
    EXPECT_EQ(iterations, GetParam() == 3 ? 0u : 1u);
}

TEST_P(EveryKind, ReachesTheMinimumOfANonlinearProblem) {
    // Rosenbrock's valley as least squares: minimum 0 at (1, 1).
    LambdaEvaluator evaluator(Residuals(2, [](const auto& x, auto& r) {
        r[0] = 10.0 * (x[1] - x[0] * x[0]);
        r[1] = 1.0 - x[0];
    }));
    auto engine = MakeEngine(GetParam(), &evaluator);
    std::vector<double> options = engine->Options();
    // The curved valley can take many short steps, so the limit is raised from 100, and the
    // tighter gradient tolerance keeps a run from stopping before it is within 1e-6 of (1, 1).
    options[kOptionIterationLimit] = 500;
    options[kOptionGradientTolerance] = 1e-12;
    ASSERT_EQ(engine->SetOptions(options), kOptionsAccepted);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    const int result = engine->Optimize({-1.2, 1.0}, solution, residuals, finalError, iterations);
    EXPECT_TRUE(result == kStopSmallGradient || result == kStopSmallStep) << result;
    EXPECT_NEAR(solution[0], 1.0, 1e-6);
    EXPECT_NEAR(solution[1], 1.0, 1e-6);
    EXPECT_LT(finalError, 1e-12);
    // finalError is F at the solution: half the sum of squares of residuals.
    EXPECT_DOUBLE_EQ(finalError, 0.5 * (residuals[0] * residuals[0] + residuals[1] * residuals[1]));
    EXPECT_GT(iterations, 1u);
}

TEST_P(EveryKind, IterationLimitCountsTrialSteps) {
    // r = x^9 from 1e15 with the default options: each step shrinks x by a
    // roughly constant factor, so the gradient is still far above its tolerance
    // after the 100 trial steps allowed.
    LambdaEvaluator evaluator(
        Residuals(1, [](const auto& x, auto& r) { r[0] = std::pow(x[0], 9); }));
    auto engine = MakeEngine(GetParam(), &evaluator);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    EXPECT_EQ(engine->Optimize({1e15}, solution, residuals, finalError, iterations),
              kStopIterationLimit);
    // After 100 trial steps kinds 1 and 2 report 101, since they count from 1, and kind 3 reports
    // 100.
    EXPECT_EQ(iterations, GetParam() == 3 ? 100u : 101u);
    if (GetParam() != 2) {
        // The start point and one point per trial step (kind 2 adds extra points
        // only with more than one parameter).
        EXPECT_EQ(evaluator.KeptPoints().size(), 101u);
    }
    // An undamped step on x^9 moves x by -x/9, to 8/9 of its value. A hundred of these take 1e15
    // to about 7.7e9, still far above 1. At the start the squared residual is 1e270, which a
    // double can hold.
    EXPECT_GT(solution[0], 1.0);
    EXPECT_LT(solution[0], 1e15);
    EXPECT_DOUBLE_EQ(finalError, 0.5 * std::pow(solution[0], 18));
}

TEST_P(EveryKind, UnknownDifferenceTypeFailsTheFirstJacobian) {
    LambdaEvaluator evaluator(Residuals(1, [](const auto& x, auto& r) { r[0] = x[0] - 2.0; }));
    auto engine = MakeEngine(GetParam(), &evaluator);
    std::vector<double> options = engine->Options();
    // Type 3 is accepted by SetOptions, as the assertion below shows; the error appears later,
    // when the first Jacobian is taken.
    options[kOptionDifferenceType] = 3;
    ASSERT_EQ(engine->SetOptions(options), kOptionsAccepted);
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 7;
    EXPECT_EQ(engine->Optimize({5.0}, solution, residuals, finalError, iterations), kErrorJacobian);
    EXPECT_EQ(solution, std::vector<double>{5.0});
    EXPECT_EQ(residuals, std::vector<double>{3.0});
    // The start has been evaluated before the Jacobian fails, so the outputs describe it: residual
    // 5 - 2 = 3 and error 0.5 * 9 = 4.5.
    EXPECT_EQ(finalError, 4.5);
    EXPECT_EQ(iterations, 0u);

    // With worker threads only kind 1 uses them, and they ignore the type.
    options[kOptionJacobianThreads] = 2;
    ASSERT_EQ(engine->SetOptions(options), kOptionsAccepted);
    const int threaded = engine->Optimize({5.0}, solution, residuals, finalError, iterations);
    if (GetParam() == 1) {
        EXPECT_NE(threaded, kErrorJacobian);
        EXPECT_NEAR(solution[0], 2.0, 1e-6);
    } else {
        EXPECT_EQ(threaded, kErrorJacobian);
    }
}

TEST_P(EveryKind, OnlyKindOneHonoursBounds) {
    // The unbounded minimum is at x0 = 2; parameter 0 is bounded to [0, 1].
    LambdaEvaluator evaluator(Residuals(2, [](const auto& x, auto& r) {
        r[0] = x[0] - 2.0;
        r[1] = x[1] + 1.0;
    }));
    auto engine = MakeEngine(GetParam(), &evaluator);
    // SetParameterBounds is called on all three kinds, but for kinds 2 and 3 it has no effect on
    // the solution, which still reaches 2.
    engine->SetParameterBounds(0, true, 0.0, 1.0);
    engine->SetParameterBounds(-1, true, 0.0, 0.0);  // ignored
    std::vector<double> solution, residuals;
    double finalError = 0.0;
    std::uint64_t iterations = 0;
    const int result = engine->Optimize({3.0, 0.0}, solution, residuals, finalError, iterations);
    EXPECT_TRUE(result >= 1 && result <= 3) << result;
    const auto kept = evaluator.KeptPoints();
    if (GetParam() == 1) {
        // The loop skips point 0, the start, because it lies at 3, outside the bounds, and is
        // evaluated as given. The trial points after it must be clamped.
        for (std::size_t i = 1; i < kept.size(); ++i) {
            EXPECT_GE(kept[i][0], 0.0);
            EXPECT_LE(kept[i][0], 1.0);
        }
        EXPECT_NEAR(solution[0], 1.0, 1e-9);
    } else {
        EXPECT_NEAR(solution[0], 2.0, 1e-6);
    }
    EXPECT_NEAR(solution[1], -1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::Values(1, 2, 3), KindName);

// The kept Jacobian threads: every task reaches each of its workers exactly
// once, the caller being worker 0, whatever the count asked for before; the
// threads started for a larger count sit out a smaller one.
TEST(CJacobianWorkers, RunsEachWorkerOncePerTaskAndKeepsItsThreads) {
    // State shared by the workers, reached through the context pointer. The counters are atomic
    // because several threads add to them at once, and the array of eight limits the worker counts
    // the test may ask for.
    struct Tally {
        std::atomic<int> calls[8] = {};
        std::atomic<int> callerCalls{0};
        std::thread::id caller = std::this_thread::get_id();
    } tally;
    CJacobianWorkers workers;
    // The counts rise and fall, so threads started for 4 or 8 workers must stay idle in the rounds
    // with 2 or 3 and then take part again. Worker 7, for example, runs just in the rounds with 8,
    // which is 16 of the 50.
    const std::size_t counts[] = {1, 4, 2, 8, 3, 8};
    int expected[8] = {};
    for (int round = 0; round < 50; ++round) {
        const std::size_t count = counts[round % 6];
        EXPECT_EQ(workers.Run(count,
                              [](void* context, std::size_t worker) {
                                  auto* t = static_cast<Tally*>(context);
                                  t->calls[worker].fetch_add(1);
                                  if (std::this_thread::get_id() == t->caller) t->callerCalls.fetch_add(1);
                              },
                              &tally),
                  count);
        // The expected calls accumulate over the rounds, so a worker that ran twice, or ran in a
        // round it should sit out, makes the comparison fail in that same round.
        for (std::size_t w = 0; w < count; ++w) ++expected[w];
        // Run returns only after every worker of the task has finished.
        for (int w = 0; w < 8; ++w) ASSERT_EQ(tally.calls[w].load(), expected[w]) << "round " << round;
    }
    // Worker 0 runs once in each of the 50 rounds, so equal totals mean that the calling thread
    // did that share and took on no other worker's.
    EXPECT_EQ(tally.callerCalls.load(), expected[0]);
}

}  // namespace
