/*
 * Runs a UDP server on two sockets: one sends packets to a multicast group, the other receives
 * commands that a listener thread answers. Initialize checks its arguments, remakes both sockets,
 * starts the thread and announces the server; Uninitialize takes this down in an order that lets a
 * running command finish. The thread waits in ListenerLoop, hands what arrives to HandleCommand
 * and ends when StopListener signals an eventfd. A client version picked up there selects the
 * layout of later frame and description packets. socketLock_ is never held while waiting for the
 * listener, whose handler may itself want to send.
 */
#include "streaming/ServerCore.h"

#include "platform/IniProfile.h"
#include "streaming/PelmarkHelper.h"
#include "streaming/SocketSupport.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

namespace {

constexpr int kDefaultTtl = 2;

// The multicast time-to-live from the per-user profile; 2 when the value is missing, longer than
// the 15 characters the value may hold, or does not start with a decimal number.
int ReadMulticastTtl() {
    const std::optional<std::string> text =
        Platform::IniProfile().ReadString("Software\\Brevant\\Pelmark", "TTL");
    if (!text || text->size() >= 16) return kDefaultTtl;
    int ttl = kDefaultTtl;
    const char* first = text->data();
    // std::from_chars takes a leading minus but no plus, so a plus is stepped over: "+5" gives 5,
    // while " 5" fails on the space and gives 2. Reading the first character of an empty text is
    // allowed because a string's data ends in a NUL.
    if (*first == '+') ++first;
    const auto [end, error] = std::from_chars(first, text->data() + text->size(), ttl);
    // Where parsing stopped does not matter, so "8x" gives 8; a number too large for an int gives
    // 2.
    return error == std::errc() ? ttl : kDefaultTtl;
}

// Zero passes because PrepareInitialize takes it to mean that the current port is kept.
bool PortInRange(int port) {
    return port >= 0 && port <= 65535;
}

// A failed option is reported but does not stop the caller, which goes on using the socket without
// it.
void SetSocketOption(unsigned long long socket, int level, int name, int value) {
    if (setsockopt(static_cast<int>(socket), level, name, &value, sizeof(value)) != 0)
        PelmarkHelper::ProcessSocketError();
}

}  // namespace

ServerCore::ServerCore()
    : commandSocket_(kPelmarkInvalidSocket), dataSocket_(kPelmarkInvalidSocket) {}

ServerCore::~ServerCore() {
    // The listener has to end first, since it polls and answers on the command socket closed
    // below.
    StopListener();
    CloseSocket(dataSocket_, false);
    CloseSocket(commandSocket_, false);
}

int ServerCore::PrepareInitialize(const char* address, int commandPort, int dataPort,
                                  uint32_t* interfaceAddress) {
    // All checks come before the first member is changed, so a bad port beside a good address
    // leaves the core as it was.
    if (!Streaming::ParseDottedAddress(address, interfaceAddress) || !PortInRange(commandPort) ||
        !PortInRange(dataPort)) {
        errno = EINVAL;
        return PelmarkHelper::ProcessSocketError();
    }
    // With the default ports in force, the arguments 2000 and 0 give command port 2000 and leave
    // the data port at 1511.
    if (commandPort != 0) commandPort_ = commandPort;
    if (dataPort != 0) dataPort_ = dataPort;
    std::lock_guard<std::mutex> guard(socketLock_);
    interfaceAddress_ = *interfaceAddress;
    return 0;
}

bool ServerCore::RefuseOnListenerThread(const char* text) const {
    // While no listener runs, listenerId_ holds the default id, which no running thread has, so
    // the call is then not refused.
    if (listenerId_.load() != std::this_thread::get_id()) return false;
    Streaming::Trace(3, "%s", text);
    return true;
}

int ServerCore::Initialize(const char* address, int commandPort, int dataPort) {
    // This test must precede the lock: another thread may hold lifecycleLock_ while joining the
    // listener, and a listener waiting for that lock would never finish.
    if (RefuseOnListenerThread("[SERVER] error terminating Message Listener (UDP) thread"))
        return -1;
    std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
    if (const int error = PelmarkHelper::InitializeWinsock()) return error;
    uint32_t interfaceAddress;
    if (const int error = PrepareInitialize(address, commandPort, dataPort, &interfaceAddress))
        return error;
    return OpenSockets(interfaceAddress);
}

