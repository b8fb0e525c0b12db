/*
 * Serves VRPN clients from one TCP listener and one UDP socket on the same port. A client becomes
 * an Endpoint either by connecting directly or by a UDP request that is answered with a connection
 * back, then exchanges cookies and receives the sender and type tables. Outgoing messages are only
 * queued by Marshal; ServiceLocked, run by the ticker thread and by mainloop, accepts, reads,
 * answers and flushes. A failing endpoint is marked dead and erased at the end of a pass, so loops
 * over the list stay valid. The private methods rely on the caller holding mLock, except in
 * construction and destruction, when the ticker is not running.
 */
#include "app/outputs/vrpn_Connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Atomic, so connections made on several threads at once still get different serials.
std::atomic<std::uint64_t> gNextSerial{1};

// Six 32-bit words in network order: length without padding, seconds, microseconds, sender, type
// and sequence number.
constexpr int kHeaderSize = 24;
// System messages have negative types, and their sender field carries another value: the id being
// described, or the port in a UDP description.
constexpr std::int32_t kSenderDescription = -1;
constexpr std::int32_t kTypeDescription = -2;
constexpr std::int32_t kUdpDescription = -3;
constexpr std::int32_t kLogDescription = -4;
constexpr std::int32_t kLowestSystemType = -2000;
// With its terminator and the 4-byte length in front, a 95-character name fills exactly the 100
// bytes allowed for a description.
constexpr int kMaxNameLength = 95;
// Bounds the time one pass spends on requests with the lock held; the rest wait in the socket for
// the next pass.
constexpr int kMaxRequestsPerLoop = 64;
constexpr int kMaxPayload = 64000;

// Rounds up to a multiple of 8: 0 stays 0, 1 and 8 give 8, 9 gives 16.
std::uint32_t Padded(std::uint32_t length) { return (length + 7u) & ~7u; }

void PutInt(std::string& out, std::int32_t value) {
    const std::uint32_t big = htonl(static_cast<std::uint32_t>(value));
    out.append(reinterpret_cast<const char*>(&big), 4);
}

// Copied with memcpy because the bytes come from a character buffer, which promises no alignment
// for an integer.
std::int32_t GetInt(const unsigned char* at) {
    std::uint32_t big;
    std::memcpy(&big, at, 4);
    return static_cast<std::int32_t>(ntohl(big));
}

// Reads the flags first so that the others are kept. The sockets are serviced with mLock held,
// where a blocking accept or receive would stall every other caller.
bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Resetting to -1 makes a second call harmless; otherwise it could close a descriptor the system
// has since given to something else.
void CloseSocket(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Wall-clock time for message headers. Deadlines use the steady Clock instead, so setting the
// system time does not move them.
timeval Now() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return now;
}

// The 24-byte cookie this side sends: version, two spaces, log mode '0'.
std::string Cookie() {
    // 16 characters of version, 3 of spaces and log mode, and 5 zero bytes make the 24; the log
    // mode lands at index 18, where ReadTcp looks for it.
    std::string cookie(vrpn_Connection::kVersionCookie);
    cookie += "  0";
    cookie.append(5, '\0');
    return cookie;
}

}  // namespace

// One client, from first contact to removal. An accepted client starts at kCookie, one that is
// called back at kConnecting; only kConnected endpoints are given descriptions and messages.
struct vrpn_Connection::Endpoint {
    enum class State { kConnecting, kCookie, kConnected };

    // Closing here lets any code path drop a client by destroying its Endpoint, including the
    // early returns while one is being set up.
    ~Endpoint() {
        CloseSocket(tcp);
        CloseSocket(udp);
    }

