#pragma once

// The process-wide owner of every device object of the camera library.
//
// It asks its input managers (USB, Ethernet) which device inputs exist, builds
// one Camera subclass per input by the input's device kind (the factory table in
// CameraManagerDevices.cpp), keeps the device list, numbers the cameras, keeps
// the synchronisation settings and hands them to the devices, answers queries
// over all devices, reacts to arrival, removal, suspend and resume, and shuts
// every device down at exit. Its clock stamps every frame and health event.
//
// Locks: the list lock guards the device list, the synchronisation settings and
// the user camera order; the rate lock guards the device rate table; the scan
// lock serialises scans (taken before the list lock, never after it). Virtual
// calls into devices that walk the list run with the list lock held, so a device
// must not wait, inside them, for a thread that needs that lock. The listener is
// called with no lock held.

#include "camera/InputManager.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraManagerServices.h"
#include "core/Singleton.h"
#include "core/cLock.h"
#include "core/cTimer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace CameraLibrary {

class Camera;
class CameraManager;
class cCameraLibraryStartupSettings;

// The application core's view of the manager. Called with no manager lock held.
class CameraManagerListener {
public:
    // After a rescan caused by a device arrival.
    virtual void OnDevicesArrived() {}
    // After a rescan caused by a device removal.
    virtual void OnDevicesRemoved() {}
    // After new synchronisation settings were handed to every device.
    virtual void OnSyncSettingsChanged() {}
    virtual void Unused() {}
    // Builds the device object of a device of kind 17 (revision 22), or null
    // when the listener builds none; the manager then attaches and lists it.
    virtual Camera* CreateCustomDevice(int revision) { return nullptr; }

protected:
    ~CameraManagerListener() = default;
};

struct CameraListEntry {
    char name[128] = {};
    std::int32_t uid = 0;
    std::int32_t serial = 0;
    std::int32_t revision = 0;
    std::int32_t state = 0;
    std::uint8_t isVirtual = 0;  // camera list only
};

// A snapshot of up to 256 cameras (CameraList) or non-camera devices
// (DeviceList). The default constructors fill themselves from the manager.
class CameraList {
public:
    static constexpr int kMaxEntries = 256;
    CameraList();
    explicit CameraList(CameraManager& manager);
    int Count() const { return mCount; }
    const CameraListEntry& operator[](int i) const { return mEntries[i]; }
    // Entry i's name; the first entry's name when i is out of range.
    const char* Name(int i) const;

private:
    friend class CameraManager;
    std::int32_t mCount = 0;
    CameraListEntry mEntries[kMaxEntries];
};

class DeviceList {
public:
    static constexpr int kMaxEntries = 256;
    DeviceList();
    explicit DeviceList(CameraManager& manager);
    int Count() const { return mCount; }
    const CameraListEntry& operator[](int i) const { return mEntries[i]; }

private:
    friend class CameraManager;
    std::int32_t mCount = 0;
    CameraListEntry mEntries[kMaxEntries];
};

