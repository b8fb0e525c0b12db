/*
 * Exercises the camera manager without hardware: scanning buses, numbering cameras, handing out
 * devices, passing on sync settings, and shutting down. Scan tests put fake inputs on a fake bus
 * and swap entries of the factory table, while fixture tests add devices by hand to a manager over
 * no bus. In both, the manager calls into recording devices whose logs the tests compare, in order
 * where the order matters. Several tests start a second thread from inside a callback to show
 * which calls wait for a lock and which must not.
 */
#include "camera/CameraManager.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/cCameraCommand.h"
#include "camera/devices/CameraRev11.h"
#include "core/cSerializer.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/support/FakeInputManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using CameraLibrary::Camera;
using CameraLibrary::CameraList;
using CameraLibrary::CameraManager;
using CameraLibrary::DeviceList;
using CameraLibrary::SyncSettings;
using CameraLibrary::SyncStatus;
using TarvexTest::FakeCameraInput;
using TarvexTest::FakeInputManager;
using TarvexTest::ScriptStartUpReplies;
using TarvexTest::TestCamera;

std::vector<CameraLibrary::InputManager*> NoBus() { return {}; }

// The members keep this order because designated initialisers such as {.bar = true, .sync = true}
// must name them in declaration order. The defaults describe a plain camera that is neither on
// Ethernet nor a sync device.
struct Traits {
    bool camera = true;
    bool hub = false;
    bool ethernet = false;
    bool bar = false;
    bool sync = false;
    bool idOrder = false;
    int imager = 3;
};

// A device whose kind answers are chosen by the test and which records what
// the manager hands it. Thread-safe: the manager may call it from a camera's
// command thread.
class ManagedDevice : public TestCamera {
public:
    explicit ManagedDevice(Traits traits = {}, int serial = 0, int exposure = 0, int rate = 100)
        : mTraits(traits) {
        mSerial = serial;
        mExposure = exposure;
        mFrameRate = rate;
    }
    ~ManagedDevice() override {
        // The command thread can still run a queued number command, which ends in Record. It has
        // to stop here, while the log and its mutex still exist, since members are destroyed after
        // this body.
        StopCommandThread();
        if (deleted) *deleted = true;
    }

    bool IsCamera() override { return mTraits.camera; }
    bool IsHub() override { return mTraits.hub; }
    bool IsEthernet() override { return mTraits.ethernet; }
    bool IsCameraBar() override { return mTraits.bar; }
    bool IsSyncDevice() override { return mTraits.sync; }
    bool UsesCameraIDOrder() override { return mTraits.idOrder; }
    int ImagerIndex() override { return mTraits.imager; }

    // As the revisions do: the number travels as a queued command.
    void SetCameraID(int id) override {
        // Logged at the call, before the command is queued, so a test can read the number at once.
        // The matching "applied" entry appears when the command is carried out.
        Record("id" + std::to_string(id));
        QueueCommand(new CameraLibrary::cCommand_SetCameraID(id));
    }
    void ApplyCameraID(int id) override { Record("applied" + std::to_string(id)); }
    void ApplySyncSettings(const SyncSettings& s, const SyncSettings& p) override {
        // The entry holds the mode of the new settings, then that of the previous ones: going from
        // mode 0 to mode 1 logs "settings1/0", and applying the same settings again logs
        // "settings1/1".
        Record("settings" + std::to_string(s.Mode) + "/" + std::to_string(p.Mode));
    }
    void ApplySyncSource(const SyncSettings& s, const SyncSettings& p) override {
        // Throws before anything is logged, so a refusing device shows its settings entry but no
        // source entry.
        if (refuse) throw std::runtime_error("refused");
        if (onSource) onSource();
        Record("source" + std::to_string(s.Mode) + "/" + std::to_string(p.Mode));
    }
    void ResetSync(const SyncSettings& s) override { Record("reset" + std::to_string(s.Mode)); }
    void SetQuietModeState(bool on) override { Record(on ? "quiet1" : "quiet0"); }
    void GetSyncStatus(SyncStatus& out) override { out.DevicePresent = statusTag; }

    std::vector<std::string> Recorded() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLog;
    }
    int Count(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mMutex);
        return static_cast<int>(std::count(mLog.begin(), mLog.end(), entry));
    }
    // The last "id<n>" handed to the device, or 0.
    int LastID() {
        std::lock_guard<std::mutex> lock(mMutex);
        // Searches from the newest entry back. rfind with position 0 matches at the start alone,
        // so "id12" gives 12 while "applied12" is passed over.
        for (auto it = mLog.rbegin(); it != mLog.rend(); ++it)
            if (it->rfind("id", 0) == 0) return std::stoi(it->substr(2));
        return 0;
    }
    bool WaitFor(const std::string& entry, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate is tested before the first wait, so an entry logged before this call is
        // found too, and a wake-up for some other entry goes back to waiting.
        return mChanged.wait_for(lock, timeout, [&] {
            return std::find(mLog.begin(), mLog.end(), entry) != mLog.end();
        });
    }

    bool refuse = false;
    std::function<void()> onSource;  // runs in ApplySyncSource, under the list lock
    uint8_t statusTag = 0;
    bool* deleted = nullptr;

private:
    void Record(std::string entry) {
        // One mutex guards the log for the writer and the readers, because entries may come from
        // the command thread while the test thread is looking.
        std::lock_guard<std::mutex> lock(mMutex);
        mLog.push_back(std::move(entry));
        mChanged.notify_all();
    }
    Traits mTraits;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLog;
};

class RecordingListener : public CameraLibrary::CameraManagerListener {
public:
    void OnDevicesArrived() override { ++arrived; }
    void OnDevicesRemoved() override { ++removed; }
    void OnSyncSettingsChanged() override { ++syncChanged; }
    Camera* CreateCustomDevice(int revision) override {
        // Keeps the revision asked for. With custom left null the manager gets no device for that
        // input.
        customRevision = revision;
        return custom;
    }
    // Atomic because the notifications may come from a thread other than the one that checks the
    // counts.
    std::atomic<int> arrived{0}, removed{0}, syncChanged{0};
    int customRevision = 0;
    Camera* custom = nullptr;
};

