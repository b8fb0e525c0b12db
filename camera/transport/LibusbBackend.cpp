// The USB backend on libusb-1.0: one context with one event thread that runs
// every asynchronous transfer; hot-plug callbacks where libusb offers them,
// else a scan of the device list every second; arrival and removal calls are
// made on a notification thread of their own, never inside libusb's callbacks.

#include "camera/transport/UsbBackend.h"

#include "core/TextHelpers.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace CameraLibrary {

// Bus 1, ports {2, 4}, vendor 0x1234 and product 0xABCD give "usb:1-2.4#vid_1234&pid_abcd". An
// empty port list leaves nothing between the dash and the hash sign. Masking the ids to 16 bits
// keeps them at four digits, so the text fits into ids.
std::string MakeUsbDevicePath(int bus, const std::vector<int>& ports, int vendorId,
                              int productId) {
    std::string path = "usb:" + std::to_string(bus) + "-";
    for (size_t i = 0; i < ports.size(); ++i) {
        if (i) path += ".";
        path += std::to_string(ports[i]);
    }
    char ids[32];
    std::snprintf(ids, sizeof(ids), "#vid_%04x&pid_%04x", vendorId & 0xFFFF, productId & 0xFFFF);
    return path + ids;
}

namespace {

// Results without a case of their own, such as a stall or a refused access, all become kUsbError.
std::uint32_t StatusOf(int result) {
    switch (result) {
        case LIBUSB_SUCCESS: return kUsbSuccess;
        case LIBUSB_ERROR_TIMEOUT: return kUsbTimeout;
        case LIBUSB_ERROR_NO_DEVICE: return kUsbNoSuchDevice;
        case LIBUSB_ERROR_BUSY: return kUsbAlreadyConfigured;
        default: return kUsbError;
    }
}

std::uint32_t TransferStatusOf(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED: return kUsbSuccess;
        case LIBUSB_TRANSFER_CANCELLED: return kUsbCancelled;
        case LIBUSB_TRANSFER_NO_DEVICE: return kUsbNoSuchDevice;
        case LIBUSB_TRANSFER_TIMED_OUT: return kUsbTimeout;
        default: return kUsbError;
    }
}

std::string PathOf(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    uint8_t ports[8];
    // A failure gives a negative count, which the clamp below turns into an empty port chain.
    const int n = libusb_get_port_numbers(device, ports, sizeof(ports));
    std::vector<int> chain(ports, ports + std::max(n, 0));
    return MakeUsbDevicePath(libusb_get_bus_number(device), chain, descriptor.idVendor,
                             descriptor.idProduct);
}

// The transfer type of an endpoint of interface 0 (bulk when not found).
unsigned char EndpointType(libusb_device* device, int endpoint) {
    libusb_config_descriptor* config = nullptr;
    unsigned char type = LIBUSB_TRANSFER_TYPE_BULK;
    // Index 0 is the same configuration that SetConfiguration selects.
    if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) return type;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        // The low two bits of bmAttributes are the transfer type: 2 is bulk, 3 is interrupt.
        for (int i = 0; i < setting.bNumEndpoints; ++i)
            if (setting.endpoint[i].bEndpointAddress == endpoint)
                type = setting.endpoint[i].bmAttributes & 0x03;
    }
    libusb_free_config_descriptor(config);
    return type;
}

// Owns the context and its event thread; shared by the backend, its devices
// and their pipes, so that transfers keep running until the last one goes.
struct Context {
    libusb_context* context = nullptr;
    std::atomic<bool> running{true};
    std::thread events;

    // The last owner to let go runs this, and it must not be the event thread, which cannot join
    // itself. The flag is cleared before the interrupt so that the woken loop sees it and ends,
    // and libusb_exit comes after the join because the loop uses the context until then.
    ~Context() {
        running = false;
        if (events.joinable()) {
            libusb_interrupt_event_handler(context);
            events.join();
        }
        if (context) libusb_exit(context);
    }
};

class LibusbPipe : public cUsbPipe {
public:
    LibusbPipe(std::shared_ptr<Context> context, libusb_device_handle* handle, int endpoint,
               unsigned char type)
        : mContext(std::move(context)), mHandle(handle), mEndpoint(endpoint), mType(type) {}

