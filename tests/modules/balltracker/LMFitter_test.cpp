/*
 * Fits circles to points whose circle is known beforehand and checks the answers of the minimiser,
 * the circle fitter and the finder's RANSAC search. The minimiser's cases are data: a table of
 * small functions, each making one call with chosen input, runs through a single parameterised
 * test. The fitter is held both to the generating circle and to the optimum that Eigen reaches on
 * the same noisy points. The RANSAC tests build their finder through one helper with a fixed seed,
 * so the same random numbers are available in every run.
 */
#include "modules/balltracker/LMFitter.h"
#include "modules/balltracker/BallFinder.h"

#include <gtest/gtest.h>
#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using BallTracker::BallPoint;
using BallTracker::LMFitter;
using BallTracker::LMMinimize;
using BallTracker::LMResult;

// Spaces the points at equal angles starting on the positive x axis, and moves a noisy point along
// its radius but not around the circle. CirclePoints(10, 10, 5, 12) therefore starts at (15, 10)
// and goes on in steps of 30 degrees. The fixed seed makes a noisy set repeatable, which the
// tolerances below depend on.
std::vector<BallPoint> CirclePoints(double cx, double cy, double r, int count, double noise = 0.0,
                                    unsigned seed = 1) {
    std::mt19937 random(seed);
    // A normal distribution needs a deviation above zero, so without noise it is built with 1.0
    // and then not drawn from.
    std::normal_distribution<double> gauss(0.0, noise > 0.0 ? noise : 1.0);
    std::vector<BallPoint> points;
    for (int i = 0; i < count; ++i) {
        const double angle = 2.0 * M_PI * i / count;
        const double e = noise > 0.0 ? gauss(random) : 0.0;
        points.push_back({cx + (r + e) * std::cos(angle), cy + (r + e) * std::sin(angle)});
    }
    return points;
}

// ---- the minimiser's statuses ----

int FailingResiduals(int, int, const double*, double*, void*) { return -1; }

// exp(-x): every Gauss-Newton step reduces it by the same factor, so the
// search never converges and runs into the iteration cap.
int Decay(int m, int, const double* p, double* residuals, void*) {
    // Writes one residual whatever m is, so it suits calls with m = 1. The slope is the negative
    // of the value, so a full Gauss-Newton step adds 1 to p: from p = 0 to p = 1 the residual
    // falls from 1 to about 0.368, and it never reaches zero.
    residuals[0] = std::exp(-p[0]);
    return 0;
}

struct StatusCase {
    std::string name;
    int expected;
    // Makes the call and returns its status; the record passed in must be the one handed to the
    // minimiser, because the test reads the status from there as well.
    std::function<int(LMResult&)> run;
};

class LMMinimizeStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(LMMinimizeStatus, ReportsTheStatusOfTheCase) {
    LMResult result;
    EXPECT_EQ(GetParam().run(result), GetParam().expected);
    EXPECT_EQ(result.status, GetParam().expected);
}

