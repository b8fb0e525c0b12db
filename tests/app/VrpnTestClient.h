#pragma once

// A VRPN client of our own for the tests, written from the wire protocol: it
// reaches a server on loopback either by a UDP connection request answered by
// the server's TCP connection back to the client's listener, or by connecting
// to the server's TCP port itself (TCP-only). It exchanges cookies, describes
// its senders and types, may describe a UDP port for low-latency messages,
// pings, and keeps what the server sends: the sender and type names, pongs
// and Pos_Quat reports; or it stays silent after its cookie, as a peer that
// only holds a place would. Everything a stock client would drop the connection
// for (a wrong report length, a negative sensor, a message cut short or not
// padded, a description over 100 bytes) is counted as a violation.
//
// Single-threaded: the test alternates a step (a server pass, a frame, or
// nothing while the server's own thread serves) with Pump, which waits on the
// client's own sockets for at most the time given.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TarvexTest {

class VrpnTestClient {
public:
    static constexpr int kHeaderSize = 24;
    static constexpr const char* kCookieVersion = "vrpn: ver. 07.38";

    struct Report {
        std::string sender;  // the server's name of the report's sender
        std::int32_t sensor = 0;
        double pos[3] = {};
        double quat[4] = {};
        timeval time{};
        bool overUdp = false;
    };

    // senders and types: the names this client registers (our ids are their
    // positions); described to the server once the cookies are exchanged.
    explicit VrpnTestClient(std::vector<std::string> senders = {"Tracker0"},
                            std::vector<std::string> types = {"vrpn_Base ping_message",
                                                              "vrpn_Tracker Pos_Quat"})
        : mSenders(std::move(senders)), mTypes(std::move(types)) {}
    ~VrpnTestClient() {
        for (int fd : {mListener, mTcp, mUdp})
            if (fd >= 0) close(fd);
    }
    VrpnTestClient(const VrpnTestClient&) = delete;
    VrpnTestClient& operator=(const VrpnTestClient&) = delete;

    // Describe a UDP port (message type -3) after the cookies, so that the
    // server sends low-latency messages by UDP. Set before connecting.
    void WantUdp(bool on) { mWantUdp = on; }
    // The cookie this client sends (24 bytes); tests change it to be refused.
    void SetCookie(const std::string& cookie) { mCookie = cookie; }
    // A peer that is no client: it sends its cookie followed by `tail` (part
    // of a message, say) and never describes anything. Set before connecting.
    void StaySilent(const std::string& tail = "") {
        mSilent = true;
        mSilentTail = tail;
    }