// A manager over no bus: devices are added by hand.
class ManagerTest : public ::testing::Test {
protected:
    // A listed, Initialized virtual device.
    ManagedDevice* Add(Traits traits = {}, int serial = 0, int exposure = 0, int rate = 100) {
        auto* device = new ManagedDevice(traits, serial, exposure, rate);
        // Made ready before it is listed, so it can be numbered and given settings from the moment
        // AddCamera runs. The manager owns it from then on, and the returned pointer is for
        // inspection.
        device->SetInitialized();
        EXPECT_TRUE(manager.AddCamera(device));
        return device;
    }
    // Members are destroyed in reverse order of declaration, so this has to stay above the
    // manager.
    FakeCameraInput input;  // outlives the manager's devices
    CameraManager manager{NoBus()};
    RecordingListener listener;
};

// ---- building by kind ----

TEST(CameraManagerScan, BuildsOneObjectPerKindInTheTablesOrderAndSkipsUnknownKinds) {
    FakeInputManager bus;
    // The scripted replies carry this empty image for the input of kind 0, which the default
    // factory entry turns into the first device in the list.
    const std::vector<unsigned char> plainImage;  // the base camera has no FPGA image
    ScriptStartUpReplies(*bus.AddInput(0), 1, plainImage);
    FakeCameraInput* bar3 = bus.AddInput(13);
    FakeCameraInput* bar2 = bus.AddInput(14);
    FakeCameraInput* unknown = bus.AddInput(23);
    // Failed inputs: the bars' start-up stops at once and keeps the names.
    bar3->SetFailed(true);
    bar2->SetFailed(true);

    // Stand-ins for the bar classes: they build in the order a bar does.
    CameraManager::Factory factory = CameraManager::DefaultFactory();
    // Records the order of construction, which differs from the order of listing: a parent is
    // built first but may be listed between its children.
    std::vector<int> built;  // UIDs: parents when named, children when made
    std::vector<std::string> parentNames;
    auto child = [&](const char* name) {
        auto* c = new ManagedDevice();
        c->SetName(name);
        built.push_back(c->UID());
        return c;
    };
    auto parent = [&](CameraManager& m, CameraLibrary::InputManager& im,
                      CameraLibrary::cInputBase* input, Traits traits) {
        auto* p = new ManagedDevice(traits);
        // Naming and attaching come before listing. The name is read back right away to show that
        // it was set from the bus, not by the later AddCamera.
        m.NameAndAttach(p, im, input);
        parentNames.push_back(p->Name());
        built.push_back(p->UID());
        return p;
    };
    // Builds the parent first, then lists child 1, the parent and child 2, so the list has to
    // follow the AddCamera calls and not the order of construction.
    factory.kinds[13] = {3, [&](CameraManager& m, CameraLibrary::InputManager& im,
                                CameraLibrary::cInputBase* input) {
                             auto* p = parent(m, im, input, Traits{.bar = true, .sync = true});
                             m.AddCamera(child("three child 1"));
                             m.AddCamera(p);
                             m.AddCamera(child("three child 2"));
                         }};
    factory.kinds[14] = {2, [&](CameraManager& m, CameraLibrary::InputManager& im,
                                CameraLibrary::cInputBase* input) {
                             auto* p = parent(m, im, input, Traits{.bar = true});
                             m.AddCamera(child("two child"));
                             m.AddCamera(p);
                         }};
    CameraManager manager({&bus}, factory);

    CameraList list(manager);
    // One plain camera, three objects for kind 13 and two for kind 14. The input of kind 23 adds
    // nothing.
    ASSERT_EQ(list.Count(), 6);
    std::vector<int> listed;
    for (int i = 1; i < list.Count(); ++i) listed.push_back(list[i].uid);
    // built: parent 3, child 1, child 2, parent 2, child.
    EXPECT_EQ(listed, (std::vector<int>{built[1], built[0], built[2], built[4], built[3]}));
    EXPECT_STREQ(list[1].name, "three child 1");
    EXPECT_EQ(parentNames, (std::vector<std::string>{"USB Device", "USB Device"}));
    EXPECT_FALSE(list[0].isVirtual);
    EXPECT_TRUE(list[1].isVirtual);
    EXPECT_FALSE(unknown->IsBound());
    EXPECT_EQ(bus.Input(3), unknown) << "an unknown kind is asked again at the next scan";
    // An input that has been taken is no longer offered, in contrast to the unknown one above.
    EXPECT_EQ(bus.Input(1), nullptr);
    // The bar sets the proposed internal frequency.
    SyncSettings settings;
    manager.GetSyncSettings(&settings);
    EXPECT_EQ(settings.InternalSyncFrequency, 120.0f);
    // A freshly built record shows 120 as well, so the proposal reaches new settings and not just
    // the copy this manager holds.
    EXPECT_EQ(SyncSettings().InternalSyncFrequency, 120.0f);
}

TEST(CameraManagerScan, WithoutBusesTheListStaysEmpty) {
    CameraManager manager(NoBus());
    manager.ScanDevices();
    EXPECT_EQ(manager.DeviceCount(), 0);
    EXPECT_EQ(CameraList(manager).Count(), 0);
    // With no bar found the proposal is 100, even when an earlier test in the same process had
    // raised it to 120.
    EXPECT_EQ(SyncSettings().InternalSyncFrequency, 100.0f);
}

