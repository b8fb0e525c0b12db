#pragma once

// A thin IPv4 socket wrapper, and the host-name lookup that goes with it.
//
// cSocket keeps one POSIX socket handle; -1 means "no socket" (0 is a valid
// handle on POSIX). Every call on a missing socket fails the way the system
// call would, without raising. cSocket has no lock of its own: its users
// serialise access, except that Shutdown may be called from any thread to wake
// a thread waiting in ReceiveFrom or Receive.

#include <netinet/in.h>

#include <atomic>

namespace CameraLibrary {

class cSocket {
public:
    cSocket() = default;
    // Closes the socket like Reset.
    virtual ~cSocket();
    cSocket(const cSocket&) = delete;
    cSocket& operator=(const cSocket&) = delete;

    // Creates an AF_INET socket of the given type and protocol (an existing
    // one is closed first). True when the handle is valid.
    bool Create(int type, int protocol);
    bool IsValid() const { return mHandle.load() >= 0; }
    int Handle() const { return mHandle.load(); }

    // The system results: 0 on success, -1 on failure.
    int Bind(const sockaddr_in& address);
    int Connect(const sockaddr_in& address);
    // Listens with a backlog of 5.
    int Listen();
    // Accepts one connection into other (whose old socket is closed first).
    // True when the accepted handle is valid. address may be null.
    bool Accept(cSocket& other, sockaddr_in* address);

    // One send; the system result (bytes sent or -1).
    int Send(const void* bytes, int count);
    // One stream receive: bytes, 0 on an orderly close, -1 on an error.
    virtual int Receive(void* buffer, int size);
    // Sends the whole zero-terminated text, calling send until every byte is
    // out or a send fails; returns the bytes sent (0 for an empty text).
    virtual int SendText(const char* text);

    // Waits up to timeoutSeconds for a datagram and receives it with its
    // sender. The datagram's length; 0 without a socket, on a time-out, an
    // error, or after Shutdown. sender may be null.
    int ReceiveFrom(void* buffer, int size, sockaddr_in* sender, int timeoutSeconds);
    // As ReceiveFrom with the time-out in milliseconds.
    int ReceiveFromMs(void* buffer, int size, sockaddr_in* sender, int timeoutMs);
    // One datagram; the number of bytes sent, 0 without a socket or on an error.
    int SendTo(const void* bytes, int count, const sockaddr_in& address);

    // Sets a 4-byte integer option; the system result.
    int SetSockOpt(int level, int name, int value);

    // Wakes every thread waiting on the socket and makes later waits return at
    // once, without releasing the handle (so it cannot be reused under a
    // waiting thread). Any thread.
    void Shutdown();
    // Close the handle when there is one; calling either twice closes once.
    void Close();
    void Reset() { Close(); }
    // Takes over other's handle (closing this one's first); other ends empty.
    void TakeFrom(cSocket& other) {
        Close();
        mShutdown = other.mShutdown.load();
        mHandle = other.mHandle.exchange(-1);
    }

private:
    std::atomic<int> mHandle{-1};
    std::atomic<bool> mShutdown{false};
};

// {AF_INET, port, first IPv4 address the name resolves to}. A null or empty
// name gives the loopback address; a name that does not resolve gives
// INADDR_NONE (255.255.255.255), which no send reaches.
sockaddr_in ResolveAddress(const char* hostName, int port);

// An IPv4 socket address from a dotted text and a port; the address is
// INADDR_NONE when the text is no IPv4 address.
sockaddr_in MakeSocketAddress(const char* dotted, int port);

}  // namespace CameraLibrary
