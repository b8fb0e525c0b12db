#pragma once

// The USB bus's input manager: one cInputUSB per attached camera device, in
// creation order. Inputs are never removed while the manager lives: a device
// that is lost and comes back (under a new device number) gets a new input,
// and the old, closed one is never offered again.

#include "camera/InputManager.h"
#include "camera/transport/cInputUSB.h"
#include "core/Singleton.h"
#include "core/cLock.h"

#include <memory>
#include <vector>

namespace CameraLibrary {

class cUSBCameraManager;

class InputManagerUSB : public InputManager, public Singleton<InputManagerUSB> {
public:
    ~InputManagerUSB() override;

    // Creates inputs for the devices that have no open input yet.
    void Refresh() override;
    // Input i; null out of range, bound or closed.
    cInputBase* Input(int i) override;
    int InputCount() override;
    // The device kind from the input's device path (0 when unknown).
    void InputKind(int i, int* kind) override;
    const char* DeviceText() override { return "USB Device"; }

    // The USB device list changed (its notification thread): tells the
    // listener.
    void NotifyArrival();
    void NotifyRemoval();
    // The USB device list is being deleted: the next Refresh fetches a new one.
    void ForgetDeviceManager() { mDeviceManager = nullptr; }

private:
    friend class Singleton<InputManagerUSB>;
    InputManagerUSB() = default;

    cUSBCameraManager* mDeviceManager = nullptr;  // fetched by the first Refresh
    Core::cLock mLock;
    std::vector<std::unique_ptr<cInputUSB>> mInputs;  // guarded by mLock
};

}  // namespace CameraLibrary
