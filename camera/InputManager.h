#pragma once

#include "camera/cInputBase.h"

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

    void SetListener(cInputManagerListener* listener) { mListener = listener; }
    void ClearListener() { mListener = nullptr; }
    cInputManagerListener* Listener() const { return mListener; }

protected:
    InputManager() = default;
    // Concrete managers are deleted through their singleton base.
    ~InputManager() = default;

    cInputManagerListener* mListener = nullptr;
};

}  // namespace CameraLibrary
