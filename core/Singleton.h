#pragma once

// The base of every process-wide object: T derives from Singleton<T>, and
// T::Instance() returns the one instance, created with T's default constructor
// on first use (T may keep its constructor private and befriend Singleton<T>).
//
// Instance() reads the instance pointer without a lock; only while it is null
// does it take T's creation lock, check again and create the object. The pointer
// is published with release order after the object is fully built and read with
// acquire order, so every thread sees a complete object.
//
// The instance lives until the process ends unless its owner deletes it; deleting
// it clears the pointer, so a later Instance() creates a new one. Deleting it
// while other threads still use it is the owner's error.

#include "core/cLock.h"

#include <atomic>

namespace CameraLibrary {

template <typename T>
class Singleton {
public:
    // The instance, created on first use. Any thread. Propagates an exception of
    // T's constructor (the pointer then stays null).
    static T* Instance();

    // Clears the instance pointer when this object is the published instance.
    virtual ~Singleton();

protected:
    Singleton() = default;

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    // The creation lock of T. Made on first use and never destroyed, so that it
    // exists however early the first Instance() and however late the deletion of
    // the instance runs.
    static Core::cLock& CreationLock();

    static inline std::atomic<T*> sInstance{nullptr};
    // The published instance seen as its base, compared in the destructor; guarded
    // by the creation lock.
    static inline const Singleton* sInstanceBase = nullptr;
};

template <typename T>
T* Singleton<T>::Instance() {
    T* instance = sInstance.load(std::memory_order_acquire);
    if (instance != nullptr) {
        return instance;
    }
    Core::cLock& lock = CreationLock();
    lock.Lock();
    instance = sInstance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        try {
            instance = new T();
        } catch (...) {
            lock.Unlock();
            throw;
        }
        sInstanceBase = instance;
        sInstance.store(instance, std::memory_order_release);
    }
    lock.Unlock();
    return instance;
}

template <typename T>
Singleton<T>::~Singleton() {
    Core::cLock& lock = CreationLock();
    lock.Lock();
    if (sInstanceBase == this) {
        sInstanceBase = nullptr;
        sInstance.store(nullptr, std::memory_order_release);
    }
    lock.Unlock();
}

template <typename T>
Core::cLock& Singleton<T>::CreationLock() {
    static Core::cLock* lock = new Core::cLock();
    return *lock;
}

}  // namespace CameraLibrary

namespace MoCapCore {

// The data model's singleton base, with the same behaviour.
template <typename T>
using Singleton = CameraLibrary::Singleton<T>;

}  // namespace MoCapCore