    int tcp = -1;
    int udp = -1;  // connected to the client's UDP port once it described it
    State state = State::kConnecting;
    // True for clients that connected directly: their UDP descriptions are ignored, so everything
    // goes to them over TCP.
    bool tcpOnly = false;
    // Set where a failure is noticed; ServiceLocked erases the endpoint later, and until then it
    // is skipped.
    bool dead = false;
    sockaddr_in peer{};  // the host and port connected to (or accepted from)
    // Its meaning follows the state: the end of the wait for the connection, for the cookie, or
    // for the first descriptions.
    Clock::time_point deadline;
    // Bytes received but not yet handled; the start of an incomplete message stays here until the
    // rest arrives.
    std::string inbound;
    std::string outbound;
    std::string datagram;  // UDP messages gathered for one datagram
    // Each transport numbers its own messages, so a TCP message leaves no gap in the UDP numbers.
    std::uint32_t tcpSequence = 0;
    std::uint32_t udpSequence = 0;
    std::vector<std::string> remoteSenders;  // by the client's ids
    std::vector<std::string> remoteTypes;
    // Once connected: whether the client described a sender and a type yet;
    // until both came, `deadline` is when the connection is dropped.
    bool describedSender = false;
    bool describedType = false;
};

vrpn_Connection::vrpn_Connection(int port, std::uint32_t interfaceAddress)
    : mPort(port), mSerial(gNextSerial.fetch_add(1)) {
    // Port 0: the system picks a TCP port; UDP is then bound to the same one,
    // which another socket may hold, so a few picks are tried.
    const int attempts = port < 0 || port > 65535 ? 0 : port == 0 ? 16 : 1;
    // A port out of range gives no attempts at all: both sockets stay -1, doing_okay() is false
    // and no thread starts.
    for (int i = 0; i < attempts && !Bind(port, interfaceAddress); ++i) {
    }
    // The type table is still empty, so ping gets id 0 and pong id 1. Both must be set before the
    // thread starts, because it reads mPongType without setting it up.
    mPingType = register_message_type("vrpn_Base ping_message");
    mPongType = register_message_type("vrpn_Base pong_message");
    if (doing_okay()) mTicker = std::thread([this] { Tick(); });
}

void vrpn_Connection::Tick() {
    std::unique_lock<std::mutex> lock(mLock);
    auto next = Clock::now();
    while (!mStopping) {
        ServiceLocked();
        // The next pass is due kTickInterval after this one began; one that
        // is already late follows at once, without catching up on passes.
        next += kTickInterval;
        // A pass that begins at 100 ms and takes 3 makes the next one due at 110; one that takes
        // 14 makes it due at 114, not 110.
        next = std::max(next, Clock::now());
        // The wait releases mLock, which is when other threads get to queue messages; the
        // predicate keeps a spurious wake-up from starting a pass early.
        mStopSignal.wait_until(lock, next, [this] { return mStopping; });
    }
}

// Makes both sockets or neither: each failure closes what was opened. A retry starts by closing
// leftovers and asks the system for a fresh TCP port.
bool vrpn_Connection::Bind(int port, std::uint32_t interfaceAddress) {
    CloseSocket(mTcp);
    CloseSocket(mUdp);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = interfaceAddress;
    const int on = 1;

    mTcp = socket(AF_INET, SOCK_STREAM, 0);
    if (mTcp < 0) return false;
    // Lets the port be bound again while closed connections of an earlier server still linger in
    // the system.
    setsockopt(mTcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    socklen_t length = sizeof(address);
    if (!SetNonBlocking(mTcp) || bind(mTcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(mTcp, kListenBacklog) != 0 || getsockname(mTcp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseSocket(mTcp);
        return false;
    }
    // getsockname has written the real port into address, so with port 0 the UDP socket asks for
    // the one TCP was given.
    mUdp = socket(AF_INET, SOCK_DGRAM, 0);
    if (mUdp < 0 || !SetNonBlocking(mUdp) ||
        bind(mUdp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        CloseSocket(mTcp);
        CloseSocket(mUdp);
        return false;
    }
    mPort = ntohs(address.sin_port);
    return true;
}

vrpn_Connection::~vrpn_Connection() {
    {
        // Set under the lock so that the change cannot fall between the ticker's test of mStopping
        // and its wait, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
    }
    mStopSignal.notify_all();
    // The endpoints and sockets may go only after the thread that uses them has ended. The thread
    // is not joinable when binding failed.
    if (mTicker.joinable()) mTicker.join();
    mEndpoints.clear();
    CloseSocket(mTcp);
    CloseSocket(mUdp);
}

int vrpn_Connection::connectedCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    int count = 0;
    for (const auto& endpoint : mEndpoints)
        if (endpoint->state == Endpoint::State::kConnected && !endpoint->dead) ++count;
    return count;
}

int vrpn_Connection::udpConnectedCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    int count = 0;
    for (const auto& endpoint : mEndpoints)
        if (endpoint->state == Endpoint::State::kConnected && !endpoint->dead && endpoint->udp >= 0) ++count;
    return count;
}

int vrpn_Connection::endpointCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return static_cast<int>(mEndpoints.size());
}

// ---- names ----

int vrpn_Connection::Register(std::vector<std::string>& names, const char* name,
                              std::int32_t systemType) {
    // An id is the name's position in the table, so entries must never be removed or reordered.
    // The system type passed in has to match the table: senders or types.
    if (name == nullptr) return -1;
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > kMaxNameLength) return -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    names.emplace_back(name);
    const int id = static_cast<int>(names.size()) - 1;
    // Clients that are not connected yet are passed over; OnConnected sends them the whole table
    // later.
    for (const auto& endpoint : mEndpoints) {
        if (endpoint->state == Endpoint::State::kConnected && !endpoint->dead)
            Describe(*endpoint, systemType, id, names.back());
    }
    return id;
}

