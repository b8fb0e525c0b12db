#pragma once

// Holds a Core::cLock for the scope it lives in (the camera library's own
// sources).
//
// Threads: any; it lives on the thread that takes the lock.

#include "core/cLock.h"

namespace CameraLibrary {

class LockScope {
public:
    explicit LockScope(Core::cLock& lock) : mLock(lock) { mLock.Lock(); }
    ~LockScope() { mLock.Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    Core::cLock& mLock;
};

}  // namespace CameraLibrary
