#include "core/cLock.h"

namespace Core {

cLock::cLock() : mSection(std::make_unique<std::recursive_mutex>()) {}

cLock::~cLock() = default;

void cLock::Lock() {
    mHeld.store(true, std::memory_order_release);
    mSection->lock();
}

void cLock::Unlock() {
    mHeld.store(false, std::memory_order_release);
    mSection->unlock();
}

bool cLock::TryLock() {
    const bool entered = mSection->try_lock();
    mHeld.store(entered, std::memory_order_release);
    return entered;
}

}  // namespace Core