TEST(CameraManagerScan, ArrivalRescansAndCustomKindAsksTheListener) {
    FakeInputManager bus("Ethernet Device");
    CameraManager manager({&bus});
    RecordingListener listener;

    ScriptStartUpReplies(*bus.AddInput(17, 4), 9, {1, 2, 3});
    bus.NotifyArrival();  // no listener yet: nothing to ask
    // The input stays unclaimed after this first arrival, which is why the second one, with a
    // listener set, can still turn it into a device.
    EXPECT_EQ(manager.DeviceCount(), 0);

    manager.SetListener(&listener);
    auto* custom = new ManagedDevice();
    listener.custom = custom;
    // The count is taken here, so the construction scan and the first arrival do not enter into
    // it. One arrival must refresh the bus exactly once.
    const int refreshes = bus.RefreshCount();
    bus.NotifyArrival();
    EXPECT_EQ(bus.RefreshCount(), refreshes + 1);
    EXPECT_EQ(listener.arrived, 1);
    // The listener is asked with revision 22, not with the input's kind 17.
    EXPECT_EQ(listener.customRevision, 22);
    EXPECT_EQ(manager.DeviceCount(), 1);
    EXPECT_NE(custom->Input(), nullptr);
    EXPECT_STREQ(custom->Name(), "") << "the listener's device keeps its own name";

    manager.Suspend();
    bus.NotifyRemoval();  // ignored while suspended
    EXPECT_EQ(listener.removed, 0);
    manager.Resume();
    // The count reaches 1 with this call, so the removal ignored during suspension is dropped and
    // not replayed on Resume.
    bus.NotifyRemoval();
    EXPECT_EQ(listener.removed, 1);
    // The listener is declared after the manager and so is destroyed before it. It must be taken
    // off first, or the manager would keep a dangling pointer.
    manager.RemoveListener(&listener);
}

// A listener removed while the manager asks it for a custom device is not
// forgotten under that call: RemoveListener waits for it to return, so that
// the listener may be deleted as soon as RemoveListener returns.
TEST(CameraManagerScan, RemoveListenerWaitsForACustomDeviceRequestInProgress) {
    FakeInputManager bus("Ethernet Device");
    CameraManager manager({&bus});
    struct Listener : RecordingListener {
        CameraManager* manager = nullptr;
        std::future<void> remover;
        // Starts as true, so a callback that did not run cannot pass for a removal that waited.
        bool removedDuringTheCall = true;
        Camera* CreateCustomDevice(int revision) override {
            // The removal runs on another thread, and the future is a member: the destructor of a
            // future from std::async blocks, so a local one would make this callback wait for a
            // removal that is itself waiting for the callback.
            remover = std::async(std::launch::async, [this] { manager->RemoveListener(this); });
            // Long enough for an unguarded removal to finish.
            removedDuringTheCall =
                remover.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
            return RecordingListener::CreateCustomDevice(revision);
        }
    } listener;
    listener.manager = &manager;
    manager.SetListener(&listener);
    ScriptStartUpReplies(*bus.AddInput(17, 4), 9, {1, 2, 3});
    bus.NotifyArrival();
    // Shows that the callback ran; get() on a future without a state is undefined.
    ASSERT_TRUE(listener.remover.valid());
    listener.remover.get();
    EXPECT_FALSE(listener.removedDuringTheCall);
    EXPECT_EQ(listener.customRevision, 22);
}

// ---- the number, settings and rates reach a device once it is Initialized ----

TEST(CameraManagerScan, ACameraGetsItsNumberAndSettingsRightAfterItIsInitialized) {
    FakeInputManager bus("Ethernet Device");
    FakeCameraInput* input = bus.AddInput(8, 4);
    ScriptStartUpReplies(*input, 42, {1, 2, 3});
    ManagedDevice* device = nullptr;
    CameraManager::Factory factory = CameraManager::DefaultFactory();
    factory.kinds[8] = {1, [&](CameraManager& m, CameraLibrary::InputManager& im,
                               CameraLibrary::cInputBase* in) {
                            // The scan in the manager's constructor calls this, so the pointer is
                            // set by the time the constructor returns.
                            device = new ManagedDevice(Traits{.idOrder = true}, 42);
                            m.AddSingleDevice(device, im, in);
                        }};
    CameraManager manager({&bus}, factory);
    ASSERT_NE(device, nullptr);

    const auto start = std::chrono::steady_clock::now();
    // "applied1" shows the whole path: the device became ready, was numbered, and its command
    // thread carried out the queued command. The limit catches a number that sits in the queue
    // until some other command times out.
    ASSERT_TRUE(device->WaitFor("applied1", std::chrono::milliseconds(2500)))
        << "the number must not wait for a command time-out";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_TRUE(device->IsInitialized());
    const std::vector<std::string> log = device->Recorded();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "settings0/0") << "nothing reached it before it was Initialized";
    // The source is the device's own business while it initialises.
    EXPECT_EQ(device->Count("source0/0"), 0);
    // One entry means that becoming ready triggers a single numbering and no repeat.
    EXPECT_EQ(device->Count("id1"), 1);
}

TEST_F(ManagerTest, SnapshotsTakeNameAndSerialWhileTheHandshakeWritesThem) {
    // The configuration reply is parsed on the input's thread while any
    // thread may list the cameras: a snapshot holds one whole name, never a
    // mix (ThreadSanitizer reports the unguarded form as a race).
    ManagedDevice* device = Add();
    // Builds a configuration reply with the serial in bytes 3 to 5, high byte first: 9876543 is
    // 0x96B43F and is stored as 0x96, 0xB4, 0x3F. Serials must fit in 24 bits.
    auto reply = [](int serial) {
        std::vector<unsigned char> bytes(21, 0);
        bytes[1] = 0x40;
        bytes[3] = (serial >> 16) & 0xFF;
        bytes[4] = (serial >> 8) & 0xFF;
        bytes[5] = serial & 0xFF;
        return bytes;
    };
    // The two names differ in length, "Camera #7" against "Camera #9876543", so a copy made during
    // a write would show a cut or mixed text that matches neither.
    const std::vector<unsigned char> shortName = reply(7), longName = reply(9876543 & 0xFFFFFF);
    // One reply is parsed before the thread starts; otherwise the first snapshot could find the
    // device still without either name.
    device->ParseConfigData(shortName.data(), static_cast<int>(shortName.size()));
    std::atomic<bool> stop{false};
    std::thread handshake([&] {
        for (int i = 0; !stop; ++i) {
            const auto& bytes = i % 2 ? longName : shortName;
            device->ParseConfigData(bytes.data(), static_cast<int>(bytes.size()));
        }
    });
    const std::string names[] = {"Camera #7", "Camera #" + std::to_string(9876543 & 0xFFFFFF)};
    int bad = 0;
    // Stops at the first bad snapshot, so one defect does not report thousands of failures. Name
    // and serial are compared separately, and the test does not demand that both come from the
    // same reply.
    for (int i = 0; i < 2000 && bad == 0; ++i) {
        CameraList list(manager);
        const std::string name = list.Count() == 1 ? list[0].name : "";
        const int serial = list.Count() == 1 ? list[0].serial : -1;
        if (name != names[0] && name != names[1]) ++bad, ADD_FAILURE() << "name " << name;
        if (serial != 7 && serial != (9876543 & 0xFFFFFF)) ++bad, ADD_FAILURE() << serial;
    }
    // The thread loops until this is set, so the flag has to come before join.
    stop = true;
    handshake.join();
}

