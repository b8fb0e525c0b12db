#pragma once

// The start and done signals of the reconstruction's worker threads.
//
// CAutoResetEvent: created clear; Set wakes one Wait (or the next one to come)
// and the event clears again as that Wait returns. Set and Wait may be called
// from any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>

class CAutoResetEvent {
public:
    CAutoResetEvent() = default;
    CAutoResetEvent(const CAutoResetEvent&) = delete;
    CAutoResetEvent& operator=(const CAutoResetEvent&) = delete;

    void Set() {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mSignalled = true;
        }
        mCondition.notify_one();
    }

    // Waits without time limit, then clears the event.
    void Wait() {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return mSignalled; });
        mSignalled = false;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSignalled = false;  // guarded by mMutex
};

// Raises the calling thread to the highest priority the process may take (a nice
// value of -10); ignored when not permitted.
void SetCurrentThreadHighestPriority();
