/*
 * Exercises a first-in, first-out queue of untyped pointers. The single-threaded tests cover
 * order, emptiness and who owns the items. The timing tests bracket WaitForItem between clock
 * readings to tell a wake-up by Push from the roughly 100 ms timeout. The last test lets several
 * producers and consumers share one queue, with producer and sequence number packed into the
 * pointer value, and checks the consumers' records once all threads have joined.
 */
#include "core/cQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The result is only carried and compared, never dereferenced. A value of 0 must not be used: it
// would become null, which Pop returns for an empty queue.
void* AsItem(std::uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

TEST(cQueue, EmptyQueueHasNothing) {
    Core::cQueue queue;
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.Peek(), nullptr);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Count(), 0);
}

TEST(cQueue, PopsInPushOrder) {
    Core::cQueue queue;
    int a = 0, b = 0, c = 0;
    queue.Push(&a);
    queue.Push(&b);
    queue.Push(&c);
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.Peek(), &a);
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.Pop(), &a);
    EXPECT_EQ(queue.Pop(), &b);
    // Refilling after a partial drain keeps the order.
    queue.Push(&a);
    EXPECT_EQ(queue.Pop(), &c);
    EXPECT_EQ(queue.Pop(), &a);
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Count(), 0);
}

TEST(cQueue, DestroyingWithItemsQueuedLeavesTheItemsToTheirOwner) {
    int item = 7;
    {
        Core::cQueue queue;
        queue.Push(&item);
        queue.Push(&item);
    }
    EXPECT_EQ(item, 7);  // the leak checker verifies the nodes were freed
}

TEST(cQueue, WaitForItemTimesOutAfterAbout100ms) {
    Core::cQueue queue;
    const auto start = std::chrono::steady_clock::now();
    queue.WaitForItem();
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.099);
    EXPECT_LT(elapsed, 5.0);
}

TEST(cQueue, PushWakesItsOwnWaitAndTheWaitResetsTheSignal) {
    Core::cQueue queue;
    int item = 0;
    queue.Push(&item);
    auto start = std::chrono::steady_clock::now();
    queue.WaitForItem();
    // The limit lies below the 100 ms timeout, so passing means that the earlier Push ended the
    // wait.
    EXPECT_LT(SecondsSince(start), 0.090);

    // The signal is used up though the item is still queued.
    start = std::chrono::steady_clock::now();
    queue.WaitForItem();
    EXPECT_GE(SecondsSince(start), 0.099);
    EXPECT_EQ(queue.Pop(), &item);
}

TEST(cQueue, PushOnOneQueueDoesNotWakeAnother) {
    Core::cQueue first;
    Core::cQueue second;
    int item = 0;
    first.Push(&item);
    const auto start = std::chrono::steady_clock::now();
    second.WaitForItem();
    EXPECT_GE(SecondsSince(start), 0.099);
}

// Producers push numbered items while consumers wait and drain; every item must
// come out exactly once, and each producer's items in the order it pushed them.
TEST(cQueue, ManyProducersAndConsumersLoseAndDuplicateNothing) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 4;
    constexpr int kItemsPerProducer = 5000;
    constexpr int kTotal = kProducers * kItemsPerProducer;
    Core::cQueue queue;
    std::atomic<int> popped{0};
    // Each consumer appends only to its own inner vector and the outer one keeps its size, so the
    // records need no lock.
    std::vector<std::vector<std::uintptr_t>> received(kConsumers);

    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            // A consumer that finds nothing comes back from WaitForItem through its timeout and
            // checks the total again. It therefore ends even when the other consumers popped the
            // last items.
            while (popped.load() < kTotal) {
                queue.WaitForItem();
                while (void* item = queue.Pop()) {
                    received[c].push_back(reinterpret_cast<std::uintptr_t>(item));
                    ++popped;
                }
            }
        });
    }
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kItemsPerProducer; ++i) {
                // Item value: producer in the high part, sequence below, never 0.
                queue.Push(AsItem((static_cast<std::uintptr_t>(p + 1) << 32) | (i + 1)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::vector<int> seenCount(kTotal, 0);
    for (const auto& items : received) {
        std::vector<std::uintptr_t> lastOfProducer(kProducers, 0);
        for (std::uintptr_t value : items) {
            const int producer = static_cast<int>(value >> 32) - 1;
            const std::uintptr_t sequence = value & 0xFFFFFFFFu;
            ASSERT_GE(producer, 0);
            ASSERT_LT(producer, kProducers);
            ASSERT_GE(sequence, 1u);
            ASSERT_LE(sequence, static_cast<std::uintptr_t>(kItemsPerProducer));
            // Order can be checked only within one consumer's list, since two lists have no common
            // clock. Gaps are normal there, as other consumers took those items. The starting 0
            // lies below the first sequence number, 1.
            EXPECT_GT(sequence, lastOfProducer[producer]) << "out of order";
            lastOfProducer[producer] = sequence;
            // Gives each item its own slot: producer 1, sequence 1 lands at 1 * 5000 + 1 - 1 =
            // 5000, right behind producer 0's last slot, 4999.
            ++seenCount[producer * kItemsPerProducer + static_cast<int>(sequence) - 1];
        }
    }
    int lost = 0;
    int duplicated = 0;
    for (int count : seenCount) {
        lost += count == 0;
        duplicated += count > 1;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Count(), 0);
}

}  // namespace
