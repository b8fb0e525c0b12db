/*
 * Tests the firmware upload of cAppCore in two stages. First, cameras that only record paths show
 * which sets of cameras are accepted; then an emulated camera on loopback receives real files and
 * reports how many bytes arrived. Both stages go through FlashFailure, which turns a refusal into
 * text. The second stage depends on order: the adapter source and image folder are set before the
 * network manager is fetched, and that manager is destroyed only after the core and the camera
 * manager are gone.
 */
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/devices/CameraRev11.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tools/device_emulator/DeviceEmulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace E = TarvexEmulator;
using namespace CameraLibrary;

const TarvexTest::AppTestEnvironment kEnvironment;

// Returns the message of a std::runtime_error, or an empty string when the call returns normally.
// Any other exception type passes through and fails the test.
std::string FlashFailure(cAppCore& core, const std::string& path) {
    try {
        core.FlashEthernetCameraFirmware(path.c_str());
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// ---- which camera may be flashed ----

// A camera that records the images it is given.
class FlashableCamera : public TarvexTest::AppTestCamera {
public:
    FlashableCamera(int serial, bool ethernet) : AppTestCamera(serial, 11, ethernet) {}
    // Keeps the path without opening it and reports success; the test below creates no file at the
    // path it passes.
    bool LoadFirmwareFile(const char* path) override {
        uploads.push_back(path);
        return true;
    }
    std::vector<std::string> uploads;
};

struct FlashCase {
    const char* name;
    std::vector<bool> cameras;  // one per camera: Ethernet or not
    const char* failure;        // null: uploaded
};

class FlashTest : public ::testing::TestWithParam<FlashCase> {};

// Nothing reaches a device before the camera count and kind are checked.
TEST_P(FlashTest, UploadsOnlyToTheOneEthernetCamera) {
    const FlashCase& c = GetParam();
    // No input manager is given, so the core's cameras are just those added below. Declared before
    // the core, it is destroyed after it.
    CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core(new cAppCore());
    std::vector<FlashableCamera*> devices;
    for (size_t i = 0; i < c.cameras.size(); ++i) {
        // The test keeps plain pointers and does not delete the devices, so it reads their uploads
        // while the core is still alive.
        devices.push_back(new FlashableCamera(70 + static_cast<int>(i), c.cameras[i]));
        core->AddCameraDevice(devices.back(), true);
    }
    const std::string image = std::string("/opt/images/") + cAppCore::kFirmwareFileName;
    EXPECT_EQ(FlashFailure(*core, image), c.failure ? c.failure : "");
    for (FlashableCamera* device : devices)
        EXPECT_EQ(device->uploads, c.failure ? std::vector<std::string>{} : std::vector<std::string>{image});
}

// The count is judged before the kind: one Ethernet and one USB camera give the message for
// multiple cameras, not the one for a camera that is not Ethernet.
const FlashCase kFlashCases[] = {
    {"OneEthernetCamera", {true}, nullptr},
    {"NoCamera", {}, "No camera detected for flashing."},
    {"TwoEthernetCameras", {true, true}, "Multiple cameras detected for flashing."},
    {"EthernetAndUsbCamera", {true, false}, "Multiple cameras detected for flashing."},
    {"UsbCamera", {false}, "Non-ethernet camera detected"},
};

INSTANTIATE_TEST_SUITE_P(Cameras, FlashTest, ::testing::ValuesIn(kFlashCases),
                         [](const ::testing::TestParamInfo<FlashCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the upload, to an emulated camera on loopback ----

TEST(FlashEthernetCameraFirmware, TheImageReachesTheEmulatedCameraAndABadOneNothing) {
    TarvexTest::UseTestPorts();
    // A text prefix: the adapter, camera and broadcast addresses differ only in the last part
    // added to it, so under the 24-bit mask they share one network.
    const std::string subnet = TarvexTest::TestSubnet(1);
    SetNetworkAdapterSource([subnet] {
        return std::vector<NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    TarvexTest::TempFolder images;
    // The images have different sizes (500, 900 and 6000 bytes), so a byte count tells which one
    // arrived. Each temporary stream closes its file at the end of its statement, before anything
    // reads it.
    std::ofstream(images.PathOf("camerarev11-firmware.bin"), std::ios::binary) << std::string(500, 'f');
    std::ofstream(images.PathOf("camerarev11-bitstream.bin"), std::ios::binary) << std::string(900, 'b');
    ::setenv("TARVEX_DEVICE_IMAGE_DIR", images.Path().c_str(), 1);
    const std::string image = images.PathOf(cAppCore::kFirmwareFileName);
    std::ofstream(image, std::ios::binary) << std::string(6000, 'n');
    const std::string tooShort = images.PathOf("short.bin");
    std::ofstream(tooShort, std::ios::binary) << std::string(23, 's');
    // Larger than any image (sparse: it takes no disk).
    const std::string tooLarge = images.PathOf("large.bin");
    std::ofstream(tooLarge, std::ios::binary).put('l');
    std::filesystem::resize_file(tooLarge, CameraRev11::kMaxImageSize + 1);

    E::EmulatorOptions options;
    options.bootAddress = subnet + ".200";
    options.broadcastAddress = subnet + ".255";
    options.serial = "M004343";
    options.autoStream = false;
    auto emulator = std::make_unique<E::DeviceEmulator>(options);
    ASSERT_TRUE(emulator->Start());
    InputManagerEthernet* ethernet = InputManagerEthernet::Instance();
    {
        // The inner scope ends the manager's life before InputManagerEthernet::Destroy, since it
        // was given that pointer.
        CameraManager manager({ethernet}, CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        std::unique_ptr<cAppCore> core(new cAppCore());
        // The condition has to drive the core as well as look at it: each try updates the devices
        // before it counts the cameras.
        ASSERT_TRUE(TarvexTest::Eventually([&] {
            core->UpdateConnectedDevices();
            return core->CameraCount() == 1;
        }, std::chrono::seconds(30)));
        // The start-up's own uploads are done before ours begins.
        ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->UploadedBytes(22) == 500; }, 30000));

        const std::string missing = images.PathOf("missing.bin");
        EXPECT_EQ(FlashFailure(*core, missing), "Unable to locate firmware file: " + missing);
        EXPECT_EQ(FlashFailure(*core, ""), "Unable to locate firmware file: ");
        EXPECT_EQ(FlashFailure(*core, tooShort), "Invalid firmware file: " + tooShort);
        EXPECT_EQ(FlashFailure(*core, tooLarge), "Invalid firmware file: " + tooLarge);
        EXPECT_EQ(emulator->UploadedBytes(21), 0) << "nothing sent for a refused image";

        EXPECT_EQ(FlashFailure(*core, image), "");
        // A call that returns without an error does not show that the data has arrived, so the
        // emulator's count is awaited for up to 30 seconds.
        EXPECT_TRUE(emulator->WaitUntil([&] { return emulator->UploadedBytes(21) == 6000; }, 30000))
            << emulator->UploadedBytes(21) << " bytes arrived";
        core.reset();
    }
    emulator->Kill();
    InputManagerEthernet::Destroy();
    // Replaces the lambda with an empty source, so that this test's adapter does not stay in place
    // for later ones.
    SetNetworkAdapterSource({});
    ::unsetenv("TARVEX_DEVICE_IMAGE_DIR");
}

}  // namespace
