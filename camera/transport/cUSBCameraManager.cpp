/*
 * Keeps the list of USB camera records in step with the backend. The constructor starts the
 * backend, then enumerates; later changes come in through HandleDeviceChange, which edits the list
 * and notifies the input manager. The list and its counter are shared between threads under
 * mCameraListLock, while mReady decides whether backend calls count at all.
 */
#include "camera/transport/cUSBCameraManager.h"

#include "camera/LibraryLog.h"
#include "camera/transport/InputManagerUSB.h"
#include "camera/transport/UsbDeviceIds.h"
#include "core/TextHelpers.h"
#include "core/cLockScope.h"

#include <algorithm>
#include <mutex>

namespace CameraLibrary {

namespace {
std::mutex gFactoryLock;
cUSBCameraManager::BackendFactory gFactory;  // guarded by gFactoryLock
}  // namespace

void cUSBCameraManager::SetBackendFactory(BackendFactory factory) {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    gFactory = std::move(factory);
}

cUSBCameraManager::cUSBCameraManager() {
    {
        std::lock_guard<std::mutex> lock(gFactoryLock);
        // The factory runs with gFactoryLock held, so it must not call SetBackendFactory:
        // std::mutex is not recursive.
        mBackend = gFactory ? gFactory() : CreateLibusbBackend();
    }
    mAvailable = mBackend && mBackend->Start([this](bool arrived, const std::string& path) {
        HandleDeviceChange(arrived, path);
    });
    if (!mAvailable) {
        LibraryLog("USB cameras unavailable: the USB stack could not be started");
        return;
    }
    // Set before the enumeration, so arrivals during the loop are not lost. A device that comes in
    // both ways is added once, because AddRecord refuses a path already held.
    mReady = true;
    for (const std::string& path : mBackend->DevicePaths())
        if (IsUsbCameraPath(path.c_str())) AddRecord(path);
}

cUSBCameraManager::~cUSBCameraManager() {
    // Comes first, so that backend calls arriving from here on are ignored while the rest is taken
    // down.
    mReady = false;
    if (InputManagerUSB* inputManager = mInputManager.exchange(nullptr))
        inputManager->ForgetDeviceManager();
    if (mAvailable) mBackend->Stop();
    // The records stay open: the inputs that share them close them.
    Core::cLockScope lock(mCameraListLock);
    mCameras.clear();
}

int cUSBCameraManager::CameraCount() {
    Core::cLockScope lock(mCameraListLock);
    return static_cast<int>(mCameras.size());
}

bool cUSBCameraManager::CopyCamera(int position, std::shared_ptr<CameraManagerCamera>& out) {
    Core::cLockScope lock(mCameraListLock);
    // The list can shrink between CameraCount and this call, so callers must check the result; on
    // false, out is left as it was.
    if (position < 0 || position >= static_cast<int>(mCameras.size())) return false;
    out = mCameras[position];
    return true;
}

bool cUSBCameraManager::AddRecord(const std::string& path) {
    Core::cLockScope lock(mCameraListLock);
    for (const auto& camera : mCameras)
        if (Core::PathsEqualNoCase(camera->DevicePath(), path.c_str())) return false;
    if (static_cast<int>(mCameras.size()) >= kMaxDevices) {
        LibraryLog("USB device %s refused: %d devices are attached already", path.c_str(),
                   kMaxDevices);
        return false;
    }
    // The first record gets number 1. A refused path returns earlier and uses up no number.
    mCameras.push_back(std::make_shared<CameraManagerCamera>(mBackend, ++mCounter, path));
    return true;
}

bool cUSBCameraManager::RemoveRecord(const std::string& path) {
    // This reference keeps the record alive after the erase, so Close and OnDeviceLost can run
    // without the list lock held.
    std::shared_ptr<CameraManagerCamera> removed;
    {
        Core::cLockScope lock(mCameraListLock);
        auto it = std::find_if(mCameras.begin(), mCameras.end(), [&](const auto& camera) {
            return Core::PathsEqualNoCase(camera->DevicePath(), path.c_str());
        });
        if (it == mCameras.end()) return false;
        removed = *it;
        mCameras.erase(it);
    }
    removed->Close();
    // Reads ended by the close need not have reported the loss: tell the
    // input that its device is gone.
    removed->OnDeviceLost();
    return true;
}

void cUSBCameraManager::HandleDeviceChange(bool arrived, const std::string& path) {
    if (!mReady || !IsUsbCameraPath(path.c_str())) return;
    InputManagerUSB* inputManager = mInputManager;
    if (arrived) {
        // Only a real change of the list is announced: a repeated arrival or a refused device
        // makes AddRecord return false.
        if (AddRecord(path) && inputManager) inputManager->NotifyArrival();
    } else {
        if (RemoveRecord(path) && inputManager) inputManager->NotifyRemoval();
    }
}

}  // namespace CameraLibrary
