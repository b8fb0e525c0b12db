#pragma once

// An Ethernet camera on the loopback network (or in a network namespace a test
// made), for tests and manual runs; never part of the program.
//
// It speaks the discovery protocol (answers queries with its announce, takes
// the address and host port it is assigned, reports ready and, when asked,
// presence), acknowledges every command packet that asks for it (never an
// answer of the host's, bit 7 of the flags set), answers register reads,
// status requests and echoes (the packet test), accepts firmware and bitstream
// uploads and the device information the host writes, and once started
// streams frames of the selected video type rendered from a frame source,
// cut into fragments. A synchronisation device (revision 23) streams one
// telemetry packet per frame instead, from a telemetry source; a camera with
// a status ring keeps the ring the host last set, and every camera keeps the
// blocking mask the host loads (runs of blocked pixels) and leaves the spots
// on blocked pixels out of its frames. Faults on request: fragments dropped, silence (it stops
// sending anything), a kill (sockets closed at once).

#include "tools/device_emulator/FramePackets.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TarvexEmulator {

// The UDP port on which devices and hosts exchange discovery messages.
constexpr int kDiscoveryPort = 13013;

struct EmulatorOptions {
    // The address the device announces itself from before it is assigned one.
    std::string bootAddress = "127.0.0.200";
    // Where the host's discovery messages arrive: the adapter's broadcast
    // address (on loopback an ordinary local address that the emulator binds).
    std::string broadcastAddress = "127.0.0.255";
    std::string serial = "M012345";
    uint8_t revision = 11;
    uint8_t modelVariant = 0;
    uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
    int width = 832;
    int height = 832;
    // Frames per second actually streamed (the device's rate is capped to it).
    int maxStreamRate = 30;
    // Stream on its own once started; off = frames only through SendFrame.
    bool autoStream = true;
    uint16_t bitstreamChecksum = 0x1234;
    uint16_t firmwareChecksum = 0x5678;
    // Off: the emulator does not bind the broadcast address; whoever does
    // (a SceneCameraRig shares one socket among its cameras) hands the
    // messages in through HandleBroadcast.
    bool bindBroadcast = true;
    // When set, streamed frames are numbered by the time since this moment
    // at the streamed rate (frame k is sent at epoch + k / rate), so that
    // emulators sharing an epoch and a rate send the same frame ids together
    // as synchronised cameras do. Unset: frames count up from 0 at start.
    std::chrono::steady_clock::time_point frameEpoch{};
    // Once assigned to a host, a status packet (code 7, no readings) this
    // often, streaming or not, as a camera reports its state: the host
    // declares a device lost after 5 s of silence. Zero: only on request
    // (SendStatus), so that a test sees exactly what it asked for.
    std::chrono::milliseconds statusPeriod{0};
    // What those status packets report: the temperature (0: none), the fan
    // speed and PoE+ power.
    float temperature = 0.0f;
    float fanSpeed = 0.0f;
    bool poePlus = false;
    // On: the host's answers that ask for an acknowledgement are acknowledged
    // too, as some devices do (the host must not answer the acknowledgement).
    bool acknowledgeAnswers = false;
};

// A command packet the device received (sequence and flags as sent).
struct ReceivedCommand {
    uint16_t code = 0;
    uint8_t flags = 0;
    uint8_t sequence = 0;
    Bytes bytes;
};

// The device information the host wrote (code 5, part 4): what the device
// keeps in its flash as its identity.
struct DeviceInfo {
    std::string serialText;  // "M" and six digits, as sent
    int serial = 0;          // the three serial bytes
    uint32_t modelCode = 0;
    bool subModel = false;
};

class DeviceEmulator {
public:
    using FrameSource = std::function<std::vector<Blob>(int frameIndex)>;
    // Return true to drop fragment `fragment` of frame `frameIndex`.
    using FragmentFilter = std::function<bool(int frameIndex, int fragment)>;
    using TelemetrySource = std::function<TelemetryRecord(int frameIndex)>;

    explicit DeviceEmulator(EmulatorOptions options);
    ~DeviceEmulator();
    DeviceEmulator(const DeviceEmulator&) = delete;
    DeviceEmulator& operator=(const DeviceEmulator&) = delete;

    // Binds the discovery sockets and starts the threads. False when a socket
    // cannot be bound.
    bool Start();
    // Closes every socket at once and ends the threads: the device is gone.
    void Kill();
    // While silent the device sends nothing at all (it still reads).
    void SetSilent(bool silent) { mSilent = silent; }
    // While off, commands are not acknowledged.
    void SetAcknowledge(bool on) { mAcknowledge = on; }

