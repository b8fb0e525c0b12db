#pragma once

// Hands complete objects (frames of markers) from one producing thread to any
// number of readers. Each of the N slots holds one object through a shared
// handle; a slot is free when only the buffer holds it (count 1). The producer
// fills the slot at the write index and publishes it; readers take the slot at
// the latest index and keep the handle as long as they read the object. A slot
// is never rewritten while a reader still holds it: the producer moves on only
// to a slot that is neither the latest nor held, and waits (1 ms steps) while
// readers hold all of them.
//
// Threads: SetSlots before use. WriteSlot, WithWriteIndex and Publish are the
// producer's (they take the buffer's lock; Publish waits under it). Latest is
// for readers on any thread and takes no lock.

#include "core/CriticalSection.h"
#include "mocapcore/SharedHandle.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace MoCapCore {

template <class T, int N = 4>
class CircularBuffer {
    static_assert(N >= 3, "a buffer needs a slot to write, a latest one and a spare");

public:
    CircularBuffer() = default;
    virtual ~CircularBuffer() = default;

    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    // Each slot gets a new handle {count 1, owns, objects[i]}, releasing the
    // handle it had.
    void SetSlots(T* const (&objects)[N], bool owns) {
        SectionGuard guard(mLock);
        for (int i = 0; i < N; ++i) mSlots[i] = SharedHandle<T>(objects[i], owns);
    }

    // A handle to the slot being filled.
    SharedHandle<T> WriteSlot() {
        SectionGuard guard(mLock);
        return mSlots[mWrite.load()];
    }

    // Runs fn(write index, object) under the buffer's lock, so that a Publish of
    // another thread cannot move the write index meanwhile.
    template <class Fn>
    decltype(auto) WithWriteIndex(Fn&& fn) {
        SectionGuard guard(mLock);
        const int index = mWrite.load();
        return fn(index, mSlots[index].Get());
    }

    // A handle to the latest published object. The handle is taken before the
    // slot is checked again: a slot that stopped being the latest in between
    // may be about to be rewritten, so the reader lets it go and tries again.
    SharedHandle<T> Latest() const {
        for (;;) {
            const int index = mLatest.load();
            SharedHandle<T> handle = mSlots[index];
            if (mLatest.load() == index) return handle;
        }
    }

    // The written slot becomes the latest; the producer moves on to the first
    // free slot after it (in ring order) that is not the latest.
    void Publish() {
        SectionGuard guard(mLock);
        const int write = mWrite.load();
        const int latest = mLatest.load();
        for (;;) {
            for (int step = 1; step < N; ++step) {
                const int candidate = (write + step) % N;
                if (candidate == latest) continue;
                if (mSlots[candidate].Count() == 1) {
                    mLatest.store(write);
                    mWrite.store(candidate);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int WriteIndex() const { return mWrite.load(); }
    int LatestIndex() const { return mLatest.load(); }

private:
    SharedHandle<T> mSlots[N];
    std::atomic<int> mWrite{1};
    std::atomic<int> mLatest{0};
    mutable CriticalSection mLock;
};

}  // namespace MoCapCore
