#pragma once

// Hands out the indices 0 to 9 of a fixed set of ten buffers (a camera's pooled
// frames, a synchroniser's frame groups) between the thread that fills buffers
// and the thread that consumes them.
//
// A buffer's cycle: the producer takes a free index (TakeFree), fills the
// buffer, and pushes the index as ready (PushReady); the consumer pops the oldest
// ready index (PopReady), uses the buffer, and returns the index (ReturnFree).
// Each index is in exactly one place: on the free stack, in the ready ring, or
// held by a user. When no index is free the producer drops its data.
//
// Every call may come from any thread; each changing call takes the pool's lock
// for the index update only.

#include "core/cLock.h"

#include <atomic>
#include <cstdint>

namespace Core {

class cBufferIndexPool {
public:
    static constexpr int kCapacity = 10;

    // As Reset; also creates the lock.
    cBufferIndexPool();
    ~cBufferIndexPool();

    cBufferIndexPool(const cBufferIndexPool&) = delete;
    cBufferIndexPool& operator=(const cBufferIndexPool&) = delete;

    // Free stack 0, 1, ..., 9 (9 on top); ready ring empty.
    void Reset();

    // Pops the top of the free stack into index (9 first after a reset, then 8,
    // ...). False, index untouched, when no index is free.
    bool TakeFree(std::int32_t& index);
    // Appends index to the ready ring. An index outside 0 .. 9, or a push into a
    // full ring, is ignored.
    void PushReady(std::int32_t index);
    // Takes the oldest ready index into index. False at once when the ring is
    // empty.
    bool PopReady(std::int32_t& index);
    // Pushes index on the free stack unless it is already there (a second return
    // does nothing). An index outside 0 .. 9 is ignored.
    void ReturnFree(std::int32_t index);

    // Entries on the free stack, and in the ready ring.
    std::int32_t FreeCount();
    std::int32_t ReadyCount() const { return mReadyCount.load(std::memory_order_acquire); }

private:
    std::int32_t mFree[kCapacity];   // guarded by mLock
    std::int32_t mReady[kCapacity];  // guarded by mLock
    cLock mLock;
    std::int32_t mFreeCount = 0;   // guarded by mLock
    std::int32_t mReadyRead = 0;   // guarded by mLock
    std::int32_t mReadyWrite = 0;  // guarded by mLock
    // Written under mLock; PopReady reads it without the lock first.
    std::atomic<std::int32_t> mReadyCount{0};
};

}  // namespace Core
