/*
 * Drives the record of one USB device against a fake backend and checks which pipes it reads, what
 * its listener hears and how it handles failures. Each test builds a Rig, which attaches a fake
 * device and sets the listener before Open, so that a failure while opening is counted too. Reads
 * complete on other threads, so tests poll or wait for queued reads before they check results.
 * Close ends the readers and the pipes.
 */
#include "camera/transport/CameraManagerCamera.h"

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

// Counts what the transport reports.
class CountingListener : public cUSBListener {
public:
    // Called from reader threads, hence the lock. The bytes are copied, so the record does not
    // depend on the buffer after the call returns.
    void OnPipeData(int endpoint, unsigned char* bytes, int length) override {
        std::lock_guard<std::mutex> lock(mutex);
        data.push_back({endpoint, std::string(bytes, bytes + length)});
    }
    void OnDeviceLost() override { ++lost; }
    void OnHostControllerError(int, int, int) override {}
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> data;
    std::atomic<int> lost{0};
};

// The record is declared last and so destroyed first, while the listener and backend it uses still
// exist.
struct Rig {
    explicit Rig(FakeUsbBackend::Device device) {
        backend->Attach(path, std::move(device));
        record = std::make_unique<CameraManagerCamera>(backend, 1, path);
        record->SetListener(&listener);
    }
    std::shared_ptr<FakeUsbBackend> backend = std::make_shared<FakeUsbBackend>();
    std::string path = FakeUsbBackend::Path(1, 2, 0x1F5E, 0x0100);
    CountingListener listener;
    std::unique_ptr<CameraManagerCamera> record;
};

// Endpoint numbers with bit 0x80 set are inputs, the others outputs, so 0x01 is the write pipe and
// gets no reader. A 0 in data, second or third means the layout has no such pipe.
struct PipeCase {
    const char* name;
    std::vector<int> endpoints;
    std::vector<int> readers;  // command reader first, then data, second, third
    int data, second, third;
};

class PipeLayout : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipeLayout, OpenStartsOneReaderPerPipeOfTheLayout) {
    Rig rig(FakeUsbBackend::Device(GetParam().endpoints));
    rig.record->Open(false);
    EXPECT_EQ(rig.listener.lost, 0);
    EXPECT_EQ(rig.record->RunningReaders(), GetParam().readers);
    EXPECT_EQ(rig.record->DataEndpoint(), GetParam().data);
    EXPECT_EQ(rig.record->SecondDataEndpoint(), GetParam().second);
    EXPECT_EQ(rig.record->ThirdDataEndpoint(), GetParam().third);
    for (int endpoint : GetParam().readers)
        EXPECT_TRUE(rig.backend->WaitForQueuedReads(rig.path, endpoint, 4))
            << "four reads in flight on " << endpoint;
    rig.record->Close();
    EXPECT_EQ(rig.backend->CountersOf(rig.path).openPipes, 0);
    // Checked without a wait: the readers must be gone by the time Close returns.
    EXPECT_TRUE(rig.record->RunningReaders().empty());
}

// With five pipes the data pipe is 0x83, not the next number after the command pipe; 0x82 becomes
// the second. The readers list is compared in order, so it also fixes the order of starting.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PipeLayout,
    ::testing::Values(PipeCase{"TwoPipes", {0x01, 0x81}, {0x81}, 0, 0, 0},
                      PipeCase{"ThreePipes", {0x01, 0x81, 0x82}, {0x81, 0x82}, 0x82, 0, 0},
                      PipeCase{"FivePipes",
                               {0x01, 0x81, 0x82, 0x83, 0x84},
                               {0x81, 0x83, 0x82, 0x84},
                               0x83,
                               0x82,
                               0x84}),
    [](const auto& info) { return std::string(info.param.name); });

// Open(true) starts the command reader alone. Aborting the data pipe leaves that reader running,
// and a reset brings the data reader back.
TEST(CameraManagerCamera, DeferredDataStartsWhenAsked) {
    Rig rig(FakeUsbBackend::Device({0x01, 0x81, 0x82}));
    rig.record->Open(true);
    EXPECT_EQ(rig.record->RunningReaders(), (std::vector<int>{0x81}));
    rig.record->StartDataPipes(false);
    EXPECT_EQ(rig.record->RunningReaders(), (std::vector<int>{0x81, 0x82}));
    rig.record->AbortDataPipe();
    EXPECT_EQ(rig.record->RunningReaders(), (std::vector<int>{0x81}));
    rig.record->ResetDataPipe();
    EXPECT_EQ(rig.record->RunningReaders(), (std::vector<int>{0x81, 0x82}));
}

