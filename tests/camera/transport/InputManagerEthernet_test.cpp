#include "camera/transport/InputManagerEthernet.h"

#include "camera/transport/NetworkAdapters.h"
#include "camera/transport/cInputEthernet.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/DeviceEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace CameraLibrary;

namespace {

class CountingListener : public cInputManagerListener {
public:
    void OnDeviceArrival() override { ++arrivals; }
    void OnDeviceRemoval() override { ++removals; }
    std::atomic<int> arrivals{0};
    std::atomic<int> removals{0};
};

TEST(InputManagerEthernet, KindsOfHardwareRevisions) {
    const std::pair<int, int> table[] = {{11, 8},  {22, 17}, {23, 18}, {26, 21},
                                         {29, 24}, {30, 25}, {24, -1}, {0, -1}};
    for (const auto& [revision, kind] : table) {
        EXPECT_EQ(InputManagerEthernet::KindOfRevision(revision), kind) << revision;
    }
}

// The adapter list is the test's: loopback and unset addresses get no
// discovery, a vanished adapter loses its discovery, and an emulated device
// found on a loopback subnet arrives as an input of kind 8.
TEST(InputManagerEthernet, WatchesAdaptersAndListsArrivedDevices) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(3);
    std::mutex mutex;
    // No adapter until the listener is set: the manager's own adapter thread
    // starts with it and would otherwise find the device first.
    std::vector<NetworkAdapter> adapters;
    SetNetworkAdapterSource([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return adapters;
    });
    TarvexEmulator::EmulatorOptions options;
    options.bootAddress = subnet + ".200";
    options.broadcastAddress = subnet + ".255";
    TarvexEmulator::DeviceEmulator emulator(options);
    ASSERT_TRUE(emulator.Start());

    CountingListener listener;
    InputManagerEthernet* manager = InputManagerEthernet::Instance();
    manager->SetListener(&listener);
    {
        std::lock_guard<std::mutex> guard(mutex);
        adapters = {{"lo", "127.0.0.1", "255.0.0.0"},
                    {"none", "0.0.0.0", "0.0.0.0"},
                    {"test0", subnet + ".10", "255.255.255.0"}};
    }
    manager->WatchAdaptersOnce();
    EXPECT_EQ(manager->DiscoveryAddresses(), std::vector<std::string>{subnet + ".10"});

    ASSERT_TRUE(TarvexTest::Eventually([&] { return listener.arrivals == 1; }));
    ASSERT_EQ(manager->InputCount(), 1);
    int kind = 0;
    manager->InputKind(0, &kind);
    EXPECT_EQ(kind, 8);
    EXPECT_STREQ(manager->DeviceText(), "Ethernet Device");
    cInputBase* input = manager->Input(0);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->InputType(), 4);
    // A bound input is no longer offered.
    class Sink : public cInputListener {
        void OnDataPipeData(unsigned char*, int) override {}
        void OnCommandPipeData(unsigned char*, int) override {}
        void MarkDisconnected() override {}
        void OnHostControllerError() override {}
    } sink;
    input->SetListener(&sink);
    EXPECT_EQ(manager->Input(0), nullptr);
    manager->InputKind(0, &kind);
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(manager->Input(5), nullptr);
    input->ClearListener();

    {
        std::lock_guard<std::mutex> guard(mutex);
        adapters.pop_back();
    }
    manager->WatchAdaptersOnce();
    // The adapter thread may have read the list just before the change and
    // bring the discovery back once; its next pass drops it again.
    EXPECT_TRUE(TarvexTest::Eventually([&] { return manager->DiscoveryAddresses().empty(); }));

    manager->ClearListener();
    delete manager;
    SetNetworkAdapterSource({});
}

}  // namespace
