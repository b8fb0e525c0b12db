/*
 * Checks a pool of ten buffer indices that move between a free side and a ready ring. An index
 * goes round from TakeFree to PushReady, then PopReady, then ReturnFree. The single-threaded tests
 * fix the order of each side and what happens to bad, repeated or surplus indices. The last test
 * runs the whole round from eight threads and looks for an index that has two holders or has gone
 * missing.
 */
#include "core/cBufferIndexPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Takes until the pool refuses and gives nothing back, so the free side is empty afterwards. The
// order of the result is the order in which the pool handed the indices out.
std::vector<int> TakeAll(Core::cBufferIndexPool& pool) {
    std::vector<int> taken;
    std::int32_t index = -1;
    while (pool.TakeFree(index)) {
        taken.push_back(index);
    }
    return taken;
}

TEST(cBufferIndexPool, HandsOutNineDownToZeroAfterReset) {
    const std::vector<int> expected = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    Core::cBufferIndexPool pool;
    EXPECT_EQ(TakeAll(pool), expected);
    // A failed take must leave the caller's variable as it was; 42 is no valid index, so a stray
    // write would show.
    std::int32_t index = 42;
    EXPECT_FALSE(pool.TakeFree(index));
    EXPECT_EQ(index, 42);

    pool.PushReady(4);
    // Index 4 is still in the ready ring here. Reset must both empty that ring and refill the free
    // side in its starting order.
    pool.Reset();
    EXPECT_EQ(pool.ReadyCount(), 0);
    EXPECT_FALSE(pool.PopReady(index));
    EXPECT_EQ(TakeAll(pool), expected);
}

TEST(cBufferIndexPool, ReadyRingIsFirstInFirstOutAcrossWrapAround) {
    Core::cBufferIndexPool pool;
    std::int32_t index = -1;
    pool.PushReady(3);
    pool.PushReady(5);
    pool.PushReady(7);
    for (int expected : {3, 5, 7}) {
        ASSERT_TRUE(pool.PopReady(index));
        EXPECT_EQ(index, expected);
    }
    EXPECT_FALSE(pool.PopReady(index));

    // 25 more pushes and pops, three in flight, run the ring positions around.
    int nextIn = 0;
    int nextOut = 0;
    for (; nextIn < 3; ++nextIn) {
        pool.PushReady(nextIn % 10);
    }
    // Three pushes came first and each turn pops one and pushes one, so 28 pushes stand against 25
    // pops and three entries remain.
    for (; nextOut < 25; ++nextOut) {
        ASSERT_TRUE(pool.PopReady(index));
        EXPECT_EQ(index, nextOut % 10);
        pool.PushReady(nextIn++ % 10);
    }
    EXPECT_EQ(pool.ReadyCount(), 3);
}

TEST(cBufferIndexPool, ReturningAFreeIndexAgainChangesNothing) {
    Core::cBufferIndexPool pool;
    std::int32_t first = -1;
    std::int32_t second = -1;
    ASSERT_TRUE(pool.TakeFree(first));
    ASSERT_TRUE(pool.TakeFree(second));
    EXPECT_EQ(pool.FreeCount(), 8);
    // After a reset the first two indices taken are 9 and 8. Returning 9 raises the count from 8
    // to 9; returning it again, or returning 3, which was not taken, must not add a second copy.
    pool.ReturnFree(first);
    EXPECT_EQ(pool.FreeCount(), 9);
    pool.ReturnFree(first);
    pool.ReturnFree(3);
    EXPECT_EQ(pool.FreeCount(), 9);

    pool.ReturnFree(second);
    const std::vector<int> all = TakeAll(pool);
    EXPECT_EQ(all.size(), 10u);
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), 10u);
}

TEST(cBufferIndexPool, OutOfRangeIndicesAndFullRingPushesAreIgnored) {
    Core::cBufferIndexPool pool;
    // Valid indices are 0 to 9, so 10 is the first one past the end.
    for (std::int32_t bad : {-1, 10, 1000}) {
        pool.ReturnFree(bad);
        pool.PushReady(bad);
    }
    EXPECT_EQ(pool.FreeCount(), 10);
    EXPECT_EQ(pool.ReadyCount(), 0);

    for (int i = 0; i < 10; ++i) {
        pool.PushReady(i);
    }
    pool.PushReady(5);  // the ring is full
    EXPECT_EQ(pool.ReadyCount(), 10);
    std::int32_t index = -1;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(pool.PopReady(index));
        EXPECT_EQ(index, i);
    }
    EXPECT_FALSE(pool.PopReady(index));
}

// Producers take free indices and push them ready; consumers pop them and return
// them. An index handed to two users at once, or lost, shows up here.
TEST(cBufferIndexPool, ProducersAndConsumersNeverShareOrLoseAnIndex) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 4;
    constexpr int kFillsPerProducer = 3000;
    constexpr int kTotal = kProducers * kFillsPerProducer;
    Core::cBufferIndexPool pool;
    // One flag per index, 1 while a thread holds it. The exchange in hold sets the flag and reads
    // the old value in one step, so two threads holding the same index cannot both see 0.
    std::atomic<int> holders[Core::cBufferIndexPool::kCapacity] = {};
    std::atomic<int> shared{0};
    std::atomic<int> outOfRange{0};
    std::atomic<int> consumed{0};

    // The range is checked first because the index is then used to address holders.
    auto hold = [&](std::int32_t index) {
        if (index < 0 || index >= Core::cBufferIndexPool::kCapacity) {
            ++outOfRange;
            return false;
        }
        if (holders[index].exchange(1) != 0) {
            ++shared;
        }
        return true;
    };
    auto release = [&](std::int32_t index) { holders[index].store(0); };

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&] {
            int filled = 0;
            while (filled < kFillsPerProducer) {
                std::int32_t index = -1;
                if (!pool.TakeFree(index)) {
                    std::this_thread::yield();
                    continue;
                }
                if (hold(index)) {
                    // The flag has to drop before the index is passed on. Otherwise the next
                    // thread could receive the index, still find 1 and count a sharing that did
                    // not happen.
                    release(index);
                    pool.PushReady(index);
                }
                ++filled;
            }
        });
    }
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&] {
            while (consumed.load() < kTotal) {
                std::int32_t index = -1;
                if (!pool.PopReady(index)) {
                    std::this_thread::yield();
                    continue;
                }
                if (hold(index)) {
                    release(index);
                    pool.ReturnFree(index);
                }
                ++consumed;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(shared.load(), 0);
    EXPECT_EQ(outOfRange.load(), 0);
    EXPECT_EQ(consumed.load(), kTotal);
    EXPECT_EQ(pool.ReadyCount(), 0);
    // With the threads joined and the ready ring empty, all ten indices must be back on the free
    // side. The set removes duplicates, so ten distinct values are needed.
    const std::vector<int> left = TakeAll(pool);
    EXPECT_EQ(std::set<int>(left.begin(), left.end()).size(), 10u);
}

}  // namespace
