#include "core/CriticalSection.h"

#include "core/cEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, OtherThreadEntersOnlyAfterTheLastLeave) {
    MoCapCore::CriticalSection section;
    section.Enter();
    section.Enter();
    section.Leave();

    Core::cEvent entered;
    std::atomic<bool> inside{false};
    std::thread other([&] {
        section.Enter();
        inside = true;
        entered.Set();
        section.Leave();
    });
    // Still held once: the other thread must not get in. A broken section can
    // only slip through this window, never make a correct one fail.
    EXPECT_FALSE(entered.Wait(50));
    EXPECT_FALSE(inside.load());

    section.Leave();
    EXPECT_TRUE(entered.Wait(10000));
    other.join();
    EXPECT_TRUE(inside.load());
}

TEST(CriticalSection, GuardsACounterAgainstConcurrentIncrements) {
    constexpr int kThreads = 8;
    constexpr int kIncrements = 20000;
    MoCapCore::CriticalSection section;
    long counter = 0;  // guarded by section
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                section.Enter();
                const long seen = counter;
                section.Enter();
                counter = seen + 1;
                section.Leave();
                section.Leave();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kIncrements);
}

TEST(SectionGuard, HoldsTheSectionForItsScopeAndLeavesWhenAnExceptionEndsIt) {
    MoCapCore::CriticalSection section;
    Core::cEvent entered;
    std::thread other;
    try {
        MoCapCore::SectionGuard outer(section);
        {
            // A nested guard leaves only its own entry.
            MoCapCore::SectionGuard inner(section);
        }
        other = std::thread([&] {
            MoCapCore::SectionGuard guard(section);
            entered.Set();
        });
        // A broken guard can only slip through this window, never make a correct
        // one fail.
        EXPECT_FALSE(entered.Wait(50));
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(entered.Wait(10000));
    other.join();
}

}  // namespace
