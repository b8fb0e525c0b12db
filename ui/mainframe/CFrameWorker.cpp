/*
 * Runs the thread that calls the target's frame processing, with the pair of events that wake it.
 * A signal sets a flag under the mutex and notifies; Wait consumes one flag and tells the loop
 * which it was. Start opens the events before the thread exists, and Stop closes them only after
 * the thread has ended.
 */
#include "ui/mainframe/CFrameWorker.h"

#include <chrono>
#include <thread>

void CFrameWorkerEvents::SignalIncomingFrameGroup() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (!mOpen) return;
        mIncomingFrameGroup = true;
    }
    mChanged.notify_one();
}

void CFrameWorkerEvents::SignalModeChange() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (!mOpen) return;
        mModeChange = true;
    }
    mChanged.notify_one();
}

CFrameWorkerEvents::WaitResult CFrameWorkerEvents::Wait(int milliseconds) {
    std::unique_lock<std::mutex> guard(mMutex);
    mChanged.wait_for(guard, std::chrono::milliseconds(milliseconds),
                      [this] { return !mOpen || mIncomingFrameGroup || mModeChange; });
    // One flag is cleared per call, so with both set this call reports the frame group and the
    // next one the mode change without waiting.
    if (mIncomingFrameGroup) {
        mIncomingFrameGroup = false;
        return kIncomingFrameGroup;
    }
    if (mModeChange) {
        mModeChange = false;
        return kModeChange;
    }
    return kTimeout;
}

void CFrameWorkerEvents::Close() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mOpen = false;
        mIncomingFrameGroup = false;
        mModeChange = false;
    }
    mChanged.notify_all();
}

void CFrameWorkerEvents::Open() {
    std::lock_guard<std::mutex> guard(mMutex);
    mOpen = true;
    mIncomingFrameGroup = false;
    mModeChange = false;
}

bool CFrameWorker::Start() {
    if (mThread.IsRunning()) return false;
    // Clears the flag left by an earlier Stop; a restarted loop would otherwise end at once.
    mStopping = false;
    mEvents.Open();
    if (!mThread.Start(&CFrameWorker::Entry, this)) {
        mEvents.Close();
        return false;
    }
    mThread.SetPriorityHighest();
    return true;
}

void CFrameWorker::Stop() {
    if (!mThread.IsRunning()) return;
    mStopping = true;
    mEvents.SignalModeChange();
    mThread.Stop();
    mEvents.Close();
}

std::uint64_t CFrameWorker::Passes() const {
    std::lock_guard<std::mutex> guard(mPassMutex);
    return mPasses;
}

std::uint32_t CFrameWorker::Entry(Core::cThread* thread) {
    static_cast<CFrameWorker*>(thread->Argument())->Run();
    thread->ClearRunning();
    return 0;
}

void CFrameWorker::Run() {
    while (!mThread.IsStopRequested() && !mStopping.load()) {
        const int mode = mTarget.TimeMode();
        if (mode == 0 || mode == 1) {
            // A timeout falls through to the processing, so pending frames are handled even when
            // no signal came.
            if (mEvents.Wait(mWaitMilliseconds) == CFrameWorkerEvents::kModeChange) continue;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mTarget.ProcessPendingFrames();
        // Taken only after the processing, so Passes does not wait for a running pass.
        std::lock_guard<std::mutex> guard(mPassMutex);
        ++mPasses;
    }
}
