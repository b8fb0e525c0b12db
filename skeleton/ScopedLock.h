#pragma once

// Holds a Core::cLock for one scope (the skeleton model's locks are cLocks:
// recursive, so a holder may take it again).

#include "core/cLock.h"

namespace SkeletonSolver {

class ScopedLock {
public:
    explicit ScopedLock(Core::cLock& lock) : mLock(&lock) { mLock->Lock(); }
    // A null lock holds nothing (a bone without a skeleton).
    explicit ScopedLock(Core::cLock* lock) : mLock(lock) {
        if (mLock != nullptr) mLock->Lock();
    }
    ~ScopedLock() {
        if (mLock != nullptr) mLock->Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Core::cLock* mLock;
};

}  // namespace SkeletonSolver
