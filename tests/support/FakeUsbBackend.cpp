/*
 * Simulates a USB bus in memory behind the backend, device and pipe interfaces. Submit queues a
 * read on an endpoint; Feed, FailRead, a scripted reply, Abort and Detach queue results;
 * WaitForCompletion pairs the oldest of each. Everything lives in one State behind one lock, and
 * device and pipe objects share ownership of it, so they can outlive the backend object. They look
 * their device up by path, which still works after Detach because the entry stays, marked as not
 * attached.
 */
#include "tests/support/FakeUsbBackend.h"

#include "core/TextHelpers.h"

#include <algorithm>
#include <chrono>

namespace TarvexTest {

using CameraLibrary::kUsbCancelled;
using CameraLibrary::kUsbNoSuchDevice;
using CameraLibrary::kUsbSuccess;

namespace {

// The buffer belongs to the submitter and must stay valid until the read completes or its pipe is
// destroyed.
struct Read {
    unsigned char* buffer;
    int size;
    void* tag;
};
struct Result {
    std::vector<unsigned char> bytes;
    std::uint32_t status;
};
// Reads and results are matched by position, not by tag. Results can run ahead of reads: bytes fed
// early wait for the next Submit.
struct PipeState {
    std::deque<Read> queued;
    std::deque<Result> results;
};

}  // namespace

struct FakeUsbBackend::State {
    struct DeviceState {
        Device script;
        bool attached = true;
        Counters counters;
        std::vector<std::vector<unsigned char>> written;
        std::map<int, PipeState> pipes;
    };

    std::mutex lock;
    std::condition_variable changed;
    bool startFails = false;
    HotplugHandler handler;  // guarded by lock
    std::map<std::string, DeviceState> devices;

