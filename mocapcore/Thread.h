#pragma once

// The data model's worker-thread base: a thread that runs the virtual Run
// whenever it is woken and, while it is active, also once per period.
//
// The loop waits on an auto-reset wake event: with the period as time-out
// while active, 10 ms otherwise. A signal runs Run once whatever the state; a
// time-out runs it only while active. Start creates the thread on first use,
// activates it and signals the event; Deactivate leaves the thread running but
// quiet; Stop ends it.
//
// Threads: Start, Deactivate, SetPeriod and Stop may be called from any thread
// but the worker's own (Stop must not be called from Run). The flags and the
// period are atomic. A derived class must call Stop in its own destructor,
// before its part of the object is gone, since Run is one of its members.

#include "core/cEvent.h"
#include "core/cThread.h"

#include <atomic>
#include <cstdint>

namespace MoCapCore {

class Thread {
public:
    // Priority levels, the operating system's six in this order.
    enum Priority : std::int32_t {
        kPriorityLowest = 0,
        kPriorityBelowNormal = 1,
        kPriorityNormal = 2,
        kPriorityAboveNormal = 3,
        kPriorityHighest = 4,
        kPriorityTimeCritical = 5,
    };

    static constexpr std::int32_t kMaxPeriodMs = 2000;
    // The wait while not active.
    static constexpr std::int32_t kIdleWaitMs = 10;

    // Not running, not active, period 0, normal priority, the wake event
    // signalled (so the first Start runs Run at once).
    Thread();
    // Stops the thread if the owner did not.
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the thread when it does not run yet and applies the priority; in
    // every case marks it active and signals the wake event.
    void Start();
    // Clears active: the thread keeps running but only wakes for signals.
    void Deactivate();
    // Asks the loop to end and waits until it has; then clears active.
    void Stop();

    // period = min(ms, 2000).
    void SetPeriod(std::int32_t ms);
    std::int32_t Period() const { return mPeriod.load(std::memory_order_acquire); }
    // Applied at the next Start (best effort; levels the process may not take are
    // ignored).
    void SetPriority(Priority priority) { mPriority = priority; }
    Priority GetPriority() const { return mPriority; }

    bool IsRunning() const { return mThread.IsRunning(); }
    bool IsActive() const { return mActive.load(std::memory_order_acquire); }
    // The kernel id of the worker; 0 before the first Start.
    std::int32_t ThreadId() const { return mThread.ThreadId(); }
    // Wakes the loop once (Run runs even while not active).
    void Wake() { mWake.Set(); }

    static void SleepMs(std::int32_t ms);
    // The kernel id of the calling thread.
    static std::int32_t CurrentThreadId();

protected:
    // The work of one round, on the worker thread.
    virtual void Run() = 0;

private:
    static std::uint32_t Entry(Core::cThread* thread);
    void Loop();

    Core::cThread mThread;
    std::atomic<bool> mActive{false};
    std::atomic<std::int32_t> mPeriod{0};
    Priority mPriority = kPriorityNormal;
    Core::cEvent mWake;
};

}  // namespace MoCapCore
