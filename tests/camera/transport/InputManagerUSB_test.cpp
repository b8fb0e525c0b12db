/*
 * Runs the whole USB stack, from device list through input manager to camera manager, over a fake
 * backend, and checks plugging, unplugging, limits, write failures and hub detection. The fixture
 * plugs in one camera before the stack starts, so it is found by enumeration and not by an arrival
 * event. Tests then act on the fake through a second handle that shares its state. Cameras
 * initialize in the background, so tests wait for them, while arrivals and removals are checked
 * straight after the call. The stack's parts are singletons, so each test has to delete them for
 * the next one.
 */
#include "camera/transport/InputManagerUSB.h"

#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/transport/DetectHubType.h"
#include "camera/transport/UsbDeviceIds.h"
#include "camera/transport/cUSBCameraManager.h"
#include "tests/support/FakeUsbBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CameraLibrary;
using TarvexTest::FakeUsbBackend;

// The base camera's start-up replies (it has no FPGA image: checksum 0).
FakeUsbBackend::Device Camera3Pipes(int serial) {
    // The replies are keyed by the command bytes they answer. The serial is cut to one byte, so
    // only 0 to 255 give distinct cameras.
    FakeUsbBackend::Device device{{0x01, 0x81, 0x82}};
    std::vector<unsigned char> config(21, 0);
    config[1] = 0x40;
    config[6] = static_cast<unsigned char>(serial);
    device.replies[{0x17, 0x01}] = config;
    device.replies[{0x1D}] = {0x00, 0x20, 0, 0, 0, 0, 2};
    return device;
}

class CountingListener : public CameraManagerListener {
public:
    void OnDevicesArrived() override { ++arrived; }
    void OnDevicesRemoved() override { ++removed; }
    std::atomic<int> arrived{0}, removed{0};
};

// Sleeps for at least 10 seconds in total before giving up, and looks once more after the last
// sleep.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The USB stack over a fake backend: device list, input manager and a camera
// manager that builds the base camera for the "Lumet" kind and nothing for
// the kind of the "Lumet" second revision (kind 9).
class UsbStack : public ::testing::Test {
protected:
    void SetUp() override {
        // Two handles on one fake: the stack comes to own the first, and control shares its state
        // so that tests can plug, feed and inspect devices after the first is handed over.
        auto backend = std::make_unique<FakeUsbBackend>();
        fake = backend->SharedState();
        control = std::make_unique<FakeUsbBackend>(fake);
        control->Attach(first, Camera3Pipes(1));
        auto* handoff = backend.release();
        // The factory must be in place before the first use of the singletons. It hands out one
        // raw pointer, so it may run only once; a second call would give the same object two
        // owners.
        cUSBCameraManager::SetBackendFactory(
            [handoff] { return std::unique_ptr<cUsbBackend>(handoff); });
        CameraManager::Factory factory = CameraManager::DefaultFactory();
        factory.kinds[4] = {1, [this](CameraManager& m, InputManager& im, cInputBase* input) {
                                auto* camera = new Camera();
                                {
                                    // The lock covers only the push and is released before
                                    // AddSingleDevice, so code run from there cannot block on it.
                                    std::lock_guard<std::mutex> lock(builtLock);
                                    built.push_back(camera);
                                }
                                m.AddSingleDevice(camera, im, input);
                            }};
        factory.kinds.erase(9);
        manager = std::make_unique<CameraManager>(
            std::vector<InputManager*>{InputManagerUSB::Instance()}, factory);
        // Set after the manager has taken in the first camera, so that one is missing from the
        // arrived count.
        manager->SetListener(&listener);
    }
    void TearDown() override {
        // The camera manager was given a pointer to the input manager and so must go before it.
        // Clearing the factory last drops the spent backend pointer, so that later code gets the
        // libusb backend.
        delete cUSBCameraManager::Instance();
        manager->Shutdown();
        manager.reset();
        delete InputManagerUSB::Instance();
        cUSBCameraManager::SetBackendFactory(nullptr);
    }
    // The Initialized camera built on the device at path, or null. (Cameras
    // of USB devices stay alive until the manager goes.)
    Camera* CameraOn(const std::string& path) {
        // After a replug two built cameras may stand for the same path. The unplugged one no
        // longer counts as initialized, so the search finds the new one.
        std::lock_guard<std::mutex> lock(builtLock);
        for (Camera* camera : built)
            if (camera->IsInitialized() && path == camera->DevicePath()) return camera;
        return nullptr;
    }
    // Includes cameras whose device has gone: after an unplug and a replug the count is 2.
    int BuiltCount() {
        std::lock_guard<std::mutex> lock(builtLock);
        return static_cast<int>(built.size());
    }

