#pragma once

// Holds a cLock for the scope it lives in: locks it when made, unlocks it when
// destroyed.
//
// Threads: any; it lives on the thread that takes the lock.

#include "core/cLock.h"

namespace Core {

class cLockScope {
public:
    explicit cLockScope(cLock& lock) : mLock(lock) { mLock.Lock(); }
    ~cLockScope() { mLock.Unlock(); }
    cLockScope(const cLockScope&) = delete;
    cLockScope& operator=(const cLockScope&) = delete;

private:
    cLock& mLock;
};

// As cLockScope for a lock that may be absent: with null it holds nothing.
class cOptionalLockScope {
public:
    explicit cOptionalLockScope(cLock& lock) : mLock(&lock) { mLock->Lock(); }
    explicit cOptionalLockScope(cLock* lock) : mLock(lock) {
        if (mLock != nullptr) mLock->Lock();
    }
    ~cOptionalLockScope() {
        if (mLock != nullptr) mLock->Unlock();
    }
    cOptionalLockScope(const cOptionalLockScope&) = delete;
    cOptionalLockScope& operator=(const cOptionalLockScope&) = delete;

private:
    cLock* mLock;
};

}  // namespace Core
