/*
 * Checks that a lazily created per-type instance is built once under contention, can be deleted
 * and built again, and can still be created after its constructor has thrown. The test types count
 * constructor runs in static counters, and the tests compare those counts with the pointers
 * Instance() returns. Counters and instance pointers last for the whole process, so tests that
 * share a type also share its state.
 */
#include "core/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each test uses its own singleton type: the instance pointer is per type.

class Contended : public CameraLibrary::Singleton<Contended> {
public:
    static inline std::atomic<int> sConstructions{0};

    Contended() {
        ++sConstructions;
        // Widen the window in which other threads find the pointer still null.
        for (int i = 0; i < 2000; ++i) {
            std::this_thread::yield();
        }
        // Set last, after the yields, so a thread handed the pointer before construction finished
        // could read 0 here instead of 42.
        mValue = 42;
    }
    int Value() const { return mValue; }

private:
    int mValue = 0;
};

TEST(Singleton, ConcurrentFirstCallsCreateOneCompleteInstance) {
    constexpr int kThreads = 16;
    std::latch gate(kThreads);
    std::vector<Contended*> seen(kThreads, nullptr);
    std::vector<int> values(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Holds the threads until all 16 have arrived, so that their first calls to Instance()
            // overlap.
            gate.arrive_and_wait();
            Contended* instance = Contended::Instance();
            // Each thread writes only its own element, and the main thread reads them after the
            // joins, so the vectors need no lock.
            seen[t] = instance;
            values[t] = instance->Value();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(Contended::sConstructions.load(), 1);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(values[t], 42);
    }
    EXPECT_EQ(Contended::Instance(), seen[0]);
}

class Deletable : public CameraLibrary::Singleton<Deletable> {
public:
    static inline int sConstructions = 0;
    Deletable() { ++sConstructions; }
};

TEST(Singleton, DeletingTheInstanceLetsTheNextCallCreateAnother) {
    Deletable* first = Deletable::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Deletable::Instance(), first);
    // The exact count holds only if no Deletable was constructed earlier in the process.
    EXPECT_EQ(Deletable::sConstructions, 1);

    delete first;
    Deletable* second = Deletable::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Deletable::sConstructions, 2);
    delete second;
}

TEST(Singleton, DestroyingAnotherObjectOfTheTypeKeepsTheInstance) {
    Deletable* instance = Deletable::Instance();
    { Deletable unrelated; }
    EXPECT_EQ(Deletable::Instance(), instance);
    delete instance;
}

class FailsOnce : public CameraLibrary::Singleton<FailsOnce> {
public:
    static inline int sAttempts = 0;
    FailsOnce() {
        // The counter goes up before the throw, so the failed attempt counts as 1 and the retry as
        // 2.
        if (++sAttempts == 1) {
            throw std::runtime_error("first construction fails");
        }
    }
};

TEST(Singleton, FailedConstructionReleasesTheLockAndIsRetried) {
    EXPECT_THROW(FailsOnce::Instance(), std::runtime_error);

    // From another thread: a creation lock left held would block it.
    std::promise<FailsOnce*> created;
    std::future<FailsOnce*> result = created.get_future();
    std::thread other([&created] { created.set_value(FailsOnce::Instance()); });
    // A bounded wait turns a lock that is still held into a test failure instead of a hang.
    const bool finished = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        other.detach();
        FAIL() << "Instance blocked after a failed construction";
    }
    other.join();
    FailsOnce* instance = result.get();
    EXPECT_NE(instance, nullptr);
    EXPECT_EQ(FailsOnce::sAttempts, 2);
    EXPECT_EQ(FailsOnce::Instance(), instance);
}

}  // namespace
