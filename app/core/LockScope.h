#pragma once

// Holds a Core::cLock for the scope it lives in.
//
// Threads: any; it lives on the thread that takes the lock.

#include "core/cLock.h"

class cLockScope {
public:
    explicit cLockScope(Core::cLock& lock) : mLock(lock) { mLock.Lock(); }
    ~cLockScope() { mLock.Unlock(); }
    cLockScope(const cLockScope&) = delete;
    cLockScope& operator=(const cLockScope&) = delete;

private:
    Core::cLock& mLock;
};