// A failed data socket does not keep the listener from starting; its code waits in result until
// the end. If the listener fails as well, its error is returned instead and nothing is announced.
int ServerCore::OpenSockets(uint32_t interfaceAddress) {
    int result = 0;
    const unsigned long long data =
        RemakeDataSocket(&PelmarkHelper::CreateSocketForBroadcasting, interfaceAddress);
    if (data == kPelmarkInvalidSocket) {
        result = Streaming::WinsockErrorFromErrno(errno);
    } else {
        in_addr interface {};
        interface.s_addr = interfaceAddress;
        if (setsockopt(static_cast<int>(data), IPPROTO_IP, IP_MULTICAST_IF, &interface,
                       sizeof(interface)) != 0)
            PelmarkHelper::ProcessSocketError();
        SetSocketOption(data, IPPROTO_IP, IP_MULTICAST_TTL, ReadMulticastTtl());
        // With path MTU discovery off, a packet larger than the link's MTU is split into IP
        // fragments instead of being refused with EMSGSIZE.
        SetSocketOption(data, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DONT);
    }
    {
        // The handle is published only after its options are set, so a concurrent SendPacket
        // cannot use a half-configured socket.
        std::lock_guard<std::mutex> guard(socketLock_);
        dataSocket_ = data;
    }

    if (const int error =
            RestartListener(&PelmarkHelper::CreateSocketForBroadcasting, interfaceAddress))
        return error;

    PacketizePingResponse(&announcementPacket_);
    // SendPacket takes socketLock_ itself, so the lock must not be held here. Without a data
    // socket the call sends nothing and returns 0.
    SendPacket(&announcementPacket_);
    return result;
}

int ServerCore::InitializeDefaultDataPort(const char* address, int commandPort) {
    return Initialize(address, commandPort, 0);
}

unsigned long long ServerCore::RemakeDataSocket(unsigned long long (*makeSocket)(unsigned long,
                                                                                 unsigned short),
                                                uint32_t interfaceAddress) {
    {
        // Closing first frees the port before the new socket asks for it. The member is marked
        // invalid at the same time, so a SendPacket that falls between the two steps returns 0
        // rather than using a closed descriptor.
        std::lock_guard<std::mutex> guard(socketLock_);
        CloseSocket(dataSocket_, false);
    }
    return makeSocket(interfaceAddress, static_cast<unsigned short>(dataPort_.load()));
}

int ServerCore::RestartListener(unsigned long long (*makeSocket)(unsigned long, unsigned short),
                                uint32_t interfaceAddress) {
    // The thread is joined before its socket is closed; otherwise it could poll a descriptor
    // number that the system has already given to something else.
    StopListener();
    {
        std::lock_guard<std::mutex> guard(socketLock_);
        CloseSocket(commandSocket_, false);
    }
    const unsigned long long command =
        makeSocket(interfaceAddress, static_cast<unsigned short>(commandPort_.load()));
    if (command == kPelmarkInvalidSocket) return Streaming::WinsockErrorFromErrno(errno);
    {
        // StartListener passes commandSocket_ to the new thread, so the handle must be stored
        // before that call.
        std::lock_guard<std::mutex> guard(socketLock_);
        commandSocket_ = command;
    }
    StartListener();
    // StartListener returns no result; a thread object that is not joinable shows that the eventfd
    // or the thread could not be made.
    if (!listener_.joinable()) return Streaming::WinsockErrorFromErrno(errno);
    return 0;
}

int ServerCore::Uninitialize() {
    if (RefuseOnListenerThread("[SERVER] error terminating UDP thread")) return -1;
    std::lock_guard<std::mutex> lifecycle(lifecycleLock_);
    {
        // The data socket goes first, which stops further sends, while the command socket stays
        // open until the join so that a command in progress can still be answered. The lock is
        // released before StopListener because a handler calling SendPacket needs it.
        std::lock_guard<std::mutex> guard(socketLock_);
        CloseSocket(dataSocket_, true);
    }
    StopListener();
    {
        std::lock_guard<std::mutex> guard(socketLock_);
        CloseSocket(commandSocket_, true);
    }
    return PelmarkHelper::UninitializeWinsock();
}

void ServerCore::CloseSocket(unsigned long long& socket, bool shutDown) {
    if (socket == kPelmarkInvalidSocket) return;
    const int fd = static_cast<int>(socket);
    // A datagram socket without a peer reports ENOTCONN here but is shut down all the same.
    if (shutDown && shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN)
        PelmarkHelper::ProcessSocketError();
    if (close(fd) != 0) PelmarkHelper::ProcessSocketError();
    // The handle is cleared even when close fails, so a second call does nothing and cannot close
    // a reused descriptor.
    socket = kPelmarkInvalidSocket;
}