    // Cancelling is asynchronous, so the destructor waits until Finished has run for every
    // submitted transfer; otherwise the event thread would call into a destroyed pipe. What is
    // left in mDone was never collected by WaitForCompletion and is freed here.
    ~LibusbPipe() override {
        Abort();
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [&] { return mInFlight.empty(); });
        for (const Completion& c : mDone) libusb_free_transfer(c.transfer);
    }

    // The buffer must stay valid until the read has finished, because libusb writes into it from
    // outside this call. The last argument of both fill calls, 0, means no time limit, so an idle
    // read stays queued until data, an error or Abort ends it.
    bool Submit(unsigned char* buffer, int size, void* tag) override {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (!transfer) return false;
        if (mType == LIBUSB_TRANSFER_TYPE_INTERRUPT)
            libusb_fill_interrupt_transfer(transfer, mHandle, mEndpoint, buffer, size,
                                           &LibusbPipe::Finished, this, 0);
        else
            libusb_fill_bulk_transfer(transfer, mHandle, mEndpoint, buffer, size,
                                      &LibusbPipe::Finished, this, 0);
        // Held across the submit so that Finished cannot handle the transfer before it is in
        // mInFlight. Otherwise its erase would find nothing, the later insert would leave a stale
        // entry, and the destructor would wait for it forever.
        std::lock_guard<std::mutex> lock(mLock);
        transfer->user_data = this;
        mTags[transfer] = tag;
        if (libusb_submit_transfer(transfer) != LIBUSB_SUCCESS) {
            mTags.erase(transfer);
            libusb_free_transfer(transfer);
            return false;
        }
        mInFlight.insert(transfer);
        ++mQueued;
        return true;
    }

    bool WaitForCompletion(void** tag, int* transferred, std::uint32_t* status) override {
        std::unique_lock<std::mutex> lock(mLock);
        // With nothing queued no completion could ever arrive, and the wait below would not end.
        if (mQueued == 0) return false;
        mChanged.wait(lock, [&] { return !mDone.empty(); });
        Completion c = mDone.front();
        mDone.pop_front();
        --mQueued;
        *tag = mTags[c.transfer];
        mTags.erase(c.transfer);
        *transferred = c.transferred;
        *status = c.status;
        // The transfer is freed only now because its pointer is the key to its tag in mTags.
        libusb_free_transfer(c.transfer);
        return true;
    }

    // Only asks for cancellation: the transfers stay in mInFlight until Finished reports them, and
    // each still has to be collected through WaitForCompletion. A read that completed before the
    // cancel took effect keeps its own status. The lock keeps Finished from changing the set
    // during the loop.
    void Abort() override {
        std::lock_guard<std::mutex> lock(mLock);
        for (libusb_transfer* transfer : mInFlight) libusb_cancel_transfer(transfer);
    }

    std::uint32_t Reset() override { return StatusOf(libusb_clear_halt(mHandle, mEndpoint)); }

private:
    struct Completion {
        libusb_transfer* transfer;
        int transferred;
        std::uint32_t status;
    };

    // libusb's event thread.
    static void LIBUSB_CALL Finished(libusb_transfer* transfer) {
        auto* pipe = static_cast<LibusbPipe*>(transfer->user_data);
        std::lock_guard<std::mutex> lock(pipe->mLock);
        pipe->mInFlight.erase(transfer);
        pipe->mDone.push_back(
            {transfer, transfer->actual_length, TransferStatusOf(transfer->status)});
        // Notified with the lock still held, so a waiting destructor cannot go on and destroy
        // mChanged while this call is using it.
        pipe->mChanged.notify_all();
    }

    // Keeps the event thread alive while the pipe exists; the destructor's wait depends on that
    // thread to deliver the cancelled transfers.
    std::shared_ptr<Context> mContext;
    // Borrowed from the LibusbDevice, whose destructor closes it, so the pipe must be destroyed
    // before its device.
    libusb_device_handle* mHandle;
    const int mEndpoint;
    const unsigned char mType;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::set<libusb_transfer*> mInFlight;  // guarded by mLock
    std::deque<Completion> mDone;          // guarded by mLock
    std::map<libusb_transfer*, void*> mTags;  // guarded by mLock
    // Reads submitted but not yet collected, in flight or done. After two submits and one
    // completion it is 2, with one entry each in mInFlight and mDone; one WaitForCompletion brings
    // it to 1.
    int mQueued = 0;                          // guarded by mLock
};

