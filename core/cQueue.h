#pragma once

// A locked first-in first-out queue of untyped pointers that signals its event on
// every push, so that the consumer wakes at once. It carries a camera's pending
// commands to its command thread and an input's outgoing packets to its sender.
//
// The queue does not own its items: the consumer that pops an item takes it over.
// Every call may come from any thread; each takes the queue's lock only for the
// pointer update.

#include "core/cEvent.h"
#include "core/cLock.h"

#include <cstdint>

namespace Core {

class cQueue {
public:
    // Empty; lock and event (manual reset, not signalled) created.
    cQueue();
    // Frees the nodes of items still queued (not the items).
    ~cQueue();

    cQueue(const cQueue&) = delete;
    cQueue& operator=(const cQueue&) = delete;

    // Appends item at the end under the lock, then signals the event after leaving
    // the lock.
    void Push(void* item);
    // Removes the oldest item and returns it; null when the queue is empty.
    void* Pop();
    // The oldest item without removing it; null when the queue is empty.
    void* Peek();
    // True when nothing is queued.
    bool IsEmpty();
    // The number of queued items.
    std::int32_t Count();

    // Waits up to 100 ms for a push, then resets the event whatever the outcome.
    // The consumer then pops until the queue is empty, so an item pushed while it
    // works is found on its next pass.
    void WaitForItem();

private:
    struct Node {
        Node* next;
        void* item;
    };

    Node* mFirst = nullptr;  // guarded by mLock
    Node* mLast = nullptr;   // guarded by mLock
    cEvent mEvent;
    cLock mLock;
    std::int32_t mCount = 0;  // guarded by mLock
};

}  // namespace Core