int ServerCore::SendPacket(sPacket* packet) {
    if (!packet) return 0;
    // Held through the send, so the socket cannot be closed and the group text cannot change
    // halfway.
    std::lock_guard<std::mutex> guard(socketLock_);
    if (dataSocket_ == kPelmarkInvalidSocket) return 0;
    uint32_t group;
    if (!Streaming::ParseDottedAddress(multicastAddress_, &group)) {
        errno = EINVAL;
        PelmarkHelper::ProcessSocketError();
        return -1;
    }
    in_addr to{};
    to.s_addr = group;
    return PelmarkHelper::SendToAddress(dataSocket_, static_cast<unsigned short>(dataPort_.load()),
                                        to, reinterpret_cast<char*>(packet), 4 + packet->byteCount);
}

void ServerCore::SetMulticastAddress(const char* text) {
    if (!text) return;
    std::lock_guard<std::mutex> guard(socketLock_);
    // strncpy writes no NUL when the text fills the space, so the last of the 128 bytes is set
    // separately.
    std::strncpy(multicastAddress_, text, sizeof(multicastAddress_) - 1);
    multicastAddress_[sizeof(multicastAddress_) - 1] = 0;
}

int ServerCore::GetSocketInfo(char* dataAddress, int* dataPort, char* commandAddress,
                              int* commandPort, char* multicastAddress, int* multicastPort) {
    std::lock_guard<std::mutex> guard(socketLock_);
    const struct {
        unsigned long long socket;
        char* address;
        int* port;
    } sockets[] = {{dataSocket_, dataAddress, dataPort},
                   {commandSocket_, commandAddress, commandPort}};
    // The data socket comes first, so a failure on the command socket returns 3 with the data
    // outputs already filled in.
    for (const auto& s : sockets) {
        sockaddr_in bound{};
        socklen_t length = sizeof(bound);
        if (s.socket == kPelmarkInvalidSocket ||
            getsockname(static_cast<int>(s.socket), reinterpret_cast<sockaddr*>(&bound), &length) !=
                0)
            return 3;
        if (s.address) PelmarkHelper::IPAddress_LongToString(bound.sin_addr.s_addr, s.address);
        if (s.port) *s.port = ntohs(bound.sin_port);
    }
    if (multicastPort) *multicastPort = dataPort_.load();
    if (multicastAddress) std::strcpy(multicastAddress, multicastAddress_);
    return 0;
}

void ServerCore::SetRequestHandler(RequestHandler handler, void* userData) {
    // Both values change under one lock, so the listener never pairs a new handler with old user
    // data. A call already begun with the previous pair may still be running when this returns.
    std::lock_guard<std::mutex> guard(handlerLock_);
    handler_ = handler;
    userData_ = userData;
}

Streaming::ClientVersion ServerCore::ClientVersion() const {
    return {clientVersion_[0].load(std::memory_order_relaxed),
            clientVersion_[1].load(std::memory_order_relaxed),
            clientVersion_[2].load(std::memory_order_relaxed),
            clientVersion_[3].load(std::memory_order_relaxed)};
}

int ServerCore::PacketizeFrameOfMocapData(const sFrameOfMocapData* frame, sPacket* packet) const {
    return Streaming::PacketizeFrameOfMocapData(*frame, ClientVersion(), packet);
}

int ServerCore::PacketizeDataDescriptions(const sDataDescriptions* descriptions,
                                          sPacket* packet) const {
    return Streaming::PacketizeDataDescriptions(*descriptions, ClientVersion(), packet);
}

int ServerCore::PacketizePingResponse(sPacket* packet) const {
    return Streaming::PacketizePingResponse(packet);
}

int ServerCore::PacketizeMessage(const char* text, sPacket* packet) const {
    return Streaming::PacketizeMessage(text, packet);
}

// --- listener ----------------------------------------------------------------------------------

