/*
 * Finds devices on one adapter's network and carries each from its announce to a ready input. The
 * constructor prepares the addresses and the pool and starts a thread, which broadcasts one query
 * and then loops: poll the sockets, pass datagrams to HandleMessage, repeat overdue assignments.
 * An announce creates an input in mPending, and a ready message with the same id takes it out and
 * hands it over. Presence messages are counted per device until a query to that device seems due.
 * mPending and mPresence are shared with the counting methods, so mLock guards both.
 */
#include "camera/transport/cDiscoveryEthernet.h"

#include "camera/transport/DiscoveryMessages.h"
#include "camera/transport/cInputEthernet.h"
#include "camera/transport/cPortAuthority.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace CameraLibrary {

namespace D = Discovery;

cAddressPool::cAddressPool(const sockaddr_in& adapter, cARPManager* arp)
    : mAdapter(adapter), mARP(arp) {
    for (int host : {0, 1, 2, 3, 255}) mState[host] = 1;
    // After ntohl the last octet is the low byte, whatever the machine's own byte order.
    mState[ntohl(adapter.sin_addr.s_addr) & 0xFF] = 1;
}

// Reusing the host number from the ARP table lets a known device keep its address. Otherwise the
// search runs upwards: with the adapter at host 4, numbers 0 to 4 are reserved, so the first
// unknown device gets 5 unless the ARP table lists it. A null mARP is accepted and leaves only the
// pool's own states to decide.
bool cAddressPool::AssignAddress(const uint8_t mac[6], sockaddr_in& out) {
    int host = mARP ? mARP->FindHostForMac(mac) : 0;
    if (host == 0) {
        host = -1;
        for (int candidate = 0; candidate < 256 && host < 0; ++candidate) {
            // The state is tested first because each IsHostFree call reads the whole ARP table
            // again.
            if (mState[candidate] == 0 && (!mARP || mARP->IsHostFree(candidate))) host = candidate;
        }
        if (host < 0) return false;
    }
    mState[host] = 2;
    out = mAdapter;
    out.sin_port = 0;
    // Only the last octet is replaced, whatever the netmask; the network part is the adapter's.
    out.sin_addr.s_addr = htonl((ntohl(mAdapter.sin_addr.s_addr) & 0xFFFFFF00u) |
                                static_cast<uint32_t>(host));
    return true;
}

void cAddressPool::ReleaseAddress(const sockaddr_in& address) {
    const int host = static_cast<int>(ntohl(address.sin_addr.s_addr) & 0xFF);
    // Reserved numbers have state 1 and stay reserved.
    if (mState[host] == 2) mState[host] = 0;
}

cDiscoveryEthernet::cDiscoveryEthernet(const char* adapterAddress, const char* netmask,
                                       HandOver handOver, SendHook sendHook)
    : mHandOver(std::move(handOver)), mSendHook(std::move(sendHook)) {
    std::snprintf(mAdapterText, sizeof(mAdapterText), "%s", adapterAddress ? adapterAddress : "");
    mAdapter = MakeSocketAddress(mAdapterText, 0);
    mNetmask = MakeSocketAddress(netmask, 0);
    mBroadcast = mAdapter;
    mBroadcast.sin_port = htons(D::kPort);
    mBroadcast.sin_addr.s_addr = mAdapter.sin_addr.s_addr | ~mNetmask.sin_addr.s_addr;
    mARP = std::make_unique<cARPManager>(mAdapterText);
    mPool = std::make_unique<cAddressPool>(mAdapter, mARP.get());
    // Started last, because the thread uses the addresses, the ARP reader and the pool at once.
    mThread.Start(&ThreadEntry, this);
}

cDiscoveryEthernet::~cDiscoveryEthernet() {
    // The sockets are shut down first and closed only after the thread has stopped, since until
    // then it may still poll or read their descriptors. The pending inputs go last, when no
    // handler can touch the list any more.
    mSocket.Shutdown();
    mBroadcastSocket.Shutdown();
    mThread.Stop();
    mSocket.Close();
    mBroadcastSocket.Close();
    mLock.Lock();
    for (cInputEthernet* input : mPending) delete input;
    mPending.clear();
    mPresence.clear();
    mLock.Unlock();
}

int cDiscoveryEthernet::PendingCount() {
    mLock.Lock();
    const int n = static_cast<int>(mPending.size());
    mLock.Unlock();
    return n;
}