int vrpn_Connection::register_sender(const char* name) {
    std::lock_guard<std::mutex> lock(mLock);
    return Register(mSenders, name, kSenderDescription);
}

int vrpn_Connection::register_message_type(const char* name) {
    std::lock_guard<std::mutex> lock(mLock);
    return Register(mTypes, name, kTypeDescription);
}

void vrpn_Connection::Describe(Endpoint& endpoint, std::int32_t systemType, std::int32_t id,
                               const std::string& name) {
    std::string payload;
    // The length counts the terminator: the name "Head" gives 5 and a payload of 9 bytes.
    PutInt(payload, static_cast<std::int32_t>(name.size() + 1));
    payload += name;
    payload += '\0';
    Marshal(endpoint, true, static_cast<std::uint32_t>(payload.size()), Now(), systemType, id,
            payload.data());
}

// ---- sending ----

void vrpn_Connection::Marshal(Endpoint& endpoint, bool reliable, std::uint32_t length, timeval time,
                              std::int32_t type, std::int32_t sender, const char* buffer) {
    // Low-latency messages also take TCP until the client has described a UDP port.
    const bool overTcp = reliable || endpoint.udp < 0;
    std::string message;
    message.reserve(kHeaderSize + Padded(length));
    // The length field leaves out the padding: a 9-byte payload is announced as 33 but occupies 24
    // + 16 = 40 bytes.
    PutInt(message, static_cast<std::int32_t>(kHeaderSize + length));
    PutInt(message, static_cast<std::int32_t>(time.tv_sec));
    PutInt(message, static_cast<std::int32_t>(time.tv_usec));
    PutInt(message, sender);
    PutInt(message, type);
    PutInt(message, static_cast<std::int32_t>(overTcp ? endpoint.tcpSequence++ : endpoint.udpSequence++));
    if (length > 0) message.append(buffer, length);
    message.append(Padded(length) - length, '\0');
    if (overTcp) {
        endpoint.outbound += message;
        // Only marked, because callers may be in the middle of a loop over mEndpoints.
        if (endpoint.outbound.size() > kMaxPendingBytes) endpoint.dead = true;
        return;
    }
    // Messages share a datagram while they fit: with 1408 bytes gathered, a 72-byte message would
    // make 1480, over 1472, so the 1408 are sent first. One message above the limit travels alone.
    if (endpoint.datagram.size() + message.size() > static_cast<std::size_t>(kUdpDatagramLimit))
        FlushUdp(endpoint);
    endpoint.datagram += message;
}

