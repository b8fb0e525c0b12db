#pragma once

// A thread with a cooperative stop protocol.
//
// The owner calls Start (routine, argument); the routine runs on the new thread
// and receives the cThread itself. It takes its work object from Argument(),
// loops until IsStopRequested() (or until its one job is done), and calls
// ClearRunning() as its very last act. The owner's Stop raises the stop request
// and polls every 1 ms until the routine has cleared the running flag, then
// lowers the request.
//
// Both flags are atomic (release stores, acquire loads): they are written by one
// thread and read by the other without a lock.
//
// Priorities are best effort: on Linux a normal thread has no scheduling
// priority of its own, so the levels are given as the thread's nice value
// (Normal 0, AboveNormal -5, Highest -10, TimeCritical -20). A level the process
// may not take is ignored.

#include <atomic>
#include <cstdint>
#include <thread>

namespace Core {

class cThread;

// The entry routine of a cThread. Its result is kept nowhere.
using ThreadRoutine = std::uint32_t (*)(cThread* thread);

class cThread {
public:
    // Argument, routine and thread cleared; both flags false.
    cThread();
    // Stops the thread (as Stop) and waits for it to end. Never destroy a running
    // cThread from inside its own routine.
    ~cThread();

    cThread(const cThread&) = delete;
    cThread& operator=(const cThread&) = delete;

    // Starts routine on a new thread with this cThread as its parameter. Does
    // nothing and returns false while a stop request is raised, while a routine
    // started earlier is still running (it has not cleared the running flag), or
    // when no thread can be created. Otherwise stores routine and argument, raises
    // the running flag before the thread starts, and returns true. A thread that
    // has finished is joined here before the new one starts.
    bool Start(ThreadRoutine routine, void* argument);

    // Raises the stop request; if the routine was running when Stop began, sleeps
    // 1 ms at a time until it has cleared the running flag; then lowers the stop
    // request. No time limit. Must not be called from the routine itself.
    void Stop();

    // Best-effort priority of the started thread; nothing before Start.
    void SetPriorityNormal();
    void SetPriorityAboveNormal();
    void SetPriorityHighest();
    void SetPriorityTimeCritical();

    // The argument given to Start.
    void* Argument() const { return mArgument; }
    // True from Start until the routine clears it.
    bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }
    // True while a Stop is in progress.
    bool IsStopRequested() const { return mStopRequested.load(std::memory_order_acquire); }
    // Called by the routine as its last act.
    void ClearRunning() { mRunning.store(false, std::memory_order_release); }

    // The kernel id of the started thread; 0 before the first Start.
    std::int32_t ThreadId() const { return mThreadId.load(std::memory_order_acquire); }

private:
    void SetNiceValue(int nice);

    void* mArgument = nullptr;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopRequested{false};
    ThreadRoutine mRoutine = nullptr;
    std::thread mThread;
    std::atomic<std::int32_t> mThreadId{0};
};

}  // namespace Core
