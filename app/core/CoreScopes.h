#pragma once

// Scopes that hold the core's frame-processing lock or the residual-marker
// listener's lock: work on recorded frames (solving a take, exporting it)
// holds them so that the live frame thread cannot interleave.

#include "app/core/cAppCore.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"

// Holds an object's lock, entered and left by two members, for a scope.
template <class T, void (T::*Enter)(), void (T::*Leave)()>
class cHeldScope {
public:
    explicit cHeldScope(T& object) : mObject(object) { (mObject.*Enter)(); }
    ~cHeldScope() { (mObject.*Leave)(); }
    cHeldScope(const cHeldScope&) = delete;
    cHeldScope& operator=(const cHeldScope&) = delete;

private:
    T& mObject;
};

using cFrameProcessingScope = cHeldScope<cAppCore, &cAppCore::LockFrameProcessing, &cAppCore::UnlockFrameProcessing>;
using cListenerScope = cHeldScope<cSkeletonResidualMarkerListener, &cSkeletonResidualMarkerListener::Lock,
                                  &cSkeletonResidualMarkerListener::Unlock>;
