#pragma once

#include "camera/cInputBase.h"

#include <atomic>
#include <mutex>

// The input manager of one bus (USB or Ethernet): it owns the inputs of that
// bus and tells its listener (the camera manager) when devices come and go.

namespace CameraLibrary {

// Notified by the input managers when a device appears or goes. Both calls
// arrive on the bus's notification thread. Empty by default.
class cInputManagerListener {
public:
    virtual void OnDeviceArrival() {}
    virtual void OnDeviceRemoval() {}

protected:
    ~cInputManagerListener() = default;
};

class InputManager {
public:
    // Enumerates the bus again and creates inputs for new devices.
    virtual void Refresh() {}
    // Input i, or null when i is out of range or the input is already bound.
    virtual cInputBase* Input(int i) { return nullptr; }
    virtual int InputCount() { return 0; }
    // Stores the device kind of input i in *kind; the base leaves it unchanged.
    virtual void InputKind(int i, int* kind) {}
    // The first name the camera manager gives a device found on this bus.
    virtual const char* DeviceText() { return "Input Manager Base Device"; }

    void SetListener(cInputManagerListener* listener) {
        std::lock_guard<std::recursive_mutex> lock(mNotifyLock);
        mListener = listener;
    }
    // Waits for a notification in progress: once it returns, the listener
    // that was set is called no more and may be deleted.
    void ClearListener() {
        std::lock_guard<std::recursive_mutex> lock(mNotifyLock);
        mListener = nullptr;
    }
    cInputManagerListener* Listener() const { return mListener; }

protected:
    InputManager() = default;
    // Concrete managers are deleted through their singleton base.
    ~InputManager() = default;

    // Tell the listener, if any, on the bus's notification thread. The call
    // holds the notification lock (recursive: a listener's rescan may report
    // again), which ClearListener waits for.
    void NotifyListenerOfArrival() {
        std::lock_guard<std::recursive_mutex> lock(mNotifyLock);
        if (cInputManagerListener* listener = mListener) listener->OnDeviceArrival();
    }
    void NotifyListenerOfRemoval() {
        std::lock_guard<std::recursive_mutex> lock(mNotifyLock);
        if (cInputManagerListener* listener = mListener) listener->OnDeviceRemoval();
    }

private:
    // Set by the camera manager's thread, read by the notification threads.
    std::atomic<cInputManagerListener*> mListener{nullptr};
    std::recursive_mutex mNotifyLock;
};

}  // namespace CameraLibrary
