// cAppCore: the cameras and other devices, their arrival and removal, camera
// settings and selection over all cameras.

#include "app/cameras/SyncGroup.h"
#include "core/cRefusal.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/StatusEventManager.h"
#include "camera/Camera.h"
#include "camera/SyncSettings.h"
#include "camera/modules/cModuleConsole.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "mocapcore/TimeManager.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Takes the frame-processing lock, then the device-list lock, when asked.
class CoreLocks {
public:
    // These guards nest: UpdateConnectedDevices holds one while AddCamera makes another, so both
    // locks must let the thread that owns them take them again.
    CoreLocks(cAppCore& core, bool lock) : mCore(core), mLock(lock) {
        if (mLock) {
            mCore.LockFrameProcessing();
            mCore.LockDeviceList();
        }
    }
    // Unlocks in the reverse order of locking, also when a refusal or another exception leaves the
    // scope.
    ~CoreLocks() {
        if (mLock) {
            mCore.UnlockDeviceList();
            mCore.UnlockFrameProcessing();
        }
    }
    // A copy would unlock a second time what was locked once.
    CoreLocks(const CoreLocks&) = delete;
    CoreLocks& operator=(const CoreLocks&) = delete;

private:
    cAppCore& mCore;
    bool mLock;
};

// The name is a printf format whose single %d receives the camera's serial, so a new row needs
// exactly one such placeholder.
struct VirtualModel {
    int revision;
    const char* name;
    int width, height, rate;
};

// CreateVirtualCamera searches this by revision and takes the first match, so the order of the
// rows is free. A revision without a row still gets a camera, at 640 by 480 and without a name
// from here.
const VirtualModel kVirtualModels[] = {
    {4, "Virtual Hollin3 #%d", 353, 288, 120},     {5, "Virtual Hollin4 #%d", 355, 290, 120},
    {6, "Virtual Dunmarl #%d", 640, 480, 100},     {7, "Virtual Lumet #%d", 640, 480, 100},
    {8, "Virtual Drumlet4 #%d", 640, 480, 100},    {9, "Virtual Hollin5 #%d", 640, 480, 100},
    {18, "Virtual Hollin5 #%d", 640, 480, 100},    {11, "Virtual Vireo #%d", 832, 832, 120},
    {12, "Virtual Lumet:R2 #%d", 640, 480, 100},   {14, "Virtual Quarn:NARREL #%d", 640, 480, 100},
    {15, "Virtual Quarn:R2 #%d", 640, 480, 100},   {16, "Virtual Rodel:Ternil #%d", 640, 480, 100},
    {17, "Virtual Rodel:Pairon #%d", 640, 480, 100}, {21, "Virtual Tamberel #%d", 1280, 1024, 120},
    {23, "Virtual Tempra #%d", 640, 480, 100},     {25, "Virtual Corva #%d", 640, 480, 100},
    {26, "Virtual Halden #%d", 2048, 2048, 120},   {30, "Virtual Halwick #%d", 1664, 1088, 360},
};

// The revision-21 cameras (and their Narrel variant) work only behind the
// newer hub generation; one plugged straight into the computer is warned of.
bool NeedsNewerHub(CameraLibrary::Camera& device) {
    const int revision = device.Revision();
    return (revision == 21 || revision == 27) && device.IsUSB() && device.HubType() == 0;
}

}  // namespace

// The handle takes over the caller's reference to the device and gives it back in the destructor,
// unless Detach hands it on first.
CameraConsoleHandle::CameraConsoleHandle(CameraLibrary::Camera* device) : mDevice(device) {}

// The console must leave the device before the release, since that may drop the last reference.
CameraConsoleHandle::~CameraConsoleHandle() {
    Close();
    if (mDevice) mDevice->Release();
}

// Passes the handle's reference to the caller, who must release it. Clearing mDevice keeps the
// destructor from releasing it a second time.
CameraLibrary::Camera* CameraConsoleHandle::Detach() {
    Close();
    CameraLibrary::Camera* device = mDevice;
    mDevice = nullptr;
    return device;
}

// Calling this with a console already open keeps that console; a handle without a device never
// gets one.
void CameraConsoleHandle::Open() {
    if (mConsole || !mDevice) return;
    mConsole = std::make_unique<CameraLibrary::cModuleConsole>();
    mDevice->AttachModule(mConsole.get());
}

// Detaching comes before the reset, or the device would be left with a pointer to a destroyed
// module.
void CameraConsoleHandle::Close() {
    if (!mConsole) return;
    if (mDevice) mDevice->DetachModule(mConsole.get());
    mConsole.reset();
}

// Returns the console while it is still busy, and null once it has been closed or if none was
// open, so a caller can repeat the call until it gets null.
CameraLibrary::cModuleConsole* CameraConsoleHandle::CloseIfIdle() {
    if (!mConsole) return nullptr;
    if (!mConsole->IsIdle()) return mConsole.get();
    Close();
    return nullptr;
}

// ---- lookups ----

TrackerCamera* cAppCore::CameraAt(int index) const {
    // An index out of range gives null rather than an error; callers test the result.
    return index >= 0 && index < mCameraCount ? mCameras[index] : nullptr;
}

// Takes no lock itself, so the caller must hold the device list still for as long as it uses the
// result. Cameras whose device is detached are passed over.
TrackerCamera* cAppCore::CameraByID(int uniqueID) const {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device() && mCameras[i]->Device()->UID() == uniqueID) return mCameras[i];
    return nullptr;
}

