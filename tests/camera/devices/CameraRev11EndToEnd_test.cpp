// An emulated Ethernet camera on loopback, found by discovery, built by the
// camera manager, started and streaming every frame kind, then unplugged.

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/cCameraModule.h"
#include "camera/devices/CameraRev11.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "tests/camera/devices/FrameWaiter.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tools/device_emulator/DeviceEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace CameraLibrary;

namespace {

namespace E = TarvexEmulator;

TEST(CameraRev11EndToEnd, DiscoveredStartedStreamingAndUnplugged) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(5);
    SetNetworkAdapterSource([subnet] {
        return std::vector<NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    TarvexTest::TempFolder images;
    std::ofstream(images.PathOf("camerarev11-firmware.bin"), std::ios::binary) << std::string(5000, 'f');
    std::ofstream(images.PathOf("camerarev11-bitstream.bin"), std::ios::binary) << std::string(9000, 'b');
    ::setenv("TARVEX_DEVICE_IMAGE_DIR", images.Path().c_str(), 1);

    const std::vector<E::Blob> blobs = {{150.5f, 200.25f, 4.0f, 255}, {600.0f, 480.5f, 5.0f, 250}};
    E::EmulatorOptions options;
    options.bootAddress = subnet + ".200";
    options.broadcastAddress = subnet + ".255";
    options.serial = "M004242";
    options.maxStreamRate = 20;
    auto emulator = std::make_unique<E::DeviceEmulator>(options);
    emulator->SetFrameSource([&](int) { return blobs; });
    ASSERT_TRUE(emulator->Start());

    InputManagerEthernet* ethernet = InputManagerEthernet::Instance();
    {
        CameraManager manager({ethernet}, CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();

        // Discovery, assignment, ready: the manager builds the camera, which
        // uploads its images in chunks and reaches Initialized.
        Camera* camera = nullptr;
        ASSERT_TRUE(TarvexTest::Eventually([&] {
            CameraList list(manager);
            if (list.Count() != 1) return false;
            camera = manager.GetCamera(list[0].uid);
            return camera != nullptr;
        }, std::chrono::seconds(30)));
        ASSERT_NE(dynamic_cast<CameraRev11*>(camera), nullptr);
        EXPECT_EQ(camera->Serial(), 4242);
        EXPECT_STREQ(camera->Name(), "Vireo M004242");
        // The uploads were queued before Initialized; the device has them once
        // they are acknowledged.
        EXPECT_TRUE(emulator->WaitUntil([&] {
            return emulator->UploadedBytes(22) == 5000 && emulator->UploadedBytes(2) == 9000;
        }, 30000));

        FrameWaiter waiter;
        camera->AddListener(&waiter);
        camera->Start();
        ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->IsStarted(); }, 30000));
        // The start-up applied the synchronisation source once, not again
        // when the manager learnt that the camera is Initialized: the frame
        // rate went out twice before the start (with the source, then with
        // the defaults after the sent values were forgotten). Commands arrive
        // in order, so the start came after all of them.
        EXPECT_EQ(emulator->CountCommands(10), 2);

        auto near = [&](Frame* frame, float tolerance) {
            ASSERT_EQ(frame->ObjectCount(), 2);
            for (const E::Blob& b : blobs) {
                bool found = false;
                for (int i = 0; i < 2; ++i) {
                    found |= std::fabs(frame->Object(i)->X() - b.x) < tolerance &&
                             std::fabs(frame->Object(i)->Y() - b.y) < tolerance;
                }
                EXPECT_TRUE(found) << b.x << "," << b.y;
            }
        };
        // Precision after start-up, then each other kind in turn.
        EXPECT_TRUE(waiter.NextOfType(camera, kFramePrecision, [&](Frame* f) { near(f, 0.3f); }));
        camera->SetVideoType(kFrameSegment);
        EXPECT_TRUE(waiter.NextOfType(camera, kFrameSegment, [&](Frame* f) { near(f, 0.6f); }));
        camera->SetVideoType(kFrameObject);
        EXPECT_TRUE(waiter.NextOfType(camera, kFrameObject, [&](Frame* f) { near(f, 0.01f); }));
        camera->SetVideoType(kFrameGrayscale);
        const std::vector<uint8_t> image = E::RenderImage(blobs, 832, 832);
        // A row lost on the way (loopback drops datagrams under load) arrives
        // white; every other row is the rendered one. Under load a whole frame
        // can lose many rows, so look at several frames for a mostly whole one.
        int bestEqual = 0;
        for (int attempt = 0; attempt < 20 && bestEqual < 800; ++attempt) {
            EXPECT_TRUE(waiter.NextOfType(camera, kFrameGrayscale, [&](Frame* f) {
                ASSERT_EQ(f->ImageDataSize(), 832 * 832);
                int equal = 0;
                for (int row = 0; row < 832; ++row) {
                    const unsigned char* got = f->ImageData() + row * 832;
                    if (std::memcmp(got, &image[row * 832], 832) == 0) {
                        ++equal;
                    } else {
                        EXPECT_EQ(std::count(got, got + 832, 0xFF), 832) << "row " << row;
                    }
                }
                bestEqual = std::max(bestEqual, equal);
            }));
        }
        EXPECT_GE(bestEqual, 800);

        // MJPEG at quality 100: the device encodes the rendered image, the
        // camera completes the header and decodes it within JPEG's error.
        camera->SetMJPEGQuality(100);
        ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->MJPEGLevel() == 3; }, 30000));
        camera->SetVideoType(kFrameMJPEG);
        EXPECT_TRUE(waiter.NextOfType(camera, kFrameMJPEG, [&](Frame* f) {
            EXPECT_EQ(f->MJPEGQuality(), 100);
            ASSERT_EQ(f->ImageDataSize(), 832 * 832);
            double sum = 0;
            int largest = 0;
            for (int i = 0; i < 832 * 832; ++i) {
                const int d = std::abs(f->ImageData()[i] - image[i]);
                sum += d;
                largest = std::max(largest, d);
            }
            EXPECT_LT(sum / (832 * 832), 0.2);
            EXPECT_LT(largest, 40);
        }));
        camera->RemoveListener(&waiter);
        camera->Release();

        // Unplugged: after the silence time the manager lists it no more.
        emulator->Kill();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(TarvexTest::Eventually([&] { return manager.DeviceCount() == 0; },
                                           std::chrono::seconds(30)));
        EXPECT_GT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  4.0);
    }
    InputManagerEthernet::Destroy();
    ::unsetenv("TARVEX_DEVICE_IMAGE_DIR");
    SetNetworkAdapterSource({});
}

