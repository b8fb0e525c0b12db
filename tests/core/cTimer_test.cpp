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

}  // namespace