TrackerCamera* cAppCore::CameraBySerial(int serial) const {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device() && mCameras[i]->Device()->Serial() == serial) return mCameras[i];
    return nullptr;
}

CameraConsoleHandle* cAppCore::DeviceAt(int index) const {
    return index >= 0 && index < mDeviceCount ? mDevices[index] : nullptr;
}

// Searches the console handles only; a camera is found through CameraByID instead.
CameraConsoleHandle* cAppCore::DeviceByID(int uniqueID) const {
    for (int i = 0; i < mDeviceCount; ++i)
        if (mDevices[i]->Device() && mDevices[i]->Device()->UID() == uniqueID) return mDevices[i];
    return nullptr;
}

CameraConsoleHandle* cAppCore::DeviceBySerial(int serial) const {
    for (int i = 0; i < mDeviceCount; ++i)
        if (mDevices[i]->Device() && mDevices[i]->Device()->Serial() == serial) return mDevices[i];
    return nullptr;
}

// ---- rescan ----

bool cAppCore::AnyDeviceProvidesSync() const {
    // Looks at the attached devices and not at the cameras, so it answers whether a source of
    // synchronization is left after a removal.
    for (int i = 0; i < mDeviceCount; ++i) {
        CameraLibrary::Camera* device = mDevices[i]->Device();
        if (device && (device->IsHub() || device->IsCameraBar() || device->IsSyncDevice())) return true;
    }
    return false;
}

// Brings the core's two lists in line with the manager's: lost cameras go, new ones are added,
// then the same for other devices, and last the synchronization and the camera bar calibration
// that depend on the result. Returns true if either list changed.
bool cAppCore::UpdateConnectedDevices() {
    const int cameraCountBefore = mCameraCount;
    bool changed = false;
    mDevicesSettled = true;
    mCameraManager->ScanDevices();
    CameraLibrary::CameraList cameras(*mCameraManager);
    // Runs backwards because a removal moves the later cameras down one place. Going forwards,
    // removing camera 1 would put camera 2 in its place and the loop would step over it.
    for (int i = mCameraCount - 1; i >= 0; --i) {
        CameraLibrary::Camera* device = mCameras[i]->Device();
        if (device == nullptr || device->IsDisconnected()) {
            RemoveCamera(i, true);
            changed = true;
        }
    }
    for (int i = 0; i < cameras.Count(); ++i) {
        // GetCamera hands over a reference. It ends up in the new TrackerCamera, or is released
        // here when the camera is already known or the list is full.
        CameraLibrary::Camera* device = mCameraManager->GetCamera(cameras[i].uid);
        if (device == nullptr) continue;
        if (CameraByID(device->UID()) != nullptr || mCameraCount >= kMaxCameras) {
            device->Release();
            continue;
        }
        auto* camera = new TrackerCamera(*this, device);
        {
            // The start-up settings follow the camera's peers in the group it
            // joins, and are written while the user interface may already
            // read the camera: both under the locks it reads them under.
            CoreLocks locks(*this, true);
            AddCamera(camera, true);
            camera->ApplyStartupSettings();
        }
        changed = true;
        // Raised after the block above has given up its locks, so this loop holds none of its own
        // while listeners run.
        if (NeedsNewerHub(*device)) Raise([](cAppCoreListener& l) { l.OnDirectConnectedCameraRejected(); });
    }
    bool removedDevice = false;
    for (int i = mDeviceCount - 1; i >= 0; --i) {
        CameraLibrary::Camera* device = mDevices[i]->Device();
        if (device == nullptr || device->IsDisconnected()) {
            RemoveDevice(i, true);
            removedDevice = changed = true;
        }
    }
    CameraLibrary::DeviceList devices(*mCameraManager);
    for (int i = 0; i < devices.Count(); ++i) {
        CameraLibrary::Camera* device = mCameraManager->GetDevice(devices[i].uid);
        if (device == nullptr) continue;
        if (DeviceByID(device->UID()) != nullptr || mDeviceCount >= kMaxDevices) {
            device->Release();
            continue;
        }
        // AddDevice owns the handle from here on and deletes it itself if the list turns out to be
        // full.
        AddDevice(new CameraConsoleHandle(device), true);
        changed = true;
    }
    // Acts only in a scan that lost a device. A system that never had a synchronization device
    // keeps whatever mode was set.
    if (removedDevice && !AnyDeviceProvidesSync()) {
        CameraLibrary::SyncSettings settings;
        mCameraManager->GetSyncSettings(&settings);
        if (settings.Mode != 0) {
            Fennick::StatusEvent event;
            event.message = "Reverting system to default synchronization settings.";
            event.detail = "Synchronization Device Removal Warning";
            event.severity = 3;
            mStatusEventManager->PostEvent(event);
            NotifyStatusEvent();
            settings.Mode = 0;
            mCameraManager->SetSyncSettings(settings);
        }
    }
    // A camera bar whose imagers have all arrived brings its own calibration.
    if (mCameraCount > 1 && mCameraCount != cameraCountBefore) {
        for (int i = mCameraCount - 1; i >= 0; --i) {
            CameraLibrary::Camera* device = mCameras[i]->Device();
            if (device == nullptr || !device->IsMultiImager()) continue;
            // Revision 17 counts as complete with two cameras and revision 16 with three. With one
            // more camera attached the count no longer fits, and no calibration is loaded.
            const int revision = device->Revision();
            if ((revision == 17 && mCameraCount == 2) || (revision == 16 && mCameraCount == 3))
                LoadCalibrationFromCameraBar(mCameras[i]);
            // Only the last multi-imager camera in the list is considered, so the calibration is
            // loaded at most once in a scan.
            break;
        }
    }
    return changed;
}

