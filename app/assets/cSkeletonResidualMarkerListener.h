#pragma once

// The application's receiver of the skeleton solver's leftover markers: every
// frame's markers that no skeleton took reach the rigid-body engine here, which
// solves the rigid bodies from them; recorded rigid-body poses that no skeleton
// claims are stored into their rigid bodies.
//
// Threads: called on the skeleton solver's threads. Everything runs under the
// listener's own lock, which also serialises the solve with the core's asset
// edits (the core takes it around them).

#include "core/cLock.h"
#include "skeleton/CResidualMarkerListener.h"

#include <functional>

class cTrackableEngine;

class cSkeletonResidualMarkerListener : public SkeletonSolver::CResidualMarkerListener {
public:
    explicit cSkeletonResidualMarkerListener(cTrackableEngine& engine);

    // True when the rigid-body engine holds at least one rigid body, or when
    // a network output is on (its frames are sent from here, rigid bodies or
    // not).
    bool WantsResidualMarkers() override;
    void OnResidualMarkers(bool labelled, bool writeBackLabels, SkeletonSolver::CMarker* markers,
                           int count) override;
    void OnRigidBodyPose(int id, const float* position, const float* orientation) override;
    int ResidualErrorShare() override { return 0; }

    // hook: called under the lock after every rigid-body solve, for the
    // network outputs; outputsOn: whether any output is on. Set before the
    // solver runs.
    void SetOutputHook(std::function<void()> hook, std::function<bool()> outputsOn = nullptr) {
        mOutputHook = std::move(hook);
        mOutputsOn = std::move(outputsOn);
    }
    // While suppressed the hook is not called: rigid bodies solved from a
    // recorded take must not reach clients as live poses. Under the lock.
    void SuppressOutputs(bool suppress);

    void Lock() TARVEX_ACQUIRE(mLock) { mLock.Lock(); }
    void Unlock() TARVEX_RELEASE(mLock) { mLock.Unlock(); }
    Core::cLock& LockObject() TARVEX_RETURN_CAPABILITY(mLock) { return mLock; }

private:
    cTrackableEngine& mEngine;
    Core::cLock mLock;
    std::function<void()> mOutputHook;  // set before the solver runs
    std::function<bool()> mOutputsOn;   // set before the solver runs
    bool mOutputsSuppressed = false;     // guarded by mLock
};
