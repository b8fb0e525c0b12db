/*
 * Implements the shared counters with std::atomic_ref, which makes single operations on plain
 * integers atomic, and the heap blocks with malloc and free.
 */
#include "core/Atomic.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace Core {

std::int32_t AtomicIncrement(std::int32_t* counter) {
    // fetch_add returns the old value, so 4 becomes 5 and 5 is returned. Reading *counter again
    // could show another thread's change.
    return std::atomic_ref<std::int32_t>(*counter).fetch_add(1) + 1;
}

std::int32_t AtomicDecrement(std::int32_t* counter) {
    return std::atomic_ref<std::int32_t>(*counter).fetch_sub(1) - 1;
}

}  // namespace Core

namespace MoCapCore {

void AtomicIncrement(std::int32_t* counter) {
    std::atomic_ref<std::int32_t>(*counter).fetch_add(1);
}

void AtomicDecrement(std::int32_t* counter) {
    std::atomic_ref<std::int32_t>(*counter).fetch_sub(1);
}

// expected is a local copy, so the value found on a mismatch doesn't reach the caller.
bool AtomicCompareExchange(std::int32_t* target, std::int32_t newValue, std::int32_t expected) {
    return std::atomic_ref<std::int32_t>(*target).compare_exchange_strong(expected, newValue);
}

const char* BadAllocation::what() const noexcept {
    return "bad allocation";
}

// Size 0 asks for 1 byte, because malloc(0) may return null, which would be taken for lack of
// memory.
void* AlignedAlloc(std::size_t size) {
    // malloc's blocks are aligned for every fundamental type (16 bytes on x86-64).
    void* block = std::malloc(std::max<std::size_t>(size, 1));
    if (block == nullptr) {
        throw BadAllocation();
    }
    return block;
}

void AlignedFree(void* block) {
    std::free(block);
}

}  // namespace MoCapCore
