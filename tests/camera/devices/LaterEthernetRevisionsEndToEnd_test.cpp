// The synchronisation device and the "Halwick" camera as emulated devices on
// loopback: found by discovery, built by the camera manager, initialised, and
// talking their own packets.

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/SyncSettings.h"
#include "camera/cCameraModule.h"
#include "camera/devices/CameraRev23.h"
#include "camera/devices/CameraRev29.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "tests/camera/devices/FrameWaiter.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tools/device_emulator/DeviceEmulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace CameraLibrary;

namespace {

namespace E = TarvexEmulator;

// Reads four bytes as a little-endian number, so 03 00 00 00 gives 3. The top byte is widened to
// unsigned before its shift, because 0x80 or more shifted by 24 as an int would reach the sign
// bit. The length is not checked: the packet must hold at least offset + 4 bytes.
uint32_t Field(const E::Bytes& packet, int offset) {
    return static_cast<uint32_t>(packet[offset] | packet[offset + 1] << 8 | packet[offset + 2] << 16) |
           static_cast<uint32_t>(packet[offset + 3]) << 24;
}

// One emulated device on a subnet of this test, its image folder, and a
// camera manager over the Ethernet bus.
class EmulatedDevice : public ::testing::Test {
protected:
    // Only constructs the emulator, so a test can still hand it a telemetry source before Found()
    // starts it. Must run before Found(), which uses the emulator without a null check.
    void Begin(int salt, uint8_t revision, const std::string& serial, int width, int height) {
        TarvexTest::UseTestPorts();
        const std::string subnet = TarvexTest::TestSubnet(salt);
        // The lambda keeps its own copy of subnet, since it is stored and can be called after
        // Begin has returned.
        SetNetworkAdapterSource([subnet] {
            return std::vector<NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
        });
        const std::string stem = "camerarev" + std::to_string(revision);
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before the emulator starts.
        std::ofstream(images.PathOf(stem + "-firmware.bin"), std::ios::binary) << std::string(3000, 'f');
        std::ofstream(images.PathOf(stem + "-bitstream.bin"), std::ios::binary) << std::string(7000, 'b');
        ::setenv("TARVEX_DEVICE_IMAGE_DIR", images.Path().c_str(), 1);
        E::EmulatorOptions options;
        options.bootAddress = subnet + ".200";
        options.broadcastAddress = subnet + ".255";
        options.serial = serial;
        options.revision = revision;
        options.width = width;
        options.height = height;
        options.maxStreamRate = 20;
        emulator = std::make_unique<E::DeviceEmulator>(options);
    }
    // Starts the emulator and the manager; the device once it is Initialized.
    Camera* Found() {
        if (!emulator->Start()) return nullptr;
        ethernet = InputManagerEthernet::Instance();
        manager = std::make_unique<CameraManager>(std::vector<InputManager*>{ethernet},
                                                  CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        Camera* device = nullptr;
        TarvexTest::Eventually([&] {
            // Both lists are taken afresh on each poll. A list counts only when it holds exactly
            // one entry; otherwise uid is 0, no lookup is made and the poll goes on.
            DeviceList devices(*manager);
            CameraList cameras(*manager);
            const int uid = devices.Count() == 1 ? devices[0].uid
                            : cameras.Count() == 1 ? cameras[0].uid
                                                   : 0;
            device = uid ? manager->GetDevice(uid) : nullptr;
            if (!device && uid) device = manager->GetCamera(uid);
            return device != nullptr;
        }, std::chrono::seconds(30));
        return device;
    }
    // GoogleTest calls this after a fatal assertion too, so the emulator and the input manager are
    // tested for null: Found() may not have got that far. The manager goes before Destroy()
    // because it was built with a raw pointer to that input manager.
    void TearDown() override {
        if (emulator) emulator->Kill();
        manager.reset();
        if (ethernet) InputManagerEthernet::Destroy();
        ::unsetenv("TARVEX_DEVICE_IMAGE_DIR");
        SetNetworkAdapterSource({});
    }

    TarvexTest::TempFolder images;
    std::unique_ptr<E::DeviceEmulator> emulator;
    InputManagerEthernet* ethernet = nullptr;
    std::unique_ptr<CameraManager> manager;
};

TEST_F(EmulatedDevice, SyncDeviceTakesTheSettingsRecordAndStreamsTelemetry) {
    Begin(11, 23, "M007001", 832, 832);
    // Each value that varies follows from the frame number, so the check below can start from
    // whichever frame arrives first: frame 31 has ID 531, time stamp 31000000 and timecode
    // 0x01000001. The ull factor keeps the product 64 bits wide; as an int it would overflow from
    // frame 2148 on.
    emulator->SetTelemetrySource([](int frame) {
        E::TelemetryRecord r;
        r.frameId = 500 + frame;
        r.timeStamp = 1000000ull * frame;
        r.timeStampFrequency = 48000000;
        r.timeStampValid = true;
        r.timecodePresent = true;
        r.timecode = 0x01000000 | (frame % 30);
        r.subframeWord = 1;
        r.syncInputPeriod = 416667;
        r.syncInputPresent = true;
        return r;
    });
    Camera* device = Found();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(dynamic_cast<CameraRev23*>(device), nullptr);
    EXPECT_STREQ(device->Name(), "Tempra M007001");
    EXPECT_FALSE(device->IsCamera());
    // 3000 and 7000 are the lengths of the two files written in Begin, so equality means that each
    // upload was counted in full.
    EXPECT_TRUE(emulator->WaitUntil([&] {
        return emulator->UploadedBytes(22) == 3000 && emulator->UploadedBytes(2) == 7000;
    }, 30000));

    // What the synchronisation dialog offers comes from the device.
    const SyncStatus status = manager->GetSyncStatus();
    EXPECT_EQ(status.DevicePresent, 1);
    EXPECT_EQ(status.SyncOutputCount, 2);
    EXPECT_EQ(status.InternalSyncFrequency, 120.0f);
    EXPECT_EQ(std::string(manager->SyncDeviceName()), "Tempra M007001");

    SyncSettings settings;
    settings.Mode = 1;
    settings.InputSource = 10;
    settings.InputTrigger = 2;
    settings.InputDivider = 4;
    settings.Output1PulseType = 3;
    settings.InputMultiplier = 3;
    manager->SetSyncSettings(settings);
    // Waits for the content, not just for code 51, so a record sent before these settings does not
    // end the wait. The size is tested first because Field does not check it; the read at 56 below
    // needs the record's last four bytes.
    ASSERT_TRUE(emulator->WaitUntil([&] {
        const E::Bytes record = emulator->LastCommand(51);
        return record.size() == 60 && Field(record, 8) == 3;
    }, 30000));
    const E::Bytes record = emulator->LastCommand(51);
    EXPECT_EQ(Field(record, 4), 1u);
    EXPECT_EQ(Field(record, 12), 2u);
    EXPECT_EQ(Field(record, 16), 4u);
    EXPECT_EQ(Field(record, 28), 9u);
    EXPECT_EQ(Field(record, 56), 3u);

    FrameWaiter waiter;
    device->AddListener(&waiter);
    device->Start();
    // EXPECT rather than ASSERT: a fatal failure would return here and destroy waiter while the
    // device still has it as a listener. Frames without telemetry are refused, which makes Next go
    // on to the following one.
    EXPECT_TRUE(waiter.Next(device, [](Frame* frame) {
        if (!frame->HasTelemetry()) return false;
        const int k = frame->FrameID() - 500;
        EXPECT_GE(k, 0);
        EXPECT_EQ(frame->HardwareTimeStamp(), 1000000ll * k);
        EXPECT_EQ(frame->HardwareTimeStampFrequency(), 48000000);
        EXPECT_TRUE(frame->IsHardwareTimeStampValid());
        EXPECT_EQ(frame->RawTimecode(), 0x01000000 | (k % 30));
        EXPECT_EQ(frame->Subframe(), 1);
        EXPECT_EQ(frame->SyncInputPeriod(), 416667);
        EXPECT_TRUE(frame->SyncInputPresent());
        return true;
    }));
    device->RemoveListener(&waiter);
    device->Release();
}

TEST_F(EmulatedDevice, HalwickStartsUpThroughTheUpdateTestAndShowsItsRing) {
    Begin(12, 30, "M003030", 1664, 1088);
    Camera* camera = Found();
    // ADD_FAILURE does not end the test, so the codes are reported first and the ASSERT after it
    // stops before camera is dereferenced.
    if (!camera) {
        std::string codes;
        for (const auto& c : emulator->Commands()) codes += std::to_string(c.code) + " ";
        ADD_FAILURE() << "not initialised; the device received the codes " << codes;
    }
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(dynamic_cast<CameraRev30*>(camera), nullptr);
    EXPECT_STREQ(camera->Name(), "Halwick #3030");
    EXPECT_EQ(camera->Revision(), 30);
    EXPECT_EQ(camera->ImageWidth(), 1664);
    EXPECT_EQ(emulator->CountCommands(1), 1) << "one firmware update test";

    // The twelve entries not written out are zero, so the call gets three distinct values:
    // 0x00FF00, 0x808000 and 0. The palette bytes expected below, 255 and 128, are 0xFF and 0x80.
    const uint32_t colours[16] = {0x00FF00, 0x00FF00, 0x000000, 0x808000};
    camera->SetStatusRingColors(colours, 16);
    E::StatusRing ring;
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->LastStatusRing(ring); }, 30000));
    EXPECT_EQ(ring.palette[1][0], 255u);
    EXPECT_EQ(ring.palette[1][1], 128u);
    EXPECT_EQ(ring.codes[0][1], 2);
    EXPECT_EQ(ring.codes[3][0], 2);
    EXPECT_EQ(ring.codes[3][1], 3);
    EXPECT_EQ(ring.codes[2][1], 0);

    // Object frames of the whole sensor.
    const std::vector<E::Blob> blobs = {{1500.5f, 1000.25f, 4.0f, 255}, {20.0f, 30.0f, 3.0f, 255}};
    // By value: the emulator streams until TearDown, after blobs is gone.
    emulator->SetFrameSource([blobs](int) { return blobs; });
    FrameWaiter waiter;
    camera->AddListener(&waiter);
    camera->Start();
    EXPECT_TRUE(waiter.Next(camera, [&](Frame* frame) {
        if (frame->FrameType() != kFrameObject) return false;
        EXPECT_EQ(frame->ObjectCount(), 2);
        // The tolerance of 0.01 requires the half pixel to survive the trip through the packets,
        // and index 0 requires the blobs to keep their order.
        EXPECT_NEAR(frame->Object(0)->X(), 1500.5f, 0.01f);
        return true;
    }));
    camera->RemoveListener(&waiter);
    camera->Release();
}

}  // namespace
