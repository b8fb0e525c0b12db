#pragma once

#include "streaming/PacketSerializer.h"
#include "streaming/StreamingPackets.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// The working object behind one streaming server: it owns the command and data sockets, runs the
// command listener thread that answers clients, remembers the version of the last client that
// identified itself (which selects the packet layout) and sends data packets. This class sends
// every data packet to a multicast group; UnicastServerCore sends to the clients that pinged.
//
// A core holds three 100004-byte packets and is always made on the heap. Defaults: command port
// 1510, data port 1511, group "239.255.42.99", any local interface, client version 0.0.0.0.
//
// Threads: Initialize, Uninitialize, SendPacket, the setters and the packet writers may be called
// from any application thread; Initialize and Uninitialize are serialised with each other, and the
// socket handles are guarded against a concurrent send. The request handler and OnCommand run on
// the listener thread. The client version is written by the listener and read by the writers
// without a lock, each of its four numbers whole. Neither Initialize nor Uninitialize may be called
// from the request handler or the trace handler (they would wait for themselves): such a call is
// refused with a trace and -1.
class ServerCore {
public:
    // Answers one command: `request` as received, `reply` pre-filled as the ping response. A
    // non-zero result sends `reply` as the handler left it.
    using RequestHandler = int (*)(sPacket* request, sPacket* reply, void* userData);

    static constexpr int kDefaultCommandPort = 1510;
    static constexpr int kDefaultDataPort = 1511;

    ServerCore();
    // Ends a listener that still runs and closes the sockets still open; the owner normally calls
    // Uninitialize first.
    virtual ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // Starts the core on the local interface `address` (dotted text; "0.0.0.0" for any). A
    // non-zero port replaces the current one. Remakes both sockets and restarts the listener,
    // keeping the handler, the client version and the group. The data socket gets the multicast
    // interface, the time-to-live from the "TTL" value of the per-user profile (section
    // "Software\Brevant\Pelmark"; 2 when it cannot be read) and allows fragmentation; the
    // listener starts on the command socket, and a ping response is announced once to the group.
    // Returns 0; WSAEINVAL (10022) without changing anything when the address text is not a dotted
    // IPv4 address or a port is out of range; or the code of the first socket that could not be
    // made (the core then serves what it could make).
    virtual int Initialize(const char* address, int commandPort, int dataPort);
    // Initialize with the data port kept.
    virtual int InitializeDefaultDataPort(const char* address, int commandPort);
    // Closes the data socket, ends the listener (waiting for a command being handled) and closes
    // the command socket. Returns 0. The core can be initialized again.
    virtual int Uninitialize();
    // Sends 4 + byteCount bytes of `packet` to the group on the data port. Returns the bytes sent,
    // 0 without a data socket, or -1 after a traced failure (also when the group text is not a
    // dotted address).
    virtual int SendPacket(sPacket* packet);

    // Sets the group (at most 127 characters are kept); used from the next send on.
    void SetMulticastAddress(const char* text);
    // For the data socket and then the command socket, the locally bound address as dotted text
    // and the bound port; then the data port and the group text as the multicast port and address
    // (128 bytes). Returns 0, or 3 when a socket cannot tell its address (as when it was never
    // made). Null outputs are skipped.
    int GetSocketInfo(char* dataAddress, int* dataPort, char* commandAddress, int* commandPort,
                      char* multicastAddress, int* multicastPort);
    // Stores the request handler and the user data handed back to it.
    void SetRequestHandler(RequestHandler handler, void* userData);

    // The packet writers, in the layout of the current client version. Return 0.
    int PacketizeFrameOfMocapData(const sFrameOfMocapData* frame, sPacket* packet) const;
    int PacketizeDataDescriptions(const sDataDescriptions* descriptions, sPacket* packet) const;
    int PacketizePingResponse(sPacket* packet) const;
    int PacketizeMessage(const char* text, sPacket* packet) const;

    Streaming::ClientVersion ClientVersion() const;
    // True while the listener thread runs its loop.
    bool ListenerRunning() const { return listenerRunning_.load() != 0; }

protected:
    // Called on the listener thread for every received command, after the version check.
    virtual void OnCommand(const sockaddr_in& sender, const sPacket& command) {}

    // The part of Initialize that differs between the cores, run under lifecycleLock_ once the
    // address and ports are checked and applied. This core remakes the data socket as the
    // multicast sender, then the command socket with the listener, and announces itself (see
    // Initialize). Returns Initialize's result.
    virtual int OpenSockets(uint32_t interfaceAddress);

    // Parses the address and checks the ports; on success applies the ports and returns 0,
    // otherwise returns WSAEINVAL after tracing it.
    int PrepareInitialize(const char* address, int commandPort, int dataPort,
                          uint32_t* interfaceAddress);
    // Ends the listener and closes the command socket, then makes a new command socket with
    // `makeSocket` and starts the listener on it. Returns 0 or the socket error.
    int RestartListener(unsigned long long (*makeSocket)(unsigned long, unsigned short),
                        uint32_t interfaceAddress);
    // Closes the data socket, then makes a new one with `makeSocket` on the data port and returns
    // it without storing it; kPelmarkInvalidSocket, with errno set, when it could not be made.
    unsigned long long RemakeDataSocket(unsigned long long (*makeSocket)(unsigned long,
                                                                         unsigned short),
                                        uint32_t interfaceAddress);
    // True when called on the listener thread; then traces `text` at level 3.
    bool RefuseOnListenerThread(const char* text) const;
    // Closes `socket` (after shutting it down when asked) and marks it invalid.
    static void CloseSocket(unsigned long long& socket, bool shutDown);

    // Serialises Initialize and Uninitialize.
    std::mutex lifecycleLock_;
    // Guards the socket handles, the interface address and the group text.
    std::mutex socketLock_;
    unsigned long long commandSocket_;
    unsigned long long dataSocket_;
    uint32_t interfaceAddress_ = INADDR_ANY;
    char multicastAddress_[128] = "239.255.42.99";
    // Written only under lifecycleLock_.
    std::atomic<int> dataPort_{kDefaultDataPort};
    std::atomic<int> commandPort_{kDefaultCommandPort};

private:
    void StartListener();
    // Wakes the listener, waits for it to finish its command and closes the wake descriptor.
    void StopListener();
    void ListenerLoop(int commandSocket, int wakeSocket);
    void HandleCommand(size_t received, const sockaddr_in& sender, int commandSocket);

    RequestHandler handler_ = nullptr;  // guarded by handlerLock_
    void* userData_ = nullptr;          // guarded by handlerLock_
    std::mutex handlerLock_;

    std::thread listener_;  // owned by lifecycleLock_'s holder
    int wakeFd_ = -1;       // eventfd that ends the listener
    std::atomic<int> listenerRunning_{0};
    std::atomic<std::thread::id> listenerId_{};  // the listener's own id while it runs

    // Owned by the listener thread.
    sPacket receivePacket_;
    sPacket replyPacket_;
    sockaddr_in lastSender_{};
    // Owned by Initialize.
    sPacket announcementPacket_;

    std::atomic<int> clientVersion_[4] = {0, 0, 0, 0};
};