    void SetFrameSource(FrameSource source);
    void SetFragmentFilter(FragmentFilter filter);
    // What a synchronisation device sends for each frame.
    void SetTelemetrySource(TelemetrySource source);
    // The status ring the host last sent (false when it sent none).
    bool LastStatusRing(StatusRing& out) const;
    // The bytes of the last command of that code received (empty when none).
    Bytes LastCommand(uint16_t code) const;
    // The device information last written by the host; false when none was.
    bool WrittenDeviceInfo(DeviceInfo& out) const;
    // Sends one frame of the current video type now (whether started or not).
    void SendFrame(int frameIndex);
    // Sends a status packet (code 7).
    void SendStatus(float valueA, int valueBTimesEight, bool flag);
    // Status packets sent so far, and the host's answers to them (code 7
    // with bit 7 of the flags set), every datagram counted, repeats too.
    int StatusPacketsSent() const { return mStatusSent; }
    int StatusAnswersReceived() const { return mStatusAnswers; }
    // Sends presence messages (4, -, 6) to the host.
    void SendPresence();
    // Sends a datagram to the host's data port from the device address.
    void SendRaw(const Bytes& bytes);
    // A discovery message that arrived at the broadcast address (for an
    // emulator started with bindBroadcast off). Any thread.
    void HandleBroadcast(const uint8_t* bytes, int length, const sockaddr_in& sender);

    // Waits until predicate holds (checked after every received datagram and
    // state change); false after timeout.
    bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs = 10000);

    bool IsAssigned() const;
    bool IsStarted() const { return mStarted; }
    int VideoCode() const { return mVideoCode; }
    std::string AssignedAddress() const;
    int HostPort() const;
    std::vector<ReceivedCommand> Commands() const;
    int CountCommands(uint16_t code) const;
    // Bytes uploaded by code (2 bitstream, 21 firmware file, 22 firmware).
    int UploadedBytes(uint16_t code) const;
    int QueryCount() const { return mQueries; }
    int FramesSent() const { return mFramesSent; }
    int Threshold() const { return mThreshold; }
    // The MJPEG quality code (0..3) last set by the host.
    int MJPEGLevel() const { return mMJPEGLevel; }
    // Whether the host's blocking mask blocks pixel (x, y) (an enabled mask
    // that the host loaded and did not clear).
    bool IsMaskBlocked(int x, int y) const;
    // Blocked pixels in the loaded mask, and spots left out of frames so far
    // because their centre pixel was blocked.
    int MaskedPixelCount() const;
    int MaskedSpots() const { return mMaskedSpots; }
    // Resets addressed to this device (code 23 with its id): hard (2) and
    // soft (4). The emulated device keeps running through both.
    int HardResets() const { return mHardResets; }
    int SoftResets() const { return mSoftResets; }

private:
    void DiscoveryLoop();
    void DeviceLoop();
    void StreamLoop();
    void HandleDiscovery(const uint8_t* bytes, int length, const sockaddr_in& sender);
    void HandleCommand(const uint8_t* bytes, int length);
    // Code 16: opens (1), fills (2, words row | 0x8000, first, last), closes
    // (3: the runs become the mask), clears (6), enables (4), disables (5).
    void HandleMaskCommand(uint32_t operation, const uint8_t* bytes, int length);
    bool IsMaskBlockedLocked(int x, int y) const;
    void Send(int socket, const Bytes& bytes, const sockaddr_in& to);
    void SendToHost(const Bytes& bytes);
    void Changed();

    EmulatorOptions mOptions;
    uint8_t mId[16] = {};
    int mBroadcastSocket = -1;
    int mBootSocket = -1;
    std::atomic<int> mDeviceSocket{-1};
    std::atomic<bool> mStop{false};
    std::atomic<bool> mSilent{false};
    std::atomic<bool> mAcknowledge{true};
    std::atomic<bool> mStarted{false};
    std::atomic<int> mVideoCode{kPrecisionCode};
    std::atomic<int> mThreshold{200};
    std::atomic<int> mMJPEGLevel{3};
    std::atomic<float> mFrameRate{120};
    std::atomic<int> mQueries{0};
    std::atomic<int> mFramesSent{0};
    std::atomic<int> mStatusSent{0};
    std::atomic<int> mStatusAnswers{0};

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mAssigned = false;           // guarded by mMutex
    sockaddr_in mHost{};              // guarded by mMutex: the host's discovery address
    sockaddr_in mHostData{};          // guarded by mMutex: the input's address and port
    in_addr mAssignedAddress{};       // guarded by mMutex
    std::vector<ReceivedCommand> mCommands;  // guarded by mMutex
    int mUploaded[32] = {};           // guarded by mMutex
    bool mHasDeviceInfo = false;      // guarded by mMutex
    DeviceInfo mDeviceInfo;           // guarded by mMutex
    FrameSource mSource;              // guarded by mMutex
    FragmentFilter mFilter;           // guarded by mMutex
    TelemetrySource mTelemetry;       // guarded by mMutex
    struct MaskRun {
        int row, first, last;  // pixels, inclusive
    };
    std::vector<MaskRun> mMask;         // guarded by mMutex
    std::vector<MaskRun> mMaskLoading;  // guarded by mMutex: runs of the open update
    std::vector<int> mMaskWords;        // guarded by mMutex: a run's words so far
    bool mMaskEnabled = true;           // guarded by mMutex
    std::atomic<int> mMaskedSpots{0};
    std::atomic<int> mHardResets{0};
    std::atomic<int> mSoftResets{0};
    std::mutex mSendMutex;            // one frame's fragments go out together
    std::mutex mImageMutex;
    std::unique_ptr<SpotImage> mImage;  // guarded by mImageMutex: the last frame's spots

    std::thread mDiscoveryThread;
    std::thread mDeviceThread;
    std::thread mStreamThread;
};

}  // namespace TarvexEmulator