    std::string first = FakeUsbBackend::Path(1, 2, kMakerVendorId, 0x0100);
    std::shared_ptr<FakeUsbBackend::State> fake;
    std::unique_ptr<FakeUsbBackend> control;
    CountingListener listener;
    std::mutex builtLock;
    std::vector<Camera*> built;  // guarded by builtLock
    std::unique_ptr<CameraManager> manager;
};

TEST_F(UsbStack, AnAttachedCameraIsFoundOpenedAndInitialized) {
    InputManagerUSB* inputs = InputManagerUSB::Instance();
    ASSERT_EQ(inputs->InputCount(), 1);
    int kind = -1;
    inputs->InputKind(0, &kind);
    EXPECT_EQ(kind, 4);
    // The input still counts in InputCount, but a bound input is not offered to a second camera.
    EXPECT_EQ(inputs->Input(0), nullptr) << "bound to its camera";
    ASSERT_TRUE(WaitUntil([&] { return CameraOn(first) != nullptr; }));
    EXPECT_EQ(manager->DeviceCount(), 1);
}

TEST_F(UsbStack, UnplugDuringDataAndReplugGiveANewInputAndFreeNothingTwice) {
    ASSERT_TRUE(WaitUntil([&] { return CameraOn(first) != nullptr; }));
    // Reads must be in flight on the data pipe, so that the unplug meets a busy reader and not an
    // idle one.
    ASSERT_TRUE(control->WaitForQueuedReads(first, 0x82, 4));
    std::atomic<bool> feeding{true};
    std::thread data([&] {
        for (int i = 0; feeding; ++i) {
            control->Feed(first, 0x82, std::vector<unsigned char>(64, static_cast<unsigned char>(i)));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    control->Detach(first);
    // The feeder is stopped and joined before the checks, so no data arrives from it while they
    // run.
    feeding = false;
    data.join();
    EXPECT_EQ(listener.removed, 1);
    EXPECT_EQ(control->CountersOf(first).openPipes, 0) << "removal closes the pipes at once";
    EXPECT_EQ(CameraOn(first), nullptr) << "the camera learnt that its device went";
    EXPECT_EQ(CameraList(*manager).Count(), 0);

    control->Attach(first, Camera3Pipes(1));
    EXPECT_EQ(listener.arrived, 1);
    InputManagerUSB* inputs = InputManagerUSB::Instance();
    // The old input keeps index 0 and the new one is added behind it, so indexes already handed
    // out do not shift.
    EXPECT_EQ(inputs->InputCount(), 2);
    EXPECT_EQ(inputs->Input(0), nullptr) << "the old input is never offered again";
    ASSERT_TRUE(WaitUntil([&] { return CameraOn(first) != nullptr; }));
    EXPECT_EQ(BuiltCount(), 2);
}

TEST_F(UsbStack, AnArrivalForAHeldPathIsIgnored) {
    // Calls the handler directly to repeat an arrival for the camera plugged in by SetUp. Neither
    // the record count nor the arrival count may change.
    cUSBCameraManager::Instance()->HandleDeviceChange(true, first);
    EXPECT_EQ(cUSBCameraManager::Instance()->CameraCount(), 1);
    EXPECT_EQ(listener.arrived, 0);
    cUSBCameraManager::Instance()->HandleDeviceChange(false, "usb:9-9#vid_1f5e&pid_0100");
    EXPECT_EQ(listener.removed, 0) << "a removal of a path not held changes nothing";
    control->Attach("usb:4-1#vid_8086&pid_0001", {{0x01, 0x81}});
    EXPECT_EQ(cUSBCameraManager::Instance()->CameraCount(), 1) << "not a camera";
}

TEST_F(UsbStack, The257thDeviceIsRefused) {
    // Kind 9 builds nothing in this stack: records and inputs, no cameras.
    for (int i = 0; i < 256; ++i)
        control->Attach(FakeUsbBackend::Path(5, i, kMakerVendorId, 0x0109), {{0x01, 0x81}});
    // The camera from SetUp plus 255 of the 256 attached here fill the list; the last one is
    // refused. The first arrived before the listener was set, hence 255 arrivals for 256 records.
    EXPECT_EQ(cUSBCameraManager::Instance()->CameraCount(), 256);
    EXPECT_EQ(listener.arrived, 255);
    EXPECT_EQ(InputManagerUSB::Instance()->InputCount(), 256);
}

TEST_F(UsbStack, AWriteTimeOutDisconnectsTheCameraOnce) {
    ASSERT_TRUE(WaitUntil([&] { return CameraOn(first) != nullptr; }));
    // The pointer stays good after the disconnect, because cameras of USB devices live until the
    // manager goes.
    Camera* camera = CameraOn(first);
    control->SetWriteStatus(first, kUsbTimeout);
    camera->SetNumeric(true, 5);
    // A second command makes a repeated failure visible: had it reached the pipe, the count of
    // resets would be 2.
    camera->SetNumeric(true, 6);
    ASSERT_TRUE(WaitUntil([&] { return camera->IsDisconnected(); }));
    EXPECT_EQ(control->CountersOf(first).pipeResets, 1) << "the second write never reached it";
}

struct HubCase {
    const char* name;
    std::string hardwareId;
    std::string instanceId;
    int hubType;
};

// Each case gets the whole stack built and torn down around it, with the SetUp camera at index 0
// and the device under test at index 1.
class HubType : public UsbStack, public ::testing::WithParamInterface<HubCase> {};

TEST_P(HubType, ComesFromTheParentsIdsAndSerial) {
    const std::string path = FakeUsbBackend::Path(2, 1, kMakerVendorId, 0x0109);
    FakeUsbBackend::Device device = Camera3Pipes(2);
    device.parentHardwareId = GetParam().hardwareId;
    device.parentInstanceId = GetParam().instanceId;
    control->Attach(path, device);
    ASSERT_TRUE(WaitUntil([&] { return InputManagerUSB::Instance()->InputCount() == 2; }));
    // An input with no camera bound: kind 9 builds nothing in this stack.
    auto camera = std::make_unique<Camera>();
    camera->Attach(InputManagerUSB::Instance()->Input(1));
    DetectHubType(camera.get());
    EXPECT_EQ(camera->HubType(), GetParam().hubType);
    // This camera belongs to the test and not to the manager, so the test shuts it down itself
    // before the unique_ptr deletes it.
    camera->ForceShutdown();
}

// OtherHub shares the product id 0117 with the maker's hub but gives 0, so the vendor id matters.
// The two limit cases end in 216B8 and 216B9, one step apart, and give 1 and 2. FFFFFF has nothing
// after its sixth character and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Parents, HubType,
    ::testing::Values(HubCase{"NoParent", "", "", 0},
                      HubCase{"OtherHub", "USB\\VID_8086&PID_0117", "USB\\VID_8086\\X", 0},
                      HubCase{"MakersHubAtTheLimit", "USB\\VID_1F5E&PID_0117",
                              "USB\\VID_1F5E&PID_0117\\ABCDEF216B8", 1},
                      HubCase{"MakersHubAboveTheLimit", "USB\\VID_1F5E&PID_0117",
                              "USB\\VID_1F5E&PID_0117\\abcdef216B9", 2},
                      HubCase{"MakersHubShortSerial", "USB\\VID_1F5E&PID_0117",
                              "USB\\VID_1F5E&PID_0117\\FFFFFF", 1},
                      HubCase{"PartnerHub", "USB\\VID_1F5F&PID_0003", "USB\\VID_1F5F\\1", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbStackLibusb, EnumerationWithNoCameraIsEmptyAndNoError) {
    cUSBCameraManager::SetBackendFactory(nullptr);  // the real libusb backend
    cUSBCameraManager* devices = cUSBCameraManager::Instance();
    EXPECT_EQ(devices->CameraCount(), 0);
    InputManagerUSB* inputs = InputManagerUSB::Instance();
    inputs->Refresh();
    EXPECT_EQ(inputs->InputCount(), 0);
    std::unique_ptr<cUsbBackend> backend = CreateLibusbBackend();
    // Start may fail where USB is not accessible; the path check is then skipped. Otherwise
    // whatever is plugged into the machine must not be taken for a camera.
    if (backend->Start([](bool, const std::string&) {})) {
        for (const std::string& path : backend->DevicePaths())
            EXPECT_FALSE(IsUsbCameraPath(path.c_str())) << path;
        backend->Stop();
    }
    // There is no fixture here to delete the singletons. Left alive, they would carry the libusb
    // backend into a later test that expects the fake.
    delete devices;
    delete inputs;
}

}  // namespace
