#pragma once

// A recursive critical section with an advisory "held" flag. Every locked list
// and every singleton's creation uses one.
//
// Recursion: a thread that holds the lock may Lock (or TryLock) it again and must
// Unlock it as often as it entered.
//
// The held flag is advisory only: Lock raises it before it blocks and Unlock
// lowers it before it leaves, so while several threads contend it tells at best
// that some thread holds or wants the lock. Never decide ownership from it.

#include "core/ThreadSafety.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Core {

class TARVEX_CAPABILITY("mutex") cLock {
public:
    // Allocates the critical section; held is false.
    cLock();
    ~cLock();

    cLock(const cLock&) = delete;
    cLock& operator=(const cLock&) = delete;

    // Raises held, then enters the critical section, blocking until it is free.
    void Lock() TARVEX_ACQUIRE();
    // Lowers held, then leaves the critical section once. Only the thread that
    // entered may leave.
    void Unlock() TARVEX_RELEASE();
    // Enters without blocking. held becomes the result. True when entered
    // (always true for the thread that already holds the lock).
    bool TryLock() TARVEX_TRY_ACQUIRE(true);

    // The advisory held flag (see above).
    bool IsHeld() const { return mHeld.load(std::memory_order_acquire); }

private:
    std::unique_ptr<std::recursive_mutex> mSection;
    std::atomic<bool> mHeld{false};
};

}  // namespace Core