TEST(CameraManagerCamera, AlreadyConfiguredDevicesAreResetOnceAndConfiguredAgain) {
    struct Case {
        std::uint32_t later;
        bool opens;
    };
    for (const Case& c : {Case{kUsbSuccess, true}, Case{kUsbAlreadyConfigured, true},
                          Case{kUsbError, false}}) {
        // The first configure fails as already configured, which leads to one reset and one more
        // configure. The same answer the second time counts as success; a plain error is reported
        // as a lost device, with no third try.
        FakeUsbBackend::Device device{{0x01, 0x81, 0x82}};
        device.firstConfigure = kUsbAlreadyConfigured;
        device.laterConfigure = c.later;
        Rig rig(device);
        rig.record->Open(false);
        EXPECT_EQ(rig.backend->CountersOf(rig.path).resets, 1);
        EXPECT_EQ(rig.backend->CountersOf(rig.path).configures, 2);
        EXPECT_EQ(rig.listener.lost, c.opens ? 0 : 1) << std::hex << c.later;
        EXPECT_EQ(rig.record->RunningReaders().size(), c.opens ? 2u : 0u);
    }
}

// The device goes away between the making of the record and Open, and the listener hears of it
// once.
TEST(CameraManagerCamera, AMissingDeviceIsReportedLostAtOpen) {
    Rig rig(FakeUsbBackend::Device({0x01, 0x81}));
    rig.backend->Detach(rig.path);
    rig.record->Open(false);
    EXPECT_EQ(rig.listener.lost, 1);
}

TEST(CameraManagerCamera, WritesReturnTheCountOrZeroOnFailure) {
    Rig rig(FakeUsbBackend::Device({0x01, 0x81}));
    const unsigned char bytes[3] = {0x19, 4, 5};
    EXPECT_EQ(rig.record->Write(bytes, 3), 0) << "no writer before Open";
    rig.record->Open(false);
    EXPECT_EQ(rig.record->Write(bytes, 3), 3);
    // One entry only: the write refused before Open left nothing behind on the device.
    EXPECT_EQ(rig.backend->Written(rig.path),
              (std::vector<std::vector<unsigned char>>{{0x19, 4, 5}}));

    // A timed-out write resets the pipe once and reports the device lost, besides returning 0.
    rig.backend->SetWriteStatus(rig.path, kUsbTimeout);
    EXPECT_EQ(rig.record->Write(bytes, 3), 0);
    EXPECT_EQ(rig.backend->CountersOf(rig.path).pipeResets, 1);
    EXPECT_EQ(rig.listener.lost, 1);
}

TEST(CameraManagerCamera, ReadsReachTheListenerAndAFailedReadLosesTheDevice) {
    Rig rig(FakeUsbBackend::Device({0x01, 0x81, 0x82}));
    rig.record->Open(false);
    rig.backend->Feed(rig.path, 0x82, {'a', 'b'});
    rig.backend->Feed(rig.path, 0x81, {'c'});
    ASSERT_TRUE(rig.backend->WaitForQueuedReads(rig.path, 0x82, 4));
    ASSERT_TRUE(rig.backend->WaitForQueuedReads(rig.path, 0x81, 4));
    rig.backend->FailRead(rig.path, 0x82, kUsbError);
    for (int i = 0; i < 1000 && rig.listener.lost == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.listener.lost, 1);
    // Close comes before the lock because OnPipeData takes the same mutex: a reader stuck there
    // could not finish while the test held it.
    rig.record->Close();
    std::lock_guard<std::mutex> lock(rig.listener.mutex);
    // The two endpoints are read independently, so the order of arrival is not fixed.
    std::sort(rig.listener.data.begin(), rig.listener.data.end());
    EXPECT_EQ(rig.listener.data,
              (std::vector<std::pair<int, std::string>>{{0x81, "c"}, {0x82, "ab"}}));
}

TEST(CameraManagerCamera, AReaderStopsAfterMoreThanThreeFailuresInARow) {
    Rig rig(FakeUsbBackend::Device({0x01, 0x81}));
    rig.record->SetListener(nullptr);
    rig.record->Open(false);
    // Three errors bring the count to 3, which is still allowed. The powered-down failure leaves
    // it at 3, and the next error makes it 4, which stops the reader.
    for (int i = 0; i < 3; ++i) rig.backend->FailRead(rig.path, 0x81, kUsbError);
    rig.backend->FailRead(rig.path, 0x81, kUsbPoweredDown);  // not counted
    rig.backend->FailRead(rig.path, 0x81, kUsbError);
    // The fourth counted failure stops new reads; the queued ones drain.
    for (int i = 0; i < 4; ++i) rig.backend->FailRead(rig.path, 0x81, kUsbError);
    for (int i = 0; i < 2000 && !rig.backend->ReadingEndpoints(rig.path).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(rig.backend->ReadingEndpoints(rig.path).empty());
}

}  // namespace
