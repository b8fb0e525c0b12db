#pragma once

// What a window hands to a long run over a recorded take (trajectorizing,
// take solving): it shows the run's progress and lets the user cancel it.
//
// Threads: the run calls SetProgress on its own thread; Cancel may come from
// any thread and is polled by the run after every frame.

#include <atomic>

class cProgressSink {
public:
    virtual ~cProgressSink() = default;

    // fraction from 0 to 1.
    virtual void SetProgress(double fraction) = 0;

    void Cancel() { mCancelled.store(true); }
    void ClearCancel() { mCancelled.store(false); }
    bool IsCancelled() const { return mCancelled.load(); }

private:
    std::atomic<bool> mCancelled{false};
};
