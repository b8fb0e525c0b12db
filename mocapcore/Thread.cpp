/*
 * Runs a worker loop that turns wake signals and time-outs into calls of the virtual Run. Start,
 * Deactivate and SetPeriod only set atomics or signal the event, and the loop picks the values up
 * on its next pass. Stop joins the worker before it clears the active flag.
 */
#include "mocapcore/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace MoCapCore {

Thread::Thread() {
    mWake.Set();
}

Thread::~Thread() {
    Stop();
}

void Thread::Start() {
    if (!mThread.IsRunning()) {
        if (mThread.Start(&Thread::Entry, this)) {
            // The priority is applied only when this call created the thread; a later Start of a
            // running one leaves it alone.
            switch (mPriority) {
                case kPriorityAboveNormal:
                    mThread.SetPriorityAboveNormal();
                    break;
                case kPriorityHighest:
                    mThread.SetPriorityHighest();
                    break;
                case kPriorityTimeCritical:
                    mThread.SetPriorityTimeCritical();
                    break;
                default:
                    // Lowering below normal is not offered by the core wrapper; a
                    // normal thread is the safe side.
                    mThread.SetPriorityNormal();
                    break;
            }
        }
    }
    // Set before the signal: a worker woken first could still read inactive and begin another idle
    // wait instead of a period wait.
    mActive.store(true, std::memory_order_release);
    mWake.Set();
}

void Thread::Deactivate() {
    mActive.store(false, std::memory_order_release);
}

void Thread::Stop() {
    mThread.Stop();
    mActive.store(false, std::memory_order_release);
}

void Thread::SetPeriod(std::int32_t ms) {
    // A wait already under way keeps its old time-out; the new period counts from the next pass.
    mPeriod.store(std::min(ms, kMaxPeriodMs), std::memory_order_release);
}

void Thread::SleepMs(std::int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
}

std::int32_t Thread::CurrentThreadId() {
    return static_cast<std::int32_t>(::syscall(SYS_gettid));
}

std::uint32_t Thread::Entry(Core::cThread* thread) {
    static_cast<Thread*>(thread->Argument())->Loop();
    thread->ClearRunning();
    return 0;
}

void Thread::Loop() {
    while (!mThread.IsStopRequested()) {
        const bool active = mActive.load(std::memory_order_acquire);
        // A period that truncated to 0 ms (very high playback speeds) still waits
        // 1 ms, so an active thread never spins on a core.
        const std::int32_t wait = active ? std::max<std::int32_t>(Period(), 1) : kIdleWaitMs;
        if (mWake.Wait(static_cast<unsigned int>(wait))) {
            if (mThread.IsStopRequested()) break;
            Run();
        } else if (mActive.load(std::memory_order_acquire)) {
            // Read again after the wait, so a Deactivate during it suppresses this round.
            Run();
        }
    }
}

}  // namespace MoCapCore
