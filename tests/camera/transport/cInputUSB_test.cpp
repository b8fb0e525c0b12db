/*
 * Drives a cInputUSB against a fake USB backend and checks where its pipe data ends up, how it
 * reports a lost device and what Close releases. InputRig wires one bar to recording listeners
 * that append to one shared log, so a test compares both the receivers and the order of
 * deliveries. Pipe data is pushed in by hand through Route, while sends go to the backend, whose
 * write status the tests set.
 */
#include "camera/transport/cInputUSB.h"

#include "tests/support/FakeUsbBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace CameraLibrary;
using TarvexTest::FakeUsbBackend;

class RecordingDevice : public cInputListener {
public:
    explicit RecordingDevice(std::string name, std::vector<std::string>* log)
        : mName(std::move(name)), mLog(log) {}
    void OnDataPipeData(unsigned char* buffer, int length) override {
        // The bytes are copied into the log entry because the buffer belongs to the caller;
        // Route's string is gone after the call.
        mLog->push_back(mName + ":data:" + std::string(buffer, buffer + length));
    }
    void OnCommandPipeData(unsigned char* buffer, int length) override {
        mLog->push_back(mName + ":command:" + std::string(buffer, buffer + length));
    }
    void MarkDisconnected() override { ++disconnects; }
    void OnHostControllerError() override { mLog->push_back(mName + ":host"); }
    std::atomic<int> disconnects{0};

private:
    std::string mName;
    std::vector<std::string>* mLog;
};

// A five-pipe bar: command in 0x81, data 0x83, first child 0x82, second 0x84.
struct InputRig {
    // The device is attached before an input is built on its path, and the listener and open mode
    // are set before Open so that they hold from the start.
    InputRig() {
        backend->Attach(path, {{0x01, 0x81, 0x82, 0x83, 0x84}});
        input = std::make_unique<cInputUSB>(std::make_shared<CameraManagerCamera>(backend, 7, path));
        input->SetListener(&parent);
        input->SetOpenMode(true);  // no data readers: the test routes by hand
        input->Open();
    }
    void Route(int endpoint, const char* text) {
        std::string bytes(text);
        input->OnPipeData(endpoint, reinterpret_cast<unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
    }
    std::shared_ptr<FakeUsbBackend> backend = std::make_shared<FakeUsbBackend>();
    std::string path = FakeUsbBackend::Path(1, 3, 0x1F5E, 0x0111);
    std::vector<std::string> log;
    RecordingDevice parent{"parent", &log};
    RecordingDevice child1{"child1", &log};
    RecordingDevice child2{"child2", &log};
    // Declared last, so it is destroyed first, while the listeners, the log and the backend are
    // still alive.
    std::unique_ptr<cInputUSB> input;
};

TEST(cInputUSB, RoutesEachPipeToItsDeviceObject) {
    InputRig rig;
    EXPECT_EQ(rig.input->DeviceNumber(), 7);
    EXPECT_EQ(rig.input->InputType(), 1);
    EXPECT_EQ(rig.input->DevicePath(), rig.path);
    rig.Route(0x81, "c");
    rig.Route(0x82, "a");  // no child bound: everything data goes to the bar
    rig.input->SetChildListener(2, &rig.child2);
    rig.Route(0x82, "b");  // first child not bound: the bar
    rig.Route(0x84, "d");
    rig.input->SetChildListener(1, &rig.child1);
    rig.input->SetChildListener(3, &rig.child2);  // no such imager: nothing
    rig.Route(0x82, "e");
    rig.Route(0x83, "f");
    EXPECT_EQ(rig.log, (std::vector<std::string>{"parent:command:c", "parent:data:a",
                                                  "parent:data:b", "child2:data:d",
                                                  "child1:data:e", "parent:data:f"}));
}

TEST(cInputUSB, TheDeviceIsLostOnceAndTheClosedInputSendsAndRoutesNothing) {
    InputRig rig;
    const unsigned char bytes[2] = {0x1F, 0x07};
    EXPECT_EQ(rig.input->Send(bytes, 2), 2);
    rig.backend->SetWriteStatus(rig.path, kUsbTimeout);
    EXPECT_EQ(rig.input->Send(bytes, 2), 0);
    rig.input->OnDeviceLost();
    EXPECT_EQ(rig.parent.disconnects, 1);
    EXPECT_TRUE(rig.input->HasFailed());
    rig.backend->SetWriteStatus(rig.path, kUsbSuccess);
    EXPECT_EQ(rig.input->Send(bytes, 2), 0);
    // Just the first send was recorded: the timed-out one left no entry, and the one after the
    // loss returned 0 although the backend accepts writes again.
    EXPECT_EQ(rig.backend->Written(rig.path).size(), 1u);
    rig.Route(0x83, "late");
    EXPECT_TRUE(rig.log.empty());
}

TEST(cInputUSB, CloseReleasesTheDeviceAtOnce) {
    InputRig rig;
    rig.input->EnableFramePipes(true);
    // Shows that pipes were open beforehand; otherwise the zero after Close would prove nothing.
    EXPECT_GT(rig.backend->CountersOf(rig.path).openPipes, 0);
    rig.input->Close();
    EXPECT_EQ(rig.backend->CountersOf(rig.path).openPipes, 0);
    EXPECT_TRUE(rig.input->HasFailed());
    rig.input->Close();  // twice: nothing left to free
}

}  // namespace