int cDiscoveryEthernet::PresenceRecordCount() {
    mLock.Lock();
    const int n = static_cast<int>(mPresence.size());
    mLock.Unlock();
    return n;
}

std::uint32_t cDiscoveryEthernet::ThreadEntry(Core::cThread* thread) {
    static_cast<cDiscoveryEthernet*>(thread->Argument())->ThreadRoutine();
    thread->ClearRunning();
    return 0;
}

void cDiscoveryEthernet::ThreadRoutine() {
    sockaddr_in bound = mAdapter;
    bound.sin_port = htons(D::kPort);
    if (mSocket.Create(SOCK_DGRAM, IPPROTO_UDP)) {
        // Has to precede Bind, which is where the option takes effect.
        mSocket.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1);
        mSocket.Bind(bound);
        mSocket.SetSockOpt(SOL_SOCKET, SO_BROADCAST, 1);
    }
    // Linux hands a broadcast only to sockets bound to the wildcard or to the
    // broadcast address, so devices that broadcast their messages are heard
    // through a second socket. Loopback has no broadcasts: there the
    // "broadcast" address is an ordinary local address that belongs to the
    // device side.
    const bool loopback = (ntohl(mAdapter.sin_addr.s_addr) >> 24) == 127;
    if (!loopback && mBroadcastSocket.Create(SOCK_DGRAM, IPPROTO_UDP)) {
        mBroadcastSocket.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1);
        if (mBroadcastSocket.Bind(mBroadcast) != 0) mBroadcastSocket.Close();
    }

    // Sent once per thread. Later devices are noticed through their own announce or presence
    // messages.
    const D::Message query = D::Query();
    Broadcast(query.data(), D::kMessageSize);

    unsigned char buffer[2048];
    while (!mThread.IsStopRequested()) {
        // poll skips a negative descriptor and reports no events for it, so either socket may be
        // missing while the other is served.
        pollfd waiters[2] = {{mSocket.Handle(), POLLIN, 0}, {mBroadcastSocket.Handle(), POLLIN, 0}};
        const int count = waiters[1].fd >= 0 ? 2 : 1;
        if (waiters[0].fd < 0 && count == 1) {
            // No socket: nothing can arrive, but assignments and stop requests
            // are still looked at once a second.
            ::poll(nullptr, 0, 1000);
        } else if (::poll(waiters, count, 1000) > 0) {
            for (int i = 0; i < count; ++i) {
                if (!(waiters[i].revents & POLLIN)) continue;
                cSocket& socket = i == 0 ? mSocket : mBroadcastSocket;
                // The sender's address is not asked for: a device is identified by the id inside
                // its message.
                const int length = socket.ReceiveFromMs(buffer, sizeof(buffer), nullptr, 0);
                if (length > 0) HandleMessage(buffer, length);
            }
        }
        // Runs after every wait, which lasts at most a second, so an assignment is normally
        // repeated 2 to 3 s after the last one.
        RepeatAssignments();
    }
}

void cDiscoveryEthernet::Broadcast(const unsigned char* bytes, int length) {
    if (mSendHook) {
        mSendHook(bytes, length);
        return;
    }
    mSocket.SendTo(bytes, length, mBroadcast);
}

// Called with mLock held. The message is broadcast, so the device id in it tells the devices which
// one is meant. Restarting the timer makes RepeatAssignments count from this sending.
void cDiscoveryEthernet::SendAssignment(cInputEthernet* input) {
    const D::Message message = D::Assignment(input->DeviceAddress().sin_addr, input->DeviceId(),
                                             static_cast<uint32_t>(input->LocalPort()),
                                             mNetmask.sin_addr);
    Broadcast(message.data(), D::kMessageSize);
    input->RestartAssignmentTimer();
}

void cDiscoveryEthernet::RepeatAssignments() {
    mLock.Lock();
    for (cInputEthernet* input : mPending) {
        if (input->SecondsSinceAssignment() > 2.0) SendAssignment(input);
    }
    mLock.Unlock();
}

