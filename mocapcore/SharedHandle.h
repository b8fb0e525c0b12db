#pragma once

// A handle to an object shared between threads, passed by value. Copies share
// one reference count, changed only with interlocked operations; when the last
// handle lets go, the object is destroyed (when the handles own it) and the
// count freed. A default handle holds no object and shares one process-wide
// count that never reaches zero.
//
// Threads: copying and releasing handles of one object may happen on any number
// of threads at once. A single handle object is used by one thread at a time.

#include "core/Atomic.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace MoCapCore {

namespace detail {
// The count of every default handle; starts at 1 and is never released.
inline std::int32_t gNullHandleCount = 1;
}  // namespace detail

template <class T>
class SharedHandle {
public:
    // No object.
    SharedHandle() : mCount(&detail::gNullHandleCount), mOwns(false), mObject(nullptr) {
        AtomicIncrement(mCount);
    }
    // The first handle of object: a new count of 1.
    SharedHandle(T* object, bool owns)
        : mCount(new std::int32_t(1)), mOwns(owns), mObject(object) {}
    SharedHandle(const SharedHandle& other)
        : mCount(other.mCount), mOwns(other.mOwns), mObject(other.mObject) {
        AtomicIncrement(mCount);
    }
    SharedHandle& operator=(const SharedHandle& other) {
        SharedHandle copy(other);
        Swap(copy);
        return *this;
    }
    ~SharedHandle() { Drop(); }

    // Lets go of the object; the handle holds none afterwards.
    void Release() {
        SharedHandle none;
        Swap(none);
    }

    T* Get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    bool Owns() const { return mOwns; }
    // The number of handles sharing the object (a snapshot).
    std::int32_t Count() const { return std::atomic_ref<std::int32_t>(*mCount).load(); }

    void Swap(SharedHandle& other) noexcept {
        std::swap(mCount, other.mCount);
        std::swap(mOwns, other.mOwns);
        std::swap(mObject, other.mObject);
    }

private:
    void Drop() {
        // Only the holder whose decrement brought the count to 0 may touch the
        // count afterwards: any other holder's look at it could meet memory the
        // last holder is freeing.
        if (Core::AtomicDecrement(mCount) == 0 && AtomicCompareExchange(mCount, -1, 0)) {
            if (mOwns) delete mObject;
            // The default handles' count never gets here; saying so keeps the compiler from
            // seeing a delete of a static.
            if (mCount != &detail::gNullHandleCount) delete mCount;
        }
    }

    std::int32_t* mCount;
    bool mOwns;
    T* mObject;
};

}  // namespace MoCapCore