    // The caller holds lock. The map orders its keys by exact text, so a match that ignores case
    // needs a scan. Null means that the path was never attached.
    DeviceState* Find(const std::string& path) {
        for (auto& [p, d] : devices)
            if (Core::PathsEqualNoCase(p.c_str(), path.c_str())) return &d;
        return nullptr;
    }
};

namespace {

class FakePipe : public CameraLibrary::cUsbPipe {
public:
    // Takes the lock, so a pipe must not be created while it is held; the path must already have
    // an entry.
    FakePipe(std::shared_ptr<FakeUsbBackend::State> state, std::string path, int endpoint)
        : mState(std::move(state)), mPath(std::move(path)), mEndpoint(endpoint) {
        std::lock_guard<std::mutex> lock(mState->lock);
        ++mState->Find(mPath)->counters.openPipes;
    }
    ~FakePipe() override {
        std::lock_guard<std::mutex> lock(mState->lock);
        auto* device = mState->Find(mPath);
        --device->counters.openPipes;
        // Drops the reads, whose buffers may go away once the pipe is gone. Results already queued
        // stay for the next pipe on this endpoint.
        device->pipes[mEndpoint].queued.clear();
    }
    bool Submit(unsigned char* buffer, int size, void* tag) override {
        std::lock_guard<std::mutex> lock(mState->lock);
        auto* device = mState->Find(mPath);
        if (!device->attached) return false;
        device->pipes[mEndpoint].queued.push_back({buffer, size, tag});
        mState->changed.notify_all();
        return true;
    }
    // Returns false only when no read is queued; otherwise it blocks with no time limit until a
    // result comes, be it data, a cancellation or a failure.
    bool WaitForCompletion(void** tag, int* transferred, std::uint32_t* status) override {
        std::unique_lock<std::mutex> lock(mState->lock);
        PipeState& pipe = mState->Find(mPath)->pipes[mEndpoint];
        if (pipe.queued.empty()) return false;
        mState->changed.wait(lock, [&] { return !pipe.results.empty(); });
        const Read read = pipe.queued.front();
        pipe.queued.pop_front();
        Result result = std::move(pipe.results.front());
        pipe.results.pop_front();
        // A result ends exactly one read: 100 bytes into a 64-byte buffer transfer 64, and the
        // other 36 are lost.
        const int n = std::min<int>(read.size, static_cast<int>(result.bytes.size()));
        std::copy(result.bytes.begin(), result.bytes.begin() + n, read.buffer);
        *tag = read.tag;
        *transferred = n;
        *status = result.status;
        mState->changed.notify_all();
        return true;
    }
    void Abort() override {
        std::lock_guard<std::mutex> lock(mState->lock);
        PipeState& pipe = mState->Find(mPath)->pipes[mEndpoint];
        // Results not yet collected are replaced, so there is one cancellation per read: 3 reads
        // and 1 fed result leave 3 cancellations. The reads stay queued until WaitForCompletion
        // collects them.
        pipe.results.clear();
        for (size_t i = 0; i < pipe.queued.size(); ++i) pipe.results.push_back({{}, kUsbCancelled});
        mState->changed.notify_all();
    }
    std::uint32_t Reset() override {
        std::lock_guard<std::mutex> lock(mState->lock);
        ++mState->Find(mPath)->counters.pipeResets;
        return kUsbSuccess;
    }

private:
    std::shared_ptr<FakeUsbBackend::State> mState;
    std::string mPath;
    int mEndpoint;
};

class FakeDevice : public CameraLibrary::cUsbDevice {
public:
    FakeDevice(std::shared_ptr<FakeUsbBackend::State> state, std::string path)
        : mState(std::move(state)), mPath(std::move(path)) {}
    std::uint32_t SetConfiguration() override {
        std::lock_guard<std::mutex> lock(mState->lock);
        auto* device = mState->Find(mPath);
        // The count is kept with the device, not with this handle, so opening it again still gets
        // laterConfigure; only Attach starts it over.
        const bool first = device->counters.configures++ == 0;
        return first ? device->script.firstConfigure : device->script.laterConfigure;
    }
    std::uint32_t ResetDevice() override {
        std::lock_guard<std::mutex> lock(mState->lock);
        ++mState->Find(mPath)->counters.resets;
        return kUsbSuccess;
    }
    void Unconfigure() override {}
    bool PipeEndpoints(std::vector<int>& endpoints) override {
        std::lock_guard<std::mutex> lock(mState->lock);
        endpoints = mState->Find(mPath)->script.endpoints;
        return true;
    }
    std::uint32_t Write(int, const unsigned char* bytes, int length, int) override {
        std::lock_guard<std::mutex> lock(mState->lock);
        auto* device = mState->Find(mPath);
        // A refused write, whether by unplugging or by script, is neither recorded nor answered.
        if (!device->attached) return kUsbNoSuchDevice;
        if (device->script.writeStatus != kUsbSuccess) return device->script.writeStatus;
        device->written.emplace_back(bytes, bytes + length);
        auto reply = device->script.replies.find(device->written.back());
        // The reply goes to the second endpoint in the script's list, whether or not a read waits
        // there; with fewer than two endpoints no reply is queued.
        if (reply != device->script.replies.end() && device->script.endpoints.size() >= 2)
            device->pipes[device->script.endpoints[1]].results.push_back(
                {reply->second, kUsbSuccess});
        mState->changed.notify_all();
        return kUsbSuccess;
    }
    std::uint32_t ResetPipe(int) override {
        std::lock_guard<std::mutex> lock(mState->lock);
        ++mState->Find(mPath)->counters.pipeResets;
        return kUsbSuccess;
    }
    std::unique_ptr<CameraLibrary::cUsbPipe> OpenPipe(int endpoint) override {
        return std::make_unique<FakePipe>(mState, mPath, endpoint);
    }

private:
    std::shared_ptr<FakeUsbBackend::State> mState;
    std::string mPath;
};

}  // namespace

FakeUsbBackend::FakeUsbBackend() : mState(std::make_shared<State>()) {}
// Backends built on the same state share its devices and its single handler: the latest successful
// Start replaces the handler, and Stop on either clears it.
FakeUsbBackend::FakeUsbBackend(std::shared_ptr<State> state) : mState(std::move(state)) {}
FakeUsbBackend::~FakeUsbBackend() = default;

std::string FakeUsbBackend::Path(int bus, int port, int vendorId, int productId) {
    return CameraLibrary::MakeUsbDevicePath(bus, {port}, vendorId, productId);
}

void FakeUsbBackend::SetStartFails(bool fails) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->startFails = fails;
}