// ---- adding and removing ----

void cAppCore::FindFreeCameraPlacement(float* x, float* y, float* z) const {
    // Tries places along the x axis alternately left and right: 0, 0 again, -0.4, 0.4, -0.8, 0.8
    // and so on. The loop has no limit because each camera can block only one place, so a free one
    // turns up.
    for (int i = 0;; ++i) {
        float candidate = (i / 2) * 0.4f;
        if (i % 2 == 0) candidate = -candidate;
        bool taken = false;
        for (int c = 0; c < mCameraCount && !taken; ++c) {
            const CameraCalibration calibration = mCameras[c]->Calibration();
            // The reach of 0.2 is half the step of 0.4 and the comparison is strict, so a camera
            // at 0.4 blocks neither 0 nor 0.8. A camera off the axis by 0.2 or more in y or z
            // blocks nothing.
            taken = std::fabs(calibration.position[0] - candidate) < 0.2f &&
                    std::fabs(calibration.position[1]) < 0.2f && std::fabs(calibration.position[2]) < 0.2f;
        }
        if (!taken) {
            *x = candidate;
            *y = 0.0f;
            *z = 0.0f;
            return;
        }
    }
}

// Pass false for lock only where the caller already holds both locks.
void cAppCore::AddCamera(TrackerCamera* camera, bool lock) {
    CoreLocks locks(*this, lock);
    AddCameraLocked(camera);
}

void cAppCore::AddCameraLocked(TrackerCamera* camera) {
    // With a null camera or a full list nothing changes and the camera is not taken over. The
    // callers here test the limit before they create one.
    if (camera == nullptr || mCameraCount >= kMaxCameras) return;
    // The slot is filled now but mCameraCount grows only further down, so the search for a free
    // place does not compare the new camera with itself.
    mCameras[mCameraCount] = camera;
    float x, y, z;
    FindFreeCameraPlacement(&x, &y, &z);
    CameraCalibration calibration = camera->Calibration();
    calibration.position[0] = x;
    calibration.position[1] = y;
    calibration.position[2] = z;
    camera->SetCalibration(calibration);

    CameraLibrary::Camera* device = camera->Device();
    // A device that reports both interfaces counts as Ethernet, so it never matches a USB group.
    const bool usb = device && device->IsUSB() && !device->IsEthernet();
    const bool ethernet = device && device->IsEthernet();
    // Kind 0 takes a camera of either interface, kind 1 only USB and kind 2 only Ethernet.
    auto fits = [&](SyncGroup* group) {
        const int kind = group->InterfaceKind();
        return kind == 0 || (kind == 1 && usb) || (kind == 2 && ethernet);
    };
    SyncGroup* target = CurrentCameraGroup();
    // The current group is preferred. If it does not fit, the first group of exactly the camera's
    // interface is taken, and a new group is made only when there is none. Groups of kind 0 are
    // not looked for in this second search.
    if (target == nullptr || !fits(target)) {
        target = nullptr;
        for (int g = 0; g < mGroupCount && !target; ++g) {
            const int kind = mGroups[g]->InterfaceKind();
            if ((kind == 2 && ethernet) || (kind == 1 && usb)) target = mGroups[g];
        }
        if (target == nullptr) target = AddCameraGroup(nullptr);
    }
    if (target) target->AddCamera(camera);
    ++mCameraCount;
    // Must follow the increment, since the maximum is taken over the first mCameraCount cameras.
    UpdateMaxCameraResolution();
    Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
    if (device) device->HealthMonitor().AddListener(mStatusEventManager.get());
}

// On success the new TrackerCamera holds the caller's reference to the device. When this returns
// null the reference stays with the caller.
TrackerCamera* cAppCore::AddCameraDevice(CameraLibrary::Camera* device, bool lock) {
    if (device == nullptr || mCameraCount >= kMaxCameras) return nullptr;
    auto* camera = new TrackerCamera(*this, device);
    camera->ApplyStartupSettings();
    AddCamera(camera, lock);
    Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
    return camera;
}

// Takes ownership of the handle in each case: it goes into the list, or is deleted when the list
// is full.
void cAppCore::AddDevice(CameraConsoleHandle* record, bool lock) {
    if (record == nullptr) return;
    // The switch out of recording is made before this method takes its locks.
    if (mTimeManager->GetMode() == MoCapCore::TimeManager::kModeRecording) mTimeManager->GoLive();
    CoreLocks locks(*this, lock);
    if (mDeviceCount >= kMaxDevices) {
        delete record;
        return;
    }
    CameraLibrary::Camera* device = record->Device();
    // A device of revision 23 is started at once and made known to each group that exists now.
    if (device && device->Revision() == 23) {
        device->Start();
        for (int g = 0; g < mGroupCount; ++g) mGroups[g]->AddDevice(device);
    }
    mDevices[mDeviceCount++] = record;
    Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
}