int vrpn_Connection::pack_message(std::uint32_t length, timeval time, std::int32_t type,
                                  std::int32_t sender, const char* buffer,
                                  std::uint32_t classOfService) {
    if (length > static_cast<std::uint32_t>(kMaxPayload) || (length > 0 && buffer == nullptr))
        return -1;
    std::lock_guard<std::mutex> lock(mLock);
    // The tables are guarded by mLock, so the ids are checked only after it is taken. With no
    // client connected the call still returns 0 and the message goes nowhere.
    if (type < 0 || type >= static_cast<int>(mTypes.size()) || sender < 0 ||
        sender >= static_cast<int>(mSenders.size()))
        return -1;
    const bool reliable = (classOfService & vrpn_CONNECTION_RELIABLE) != 0;
    for (const auto& endpoint : mEndpoints) {
        if (endpoint->state == Endpoint::State::kConnected && !endpoint->dead)
            Marshal(*endpoint, reliable, length, time, type, sender, buffer);
    }
    return 0;
}

// Returns false when the TCP socket has failed and the client must be dropped. A full socket
// buffer is no failure: the rest stays queued for the next pass.
bool vrpn_Connection::Flush(Endpoint& endpoint) {
    while (!endpoint.outbound.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the process.
        const ssize_t sent =
            send(endpoint.tcp, endpoint.outbound.data(), endpoint.outbound.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            return false;
        }
        // send may take only part of the queue, so just that part is removed.
        endpoint.outbound.erase(0, static_cast<std::size_t>(sent));
    }
    FlushUdp(endpoint);
    return true;
}

void vrpn_Connection::FlushUdp(Endpoint& endpoint) {
    if (endpoint.datagram.empty() || endpoint.udp < 0) return;
    // A lost datagram is what the low-latency class accepts.
    send(endpoint.udp, endpoint.datagram.data(), endpoint.datagram.size(), MSG_NOSIGNAL);
    // Cleared whether or not the send worked, so old reports neither pile up nor go out late.
    endpoint.datagram.clear();
}

// ---- connections ----

void vrpn_Connection::AcceptTcp() {
    if (mTcp < 0) return;
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const int fd = accept(mTcp, reinterpret_cast<sockaddr*>(&from), &length);
        if (fd < 0) return;
        // With every place taken the connection is still accepted and closed at once, so that it
        // does not sit in the queue ahead of others.
        if (static_cast<int>(mEndpoints.size()) >= kMaxEndpoints || !SetNonBlocking(fd)) {
            close(fd);
            continue;
        }
        const int on = 1;
        // Sends small messages immediately instead of holding them back to be merged with later
        // ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        auto endpoint = std::make_unique<Endpoint>();
        endpoint->tcp = fd;
        endpoint->tcpOnly = true;
        endpoint->peer = from;
        endpoint->state = Endpoint::State::kCookie;
        endpoint->deadline = Clock::now() + kCookieTimeout;
        // Queued first, so the cookie precedes the descriptions that OnConnected appends.
        endpoint->outbound = Cookie();
        mEndpoints.push_back(std::move(endpoint));
    }
}

void vrpn_Connection::ReadConnectionRequests() {
    if (mUdp < 0) return;
    char buffer[kMaxRequestBytes + 1];
    for (int n = 0; n < kMaxRequestsPerLoop; ++n) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t received = recvfrom(mUdp, buffer, kMaxRequestBytes, 0,
                                          reinterpret_cast<sockaddr*>(&from), &length);
        if (received < 0) return;
        HandleConnectionRequest(buffer, static_cast<std::size_t>(received), from);
    }
}

bool vrpn_Connection::ParseConnectionRequest(const char* data, std::size_t size, in_addr& host,
                                             int& port) {
    if (data == nullptr || size > static_cast<std::size_t>(kMaxRequestBytes)) return false;
    char text[kMaxRequestBytes + 1];
    std::memcpy(text, data, size);
    // A datagram need not end in a terminator, and sscanf would read on without one.
    text[size] = '\0';
    char name[64];
    int number = 0;
    if (std::sscanf(text, "%63s %d", name, &number) != 2) return false;
    if (number < 1024 || number > 65535) return false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '.') return false;
    }
    in_addr parsed{};
    // Accepts dotted addresses only: a host name of letters passes the character test but fails
    // here, so no name lookup can block the pass. The outputs are written only on success.
    if (inet_pton(AF_INET, name, &parsed) != 1) return false;
    host = parsed;
    port = number;
    return true;
}