std::vector<StatusCase> StatusCases() {
    // The lambdas below capture nothing and run after this function has returned, so the points
    // and data records have to be static. The records hold raw pointers into the vectors, which
    // must not grow or be reassigned afterwards.
    static std::vector<BallPoint> circle = CirclePoints(10, 10, 5, 12);
    static std::vector<BallPoint> noisy = CirclePoints(10, 10, 5, 40, 0.2, 7);
    static std::vector<BallPoint> withNaN = {{0, 0}, {1, 0}, {std::nan(""), 1}, {0, 1}};
    // Whole-number points exactly 5 away from (10, 10), so that the residuals at the start (10,
    // 10, 5) are exactly zero; points computed with sine and cosine could be off by a rounding
    // error.
    static std::vector<BallPoint> exact = {{15, 10}, {10, 15}, {5, 10}, {10, 5}};
    static BallTracker::CircleResidualData exactData{exact.data(), nullptr};
    static BallTracker::CircleResidualData circleData{circle.data(), nullptr};
    static BallTracker::CircleResidualData noisyData{noisy.data(), nullptr};
    static BallTracker::CircleResidualData nanData{withNaN.data(), nullptr};
    // The first two arguments are the numbers of residuals and of parameters. Argument errors are
    // expected as negative statuses, while a residual function that returns -1 is expected to end
    // in status 0. The noisy case accepts 1, 2 or 3 as the returned value and folds them into 1.
    return {
        {"NoResiduals", -18, [](LMResult& r) { double p[3] = {0, 0, 1}; return LMMinimize(0, 3, p, BallTracker::CircleResiduals, &circleData, &r); }},
        {"NoParameters", -18, [](LMResult& r) { return LMMinimize(12, 3, nullptr, BallTracker::CircleResiduals, &circleData, &r); }},
        {"FewerResidualsThanParameters", -24, [](LMResult& r) { double p[3] = {0, 0, 1}; return LMMinimize(2, 3, p, BallTracker::CircleResiduals, &circleData, &r); }},
        {"NonFiniteStart", -16, [](LMResult& r) { double p[3] = {0, 0, 1}; return LMMinimize(4, 3, p, BallTracker::CircleResiduals, &nanData, &r); }},
        {"FunctionError", 0, [](LMResult& r) { double p[3] = {0, 0, 1}; return LMMinimize(4, 3, p, FailingResiduals, nullptr, &r); }},
        {"StartOnTheSolution", 4, [](LMResult& r) { double p[3] = {10, 10, 5}; return LMMinimize(4, 3, p, BallTracker::CircleResiduals, &exactData, &r); }},
        {"IterationCap", 5, [](LMResult& r) { double p[1] = {0}; const int s = LMMinimize(1, 1, p, Decay, nullptr, &r); EXPECT_EQ(r.niter, 200); return s; }},
        {"NoisyCircleConverges", 1, [](LMResult& r) { double p[3] = {9, 11, 3}; const int s = LMMinimize(40, 3, p, BallTracker::CircleResiduals, &noisyData, &r); return (s >= 1 && s <= 3) ? 1 : s; }},
    };
}

// Google Test builds test names from these strings, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Statuses, LMMinimizeStatus, testing::ValuesIn(StatusCases()),
                         [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST(LMMinimize, FillsTheResultRecord) {
    const std::vector<BallPoint> points = CirclePoints(3, -2, 4, 30, 0.1, 3);
    BallTracker::CircleResidualData data{points.data(), nullptr};
    // Filled with -1 so that a buffer left unwritten shows: its squares would add up to 30 and
    // miss the best norm checked at the end.
    std::vector<double> residuals(points.size(), -1.0);
    LMResult result;
    result.residuals = residuals.data();
    double p[3] = {0, 0, 1};
    const int status = LMMinimize(30, 3, p, BallTracker::CircleResiduals, &data, &result);
    ASSERT_GE(status, 1);
    EXPECT_EQ(result.npar, 3);
    EXPECT_EQ(result.nfree, 3);
    EXPECT_EQ(result.npegged, 0);
    EXPECT_EQ(result.nfunc, 30);
    EXPECT_GT(result.niter, 0);
    EXPECT_GT(result.nfev, result.niter);
    EXPECT_LT(result.bestnorm, result.orignorm);
    double sum = 0.0;
    for (double r : residuals) sum += r * r;
    // The best norm is the plain sum of squared residuals, with neither a root nor a division by
    // the number of points.
    EXPECT_NEAR(sum, result.bestnorm, 1e-12);
}

// ---- the circle fitter ----

TEST(LMFitter, EvenlySpacedPointsFromTheFinderStartConverge) {
    const std::vector<BallPoint> points = CirclePoints(10, 10, 5, 12);
    // The start is the first point, (15, 10), with radius 1: the centre is 5 away from the true
    // one and the radius far too small.
    double cx = points[0].x, cy = points[0].y, r = 1.0;
    LMFitter fitter;
    const int iterations = fitter.Fit(points.data(), 12, cx, cy, r);
    ASSERT_GE(iterations, 0);
    EXPECT_GE(fitter.LastStatus(), 1);
    EXPECT_LE(fitter.LastStatus(), 3);
    EXPECT_NEAR(cx, 10.0, 1e-8);
    EXPECT_NEAR(cy, 10.0, 1e-8);
    EXPECT_NEAR(r, 5.0, 1e-8);
    EXPECT_LT(fitter.Error(), 1e-8);
}

TEST(LMFitter, TwoPointsAreRefusedAndChangeNothing) {
    const std::vector<BallPoint> points = {{0, 0}, {4, 0}};
    // Odd, distinct values, so that a write to one of them or a mix-up between them would show.
    // Three unknowns cannot be settled by two points.
    double cx = 1.5, cy = 2.5, r = 3.5;
    LMFitter fitter;
    EXPECT_EQ(fitter.Fit(points.data(), 2, cx, cy, r), -1);
    EXPECT_EQ(cx, 1.5);
    EXPECT_EQ(cy, 2.5);
    EXPECT_EQ(r, 3.5);
    EXPECT_EQ(fitter.Error(), 0.0);
}

// Eigen's own minimiser on the same problem: the fitter must reach the same
// least-squares optimum.
struct EigenCircle : Eigen::DenseFunctor<double> {
    // Declares three inputs and one residual per point. It keeps a reference to the points, as do
    // its copies, so the vector must outlive the functor and whatever wraps it.
    explicit EigenCircle(const std::vector<BallPoint>& points)
        : Eigen::DenseFunctor<double>(3, static_cast<int>(points.size())), points(points) {}
    int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& f) const {
        for (std::size_t i = 0; i < points.size(); ++i)
            f[static_cast<long>(i)] = std::hypot(points[i].x - p[0], points[i].y - p[1]) - p[2];
        return 0;
    }
    const std::vector<BallPoint>& points;
};

