/*
 * Keeps the items in a singly linked list with pointers to both ends, so adding and removing take
 * constant time. Both ends and the count change within one locked section, so mFirst and mLast are
 * null together. WaitForItem reports no outcome; a consumer learns from Pop whether an item came.
 */
#include "core/cQueue.h"

namespace Core {

namespace {
constexpr unsigned int kItemWaitMilliseconds = 100;
}

cQueue::cQueue() = default;

cQueue::~cQueue() {
    while (mFirst != nullptr) {
        Node* node = mFirst;
        mFirst = node->next;
        delete node;
    }
}

void cQueue::Push(void* item) {
    // Allocated before locking, so a throwing new leaves the queue unchanged and the lock free.
    Node* node = new Node{nullptr, item};
    mLock.Lock();
    if (mLast == nullptr) {
        mFirst = node;
    } else {
        mLast->next = node;
    }
    mLast = node;
    ++mCount;
    mLock.Unlock();
    mEvent.Set();
}

void* cQueue::Pop() {
    mLock.Lock();
    Node* node = mFirst;
    if (node != nullptr) {
        mFirst = node->next;
        if (mFirst == nullptr) {
            // Otherwise the next Push would link its node to the deleted one.
            mLast = nullptr;
        }
        --mCount;
    }
    mLock.Unlock();
    if (node == nullptr) {
        return nullptr;
    }
    void* item = node->item;
    delete node;
    return item;
}

void* cQueue::Peek() {
    mLock.Lock();
    void* item = mFirst != nullptr ? mFirst->item : nullptr;
    mLock.Unlock();
    return item;
}

bool cQueue::IsEmpty() {
    mLock.Lock();
    const bool empty = mFirst == nullptr;
    mLock.Unlock();
    return empty;
}

std::int32_t cQueue::Count() {
    mLock.Lock();
    const std::int32_t count = mCount;
    mLock.Unlock();
    return count;
}

void cQueue::WaitForItem() {
    mEvent.Wait(kItemWaitMilliseconds);
}

}  // namespace Core
