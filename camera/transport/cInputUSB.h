#pragma once

// One USB device input: the camera's view of an attached USB device. It opens
// the device through the shared device record, sends command bytes, and routes
// every buffer read from a pipe to the bound device object, or to a child
// imager of a multi-imager bar. Once the device is reported lost or the input
// is closed, the input is closed for good: Send returns 0 and nothing more is
// routed.

#include "camera/cInputBase.h"
#include "camera/transport/CameraManagerCamera.h"
#include "core/cLock.h"

#include <atomic>
#include <memory>

namespace CameraLibrary {

class cInputUSB : public cInputBase, public cUSBListener {
public:
    // Shares the record and becomes its listener.
    explicit cInputUSB(std::shared_ptr<CameraManagerCamera> record);
    ~cInputUSB() override;

    int DeviceNumber() const { return mDeviceNumber; }
    bool IsClosed() const { return mClosed; }
    // Imager 1 or 2: the listener of that child's data pipe; others: nothing.
    void SetChildListener(int imager, cInputListener* listener);

    // ---- cInputBase ----
    // Waits 200 ms, then opens the device with the open mode.
    void Open() override;
    // Closes the pipes and the device at once and marks the input closed.
    void Close() override;
    int Send(const unsigned char* bytes, int length) override;
    bool HasFailed() override { return mClosed; }
    void Suspend() override;
    void Resume() override;
    void SetOpenMode(bool mode) override { mOpenMode = mode; }
    void EnableFramePipes(bool on) override;
    int InputType() override { return 1; }
    const char* DevicePath() override { return mRecord->DevicePath(); }
    void AbortPipe() override;
    void RestartPipe() override;

    // ---- cUSBListener (reader threads) ----
    void OnPipeData(int endpoint, unsigned char* bytes, int length) override;
    void OnDeviceLost() override;
    void OnHostControllerError(int a, int b, int c) override;

private:
    const std::shared_ptr<CameraManagerCamera> mRecord;
    const int mDeviceNumber;
    std::atomic<bool> mOpenMode{false};
    Core::cLock mDisconnectLock;
    Core::cLock mRoutingLock;
    std::atomic<bool> mClosed{false};
    cInputListener* mChild1 = nullptr;  // guarded by mRoutingLock
    cInputListener* mChild2 = nullptr;  // guarded by mRoutingLock
};

}  // namespace CameraLibrary
