/*
 * Keeps a stack of free indices and a ring of filled ones in arrival order. TakeFree and
 * ReturnFree work on the stack, PushReady and PopReady on the ring, and between those calls the
 * index belongs to its holder. One lock guards both, and the ready count is atomic so that an
 * empty ring is noticed without locking.
 */
#include "core/cBufferIndexPool.h"

namespace Core {

cBufferIndexPool::cBufferIndexPool() {
    for (int i = 0; i < kCapacity; ++i) {
        mReady[i] = 0;
    }
    Reset();
}

cBufferIndexPool::~cBufferIndexPool() = default;

// Holders must have given up their indices first: the stack is refilled with all ten, including
// any still in use.
void cBufferIndexPool::Reset() {
    mLock.Lock();
    for (int i = 0; i < kCapacity; ++i) {
        mFree[i] = i;
    }
    mFreeCount = kCapacity;
    mReadyRead = 0;
    mReadyWrite = 0;
    mReadyCount.store(0, std::memory_order_release);
    mLock.Unlock();
}

bool cBufferIndexPool::TakeFree(std::int32_t& index) {
    mLock.Lock();
    const bool taken = mFreeCount > 0;
    if (taken) {
        --mFreeCount;
        index = mFree[mFreeCount];
    }
    mLock.Unlock();
    return taken;
}

void cBufferIndexPool::PushReady(std::int32_t index) {
    if (index < 0 || index >= kCapacity) {
        return;
    }
    mLock.Lock();
    const std::int32_t count = mReadyCount.load(std::memory_order_relaxed);
    if (count < kCapacity) {
        mReady[mReadyWrite] = index;
        // Wraps from 9 to 0. Read and write positions are equal both when the ring is full and
        // when it is empty, so the count decides which.
        mReadyWrite = (mReadyWrite + 1) % kCapacity;
        mReadyCount.store(count + 1, std::memory_order_release);
    }
    mLock.Unlock();
}

bool cBufferIndexPool::PopReady(std::int32_t& index) {
    if (mReadyCount.load(std::memory_order_acquire) == 0) {
        return false;
    }
    mLock.Lock();
    // Read again under the lock, since another consumer may have taken the last entry after the
    // check above.
    const std::int32_t count = mReadyCount.load(std::memory_order_relaxed);
    const bool popped = count > 0;
    if (popped) {
        index = mReady[mReadyRead];
        mReadyRead = (mReadyRead + 1) % kCapacity;
        mReadyCount.store(count - 1, std::memory_order_release);
    }
    mLock.Unlock();
    return popped;
}

void cBufferIndexPool::ReturnFree(std::int32_t index) {
    if (index < 0 || index >= kCapacity) {
        return;
    }
    mLock.Lock();
    bool alreadyFree = false;
    for (int i = 0; i < mFreeCount; ++i) {
        if (mFree[i] == index) {
            alreadyFree = true;
            break;
        }
    }
    // With distinct indices 0 .. 9 a full stack already holds every index, so the
    // stack cannot overflow here.
    if (!alreadyFree) {
        mFree[mFreeCount] = index;
        ++mFreeCount;
    }
    mLock.Unlock();
}

std::int32_t cBufferIndexPool::FreeCount() {
    mLock.Lock();
    const std::int32_t count = mFreeCount;
    mLock.Unlock();
    return count;
}

}  // namespace Core
