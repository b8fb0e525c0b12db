/*
 * Keeps the list of devices built from the input managers' inputs, numbers them, spreads
 * synchronisation settings over them and gives callers snapshots or counted references.
 * ScanDevices lets the factory build a device for an input, AddCamera lists it and starts its
 * command thread, and OnCameraInitialized later applies the settings and numbers it. mListLock
 * guards the device lists and the sync settings, while a separate lock covers calls of the
 * listener. Devices are deleted outside mListLock because their command threads may be waiting for
 * it. Shutdown disconnects the devices, and the destructor deletes those still listed or retired.
 */
#include "camera/CameraManager.h"

#include "camera/Camera.h"
#include "camera/CameraLibraryInfo.h"
#include "camera/LibraryLog.h"
#include "camera/cCameraLibraryStartupSettings.h"
#include "core/cLockScope.h"
#include "core/cThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace CameraLibrary {

namespace {

// The entry holds copies and no device pointer, so a snapshot stays readable after the device is
// gone.
void FillEntry(CameraListEntry& entry, Camera* device) {
    device->CopyName(entry.name, sizeof(entry.name));
    entry.uid = device->UID();
    entry.serial = device->Serial();
    entry.revision = device->Revision();
    entry.state = device->State();
}

}  // namespace

// ---- snapshots ----

CameraList::CameraList() { CameraManager::Instance()->GetCameraList(this); }
CameraList::CameraList(CameraManager& manager) { manager.GetCameraList(this); }

const char* CameraList::Name(int i) const {
    // An index out of range falls back to entry 0, even when the list is empty.
    if (i < 0 || i >= mCount) i = 0;
    return mEntries[i].name;
}

DeviceList::DeviceList() { CameraManager::Instance()->GetDeviceList(this); }
DeviceList::DeviceList(CameraManager& manager) { manager.GetDeviceList(this); }

// ---- creation and lifetime ----

CameraManager* CameraManager::Instance() {
    // The manager in use takes precedence over the singleton, so one built with its own input
    // managers is found here too. Start publishes it before the first scan, so a caller can
    // receive a manager that is still filling its list.
    if (CameraManager* active = sActive.load(std::memory_order_acquire)) return active;
    return Singleton<CameraManager>::Instance();
}

CameraManager* CameraManager::ExistingInstance() {
    return sActive.load(std::memory_order_acquire);
}

// Collects the input managers of the enabled sources. A source without an enabled test counts as
// enabled, and one without an instance function or with a null result adds nothing.
CameraManager::CameraManager() : mProcessWide(true), mFactory(DefaultFactory()) {
    cCameraLibraryStartupSettings* settings = cCameraLibraryStartupSettings::Instance();
    for (const InputManagerSource& source : InputManagerSources()) {
        if (source.enabled && !source.enabled(*settings)) continue;
        if (InputManager* manager = source.instance ? source.instance() : nullptr)
            mInputManagers.push_back(manager);
    }
    Start();
}

CameraManager::CameraManager(std::vector<InputManager*> inputManagers, Factory factory)
    : mInputManagers(std::move(inputManagers)), mFactory(std::move(factory)) {
    Start();
}

// The scan has to come last: it builds devices and starts their threads, which can call back into
// this manager. The listener is set on the input managers before it, so a change during the scan
// is reported as well.
void CameraManager::Start() {
    // Revision constructors and the settings' defaults may ask for the manager
    // while the first scan builds devices: make this one the manager in use
    // before anything else.
    CameraManager* none = nullptr;
    // A second manager (a short-lived one beside the one in use) leaves the
    // services alone: the cameras of the one in use call them from their own
    // threads and would otherwise call into it while it is destroyed.
    if (sActive.compare_exchange_strong(none, this, std::memory_order_acq_rel) ||
        !CameraManagerServices())
        SetCameraManagerServices(this);
    mRev15 = cCameraLibraryStartupSettings::Instance()->CheckRev15BitstreamFile();
    // WaitForCameras takes its pauses through this function, so replacing it changes how that wait
    // passes time.
    mSleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    for (InputManager* manager : mInputManagers) manager->SetListener(this);
    {
        Core::cLockScope lock(mListLock);
        mDevices.clear();
    }
    ScanDevices();
}

