#pragma once

// A take being recorded grows on other threads: its 2D frames under the core's
// frame-processing lock, its markers under the live-frame lock. The helper
// plays such a writer: another thread takes the lock, waits long enough for
// the reader on this thread to run meanwhile, writes and lets go. A reader
// that waits for the lock sees what was written; one that does not, misses it.

#include "app/core/cAppCore.h"
#include "core/ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace TarvexTest {

enum class WriterLock { kLiveFrame, kFrameProcessing };

inline const char* WriterLockName(WriterLock lock) {
    return lock == WriterLock::kLiveFrame ? "live-frame lock" : "frame-processing lock";
}

// Taken in one function and given back in another, which the lock analysis
// cannot follow.
inline void ReadWhileAWriterHolds(cAppCore& core, WriterLock lock, const std::function<void()>& write,
                                  const std::function<void()>& read) TARVEX_NO_THREAD_SAFETY_ANALYSIS {
    std::atomic<bool> held{false};
    std::thread writer([&]() TARVEX_NO_THREAD_SAFETY_ANALYSIS {
        if (lock == WriterLock::kLiveFrame) {
            core.LiveFrameMutex().lock();
        } else {
            core.LockFrameProcessing();
        }
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        write();
        if (lock == WriterLock::kLiveFrame) {
            core.LiveFrameMutex().unlock();
        } else {
            core.UnlockFrameProcessing();
        }
    });
    while (!held) std::this_thread::yield();
    read();
    writer.join();
}

}  // namespace TarvexTest