class LibusbDevice : public cUsbDevice {
public:
    LibusbDevice(std::shared_ptr<Context> context, libusb_device_handle* handle)
        : mContext(std::move(context)), mHandle(handle) {}
    ~LibusbDevice() override {
        if (mClaimed) libusb_release_interface(mHandle, 0);
        libusb_close(mHandle);
    }

    // Can be called again: the configuration is set only when it differs from the current one, and
    // the interface is claimed only once. Auto-detach has to be switched on before the claim,
    // since it is the claim that then detaches a kernel driver.
    std::uint32_t SetConfiguration() override {
        libusb_set_auto_detach_kernel_driver(mHandle, 1);
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_config_descriptor(libusb_get_device(mHandle), 0, &config) != LIBUSB_SUCCESS)
            return kUsbError;
        // The number the device itself gives its configuration, often 1, and not the index 0 used
        // to look it up.
        const int value = config->bConfigurationValue;
        libusb_free_config_descriptor(config);
        // Stays -1 when the query fails, which differs from an ordinary configuration value and so
        // leads to setting it.
        int current = -1;
        libusb_get_configuration(mHandle, &current);
        if (current != value) {
            const int result = libusb_set_configuration(mHandle, value);
            if (result != LIBUSB_SUCCESS) return StatusOf(result);
        }
        if (!mClaimed) {
            const int result = libusb_claim_interface(mHandle, 0);
            if (result != LIBUSB_SUCCESS) return StatusOf(result);
            mClaimed = true;
        }
        return kUsbSuccess;
    }

    // When the device has to be enumerated again after the reset, libusb answers "not found",
    // which arrives here as kUsbError; the handle is then no longer usable.
    std::uint32_t ResetDevice() override { return StatusOf(libusb_reset_device(mHandle)); }

    // Gives back the interface but leaves the device's configuration as it is. Clearing mClaimed
    // lets a later SetConfiguration claim again and keeps the destructor from releasing twice.
    void Unconfigure() override {
        if (mClaimed) libusb_release_interface(mHandle, 0);
        mClaimed = false;
    }

    // The list is emptied first, so a failure leaves it empty. A configuration without interfaces
    // gives true with an empty list.
    bool PipeEndpoints(std::vector<int>& endpoints) override {
        endpoints.clear();
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_config_descriptor(libusb_get_device(mHandle), 0, &config) != LIBUSB_SUCCESS)
            return false;
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
            for (int i = 0; i < setting.bNumEndpoints; ++i)
                endpoints.push_back(setting.endpoint[i].bEndpointAddress);
        }
        libusb_free_config_descriptor(config);
        return true;
    }

    std::uint32_t Write(int endpoint, const unsigned char* bytes, int length,
                        int timeoutMs) override {
        int written = 0;
        // libusb uses one non-const buffer type for both directions; a transfer to an OUT endpoint
        // only reads from it.
        auto* data = const_cast<unsigned char*>(bytes);
        const int result =
            EndpointType(libusb_get_device(mHandle), endpoint) == LIBUSB_TRANSFER_TYPE_INTERRUPT
                ? libusb_interrupt_transfer(mHandle, endpoint, data, length, &written, timeoutMs)
                : libusb_bulk_transfer(mHandle, endpoint, data, length, &written, timeoutMs);
        if (result != LIBUSB_SUCCESS) return StatusOf(result);
        // A transfer can succeed with fewer bytes than asked for; that counts as an error. After a
        // timeout a part may have been sent too, but its size is not passed on.
        return written == length ? kUsbSuccess : kUsbError;
    }

    std::uint32_t ResetPipe(int endpoint) override {
        return StatusOf(libusb_clear_halt(mHandle, endpoint));
    }

    std::unique_ptr<cUsbPipe> OpenPipe(int endpoint) override {
        // The direction is the top bit of the address: 0x81 is an IN endpoint and gets a pipe,
        // 0x02 is an OUT endpoint and gets null.
        if ((endpoint & LIBUSB_ENDPOINT_IN) == 0) return nullptr;
        return std::make_unique<LibusbPipe>(
            mContext, mHandle, endpoint, EndpointType(libusb_get_device(mHandle), endpoint));
    }

