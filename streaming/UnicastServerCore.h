#pragma once

#include "streaming/ServerCore.h"

#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <vector>

// A server core that sends every data packet to each client that pinged it, from the address and
// port the ping came from, instead of to a multicast group.
//
// The client list is bounded (kMaxClients). A ping from a listed client refreshes its entry; a
// ping from a new address when the list is full replaces the client that has been silent longest,
// but never one that pinged within the last clientHold: a client being served keeps its place
// whatever number of new addresses ping, and while every listed client pinged within that time a
// new address is answered but not listed (it is once a place comes free). A client whose data
// comes back as unreachable (the peer's port is closed, its host or network cannot be reached) is
// dropped before the next send.
// Only pings add clients. The command socket asks for a receive buffer of 1 MiB, so that the
// pings of many clients starting at once are not dropped.
//
// Threads: the listener appends to the list while senders walk it; both hold the client lock
// (taken after the socket lock when both are needed).
class UnicastServerCore : public ServerCore {
public:
    static constexpr size_t kMaxClients = 256;
    static constexpr std::chrono::milliseconds kClientHold{10000};

    explicit UnicastServerCore(std::chrono::milliseconds clientHold = kClientHold);
    ~UnicastServerCore() override;

    // Sends 4 + byteCount bytes of `packet` to every listed client in list order. Returns the
    // bytes of the last send, 0 when no client is listed (or without a data socket), or -1 after
    // the first send that fails for another reason than an unreachable client; the remaining
    // clients are then not tried.
    int SendPacket(sPacket* packet) override;

    // Lists a client by its socket address (family, port and address). Returns false, refreshing
    // the listed one, when a client with the same address and port is already listed, and when
    // the list is full of clients that pinged within the hold time.
    bool AddClient(const sockaddr_in& address);
    // The number of listed clients.
    size_t ClientCount();

protected:
    // Initialize of this core (see ServerCore::Initialize for the address and ports): ends the
    // listener, remakes the command socket and, only when that succeeded, starts the listener and
    // remakes the data socket. Sends no announcement and keeps the client list. Initialize returns
    // 0, WSAEINVAL for a bad address or port, or the code of the first socket that could not be
    // made.
    int OpenSockets(uint32_t interfaceAddress) override;
    void OnCommand(const sockaddr_in& sender, const sPacket& command) override;

private:
    struct Client {
        sockaddr_in address;
        bool active;
        std::chrono::steady_clock::time_point lastPing;
    };

    // Reads the data socket's queued delivery errors and marks the clients they name inactive.
    // Returns true when one was marked. Needs socketLock_ and clientLock_.
    bool CollectUnreachableClients();
    // Removes the inactive clients. Needs clientLock_.
    void RemoveInactiveClients();

    const std::chrono::milliseconds clientHold_;
    std::mutex clientLock_;
    std::vector<Client> clients_;  // guarded by clientLock_, in the order they pinged
};