// A camera that is opened but not started sends no frames; its status packets
// keep it listed past the host's 5 s silence rule, as a real camera's do,
// and carry its temperature, fan speed and PoE+ power. The host answers each
// status packet once, even to a device that acknowledges the answer.
TEST(CameraRev11EndToEnd, AnIdleCameraStaysThroughItsStatusPackets) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(6);
    SetNetworkAdapterSource([subnet] {
        return std::vector<NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    TarvexTest::TempFolder images;
    std::ofstream(images.PathOf("camerarev11-firmware.bin"), std::ios::binary) << std::string(500, 'f');
    std::ofstream(images.PathOf("camerarev11-bitstream.bin"), std::ios::binary) << std::string(900, 'b');
    ::setenv("TARVEX_DEVICE_IMAGE_DIR", images.Path().c_str(), 1);

    E::EmulatorOptions options;
    options.bootAddress = subnet + ".200";
    options.broadcastAddress = subnet + ".255";
    options.serial = "M004243";
    options.statusPeriod = std::chrono::milliseconds(500);
    options.temperature = 38.5f;
    options.fanSpeed = 2400.0f;
    options.poePlus = true;
    options.acknowledgeAnswers = true;
    auto emulator = std::make_unique<E::DeviceEmulator>(options);
    ASSERT_TRUE(emulator->Start());

    InputManagerEthernet* ethernet = InputManagerEthernet::Instance();
    {
        CameraManager manager({ethernet}, CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        Camera* camera = nullptr;
        ASSERT_TRUE(TarvexTest::Eventually([&] {
            CameraList list(manager);
            if (list.Count() != 1) return false;
            camera = manager.GetCamera(list[0].uid);
            return camera != nullptr && camera->IsInitialized();
        }, std::chrono::seconds(60)));

        // Seven idle seconds: no frames, only status packets.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(7);
        EXPECT_FALSE(TarvexTest::Eventually([&] { return camera->IsDisconnected(); },
                                            std::chrono::seconds(7)));
        EXPECT_GE(std::chrono::steady_clock::now(), end);
        EXPECT_FALSE(emulator->IsStarted());
        EXPECT_EQ(manager.DeviceCount(), 1);
        // What the status packets reported.
        EXPECT_TRUE(camera->HasTemperature());
        EXPECT_FLOAT_EQ(camera->Temperature(), 38.5f);
        EXPECT_TRUE(camera->HasFan());
        EXPECT_FLOAT_EQ(camera->FanSpeed(), 2400.0f);
        EXPECT_TRUE(camera->HasLinkStatus());
        EXPECT_TRUE(camera->IsPoEPlus());
        // One answer a status packet (the last one's may still be on its way).
        const int sent = emulator->StatusPacketsSent();
        EXPECT_GE(sent, 10);
        EXPECT_LE(emulator->StatusAnswersReceived(), sent);
        EXPECT_GE(emulator->StatusAnswersReceived(), sent - 1);
        camera->Release();
    }
    emulator->Kill();
    InputManagerEthernet::Destroy();
    ::unsetenv("TARVEX_DEVICE_IMAGE_DIR");
    SetNetworkAdapterSource({});
}

}  // namespace
