#include "camera/modules/CSmoothingBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The expected values of the tables below were worked out from the filters'
// formulas by hand (in double precision), not by running the filters.

namespace {

struct Pair {
    double x, y;
};

// Feeds a sequence of inputs through a bank of the given kind, starting from
// the output (startX, startY), and checks each output against the table.
struct Step {
    double x, y;                 // input
    double expectX, expectY;     // output after the update
};

void ExpectSequence(CSmoothingBank& bank, const std::vector<Step>& steps, double tolerance) {
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        bank.Update(steps[i].x, steps[i].y);
        EXPECT_NEAR(bank.outputX, steps[i].expectX, tolerance);
        EXPECT_NEAR(bank.outputY, steps[i].expectY, tolerance);
    }
}

TEST(CSmoothing, NoneCopiesTheInput) {
    CSmoothingBank bank;
    bank.current = CSmoothingBank::kNone;
    EXPECT_STREQ(bank.CurrentFilter()->Name(), "None");
    ExpectSequence(bank, {{3.5, -2.0, 3.5, -2.0}, {1e6, 0.25, 1e6, 0.25}, {-7, 7, -7, 7}}, 0.0);
}

TEST(CSmoothing, DefaultFollowsTheHandComputedSequence) {
    // Rate 60: the weight limit is 60 / 1.46 = 41.1. The first x difference (50)
    // lies beyond it, so x jumps to the input; y (10 away) is held back, and the
    // weights then grow by halves towards their raw values, fall gently on the
    // x jump to 20, and x lends weight to y when y moves.
    CSmoothingBank bank;
    EXPECT_STREQ(bank.CurrentFilter()->Name(), "Default");
    ExpectSequence(bank,
                   {{50, 10, 50.0, 0.09779722186643974},
                    {50, 10, 50.0, 0.16185018643962176},
                    {52, 11, 50.00293753114793, 0.22735063098289798},
                    {52, 11, 50.005635978639845, 0.29002020201914996},
                    {20, 11, 49.71238752796018, 0.3508478384505397},
                    {20, 12, 48.18346222377199, 0.42530520896477525}},
                   1e-9);
}

TEST(CSmoothing, DefaultSettlesOnASteadyInput) {
    // Within the weight limit the weight keeps growing, so a steady input is
    // approached ever more slowly and never overshot.
    CDefaultSmoothing filter;
    double px = 0, py = 0;
    double lastErrorX = 30, lastErrorY = 30, lastStepX = 1e9;
    for (int i = 0; i < 50; ++i) {
        const double before = px;
        filter.Update(30, -30, &px, &py, 60, 60);
        const double errorX = 30 - px, errorY = py + 30;
        EXPECT_GT(errorX, 0);
        EXPECT_LT(errorX, lastErrorX);
        EXPECT_LT(errorY, lastErrorY);
        EXPECT_LT(px - before, lastStepX);
        lastStepX = px - before;
        lastErrorX = errorX;
        lastErrorY = errorY;
    }
}

TEST(CSmoothing, OldBlendsByTheRateWithoutMemory) {
    struct Case {
        Pair previous, input;
        double rate;
        Pair expect;
    };
    const Case cases[] = {
        {{0, 0}, {50, 10}, 60, {22.471274329888548, 0.183353196875723}},
        {{10, 10}, {12, 30}, 60, {10.019339473207898, 10.815944811068631}},
        {{100, 100}, {101, 100}, 30, {100.02307540853032, 100.0}},
        {{0, 0}, {300, 0}, 60, {300.0, 0.0}},  // beyond the rate: no weight
    };
    COldSmoothing filter;
    EXPECT_STREQ(filter.Name(), "Old");
    for (const Case& c : cases) {
        double px = c.previous.x, py = c.previous.y;
        filter.Update(c.input.x, c.input.y, &px, &py, c.rate, 999.0);  // rateY unused
        EXPECT_NEAR(px, c.expect.x, 1e-9);
        EXPECT_NEAR(py, c.expect.y, 1e-9);
    }
}

TEST(CSmoothing, QxUsesOneRatePerCoordinateAndPassesNegativePrevious) {
    struct Case {
        Pair previous, input;
        double rateX, rateY;
        Pair expect;
    };
    const Case cases[] = {
        {{10, 10}, {12, 15}, 60, 20, {10.019339473207898, 10.426109616501527}},
        {{-1, 5}, {7, 6}, 60, 60, {7.0, 5.008926483655724}},
        // The difference is capped at 200, which is beyond the rate anyway.
        {{500, 0}, {900, 1}, 60, 60, {900.0, 0.008926483655724751}},
    };
    CQxSmoothing filter;
    EXPECT_STREQ(filter.Name(), "QX");
    for (const Case& c : cases) {
        double px = c.previous.x, py = c.previous.y;
        filter.Update(c.input.x, c.input.y, &px, &py, c.rateX, c.rateY);
        EXPECT_NEAR(px, c.expect.x, 1e-9);
        EXPECT_NEAR(py, c.expect.y, 1e-9);
    }
}

