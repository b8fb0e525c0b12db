#pragma once

#include "camera/transport/cARPManager.h"
#include "camera/transport/cSocket.h"
#include "core/cLock.h"
#include "core/cThread.h"
#include "core/cTimer.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace CameraLibrary {

class cInputEthernet;

// The host numbers (last octet) of one adapter's network: 0 free, 1 reserved,
// 2 assigned. Numbers 0, 1, 2, 3, 255 and the adapter's own are reserved; a
// number is never freed again.
class cAddressPool {
public:
    cAddressPool(const sockaddr_in& adapter, cARPManager* arp);

    // The address for a device with this MAC: the host number its ARP entry
    // already has on the adapter's interface, else the lowest free one that
    // the ARP table does not list. False when neither exists (the pool is
    // exhausted); out is then unchanged.
    bool AssignAddress(const uint8_t mac[6], sockaddr_in& out);
    // Gives back an address assigned here that no device got (its input could
    // not be made): its host is free again.
    void ReleaseAddress(const sockaddr_in& address);
    int State(int host) const { return mState[host & 0xFF]; }

private:
    sockaddr_in mAdapter;
    uint8_t mState[256] = {};
    cARPManager* mARP;
};

// The device discovery of one network adapter: broadcasts the query on UDP
// port 13013, gives every announcing device an address of the adapter's
// network and a host port, repeats the assignment every 2 s until the device
// reports ready, then hands the device's input over.
//
// One discovery thread per object; received messages are handled under the
// object's lock on that thread. The hand-over callback runs on it too.
class cDiscoveryEthernet {
public:
    using HandOver = std::function<void(cInputEthernet*)>;
    using SendHook = std::function<void(const unsigned char*, int)>;

    static constexpr int kMaxPending = 256;
    static constexpr int kMaxPresenceRecords = 256;
    static constexpr int kInputAttempts = 11;

    // Builds the addresses, the ARP reader and the pool, then starts the
    // thread. handOver receives each ready device's input and takes it over.
    // sendHook (tests) receives what would be broadcast, instead of the network.
    cDiscoveryEthernet(const char* adapterAddress, const char* netmask, HandOver handOver,
                       SendHook sendHook = {});
    // Closes the sockets, stops the thread, deletes the pending inputs.
    ~cDiscoveryEthernet();
    cDiscoveryEthernet(const cDiscoveryEthernet&) = delete;
    cDiscoveryEthernet& operator=(const cDiscoveryEthernet&) = delete;

    const char* AdapterAddress() const { return mAdapterText; }
    const sockaddr_in& BroadcastAddress() const { return mBroadcast; }

    // A new input for the announced device, or null after every attempt failed
    // or when the pool is exhausted. Discovery thread (or a test).
    cInputEthernet* CreateDeviceInput(const unsigned char announce[48]);

    // Handles one received datagram as the thread does (under the lock).
    void HandleMessage(const unsigned char* bytes, int length);

    int PendingCount();
    int PresenceRecordCount();

private:
    struct PresenceRecord {
        unsigned char id[16];
        Core::cTimer timer;
        int count = 0;
    };

    static std::uint32_t ThreadEntry(Core::cThread* thread);
    void ThreadRoutine();
    void Broadcast(const unsigned char* bytes, int length);
    void SendAssignment(cInputEthernet* input);
    void HandleAnnounce(const unsigned char* message);
    void HandleReady(const unsigned char* message);
    void HandlePresence(const unsigned char* message);
    void RepeatAssignments();

    char mAdapterText[64] = {};
    sockaddr_in mAdapter{};
    sockaddr_in mNetmask{};
    sockaddr_in mBroadcast{};
    cSocket mSocket;           // bound to the adapter address
    cSocket mBroadcastSocket;  // bound to the broadcast address (not on loopback)
    Core::cLock mLock;
    std::vector<cInputEthernet*> mPending;                  // guarded by mLock, owned
    std::vector<std::unique_ptr<PresenceRecord>> mPresence;  // guarded by mLock
    std::unique_ptr<cARPManager> mARP;
    std::unique_ptr<cAddressPool> mPool;
    HandOver mHandOver;
    SendHook mSendHook;
    Core::cThread mThread;
};

}  // namespace CameraLibrary