class CameraManager : public Singleton<CameraManager>,
                      public cInputManagerListener,
                      public cCameraManagerServices {
public:
    static constexpr int kMaxDevices = 256;

    // Builds the device objects of one input of one kind and lists them
    // (NameAndAttach, AddSingleDevice, AddCamera). Runs under the scan lock.
    using DeviceBuilder = std::function<void(CameraManager& manager, InputManager& inputManager,
                                             cInputBase* input)>;
    struct DeviceKind {
        int objects = 1;  // device objects the kind builds (a scan checks room first)
        DeviceBuilder build;
    };
    // Builds an offline device object of one revision.
    using VirtualBuilder = std::function<Camera*()>;
    // The device kinds and virtual revisions, from CameraManagerDevices.cpp.
    struct Factory {
        std::map<int, DeviceKind> kinds;
        std::map<int, VirtualBuilder> revisions;
    };
    // The built-in table; every manager starts from a copy of it.
    static Factory DefaultFactory();

    // The buses the process-wide manager uses, in order (CameraManagerDevices.cpp).
    struct InputManagerSource {
        // Whether the start-up settings enable this bus.
        bool (*enabled)(const cCameraLibraryStartupSettings& settings);
        InputManager* (*instance)();
        // Shutdown step 1 (stop discovery and transports); may be null.
        void (*stopTransport)();
        // Shutdown's last step (delete the input manager); may be null.
        void (*destroy)();
    };
    static const std::vector<InputManagerSource>& InputManagerSources();

    // The manager in use: the one that lives (also one a test built), else the
    // process-wide one, created on first use.
    static CameraManager* Instance();
    // The manager in use, or null; never creates one.
    static CameraManager* ExistingInstance();

    // A manager over the given input managers (not owned) with the given
    // factory; registers itself as their listener and scans. Used by tests and
    // tools; the process-wide one takes its buses from InputManagerSources().
    explicit CameraManager(std::vector<InputManager*> inputManagers,
                           Factory factory = DefaultFactory());
    ~CameraManager() override;
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // Stops the buses, shuts every device down on one short-lived thread each,
    // waits until all are Disconnected, then deletes the USB input manager.
    void Shutdown();

    void SetListener(CameraManagerListener* listener);
    // Clears the listener only when it is the given one, after a notification
    // of it in progress has returned: once this returns it may be deleted.
    void RemoveListener(CameraManagerListener* listener);

    // ---- devices ----
    // Refreshes every input manager and builds objects for unbound inputs.
    void ScanDevices();
    // Lists a device (null ignored), starts its command thread, then
    // renumbers. False, with the device not listed and still the caller's,
    // when 256 devices are listed.
    bool AddCamera(Camera* device);
    // Removes the first entry equal to device; keeps the others' order.
    void RemoveCamera(Camera* device) override;
    // A device became Disconnected: an unreferenced Ethernet device leaves the
    // list (USB devices stay until a snapshot purges them).
    void OnCameraClosed(Camera* device) override;
    // A listed device reached Initialized: it gets its number, the
    // synchronisation settings and, for a synchronisation device, the most
    // common exposure and frame rate.
    void OnCameraInitialized(Camera* device) override;
    // Sets the name of a new device to the bus's device text and binds it.
    void NameAndAttach(Camera* device, InputManager& inputManager, cInputBase* input);
    // NameAndAttach, then AddCamera.
    void AddSingleDevice(Camera* device, InputManager& inputManager, cInputBase* input);
    // Kind 17: asks the listener to build a revision-22 device; attaches and
    // lists what it returns. Nothing without a listener.
    void BuildCustomDevice(cInputBase* input);
    // A device object without hardware, its command thread started (not
    // listed; the caller adds it), or null for a revision without a class.
    Camera* CreateVirtualCamera(int revision, bool initialise, int serial);
    // The first device with that UID, with one reference added, when it is
    // Initialized; else null. GetDevice: the same, null for cameras.
    Camera* GetCamera(int uid);
    Camera* GetDevice(int uid);
    void GetCameraList(CameraList* out);
    void GetDeviceList(DeviceList* out);
    int DeviceCount();
    bool AreCamerasSettled();
    // After a resume: waits until the devices are settled and their count has
    // been stable for 2 s (at most 15 s unsettled); returns AreCamerasSettled.
    bool WaitForCameras();
    bool HasCameraBar();
    bool HasSyncDevice();
    bool HasRevision21Device();
    void SetCameraOrder(const int* serials, int count);
    void NumberConnectedCameras();
    void NumberVirtualCameras();
    // Marks every device without input that is not a child imager
    // Disconnected and keeps only the others.
    void RemoveOfflineDevices();

    // ---- synchronisation ----
    void GetSyncSettings(SyncSettings* out);
    // Stores the settings and hands them to every Initialized device in two
    // passes; then tells the listener. A device may refuse by throwing: the
    // lock is released, the listener is not told and the error propagates.
    void SetSyncSettings(const SyncSettings& settings);
    void SetRecording(bool recording);
    void ReapplySyncSettings();
    bool IsFrameRateExternal();
    SyncStatus GetSyncStatus();
    // The synchronisation device's name in the manager's own buffer; "" when
    // there is none.
    const char* SyncDeviceName();
    int MostCommonExposure();
    int MostCommonFrameRate();
    void OnExposureChanged(Camera* camera) override;
    void OnFrameRateChanged(Camera* camera, bool skipSynchronized) override;

    // ---- power ----
    void Suspend();
    void Resume();
    bool IsSuspended() const { return mSuspended; }

    // ---- clock and rates ----
    // Seconds since construction. Any thread, lock-free.
    double TimeStamp() override { return mClock.Elapsed(); }
    // The synchronisation settings' mode and video frame rate (the frame
    // synchronisers' rate). Lock-free: the synchronisers ask under a camera's
    // module lock, which SetSyncSettings takes under the list lock (a camera
    // taps what it sends to its modules).
    int SyncSettingsMode() override;
    int SyncSettingsVideoFrameRate() override;
    void SetDeviceRate(int id, int rate);
    void RemoveDeviceRate(int id);
    int HighestDeviceRate();

    bool Rev15Flag() const { return mRev15; }

    // ---- cInputManagerListener (the bus's notification thread) ----
    void OnDeviceArrival() override;
    void OnDeviceRemoval() override;

    // Replaces the pause of WaitForCameras (tests count instead of sleeping).
    void SetSleepForTesting(std::function<void(int milliseconds)> sleep) {
        mSleep = std::move(sleep);
    }

private:
    friend class Singleton<CameraManager>;
    // The process-wide manager: buses from the start-up settings.
    CameraManager();
    void Start();
    // With the list lock held.
    bool HasCameraBarLocked() const TARVEX_REQUIRES(mListLock);
    void NumberCameras(bool virtualCameras);
    // ApplySyncSettings to every Initialized device (or only to one), then,
    // with sourcePass, ApplySyncSource. With the list lock held.
    void ApplySyncPasses(const SyncSettings& settings, const SyncSettings& previous,
                         Camera* only = nullptr, bool sourcePass = true) TARVEX_REQUIRES(mListLock);
    int MostCommonValue(bool exposure);
    void RecomputeHighestRate();
    template <typename List, typename Include>
    void FillSnapshot(List* out, Include include, bool withVirtualFlag);

    static inline std::atomic<CameraManager*> sActive{nullptr};

    std::vector<InputManager*> mInputManagers;
    bool mProcessWide = false;
    Factory mFactory;
    Core::cLock mScanLock;
    Core::cLock mListLock;
    std::vector<Camera*> mDevices TARVEX_GUARDED_BY(mListLock);  // owned
    // Unreferenced devices purged from the list while they were not Ethernet
    // devices: nobody holds them any more, deleted with the manager. Guarded
    // by mListLock.
    std::vector<Camera*> mRetired TARVEX_GUARDED_BY(mListLock);
    SyncSettings mSyncSettings TARVEX_GUARDED_BY(mListLock);
    // Copies of mSyncSettings' mode and video frame rate, written with it.
    std::atomic<int> mSyncMode{SyncSettings{}.Mode};
    std::atomic<int> mSyncVideoFrameRate{SyncSettings{}.VideoFrameRate};
    int mUserOrder[kMaxDevices] TARVEX_GUARDED_BY(mListLock) = {};
    int mUserOrderCount TARVEX_GUARDED_BY(mListLock) = 0;
    Core::cTimer mClock;
    std::atomic<CameraManagerListener*> mListener{nullptr};
    // Held while the listener is told of arrivals, removals and sync settings
    // or asked for a custom device (recursive: it may change the settings from
    // there), and by SetListener and RemoveListener. Taken after the scan lock
    // (a scan asks for custom devices), so a listener must not rescan from
    // inside a notification.
    std::recursive_mutex mListenerCallLock;
    std::atomic<bool> mSuspended{false};
    bool mRev15 = false;
    Core::cLock mRateLock;
    struct DeviceRate {
        int id;
        int rate;
    };
    std::vector<DeviceRate> mRates;  // guarded by mRateLock
    int mHighestRate = 0;            // guarded by mRateLock
    char mSyncDeviceName[128] = {};
    std::function<void(int)> mSleep;
};

}  // namespace CameraLibrary
