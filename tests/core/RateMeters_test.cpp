#include "core/RateMeters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(cDataRateMeter, NeedsTwoSamples) {
    Core::cDataRateMeter meter;
    EXPECT_EQ(meter.BytesPerSecondAt(0.0), 0.0f);
    meter.AddSampleAt(0.0, 1000);
    EXPECT_EQ(meter.BytesPerSecondAt(0.0), 0.0f);
}

TEST(cDataRateMeter, SumsHeldSamplesOverTheirTimeSpan) {
    Core::cDataRateMeter meter;
    for (int i = 0; i < 5; ++i) {
        meter.AddSampleAt(0.1 * i, 1000);
    }
    // Five samples, 0.4 s between the first and the newest.
    EXPECT_NEAR(meter.BytesPerSecondAt(0.4), 5000.0 / 0.4, 0.01);

    for (int i = 5; i < 15; ++i) {
        meter.AddSampleAt(0.1 * i, 1000 * (i % 3 + 1));
    }
    // The ring holds the last ten samples, i = 5 .. 14, spanning 0.9 s.
    double bytes = 0.0;
    for (int i = 5; i < 15; ++i) {
        bytes += 1000 * (i % 3 + 1);
    }
    EXPECT_NEAR(meter.BytesPerSecondAt(1.4), bytes / 0.9, 0.01);
}

// Samples at counter readings are placed on the meter's own stopwatch: 1000
// bytes every 10 ms of counter are 100,000 bytes a second.
TEST(cDataRateMeter, SamplesAtCounterReadings) {
    Core::cDataRateMeter meter;
    const std::int64_t start = Core::cTimer::Counter();
    const std::int64_t step = Core::cTimer::Frequency() / 100;
    for (int i = 0; i < 10; ++i) meter.AddSampleAtCounter(start + i * step, 1000);
    EXPECT_NEAR(meter.BytesPerSecond(), 10000.0 / (9 * 0.01), 1.0);
}

TEST(cDataRateMeter, StaleNewestSampleGivesZero) {
    Core::cDataRateMeter meter;
    meter.AddSampleAt(1.0, 1000);
    meter.AddSampleAt(1.5, 1000);
    EXPECT_NEAR(meter.BytesPerSecondAt(2.5), 4000.0, 0.01);  // exactly 1 s old still counts
    EXPECT_EQ(meter.BytesPerSecondAt(3.0), 0.0f);            // 1.5 s old
}

TEST(cDataRateMeter, SamplesWithoutTimeBetweenThemGiveZeroNotInfinity) {
    Core::cDataRateMeter meter;
    meter.AddSampleAt(2.0, 500);
    meter.AddSampleAt(2.0, 500);
    EXPECT_EQ(meter.BytesPerSecondAt(2.0), 0.0f);
}

TEST(cDataRateMeter, OwnStopwatchTimesTheSamples) {
    Core::cDataRateMeter meter;
    meter.AddSample(1000);
    meter.AddSample(1000);
    const float rate = meter.BytesPerSecond();
    EXPECT_GT(rate, 0.0f);
    EXPECT_TRUE(std::isfinite(rate));
}

// Feeds one count every period seconds from `from` for `count` events; returns
// the time of the last event.
template <typename Meter>
double Feed(Meter& meter, double from, double period, int count) {
    double t = from;
    for (int i = 0; i < count; ++i) {
        t = from + period * i;
        meter.AddCountAt(t, 1);
    }
    return t;
}

TEST(cFrameRateMeter, NewMeterReportsZero) {
    Core::cFrameRateMeter meter;
    EXPECT_EQ(meter.Rate(), 0.0f);
}

TEST(cFrameRateMeter, OneCountEvery10msGives100) {
    Core::cFrameRateMeter meter;
    Feed(meter, 0.0, 0.010, 5);  // two bins of 20 ms closed
    EXPECT_NEAR(meter.Rate(), 100.0, 0.5);
    Feed(meter, 0.05, 0.010, 200);
    EXPECT_NEAR(meter.Rate(), 100.0, 0.01);
}

TEST(cFrameRateMeter, BinClosesOnlyStrictlyAfterItsLength) {
    Core::cFrameRateMeter meter;
    meter.AddCountAt(0.014, 1);
    EXPECT_EQ(meter.Rate(), 0.0f);
    meter.AddCountAt(0.0145, 1);
    // One closed bin: 1 count over 0.0145 s, plus 38 empty bins of 1e-6 s.
    EXPECT_NEAR(meter.Rate(), 1.0 / (0.0145 + 38e-6), 1e-3);
}

TEST(cFrameRateMeter, ResetForgetsTheBins) {
    Core::cFrameRateMeter meter;
    Feed(meter, 0.0, 0.010, 100);
    ASSERT_GT(meter.Rate(), 0.0f);
    meter.Reset();
    EXPECT_EQ(meter.Rate(), 0.0f);
    Feed(meter, 0.0, 0.010, 5);
    EXPECT_NEAR(meter.Rate(), 100.0, 0.5);
}

TEST(cRateMeter, OneCountEvery50msGives20) {
    Core::cRateMeter meter;
    Feed(meter, 0.0, 0.050, 100);
    EXPECT_NEAR(meter.Rate(), 20.0, 0.01);
}

// The number of closed bins sets how long an old rate lingers: after a switch to
// events slower than the bin length (each event then closes one bin) the old rate
// is gone after one more event than there are closed bins, and not before (the
// first slow event closes a bin that still holds fast counts).
struct WindowCase {
    const char* name;
    double fastPeriod;
    double slowPeriod;
    int closedBins;
};

template <typename Meter>
void CheckWindow(const WindowCase& c) {
    Meter meter;
    const double last = Feed(meter, 0.0, c.fastPeriod, 500);
    const double slowRate = 1.0 / c.slowPeriod;
    double t = last;
    for (int i = 1; i <= c.closedBins + 1; ++i) {
        t += c.slowPeriod;
        meter.AddCountAt(t, 1);
        if (i == c.closedBins) {
            // The oldest closed bin still holds the last fast counts.
            EXPECT_GT(std::fabs(meter.Rate() - slowRate), slowRate * 5e-3)
                << c.name << ": old bins dropped too soon";
        }
    }
    EXPECT_NEAR(meter.Rate(), slowRate, slowRate * 1e-3) << c.name;
}

TEST(RateMeterWindow, FrameRateMeterAveragesOver39Bins) {
    CheckWindow<Core::cFrameRateMeter>({"frame rate", 0.010, 0.020, 39});
}

TEST(RateMeterWindow, RateMeterAveragesOver9Bins) {
    CheckWindow<Core::cRateMeter>({"rate", 0.050, 0.300, 9});
}

}  // namespace
