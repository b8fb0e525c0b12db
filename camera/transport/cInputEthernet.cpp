/*
 * Carries the traffic of one Ethernet device over its own UDP socket. Send queues a copy of each
 * command and SendStep transmits only the queue's head, which stays there until HandleDatagram
 * sees its acknowledgement, and then the next one goes out. The receive thread also repeats
 * overdue packets and watches for silence. A failed first send or too long a silence ends in
 * DeclareLost, which sets mStop and tells the listeners once. Queue head, sequence number and
 * sending are guarded by mSendLock.
 */
#include "camera/transport/cInputEthernet.h"

#include "camera/InputManager.h"
#include "camera/cCameraManagerServices.h"
#include "camera/transport/LittleEndian.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace CameraLibrary {

cInputEthernet::cInputEthernet(const char* adapterAddress, const sockaddr_in& deviceAddress,
                               int localPort, const unsigned char record[kRecordSize])
    : mLocalPort(localPort), mDeviceAddress(deviceAddress) {
    std::memcpy(mRecord, record, kRecordSize);
    // In the announce record, bytes 12 to 27 are the device id, also kept as the serial text, and
    // bytes 36 to 41 the MAC address.
    std::memcpy(mMac, record + 36, 6);
    std::memcpy(mSerialText, record + 12, 16);
    mSerialText[16] = 0;
    std::snprintf(mAdapterAddress, sizeof(mAdapterAddress), "%s",
                  adapterAddress ? adapterAddress : "");
    mDeviceAddress.sin_family = AF_INET;
    // The address pool hands out addresses with port 0, so the port is filled in here.
    mDeviceAddress.sin_port = htons(kDevicePort);

    mLocalAddress.sin_family = AF_INET;
    mLocalAddress.sin_port = htons(static_cast<uint16_t>(localPort));
    mLocalAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    if (mSocket.Create(SOCK_DGRAM, IPPROTO_UDP)) {
        // Revision byte 26 gets a receive buffer twice as large as the others.
        const int bufferSize = mRecord[28] == 26 ? 262144 : 131072;
        mSocket.SetSockOpt(SOL_SOCKET, SO_RCVBUF, bufferSize);
        mSocketReady = mSocket.Bind(mLocalAddress) == 0;
    }

    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &mDeviceAddress.sin_addr, dotted, sizeof(dotted));
    // The port in the path is the host port of this input, not the device's port.
    std::snprintf(mDevicePath, sizeof(mDevicePath), "Device://%s:%d/%s", dotted, localPort,
                  mSerialText);
}

// The queue is emptied without the send lock, so no other thread may still be calling Send.
cInputEthernet::~cInputEthernet() {
    mStop = true;
    mSocket.Shutdown();
    mReceiveThread.Stop();
    while (auto* packet = static_cast<PendingPacket*>(mSendQueue.Pop())) FreePacket(packet);
    mSocket.Reset();
}

void cInputEthernet::FreePacket(PendingPacket* packet) {
    delete[] packet->bytes;
    delete packet;
}

int cInputEthernet::Reserved21() {
    return (ntohl(mDeviceAddress.sin_addr.s_addr) & 0xFF) == 1 ? 1 : 0;
}

void cInputEthernet::Open() {
    if (mReceiveThread.Start(&ReceiveThreadEntry, this)) mReceiveThread.SetPriorityAboveNormal();
}

void cInputEthernet::Close() {
    // Set before the shutdown, so that the loop sees it as soon as its receive returns and does
    // not take the closed socket for silence.
    mStop = true;
    mSocket.Shutdown();
    // On the receive thread itself Stop would have the thread wait for its own end. The loop
    // leaves through mStop instead, and the socket stays open until a later Close or the
    // destructor.
    if (mReceiveThread.ThreadId() == static_cast<int32_t>(::gettid())) return;
    mReceiveThread.Stop();
    // The command thread sends under the send lock: the descriptor must not
    // be closed (and perhaps reused) under a send in progress.
    mSendLock.Lock();
    mSocket.Close();
    mSendLock.Unlock();
}

int cInputEthernet::NextSequence() {
    mSendLock.Lock();
    const int sequence = mSequence;
    mSendLock.Unlock();
    return sequence;
}

// The return value says that the packet was queued, not that it arrived: with an earlier packet
// still unacknowledged, this one waits behind it. The flag byte is written into the copy, so the
// caller's bytes stay unchanged.
int cInputEthernet::Send(const unsigned char* bytes, int length) {
    if (!bytes || length < 4) return 0;
    auto* packet = new PendingPacket;
    packet->bytes = new unsigned char[length];
    std::memcpy(packet->bytes, bytes, length);
    packet->length = length;
    packet->bytes[2] = LittleEndian::Get16(bytes) == 23 ? 0x10 : 0x12;
    mSendQueue.Push(packet);
    SendStep();
    return length;
}

int cInputEthernet::SendDirect(const unsigned char* bytes, int length) {
    if (!bytes || length <= 0) return 0;
    // Under the send lock like every send: the socket may be closing on
    // another thread.
    mSendLock.Lock();
    const int sent = mSocket.SendTo(bytes, length, mDeviceAddress);
    mSendLock.Unlock();
    return sent;
}

