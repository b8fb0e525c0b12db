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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// Holds the time manager's command lock on a thread of its own from its making
// until Release: the thread raises a notification (a change of the highlighted
// ranges) and waits inside it. Code that takes the clock's lock meanwhile waits
// for Release, or for the hold to give up after the patience given, which it
// reports as GaveUp(): work done inside a hold that never takes the clock's
// lock ends long before that.
class ClockLockHold : public MoCapCore::ITimeManagerObserver,
                      public MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver> {
public:
    explicit ClockLockHold(MoCapCore::TimeManager& time,
                           std::chrono::seconds patience = std::chrono::seconds(10))
        : mTime(time), mPatience(patience) {
        time.AddObserverLocked(this);
        mThread = std::thread([this] {
            mHolder.store(std::this_thread::get_id());
            if (mTime.SelectedRanges().empty()) {
                const MoCapCore::FrameRange bounds = mTime.FrameBounds();
                mTime.SelectRange(MoCapCore::FrameRange(bounds.first, bounds.first), true);
            } else {
                mTime.ClearSelectedRanges();
            }
        });
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mHeld; });
    }
    ~ClockLockHold() override {
        Release();
        mThread.join();
        mTime.RemoveObserverLocked(this);
    }
    ClockLockHold(const ClockLockHold&) = delete;
    ClockLockHold& operator=(const ClockLockHold&) = delete;

    void Release() {
        std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }
    bool GaveUp() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mGaveUp;
    }

    void OnSelectedRangesChanged(MoCapCore::TimeManager*) override {
        if (std::this_thread::get_id() != mHolder.load()) return;
        std::unique_lock<std::mutex> lock(mMutex);
        mHeld = true;
        mChanged.notify_all();
        mGaveUp = !mChanged.wait_for(lock, mPatience, [this] { return mReleased; });
    }

private:
    MoCapCore::TimeManager& mTime;
    const std::chrono::seconds mPatience;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false, mReleased = false, mGaveUp = false;
    std::atomic<std::thread::id> mHolder{};
    std::thread mThread;
};

}  // namespace TarvexTest
