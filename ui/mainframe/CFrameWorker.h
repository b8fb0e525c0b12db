#pragma once

// The main window's frame worker: one thread that drives the application
// core's frame processing for the camera groups without threads of their own.
// In the live and record modes it waits up to 100 ms on either of its two
// auto-reset events ("IncomingFrameGroup" first, "ModeChange" second) and then
// processes what is pending (a "ModeChange" wake only goes round the loop);
// in every other mode it sleeps 1 ms and processes. It touches no window.
//
// Threads: Start and Stop on the GUI thread; SignalFrameGroup from any thread
// (the core's synchroniser threads, through the listener); the loop on its own
// thread, which holds no lock of the window (the core takes its own).

#include "core/cThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// What the worker drives: the core, or a test's stand-in.
class IFrameWorkerTarget {
public:
    virtual ~IFrameWorkerTarget() = default;
    // The time manager's mode (0 live, 1 record, 2 paused, 3 and 4 playing).
    virtual int TimeMode() = 0;
    // cAppCore::ProcessPendingFrames(false, true).
    virtual void ProcessPendingFrames() = 0;
};

// Two auto-reset events waited on together. Signals are merged: several
// signals before a wait wake it once.
class CFrameWorkerEvents {
public:
    enum WaitResult { kIncomingFrameGroup, kModeChange, kTimeout };
    void SignalIncomingFrameGroup();
    void SignalModeChange();
    // Waits up to milliseconds for either; resets the one that ended the wait
    // ("IncomingFrameGroup" wins when both are set).
    WaitResult Wait(int milliseconds);
    // After Close, signals are ignored and a wait times out at once: the
    // events of a stopped worker.
    void Close();
    void Open();

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mIncomingFrameGroup = false;  // guarded by mMutex
    bool mModeChange = false;          // guarded by mMutex
    bool mOpen = false;                // guarded by mMutex
};

class CFrameWorker {
public:
    static constexpr int kWaitMilliseconds = 100;

    // waitMilliseconds: the live modes' wait (tests lengthen it, so that every
    // pass they see comes from a signal).
    explicit CFrameWorker(IFrameWorkerTarget& target, int waitMilliseconds = kWaitMilliseconds)
        : mTarget(target), mWaitMilliseconds(waitMilliseconds) {}
    // Stops a running worker.
    ~CFrameWorker() { Stop(); }
    CFrameWorker(const CFrameWorker&) = delete;
    CFrameWorker& operator=(const CFrameWorker&) = delete;

    // Opens the events and starts the thread at the highest priority (best
    // effort). False when it runs already or cannot start.
    bool Start();
    // Signals "ModeChange" and waits until the thread has ended (a pass inside
    // ProcessPendingFrames finishes first); then closes the events. Nothing
    // when it is not running.
    void Stop();
    bool IsRunning() const { return mThread.IsRunning(); }

    // The frame-group signal (listener slot 15): one event set, never blocks.
    void SignalFrameGroup() { mEvents.SignalIncomingFrameGroup(); }

    // Passes made so far (each ended with one ProcessPendingFrames call).
    std::uint64_t Passes() const;

private:
    static std::uint32_t Entry(Core::cThread* thread);
    void Run();

    IFrameWorkerTarget& mTarget;
    const int mWaitMilliseconds;
    // Raised before "ModeChange" is signalled, so that the woken loop ends
    // rather than waiting again.
    std::atomic<bool> mStopping{false};
    CFrameWorkerEvents mEvents;
    Core::cThread mThread;
    mutable std::mutex mPassMutex;
    std::uint64_t mPasses = 0;  // guarded by mPassMutex
};