private:
    std::shared_ptr<Context> mContext;
    libusb_device_handle* mHandle;
    bool mClaimed = false;
};

class LibusbBackend : public cUsbBackend {
public:
    ~LibusbBackend() override { Stop(); }

    bool Start(HotplugHandler handler) override {
        auto context = std::make_shared<Context>();
        if (libusb_init(&context->context) != LIBUSB_SUCCESS) {
            // Left null so that the Context destructor skips libusb_exit. mContext is still empty
            // at this point, so DevicePaths, Open and ParentOf find nothing.
            context->context = nullptr;
            return false;
        }
        mContext = context;
        mHandler = std::move(handler);
        // The thread gets a plain pointer: a shared one would keep the context alive from within
        // its own thread, and its destructor would never run.
        Context* raw = context.get();
        raw->events = std::thread([raw] {
            // A tenth of a second, so the loop looks at running again even when no event arrives.
            timeval tenth{0, 100000};
            while (raw->running) libusb_handle_events_timeout_completed(raw->context, &tenth, nullptr);
        });
        mStopping = false;
        mNotifier = std::thread([this] { NotifyLoop(); });
        // Registered without the enumerate flag, so devices that are already attached cause no
        // arrival call; DevicePaths lists those. The polling branch does likewise by taking the
        // present devices as its first known set.
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            const int events =
                LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
            if (libusb_hotplug_register_callback(
                    mContext->context, static_cast<libusb_hotplug_event>(events),
                    static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY,
                    LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &LibusbBackend::Hotplug,
                    this, &mHotplug) == LIBUSB_SUCCESS)
                mHasHotplug = true;
        }
        if (!mHasHotplug) {
            for (const std::string& path : DevicePaths()) mKnown.insert(path);
            mPolling = true;
        }
        return true;
    }

    // A second call, such as the destructor's after an explicit Stop, returns at once because
    // mContext is empty. It joins the notification thread, so the handler must not call it.
    void Stop() override {
        if (!mContext) return;
        if (mHasHotplug) libusb_hotplug_deregister_callback(mContext->context, mHotplug);
        mHasHotplug = false;
        {
            std::lock_guard<std::mutex> lock(mQueueLock);
            mStopping = true;
        }
        mQueueChanged.notify_all();
        if (mNotifier.joinable()) mNotifier.join();
        // Drops only the backend's share: open devices and pipes keep the context and its event
        // thread running.
        mContext.reset();
    }

    std::vector<std::string> DevicePaths() override {
        std::vector<std::string> paths;
        if (!mContext) return paths;
        libusb_device** list = nullptr;
        // A negative count on failure skips the loop and gives an empty result.
        const ssize_t n = libusb_get_device_list(mContext->context, &list);
        for (ssize_t i = 0; i < n; ++i) paths.push_back(PathOf(list[i]));
        if (list) libusb_free_device_list(list, 1);
        return paths;
    }

    std::unique_ptr<cUsbDevice> Open(const std::string& path) override {
        if (!mContext) return nullptr;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(mContext->context, &list);
        libusb_device_handle* handle = nullptr;
        for (ssize_t i = 0; i < n && !handle; ++i)
            if (Core::PathsEqualNoCase(PathOf(list[i]).c_str(), path.c_str()))
                if (libusb_open(list[i], &handle) != LIBUSB_SUCCESS) handle = nullptr;
        // Dropping the list's references does not hurt the opened device, since an open handle
        // holds a reference of its own.
        if (list) libusb_free_device_list(list, 1);
        if (!handle) return nullptr;
        return std::make_unique<LibusbDevice>(mContext, handle);
    }

    // For a hub 0x1234/0x00AB with serial "A1", hardwareId is "USB\VID_1234&PID_00AB" and
    // instanceId is "USB\VID_1234&PID_00AB\A1". When the hub has no serial or cannot be opened,
    // the result is still true and instanceId ends in the backslash. On false both texts are left
    // untouched.
    bool ParentOf(const std::string& path, std::string& hardwareId,
                  std::string& instanceId) override {
        if (!mContext) return false;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(mContext->context, &list);
        bool found = false;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (!Core::PathsEqualNoCase(PathOf(list[i]).c_str(), path.c_str())) continue;
            // The parent is valid only while the device list is held, so the list is freed after
            // the loop.
            libusb_device* parent = libusb_get_parent(list[i]);
            if (!parent) break;
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(parent, &descriptor) != LIBUSB_SUCCESS) break;
            char id[40];
            std::snprintf(id, sizeof(id), "USB\\VID_%04X&PID_%04X", descriptor.idVendor,
                          descriptor.idProduct);
            hardwareId = id;
            unsigned char serial[256] = {};
            libusb_device_handle* handle = nullptr;
            if (descriptor.iSerialNumber && libusb_open(parent, &handle) == LIBUSB_SUCCESS) {
                const int length = libusb_get_string_descriptor_ascii(
                    handle, descriptor.iSerialNumber, serial, sizeof(serial) - 1);
                // An error comes back as a negative length, which the clamp turns into 0 and thus
                // an empty serial.
                serial[std::clamp(length, 0, static_cast<int>(sizeof(serial)) - 1)] = 0;
                libusb_close(handle);
            }
            instanceId = hardwareId + "\\" + reinterpret_cast<const char*>(serial);
            found = true;
        }
        if (list) libusb_free_device_list(list, 1);
        return found;
    }

