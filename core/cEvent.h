#pragma once

// A manual-reset event, created non-signalled and unnamed. Each instance is its
// own event: setting one never wakes a wait on another.
//
// Set and Wait may be called from any thread.

#include <condition_variable>
#include <mutex>

namespace Core {

class cEvent {
public:
    cEvent();
    ~cEvent();

    cEvent(const cEvent&) = delete;
    cEvent& operator=(const cEvent&) = delete;

    // Signals the event. It stays signalled (waking every waiter) until a Wait
    // resets it.
    void Set();

    // Waits up to milliseconds for the event, then resets it whether or not it
    // came. True when it was signalled within the time (at once when it was
    // already signalled; a time of 0 only tests and resets). The end of the wait
    // and the reset are one step: a Set either wakes this Wait or stays for the
    // next one. Callers wait with short time-outs in a loop and poll their own
    // state after each wait.
    bool Wait(unsigned int milliseconds);

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSignalled = false;  // guarded by mMutex
};

}  // namespace Core
