#pragma once

// The list of attached USB camera devices. It enumerates them through the USB
// backend at start, keeps one CameraManagerCamera per device (numbered from a
// running counter: a device that comes back gets a new number), and on the
// backend's arrival and removal calls updates the list and tells the USB input
// manager. Where the backend cannot start (no USB stack) the list stays empty
// and one line is logged.

#include "camera/transport/CameraManagerCamera.h"
#include "camera/transport/UsbBackend.h"
#include "core/Singleton.h"
#include "core/cLock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CameraLibrary {

class InputManagerUSB;

class cUSBCameraManager : public Singleton<cUSBCameraManager> {
public:
    static constexpr int kMaxDevices = 256;
    using BackendFactory = std::function<std::unique_ptr<cUsbBackend>()>;
    // The backend the next instance is built with (null: libusb). Tests only.
    static void SetBackendFactory(BackendFactory factory);

    ~cUSBCameraManager() override;

    // Records in discovery order. Any thread; takes the camera-list lock.
    int CameraCount();
    // The record at a list position, shared; false when there is none.
    bool CopyCamera(int position, std::shared_ptr<CameraManagerCamera>& out);
    // True when the backend started.
    bool IsAvailable() const { return mAvailable; }
    cUsbBackend* Backend() { return mBackend.get(); }

    // The backend's arrival and removal call (its own thread): a camera
    // device that is not held yet is added and announced; a held one that
    // leaves is closed, dropped and announced. Ignored before the first
    // enumeration and after destruction began.
    void HandleDeviceChange(bool arrived, const std::string& path);

    // The input manager told about arrivals and removals (null: none).
    void SetInputManager(InputManagerUSB* manager) { mInputManager = manager; }

private:
    friend class Singleton<cUSBCameraManager>;
    cUSBCameraManager();
    // False when the path is held already or the list is full.
    bool AddRecord(const std::string& path);
    bool RemoveRecord(const std::string& path);

    std::shared_ptr<cUsbBackend> mBackend;
    bool mAvailable = false;
    std::atomic<bool> mReady{false};
    std::atomic<InputManagerUSB*> mInputManager{nullptr};
    Core::cLock mCameraListLock;
    std::vector<std::shared_ptr<CameraManagerCamera>> mCameras;  // guarded by mCameraListLock
    int mCounter = 0;                                             // guarded by mCameraListLock
};

}  // namespace CameraLibrary