// Takes things down from the outside in: input managers, inputs, command threads, and only then
// the devices. Each step removes a source of calls into the objects that the next one destroys.
CameraManager::~CameraManager() {
    // Only a listener that is still this manager is cleared, because another manager may have
    // registered itself since.
    for (InputManager* manager : mInputManagers)
        if (manager->Listener() == this) manager->ClearListener();
    std::vector<Camera*> devices;
    {
        Core::cLockScope lock(mListLock);
        // Emptying both lists under the lock means that a later lookup finds none of the devices
        // about to be deleted.
        devices.swap(mDevices);
        devices.insert(devices.end(), mRetired.begin(), mRetired.end());
        mRetired.clear();
    }
    // An input's own threads call into the device bound to it (data, a lost
    // device): close every input still bound before its device goes.
    for (Camera* device : devices)
        if (cInputBase* input = device->Input())
            if (input->Listener() == device) input->Close();
    // Outside the lock: a device's command thread may be waiting for it.
    // Every command thread stops before any device goes: a camera bar's
    // thread reaches its child imagers (their exposure, their illumination).
    for (Camera* device : devices) device->StopCommandThread();
    for (Camera* device : devices) delete device;
    if (CameraManagerServices() == this) SetCameraManagerServices(nullptr);
    // The exchange withdraws this manager only if it is the one in use; destroying a second
    // manager leaves the active one in place.
    CameraManager* self = this;
    sActive.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // The settings object is shared, so only the process-wide manager deletes it.
    if (mProcessWide) delete cCameraLibraryStartupSettings::Instance();
}

void CameraManager::SetListener(CameraManagerListener* listener) {
    // Takes the lock under which the listener is called, so once this returns no call to the
    // previous listener is still running on another thread. The mutex is recursive, so a listener
    // may also call this from inside its own callback.
    std::lock_guard<std::recursive_mutex> lock(mListenerCallLock);
    mListener = listener;
}

void CameraManager::RemoveListener(CameraManagerListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(mListenerCallLock);
    CameraManagerListener* expected = listener;
    // Clears the listener only if it is still the given one, so a late removal cannot drop its
    // successor.
    mListener.compare_exchange_strong(expected, nullptr);
}

namespace {
std::uint32_t ShutdownDevice(Core::cThread* thread) {
    static_cast<Camera*>(thread->Argument())->ForceShutdown();
    // Must come after ForceShutdown, because Shutdown polls this flag to learn that the device is
    // finished.
    thread->ClearRunning();
    return 0;
}
}  // namespace