void vrpn_Connection::HandleConnectionRequest(const char* data, std::size_t size,
                                              const sockaddr_in& from) {
    in_addr named{};
    int port = 0;
    if (!ParseConnectionRequest(data, size, named, port)) return;
    // Only the requester itself is called back: the address named must be the
    // datagram's own source address.
    if (named.s_addr != from.sin_addr.s_addr) return;
    const std::uint16_t portNet = htons(static_cast<std::uint16_t>(port));
    // Direct clients are left out of the comparison, since their peer port is the one they
    // connected from, not one named in a request.
    for (const auto& endpoint : mEndpoints) {
        if (!endpoint->tcpOnly && endpoint->peer.sin_addr.s_addr == named.s_addr &&
            endpoint->peer.sin_port == portNet && !endpoint->dead)
            return;  // a re-sent request of a client being served
    }
    if (static_cast<int>(mEndpoints.size()) >= kMaxEndpoints) return;

    auto endpoint = std::make_unique<Endpoint>();
    endpoint->peer.sin_family = AF_INET;
    endpoint->peer.sin_addr = named;
    endpoint->peer.sin_port = portNet;
    endpoint->tcp = socket(AF_INET, SOCK_STREAM, 0);
    if (endpoint->tcp < 0 || !SetNonBlocking(endpoint->tcp)) return;
    const int on = 1;
    setsockopt(endpoint->tcp, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // A non-blocking connect normally reports EINPROGRESS; Advance finds out how it ended. One
    // that succeeds at once takes the same path.
    if (connect(endpoint->tcp, reinterpret_cast<const sockaddr*>(&endpoint->peer),
                sizeof(endpoint->peer)) != 0 &&
        errno != EINPROGRESS)
        return;
    endpoint->state = Endpoint::State::kConnecting;
    endpoint->deadline = Clock::now() + kConnectTimeout;
    mEndpoints.push_back(std::move(endpoint));
}

// Runs in the pass that reads the client's cookie. The lock is held throughout, so a name is
// either in the tables sent here or described later by Register, not both and not neither.
void vrpn_Connection::OnConnected(Endpoint& endpoint) {
    endpoint.state = Endpoint::State::kConnected;
    endpoint.deadline = Clock::now() + kStartupTimeout;
    for (std::size_t i = 0; i < mSenders.size(); ++i)
        Describe(endpoint, kSenderDescription, static_cast<std::int32_t>(i), mSenders[i]);
    for (std::size_t i = 0; i < mTypes.size(); ++i)
        Describe(endpoint, kTypeDescription, static_cast<std::int32_t>(i), mTypes[i]);
}

// Reads what has arrived and handles every complete message. False means the client closed, the
// socket failed or the data broke the protocol; Advance then drops the endpoint.
bool vrpn_Connection::ReadTcp(Endpoint& endpoint) {
    char buffer[16384];
    for (;;) {
        const ssize_t received = recv(endpoint.tcp, buffer, sizeof(buffer), 0);
        if (received == 0) return false;  // the client closed
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            return false;
        }
        endpoint.inbound.append(buffer, static_cast<std::size_t>(received));
        // The bound is 2 * (24 + 64008) = 128064 bytes, twice the largest message, so stopping
        // here always leaves at least one whole message to handle.
        if (endpoint.inbound.size() > static_cast<std::size_t>(2 * (kHeaderSize + kMaxPaddedPayload)))
            break;  // handle what is here before reading more
    }

    std::size_t at = 0;
    if (endpoint.state == Endpoint::State::kCookie) {
        if (endpoint.inbound.size() < 24) return true;
        const char* cookie = endpoint.inbound.data();
        // Everything up to the minor version must agree; the log mode must be
        // 0 to 3 and is otherwise ignored (no session is logged here).
        if (std::memcmp(cookie, kVersionCookie, 14) != 0) return false;
        if (cookie[18] < '0' || cookie[18] > '3') return false;
        // Messages may have arrived together with the cookie, so parsing goes on right behind it.
        at = 24;
        OnConnected(endpoint);
    }
    while (endpoint.inbound.size() - at >= static_cast<std::size_t>(kHeaderSize)) {
        const auto* header = reinterpret_cast<const unsigned char*>(endpoint.inbound.data() + at);
        const std::int32_t total = GetInt(header);
        // Anything below 24 would turn into a huge unsigned length in the subtraction that
        // follows.
        if (total < kHeaderSize) return false;
        const std::uint32_t length = static_cast<std::uint32_t>(total - kHeaderSize);
        if (Padded(length) > static_cast<std::uint32_t>(kMaxPaddedPayload)) return false;
        // An announced total of 33 means 9 bytes of payload, padded to 16, so 40 bytes must be
        // present; with fewer, the message waits for the next read.
        if (endpoint.inbound.size() - at < kHeaderSize + Padded(length)) break;
        if (!HandleMessage(endpoint, GetInt(header + 12), GetInt(header + 16), header + kHeaderSize,
                           length))
            return false;
        at += kHeaderSize + Padded(length);
    }
    endpoint.inbound.erase(0, at);
    return true;
}

