#pragma once

// A stand-in for the frame thread's live solve: it reads a rigid body's
// template under the core's frame-processing lock, over and over, until it is
// destroyed. A GUI command that edits the template meanwhile must take that
// lock (ThreadSanitizer reports the race otherwise).

#include "app/core/cAppCore.h"
#include "core/cLockScope.h"
#include "reconstruction/cTrackable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace TarvexTest {

class LiveSolveThread {
public:
    LiveSolveThread(cAppCore& core, cTrackable& body) : mThread([this, &core, &body] {
        while (!mStop) {
            float sum = 0;
            {
                Core::cLockScope frame(core.FrameProcessingLock());
                for (int i = 0; i < body.TemplateCount(); ++i)
                    if (const TrackableFrameMarker* m = body.TemplateMarker(i)) sum += m->x + m->y + m->z;
            }
            mSum.store(sum);
            {
                std::lock_guard<std::mutex> lock(mMutex);
                ++mReads;
            }
            mChanged.notify_all();
        }
    }) {}
    ~LiveSolveThread() {
        mStop = true;
        mThread.join();
    }
    LiveSolveThread(const LiveSolveThread&) = delete;
    LiveSolveThread& operator=(const LiveSolveThread&) = delete;

    // Waits (up to 20 s) until the template was read at least once more.
    bool WaitForARead() {
        std::unique_lock<std::mutex> lock(mMutex);
        const long long target = mReads + 1;
        return mChanged.wait_for(lock, std::chrono::seconds(20), [&] { return mReads >= target; });
    }

private:
    std::atomic<bool> mStop{false};
    std::atomic<float> mSum{0};
    std::mutex mMutex;
    std::condition_variable mChanged;
    long long mReads = 0;
    std::thread mThread;
};

}  // namespace TarvexTest
