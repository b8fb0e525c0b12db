#include "core/cLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// These tests take the lock again while holding it and leave it on paths the
// compiler's lock analysis cannot follow (a recursive lock is more than it
// models): the analysis is off for this file alone.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace {

struct TryResult {
    bool entered;
    bool heldAfter;
};

// TryLock from a thread that does not hold the lock; leaves again when entered.
TryResult TryFromOtherThread(Core::cLock& lock) {
    TryResult result{};
    std::thread other([&] {
        result.entered = lock.TryLock();
        result.heldAfter = lock.IsHeld();
        if (result.entered) {
            lock.Unlock();
        }
    });
    other.join();
    return result;
}

TEST(cLock, RecursiveHolderKeepsOthersOutUntilLastUnlock) {
    Core::cLock lock;
    lock.Lock();
    lock.Lock();
    EXPECT_FALSE(TryFromOtherThread(lock).entered);
    lock.Unlock();
    EXPECT_FALSE(TryFromOtherThread(lock).entered);
    lock.Unlock();
    EXPECT_TRUE(TryFromOtherThread(lock).entered);
}

TEST(cLock, TryLockByHolderSucceedsAndByOtherThreadFails) {
    Core::cLock lock;
    EXPECT_FALSE(lock.IsHeld());
    lock.Lock();
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_TRUE(lock.TryLock());
    EXPECT_TRUE(lock.IsHeld());

    // The advisory flag follows the failed attempt, though this thread holds on.
    const TryResult other = TryFromOtherThread(lock);
    EXPECT_FALSE(other.entered);
    EXPECT_FALSE(other.heldAfter);

    lock.Unlock();
    lock.Unlock();
    EXPECT_FALSE(lock.IsHeld());
}

TEST(cLock, GuardsACounterAgainstConcurrentIncrements) {
    constexpr int kThreads = 8;
    constexpr int kIncrements = 20000;
    Core::cLock lock;
    long counter = 0;  // guarded by lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                lock.Lock();
                const long seen = counter;
                lock.Lock();  // re-entry inside the critical section
                counter = seen + 1;
                lock.Unlock();
                lock.Unlock();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kIncrements);
}

}  // namespace

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