void FakeUsbBackend::Attach(const std::string& path, Device device) {
    HotplugHandler handler;
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        State::DeviceState& state = mState->devices[path];
        // Attaching a known path again clears its counters, writes and pipes, so nothing carries
        // over from the earlier attachment.
        state = State::DeviceState();
        state.script = std::move(device);
        // Copied here and called after the lock is released, since the handler may call Open or
        // DevicePaths, which take it.
        handler = mState->handler;
    }
    if (handler) handler(true, path);
}

void FakeUsbBackend::Detach(const std::string& path) {
    HotplugHandler handler;
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        // Only reads without a result get one: with 4 reads queued and 1 result fed, 3 failures
        // are added, so the fed bytes still arrive first.
        if (auto* device = mState->Find(path)) {
            device->attached = false;
            // Every queued read ends as a real unplug ends it.
            for (auto& [endpoint, pipe] : device->pipes)
                for (size_t i = pipe.results.size(); i < pipe.queued.size(); ++i)
                    pipe.results.push_back({{}, kUsbNoSuchDevice});
            mState->changed.notify_all();
        }
        handler = mState->handler;
    }
    if (handler) handler(false, path);
}

void FakeUsbBackend::SetWriteStatus(const std::string& path, std::uint32_t status) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->Find(path)->script.writeStatus = status;
}

// Completes one read on the endpoint, the oldest without a result, or is kept for a later Submit.
// The path must have been attached before.
void FakeUsbBackend::Feed(const std::string& path, int endpoint,
                          std::vector<unsigned char> bytes) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->Find(path)->pipes[endpoint].results.push_back({std::move(bytes), kUsbSuccess});
    mState->changed.notify_all();
}

void FakeUsbBackend::FailRead(const std::string& path, int endpoint, std::uint32_t status) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->Find(path)->pipes[endpoint].results.push_back({{}, status});
    mState->changed.notify_all();
}

bool FakeUsbBackend::WaitForQueuedReads(const std::string& path, int endpoint, int count) {
    std::unique_lock<std::mutex> lock(mState->lock);
    // The device is looked up on each check, so the wait may start before Attach.
    return mState->changed.wait_for(lock, std::chrono::seconds(10), [&] {
        auto* device = mState->Find(path);
        return device && static_cast<int>(device->pipes[endpoint].queued.size()) >= count;
    });
}

std::vector<std::vector<unsigned char>> FakeUsbBackend::Written(const std::string& path) {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->Find(path)->written;
}

FakeUsbBackend::Counters FakeUsbBackend::CountersOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->Find(path)->counters;
}

std::vector<int> FakeUsbBackend::ReadingEndpoints(const std::string& path) {
    std::lock_guard<std::mutex> lock(mState->lock);
    std::vector<int> endpoints;
    for (auto& [endpoint, pipe] : mState->Find(path)->pipes)
        if (!pipe.queued.empty()) endpoints.push_back(endpoint);
    return endpoints;
}

// Does not report devices attached earlier; DevicePaths lists those. On failure the previous
// handler stays.
bool FakeUsbBackend::Start(HotplugHandler handler) {
    std::lock_guard<std::mutex> lock(mState->lock);
    if (mState->startFails) return false;
    mState->handler = std::move(handler);
    return true;
}

void FakeUsbBackend::Stop() {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->handler = nullptr;
}

std::vector<std::string> FakeUsbBackend::DevicePaths() {
    std::lock_guard<std::mutex> lock(mState->lock);
    std::vector<std::string> paths;
    for (auto& [path, device] : mState->devices)
        if (device.attached) paths.push_back(path);
    return paths;
}

std::unique_ptr<CameraLibrary::cUsbDevice> FakeUsbBackend::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mState->lock);
    auto* device = mState->Find(path);
    if (!device || !device->attached) return nullptr;
    ++device->counters.opens;
    // Created under the lock, which works because FakeDevice's constructor, unlike FakePipe's,
    // does not take it.
    return std::make_unique<FakeDevice>(mState, path);
}

bool FakeUsbBackend::ParentOf(const std::string& path, std::string& hardwareId,
                              std::string& instanceId) {
    std::lock_guard<std::mutex> lock(mState->lock);
    auto* device = mState->Find(path);
    // A detached device still answers, and the outputs are left alone when the result is false.
    if (!device || device->script.parentHardwareId.empty()) return false;
    hardwareId = device->script.parentHardwareId;
    instanceId = device->script.parentInstanceId;
    return true;
}

}  // namespace TarvexTest
