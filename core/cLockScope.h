#pragma once

// Holds a cLock for the scope it lives in: locks it when made, unlocks it when
// destroyed.
//
// Threads: any; it lives on the thread that takes the lock.

#include "core/cLock.h"

namespace Core {

class TARVEX_SCOPED_CAPABILITY cLockScope {
public:
    explicit cLockScope(cLock& lock) TARVEX_ACQUIRE(lock) : mLock(lock) { mLock.Lock(); }
    ~cLockScope() TARVEX_RELEASE() { mLock.Unlock(); }
    cLockScope(const cLockScope&) = delete;
    cLockScope& operator=(const cLockScope&) = delete;

private:
    cLock& mLock;
};

// As cLockScope for a lock that may be absent: with null it holds nothing.
// The analysis cannot follow a lock taken on one path only: members guarded by
// a lock held this way are not checked.
class cOptionalLockScope {
public:
    explicit cOptionalLockScope(cLock& lock) TARVEX_NO_THREAD_SAFETY_ANALYSIS : mLock(&lock) { mLock->Lock(); }
    explicit cOptionalLockScope(cLock* lock) TARVEX_NO_THREAD_SAFETY_ANALYSIS : mLock(lock) {
        if (mLock != nullptr) mLock->Lock();
    }
    ~cOptionalLockScope() TARVEX_NO_THREAD_SAFETY_ANALYSIS {
        if (mLock != nullptr) mLock->Unlock();
    }
    cOptionalLockScope(const cOptionalLockScope&) = delete;
    cOptionalLockScope& operator=(const cOptionalLockScope&) = delete;

private:
    cLock* mLock;
};

}  // namespace Core
