#pragma once

// Watches the lock order of the thread that makes it: the time manager
// notifies its observers under its own lock, which comes before the core's
// frame-processing lock, so a notification that reaches that thread while it
// holds the frame-processing lock is the reverse order, which deadlocks
// against a thread that takes the two in order (the time manager's observers
// take the frame-processing lock on a mode change). The lock is recursive, so
// whether it is held is asked from a thread of its own: no other thread may
// take it while the watch is installed (stop a window's frame worker first).

#include "app/core/cAppCore.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/TimeManager.h"

#include <string>
#include <thread>
#include <vector>

namespace TarvexTest {

class FrameLockOrderWatch : public MoCapCore::ITimeManagerObserver,
                            public MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver> {
public:
    explicit FrameLockOrderWatch(cAppCore& core) : mCore(core) { core.TimeManager()->AddObserverLocked(this); }
    ~FrameLockOrderWatch() override { mCore.TimeManager()->RemoveObserverLocked(this); }
    FrameLockOrderWatch(const FrameLockOrderWatch&) = delete;
    FrameLockOrderWatch& operator=(const FrameLockOrderWatch&) = delete;

    void OnFrameRateChanged(MoCapCore::TimeManager*) override { Check("frame rate"); }
    void OnFrameBoundsChanged(MoCapCore::TimeManager*) override { Check("frame bounds"); }
    void OnModeChanged(MoCapCore::TimeManager*, int) override { Check("mode"); }

    // The notifications seen on the watching thread, and those among them that
    // came while it held the frame-processing lock.
    std::vector<std::string> seen, reversed;

private:
    void Check(const char* what) {
        if (std::this_thread::get_id() != mThread) return;
        seen.emplace_back(what);
        bool free = false;
        std::thread([&] {
            if (mCore.TryLockFrameProcessing()) {
                free = true;
                mCore.UnlockFrameProcessing();
            }
        }).join();
        if (!free) reversed.emplace_back(what);
    }

    cAppCore& mCore;
    const std::thread::id mThread = std::this_thread::get_id();
};

}  // namespace TarvexTest
