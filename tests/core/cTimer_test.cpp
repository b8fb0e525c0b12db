#include "core/cTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(cTimer, ElapsedFollowsTheClockAndRestartStartsAgain) {
    Core::cTimer timer;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double elapsed = timer.Elapsed();
    const double clock =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 0.030);
    // The timer was started before the reference clock and read before it.
    EXPECT_LE(elapsed, clock + 0.001);

    timer.Restart();
    EXPECT_LT(timer.Elapsed(), elapsed);
    EXPECT_GE(timer.Elapsed(), 0.0);
}

TEST(cTimer, CounterAndFrequencyGiveSeconds) {
    const std::int64_t before = Core::cTimer::Counter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds =
        static_cast<double>(Core::cTimer::Counter() - before) / Core::cTimer::Frequency();
    EXPECT_GE(seconds, 0.020);
    EXPECT_LT(seconds, 10.0);
}

// One reading of the clock serves several timers: each measures it from its
// own start, and a restart at the reading makes it that timer's start.
TEST(cTimer, OneCounterReadingServesSeveralTimers) {
    Core::cTimer older;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Core::cTimer newer;
    const std::int64_t now = Core::cTimer::Counter();
    const std::int64_t second = Core::cTimer::Frequency();
    EXPECT_GE(older.ElapsedAt(now) - newer.ElapsedAt(now), 0.020);
    EXPECT_DOUBLE_EQ(older.ElapsedAt(now + second) - older.ElapsedAt(now), 1.0);

    older.RestartAt(now);
    EXPECT_EQ(older.ElapsedAt(now), 0.0);
    EXPECT_DOUBLE_EQ(older.ElapsedAt(now + second / 4), 0.25);
    EXPECT_GE(older.Elapsed(), 0.0);
}

}  // namespace