// Revision 0 stands for 7. Returns null if the manager cannot create the device or does not accept
// it.
TrackerCamera* cAppCore::CreateVirtualCamera(int revision, int serial) {
    if (revision == 0) revision = 7;
    CameraLibrary::Camera* device = mCameraManager->CreateVirtualCamera(revision, false, serial);
    if (device == nullptr) return nullptr;
    CameraLibrary::VirtualCameraInfo info;
    // These sizes hold for a revision that the table does not list.
    info.imageWidth = 640;
    info.imageHeight = 480;
    for (const VirtualModel& model : kVirtualModels) {
        if (model.revision != revision) continue;
        // The mask keeps the low 30 bits, so the number shown is never negative: a serial of -1
        // becomes 1073741823. The info below gets the same masked value, so name and serial agree.
        std::snprintf(info.name, sizeof info.name, model.name, serial & 0x3FFFFFFF);
        info.imageWidth = model.width;
        info.imageHeight = model.height;
        break;
    }
    info.revision = revision;
    info.serial = serial & 0x3FFFFFFF;
    // The device is fully described and marked initialized before the manager's list makes it
    // visible to others.
    device->InitializeVirtual(info);
    device->SetInitialized();
    // The frame worker's device rescan runs under these locks: between the
    // manager's list and the core's it would find the device unclaimed and
    // make a second camera of it.
    CoreLocks locks(*this, true);
    if (!mCameraManager->AddCamera(device)) {
        device->Release();
        return nullptr;
    }
    device->AddRef();  // the core's reference; the manager keeps its own
    return AddCameraDevice(device, true);
}

// The handle is returned without being put into mDevices: the caller owns it and can pass it to
// AddDevice.
CameraConsoleHandle* cAppCore::CreateVirtualSyncDevice(int revision, int serial) {
    CameraLibrary::Camera* device = mCameraManager->CreateVirtualCamera(revision, false, serial);
    if (device == nullptr) return nullptr;
    CameraLibrary::VirtualCameraInfo info;
    if (revision == 23) std::snprintf(info.name, sizeof info.name, "Virtual Tempra #%d", serial & 0x3FFFFFFF);
    // Revision 5 gets a real image size of 355 by 290; the others get 1 by 1.
    info.imageWidth = revision == 5 ? 355 : 1;
    info.imageHeight = revision == 5 ? 290 : 1;
    info.revision = revision;
    info.serial = serial & 0x3FFFFFFF;
    device->InitializeVirtual(info);
    device->SetInitialized();
    if (!mCameraManager->AddCamera(device)) {
        device->Release();
        return nullptr;
    }
    // The manager keeps the first reference; this second one belongs to the handle, whose
    // destructor releases it.
    device->AddRef();
    return new CameraConsoleHandle(device);
}

void cAppCore::RemoveCamera(int index, bool lock) {
    CoreLocks locks(*this, lock);
    RemoveCameraLocked(index);
}

void cAppCore::RemoveCameraLocked(int index) {
    if (index < 0 || index >= mCameraCount) return;
    TrackerCamera* camera = mCameras[index];
    // The group must let go of the camera while it still exists, as it is deleted below.
    if (camera->Group()) camera->Group()->RemoveCamera(camera, true);
    for (int i = index; i + 1 < mCameraCount; ++i) mCameras[i] = mCameras[i + 1];
    // Closes the gap and keeps the order. Removing index 1 of four moves 2 to 1 and 3 to 2, clears
    // slot 3 and leaves a count of 3.
    mCameras[--mCameraCount] = nullptr;
    // Aiming ends without restoring exposure and video type, because the camera that they belong
    // to is going away.
    if (mAimingCamera == camera) {
        mAimingActive = false;
        mAimingCamera = nullptr;
    }
    delete camera;
    UpdateMaxCameraResolution();
    Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
}

// Search and removal share one hold of the locks, so the index found cannot shift before it is
// used. An unknown ID changes nothing.
void cAppCore::RemoveCameraByID(int uniqueID) {
    CoreLocks locks(*this, true);
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i]->Device() && mCameras[i]->Device()->UID() == uniqueID) {
            RemoveCameraLocked(i);
            return;
        }
    }
}

void cAppCore::RemoveAllCameras() {
    CoreLocks locks(*this, true);
    // The groups are emptied before the cameras are deleted, but they stay in place for cameras
    // that come later.
    for (int g = 0; g < mGroupCount; ++g) mGroups[g]->RemoveAllCameras(true);
    for (int i = 0; i < mCameraCount; ++i) {
        delete mCameras[i];
        mCameras[i] = nullptr;
    }
    mCameraCount = 0;
    mAimingActive = false;
    mAimingCamera = nullptr;
    UpdateMaxCameraResolution();
    // One notice covers the whole removal, where RemoveCamera would send one for each camera.
    Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
}

void cAppCore::RemoveDevice(int index, bool lock) {
    CoreLocks locks(*this, lock);
    RemoveDeviceLocked(index);
}

void cAppCore::RemoveDeviceLocked(int index) {
    if (index < 0 || index >= mDeviceCount) return;
    CameraConsoleHandle* record = mDevices[index];
    // The groups drop the device first, because deleting the handle releases it.
    for (int g = 0; g < mGroupCount; ++g) mGroups[g]->RemoveDevice(record->Device());
    delete record;
    for (int i = index; i + 1 < mDeviceCount; ++i) mDevices[i] = mDevices[i + 1];
    mDevices[--mDeviceCount] = nullptr;
    Raise([](cAppCoreListener& l) { l.OnDeviceListChanged(); });
}