void ServerCore::StartListener() {
    listenerRunning_ = 0;
    // Made before the thread, so that a joinable listener always has a descriptor through which it
    // can be woken.
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        PelmarkHelper::ProcessSocketError();
        return;
    }
    try {
        // The descriptors are passed by value, so the loop need not take socketLock_ to read them.
        listener_ =
            std::thread(&ServerCore::ListenerLoop, this, static_cast<int>(commandSocket_), wakeFd_);
    } catch (const std::system_error&) {
        // The exception need not leave a reason in errno, which the error report and
        // RestartListener read.
        errno = EAGAIN;
        PelmarkHelper::ProcessSocketError();
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

void ServerCore::StopListener() {
    if (listener_.joinable()) {
        const uint64_t one = 1;
        // The eventfd's counter stays readable until it is read, so a signal written before the
        // thread reaches poll is not lost.
        if (write(wakeFd_, &one, sizeof(one)) != sizeof(one)) PelmarkHelper::ProcessSocketError();
        listener_.join();
    }
    if (wakeFd_ >= 0) close(wakeFd_);
    wakeFd_ = -1;
}

void ServerCore::ListenerLoop(int commandSocket, int wakeSocket) {
    listenerId_ = std::this_thread::get_id();
    listenerRunning_ = 1;
    pollfd ready[2] = {{commandSocket, POLLIN, 0}, {wakeSocket, POLLIN, 0}};
    for (;;) {
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            PelmarkHelper::ProcessSocketError();
            break;
        }
        // The wake descriptor is tested first, so a stop request wins over datagrams still queued.
        // POLLNVAL ends the loop because poll would keep returning at once for an invalid
        // descriptor.
        if (ready[1].revents != 0 || (ready[0].revents & POLLNVAL)) break;
        if (ready[0].revents == 0) continue;
        sockaddr_in sender{};
        socklen_t length = sizeof(sender);
        // Linux may report a datagram as readable and then drop it, for instance on a bad
        // checksum. A blocking read would then hang where the wake descriptor cannot reach it.
        const ssize_t received =
            recvfrom(commandSocket, &receivePacket_, sizeof(receivePacket_), MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&sender), &length);
        if (received < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                PelmarkHelper::ProcessSocketError();
            continue;
        }
        lastSender_ = sender;
        HandleCommand(static_cast<size_t>(received), sender, commandSocket);
    }
    // Cleared because the system may reuse the id for a later thread, which would then be refused
    // by mistake.
    listenerId_ = std::thread::id();
    listenerRunning_ = 0;
}

void ServerCore::HandleCommand(size_t received, const sockaddr_in& sender, int commandSocket) {
    // A datagram too short to hold a message header carries no command.
    if (received < 4) return;
    const size_t payloadSize = received - 4;
    unsigned char* payload = receivePacket_.payload;

    // Nothing past the received bytes may be taken for data: the byte count is limited to what
    // arrived, the sender record's room is cleared of an earlier command's bytes, and a NUL ends
    // whatever text the payload holds.
    if (receivePacket_.byteCount > payloadSize)
        receivePacket_.byteCount = static_cast<uint16_t>(payloadSize);
    // A 10-byte payload has bytes 10 to 264 cleared, 255 in all: the rest of the 264-byte record
    // and one NUL behind it.
    if (payloadSize <= sizeof(sStreamSender))
        std::memset(payload + payloadSize, 0, sizeof(sStreamSender) + 1 - payloadSize);
    else if (payloadSize < sizeof(receivePacket_.payload))
        payload[payloadSize] = 0;

    const auto* ip = reinterpret_cast<const unsigned char*>(&sender.sin_addr.s_addr);
    Streaming::Trace(4, "[Server] Received command from %d.%d.%d.%d: Command=%d, nDataBytes=%d",
                     ip[0], ip[1], ip[2], ip[3], receivePacket_.messageId,
                     receivePacket_.byteCount);

    constexpr size_t kVersionOffset = offsetof(sStreamSender, applicationVersion);
    // The version starts at byte 256, so at least 260 bytes must have arrived. The comparison
    // includes the name's closing NUL, so a longer name that merely begins the same way does not
    // match.
    if (payloadSize >= kVersionOffset + 4 &&
        std::memcmp(payload, kServerSenderName, sizeof(kServerSenderName)) == 0) {
        for (int i = 0; i < 4; ++i)
            clientVersion_[i].store(payload[kVersionOffset + i], std::memory_order_relaxed);
    }

    OnCommand(sender, receivePacket_);

    PacketizePingResponse(&replyPacket_);
    RequestHandler handler;
    void* userData;
    {
        // The pair is copied and the lock released before the call, so a handler may call
        // SetRequestHandler without deadlocking.
        std::lock_guard<std::mutex> guard(handlerLock_);
        handler = handler_;
        userData = userData_;
    }
    if (!handler || handler(&receivePacket_, &replyPacket_, userData) == 0) {
        if (receivePacket_.messageId == kMessagePing) {
            // Written again because a handler that returned 0 may already have changed the reply.
            PacketizePingResponse(&replyPacket_);
        } else {
            replyPacket_.messageId = kMessageUnrecognizedRequest;
            replyPacket_.byteCount = 0;
        }
    }
    // Sent from the command socket, so the client sees the answer come from the port it wrote to.
    sendto(commandSocket, &replyPacket_, 4u + replyPacket_.byteCount, 0,
           reinterpret_cast<const sockaddr*>(&sender), sizeof(sender));
}
