#pragma once

// Interlocked counters for intrusive reference counts, and the aligned heap
// blocks of the data model.
//
// The counters are plain 32-bit integers changed through atomic read-modify-write
// operations (sequentially consistent). Every access to such a counter from more
// than one thread must go through these functions.

#include <cstddef>
#include <cstdint>
#include <new>

namespace Core {

// Adds 1 to *counter and returns the new value.
std::int32_t AtomicIncrement(std::int32_t* counter);
// Subtracts 1 from *counter and returns the new value. The holder that brings a
// reference count to 0 frees the object.
std::int32_t AtomicDecrement(std::int32_t* counter);

}  // namespace Core

namespace MoCapCore {

void AtomicIncrement(std::int32_t* counter);
void AtomicDecrement(std::int32_t* counter);
// Stores newValue into *target when it holds expected. True when it did.
bool AtomicCompareExchange(std::int32_t* target, std::int32_t newValue, std::int32_t expected);

// The out-of-memory error of AlignedAlloc; what() is "bad allocation".
class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override;
};

// Allocates max(size, 1) bytes aligned to at least 8 bytes. Throws BadAllocation
// when no memory is available.
void* AlignedAlloc(std::size_t size);
// Frees a block from AlignedAlloc; null is allowed.
void AlignedFree(void* block);

}  // namespace MoCapCore
