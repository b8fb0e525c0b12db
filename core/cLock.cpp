#include "core/cLock.h"

namespace Core {

cLock::cLock() : mSection(std::make_unique<std::recursive_mutex>()) {}

cLock::~cLock() = default;

// The section is a standard mutex, which the analysis does not know.
void cLock::Lock() TARVEX_NO_THREAD_SAFETY_ANALYSIS {
    mHeld.store(true, std::memory_order_release);
    mSection->lock();
}

void cLock::Unlock() TARVEX_NO_THREAD_SAFETY_ANALYSIS {
    mHeld.store(false, std::memory_order_release);
    mSection->unlock();
}

bool cLock::TryLock() TARVEX_NO_THREAD_SAFETY_ANALYSIS {
    const bool entered = mSection->try_lock();
    mHeld.store(entered, std::memory_order_release);
    return entered;
}

}  // namespace Core
