#pragma once

// vrpn_Connection: the server side of the VRPN wire protocol (version 07.38),
// our own: one UDP socket and one TCP listener on the same port, connection
// requests over UDP answered by a TCP connection back to the requester, direct
// TCP connections (TCP-only), the cookie exchange, sender and type
// descriptions both ways, ping answered by pong, and messages packed to every
// connected client, low-latency ones over UDP once a client described its UDP
// port.
//
// Bounds and checks on everything a peer sends: a connection request is
// answered only when the address it names is the datagram's own source
// address, at most kMaxEndpoints connections exist or are pending, a second
// request for a host and port already served is ignored, a connection back
// that does not complete in kConnectTimeout or sends no cookie in
// kCookieTimeout is dropped, every length and id in a message is checked
// before use (descriptions at most 100 bytes, remote ids below 2000, padded
// payloads at most 64008 bytes), and log requests are ignored. A client
// whose unsent data passes kMaxPendingBytes is dropped.
//
// A client describes its senders and types as soon as it has the server's
// cookie (every client has at least one of each), so a connection that has
// not sent both a sender and a type description kStartupTimeout after its
// cookie is not a client and gives its place back; otherwise silent peers
// could hold every place for good.
//
// Threads: the connection services itself: its own thread runs mainloop at
// least every kTickInterval, so pings are answered, clients are accepted and
// queued messages leave whether frames come or not. Every public call may
// come from any thread; each takes the connection's lock, which no call holds
// while it waits for anything else (all socket work is non-blocking).
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The class of service bit that asks for the reliable transport (TCP).
inline constexpr std::uint32_t vrpn_CONNECTION_RELIABLE = 1u << 0;
inline constexpr std::uint32_t vrpn_CONNECTION_LOW_LATENCY = 1u << 2;

class vrpn_Connection {
public:
    static constexpr int kMaxEndpoints = 16;
    static constexpr int kMaxRemoteIds = 2000;
    static constexpr int kMaxDescriptionPayload = 100;
    static constexpr int kMaxPaddedPayload = 64008;
    static constexpr std::size_t kMaxPendingBytes = 1 << 20;
    static constexpr int kUdpDatagramLimit = 1472;
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};
    static constexpr std::chrono::milliseconds kCookieTimeout{5000};
    static constexpr std::chrono::milliseconds kStartupTimeout{3000};
    static constexpr std::chrono::milliseconds kTickInterval{10};
    // Connections the system completes between two ticks, each of which accepts all that wait
    // (the system's own limit applies): one that finds the queue full is dropped and tried again
    // by the client a second later.
    static constexpr int kListenBacklog = SOMAXCONN;
    static constexpr const char* kVersionCookie = "vrpn: ver. 07.38";
    static constexpr int kMaxRequestBytes = 199;

    // Reads a connection request, the datagram text "<host> <port>" by which a
    // client asks to be called back: true, with the host's IPv4 address and the
    // port, when the host is a dotted address and the port 1024 to 65535.
    // Datagrams longer than kMaxRequestBytes are refused.
    static bool ParseConnectionRequest(const char* data, std::size_t size, in_addr& host, int& port);

    // Binds UDP and TCP on port of the interface (network order; INADDR_ANY
    // for all); port 0 picks a port that is free for both. doing_okay() is
    // false when either cannot be bound or the port is outside 0..65535.
    // Once bound, the connection's thread starts; the destructor stops it
    // and closes every client.
    explicit vrpn_Connection(int port, std::uint32_t interfaceAddress = INADDR_ANY);
    ~vrpn_Connection();
    vrpn_Connection(const vrpn_Connection&) = delete;
    vrpn_Connection& operator=(const vrpn_Connection&) = delete;

    bool doing_okay() const { return mTcp >= 0 && mUdp >= 0; }
    // The port bound (the one picked when 0 was asked for).
    int Port() const { return mPort; }
    // Unique for every connection made in this process, so that a device made
    // on an earlier connection is recognised even when a new connection
    // takes the old one's address.
    std::uint64_t Serial() const { return mSerial; }

    // Our ids, counted from 0 in registration order; a name registered
    // before gives its old id. Names longer than 95 characters are refused
    // with -1. A new name is described to every connected client.
    int register_sender(const char* name);
    int register_message_type(const char* name);

    // Queues a message for every connected client. Returns 0, or -1 for a
    // payload that is too long or ids that were not registered.
    int pack_message(std::uint32_t length, timeval time, std::int32_t type, std::int32_t sender,
                     const char* buffer, std::uint32_t classOfService);

    // One pass of the server's work: accepts and answers connection
    // requests, advances pending connections, reads and handles what clients
    // sent, drops the ones past a deadline, and sends what is queued. The
    // connection's thread does this on its own; a caller that just packed
    // messages calls it to send them at once. Returns 0.
    int mainloop();

    // Connected clients (cookies exchanged).
    int connectedCount() const;
    // Connected or pending clients.
    int endpointCount() const;
    // Connected clients whose UDP port the server has read: its low-latency
    // messages go to them by UDP, before that by TCP.
    int udpConnectedCount() const;

private:
    // Everything below runs with mLock held.
    struct Endpoint;
    void AcceptTcp();
    void ReadConnectionRequests();
    void HandleConnectionRequest(const char* data, std::size_t size, const sockaddr_in& from);
    void Advance(Endpoint& endpoint);
    void OnConnected(Endpoint& endpoint);
    bool ReadTcp(Endpoint& endpoint);
    bool HandleMessage(Endpoint& endpoint, std::int32_t sender, std::int32_t type,
                       const unsigned char* payload, std::uint32_t length);
    bool Flush(Endpoint& endpoint);
    void FlushUdp(Endpoint& endpoint);
    void Marshal(Endpoint& endpoint, bool reliable, std::uint32_t length, timeval time,
                 std::int32_t type, std::int32_t sender, const char* buffer);
    void Describe(Endpoint& endpoint, std::int32_t systemType, std::int32_t id, const std::string& name);
    int Register(std::vector<std::string>& names, const char* name, std::int32_t systemType);
    bool Bind(int port, std::uint32_t interfaceAddress);
    void ServiceLocked();
    void Tick();

    // Set in the constructor, before the thread starts, and never changed.
    int mPort;
    std::uint64_t mSerial;
    int mTcp = -1;
    int mUdp = -1;
    int mPingType;
    int mPongType;

    mutable std::mutex mLock;
    std::vector<std::string> mSenders;                  // our ids; guarded by mLock
    std::vector<std::string> mTypes;                    // our ids; guarded by mLock
    std::vector<std::unique_ptr<Endpoint>> mEndpoints;  // guarded by mLock
    bool mStopping = false;                             // guarded by mLock
    std::condition_variable mStopSignal;                // wakes the thread to stop

    std::thread mTicker;  // runs Tick; started last in the constructor
};

// "name:port" or ":port" (the port after the last ':'; the port argument
// without one; 0 picks a free port). Null when the port cannot be bound.
vrpn_Connection* vrpn_create_server_connection(const char* name, int port = 3883);

// The protocol version these outputs speak, from its first digit on.
const char* VrpnVersionString();