// ---- numbering ----

TEST_F(ManagerTest, NumbersByUserOrderThenBySerialAndWaitsForInitialized) {
    Traits ordered{.idOrder = true};
    ManagedDevice* c10 = Add(ordered, 10);
    ManagedDevice* c20 = Add(ordered, 20);
    ManagedDevice* c30 = Add(ordered, 30);
    ManagedDevice* other = Add({}, 1);
    // No order is set yet, so the serials decide: 10, 20 and 30 get 1, 2 and 3.
    EXPECT_EQ(c10->LastID(), 1);
    EXPECT_EQ(c30->LastID(), 3);

    // Listed serials come first, in the order given. Serial 20 is not listed and follows them,
    // which gives 30, 10, 20.
    const int order[] = {30, 10};
    manager.SetCameraOrder(order, 2);
    EXPECT_EQ(c30->LastID(), 1);
    EXPECT_EQ(c10->LastID(), 2);
    EXPECT_EQ(c20->LastID(), 3);
    EXPECT_EQ(other->LastID(), 0) << "devices outside number ordering get none";

    auto* late = new ManagedDevice(ordered, 5);
    ASSERT_TRUE(manager.AddCamera(late));
    EXPECT_EQ(late->LastID(), 0);
    EXPECT_EQ(c20->LastID(), 3) << "a device that is not ready is not numbered yet";
    // Becoming ready renumbers the list. Serial 5 has no place in the user order, so it sorts
    // before serial 20 among the rest, takes 3 and moves that camera to 4.
    late->SetInitialized();
    EXPECT_EQ(late->LastID(), 3);
    EXPECT_EQ(c20->LastID(), 4);
}

// ---- queries ----

struct MostCommonCase {
    const char* name;
    std::vector<int> values;
    int expected;
};

// Combines the fixture with the parameter interface, so every case runs on a fresh manager with an
// empty list.
class MostCommon : public ManagerTest, public ::testing::WithParamInterface<MostCommonCase> {};

