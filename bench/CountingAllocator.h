#pragma once

// A counting allocator for one benchmark program: include this header from
// exactly one of its files. Every allocation of the process is counted: the C
// allocator's entry points are replaced (forwarding to glibc's own), and
// operator new goes through them, so arrays that take their storage with
// malloc count as well as objects made with new. CountedAllocations() is the
// count so far.
//
// WriteAllocationStacks(true, label) has every allocation from then on write
// "allocation in frame <label>" and its call stack to the standard error, until
// WriteAllocationStacks(false, ...): to find where the allocations of a timed
// step come from. The addresses are as backtrace_symbols_fd gives them;
// addr2line -f -C -e <program> <offset> names them.

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {
std::atomic<long> gAllocations{0};
std::atomic<bool> gWriteStacks{false};
std::atomic<int> gStackLabel{0};
thread_local bool tWritingStack = false;
std::mutex gStackMutex;  // one stack at a time on the standard error

void WriteAllocationStack() {
    tWritingStack = true;  // backtrace may allocate on its first call
    void* frames[48];
    const int depth = backtrace(frames, 48);
    std::lock_guard<std::mutex> guard(gStackMutex);
    char header[64];
    const int length = std::snprintf(header, sizeof(header), "allocation in frame %d\n", gStackLabel.load());
    if (length > 0) (void)!write(2, header, static_cast<std::size_t>(length));
    backtrace_symbols_fd(frames, depth, 2);  // writes without allocating
    tWritingStack = false;
}

inline void CountAllocation() {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (gWriteStacks.load(std::memory_order_relaxed) && !tWritingStack) WriteAllocationStack();
}
}  // namespace

inline long CountedAllocations() { return gAllocations.load(); }

inline void WriteAllocationStacks(bool on, int label) {
    gStackLabel = label;
    gWriteStacks = on;
}

extern "C" {
void* malloc(std::size_t size) {
    CountAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    CountAllocation();
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    CountAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
    CountAllocation();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *p = block;
    return 0;
}
void free(void* p) { __libc_free(p); }
}

namespace {
void* Allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    const std::size_t a = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(a, (std::max<std::size_t>(size, 1) + a - 1) / a * a);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