TEST(LMFitter, NoisyCircleFitsAsWellAsEigensMinimiser) {
    const std::vector<BallPoint> points = CirclePoints(42.3, 17.8, 6.5, 60, 0.25, 11);
    double cx = points[0].x, cy = points[0].y, r = 1.0;
    LMFitter fitter;
    ASSERT_GE(fitter.Fit(points.data(), 60, cx, cy, r), 0);

    // EigenCircle supplies no derivatives; NumericalDiff adds them by finite differences.
    Eigen::NumericalDiff<EigenCircle> functor{EigenCircle(points)};
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<EigenCircle>> lm(functor);
    Eigen::VectorXd p(3);
    // Starts close to the generating circle, while the fitter above began on the first point with
    // radius 1. Agreement thus means the same optimum reached along different paths.
    p << 42.0, 18.0, 6.0;
    lm.minimize(p);
    Eigen::VectorXd f(60);
    functor(p, f);
    const double eigenRms = std::sqrt(f.squaredNorm() / 60);

    EXPECT_NEAR(fitter.Error(), eigenRms, 1e-9);
    EXPECT_NEAR(cx, p[0], 1e-6);
    EXPECT_NEAR(cy, p[1], 1e-6);
    EXPECT_NEAR(r, p[2], 1e-6);
    // The optimum itself strays from the generating circle because of the noise. With deviation
    // 0.25 and 60 points the centre varies by about 0.046 and the radius by about 0.032, so both
    // limits are a little over three deviations.
    EXPECT_NEAR(cx, 42.3, 0.15);
    EXPECT_NEAR(r, 6.5, 0.1);
}

// ---- RANSAC (the finder's FitCircle) ----

std::unique_ptr<BallTracker::BallFinder> RansacFinder(int iterations, unsigned seed = 12345) {
    auto finder = std::make_unique<BallTracker::BallFinder>();
    finder->EditSettings([&](BallTracker::BallFinderSettings& s) {
        s.useRansac = 1;
        s.ransacIterations = iterations;
    });
    finder->SeedRandom(seed);
    return finder;
}