// False drops the client, for malformed descriptions and types at or below kLowestSystemType.
// Messages that are merely of no use here return true and are ignored.
bool vrpn_Connection::HandleMessage(Endpoint& endpoint, std::int32_t sender, std::int32_t type,
                                    const unsigned char* payload, std::uint32_t length) {
    if (type == kSenderDescription || type == kTypeDescription) {
        // The least a description can hold is the 4-byte length and a terminator.
        if (length > static_cast<std::uint32_t>(kMaxDescriptionPayload) || length < 5) return false;
        if (sender < 0 || sender >= kMaxRemoteIds) return false;
        const std::int32_t count = GetInt(payload);  // name length with its NUL
        if (count < 1 || static_cast<std::uint32_t>(count) > length - 4) return false;
        const char* name = reinterpret_cast<const char*>(payload + 4);
        if (name[count - 1] != '\0') return false;
        std::vector<std::string>& table =
            type == kSenderDescription ? endpoint.remoteSenders : endpoint.remoteTypes;
        // Ids may come in any order; the ones skipped stay empty strings. The check against
        // kMaxRemoteIds above bounds the growth.
        if (table.size() <= static_cast<std::size_t>(sender)) table.resize(sender + 1);
        table[sender].assign(name, strnlen(name, static_cast<std::size_t>(count)));
        (type == kSenderDescription ? endpoint.describedSender : endpoint.describedType) = true;
        return true;
    }
    if (type == kUdpDescription) {
        // Low-latency messages go to the client's TCP address at the port it
        // names, never to an address the message carries.
        if (endpoint.tcpOnly || endpoint.udp >= 0 || sender < 1 || sender > 65535) return true;
        sockaddr_in to = endpoint.peer;
        to.sin_port = htons(static_cast<std::uint16_t>(sender));
        endpoint.udp = socket(AF_INET, SOCK_DGRAM, 0);
        // Connecting a UDP socket fixes its destination, so FlushUdp can use plain send. If it
        // fails, udp is -1 again and messages keep going over TCP.
        if (endpoint.udp >= 0 &&
            connect(endpoint.udp, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0)
            CloseSocket(endpoint.udp);
        return true;
    }
    if (type == kLogDescription) return true;  // remote logging is not offered
    // Types between this bound and 0 that are not handled above are ignored: -5 is skipped, -2000
    // drops the client.
    if (type <= kLowestSystemType) return false;
    if (type < 0) return true;

    // A user message: only a ping to one of our senders asks for anything.
    if (static_cast<std::size_t>(type) >= endpoint.remoteTypes.size()) return true;
    if (endpoint.remoteTypes[type] != "vrpn_Base ping_message") return true;
    if (sender < 0 || static_cast<std::size_t>(sender) >= endpoint.remoteSenders.size()) return true;
    const std::string& name = endpoint.remoteSenders[sender];
    // Client and server number their senders independently, so the match is by name: the client's
    // id 0 may be our id 3, and the pong carries ours.
    for (std::size_t i = 0; i < mSenders.size(); ++i) {
        if (mSenders[i] == name) {
            Marshal(endpoint, true, 0, Now(), mPongType, static_cast<std::int32_t>(i), nullptr);
            break;
        }
    }
    return true;
}

// Moves one endpoint as far as it can go without waiting. A connection that completes goes
// straight on to reading in the same pass.
void vrpn_Connection::Advance(Endpoint& endpoint) {
    if (endpoint.state == Endpoint::State::kConnecting) {
        pollfd check{endpoint.tcp, POLLOUT, 0};
        // The zero timeout only asks. A failed connect also makes the socket ready, so SO_ERROR
        // has to tell success from failure.
        if (poll(&check, 1, 0) > 0) {
            int error = 0;
            socklen_t size = sizeof(error);
            if (getsockopt(endpoint.tcp, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                endpoint.dead = true;
                return;
            }
            endpoint.state = Endpoint::State::kCookie;
            endpoint.deadline = Clock::now() + kCookieTimeout;
            endpoint.outbound = Cookie();
        } else if (Clock::now() > endpoint.deadline) {
            endpoint.dead = true;
            return;
        } else {
            return;
        }
    }
    if (endpoint.state == Endpoint::State::kCookie && Clock::now() > endpoint.deadline) {
        endpoint.dead = true;
        return;
    }
    if (!ReadTcp(endpoint)) {
        endpoint.dead = true;
        return;
    }
    // What came in this pass counts before the deadline is looked at.
    if (endpoint.state == Endpoint::State::kConnected &&
        !(endpoint.describedSender && endpoint.describedType) && Clock::now() > endpoint.deadline)
        endpoint.dead = true;
}

int vrpn_Connection::mainloop() {
    std::lock_guard<std::mutex> lock(mLock);
    ServiceLocked();
    return 0;
}

// New clients come first so that they are served in this same pass, and flushing follows Advance
// so that cookies, descriptions and pongs leave without waiting for the next one.
void vrpn_Connection::ServiceLocked() {
    AcceptTcp();
    ReadConnectionRequests();
    for (const auto& endpoint : mEndpoints) {
        if (!endpoint->dead) Advance(*endpoint);
        if (!endpoint->dead && endpoint->state != Endpoint::State::kConnecting && !Flush(*endpoint))
            endpoint->dead = true;
    }
    // Erasing destroys the Endpoint, which closes its sockets and discards whatever was still
    // queued.
    std::erase_if(mEndpoints, [](const std::unique_ptr<Endpoint>& endpoint) { return endpoint->dead; });
}

vrpn_Connection* vrpn_create_server_connection(const char* name, int port) {
    if (name != nullptr) {
        if (const char* colon = std::strrchr(name, ':')) {
            char* end = nullptr;
            const long value = std::strtol(colon + 1, &end, 10);
            // The number counts only if it is the whole text after the colon: ":3883" gives 3883,
            // while ":" or ":38x" keeps the port argument.
            if (end != colon + 1 && *end == '\0' && value >= 0 && value <= 65535)
                port = static_cast<int>(value);
        }
    }
    // The caller owns the connection returned and must delete it.
    auto* connection = new vrpn_Connection(port);
    if (!connection->doing_okay()) {
        delete connection;
        return nullptr;
    }
    return connection;
}

// Gives "07.38". The text is part of the cookie literal, so it lives as long as the program and
// must not be freed.
const char* VrpnVersionString() {
    // The cookie's version text from its first digit on.
    static const char* const version = [] {
        const char* text = vrpn_Connection::kVersionCookie;
        while (*text != '\0' && !std::isdigit(static_cast<unsigned char>(*text))) ++text;
        return text;
    }();
    return version;
}