TEST(CSmoothing, NewWeighsBothCoordinatesByTheXDifference) {
    struct Case {
        Pair previous;
        double x;  // the y input is x + 1 in every case
        double scale;
        float a, b;
        double weightX, weightY;
        Pair expect;
    };
    const Case cases[] = {
        {{0, 0}, 0.1, 1, 2, 0.5, 0.0038825370469605107, 0.00612225663817182,
         {0.0003882537046960511, 0.006734482301989002}},
        {{0, 0}, 0.5, 1, 2, 0.5, 0.11611652351681559, 0.1962611781492697,
         {0.058058261758407795, 0.29439176722390453}},
        // y's difference over 0.8 * scale passes 1: full weight.
        {{1, 1}, 1.9, 1, 2, 0.5, 0.5414697392755848, 1.0, {1.487322765348026, 2.9}},
        {{0, 0}, 5, 1, 2, 0.5, 1.0, 1.0, {5.0, 6.0}},
        {{2, 3}, 2.05, 0.2, 3, 0.5, 0.005423950341308681, 0.010923539692597304,
         {2.0002711975170655, 3.00054617698463}},
        // No difference: the weight floor 0.001.
        {{4, 4}, 4, 1, 2, 0.5, 0.001, 0.001, {4.0, 4.001}},
    };
    CNewSmoothing filter;
    for (const Case& c : cases) {
        filter.scale = c.scale;
        filter.shapeA = c.a;
        filter.shapeB = c.b;
        double px = c.previous.x, py = c.previous.y;
        filter.Update(c.x, c.x + 1.0, &px, &py, 60, 60);
        EXPECT_NEAR(filter.LastWeightX(), c.weightX, 2e-6);
        EXPECT_NEAR(filter.LastWeightY(), c.weightY, 2e-6);
        EXPECT_NEAR(px, c.expect.x, 1e-5);
        EXPECT_NEAR(py, c.expect.y, 1e-5);
    }
}

