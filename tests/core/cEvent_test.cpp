#include "core/cEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(cEvent, WaitOnSignalledEventReturnsTrueAndResetsIt) {
    Core::cEvent event;
    event.Set();
    event.Set();  // manual reset: a second Set changes nothing
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

TEST(cEvent, TimedOutWaitReturnsFalseAfterTheTime) {
    Core::cEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(50));
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.049);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_FALSE(event.Wait(0));
}

TEST(cEvent, EventsAreIndependent) {
    Core::cEvent first;
    Core::cEvent second;
    first.Set();
    EXPECT_FALSE(second.Wait(20));
    EXPECT_TRUE(first.Wait(0));
}

// Two threads hand the turn back and forth; a lost wake-up or a Wait that misses
// a Set shows as a false Wait.
TEST(cEvent, PingPongBetweenThreadsLosesNoSignal) {
    constexpr int kRounds = 2000;
    Core::cEvent ping;
    Core::cEvent pong;
    int answered = 0;
    std::thread responder([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.Wait(10000)) {
                return;
            }
            ++answered;
            pong.Set();
        }
    });
    int completed = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        if (!pong.Wait(10000)) {
            break;
        }
        ++completed;
    }
    responder.join();
    EXPECT_EQ(completed, kRounds);
    EXPECT_EQ(answered, kRounds);
}

}  // namespace
