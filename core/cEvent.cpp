/*
 * A mutex-guarded flag remembers a Set until a Wait clears it, so a signal sent beforehand isn't
 * lost.
 */
#include "core/cEvent.h"

#include <chrono>

namespace Core {

cEvent::cEvent() = default;

cEvent::~cEvent() = default;

void cEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mSignalled = true;
    }
    mCondition.notify_all();
}

bool cEvent::Wait(unsigned int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> guard(mMutex);
    // The predicate sends a spurious wake-up back to waiting for the same deadline.
    const bool signalled = mCondition.wait_until(guard, deadline, [this] { return mSignalled; });
    mSignalled = false;
    return signalled;
}

}  // namespace Core
