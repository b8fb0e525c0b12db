#pragma once

// The small USB layer under the camera library's USB transport: listing the
// attached devices, arrival and removal, opening a device, configuring it,
// synchronous writes and overlapped reads on its pipes. The program uses the
// libusb implementation (CreateLibusbBackend); tests use a fake one.
//
// A device path is a text that names one attached device for as long as it is
// attached: "usb:<bus>-<port chain>#vid_XXXX&pid_XXXX" (ids in hexadecimal).
// Statuses are the transport's 32-bit codes below.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CameraLibrary {

enum UsbStatus : std::uint32_t {
    kUsbSuccess = 0,
    kUsbTimeout = 0xE0001009,
    kUsbAlreadyConfigured = 0xE0001005,
    kUsbPoweredDown = 0xE000101B,
    kUsbNoSuchDevice = 0xE0001104,
    kUsbCancelled = 0xE0001111,
    kUsbError = 0xE0001000,
};

// The overlapped reads of one IN endpoint. Submit and WaitForCompletion are
// called by the pipe's one reader thread; Abort from any thread.
class cUsbPipe {
public:
    virtual ~cUsbPipe() = default;
    // Queues a read of up to size bytes into buffer; tag comes back with its
    // completion. False when it cannot be queued.
    virtual bool Submit(unsigned char* buffer, int size, void* tag) = 0;
    // Waits, without time limit, for the oldest queued read to finish. False
    // when no read is queued.
    virtual bool WaitForCompletion(void** tag, int* transferred, std::uint32_t* status) = 0;
    // Ends every queued read; they finish with kUsbCancelled.
    virtual void Abort() = 0;
    // Clears the endpoint's halt state.
    virtual std::uint32_t Reset() = 0;
};

// One opened device. Not thread-safe except Write (the command thread) and the
// pipes' own operations.
class cUsbDevice {
public:
    virtual ~cUsbDevice() = default;
    // Selects configuration 0 with interface 0, alternate setting 0.
    virtual std::uint32_t SetConfiguration() = 0;
    virtual std::uint32_t ResetDevice() = 0;
    virtual void Unconfigure() = 0;
    // The endpoint addresses of interface 0 in descriptor order.
    virtual bool PipeEndpoints(std::vector<int>& endpoints) = 0;
    // Synchronous write to an OUT endpoint; kUsbTimeout after timeoutMs.
    virtual std::uint32_t Write(int endpoint, const unsigned char* bytes, int length,
                                int timeoutMs) = 0;
    virtual std::uint32_t ResetPipe(int endpoint) = 0;
    // The reads of one IN endpoint, or null.
    virtual std::unique_ptr<cUsbPipe> OpenPipe(int endpoint) = 0;
};

class cUsbBackend {
public:
    // Called once per attached (true) or detached (false) device with its
    // path, on the backend's own thread.
    using HotplugHandler = std::function<void(bool arrived, const std::string& path)>;

    virtual ~cUsbBackend() = default;
    // Starts the backend; false, with nothing found later, when the system has
    // no USB stack to use (a container without a USB file system).
    virtual bool Start(HotplugHandler handler) = 0;
    // Stops arrival and removal calls; waits for the backend's thread.
    virtual void Stop() = 0;
    // The paths of the devices attached now (any vendor).
    virtual std::vector<std::string> DevicePaths() = 0;
    // Opens the device at path; null when it is not attached or not permitted.
    virtual std::unique_ptr<cUsbDevice> Open(const std::string& path) = 0;
    // The device's parent hub: its hardware id "USB\VID_XXXX&PID_XXXX" and its
    // instance id (the hardware id, a backslash and the hub's serial text).
    // False when the device or its parent cannot be found.
    virtual bool ParentOf(const std::string& path, std::string& hardwareId,
                          std::string& instanceId) = 0;
};

// The libusb implementation.
std::unique_ptr<cUsbBackend> CreateLibusbBackend();

// "usb:<bus>-<port chain>#vid_XXXX&pid_XXXX".
std::string MakeUsbDevicePath(int bus, const std::vector<int>& ports, int vendorId,
                              int productId);

}  // namespace CameraLibrary