void cInputEthernet::SendStep() {
    mSendLock.Lock();
    auto* head = static_cast<PendingPacket*>(mSendQueue.Peek());
    if (!head) {
        mSendLock.Unlock();
        return;
    }
    if (!head->sent) {
        head->bytes[3] = mSequence;
        head->sequence = mSequence;
        head->sent = true;
        // Runs 2, 3 and so on to 255, then continues at 1; 0 is never used.
        mSequence = mSequence == 255 ? 1 : mSequence + 1;
        head->sendTimer.Restart();
        head->resendCount = 0;
        const int sent = mSocket.SendTo(head->bytes, head->length, mDeviceAddress);
        if (sent < head->length) {
            // Released before DeclareLost, which calls listeners: one that calls Close would need
            // this lock.
            mSendLock.Unlock();
            DeclareLost();
            return;
        }
        // A code-23 packet with value 2 expects no acknowledgement.
        if (head->length >= 8 && LittleEndian::Get16(head->bytes) == 23 && LittleEndian::Get32(head->bytes + 4) == 2) {
            mSendQueue.Pop();
            FreePacket(head);
        }
    } else if (head->sendTimer.Elapsed() > kResendSeconds) {
        // Without any acknowledgement a packet goes out 11 times: at 0 s, then ten times at
        // intervals of just over 2 s. It is dropped at the next check after about 22 s, and the
        // step runs again for the packet behind it.
        if (head->resendCount >= kMaxResends) {
            std::fprintf(stderr, "%s: dropping unacknowledged packet (code %d, sequence %d)\n",
                         mDevicePath, LittleEndian::Get16(head->bytes), head->sequence);
            mSendQueue.Pop();
            FreePacket(head);
            mSendLock.Unlock();
            SendStep();
            return;
        }
        head->sendTimer.Restart();
        ++head->resendCount;
        mSocket.SendTo(head->bytes, head->length, mDeviceAddress);
    }
    mSendLock.Unlock();
}

// Only looks at the head under the lock; SendStep takes the lock again and repeats the test, since
// the head may have changed in between.
void cInputEthernet::ResendIfDue() {
    mSendLock.Lock();
    auto* head = static_cast<PendingPacket*>(mSendQueue.Peek());
    const bool due = head && head->sent && head->sendTimer.Elapsed() > kResendSeconds;
    mSendLock.Unlock();
    if (due) SendStep();
}

void cInputEthernet::DeclareLost() {
    // The exchange lets only the first caller through, as both the receive thread and a sending
    // thread can get here.
    if (mLost.exchange(true)) return;
    mStop = true;
    if (cInputListener* listener = mListener) listener->MarkDisconnected();
    if (InputManager* owner = mOwner) {
        if (cInputManagerListener* managerListener = owner->Listener()) {
            managerListener->OnDeviceRemoval();
        }
    }
}

std::uint32_t cInputEthernet::ReceiveThreadEntry(Core::cThread* thread) {
    static_cast<cInputEthernet*>(thread->Argument())->ReceiveLoop();
    thread->ClearRunning();
    return 0;
}

double cInputEthernet::ReceiveClock() {
    const bool onManagerClock = CameraManagerServices() != nullptr;
    const double now = onManagerClock ? CameraManagerTimeStamp()
                                      : static_cast<double>(Core::cTimer::Counter()) /
                                            static_cast<double>(Core::cTimer::Frequency());
    // The two clocks count from different starting points, so a time taken on one cannot be
    // compared with the other.
    if (onManagerClock != mOnManagerClock) {
        mOnManagerClock = onManagerClock;
        mLastReceive = now;
    }
    return now;
}

void cInputEthernet::RestartSilence() {
    mLastReceive = ReceiveClock();
}

void cInputEthernet::ReceiveLoop() {
    RestartSilence();
    mHasReceived = false;
    unsigned char buffer[kMaxDatagram];
    while (!mStop && !mReceiveThread.IsStopRequested()) {
        sockaddr_in sender{};
        const int length = mSocket.ReceiveFrom(buffer, sizeof(buffer), &sender, 1);
        if (mStop) break;
        // Datagrams from other addresses fall into the silence check, so foreign traffic does not
        // keep a lost device alive.
        if (length > 0 && sender.sin_addr.s_addr == mDeviceAddress.sin_addr.s_addr) {
            HandleDatagram(buffer, length);
        } else {
            const double limit = mHasReceived ? kSilenceSeconds : kFirstSilenceSeconds;
            if (ReceiveClock() - mLastReceive > limit) {
                DeclareLost();
                break;
            }
        }
        ResendIfDue();
    }
}

// Any datagram from the device, however short, counts as a sign of life and reaches the listener,
// acknowledgements included.
void cInputEthernet::HandleDatagram(const unsigned char* bytes, int length) {
    mHasReceived = true;
    RestartSilence();
    if (length >= 4) {
        const int code = LittleEndian::Get16(bytes);
        const int flags = bytes[2];
        bool acknowledged = false;
        mSendLock.Lock();
        auto* head = static_cast<PendingPacket*>(mSendQueue.Peek());
        // An acknowledgement has a code up to 255, both bits of 0x28 set and the head's sequence
        // number. A late one for an earlier packet fails the last test and leaves the head queued.
        if (head && head->sent && code <= 255 && (flags & 0x28) == 0x28 &&
            bytes[3] == head->sequence) {
            mSendQueue.Pop();
            FreePacket(head);
            acknowledged = true;
        }
        mSendLock.Unlock();
        // Called after unlocking, as SendStep takes the lock itself; it sends the packet that has
        // now become the head.
        if (acknowledged) SendStep();
    }
    if (cInputListener* listener = mListener) {
        // The bytes lie in the receive loop's buffer, which the next datagram overwrites, so they
        // are valid only during this call.
        listener->OnDataPipeData(const_cast<unsigned char*>(bytes), length);
    }
}

}  // namespace CameraLibrary