    // Path A: a listener on 127.0.0.1 and one request datagram
    // "<namedHost> <listener port>" from 127.0.0.1 to the server's port.
    bool RequestConnection(int serverPort, const char* namedHost = "127.0.0.1") {
        if (mListener < 0 && !OpenListener()) return false;
        const std::string request = std::string(namedHost) + " " + std::to_string(mListenerPort);
        return SendDatagram(serverPort, request.c_str(), request.size() + 1);
    }
    // Sends raw bytes as a datagram from 127.0.0.1 to the server's UDP port.
    static bool SendDatagram(int serverPort, const char* data, std::size_t size) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return false;
        sockaddr_in local = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        const sockaddr_in to = Loopback(serverPort);
        const bool sent = sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
                          static_cast<ssize_t>(size);
        close(fd);
        return sent;
    }
    int ListenerPort() const { return mListenerPort; }

    // Path B: connects to the server's TCP port and sends the cookie.
    bool ConnectTcp(int serverPort) {
        mTcp = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in to = Loopback(serverPort);
        if (mTcp < 0 || connect(mTcp, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) return false;
        SetNonBlocking(mTcp);
        SendCookie();
        return true;
    }

    // Waits up to timeoutMs for the client's sockets, then handles everything
    // that arrived.
    void Pump(int timeoutMs) {
        std::vector<pollfd> fds;
        for (int fd : {mListener, mTcp, mUdp})
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        if (fds.empty() || poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
        if (mListener >= 0 && mTcp < 0) Accept();
        if (mTcp >= 0) ReadTcp();
        if (mUdp >= 0) ReadUdp();
    }

    bool Connected() const { return mConnected && !mClosed; }
    // The server closed the TCP connection (or this client gave up on it).
    bool Closed() const { return mClosed; }
    int Violations() const { return mViolations; }

    // Queues a message over TCP with this client's ids.
    void SendMessage(std::int32_t sender, std::int32_t type, const std::string& payload) {
        SendRaw(Frame(sender, type, payload));
    }
    void SendRaw(const std::string& bytes) {
        if (mTcp >= 0) send(mTcp, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    static std::string Frame(std::int32_t sender, std::int32_t type, const std::string& payload) {
        std::string message;
        PutInt(message, static_cast<std::int32_t>(kHeaderSize + payload.size()));
        PutInt(message, 0);
        PutInt(message, 0);
        PutInt(message, sender);
        PutInt(message, type);
        PutInt(message, 0);
        message += payload;
        message.append((8 - payload.size() % 8) % 8, '\0');
        return message;
    }
    static std::string Description(const std::string& name) {
        std::string payload;
        PutInt(payload, static_cast<std::int32_t>(name.size() + 1));
        payload += name;
        payload += '\0';
        return payload;
    }
    // A ping from our sender of that name (registered at construction).
    void Ping(const std::string& sender) { SendMessage(IdOf(mSenders, sender), IdOf(mTypes, "vrpn_Base ping_message"), ""); }

    // What the server described: its names by its ids.
    const std::map<std::int32_t, std::string>& ServerSenders() const { return mServerSenders; }
    const std::map<std::int32_t, std::string>& ServerTypes() const { return mServerTypes; }
    bool ServerDescribedSender(const std::string& name) const { return Has(mServerSenders, name); }
    bool ServerDescribedType(const std::string& name) const { return Has(mServerTypes, name); }
    int Pongs(const std::string& sender) const {
        auto it = mPongs.find(sender);
        return it == mPongs.end() ? 0 : it->second;
    }
    const std::vector<Report>& Reports() const { return mReports; }
    // The reports of one sender, oldest first.
    std::vector<Report> ReportsOf(const std::string& sender) const {
        std::vector<Report> out;
        for (const Report& report : mReports)
            if (report.sender == sender) out.push_back(report);
        return out;
    }
    void ClearReports() { mReports.clear(); }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }
    static void PutInt(std::string& out, std::int32_t value) {
        const std::uint32_t big = htonl(static_cast<std::uint32_t>(value));
        out.append(reinterpret_cast<const char*>(&big), 4);
    }
    static std::int32_t GetInt(const char* at) {
        std::uint32_t big;
        std::memcpy(&big, at, 4);
        return static_cast<std::int32_t>(ntohl(big));
    }
    static double GetDouble(const char* at) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(at[i]);
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    static int IdOf(const std::vector<std::string>& names, const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        return -1;
    }
    static bool Has(const std::map<std::int32_t, std::string>& table, const std::string& name) {
        for (const auto& entry : table)
            if (entry.second == name) return true;
        return false;
    }

    bool OpenListener() {
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof(address);
        if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(mListener, 4) != 0 ||
            getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        mListenerPort = ntohs(address.sin_port);
        return true;
    }
    void Accept() {
        mTcp = accept(mListener, nullptr, nullptr);
        if (mTcp < 0) return;
        SetNonBlocking(mTcp);
        SendCookie();
    }
    void SendCookie() {
        if (mCookie.empty()) {
            mCookie = std::string(kCookieVersion) + "  0";
            mCookie.append(5, '\0');
        }
        SendRaw(mCookie);
        if (mSilent) SendRaw(mSilentTail);
    }
    void OnServerCookie(const char* cookie) {
        // Everything up to the last '.' of the version must agree.
        if (std::memcmp(cookie, kCookieVersion, 14) != 0) {
            ++mViolations;
            Close();
            return;
        }
        mConnected = true;
        if (mSilent) return;
        if (mWantUdp) OpenUdp();
        for (std::size_t i = 0; i < mSenders.size(); ++i)
            SendMessage(static_cast<std::int32_t>(i), -1, Description(mSenders[i]));
        for (std::size_t i = 0; i < mTypes.size(); ++i)
            SendMessage(static_cast<std::int32_t>(i), -2, Description(mTypes[i]));
    }
    void OpenUdp() {
        mUdp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof(address);
        bind(mUdp, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        getsockname(mUdp, reinterpret_cast<sockaddr*>(&address), &length);
        SetNonBlocking(mUdp);
        SendMessage(ntohs(address.sin_port), -3, std::string("127.0.0.1") + '\0');
    }
    void Close() {
        mClosed = true;
        if (mTcp >= 0) close(mTcp);
        mTcp = -1;
    }
    void ReadTcp() {
        char buffer[16384];
        for (;;) {
            const ssize_t received = recv(mTcp, buffer, sizeof(buffer), 0);
            if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                Close();
                return;
            }
            if (received < 0) break;
            mInbound.append(buffer, static_cast<std::size_t>(received));
        }
        std::size_t at = 0;
        if (!mCookieReceived) {
            if (mInbound.size() < 24) return;
            mCookieReceived = true;
            OnServerCookie(mInbound.data());
            at = 24;
        }
        while (mTcp >= 0 && mInbound.size() - at >= kHeaderSize) {
            const std::int32_t total = GetInt(mInbound.data() + at);
            if (total < kHeaderSize) {
                ++mViolations;
                Close();
                return;
            }
            const std::size_t length = static_cast<std::size_t>(total - kHeaderSize);
            const std::size_t padded = (length + 7) & ~std::size_t{7};
            if (mInbound.size() - at < kHeaderSize + padded) break;
            Handle(mInbound.data() + at, length, false);
            at += kHeaderSize + padded;
        }
        mInbound.erase(0, at);
    }
    void ReadUdp() {
        char buffer[1480];
        for (;;) {
            const ssize_t received = recv(mUdp, buffer, sizeof(buffer), 0);
            if (received <= 0) return;
            std::size_t at = 0;
            const std::size_t size = static_cast<std::size_t>(received);
            while (at < size) {
                if (size - at < kHeaderSize) {
                    ++mViolations;
                    break;
                }
                const std::int32_t total = GetInt(buffer + at);
                const std::size_t length = total < kHeaderSize ? 0 : static_cast<std::size_t>(total - kHeaderSize);
                const std::size_t padded = (length + 7) & ~std::size_t{7};
                if (total < kHeaderSize || size - at < kHeaderSize + padded) {
                    ++mViolations;  // cut short or not padded
                    break;
                }
                Handle(buffer + at, length, true);
                at += kHeaderSize + padded;
            }
        }
    }
    void Handle(const char* message, std::size_t length, bool overUdp) {
        const std::int32_t sender = GetInt(message + 12);
        const std::int32_t type = GetInt(message + 16);
        const char* payload = message + kHeaderSize;
        if (type == -1 || type == -2) {
            if (length > 100 || length < 5) {
                ++mViolations;
                return;
            }
            const std::int32_t count = GetInt(payload);
            if (count < 1 || static_cast<std::size_t>(count) > length - 4 || payload[4 + count - 1] != '\0') {
                ++mViolations;
                return;
            }
            (type == -1 ? mServerSenders : mServerTypes)[sender] = std::string(payload + 4);
            return;
        }
        if (type < 0) return;
        auto typeName = mServerTypes.find(type);
        if (typeName == mServerTypes.end()) return;  // unmapped: dropped
        auto senderName = mServerSenders.find(sender);
        const std::string name = senderName == mServerSenders.end() ? std::string() : senderName->second;
        if (typeName->second == "vrpn_Base pong_message") {
            ++mPongs[name];
        } else if (typeName->second == "vrpn_Tracker Pos_Quat") {
            if (length != 64 || GetInt(payload) < 0) {
                ++mViolations;
                return;
            }
            Report report;
            report.sender = name;
            report.sensor = GetInt(payload);
            for (int i = 0; i < 3; ++i) report.pos[i] = GetDouble(payload + 8 + 8 * i);
            for (int i = 0; i < 4; ++i) report.quat[i] = GetDouble(payload + 32 + 8 * i);
            report.time.tv_sec = GetInt(message + 4);
            report.time.tv_usec = GetInt(message + 8);
            report.overUdp = overUdp;
            mReports.push_back(report);
        }
    }

    std::vector<std::string> mSenders;
    std::vector<std::string> mTypes;
    bool mWantUdp = false;
    bool mSilent = false;
    std::string mSilentTail;
    std::string mCookie;
    int mListener = -1;
    int mListenerPort = 0;
    int mTcp = -1;
    int mUdp = -1;
    bool mCookieReceived = false;
    bool mConnected = false;
    bool mClosed = false;
    int mViolations = 0;
    std::string mInbound;
    std::map<std::int32_t, std::string> mServerSenders;
    std::map<std::int32_t, std::string> mServerTypes;
    std::map<std::string, int> mPongs;
    std::vector<Report> mReports;
};

// Alternates step (one server pass) with the client's pump until done() or
// the pass limit; true when done() held.
inline bool PumpUntil(const std::function<void()>& step, VrpnTestClient& client,
                      const std::function<bool()>& done, int passes = 400) {
    for (int i = 0; i < passes; ++i) {
        step();
        client.Pump(5);
        if (done()) return true;
    }
    return false;
}

}  // namespace TarvexTest
