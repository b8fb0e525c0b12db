/*
 * Checks a counted handle and a four-slot ring buffer that hands out such handles. The handle
 * tests count destructor calls through an atomic that outlives the objects, first on one thread
 * and then across several. The ring tests share a fixture whose slots point at the ints 0 to 3, so
 * a slot's value is also its index. They follow the latest and write indices through calls to
 * Publish, with and without a reader keeping a handle from Latest.
 */
#include "mocapcore/CircularBuffer.h"

#include "mocapcore/SharedHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace MoCapCore;

namespace {

// The counter lives outside the object, because it must still be readable after the object is
// gone.
struct Counted {
    explicit Counted(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    ~Counted() { destroyed->fetch_add(1); }
    std::atomic<int>* destroyed;
    int value = 0;
};

TEST(SharedHandle, TheLastHandleDestroysAnOwnedObjectOnce) {
    std::atomic<int> destroyed{0};
    {
        // The count goes from 1 here to 2 with b and 3 with c, then back to 2 when b lets go.
        // Leaving the block drops a and c, and the object dies with the last of them.
        SharedHandle<Counted> a(new Counted(&destroyed), true);
        SharedHandle<Counted> b = a;
        EXPECT_EQ(a.Count(), 2);
        SharedHandle<Counted> c;
        c = b;
        EXPECT_EQ(a.Count(), 3);
        b.Release();
        EXPECT_FALSE(b);
        EXPECT_EQ(a.Count(), 2);
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);

    // Not owned: never destroyed by the handles.
    Counted kept(&destroyed);
    { SharedHandle<Counted> d(&kept, false), e = d; }
    // kept is a local, so its own destructor adds to the counter only when the test ends, after
    // this check. destroyed is declared earlier and so outlives it.
    EXPECT_EQ(destroyed.load(), 1);

    SharedHandle<Counted> none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_GE(none.Count(), 1);
}

TEST(SharedHandle, CopiesAndReleasesOnManyThreadsDestroyExactlyOnce) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> destroyed{0};
        std::vector<std::thread> threads;
        {
            SharedHandle<Counted> origin(new Counted(&destroyed), true);
            for (int t = 0; t < 4; ++t) {
                // The capture copies the handle on the spawning thread, before origin leaves its
                // block. Each worker therefore holds its own reference, and whichever handle goes
                // last destroys the object.
                threads.emplace_back([copy = origin] {
                    for (int i = 0; i < 500; ++i) {
                        SharedHandle<Counted> again = copy;
                        SharedHandle<Counted> more = again;
                        more.Release();
                    }
                });
            }
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(destroyed.load(), 1);
    }
}

class BufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        int* objects[4] = {&values[0], &values[1], &values[2], &values[3]};
        // False leaves ownership with the fixture: the slots are members of an array and must not
        // be deleted.
        buffer.SetSlots(objects, false);
    }
    int values[4] = {0, 1, 2, 3};
    CircularBuffer<int, 4> buffer;
};

TEST_F(BufferTest, PublishWalksTheRingWhenNothingIsHeld) {
    EXPECT_EQ(buffer.WriteIndex(), 1);
    EXPECT_EQ(buffer.LatestIndex(), 0);
    // Each row is the latest index, then the write index. Publishing turns the write slot into the
    // latest, and 3 wraps round to 0.
    const int expected[][2] = {{1, 2}, {2, 3}, {3, 0}, {0, 1}};
    for (const auto& e : expected) {
        buffer.Publish();
        EXPECT_EQ(buffer.LatestIndex(), e[0]);
        EXPECT_EQ(buffer.WriteIndex(), e[1]);
        EXPECT_EQ(buffer.Latest().Get(), &values[e[0]]);
        EXPECT_EQ(buffer.WriteSlot().Get(), &values[e[1]]);
    }
}

TEST_F(BufferTest, AHeldSlotIsSkipped) {
    buffer.Publish();  // latest 1, write 2
    SharedHandle<int> held = buffer.Latest();
    ASSERT_EQ(held.Get(), &values[1]);
    buffer.Publish();  // latest 2, write 3
    buffer.Publish();  // latest 3, write 0
    ASSERT_EQ(buffer.LatestIndex(), 3);
    ASSERT_EQ(buffer.WriteIndex(), 0);
    // Slot 0 becomes the latest. The next write slot would be 1, but held still refers to it, so
    // writing moves on to 2.
    buffer.Publish();
    EXPECT_EQ(buffer.LatestIndex(), 0);
    EXPECT_EQ(buffer.WriteIndex(), 2);
    EXPECT_EQ(*held, 1);
}

TEST_F(BufferTest, PublishWaitsUntilAReaderLetsGo) {
    buffer.Publish();  // latest 1, write 2
    SharedHandle<int> first = buffer.Latest();
    buffer.Publish();  // latest 2, write 3
    SharedHandle<int> second = buffer.Latest();
    buffer.Publish();  // latest 3, write 0: slots 1 and 2 held
    std::atomic<bool> done{false};
    std::thread producer([&] {
        buffer.Publish();
        done.store(true);
    });
    EXPECT_FALSE(done.load());
    // This frees slot 2, where the producer's Publish ends up, while first still keeps slot 1 and
    // its value.
    second.Release();
    producer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(buffer.LatestIndex(), 0);
    EXPECT_EQ(buffer.WriteIndex(), 2);
    EXPECT_EQ(*first, 1);
}

}  // namespace
