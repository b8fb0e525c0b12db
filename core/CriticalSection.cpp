/*
 * Wraps a heap-allocated recursive mutex; Enter and Leave forward straight to its lock and unlock.
 */
#include "core/CriticalSection.h"

namespace MoCapCore {

CriticalSection::CriticalSection() : mSection(std::make_unique<std::recursive_mutex>()) {}

CriticalSection::~CriticalSection() = default;

void CriticalSection::Enter() {
    mSection->lock();
}

void CriticalSection::Leave() {
    mSection->unlock();
}

}  // namespace MoCapCore