// Groups go first, then the camera devices are released, then the TrackerCamera objects are
// deleted, and the other devices follow. The list is copied so that the pointers outlive the reset
// of mCameraCount.
void cAppCore::ShutdownAllCameras() {
    DeleteCameraGroups();
    std::vector<std::thread> releases;
    std::vector<TrackerCamera*> cameras(mCameras, mCameras + mCameraCount);
    for (TrackerCamera* camera : cameras) {
        CameraLibrary::Camera* device = camera->DetachCameraDevice();
        // Each release runs on its own thread, so the waits overlap: shutdown takes about as long
        // as the slowest camera, not the sum of them all.
        if (device) releases.emplace_back([device] { device->Release(); });
    }
    // From here the index and ID lookups find no camera, while the releases are still running.
    mCameraCount = 0;
    // A thread that can still be joined ends the program when it is destroyed, so each is joined
    // before the vector goes out of scope.
    for (std::thread& release : releases) release.join();
    for (TrackerCamera* camera : cameras) delete camera;
    std::fill(std::begin(mCameras), std::end(mCameras), nullptr);
    mAimingActive = false;
    mAimingCamera = nullptr;
    while (mDeviceCount > 0) RemoveDevice(0, true);
}

void cAppCore::StartAllDevices() {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->Start();
    for (int i = 0; i < mDeviceCount; ++i)
        if (mDevices[i]->Device()) mDevices[i]->Device()->Start();
}

void cAppCore::StopAllDevices(bool videoOff) {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->Stop(videoOff);
    for (int i = 0; i < mDeviceCount; ++i)
        if (mDevices[i]->Device()) mDevices[i]->Device()->Stop(videoOff);
}

