/*
 * Checks the atomic counter helpers of Core and MoCapCore and the aligned allocator.
 * Single-threaded tests fix the return values; the others let eight threads work on shared plain
 * integers through RunOnThreads and compare the final totals, which come out wrong if an update is
 * lost. The allocator tests cover alignment, size 0, freeing null and a request that must fail.
 */
#include "core/Atomic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

// The out-of-memory case asks for an impossible block; the sanitizers must then
// return null as the plain allocator does, instead of stopping the program.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

constexpr int kThreads = 8;

// Each thread gets its own copy of body, but a body that captures by reference shares the caller's
// variables. All threads are joined before the return, so the caller can then read those variables
// without atomics.
template <typename Body>
void RunOnThreads(Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(body);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST(Atomic, CoreCountersReturnTheNewValue) {
    std::int32_t counter = 0;
    EXPECT_EQ(Core::AtomicIncrement(&counter), 1);
    EXPECT_EQ(Core::AtomicIncrement(&counter), 2);
    EXPECT_EQ(Core::AtomicDecrement(&counter), 1);
    EXPECT_EQ(Core::AtomicDecrement(&counter), 0);
    EXPECT_EQ(Core::AtomicDecrement(&counter), -1);
    EXPECT_EQ(counter, -1);
}

TEST(Atomic, ConcurrentIncrementsAndDecrementsAreNotLost) {
    constexpr int kRounds = 20000;
    std::int32_t coreCounter = 0;
    std::int32_t modelCounter = 0;
    RunOnThreads([&] {
        for (int i = 0; i < kRounds; ++i) {
            Core::AtomicIncrement(&coreCounter);
            // Two steps up and one down leave 1 per round, so both counters end at 8 * 20000 =
            // 160000.
            MoCapCore::AtomicIncrement(&modelCounter);
            MoCapCore::AtomicIncrement(&modelCounter);
            MoCapCore::AtomicDecrement(&modelCounter);
        }
    });
    EXPECT_EQ(coreCounter, kThreads * kRounds);
    EXPECT_EQ(modelCounter, kThreads * kRounds);
}

// Every holder drops one reference; exactly one of them sees the count reach 0.
TEST(Atomic, ExactlyOneHolderReleasesTheLastReference) {
    constexpr int kRefsPerThread = 5000;
    std::int32_t references = kThreads * kRefsPerThread;
    std::int32_t sawZero = 0;
    RunOnThreads([&] {
        for (int i = 0; i < kRefsPerThread; ++i) {
            // The decision rests on the value this decrement returned; reading the counter again
            // could show 0 to several threads.
            if (Core::AtomicDecrement(&references) == 0) {
                Core::AtomicIncrement(&sawZero);
            }
        }
    });
    EXPECT_EQ(references, 0);
    EXPECT_EQ(sawZero, 1);
}

TEST(Atomic, CompareExchangeStoresOnlyOverTheExpectedValue) {
    std::int32_t target = 5;
    // The arguments are target, new value and expected value: 4 does not match 5, so nothing is
    // stored.
    EXPECT_FALSE(MoCapCore::AtomicCompareExchange(&target, 7, 4));
    EXPECT_EQ(target, 5);
    EXPECT_TRUE(MoCapCore::AtomicCompareExchange(&target, 7, 5));
    EXPECT_EQ(target, 7);
}

TEST(Atomic, CompareExchangeLoopCountsUnderContention) {
    constexpr int kRounds = 10000;
    std::int32_t counter = 0;
    RunOnThreads([&] {
        for (int i = 0; i < kRounds; ++i) {
            for (;;) {
                // The value is read afresh after each failed exchange, as another thread may have
                // changed it. atomic_ref keeps this read of a plain integer from racing with the
                // exchanges.
                const std::int32_t seen = std::atomic_ref<std::int32_t>(counter).load();
                if (MoCapCore::AtomicCompareExchange(&counter, seen + 1, seen)) {
                    break;
                }
            }
        }
    });
    EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(Atomic, AlignedAllocGivesUsableEightByteAlignedBlocks) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{24}, std::size_t{4096}}) {
        void* block = MoCapCore::AlignedAlloc(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
        // At least one byte even for size 0; the sanitizers catch an overrun.
        std::memset(block, 0xAB, size == 0 ? 1 : size);
        MoCapCore::AlignedFree(block);
    }
    MoCapCore::AlignedFree(nullptr);
}

TEST(Atomic, AlignedAllocWithoutMemoryThrowsBadAllocation) {
    try {
        // Half the range is still far beyond any memory, yet adding some padding to it cannot wrap
        // around to a small size.
        void* block = MoCapCore::AlignedAlloc(std::numeric_limits<std::size_t>::max() / 2);
        MoCapCore::AlignedFree(block);
        FAIL() << "an impossible allocation succeeded";
    } catch (const std::bad_alloc& error) {
        EXPECT_STREQ(error.what(), "bad allocation");
    }
}

}  // namespace
