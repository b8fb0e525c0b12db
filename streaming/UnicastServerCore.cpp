#include "streaming/UnicastServerCore.h"

#include "streaming/PelmarkHelper.h"
#include "streaming/SocketSupport.h"

#include <linux/errqueue.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Only family, port and address count; the padding of a received address may hold anything.
sockaddr_in Normalized(const sockaddr_in& address) {
    sockaddr_in result{};
    result.sin_family = address.sin_family;
    result.sin_port = address.sin_port;
    result.sin_addr = address.sin_addr;
    return result;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// Delivery errors that say a peer can no longer be reached.
bool MeansUnreachable(int error) {
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
           error == EHOSTDOWN || error == EACCES;
}

// Room in the command socket's receive queue for the pings of many clients that start at once
// (the system may grant less).
constexpr int kCommandReceiveBufferBytes = 1 << 20;

unsigned long long MakeCommandSocket(unsigned long address, unsigned short port) {
    const unsigned long long socket = PelmarkHelper::CreateUDPSocket(address, port);
    if (socket == kPelmarkInvalidSocket) return socket;
    const int size = kCommandReceiveBufferBytes;
    if (setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0)
        PelmarkHelper::ProcessSocketError();
    return socket;
}

}  // namespace

UnicastServerCore::UnicastServerCore(std::chrono::milliseconds clientHold)
    : clientHold_(clientHold) {
    clients_.reserve(kMaxClients);
}

UnicastServerCore::~UnicastServerCore() = default;

int UnicastServerCore::OpenSockets(uint32_t interfaceAddress) {
    if (const int error = RestartListener(&MakeCommandSocket, interfaceAddress))
        return error;

    const unsigned long long data =
        RemakeDataSocket(&PelmarkHelper::CreateUDPSocket, interfaceAddress);
    if (data == kPelmarkInvalidSocket) return Streaming::WinsockErrorFromErrno(errno);
    // Delivery errors are queued per destination, so an unreachable client can be told apart from
    // the others.
    const int on = 1;
    if (setsockopt(static_cast<int>(data), IPPROTO_IP, IP_RECVERR, &on, sizeof(on)) != 0)
        PelmarkHelper::ProcessSocketError();
    std::lock_guard<std::mutex> guard(socketLock_);
    dataSocket_ = data;
    return 0;
}

int UnicastServerCore::SendPacket(sPacket* packet) {
    if (!packet) return 0;
    std::lock_guard<std::mutex> sockets(socketLock_);
    std::lock_guard<std::mutex> clients(clientLock_);
    if (dataSocket_ != kPelmarkInvalidSocket && CollectUnreachableClients())
        RemoveInactiveClients();

    int result = 0;
    for (size_t i = 0; i < clients_.size(); ++i) {
        Client& client = clients_[i];
        if (!client.active) continue;
        for (int attempt = 0;; ++attempt) {
            if (dataSocket_ == kPelmarkInvalidSocket) break;
            const ssize_t sent =
                sendto(static_cast<int>(dataSocket_), packet, 4u + packet->byteCount, 0,
                       reinterpret_cast<const sockaddr*>(&client.address), sizeof(client.address));
            if (sent >= 0) {
                result = static_cast<int>(sent);
                break;
            }
            // A send fails with the delivery error of an earlier datagram to another (or this)
            // client. Mark whom it concerns and try this client once more.
            if (attempt == 0 && MeansUnreachable(errno) && CollectUnreachableClients()) {
                if (!client.active) break;
                continue;
            }
            PelmarkHelper::ProcessSocketError();
            RemoveInactiveClients();
            return -1;
        }
    }
    RemoveInactiveClients();
    return result;
}

bool UnicastServerCore::CollectUnreachableClients() {
    bool marked = false;
    for (;;) {
        char data[1];
        iovec io{data, sizeof(data)};
        alignas(cmsghdr) char control[512];
        sockaddr_in destination{};
        msghdr message{};
        message.msg_name = &destination;
        message.msg_namelen = sizeof(destination);
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        if (recvmsg(static_cast<int>(dataSocket_), &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            break;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
            sock_extended_err error;
            std::memcpy(&error, CMSG_DATA(c), sizeof(error));
            if (!MeansUnreachable(static_cast<int>(error.ee_errno))) continue;
            for (Client& client : clients_) {
                if (client.active && SameAddress(client.address, destination)) {
                    client.active = false;
                    marked = true;
                }
            }
        }
    }
    return marked;
}

void UnicastServerCore::RemoveInactiveClients() {
    std::erase_if(clients_, [](const Client& client) { return !client.active; });
}

bool UnicastServerCore::AddClient(const sockaddr_in& address) {
    const sockaddr_in normalized = Normalized(address);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(clientLock_);
    for (Client& client : clients_) {
        if (SameAddress(client.address, normalized)) {
            client.lastPing = now;
            return false;
        }
    }
    if (clients_.size() >= kMaxClients) {
        // Room only in place of a client that has gone silent: one that pinged lately may be
        // listening to every frame, and a flood of new addresses must not push it out.
        const auto quietest = std::min_element(
            clients_.begin(), clients_.end(),
            [](const Client& a, const Client& b) { return a.lastPing < b.lastPing; });
        if (now - quietest->lastPing < clientHold_) return false;
        clients_.erase(quietest);
    }
    clients_.push_back({normalized, true, now});
    return true;
}

size_t UnicastServerCore::ClientCount() {
    std::lock_guard<std::mutex> guard(clientLock_);
    return clients_.size();
}

void UnicastServerCore::OnCommand(const sockaddr_in& sender, const sPacket& command) {
    if (command.messageId == kMessagePing) AddClient(sender);
}
