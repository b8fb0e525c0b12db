#pragma once

// Scopes that hold the core's frame-processing lock or the residual-marker
// listener's lock: work on recorded frames (solving a take, exporting it)
// holds them so that the live frame thread cannot interleave.

#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"

// Hold the core's frame-processing lock, or the residual-marker listener's
// lock, for a scope; the compiler's lock analysis sees them as holding it.
class TARVEX_SCOPED_CAPABILITY cFrameProcessingScope {
public:
    explicit cFrameProcessingScope(cAppCore& core) TARVEX_ACQUIRE(core.FrameProcessingLock())
        TARVEX_NO_THREAD_SAFETY_ANALYSIS : mCore(core) {
        mCore.LockFrameProcessing();
    }
    ~cFrameProcessingScope() TARVEX_RELEASE() TARVEX_NO_THREAD_SAFETY_ANALYSIS { mCore.UnlockFrameProcessing(); }
    cFrameProcessingScope(const cFrameProcessingScope&) = delete;
    cFrameProcessingScope& operator=(const cFrameProcessingScope&) = delete;

private:
    cAppCore& mCore;
};

class TARVEX_SCOPED_CAPABILITY cListenerScope {
public:
    explicit cListenerScope(cSkeletonResidualMarkerListener& listener) TARVEX_ACQUIRE(listener.LockObject())
        TARVEX_NO_THREAD_SAFETY_ANALYSIS : mListener(listener) {
        mListener.Lock();
    }
    ~cListenerScope() TARVEX_RELEASE() TARVEX_NO_THREAD_SAFETY_ANALYSIS { mListener.Unlock(); }
    cListenerScope(const cListenerScope&) = delete;
    cListenerScope& operator=(const cListenerScope&) = delete;

private:
    cSkeletonResidualMarkerListener& mListener;
};