TEST(BallFinderFitCircle, ThreePointsOnACircleGiveThatCircle) {
    // All three points lie 5 away from (10, 10), and there is just one way to pick three different
    // points, so a single iteration is enough.
    const std::vector<BallPoint> points = {{15, 10}, {10, 15}, {5, 10}};
    auto finder = RansacFinder(1);
    double cx = 15, cy = 10, r = 1, error = -1;
    BallPoint inliers[3];
    int inlierCount = -1;
    ASSERT_GE(finder->FitCircle(points.data(), 3, cx, cy, r, inliers, inlierCount, error), 0);
    EXPECT_NEAR(cx, 10.0, 1e-9);
    EXPECT_NEAR(cy, 10.0, 1e-9);
    EXPECT_NEAR(r, 5.0, 1e-9);
    EXPECT_LT(error, 1e-9);
    EXPECT_EQ(inlierCount, 3);
}

TEST(BallFinderFitCircle, CollinearPointsGiveNoCircle) {
    const std::vector<BallPoint> points = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    auto finder = RansacFinder(50);
    double cx = 1, cy = 1, r = 1, error = -1;
    BallPoint inliers[5];
    int inlierCount = -7;
    // Finding no circle is not an error code: the call returns 0, and the caller has to recognise
    // it by the zero radius and the error of 999999.
    EXPECT_EQ(finder->FitCircle(points.data(), 5, cx, cy, r, inliers, inlierCount, error), 0);
    EXPECT_EQ(cx, 0.0);
    EXPECT_EQ(cy, 0.0);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(error, 999999.0);
    EXPECT_EQ(inlierCount, -7);  // left as it was
}

// 20 points, `off` of them far from the circle: with the consensus threshold
// 0.7 a sample is refined only when more than 14 points agree with it. The
// finder's default is the single-precision value of 0.7, a little less, with
// which 14 points already pass.
struct ConsensusCase {
    const char* name;
    int off;
    double threshold;
    bool refined;
};

class RansacConsensus : public testing::TestWithParam<ConsensusCase> {};

TEST_P(RansacConsensus, RefinesOnlyWhenMoreThanTheThresholdAgree) {
    const ConsensusCase c = GetParam();
    std::vector<BallPoint> points = CirclePoints(30, 30, 6, 20 - c.off);
    std::mt19937 random(5);
    // The circle spans 24 to 36 in both directions, so points from 60 upwards cannot count as
    // lying on it.
    std::uniform_real_distribution<double> far(60.0, 120.0);
    for (int i = 0; i < c.off; ++i) points.push_back({far(random), far(random)});
    auto finder = RansacFinder(300);
    finder->EditSettings([&](BallTracker::BallFinderSettings& s) { s.ransacConsensusThreshold = c.threshold; });
    double cx = points[0].x, cy = points[0].y, r = 1, error = -1;
    BallPoint inliers[20];
    int inlierCount = 0;
    finder->FitCircle(points.data(), 20, cx, cy, r, inliers, inlierCount, error);
    // With five points off, 15 agree and 15 is more than 14; with six off, exactly 14 agree, which
    // the strict comparison turns down at 0.7.
    if (c.refined) {
        EXPECT_NEAR(cx, 30.0, 1e-6);
        EXPECT_NEAR(r, 6.0, 1e-6);
        EXPECT_EQ(inlierCount, 20 - c.off);
        EXPECT_LT(error, 1e-6);
    } else {
        EXPECT_EQ(r, 0.0);
        EXPECT_EQ(error, 999999.0);
    }
}

// The last two six-off rows differ in the threshold alone: 0.7f widened to double is about
// 0.69999999, and that share of 20 points is just under 14.
INSTANTIATE_TEST_SUITE_P(Counts, RansacConsensus,
                         testing::Values(ConsensusCase{"SixOff", 6, 0.7, false},
                                         ConsensusCase{"FiveOff", 5, 0.7, true},
                                         ConsensusCase{"NoneOff", 0, 0.7, true},
                                         ConsensusCase{"SixOffSinglePrecisionDefault", 6,
                                                       static_cast<double>(0.7f), true}),
                         [](const testing::TestParamInfo<ConsensusCase>& info) { return info.param.name; });

}  // namespace
