#pragma once

#include "camera/transport/UsbBackend.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TarvexTest {

// A USB backend with scripted devices. The test attaches and detaches devices
// (arrival and removal calls are made on the calling thread), feeds the reads
// of any IN endpoint, scripts configuration and write results, and reads back
// what was written. Any thread.
class FakeUsbBackend : public CameraLibrary::cUsbBackend {
public:
    struct Device {
        Device(std::vector<int> pipeEndpoints = {}) : endpoints(std::move(pipeEndpoints)) {}
        std::vector<int> endpoints;  // interface 0, descriptor order
        // Results of the first and later SetConfiguration calls.
        std::uint32_t firstConfigure = CameraLibrary::kUsbSuccess;
        std::uint32_t laterConfigure = CameraLibrary::kUsbSuccess;
        std::uint32_t writeStatus = CameraLibrary::kUsbSuccess;
        // A write of exactly the key is answered on the command-in endpoint
        // (the second one) with the value.
        std::map<std::vector<unsigned char>, std::vector<unsigned char>> replies;
        std::string parentHardwareId;
        std::string parentInstanceId;
    };
    struct Counters {
        int opens = 0;
        int configures = 0;
        int resets = 0;
        int pipeResets = 0;
        int openPipes = 0;  // cUsbPipe objects alive
    };

    // The shared state of one scripted backend; a test keeps it to reach the
    // backend after the transport took ownership of it.
    struct State;
    FakeUsbBackend();
    explicit FakeUsbBackend(std::shared_ptr<State> state);
    ~FakeUsbBackend() override;
    std::shared_ptr<State> SharedState() const { return mState; }

    static std::string Path(int bus, int port, int vendorId, int productId);

    // ---- scripting (State forwards) ----
    void SetStartFails(bool fails);
    void Attach(const std::string& path, Device device);
    void Detach(const std::string& path);
    void SetWriteStatus(const std::string& path, std::uint32_t status);
    // Completes the next read of the endpoint with bytes (or a failure).
    void Feed(const std::string& path, int endpoint, std::vector<unsigned char> bytes);
    void FailRead(const std::string& path, int endpoint, std::uint32_t status);
    // Waits until the endpoint has `count` reads queued.
    bool WaitForQueuedReads(const std::string& path, int endpoint, int count);
    std::vector<std::vector<unsigned char>> Written(const std::string& path);
    Counters CountersOf(const std::string& path);
    // Endpoints with reads queued now.
    std::vector<int> ReadingEndpoints(const std::string& path);

    // ---- cUsbBackend ----
    bool Start(HotplugHandler handler) override;
    void Stop() override;
    std::vector<std::string> DevicePaths() override;
    std::unique_ptr<CameraLibrary::cUsbDevice> Open(const std::string& path) override;
    bool ParentOf(const std::string& path, std::string& hardwareId,
                  std::string& instanceId) override;

private:
    std::shared_ptr<State> mState;
};

}  // namespace TarvexTest
