/*
 * Turns the camera records of the USB device list into inputs and hands out those that are free.
 * Refresh has to run first: it fetches the device list, registers this manager with it and appends
 * an input for a record that has no open one. Input, InputCount and InputKind then read the same
 * vector under the lock, and indices stay valid because Refresh only appends.
 */
#include "camera/transport/InputManagerUSB.h"

#include "camera/transport/UsbDeviceIds.h"
#include "camera/transport/cUSBCameraManager.h"

namespace CameraLibrary {

InputManagerUSB::~InputManagerUSB() {
    if (mDeviceManager) mDeviceManager->SetInputManager(nullptr);
    // Declared outside the locked part so that the inputs are destroyed after mLock is released.
    std::vector<std::unique_ptr<cInputUSB>> inputs;
    mLock.Lock();
    inputs.swap(mInputs);
    mLock.Unlock();
}

void InputManagerUSB::Refresh() {
    if (!mDeviceManager) {
        mDeviceManager = cUSBCameraManager::Instance();
        mDeviceManager->SetInputManager(this);
    }
    const int count = mDeviceManager->CameraCount();
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<CameraManagerCamera> record;
        if (!mDeviceManager->CopyCamera(i, record)) continue;
        mLock.Lock();
        bool held = false;
        for (const auto& input : mInputs)
            if (input->DeviceNumber() == record->Index() && !input->IsClosed()) held = true;
        if (!held) mInputs.push_back(std::make_unique<cInputUSB>(record));
        mLock.Unlock();
    }
}

cInputBase* InputManagerUSB::Input(int i) {
    mLock.Lock();
    cInputUSB* input = nullptr;
    if (i >= 0 && i < static_cast<int>(mInputs.size()) && !mInputs[i]->IsBound() &&
        !mInputs[i]->IsClosed())
        input = mInputs[i].get();
    mLock.Unlock();
    return input;
}

// Bound and closed inputs count too, so Input can return null for an index below this count.
int InputManagerUSB::InputCount() {
    mLock.Lock();
    const int count = static_cast<int>(mInputs.size());
    mLock.Unlock();
    return count;
}

void InputManagerUSB::InputKind(int i, int* kind) {
    *kind = 0;
    mLock.Lock();
    if (i >= 0 && i < static_cast<int>(mInputs.size()))
        *kind = UsbDeviceKind(mInputs[i]->DevicePath());
    mLock.Unlock();
}

void InputManagerUSB::NotifyArrival() {
    NotifyListenerOfArrival();
}

void InputManagerUSB::NotifyRemoval() {
    NotifyListenerOfRemoval();
}

}  // namespace CameraLibrary
