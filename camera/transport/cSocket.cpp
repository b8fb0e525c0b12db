/*
 * Wraps the POSIX socket calls around one atomic handle and a shutdown flag. Create or Accept
 * supplies the handle and Close gives it up. The stream calls pass failures on as -1, while the
 * datagram calls turn them into 0. To end a wait from another thread, call Shutdown first and
 * Close only after the waiter has returned, since the waiter still uses the handle number it
 * loaded.
 */
#include "camera/transport/cSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace CameraLibrary {

cSocket::~cSocket() {
    Close();
}

bool cSocket::Create(int type, int protocol) {
    Close();
    // Clears an earlier Shutdown; otherwise ReceiveFromMs would return 0 at once on the new
    // socket.
    mShutdown = false;
    mHandle = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    return IsValid();
}

int cSocket::Bind(const sockaddr_in& address) {
    return ::bind(mHandle.load(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
                   0
               ? 0
               : -1;
}

int cSocket::Connect(const sockaddr_in& address) {
    return ::connect(mHandle.load(), reinterpret_cast<const sockaddr*>(&address),
                     sizeof(address)) == 0
               ? 0
               : -1;
}

int cSocket::Listen() {
    return ::listen(mHandle.load(), 5) == 0 ? 0 : -1;
}

bool cSocket::Accept(cSocket& other, sockaddr_in* address) {
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    int handle;
    // A signal can interrupt the wait without a connection, so the call is repeated unless
    // Shutdown has been called.
    do {
        handle = ::accept4(mHandle.load(), reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_CLOEXEC);
    } while (handle < 0 && errno == EINTR && !mShutdown);
    // Runs even when the accept failed: other then loses its old socket and holds -1.
    other.Close();
    other.mShutdown = false;
    other.mHandle = handle;
    if (address) *address = peer;
    return handle >= 0;
}

int cSocket::Send(const void* bytes, int count) {
    if (count < 0) return -1;
    // MSG_NOSIGNAL makes a send to a closed peer return -1 instead of raising SIGPIPE, which by
    // default ends the process.
    const ssize_t sent = ::send(mHandle.load(), bytes, static_cast<size_t>(count), MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int cSocket::Receive(void* buffer, int size) {
    if (size < 0) return -1;
    ssize_t received;
    do {
        received = ::recv(mHandle.load(), buffer, static_cast<size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
    return received < 0 ? -1 : static_cast<int>(received);
}

int cSocket::SendText(const char* text) {
    if (!text) return 0;
    const int length = static_cast<int>(std::strlen(text));
    int sent = 0;
    // A stream send may take only part of the text: if 6 of 10 bytes go out, the next round sends
    // 4 from offset 6.
    while (sent < length) {
        const int n = Send(text + sent, length - sent);
        if (n <= 0) break;
        sent += n;
    }
    return sent;
}

int cSocket::ReceiveFrom(void* buffer, int size, sockaddr_in* sender, int timeoutSeconds) {
    return ReceiveFromMs(buffer, size, sender, timeoutSeconds * 1000);
}

int cSocket::ReceiveFromMs(void* buffer, int size, sockaddr_in* sender, int timeoutMs) {
    const int handle = mHandle.load();
    if (handle < 0 || size <= 0 || mShutdown) return 0;
    pollfd waiter{handle, POLLIN, 0};
    // A signal that interrupts poll also ends the wait with 0, so the caller may see a time-out
    // early. A negative timeoutMs waits without limit.
    if (::poll(&waiter, 1, timeoutMs) <= 0) return 0;
    if (mShutdown || !(waiter.revents & POLLIN)) return 0;
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    // MSG_DONTWAIT keeps the time-out honest: if the datagram is gone by now, for instance read by
    // another thread, a blocking call would wait on past it.
    const ssize_t received = ::recvfrom(handle, buffer, static_cast<size_t>(size), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &length);
    // An empty datagram also gives 0 and leaves sender untouched, so callers can't tell it from a
    // time-out.
    if (received <= 0) return 0;
    if (sender) *sender = from;
    return static_cast<int>(received);
}

int cSocket::SendTo(const void* bytes, int count, const sockaddr_in& address) {
    const int handle = mHandle.load();
    if (handle < 0 || count < 0) return 0;
    const ssize_t sent =
        ::sendto(handle, bytes, static_cast<size_t>(count), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return sent < 0 ? 0 : static_cast<int>(sent);
}

int cSocket::SetSockOpt(int level, int name, int value) {
    return ::setsockopt(mHandle.load(), level, name, &value, sizeof(value)) == 0 ? 0 : -1;
}

void cSocket::Shutdown() {
    // Set before the wake-up, so a waiter that shutdown releases already sees the flag and returns
    // 0.
    mShutdown = true;
    const int handle = mHandle.load();
    // For an unconnected datagram socket shutdown answers ENOTCONN but still
    // wakes its waiters, which is all that is wanted here.
    if (handle >= 0) ::shutdown(handle, SHUT_RDWR);
}

void cSocket::Close() {
    // The exchange lets only one of several callers get the handle, so a number the system has
    // since reused isn't closed by mistake.
    const int handle = mHandle.exchange(-1);
    if (handle >= 0) ::close(handle);
}

sockaddr_in MakeSocketAddress(const char* dotted, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!dotted || ::inet_pton(AF_INET, dotted, &address.sin_addr) != 1) {
        address.sin_addr.s_addr = INADDR_NONE;
    }
    return address;
}

sockaddr_in ResolveAddress(const char* hostName, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!hostName || !*hostName) {
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found) {
        address.sin_addr.s_addr = INADDR_NONE;
        return address;
    }
    // Only the first result is used, and it is copied out before freeaddrinfo releases the list.
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

}  // namespace CameraLibrary
