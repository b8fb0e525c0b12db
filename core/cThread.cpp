#include "core/cThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <system_error>

namespace Core {

cThread::cThread() = default;

cThread::~cThread() {
    Stop();
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id()) {
            mThread.detach();
        } else {
            mThread.join();
        }
    }
}

bool cThread::Start(ThreadRoutine routine, void* argument) {
    if (routine == nullptr || IsStopRequested() || IsRunning()) {
        return false;
    }
    // The previous routine has cleared its running flag, so its thread is on its
    // way out; release it before the handle is reused.
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id()) {
            mThread.detach();
        } else {
            mThread.join();
        }
    }
    mRoutine = routine;
    mArgument = argument;
    // Raised before the thread exists: a routine that ends at once must find it
    // set, or its ClearRunning would be lost and Stop would wait for ever.
    mRunning.store(true, std::memory_order_release);

    std::promise<std::int32_t> started;
    std::future<std::int32_t> startedId = started.get_future();
    try {
        mThread = std::thread([this, routine, &started] {
            started.set_value(static_cast<std::int32_t>(::syscall(SYS_gettid)));
            routine(this);
        });
    } catch (const std::system_error&) {
        mRunning.store(false, std::memory_order_release);
        return false;
    }
    // Waiting for the id lets the priority setters work right after Start.
    mThreadId.store(startedId.get(), std::memory_order_release);
    return true;
}

void cThread::Stop() {
    mStopRequested.store(true, std::memory_order_release);
    while (IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    mStopRequested.store(false, std::memory_order_release);
}

void cThread::SetPriorityNormal() {
    SetNiceValue(0);
}

void cThread::SetPriorityAboveNormal() {
    SetNiceValue(-5);
}

void cThread::SetPriorityHighest() {
    SetNiceValue(-10);
}

void cThread::SetPriorityTimeCritical() {
    SetNiceValue(-20);
}

void cThread::SetNiceValue(int nice) {
    const std::int32_t id = ThreadId();
    if (id == 0 || !IsRunning()) {
        return;
    }
    // On Linux the nice value of PRIO_PROCESS with a thread id applies to that
    // thread alone. Refused when the process may not raise its priority; that is
    // the best-effort part.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice);
}

}  // namespace Core