// The order matters: stop the cameras, process what they have already delivered, wait, then reset
// the frame pools and start again. Resetting a pool while its camera still runs would pull frames
// from under it.
void cAppCore::ResetCameraFrameQueues() {
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->Stop(false);
    ProcessPendingFrames(true, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->ResetFramePool();
    for (int i = 0; i < mCameraCount; ++i)
        if (mCameras[i]->Device()) mCameras[i]->Device()->Start();
}

void cAppCore::ReattachCamerasAfterResume() {
    const int mode = mTimeManager->GetMode();
    // In other modes nothing is reattached, and no lock is taken.
    if (mode != 0 && mode != 1) return;
    CameraLibrary::CameraList cameras(*mCameraManager);
    // Runs on a thread of its own after a power resume: the camera list and
    // the groups change under both locks, as everywhere else.
    CoreLocks locks(*this, true);
    for (int i = 0; i < cameras.Count(); ++i) {
        CameraLibrary::Camera* device = mCameraManager->GetCamera(cameras[i].uid);
        if (device == nullptr) continue;
        // After a resume the same camera can appear as a new device object, so it is matched by
        // name, ignoring case, and only with a camera whose old device is disconnected.
        TrackerCamera* match = nullptr;
        for (int c = 0; c < mCameraCount && !match; ++c) {
            CameraLibrary::Camera* old = mCameras[c]->Device();
            if (old && old->IsDisconnected() && strcasecmp(old->Name(), device->Name()) == 0)
                match = mCameras[c];
        }
        // With a match the new reference goes to the group; without one, or for a camera in no
        // group, it is released here. Either way it must be passed on exactly once.
        if (match && match->Group()) {
            match->Group()->ReplaceCamera(match, device);
            device->Start();
        } else {
            device->Release();
        }
    }
}

// Returns 0 without cameras. A camera without a device counts as rate 0, so one such camera beside
// another at 120 is refused like any other difference.
int cAppCore::CommonFrameRate() const {
    if (mCameraCount == 0) return 0;
    const int rate = mCameras[0]->Device() ? mCameras[0]->Device()->FrameRate() : 0;
    for (int i = 1; i < mCameraCount; ++i) {
        const int other = mCameras[i]->Device() ? mCameras[i]->Device()->FrameRate() : 0;
        if (other != rate) throw Core::cRefusal("Camera must all be set to the same frame rate");
    }
    return rate;
}

void cAppCore::UpdateMaxCameraResolution() {
    // Starting at 1 keeps both values above zero when there are no cameras, so they can be divided
    // by.
    mMaxCameraWidth = mMaxCameraHeight = 1;
    for (int i = 0; i < mCameraCount; ++i) {
        CameraLibrary::Camera* device = mCameras[i]->Device();
        if (!device) continue;
        mMaxCameraWidth = std::max(mMaxCameraWidth, device->ImageWidth());
        mMaxCameraHeight = std::max(mMaxCameraHeight, device->ImageHeight());
    }
}

// Applies only the values that the record has set; the others leave the camera as it is. With
// calibrationOnly the settings and masks are skipped and just the pose and lens are restored.
void cAppCore::ApplyStoredCameraSettings(const cCameraRecord& r, TrackerCamera& camera,
                                         bool calibrationOnly) {
    CameraLibrary::Camera* device = camera.Device();
    if (device == nullptr) return;
    if (!calibrationOnly) {
        if (r.exposure.IsSet()) device->SetExposure(r.exposure.Get());
        if (r.threshold.IsSet()) camera.SetThreshold(r.threshold.Get());
        if (r.illuminationIntensity.IsSet()) camera.SetIntensity(r.illuminationIntensity.Get());
        if (r.videoType.IsSet()) device->SetVideoType(r.videoType.Get());
        if (r.frameRate.IsSet()) device->SetFrameRate(r.frameRate.Get());
        if (r.frameDecimation.IsSet()) device->SetFrameDecimation(r.frameDecimation.Get());
        if (r.grayscaleDecimation.IsSet()) device->SetGrayscaleDecimation(r.grayscaleDecimation.Get());
        if (r.mjpegQuality.IsSet()) device->SetMJPEGQuality(r.mjpegQuality.Get());
        if (r.irFilter.IsSet()) device->SetIRFilter(r.irFilter.Get());
        if (r.continuousIllumination.IsSet()) device->SetContinuousIR(r.continuousIllumination.Get());
        if (r.quietMode.IsSet()) device->SetQuietMode(r.quietMode.Get());
        if (r.automaticGainControl.IsSet()) device->SetAGC(r.automaticGainControl.Get());
        if (r.automaticExposureControl.IsSet()) device->SetAEC(r.automaticExposureControl.Get());
        if (r.highPowerIllumination.IsSet()) device->SetHighPowerMode(r.highPowerIllumination.Get());
        if (r.viewRotationDegrees.IsSet()) camera.SetViewRotation(static_cast<float>(r.viewRotationDegrees.Get()));
        if (r.imagerGain.IsSet()) device->SetImagerGain(r.imagerGain.Get());
        if (r.cameraId.IsSet()) camera.SetSyncIndex(r.cameraId.Get());
        // An unset flag counts as not enabled. A true contribution flag gives reconstruction
        // whatever this flag says; a false one gives tracking only if enabled and disabled if not.
        // With no contribution flag, enabled gives tracking only, and otherwise the mode stays as
        // it was.
        const bool enabled = r.enabled.IsSet() && r.enabled.Get();
        if (r.contributesToReconstruction.IsSet()) {
            const bool reconstruct = r.contributesToReconstruction.Get();
            camera.SetReconstructionMode(reconstruct ? TrackerCamera::kReconstruction
                                         : enabled ? TrackerCamera::kTrackingOnly
                                                   : TrackerCamera::kDisabled);
        } else if (enabled) {
            camera.SetReconstructionMode(TrackerCamera::kTrackingOnly);
        }
        // The count comes from stored data and indexes a fixed array, so it is clamped to the
        // array's size. A count of 0 leaves the camera's present mask alone.
        const int rectangles = r.maskRectangleCount.IsSet()
                                   ? std::clamp(r.maskRectangleCount.Get(), 0, cCameraRecord::kMaxMaskRectangles)
                                   : 0;
        if (rectangles > 0) {
            device->ClearBlockingMask();
            for (int i = 0; i < rectangles; ++i) {
                if (!r.maskRectangles[i].IsSet()) continue;
                const Core::cProperty<Core::cMaskRectangle>& m = r.maskRectangles[i];
                device->SetBlockingRect(m.Get(), m.Top(), m.Right(), m.Bottom());
            }
            // Sent once after the last rectangle rather than once for each.
            device->UpdateBlockingMask();
        }
        // Comes after the rectangles, so where a record holds both, an image given as a bitmap
        // clears them and takes their place.
        if (r.maskImage.IsSet()) {
            Core::cMaskImageProperty mask = r.maskImage;
            if (mask.HasEncoded()) {
                // The camera's own stored form: sent only when it differs from
                // the mask the camera holds.
                Core::cSerializer encoded(1024);
                mask.CopyEncodedTo(encoded);
                // Writing left the position at the end; loading must read from the start.
                encoded.Rewind();
                if (device->LoadBlockingMask(encoded)) device->UpdateBlockingMask();
            } else if (const std::uint8_t* pixels = mask.Pixels()) {
                // An older record's bitmap, one byte per block.
                device->ClearBlockingMask();
                device->SetBlockingMask(pixels, static_cast<int>(mask.PixelCount()));
                device->UpdateBlockingMask();
            }
        }
    }
    // Form 1 means that the calibration is stored as separate fields. Only without it is the
    // stored model block used, so the two never overwrite each other.
    const bool calibrated = r.calibrationForm.IsSet() && r.calibrationForm.Get() == 1;
    if (calibrated) {
        // Starts from the camera's present calibration, so members not assigned below keep their
        // values. Fields missing from the record do not: they become 0.
        CameraCalibration c = camera.Calibration();
        auto value = [](const Core::cProperty<double>& p) { return p.IsSet() ? p.Get() : 0.0; };
        c.position[0] = static_cast<float>(value(r.positionX));
        c.position[1] = static_cast<float>(value(r.positionY));
        c.position[2] = static_cast<float>(value(r.positionZ));
        for (int i = 0; i < 9; ++i) c.orientation[i] = static_cast<float>(value(r.orientation[i]));
        c.fx = value(r.focalLengthX);
        c.fy = value(r.focalLengthY);
        c.cx = value(r.principalPointX);
        c.cy = value(r.principalPointY);
        c.k[0] = value(r.radialK1);
        c.k[1] = value(r.radialK2);
        c.k[2] = value(r.radialK3);
        c.p[0] = value(r.tangentialP1);
        c.p[1] = value(r.tangentialP2);
        camera.SetCalibration(c);
    } else if (r.cameraModel.IsSet()) {
        Core::CameraModel model;
        static_assert(sizeof(Core::CameraModel) == sizeof(Core::cCameraCalibrationBlock));
        // A raw copy of the stored bytes. The assertion guards only the size, so a change to the
        // order or type of the members on either side must be made on both.
        std::memcpy(static_cast<void*>(&model), r.cameraModel.Get(), sizeof model);
        camera.SetCameraModel(model, false);
    }
}

// ---- settings and selection ----

void cAppCore::SetExposure(int index, int value) {
    // A negative index means all cameras, and one past the end means none: with three cameras, -1
    // sets all three, 1 sets the second and 3 does nothing.
    if (index >= mCameraCount) return;
    for (int i = 0; i < mCameraCount; ++i)
        if ((index < 0 || i == index) && mCameras[i]->Device()) mCameras[i]->Device()->SetExposure(value);
}

void cAppCore::SetThreshold(int index, int value) {
    if (index >= mCameraCount) return;
    // Goes through the TrackerCamera rather than its device, so unlike SetExposure it also reaches
    // cameras without a device.
    for (int i = 0; i < mCameraCount; ++i)
        if (index < 0 || i == index) mCameras[i]->SetThreshold(value);
}

void cAppCore::SetIntensity(int index, int value) {
    if (index >= mCameraCount) return;
    for (int i = 0; i < mCameraCount; ++i)
        if (index < 0 || i == index) mCameras[i]->SetIntensity(value);
}

bool cAppCore::IsCameraSelected(int index) const {
    return index >= 0 && index < mCameraCount && mCameras[index]->IsSelected();
}

int cAppCore::SelectedCameraCount() const {
    int count = 0;
    for (int i = 0; i < mCameraCount; ++i) count += mCameras[i]->IsSelected() ? 1 : 0;
    return count;
}

// Here n counts selected cameras, not list places. With cameras 1 and 3 selected, n = 0 gives
// camera 1, n = 1 gives camera 3 and n = 2 gives null.
TrackerCamera* cAppCore::SelectedCamera(int n) const {
    for (int i = 0; i < mCameraCount; ++i) {
        if (!mCameras[i]->IsSelected()) continue;
        if (n-- == 0) return mCameras[i];
    }
    return nullptr;
}

// Exclusive selection clears the others first. An index of -1 with exclusive set therefore clears
// the whole selection. Listeners hear of it once, and only if some camera's state really changed.
void cAppCore::SelectCamera(int index, bool exclusive) {
    bool changed = false;
    if (exclusive) {
        for (int i = 0; i < mCameraCount; ++i) {
            if (i == index || !mCameras[i]->IsSelected()) continue;
            mCameras[i]->SetSelected(false);
            changed = true;
        }
    }
    if (index >= 0 && index < mCameraCount) {
        if (!mCameras[index]->IsSelected()) changed = true;
        mCameras[index]->SetSelected(true);
    }
    if (changed) Raise([](cAppCoreListener& l) { l.OnCameraSelectionChanged(); });
}

void cAppCore::DeselectCamera(int index) {
    // A camera that is not selected causes no notice, so listeners may take each one as a real
    // change.
    if (index < 0 || index >= mCameraCount || !mCameras[index]->IsSelected()) return;
    mCameras[index]->SetSelected(false);
    Raise([](cAppCoreListener& l) { l.OnCameraSelectionChanged(); });
}

void cAppCore::DeselectAllCameras() {
    for (int i = 0; i < mCameraCount; ++i) {
        if (!mCameras[i]->IsSelected()) continue;
        mCameras[i]->SetSelected(false);
        // Raised inside the loop: with three cameras selected, listeners are called three times
        // and see the selection shrink step by step.
        Raise([](cAppCoreListener& l) { l.OnCameraSelectionChanged(); });
    }
}

namespace {

// A camera still where FindFreeCameraPlacement put it (on the x axis, facing
// along z): no calibration placed it, and its angle says nothing.
bool HasPlacementPose(const CameraCalibration& c) {
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The exact comparison works because AddCameraLocked writes y and z as exactly 0. A tolerance
    // would also catch calibrated cameras that merely stand close to the axis.
    return c.position[1] == 0.0f && c.position[2] == 0.0f && std::equal(identity, identity + 9, c.orientation);
}

}  // namespace

// Sorts twice, by present number and then by angle, and hands the resulting order of serials to
// the camera manager.
void cAppCore::RenumberCamerasByAngle() {
    struct Entry {
        int serial;
        int number;  // the camera's number now; cameras without one come after
        bool placed;
        double angle;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < mCameraCount; ++i) {
        TrackerCamera* camera = mCameras[i];
        // Done before the device test, so cameras without a device lose their index too, though
        // they get no place in the new order.
        camera->ClearSyncIndex();
        CameraLibrary::Camera* device = camera->Device();
        if (!device) continue;
        const CameraCalibration c = camera->Calibration();
        // INT_MAX sorts cameras without a number last. The angle is in degrees about the vertical
        // axis, from z towards x: x = 1, z = 1 gives 45, and x = -1, z = 0 gives -90.
        entries.push_back({device->Serial(), device->HasCameraID() ? device->CameraID() : INT_MAX,
                           !HasPlacementPose(c), std::atan2(c.position[0], c.position[2]) * 57.29577950560105});
    }
    // Calibrated cameras by their angle; those that no calibration placed
    // after them, and cameras of equal angle, keep the order of their numbers:
    // a camera keeps its number while it is attached unless a calibration
    // moves it (the core's list is only the order the cameras were found in).
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    // Two unplaced cameras compare as equal, so the stable sort keeps them in number order.
    // Numbers 1 (unplaced), 2 (90 degrees) and 3 (-90 degrees) come out as 3, 2, 1.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.placed != b.placed) return a.placed;
        return a.placed && a.angle < b.angle;
    });
    std::vector<int> serials;
    for (const Entry& entry : entries) serials.push_back(entry.serial);
    mCameraManager->SetCameraOrder(serials.data(), static_cast<int>(serials.size()));
}