// Stops the transports, shuts the devices down in parallel, waits until every listed one is
// disconnected and then, for the process-wide manager, destroys the input managers. The waits have
// no time limit. Devices are not deleted here.
void CameraManager::Shutdown() {
    const cCameraLibraryStartupSettings& settings = *cCameraLibraryStartupSettings::Instance();
    // Applies the same enabled test as the constructor, so the sources stopped are those that were
    // started as long as the settings have not changed. For a manager that is not process-wide it
    // selects none.
    auto inUse = [&](const InputManagerSource& source) {
        return mProcessWide && (!source.enabled || source.enabled(settings));
    };
    for (const InputManagerSource& source : InputManagerSources())
        if (inUse(source) && source.stopTransport) source.stopTransport();

    std::vector<Camera*> devices;
    {
        Core::cLockScope lock(mListLock);
        devices = mDevices;
    }
    if (devices.size() > kMaxDevices) devices.resize(kMaxDevices);
    std::vector<std::unique_ptr<Core::cThread>> threads;
    for (Camera* device : devices) {
        threads.push_back(std::make_unique<Core::cThread>());
        // If no thread can be started, the device is shut down on the calling thread instead.
        if (!threads.back()->Start(&ShutdownDevice, device)) device->ForceShutdown();
    }
    for (;;) {
        const bool running = std::any_of(threads.begin(), threads.end(),
                                         [](const auto& t) { return t->IsRunning(); });
        if (!running) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    threads.clear();
    for (;;) {
        bool allDisconnected;
        {
            // The lock is held for the check only and not during the sleep, so closing devices can
            // still reach the list through calls such as OnCameraClosed.
            Core::cLockScope lock(mListLock);
            allDisconnected = std::all_of(mDevices.begin(), mDevices.end(),
                                          [](Camera* d) { return d->IsDisconnected(); });
        }
        if (allDisconnected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (mProcessWide) {
        for (InputManager* manager : mInputManagers)
            if (manager->Listener() == this) manager->ClearListener();
        // The sources destroy these objects next, and the destructor walks this vector, so no
        // pointer may remain in it.
        mInputManagers.clear();
        for (const InputManagerSource& source : InputManagerSources())
            if (inUse(source) && source.destroy) source.destroy();
    }
}

// ---- devices ----

void CameraManager::ScanDevices() {
    // Lets one scan run at a time, so two arrival notices cannot build devices for the same inputs
    // side by side.
    Core::cLockScope scan(mScanLock);
    for (InputManager* inputManager : mInputManagers) {
        inputManager->Refresh();
        for (int i = 0; i < inputManager->InputCount(); ++i) {
            int kind = 0;
            inputManager->InputKind(i, &kind);
            cInputBase* input = inputManager->Input(i);
            if (!input) continue;
            auto entry = mFactory.kinds.find(kind);
            if (entry == mFactory.kinds.end() || !entry->second.build) continue;
            // One kind may build several listed objects. Checking the total before building
            // refuses such a device whole: with two places left, a kind of three objects is
            // skipped and not half listed.
            if (DeviceCount() + entry->second.objects > kMaxDevices) {
                LibraryLog("device %s refused: %d devices are listed already", input->DevicePath(),
                           kMaxDevices);
                continue;
            }
            entry->second.build(*this, *inputManager, input);
        }
    }
}

void CameraManager::NameAndAttach(Camera* device, InputManager& inputManager, cInputBase* input) {
    device->SetName(inputManager.DeviceText());
    device->Attach(input);
}

// Takes over the device. It is attached before AddCamera because that call starts its command
// thread. On refusal the input lets go of the device before the delete, so it cannot call into a
// dead object.
void CameraManager::AddSingleDevice(Camera* device, InputManager& inputManager,
                                    cInputBase* input) {
    NameAndAttach(device, inputManager, input);
    if (!AddCamera(device)) {
        input->ClearListener();
        delete device;
    }
}

void CameraManager::BuildCustomDevice(cInputBase* input) {
    Camera* device = nullptr;
    {
        // Like every call of the listener: RemoveListener waits for it.
        std::lock_guard<std::recursive_mutex> lock(mListenerCallLock);
        if (CameraManagerListener* listener = mListener) device = listener->CreateCustomDevice(22);
    }
    // Without a listener, or when the listener returns null, the input stays unbound and nothing
    // is listed.
    if (!device) return;
    device->Attach(input);
    if (!AddCamera(device)) {
        input->ClearListener();
        delete device;
    }
}

// Returns false for a null device or a full list, and the caller then still owns the device.
bool CameraManager::AddCamera(Camera* device) {
    if (!device) return false;
    {
        Core::cLockScope lock(mListLock);
        if (static_cast<int>(mDevices.size()) >= kMaxDevices) {
            LibraryLog("device \"%s\" refused: %d devices are listed already", device->Name(),
                       kMaxDevices);
            return false;
        }
        // Tested before the device is listed, or it would find itself. Only the first camera bar
        // sets the internal frequency, so adding another does not overwrite a value chosen since.
        if (!HasCameraBarLocked() && device->IsCameraBar())
            mSyncSettings.InternalSyncFrequency = 120.0f;
        mDevices.push_back(device);
    }
    // A listed device is whole: its command thread watches it from now on.
    device->StartCommandThread();
    NumberConnectedCameras();
    NumberVirtualCameras();
    return true;
}

// Takes the device out of both lists without deleting it; an unknown device changes nothing.
void CameraManager::RemoveCamera(Camera* device) {
    Core::cLockScope lock(mListLock);
    auto it = std::find(mDevices.begin(), mDevices.end(), device);
    if (it != mDevices.end()) mDevices.erase(it);
    mRetired.erase(std::remove(mRetired.begin(), mRetired.end(), device), mRetired.end());
}

void CameraManager::OnCameraClosed(Camera* device) {
    Core::cLockScope lock(mListLock);
    auto it = std::find(mDevices.begin(), mDevices.end(), device);
    if (it == mDevices.end()) return;
    // Other closed devices stay listed here and leave with the next snapshot, which purges
    // disconnected ones. Retired devices are deleted by the destructor.
    if (device->RefCount() == 0 && device->IsEthernet()) {
        mDevices.erase(it);
        // Nothing references it and the list let go: it would be lost.
        mRetired.push_back(device);
    }
}

void CameraManager::OnCameraInitialized(Camera* device) {
    {
        Core::cLockScope lock(mListLock);
        // A device that is not listed, such as one from CreateVirtualCamera or one removed
        // meanwhile, gets neither settings nor a number.
        if (std::find(mDevices.begin(), mDevices.end(), device) == mDevices.end()) return;
        // A device applies the synchronisation source itself while it
        // initialises its settings; applying it again here would send the
        // timing twice.
        const SyncSettings settings = mSyncSettings;
        // This runs on the thread that finished the device's start-up (its
        // command thread): a device that refuses the stored settings (a hub
        // cannot serve a shutter-glasses rate, say) must not end that thread.
        // It keeps the registers it had; the user sees the refusal when the
        // settings are changed next.
        try {
            // Default settings are passed as the previous ones, so the device compares against
            // defaults and not against what other devices had before.
            ApplySyncPasses(settings, SyncSettings(), device, false);
        } catch (const std::exception& error) {
            char name[128];
            device->CopyName(name, sizeof(name));
            LibraryLog("%s refused the synchronisation settings: %s", name, error.what());
        }
    }
    NumberConnectedCameras();
    NumberVirtualCameras();
    // A sync device that is not a camera takes over the exposure and rate most listed cameras
    // share. Both lookups give 0 when no camera is listed, and the device then keeps its own
    // values.
    if (!device->IsCamera() && device->IsSyncDevice()) {
        if (const int exposure = MostCommonExposure()) device->SetExposure(exposure);
        if (const int rate = MostCommonFrameRate()) device->SetFrameRate(rate);
    }
}

// The device is not listed, so it belongs to the caller. Returns null for a revision the factory
// does not know. With serial 0 one is made from the UID: UID 3 shows as 10003.
Camera* CameraManager::CreateVirtualCamera(int revision, bool initialise, int serial) {
    auto entry = mFactory.revisions.find(revision);
    if (entry == mFactory.revisions.end() || !entry->second) return nullptr;
    Camera* device = entry->second();
    // AddCamera starts the thread of listed devices; this one does not pass through it.
    if (device) device->StartCommandThread();
    if (!device || !initialise) return device;
    VirtualCameraInfo info;
    const int shownSerial = serial != 0 ? serial : device->UID() + 10000;
    std::snprintf(info.name, sizeof(info.name), "CameraRev%d #%d", revision, shownSerial);
    info.imageWidth = 640;
    info.imageHeight = 480;
    switch (revision) {
        case 11: info.imageWidth = 832, info.imageHeight = 832; break;
        case 21: info.imageWidth = 1280, info.imageHeight = 1024; break;
        case 26: info.imageWidth = 2048, info.imageHeight = 2048; break;
        case 30: info.imageWidth = 1664, info.imageHeight = 1088; break;
        default: break;
    }
    info.revision = revision;
    info.serial = shownSerial;
    info.cameraID = 0;
    device->InitializeVirtual(info);
    // Only these two revisions are set to Initialized here; the others keep the state that
    // InitializeVirtual left them in.
    if (revision == 11 || revision == 23) device->SetState(kStateInitialized);
    return device;
}

// Returns the device with a reference added, which the caller must give back. Adding it under the
// lock matters: a snapshot on another thread could otherwise purge and delete an unreferenced
// device between the lookup and the AddRef. A known UID that is not initialised gives null.
Camera* CameraManager::GetCamera(int uid) {
    Core::cLockScope lock(mListLock);
    for (Camera* device : mDevices) {
        if (device->UID() != uid) continue;
        if (!device->IsInitialized()) return nullptr;
        device->AddRef();
        return device;
    }
    return nullptr;
}

Camera* CameraManager::GetDevice(int uid) {
    Core::cLockScope lock(mListLock);
    for (Camera* device : mDevices) {
        if (device->UID() != uid) continue;
        // Unlike GetCamera, a UID that belongs to a camera gives null here.
        if (!device->IsInitialized() || device->IsCamera()) return nullptr;
        device->AddRef();
        return device;
    }
    return nullptr;
}

namespace {
// Removes the Disconnected devices from the list. Unreferenced Ethernet
// devices go to doomed (deleted by the caller outside the lock), other
// unreferenced ones to retired.
void PurgeDisconnected(std::vector<Camera*>& devices, std::vector<Camera*>& doomed,
                       std::vector<Camera*>& retired) {
    // Compacts the vector in place: keep marks the next free slot, so A, B, C with B disconnected
    // becomes A, C and the leftover tail is erased. A disconnected device that is still referenced
    // only leaves the list and goes into neither of the other vectors.
    auto keep = devices.begin();
    for (Camera* device : devices) {
        if (!device->IsDisconnected()) {
            *keep++ = device;
            continue;
        }
        if (device->RefCount() == 0) (device->IsEthernet() ? doomed : retired).push_back(device);
    }
    devices.erase(keep, devices.end());
}
}  // namespace

// Purges the list, then fills the snapshot with the devices that include()
// accepts. Deletes the purged Ethernet devices outside the lock: deleting stops
// a device's command thread, which may be waiting for the lock.
template <typename List, typename Include>
void CameraManager::FillSnapshot(List* out, Include include, bool withVirtualFlag) {
    std::vector<Camera*> doomed;
    {
        Core::cLockScope lock(mListLock);
        PurgeDisconnected(mDevices, doomed, mRetired);
        out->mCount = 0;
        for (Camera* device : mDevices) {
            if (!include(device)) continue;
            // Devices beyond the snapshot's capacity are left out without notice.
            if (out->mCount >= List::kMaxEntries) break;
            CameraListEntry& entry = out->mEntries[out->mCount++];
            FillEntry(entry, device);
            if (withVirtualFlag) entry.isVirtual = device->IsVirtual() ? 1 : 0;
        }
    }
    for (Camera* device : doomed) delete device;
}

void CameraManager::GetCameraList(CameraList* out) {
    FillSnapshot(out, [](Camera* d) { return d->IsCamera() && !d->IsHub(); }, true);
}

void CameraManager::GetDeviceList(DeviceList* out) {
    FillSnapshot(out, [](Camera* d) { return !d->IsCamera(); }, false);
}

int CameraManager::DeviceCount() {
    Core::cLockScope lock(mListLock);
    return static_cast<int>(mDevices.size());
}

// True for an empty list as well, so WaitForCameras checks separately for late arrivals.
bool CameraManager::AreCamerasSettled() {
    Core::cLockScope lock(mListLock);
    return std::all_of(mDevices.begin(), mDevices.end(), [](Camera* d) {
        return d->IsInitialized() || d->IsDisconnected();
    });
}

// An empty list first gets 50 pauses of 100 ms, spent in full. After that the wait ends once the
// devices have settled, or 15 s have passed, and the count has also been steady for 2 s: a last
// change at 300 ms allows the end at 2300 ms at the earliest. The result is false if some device
// is still unsettled.
bool CameraManager::WaitForCameras() {
    int count = DeviceCount();
    // Starting at -2000 meets the steady-count condition at once, so a list that is already filled
    // and settled returns without a pause.
    int lastChange = -2000;
    if (count == 0) {
        for (int step = 0; step < 50; ++step) {
            mSleep(100);
            count = DeviceCount();
            if (count == 0) lastChange = 0;
        }
    }
    for (int elapsed = 0;;) {
        if ((AreCamerasSettled() || elapsed >= 15000) && elapsed - lastChange >= 2000) break;
        mSleep(100);
        elapsed += 100;
        const int now = DeviceCount();
        if (now != count) {
            count = now;
            lastChange = elapsed;
        }
    }
    return AreCamerasSettled();
}

// The caller must hold mListLock; HasCameraBar is the variant that takes it.
bool CameraManager::HasCameraBarLocked() const {
    return std::any_of(mDevices.begin(), mDevices.end(), [](Camera* d) { return d->IsCameraBar(); });
}

bool CameraManager::HasCameraBar() {
    Core::cLockScope lock(mListLock);
    return HasCameraBarLocked();
}

bool CameraManager::HasSyncDevice() {
    Core::cLockScope lock(mListLock);
    return std::any_of(mDevices.begin(), mDevices.end(),
                       [](Camera* d) { return d->IsSyncDevice(); });
}

bool CameraManager::HasRevision21Device() {
    Core::cLockScope lock(mListLock);
    return std::any_of(mDevices.begin(), mDevices.end(),
                       [](Camera* d) { return d->Revision() == 21; });
}

void CameraManager::SetCameraOrder(const int* serials, int count) {
    {
        Core::cLockScope lock(mListLock);
        // Limits the count to the size of the order table before copying; a negative count clears
        // the order.
        mUserOrderCount = std::clamp(count, 0, kMaxDevices);
        for (int i = 0; i < mUserOrderCount; ++i) mUserOrder[i] = serials[i];
    }
    NumberConnectedCameras();
    NumberVirtualCameras();
}

void CameraManager::NumberConnectedCameras() { NumberCameras(false); }
void CameraManager::NumberVirtualCameras() { NumberCameras(true); }

// Connected and virtual cameras are numbered separately, each from 1. With serials 30, 10 and 20
// and a user order of just 20, the IDs are 1 for 20, 2 for 10 and 3 for 30.
void CameraManager::NumberCameras(bool virtualCameras) {
    Core::cLockScope lock(mListLock);
    struct Record {
        Camera* device;
        int serial;
        int position;
    };
    std::vector<Record> records;
    // Only Initialized devices take part: a device learns its serial in its
    // start-up handshake (so it cannot be placed before), and a number sent
    // earlier would wait behind that handshake. OnCameraInitialized numbers
    // a device once it is ready.
    for (Camera* device : mDevices) {
        if (!device->UsesCameraIDOrder() || !device->IsInitialized()) continue;
        if (device->IsVirtual() != virtualCameras) continue;
        // Larger than any index in the user's order, so devices missing from it sort behind those
        // it names.
        int position = 9999999;
        for (int i = 0; i < mUserOrderCount; ++i)
            if (mUserOrder[i] == device->Serial()) {
                position = i;
                break;
            }
        records.push_back({device, device->Serial(), position});
    }
    // By serial, then (stable) by place in the user's order: devices the user
    // did not order come last, in serial order.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.serial < b.serial; });
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.position < b.position; });
    for (size_t i = 0; i < records.size(); ++i)
        records[i].device->SetCameraID(static_cast<int>(i) + 1);
}

void CameraManager::RemoveOfflineDevices() {
    Core::cLockScope lock(mListLock);
    std::vector<Camera*> kept;
    std::vector<Camera*> dropped;
    for (Camera* device : mDevices) {
        const int imager = device->ImagerIndex();
        // Imagers 1 and 2 are kept even when their input type is 0.
        if (device->InputType() != 0 || imager == 1 || imager == 2)
            kept.push_back(device);
        else
            dropped.push_back(device);
    }
    for (Camera* device : dropped) device->MarkDisconnected();
    mDevices = kept;
}

// ---- synchronisation ----

void CameraManager::GetSyncSettings(SyncSettings* out) {
    Core::cLockScope lock(mListLock);
    *out = mSyncSettings;
}

// The mode and the video rate are atomic copies written by SetSyncSettings, so both can be read
// without waiting for mListLock.
int CameraManager::SyncSettingsMode() { return mSyncMode.load(); }

int CameraManager::SyncSettingsVideoFrameRate() { return mSyncVideoFrameRate.load(); }

// Goes through the devices twice, so that each has its new settings before any sync source is
// applied. The caller holds mListLock. With only set, the other devices are skipped. An exception
// from a device ends the passes and leaves the remaining devices untouched.
void CameraManager::ApplySyncPasses(const SyncSettings& settings, const SyncSettings& previous,
                                    Camera* only, bool sourcePass) {
    const bool bar = HasCameraBarLocked();
    const SyncSettings defaults;
    for (int pass = 0; pass < (sourcePass ? 2 : 1); ++pass) {
        for (Camera* device : mDevices) {
            if (only && device != only) continue;
            if (!device->IsInitialized()) continue;
            // While a camera bar is listed, the other devices get defaults as both new and
            // previous settings, so the user's settings reach camera bars alone.
            const bool useDefaults = bar && !device->IsCameraBar();
            const SyncSettings& next = useDefaults ? defaults : settings;
            const SyncSettings& last = useDefaults ? defaults : previous;
            if (pass == 0)
                device->ApplySyncSettings(next, last);
            else
                device->ApplySyncSource(next, last);
        }
    }
}

void CameraManager::SetSyncSettings(const SyncSettings& settings) {
    {
        Core::cLockScope lock(mListLock);
        const SyncSettings previous = mSyncSettings;
        mSyncSettings = settings;
        // Recording is not taken from the caller; SetRecording is what turns it on.
        mSyncSettings.Recording = false;
        mSyncMode = mSyncSettings.Mode;
        mSyncVideoFrameRate = mSyncSettings.VideoFrameRate;
        // Each device may change the stored settings to suit itself, so the copy to be applied is
        // taken only after this loop.
        for (Camera* device : mDevices)
            if (device->IsInitialized()) device->AdjustSyncSettings(mSyncSettings);
        const SyncSettings current = mSyncSettings;
        ApplySyncPasses(current, previous);  // a refusal propagates; the scope unlocks
    }
    {
        // The listener is called after the list lock has been released. If a device refuses the
        // settings, the exception skips this call, but the new settings are already stored.
        std::lock_guard<std::recursive_mutex> lock(mListenerCallLock);
        if (CameraManagerListener* listener = mListener) listener->OnSyncSettingsChanged();
    }
}

void CameraManager::SetRecording(bool recording) {
    Core::cLockScope lock(mListLock);
    for (Camera* device : mDevices)
        if (device->IsInitialized()) device->SetQuietModeState(recording);
    // Quiet mode reaches every initialised device, but the sync settings are sent again only in
    // mode 1 with pulse type 2 or 3, and only if the recording state really changes.
    const bool followsRecording =
        mSyncSettings.Output1PulseType == 2 || mSyncSettings.Output1PulseType == 3;
    if (mSyncSettings.Mode == 1 && followsRecording && mSyncSettings.Recording != recording) {
        const SyncSettings previous = mSyncSettings;
        mSyncSettings.Recording = recording;
        const SyncSettings current = mSyncSettings;
        ApplySyncPasses(current, previous);
    }
}

void CameraManager::ReapplySyncSettings() {
    Core::cLockScope lock(mListLock);
    const SyncSettings settings = mSyncSettings;
    for (Camera* device : mDevices)
        if (device->IsInitialized()) device->ResetSync(settings);
}

bool CameraManager::IsFrameRateExternal() {
    Core::cLockScope lock(mListLock);
    return mSyncSettings.Mode == 2 || (mSyncSettings.Mode == 1 && mSyncSettings.Output1PulseType == 0);
}

// Returns a default status if there is no sync device. With a camera bar listed only bars are
// asked, the most recently listed first; otherwise the first sync device in the list answers.
SyncStatus CameraManager::GetSyncStatus() {
    SyncStatus status;
    if (!HasSyncDevice()) return status;
    Core::cLockScope lock(mListLock);
    if (HasCameraBarLocked()) {
        for (auto it = mDevices.rbegin(); it != mDevices.rend(); ++it)
            if ((*it)->IsCameraBar() && (*it)->IsSyncDevice()) {
                (*it)->GetSyncStatus(status);
                break;
            }
        return status;
    }
    for (Camera* device : mDevices)
        if (device->IsSyncDevice()) {
            device->GetSyncStatus(status);
            break;
        }
    return status;
}

// The result points into a member buffer that the next call overwrites, so callers should copy it.
// It is empty when no initialised sync device is found.
const char* CameraManager::SyncDeviceName() {
    Core::cLockScope lock(mListLock);
    mSyncDeviceName[0] = 0;
    Camera* found = nullptr;
    if (HasCameraBarLocked()) {
        for (auto it = mDevices.rbegin(); it != mDevices.rend() && !found; ++it)
            if ((*it)->IsInitialized() && (*it)->IsCameraBar() && (*it)->IsSyncDevice())
                found = *it;
    } else {
        for (Camera* device : mDevices)
            if (device->IsInitialized() && device->IsSyncDevice()) {
                found = device;
                break;
            }
    }
    if (found) found->CopyName(mSyncDeviceName, sizeof(mSyncDeviceName));
    return mSyncDeviceName;
}

// Counts how often each value occurs among the listed cameras: rates 100, 120 and 120 give 120.
// Returns 0 when no camera is listed, which the callers take as nothing to apply.
int CameraManager::MostCommonValue(bool exposure) {
    struct Tally {
        int value;
        int count;
    };
    std::vector<Tally> table;
    {
        Core::cLockScope lock(mListLock);
        for (Camera* device : mDevices) {
            if (!device->IsCamera()) continue;
            const int value = exposure ? device->Exposure() : device->FrameRate();
            auto it = std::find_if(table.begin(), table.end(),
                                   [&](const Tally& t) { return t.value == value; });
            if (it != table.end())
                ++it->count;
            else if (table.size() < kMaxDevices)
                table.push_back({value, 1});
        }
    }
    if (table.empty()) return 0;
    // max_element keeps the first of equal counts: ties go to the value seen first.
    return std::max_element(table.begin(), table.end(), [](const Tally& a, const Tally& b) {
               return a.count < b.count;
           })->value;
}

int CameraManager::MostCommonExposure() { return MostCommonValue(true); }
int CameraManager::MostCommonFrameRate() { return MostCommonValue(false); }

// Sync devices follow the majority and not the camera that changed: if one of four cameras at 50
// goes to 80, they are still given 50.
void CameraManager::OnExposureChanged(Camera* camera) {
    const int exposure = MostCommonExposure();
    if (exposure == 0) return;
    Core::cLockScope lock(mListLock);
    for (Camera* device : mDevices)
        if (device->IsInitialized() && device->IsSyncDevice() && !device->IsCamera())
            device->SetExposure(exposure);
}

void CameraManager::OnFrameRateChanged(Camera* camera, bool skipSynchronized) {
    const int rate = MostCommonFrameRate();
    if (rate == 0) return;
    Core::cLockScope lock(mListLock);
    for (Camera* device : mDevices) {
        if (!device->IsInitialized() || !device->IsSyncDevice() || device->IsCamera()) continue;
        // Lets the caller leave devices that are already synchronised at their present rate.
        if (skipSynchronized && device->IsSynchronized()) continue;
        device->SetFrameRate(rate);
    }
}

// ---- power ----

void CameraManager::Suspend() {
    // Set before the inputs are suspended, so removal notices that this causes are ignored by
    // OnDeviceRemoval.
    mSuspended = true;
    Core::cLockScope lock(mListLock);
    for (Camera* device : mDevices) device->SuspendDeviceInput();
}

void CameraManager::Resume() {
    {
        Core::cLockScope lock(mListLock);
        for (Camera* device : mDevices) device->ResumeDeviceInput();
    }
    // Cleared only after every device has resumed, so removals reported in between are still
    // ignored.
    mSuspended = false;
}

void CameraManager::OnDeviceArrival() {
    // The scan runs before the listener is told, so the listener finds the new devices already
    // listed.
    ScanDevices();
    {
        std::lock_guard<std::recursive_mutex> lock(mListenerCallLock);
        if (CameraManagerListener* listener = mListener) listener->OnDevicesArrived();
    }
}

void CameraManager::OnDeviceRemoval() {
    if (mSuspended) return;
    ScanDevices();
    {
        std::lock_guard<std::recursive_mutex> lock(mListenerCallLock);
        if (CameraManagerListener* listener = mListener) listener->OnDevicesRemoved();
    }
    NumberConnectedCameras();
    NumberVirtualCameras();
}

// ---- rates ----

void CameraManager::RecomputeHighestRate() {
    // The caller holds mRateLock. The maximum is rebuilt from all entries because a lowered or
    // removed rate may have been the highest; without entries it is 0.
    mHighestRate = 0;
    for (const DeviceRate& r : mRates) mHighestRate = std::max(mHighestRate, r.rate);
}

// Updates the entry of a known id or adds a new one; once kMaxDevices ids are stored, further new
// ones are not recorded.
void CameraManager::SetDeviceRate(int id, int rate) {
    Core::cLockScope lock(mRateLock);
    auto it = std::find_if(mRates.begin(), mRates.end(), [&](const DeviceRate& r) { return r.id == id; });
    if (it != mRates.end())
        it->rate = rate;
    else if (mRates.size() < kMaxDevices)
        mRates.push_back({id, rate});
    RecomputeHighestRate();
}

// Fills the gap with the last entry, so the order of mRates is not preserved; lookups go by id and
// do not depend on it.
void CameraManager::RemoveDeviceRate(int id) {
    Core::cLockScope lock(mRateLock);
    auto it = std::find_if(mRates.begin(), mRates.end(), [&](const DeviceRate& r) { return r.id == id; });
    if (it == mRates.end()) return;
    *it = mRates.back();
    mRates.pop_back();
    RecomputeHighestRate();
}

int CameraManager::HighestDeviceRate() {
    Core::cLockScope lock(mRateLock);
    return mHighestRate;
}

}  // namespace CameraLibrary