TEST(CSmoothing, RunningAverageUsesTheRatesAsFactors) {
    CSmoothingBank bank;
    bank.current = CSmoothingBank::kRunningAverage;
    bank.rateX = 0.5;
    bank.rateY = 0.9;
    ExpectSequence(bank, {{10, 20, 5.0, 2.0}, {10, 20, 7.5, 3.8}}, 1e-12);
    bank.Update(0, 0, 0.0, 1.0);  // explicit rates: x follows, y holds
    EXPECT_DOUBLE_EQ(bank.outputX, 0.0);
    EXPECT_NEAR(bank.outputY, 3.8, 1e-12);
    bank.Reset(-4, 4);
    bank.Update(100, 100, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(bank.outputX, -4.0);
    EXPECT_DOUBLE_EQ(bank.outputY, 4.0);
}

TEST(CSmoothing, KalmanFollowsTheHandComputedSequence) {
    // Per coordinate: P' = P + Q (Q from the previous update), K = P' / (P' +
    // 0.1), s += K (z - s), P = (1 - K) P'; Q = I(2, 0.5; |s - z|) / 100.
    CSmoothingBank bank;
    bank.current = CSmoothingBank::kKalman;
    EXPECT_STREQ(bank.CurrentFilter()->Name(), "Kalman");
    ExpectSequence(bank,
                   {{1, 0.5, 0.5, 0.25},
                    {1, 0.5, 0.6875, 0.33461360620562575},
                    {1, 0.5, 0.7746304818151479, 0.3766717991448208},
                    {1.2, 0.5, 0.868443254823364, 0.40176110911948815},
                    {1.2, 3.0, 0.9301383198897529, 0.8420496483501432},
                    {1.2, 3.0, 0.9733711291553626, 1.300099053848762}},
                   1e-5);
}

TEST(CSmoothing, KalmanFollowsAStepAndSettles) {
    CSmoothingBank bank;
    bank.current = CSmoothingBank::kKalman;
    for (int i = 0; i < 200; ++i) bank.Update(0, 0);
    ASSERT_NEAR(bank.outputX, 0.0, 1e-6);

    double previous = bank.outputX;
    int frames = 0;
    while (std::fabs(bank.outputX - 10.0) > 0.05 && frames < 200) {
        bank.Update(10, 0);
        EXPECT_GE(bank.outputX, previous - 1e-6) << "a step is followed without turning back";
        EXPECT_LE(bank.outputX, 10.0 + 1e-3);
        previous = bank.outputX;
        ++frames;
    }
    EXPECT_LT(frames, 200) << "the step is reached";
    for (int i = 0; i < 200; ++i) bank.Update(10, 0);
    EXPECT_NEAR(bank.outputX, 10.0, 0.05);
    const double settled = bank.outputX;
    bank.Update(10.01, 0);  // a small jitter barely moves a settled filter
    EXPECT_NEAR(bank.outputX, settled, 0.005);
    EXPECT_NEAR(bank.outputY, 0.0, 1e-6);
}

TEST(CSmoothing, KalmanResetRestartsAtTheValue) {
    CSmoothingBank bank;
    bank.current = CSmoothingBank::kKalman;
    for (int i = 0; i < 50; ++i) bank.Update(3, 4);
    bank.Reset(-8, 9);
    EXPECT_EQ(bank.outputX, -8.0);
    EXPECT_EQ(bank.outputY, 9.0);
    bank.Update(-8, 9);
    EXPECT_NEAR(bank.outputX, -8.0, 1e-5);
    EXPECT_NEAR(bank.outputY, 9.0, 1e-5);
}

// Two banks of each kind updated alternately end where a bank fed one of the
// two sequences alone ends: filters keep all of their state in themselves.
TEST(CSmoothingBank, FiltersUpdatedAlternatelyDoNotInfluenceEachOther) {
    for (int kind = 0; kind < CSmoothingBank::kFilterCount; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        CSmoothingBank a, b, alone;
        a.current = b.current = alone.current = kind;
        if (kind == CSmoothingBank::kRunningAverage) a.rateX = a.rateY = b.rateX = b.rateY =
            alone.rateX = alone.rateY = 0.7;
        for (int i = 0; i < 40; ++i) {
            const double t = i * 0.3;
            a.Update(5 + std::sin(t) * (i % 7), 3 - 0.2 * i);
            alone.Update(5 + std::sin(t) * (i % 7), 3 - 0.2 * i);
            b.Update(100 - 3 * i, std::cos(t) * 40);
            EXPECT_EQ(a.outputX, alone.outputX);
            EXPECT_EQ(a.outputY, alone.outputY);
        }
    }
}

TEST(CSmoothingBank, RatesAndIndexes) {
    CSmoothingBank bank;
    EXPECT_EQ(bank.current, CSmoothingBank::kDefault);
    EXPECT_EQ(bank.rateX, 60.0);
    EXPECT_EQ(bank.rateY, 60.0);
    for (int i = 0; i < CSmoothingBank::kFilterCount; ++i) {
        EXPECT_EQ(bank.Filter(i)->base, 2.0);
        EXPECT_EQ(bank.Filter(i)->scale, 1.0);
    }
    EXPECT_STREQ(bank.Filter(CSmoothingBank::kNew)->Name(), "Default");
    EXPECT_STREQ(bank.Filter(CSmoothingBank::kRunningAverage)->Name(), "Running Average");

    // -1 stands for the bank's own rate: the QX kind with rate 60 blends a
    // difference of 2, an explicit rate of 1 passes it.
    bank.current = CSmoothingBank::kQx;
    bank.Reset(10, 10);
    bank.Update(12, 12, -1, 1);
    EXPECT_NEAR(bank.outputX, 10.019339473207898, 1e-9);
    EXPECT_EQ(bank.outputY, 12.0);

    // An index outside the filters leaves the output alone.
    bank.current = 7;
    bank.Update(99, 99);
    EXPECT_NEAR(bank.outputX, 10.019339473207898, 1e-9);
    EXPECT_EQ(bank.Filter(-1), nullptr);
}

// I(a, b; t) by Simpson's rule on u = v^2 (which removes the singularity at 0
// for a >= 0.5), divided by the complete beta from the C library's lgamma.
double IntegratedIncompleteBeta(double a, double b, double t) {
    const int n = 20000;
    const double upper = std::sqrt(t);
    const double h = upper / n;
    auto f = [&](double v) {
        return 2.0 * std::pow(v, 2 * a - 1) * std::pow(1 - v * v, b - 1);
    };
    double sum = f(0) + f(upper);
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4 : 2) * f(i * h);
    const double complete = std::exp(std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b));
    return sum * h / 3 / complete;
}

TEST(CSmoothing, IncompleteBetaMatchesNumericalIntegration) {
    struct Case {
        float a, b, t;
    };
    const Case cases[] = {
        {2, 0.5, 0.3},  {2, 0.5, 0.05}, {2, 0.5, 0.9}, {3, 0.5, 0.7},
        {3, 0.5, 0.99}, {0.5, 2, 0.01}, {5, 5, 0.5},   {5, 5, 0.2},
        {1, 1, 0.37},   {8, 2, 0.6},    {2, 8, 0.6},   {0.5, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "I(" << c.a << ", " << c.b << "; " << c.t << ")");
        EXPECT_NEAR(CSmoothing::IncompleteBeta(c.a, c.b, c.t),
                    IntegratedIncompleteBeta(c.a, c.b, c.t), 2e-6);
    }
}

TEST(CSmoothing, IncompleteBetaAtAndBeyondTheEnds) {
    EXPECT_EQ(CSmoothing::IncompleteBeta(2, 0.5, 0.0f), 0.0f);
    EXPECT_EQ(CSmoothing::IncompleteBeta(2, 0.5, 1.0f), 1.0f);
    EXPECT_EQ(CSmoothing::IncompleteBeta(2, 0.5, 1.5f), 0.0f);
    EXPECT_EQ(CSmoothing::IncompleteBeta(2, 0.5, -0.1f), 0.0f);
    EXPECT_EQ(CSmoothing::IncompleteBeta(2, 0.5, std::nanf("")), 0.0f);
}

}  // namespace