// At most one camera is in aiming mode. Calling this for that camera switches it off; calling it
// for another restores the first and then switches the new one on; null only switches off.
void cAppCore::ToggleButtonImageMode(TrackerCamera* camera) {
    if (mAimingActive) {
        bool present = false;
        // Compares pointers without following them, so the remembered camera is used only if it is
        // still in the list.
        for (int i = 0; i < mCameraCount; ++i) present = present || mCameras[i] == mAimingCamera;
        if (present && mAimingCamera->Device()) {
            mAimingCamera->Device()->SetVideoType(mAimingVideoType);
            mAimingCamera->Device()->SetExposure(mAimingExposure);
        }
        mAimingActive = false;
        TrackerCamera* previous = mAimingCamera;
        mAimingCamera = nullptr;
        if (previous == camera) return;
    }
    if (camera == nullptr || camera->Device() == nullptr) return;
    CameraLibrary::Camera& device = *camera->Device();
    mAimingActive = true;
    mAimingCamera = camera;
    // Both values are saved before any change below, since they are what the next call puts back.
    mAimingExposure = device.Exposure();
    mAimingVideoType = device.VideoType();
    // Exposure is left alone while the frame rate comes from outside.
    if (mApplicationSettings.BoostExposure == 1 && !mCameraManager->IsFrameRateExternal())
        device.SetExposure(device.MaximumExposure());
    if (mApplicationSettings.SwitchToMjpeg == 1) {
        const int revision = device.Revision();
        // Revisions 11 and 21 change video type only up to a rate of 125; at 126 they keep their
        // present one, and only the exposure may have changed. Revisions 26 and 30 switch at any
        // rate.
        if ((revision == 11 || revision == 21) && device.FrameRate() <= 125) device.SetVideoType(6);
        if (revision == 26 || revision == 30) device.SetVideoType(1);
    }
}