private:
    struct Event {
        bool arrived;
        std::string path;
    };

    // libusb's event thread: only queue the event.
    static int LIBUSB_CALL Hotplug(libusb_context*, libusb_device* device,
                                   libusb_hotplug_event event, void* self) {
        auto* backend = static_cast<LibusbBackend*>(self);
        backend->Queue({event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, PathOf(device)});
        // Zero keeps the callback registered; any other value would remove it.
        return 0;
    }

    void Queue(Event event) {
        std::lock_guard<std::mutex> lock(mQueueLock);
        mEvents.push_back(std::move(event));
        mQueueChanged.notify_all();
    }

    void NotifyLoop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mQueueLock);
            // Wakes for an event, for a stop or after one second; the timeout is what drives the
            // polling when there is no hot-plug support.
            mQueueChanged.wait_for(lock, std::chrono::seconds(1),
                                   [&] { return mStopping || !mEvents.empty(); });
            // Checked before the events are taken, so those still queued at Stop are dropped
            // without a call.
            if (mStopping) return;
            std::deque<Event> events;
            events.swap(mEvents);
            // Released before the handler runs, so libusb's event thread can queue further events
            // without waiting for it.
            lock.unlock();
            if (mPolling) PollForChanges(events);
            for (const Event& event : events) mHandler(event.arrived, event.path);
        }
    }

    // Without hot-plug: compares the device list with the last one.
    void PollForChanges(std::deque<Event>& events) {
        std::set<std::string> now;
        for (const std::string& path : DevicePaths()) now.insert(path);
        for (const std::string& path : now)
            if (!mKnown.count(path)) events.push_back({true, path});
        for (const std::string& path : mKnown)
            if (!now.count(path)) events.push_back({false, path});
        mKnown.swap(now);
    }

    std::shared_ptr<Context> mContext;
    HotplugHandler mHandler;
    libusb_hotplug_callback_handle mHotplug = 0;
    bool mHasHotplug = false;
    bool mPolling = false;
    std::set<std::string> mKnown;  // notification thread only (after Start)
    std::mutex mQueueLock;
    std::condition_variable mQueueChanged;
    std::deque<Event> mEvents;  // guarded by mQueueLock
    bool mStopping = false;     // guarded by mQueueLock
    std::thread mNotifier;
};

}  // namespace

// The new backend is idle: until Start succeeds, it lists no devices and opens none.
std::unique_ptr<cUsbBackend> CreateLibusbBackend() { return std::make_unique<LibusbBackend>(); }

}  // namespace CameraLibrary