TEST_P(MostCommon, ExposureAndRateTakeTheMostFrequentFirstSeenValue) {
    // One value serves as both exposure and rate, so a single expected number checks both queries.
    for (int v : GetParam().values) Add({}, 0, v, v);
    // The two hubs matter in the Empty case, where 999 would be the answer if they were counted
    // instead of 0.
    Add(Traits{.camera = false, .hub = true}, 0, 999, 999);  // not a camera: not counted
    Add(Traits{.camera = false, .hub = true}, 0, 999, 999);
    EXPECT_EQ(manager.MostCommonExposure(), GetParam().expected);
    EXPECT_EQ(manager.MostCommonFrameRate(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MostCommon,
    ::testing::Values(MostCommonCase{"Empty", {}, 0},
                      MostCommonCase{"TieGoesToFirst250", {250, 300, 300, 250}, 250},
                      MostCommonCase{"TieGoesToFirst300", {300, 250, 250, 300}, 300},
                      MostCommonCase{"Majority", {120, 180, 180}, 180}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, ExposureAndRateChangesReachReadySyncDevicesThatAreNotCameras) {
    // Starts with exposure and rate 1, so the values checked below can come from the cameras
    // alone.
    ManagedDevice* hub = Add(Traits{.camera = false, .hub = true, .sync = true}, 0, 1, 1);
    Add({}, 0, 250, 120);
    Add({}, 0, 250, 120);
    manager.OnExposureChanged(nullptr);
    manager.OnFrameRateChanged(nullptr, false);
    EXPECT_EQ(hub->Exposure(), 250);
    EXPECT_EQ(hub->FrameRate(), 120);
}

TEST_F(ManagerTest, SnapshotsListCamerasAndDevicesAndPurgeDisconnectedOnes) {
    bool ethernetGone = false, heldGone = false, usbGone = false;
    ManagedDevice* camera = Add();
    camera->SetName("camera");
    Add(Traits{.camera = true, .hub = true})->SetName("hub answering camera");
    Add(Traits{.camera = false, .sync = true})->SetName("sync");
    ManagedDevice* lostEthernet = Add(Traits{.ethernet = true});
    lostEthernet->deleted = &ethernetGone;
    ManagedDevice* heldEthernet = Add(Traits{.ethernet = true});
    heldEthernet->deleted = &heldGone;
    // This reference is what separates the device from the other Ethernet one: while it is held,
    // disconnecting must not remove the device from under its holder.
    heldEthernet->AddRef();
    ManagedDevice* lostUSB = Add();
    lostUSB->deleted = &usbGone;

    lostEthernet->MarkDisconnected();
    heldEthernet->MarkDisconnected();
    lostUSB->MarkDisconnected();
    // Six devices were added. The held Ethernet device and the USB one are still listed until a
    // snapshot is taken.
    EXPECT_EQ(manager.DeviceCount(), 5) << "an unreferenced Ethernet device leaves at once";

    CameraList cameras(manager);
    // The hub that also answers as a camera appears in neither snapshot: here it is left out as a
    // hub, and below as a camera.
    ASSERT_EQ(cameras.Count(), 1);
    EXPECT_STREQ(cameras.Name(0), "camera");
    // Index 7 is past the end of a list of one and still gives the name of the entry that exists.
    EXPECT_STREQ(cameras.Name(7), "camera");
    EXPECT_EQ(cameras[0].uid, camera->UID());
    EXPECT_EQ(cameras[0].state, CameraLibrary::kStateInitialized);
    EXPECT_TRUE(cameras[0].isVirtual);
    DeviceList devices(manager);
    ASSERT_EQ(devices.Count(), 1);
    EXPECT_STREQ(devices[0].name, "sync");
    // Taking the snapshots dropped the two disconnected devices that were left, leaving the
    // camera, the hub and the sync device.
    EXPECT_EQ(manager.DeviceCount(), 3);
    EXPECT_FALSE(heldGone) << "a referenced device is its holders'";
    EXPECT_FALSE(usbGone);
    // Drops the last reference. The device has already left the list, so this call is what deletes
    // it.
    heldEthernet->Release();
    EXPECT_TRUE(heldGone);
    // lostEthernet and lostUSB go with the manager (ASan checks that they do,
    // once).
}

TEST_F(ManagerTest, GetCameraAndGetDeviceHandOutReadyDevicesWithAReference) {
    ManagedDevice* camera = Add();
    ManagedDevice* hub = Add(Traits{.camera = false, .hub = true});
    auto* starting = new ManagedDevice();
    manager.AddCamera(starting);

    // The lookup adds a reference for the caller, which shows in the count on the next line.
    EXPECT_EQ(manager.GetCamera(camera->UID()), camera);
    EXPECT_EQ(camera->RefCount(), 1);
    EXPECT_EQ(manager.GetCamera(starting->UID()), nullptr);
    // The two lookups do not overlap: a camera's UID finds nothing here, and the hub is found
    // through GetDevice.
    EXPECT_EQ(manager.GetDevice(camera->UID()), nullptr);
    EXPECT_EQ(manager.GetDevice(hub->UID()), hub);
    EXPECT_EQ(manager.GetCamera(99999), nullptr);
    // One listed device that is still starting is enough to keep the cameras from being settled.
    EXPECT_FALSE(manager.AreCamerasSettled());
    starting->SetInitialized();
    EXPECT_TRUE(manager.AreCamerasSettled());
}

TEST_F(ManagerTest, RemoveOfflineDevicesKeepsInputDevicesAndChildImagers) {
    ScriptStartUpReplies(input, 7, {1, 2, 3});
    auto* wired = new ManagedDevice();
    wired->Attach(&input);
    manager.AddCamera(wired);
    ManagedDevice* offline = Add();
    // It has no input either. The imager index of 2, where the other devices here use 3, is what
    // keeps it from counting as offline.
    ManagedDevice* child = Add(Traits{.imager = 2});
    manager.RemoveOfflineDevices();
    EXPECT_TRUE(offline->IsDisconnected());
    EXPECT_FALSE(child->IsDisconnected());
    EXPECT_EQ(manager.DeviceCount(), 2);
    // Takes the device out of the manager's keeping before it is deleted here; otherwise the
    // manager would delete it a second time when it goes.
    manager.RemoveCamera(offline);
    delete offline;
}

TEST_F(ManagerTest, SuspendAndResumeReachEveryDeviceInput) {
    ScriptStartUpReplies(input, 7, {1, 2, 3});
    auto* wired = new ManagedDevice();
    wired->Attach(&input);
    manager.AddCamera(wired);
    manager.Suspend();
    EXPECT_TRUE(manager.IsSuspended());
    // The call reaches the input through the device attached to it, since this manager has no bus
    // of its own to suspend.
    EXPECT_EQ(input.SuspendCount(), 1);
    manager.Resume();
    EXPECT_FALSE(manager.IsSuspended());
}

TEST_F(ManagerTest, SyncStatusAndNameComeFromTheSyncDeviceOrTheLastBar) {
    // With no sync device the status is a default record: no device present, one output, and an
    // empty name instead of a null pointer.
    EXPECT_EQ(manager.GetSyncStatus().DevicePresent, 0);
    EXPECT_EQ(manager.GetSyncStatus().SyncOutputCount, 1);
    EXPECT_STREQ(manager.SyncDeviceName(), "");

    ManagedDevice* first = Add(Traits{.camera = false, .sync = true});
    // The tag is returned as DevicePresent, so the status tells which device was asked.
    first->statusTag = 1;
    first->SetName("first sync");
    Add(Traits{.camera = false, .sync = true})->statusTag = 2;
    // Without a bar the first sync device in the list answers, not the second with tag 2.
    EXPECT_EQ(manager.GetSyncStatus().DevicePresent, 1);
    EXPECT_STREQ(manager.SyncDeviceName(), "first sync");

    Add(Traits{.bar = true, .sync = true})->statusTag = 3;
    ManagedDevice* lastBar = Add(Traits{.bar = true, .sync = true});
    lastBar->statusTag = 4;
    lastBar->SetName("last bar");
    // A bar takes precedence over the plain sync devices listed earlier, and among bars the last
    // one answers: 4, not 3.
    EXPECT_EQ(manager.GetSyncStatus().DevicePresent, 4);
    EXPECT_STREQ(manager.SyncDeviceName(), "last bar");
}

// ---- synchronisation settings ----

TEST_F(ManagerTest, SetSyncSettingsRunsBothPassesOnReadyDevicesThenTellsTheListener) {
    manager.SetListener(&listener);
    ManagedDevice* ready = Add();
    auto* starting = new ManagedDevice();
    manager.AddCamera(starting);
    SyncSettings settings;
    settings.Mode = 1;
    // Set so that the check below can show that the caller's recording flag is not taken over.
    settings.Recording = true;
    manager.SetSyncSettings(settings);
    // Settings come before source, and the previous mode is 0 in both entries, so the old settings
    // are kept until both passes have run.
    EXPECT_EQ(ready->Recorded(), (std::vector<std::string>{"settings1/0", "source1/0"}));
    EXPECT_TRUE(starting->Recorded().empty());
    EXPECT_EQ(listener.syncChanged, 1);
    SyncSettings stored;
    manager.GetSyncSettings(&stored);
    EXPECT_EQ(stored.Mode, 1);
    EXPECT_FALSE(stored.Recording);
    // The frame synchronisers read the mode through the services seam.
    EXPECT_EQ(CameraLibrary::CameraManagerSyncMode(), 1);
    EXPECT_EQ(CameraLibrary::CameraManagerSyncVideoFrameRate(), stored.VideoFrameRate);

    // Reapplying goes through ResetSync with the stored settings, hence the entry "reset1".
    manager.ReapplySyncSettings();
    EXPECT_EQ(ready->Count("reset1"), 1);
}

// A camera applies the sync source under the list lock and taps what it sends
// under its module lock; a frame synchroniser asks for the mode under that
// module lock on the thread that delivers frames. The mode must come without
// the list lock, or the two threads deadlock.
TEST_F(ManagerTest, TheFrameSynchronisersReadTheModeWhileTheListIsLocked) {
    ManagedDevice* device = Add();
    // Declared outside the callback on purpose: were the future local to it, its destructor would
    // wait for the other thread while the list is still locked, and a failure would become a hang.
    std::future<std::pair<int, int>> asked;
    bool answered = false;
    device->onSource = [&] {
        asked = std::async(std::launch::async, [] {
            return std::make_pair(CameraLibrary::CameraManagerSyncMode(),
                                  CameraLibrary::CameraManagerSyncVideoFrameRate());
        });
        // If the mode needed the list lock, this wait would run out. SetSyncSettings then returns
        // and frees the lock, so the test fails instead of blocking for good.
        answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    SyncSettings settings;
    settings.Mode = 2;
    settings.VideoFrameRate = 30;
    manager.SetSyncSettings(settings);
    EXPECT_TRUE(answered) << "the mode waited for the list lock";
    // The new mode and rate must already be readable while the devices are being given them, since
    // the question is asked from inside the source pass.
    EXPECT_EQ(asked.get(), std::make_pair(2, 30));
}

// The same for an Ethernet camera's frame-sequence check, which the frame
// synchronisers ask for a frame that did not come, under the camera's module
// lock.
TEST_F(ManagerTest, AnEthernetCameraChecksItsFrameSequenceWhileTheListIsLocked) {
    ManagedDevice* device = Add();
    // This camera is not added to the manager. The device in the list serves to hold the list lock
    // while the check runs on another thread.
    CameraLibrary::CameraRev11 camera;
    // Guards the precondition of the check below, which is made on a camera with a positive frame
    // rate.
    ASSERT_GT(camera.FrameRate(), 0);
    std::future<bool> checked;
    bool answered = false;
    device->onSource = [&] {
        checked = std::async(std::launch::async, [&] { return camera.CheckFrameSequence(7); });
        answered = checked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    SyncSettings settings;
    settings.Mode = 2;
    manager.SetSyncSettings(settings);
    EXPECT_TRUE(answered) << "the check waited for the list lock";
    EXPECT_TRUE(checked.get());
}

TEST_F(ManagerTest, WithABarOnlyMultiImagerDevicesGetTheNewSettings) {
    ManagedDevice* camera = Add();
    ManagedDevice* bar = Add(Traits{.bar = true});
    SyncSettings settings;
    settings.Mode = 2;
    manager.SetSyncSettings(settings);
    // The plain camera still goes through both passes, but with mode 0 instead of the requested 2.
    EXPECT_EQ(camera->Recorded(), (std::vector<std::string>{"settings0/0", "source0/0"}));
    EXPECT_EQ(bar->Recorded(), (std::vector<std::string>{"settings2/0", "source2/0"}));
}

TEST_F(ManagerTest, ARefusalPropagatesKeepsTheSettingsAndReleasesTheLock) {
    manager.SetListener(&listener);
    ManagedDevice* before = Add();
    ManagedDevice* bar = Add(Traits{.bar = true});
    bar->refuse = true;
    SyncSettings settings;
    settings.Mode = 1;
    // The bar is last in the list and throws in the source pass, so the camera before it has
    // already been served when the exception leaves the call.
    EXPECT_THROW(manager.SetSyncSettings(settings), std::runtime_error);
    EXPECT_EQ(listener.syncChanged, 0);
    SyncSettings stored;
    manager.GetSyncSettings(&stored);
    // The new settings are stored before the devices are asked, so they stay in force after a
    // refusal. The listener is told at the end and hears nothing.
    EXPECT_EQ(stored.Mode, 1);
    // The entry is mode 0 because a bar is present and this device is not one.
    EXPECT_EQ(before->Count("source0/0"), 1);
    // Asked from another thread, because a recursive lock left held by this one would still let
    // its own call through.
    auto other = std::async(std::launch::async, [&] { return manager.DeviceCount(); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the list lock must be released";
    EXPECT_EQ(other.get(), 2);
}

TEST_F(ManagerTest, RecordingReappliesOnceWhenTheFirstOutputFollowsIt) {
    ManagedDevice* device = Add();
    SyncSettings settings;
    settings.Mode = 1;
    // With this pulse type the first output follows recording, so a change of the recording state
    // has to be applied to the devices again.
    settings.Output1PulseType = 3;
    manager.SetSyncSettings(settings);
    manager.SetRecording(true);
    manager.SetRecording(true);
    // The second SetRecording(true) changes nothing and causes no new pass. The earlier
    // SetSyncSettings logged "settings1/0" and does not count here.
    EXPECT_EQ(device->Count("settings1/1"), 1);
    // The quiet mode is sent on both calls, even when the recording state stays the same.
    EXPECT_EQ(device->Count("quiet1"), 2);
    manager.SetRecording(false);
    EXPECT_EQ(device->Count("settings1/1"), 2);

    settings.Output1PulseType = 0;  // output does not follow recording
    // The stored mode was already 1, so this pass logs "settings1/1" and brings the count to 3.
    // The SetRecording call after it must add none.
    manager.SetSyncSettings(settings);
    manager.SetRecording(true);
    EXPECT_EQ(device->Count("settings1/1"), 3) << "only the SetSyncSettings pass";
    EXPECT_TRUE(manager.IsFrameRateExternal());
}

TEST(SyncSettingsRecord, WritesVersionOneThenEveryStoredFieldAndReadsThemBack) {
    SyncSettings settings;
    settings.Mode = 2;
    // Has the top bit set, so it shows that an unsigned value survives being stored in four bytes.
    settings.SpareA = 0xFFFFFFF0u;
    settings.FineTune = -12.5;
    settings.InternalSyncFrequency = 240.0f;
    settings.USBSyncInControl = 1;
    settings.Recording = true;
    Core::cSerializer stream;
    settings.Write(stream);
    // 4 + 100 + 8 gives 112 bytes. A field added to or dropped from the record changes this sum,
    // and records written earlier would no longer line up.
    EXPECT_EQ(stream.Size(), 4 + 25 * 4 + 8) << "version, 25 four-byte fields, one double";
    EXPECT_EQ(stream.ReadInt(), 1);
    EXPECT_EQ(stream.ReadInt(), 2);
    stream.Rewind();
    SyncSettings back;
    // Set before reading because the stream does not carry this flag: Read has to clear it for the
    // comparison below to hold.
    back.Recording = true;
    back.Read(stream);
    settings.Recording = false;
    EXPECT_EQ(back, settings);
    EXPECT_TRUE(back.IsExternallyClocked());
    // Mode 2 counts as externally clocked by itself, while mode 1 depends on the input source, as
    // the next lines show.
    back.Mode = 1;
    EXPECT_FALSE(back.IsExternallyClocked());
    back.InputSource = 2;
    EXPECT_TRUE(back.IsExternallyClocked());
}

// ---- rates, virtual cameras, waiting ----

TEST_F(ManagerTest, DeviceRatesKeepTheHighest) {
    EXPECT_EQ(manager.HighestDeviceRate(), 0);
    manager.SetDeviceRate(1, 120);
    manager.SetDeviceRate(2, 240);
    // A device has one rate, and a new one replaces the old: device 2 falls from 240 to 60, so the
    // highest becomes the 120 of device 1.
    manager.SetDeviceRate(2, 60);
    EXPECT_EQ(manager.HighestDeviceRate(), 120);
    manager.RemoveDeviceRate(1);
    EXPECT_EQ(manager.HighestDeviceRate(), 60);
    manager.RemoveDeviceRate(2);
    EXPECT_EQ(manager.HighestDeviceRate(), 0);
}

TEST(CameraManagerVirtual, BuildsKnownRevisionsWithTheirImageSizes) {
    CameraManager::Factory factory = CameraManager::DefaultFactory();
    // Replaces the real classes with recording devices. Size, serial and name must then come from
    // the manager, which sets them by revision number.
    factory.revisions[11] = [] { return new ManagedDevice(); };
    factory.revisions[4] = [] { return new ManagedDevice(); };
    CameraManager manager(NoBus(), factory);
    EXPECT_EQ(manager.CreateVirtualCamera(3, true, 5), nullptr);

    // These cameras belong to the caller and are not listed, as the count of 0 at the end
    // confirms, so unique_ptr is the one to delete them.
    std::unique_ptr<Camera> rev11(manager.CreateVirtualCamera(11, true, 0));
    ASSERT_NE(rev11, nullptr);
    EXPECT_EQ(rev11->ImageWidth(), 832);
    // A serial of 0 asks for a generated one: a camera with UID 12 would get 10012.
    EXPECT_EQ(rev11->Serial(), rev11->UID() + 10000);
    EXPECT_TRUE(rev11->IsInitialized());
    std::unique_ptr<Camera> rev4(manager.CreateVirtualCamera(4, true, 77));
    EXPECT_STREQ(rev4->Name(), "CameraRev4 #77");
    EXPECT_EQ(rev4->ImageHeight(), 480);
    std::unique_ptr<Camera> bare(manager.CreateVirtualCamera(4, false, 77));
    // With false as the second argument the given serial 77 is not applied, and the camera keeps
    // its own 0.
    EXPECT_EQ(bare->Serial(), 0);
    EXPECT_EQ(manager.DeviceCount(), 0);
}

// Offline cameras exist for the revisions with a class of their own; the hubs
// (13, 24), 27, 29 and unknown revisions give none.
TEST(CameraManagerVirtual, OnlyRevisionsWithAClassHaveAnOfflineCamera) {
    CameraManager manager(NoBus());
    const std::set<int> withClass = {4, 5, 6, 7, 8, 9, 11, 12, 14, 15, 16, 17, 18, 21, 23, 25, 26, 30};
    // The range runs past both ends of the known revisions, so -1, 0, 31 and 32 test unknown
    // numbers too.
    for (int revision = -1; revision <= 32; ++revision) {
        SCOPED_TRACE(revision);
        std::unique_ptr<Camera> device(manager.CreateVirtualCamera(revision, false, 5));
        EXPECT_EQ(device != nullptr, withClass.count(revision) == 1);
        // The command thread has to run even for a camera that was not set up as initialized.
        if (device) { EXPECT_TRUE(device->IsCommandThreadStarted()); }
    }
}

TEST_F(ManagerTest, WaitForCamerasWaitsForTwoQuietSecondsAfterTheLastChange) {
    int slept = 0;
    ManagedDevice* late = nullptr;
    // Replaces the real sleep, so the test adds up the requested milliseconds and takes no real
    // waiting time.
    manager.SetSleepForTesting([&](int ms) {
        slept += ms;
        if (slept == 5000 + 500) {  // half a second into the second loop a device comes
            late = new ManagedDevice();
            late->SetInitialized();
            manager.AddCamera(late);
        }
    });
    EXPECT_TRUE(manager.WaitForCameras());
    // The arrival at 5500 starts the quiet period again, so the wait ends at 7500. Counted on from
    // 5000 it would have ended at 7000.
    EXPECT_EQ(slept, 5000 + 500 + 2000);
}

// ---- threads ----

TEST(CameraManagerThreads, ScansSnapshotsAndSettingsRunTogether) {
    FakeInputManager bus;
    CameraManager::Factory factory = CameraManager::DefaultFactory();
    // The devices skip their start-up handshake (failed inputs) and are made
    // ready by the scan itself: what runs together here is the manager's
    // list, numbering and settings, not a camera's own start-up.
    factory.kinds[5] = {1, [](CameraManager& m, CameraLibrary::InputManager& im,
                              CameraLibrary::cInputBase* in) {
                            auto* device = new ManagedDevice(Traits{.idOrder = true}, 100);
                            m.AddSingleDevice(device, im, in);
                            // Done after listing, so becoming ready triggers numbering inside the
                            // scan while other threads read the list.
                            device->SetInitialized();
                        }};
    CameraManager manager({&bus}, factory);
    std::atomic<bool> done{false};
    std::thread arrivals([&] {
        for (int i = 0; i < 8; ++i) {
            // Marked as failed before the arrival is announced, so the scan does not meet an input
            // that still looks usable.
            bus.AddInput(5)->SetFailed(true);
            bus.NotifyArrival();
        }
        done = true;
    });
    std::thread snapshots([&] {
        while (!done) {
            CameraList cameras(manager);
            DeviceList devices(manager);
            manager.MostCommonExposure();
        }
    });
    SyncSettings settings;
    // Keeps changing settings until the arrivals are through, with modes 0, 1 and 2 in turn so
    // that successive calls differ.
    for (int i = 0; !done; ++i) {
        settings.Mode = i % 3;
        manager.SetSyncSettings(settings);
        SyncSettings copy;
        manager.GetSyncSettings(&copy);
    }
    arrivals.join();
    // Both threads use the manager, so they must have ended before it is checked and shut down.
    snapshots.join();
    EXPECT_EQ(manager.DeviceCount(), 8);
    manager.Shutdown();
    EXPECT_TRUE(manager.AreCamerasSettled());
}

}  // namespace

namespace {

// An input whose own thread hands data to the device bound to it until the
// input is closed, as an Ethernet input's receive thread does (and then tells
// the device that it is lost).
class StreamingInput : public CameraLibrary::cInputBase {
public:
    // Stops again even if Close already did: a std::thread that is still joinable when destroyed
    // ends the program.
    ~StreamingInput() override { StopStreaming(); }
    void StartStreaming() {
        mStreaming = std::thread([this] {
            unsigned char junk[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            while (!mStop) {
                // The listener is looked up for each delivery, so a device unbound in the meantime
                // is not called from an old pointer.
                if (CameraLibrary::cInputListener* listener = Listener()) listener->OnDataPipeData(junk, 4);
                ++mDeliveries;
                std::this_thread::yield();
            }
        });
    }
    // Returns after the streaming thread has ended, so no delivery can follow and the device may
    // then be deleted.
    void Close() override { StopStreaming(); }
    bool HasFailed() override { return mStop; }
    int InputType() override { return 4; }
    int Deliveries() const { return mDeliveries; }

private:
    void StopStreaming() {
        // The flag is set before joining, or the loop would not end. The joinable test makes a
        // second call harmless. It must not run on the streaming thread, which cannot join itself.
        mStop = true;
        if (mStreaming.joinable()) mStreaming.join();
    }
    std::atomic<bool> mStop{false};
    std::atomic<int> mDeliveries{0};
    std::thread mStreaming;
};

class BoundDevice : public ManagedDevice {
public:
    // Its command thread runs from the moment it is listed: it ends before
    // this class is torn down.
    ~BoundDevice() override { StopCommandThread(); }
    void Bind(CameraLibrary::cInputBase* input) { SetInput(input); }
};

TEST(CameraManagerLifetime, ADeviceGoesOnlyAfterTheInputFeedingItIsClosed) {
    StreamingInput input;  // outlives the manager, as the input manager's inputs do
    // Declared outside the block because the device's destructor writes it while the manager is
    // being destroyed.
    bool deleted = false;
    {
        CameraManager manager(NoBus());
        auto* device = new BoundDevice();
        device->deleted = &deleted;
        device->Bind(&input);
        ASSERT_TRUE(manager.AddCamera(device));
        // Started once the device is bound and listed. The wait for 100 deliveries makes sure that
        // the stream is running when the block ends and the manager closes it.
        input.StartStreaming();
        while (input.Deliveries() < 100) std::this_thread::yield();
    }
    EXPECT_TRUE(deleted);
    // The input stopped calling into the device before it was deleted
    // (AddressSanitizer reports the call into the freed device otherwise).
    EXPECT_TRUE(input.HasFailed());
}

// A manager made beside the one in use (a temporary one, e.g. to write a file)
// neither takes the services from it nor leaves them empty when it goes, so the
// cameras' threads never call into the temporary one.
TEST(CameraManagerLifetime, ASecondManagerLeavesTheServicesToTheOneInUse) {
    CameraManager first(NoBus());
    const CameraLibrary::cCameraManagerServices* inUse = &first;
    {
        CameraManager second(NoBus());
        EXPECT_EQ(CameraLibrary::CameraManagerServices(), inUse);
        EXPECT_EQ(CameraManager::Instance(), &first);
    }
    // Checked again after the second manager is gone, because its destructor could have cleared
    // the pointer even if its constructor left it alone.
    EXPECT_EQ(CameraLibrary::CameraManagerServices(), inUse);
}

// Clearing the listener waits for a notification in progress: the camera
// manager clears itself in its destructor, and a bus thread still inside its
// rescan would otherwise run on in a freed manager.
TEST(CameraManagerLifetime, ClearingTheListenerWaitsForANotificationInProgress) {
    struct Listener : CameraLibrary::cInputManagerListener {
        FakeInputManager* bus = nullptr;
        // Starts as true, so the test fails if the notification does not arrive.
        bool clearedWhileInside = true;
        std::future<void> cleared;
        void OnDeviceArrival() override {
            // Clearing from this thread would make the notification wait for itself. The future is
            // kept as a member so that leaving the callback does not block on it.
            cleared = std::async(std::launch::async, [this] { bus->ClearListener(); });
            // Long enough for an unguarded clear to finish many times over.
            clearedWhileInside =
                cleared.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
        }
    } listener;
    FakeInputManager bus;
    listener.bus = &bus;
    bus.SetListener(&listener);
    std::thread notification([&] { bus.NotifyArrival(); });
    // Joined before the listener's fields are read, because the notification thread writes them.
    notification.join();
    listener.cleared.get();  // returns once the notification has ended
    EXPECT_FALSE(listener.clearedWhileInside);
    EXPECT_EQ(bus.Listener(), nullptr);
}

}  // namespace