void cDiscoveryEthernet::HandleMessage(const unsigned char* bytes, int length) {
    // Every message is 48 bytes; a shorter datagram cannot carry the fields.
    if (!bytes || length < D::kMessageSize) return;
    // The handlers check neither length nor kind and take no lock; they rely on the tests here and
    // on mLock being held around the switch.
    if (D::GetU16(bytes) != D::kDeviceKind) return;
    const uint32_t subtype = D::GetU32(bytes + 4);
    mLock.Lock();
    switch (subtype) {
        case D::kAnnounce:
            HandleAnnounce(bytes);
            break;
        case D::kReady:
            HandleReady(bytes);
            break;
        case D::kPresence:
            HandlePresence(bytes);
            break;
        default:
            break;
    }
    mLock.Unlock();
}

// Each attempt takes an address and a fresh host port, and succeeds once the input's socket is
// bound. The caller owns the returned input.
cInputEthernet* cDiscoveryEthernet::CreateDeviceInput(const unsigned char announce[48]) {
    for (int attempt = 0; attempt < kInputAttempts; ++attempt) {
        sockaddr_in device{};
        if (!mPool->AssignAddress(announce + 36, device)) {
            std::fprintf(stderr, "Discovery on %s: no free address for a device\n", mAdapterText);
            return nullptr;
        }
        const int port = cPortAuthority::Instance()->AllocatePort();
        auto* input = new cInputEthernet(mAdapterText, device, port, announce);
        if (input->IsSocketReady()) return input;
        // The host port is taken (another program binds it): the next attempt
        // takes the next port, and the address goes back to the pool, or every
        // taken port would cost the network an address for good.
        delete input;
        mPool->ReleaseAddress(device);
    }
    return nullptr;
}

// A repeated announce from a device that is already pending is ignored, as the timer repeats its
// assignment anyway. Once handed over, a device is no longer in mPending, so a new announce from
// it gets a new input.
void cDiscoveryEthernet::HandleAnnounce(const unsigned char* message) {
    for (cInputEthernet* input : mPending) {
        if (std::memcmp(input->DeviceId(), message + 12, D::kDeviceIdSize) == 0) return;
    }
    if (static_cast<int>(mPending.size()) >= kMaxPending) return;
    cInputEthernet* input = CreateDeviceInput(message);
    if (!input) return;
    mPending.push_back(input);
    SendAssignment(input);
}

void cDiscoveryEthernet::HandleReady(const unsigned char* message) {
    for (auto it = mPending.begin(); it != mPending.end(); ++it) {
        if (std::memcmp((*it)->DeviceId(), message + 12, D::kDeviceIdSize) == 0) {
            cInputEthernet* input = *it;
            // Taken off the list before the hand-over, or the destructor would delete an input
            // that now belongs to the receiver. The callback runs with mLock held.
            mPending.erase(it);
            if (mHandOver) {
                mHandOver(input);
            } else {
                delete input;
            }
            return;
        }
    }
}

// Counts presence messages of one device to decide when to query it. The first message only
// creates the record, with count 0. If more follow 1 s apart the count goes 1, 2, 3, so the fourth
// message sends the query and drops the record. A gap over 5 s sets the count to 1, so two further
// messages are enough. A message within 0.25 s of the last one is not counted, but it still
// restarts the timer.
void cDiscoveryEthernet::HandlePresence(const unsigned char* message) {
    const unsigned char* id = message + 12;
    bool matched = false;
    for (auto it = mPresence.begin(); it != mPresence.end(); ++it) {
        PresenceRecord& record = **it;
        if (std::memcmp(record.id, id, D::kDeviceIdSize) != 0) continue;
        matched = true;
        const double seconds = record.timer.Elapsed();
        if (seconds > 5.0) {
            record.count = 1;
        } else if (seconds > 0.25) {
            if (++record.count >= 3) {
                const D::Message query = D::DeviceQuery(id);
                Broadcast(query.data(), D::kMessageSize);
                mPresence.erase(it);
                return;
            }
        }
        record.timer.Restart();
    }
    if (matched) return;
    // A new device makes room by removing at most one record that has been quiet for over 5 s; if
    // the list is still full, the message is dropped.
    for (auto it = mPresence.begin(); it != mPresence.end(); ++it) {
        if ((*it)->timer.Elapsed() > 5.0) {
            mPresence.erase(it);
            break;
        }
    }
    if (static_cast<int>(mPresence.size()) >= kMaxPresenceRecords) return;
    auto record = std::make_unique<PresenceRecord>();
    std::memcpy(record->id, id, D::kDeviceIdSize);
    mPresence.push_back(std::move(record));
}

}  // namespace CameraLibrary
