#pragma once

#include "camera/cInputBase.h"
#include "camera/transport/cSocket.h"
#include "core/cLock.h"
#include "core/cQueue.h"
#include "core/cThread.h"
#include "core/cTimer.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

namespace CameraLibrary {

class InputManager;

// The device input of one Ethernet device (camera or synchronisation device).
//
// It owns the device's UDP socket, bound to a host port of its own, and a
// receive thread. Outgoing command packets are queued and sent one at a time
// with a sequence number; the device acknowledges each, and what is not
// acknowledged within 2 s is sent again. Only datagrams from the device's own
// address are taken. A device silent for 5 s (15 s before its first datagram)
// is declared lost: the bound device object gets MarkDisconnected and the input
// manager's listener OnDeviceRemoval.
//
// Threads: the receive thread (reads, acknowledges, resends, hands datagrams
// to the bound device object) and the device object's command thread (Send).
// The send lock serialises the send step between them.
class cInputEthernet : public cInputBase {
public:
    static constexpr int kDevicePort = 13013;
    static constexpr int kRecordSize = 48;
    static constexpr int kMaxDatagram = 2048;
    static constexpr double kResendSeconds = 2.0;
    static constexpr double kSilenceSeconds = 5.0;
    static constexpr double kFirstSilenceSeconds = 15.0;
    // A head packet still unacknowledged after this many resends is dropped
    // (logged), so that one lost command cannot block every later one.
    static constexpr int kMaxResends = 10;

    // Creates and binds the socket (see IsSocketReady). record is the 48-byte
    // discovery announce of the device.
    cInputEthernet(const char* adapterAddress, const sockaddr_in& deviceAddress, int localPort,
                   const unsigned char record[kRecordSize]);
    // Stops the receive thread, frees the queued packets, closes the socket.
    ~cInputEthernet() override;

    // True when creating and binding the socket succeeded.
    bool IsSocketReady() const { return mSocketReady; }

    // ---- cInputBase ----
    // Starts the receive thread (above-normal priority).
    void Open() override;
    // Closes the socket and stops the receive thread. From the receive thread
    // itself (a device object shutting down while it is told of the loss) it
    // only asks the loop to end.
    void Close() override;
    // Queues the packet for acknowledged sending; returns length (0 for a
    // packet shorter than its 4-byte header).
    int Send(const unsigned char* bytes, int length) override;
    // Sends the bytes at once to the device, port 13013; returns the bytes sent.
    int SendDirect(const unsigned char* bytes, int length) override;
    bool HasFailed() override { return false; }
    int InputType() override { return 4; }
    const char* DevicePath() override { return mDevicePath; }
    int HardwareRevision() override { return mRecord[28]; }
    int ModelVariant() override { return mRecord[29]; }
    bool IsNarrelVariant() override { return mRecord[30] != 0; }
    const char* SerialText() override { return mSerialText; }
    int Reserved21() override;

    // ---- discovery ----
    const unsigned char* Record() const { return mRecord; }
    const unsigned char* DeviceId() const { return mRecord + 12; }
    const unsigned char* MacAddress() const { return mMac; }
    const sockaddr_in& DeviceAddress() const { return mDeviceAddress; }
    int LocalPort() const { return mLocalPort; }
    const char* AdapterAddress() const { return mAdapterAddress; }
    void RestartAssignmentTimer() { mAssignmentTimer.Restart(); }
    double SecondsSinceAssignment() const { return mAssignmentTimer.Elapsed(); }

    // The input manager whose listener is told when the device is lost (set
    // when the input is handed over; none before).
    void SetOwner(InputManager* owner) { mOwner = owner; }

    // True once the receive loop has declared the device lost.
    bool IsLost() const { return mLost; }
    // The sequence number the next new packet gets.
    int NextSequence();
    // Packets waiting for their acknowledgement (the head included).
    int QueuedPacketCount() { return mSendQueue.Count(); }

private:
    struct PendingPacket {
        unsigned char* bytes = nullptr;
        int length = 0;
        uint8_t sequence = 0;
        bool sent = false;
        Core::cTimer sendTimer;
        int resendCount = 0;
    };

    static std::uint32_t ReceiveThreadEntry(Core::cThread* thread);
    void ReceiveLoop();
    void HandleDatagram(const unsigned char* bytes, int length);
    void SendStep();
    void ResendIfDue();
    void DeclareLost();
    // Seconds on the silence clock: the camera manager's while one is
    // installed (a test's can be moved by hand), else the monotonic clock.
    // Switching between them restarts the silence time.
    double ReceiveClock();
    void RestartSilence();
    static void FreePacket(PendingPacket* packet);

    cSocket mSocket;
    Core::cThread mReceiveThread;
    int mLocalPort = 0;
    char mAdapterAddress[64] = {};
    char mSerialText[17] = {};
    sockaddr_in mDeviceAddress{};
    sockaddr_in mLocalAddress{};
    bool mSocketReady = false;
    std::atomic<bool> mStop{false};
    char mDevicePath[256] = {};
    unsigned char mMac[6] = {};
    unsigned char mRecord[kRecordSize] = {};
    uint8_t mSequence = 2;        // guarded by mSendLock
    Core::cQueue mSendQueue;      // of PendingPacket*; the head is touched under mSendLock
    Core::cLock mSendLock;
    // When the device was last heard (or the loop started), in seconds of
    // ReceiveClock; receive thread only.
    double mLastReceive = 0;
    bool mOnManagerClock = false;  // receive thread only: which clock mLastReceive is on
    bool mHasReceived = false;    // receive thread only
    Core::cTimer mAssignmentTimer;
    std::atomic<InputManager*> mOwner{nullptr};
    std::atomic<bool> mLost{false};
};

}  // namespace CameraLibrary