bool cAppCore::CamerasShareGroupAndModel() const {
    if (mCameraCount == 0) return true;
    // Revisions 11, 26 and 30 count as one model. Since each of them matches the other two,
    // comparing each camera with the first is enough: 11, 26, 30 passes and 11, 26, 21 does not.
    auto sameModel = [](int a, int b) {
        if (a == b) return true;
        auto pair = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
        return pair(11, 26) || pair(11, 30) || pair(26, 30);
    };
    // A missing device counts as revision 0, which matches only other cameras without a device.
    const int revision = mCameras[0]->Device() ? mCameras[0]->Device()->Revision() : 0;
    for (int i = 0; i < mCameraCount; ++i) {
        if (mCameras[i]->Group() != mCameras[0]->Group()) return false;
        const int other = mCameras[i]->Device() ? mCameras[i]->Device()->Revision() : 0;
        if (!sameModel(revision, other)) return false;
    }
    return true;
}

// Returns the exposure that all cameras share, or 0 without cameras, and throws a refusal at the
// first requirement that is not met.
int cAppCore::CheckShutterGogglesRequirements() const {
    if (mCameraCount == 0) return 0;
    auto device = [&](int i) { return mCameras[i]->Device(); };
    // Must stay first: the checks below use each device without testing it for null.
    for (int i = 0; i < mCameraCount; ++i)
        if (!device(i)) throw Core::cRefusal("Camera must all be set to the same exposure");
    for (int i = 1; i < mCameraCount; ++i)
        if (device(i)->Exposure() != device(0)->Exposure())
            throw Core::cRefusal("Camera must all be set to the same exposure");
    for (int i = 1; i < mCameraCount; ++i)
        if (device(i)->FrameRate() != device(0)->FrameRate() ||
            device(i)->FrameDecimation() != device(0)->FrameDecimation())
            throw Core::cRefusal(
                "All cameras must be running at the same frame rate and frame decimation values");
    // This also refuses cameras of unlike models within a single group.
    if (!CamerasShareGroupAndModel())
        throw Core::cRefusal("You may not have more than one camera group when using Shutter Goggles Mode");
    for (int i = 0; i < mCameraCount; ++i)
        if (device(i)->AEC()) throw Core::cRefusal("Cameras must disable AEC for Shutter Goggles Mode");
    return device(0)->Exposure();
}

// Red sits in the lowest byte and the top byte is ignored: 0x00336699 gives r = 153, g = 102 and b
// = 51.
void cAppCore::UnpackColor(std::uint32_t color, int& r, int& g, int& b) {
    r = static_cast<int>(color & 0xFF);
    g = static_cast<int>((color >> 8) & 0xFF);
    b = static_cast<int>((color >> 16) & 0xFF);
}
