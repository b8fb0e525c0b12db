#include "app/outputs/vrpn_Connection.h"

#include "app/outputs/vrpn_RigidBody_Tracker.h"
#include "tests/app/VrpnTestClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TarvexTest::PumpUntil;
using TarvexTest::VrpnTestClient;

// A server on a free loopback port.
std::unique_ptr<vrpn_Connection> MakeServer() {
    auto server = std::make_unique<vrpn_Connection>(0, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(server->doing_okay());
    EXPECT_NE(server->Port(), 0);
    return server;
}

// Connects the client by the way asked (TCP-only or a UDP request) and waits
// until the server described what the client needs to read reports and holds
// `connected` clients.
void Connect(vrpn_Connection& server, VrpnTestClient& client, bool tcpOnly, int connected = 1) {
    if (tcpOnly) {
        ASSERT_TRUE(client.ConnectTcp(server.Port()));
    } else {
        ASSERT_TRUE(client.RequestConnection(server.Port()));
    }
    ASSERT_TRUE(PumpUntil([&] { server.mainloop(); }, client, [&] {
        return client.Connected() && client.ServerDescribedType("vrpn_Base pong_message") &&
               server.connectedCount() == connected;
    }));
}

struct TransportCase {
    const char* name;
    bool tcpOnly;
    bool clientWantsUdp;
    bool reportsOverUdp;
};

class VrpnTransport : public ::testing::TestWithParam<TransportCase> {};

TEST_P(VrpnTransport, CookiesDescriptionsPingPongAndPosQuatReports) {
    const TransportCase& c = GetParam();
    auto server = MakeServer();
    vrpn_RigidBody_Tracker tracker("Tracker0", server.get());
    ASSERT_TRUE(tracker.doing_okay());

    VrpnTestClient client;
    client.WantUdp(c.clientWantsUdp);
    Connect(*server, client, c.tcpOnly);
    EXPECT_TRUE(client.ServerDescribedSender("Tracker0"));
    EXPECT_TRUE(client.ServerDescribedType("vrpn_Tracker Pos_Quat"));

    client.Ping("Tracker0");
    ASSERT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] { return client.Pongs("Tracker0") == 1; }));

    const double position[3] = {1.25, -0.5, 3.0};
    const double quaternion[4] = {0.1, 0.2, 0.3, 0.927361849549570};
    tracker.SetTime(timeval{1700000000, 250000});
    tracker.SetPose(position, quaternion);
    tracker.mainloop();
    EXPECT_FALSE(tracker.PosePending());
    ASSERT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] { return !client.Reports().empty(); }));

    const VrpnTestClient::Report& report = client.Reports().front();
    EXPECT_EQ(report.sender, "Tracker0");
    EXPECT_EQ(report.sensor, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(report.pos[i], position[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(report.quat[i], quaternion[i]);
    EXPECT_EQ(report.time.tv_sec, 1700000000);
    EXPECT_EQ(report.time.tv_usec, 250000);
    EXPECT_EQ(report.overUdp, c.reportsOverUdp);

    // Nothing pending: the next loop sends no second report.
    tracker.mainloop();
    for (int i = 0; i < 5; ++i) {
        server->mainloop();
        client.Pump(5);
    }
    EXPECT_EQ(client.Reports().size(), 1u);
    EXPECT_EQ(client.Violations(), 0);
    EXPECT_TRUE(client.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, VrpnTransport,
    ::testing::Values(TransportCase{"RequestedTcp", false, false, false},
                      TransportCase{"RequestedWithUdpPort", false, true, true},
                      // A TCP-only connection ignores a UDP description.
                      TransportCase{"DirectTcpOnly", true, true, false}),
    [](const ::testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

TEST(VrpnConnection, TrackersMadeAfterTheClientConnectedAreDescribedAndManyReportsFitWholeDatagrams) {
    auto server = MakeServer();
    VrpnTestClient client;
    client.WantUdp(true);
    Connect(*server, client, false);
    // Until the server has read the client's UDP description it sends the
    // reports by TCP.
    ASSERT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] { return server->udpConnectedCount() == 1; }));

    // 40 reports of 88 bytes each need three datagrams of at most 1472 bytes;
    // the client reads at most 1480 bytes and counts cut messages.
    std::vector<std::unique_ptr<vrpn_RigidBody_Tracker>> trackers;
    for (int i = 0; i < 40; ++i) {
        trackers.push_back(std::make_unique<vrpn_RigidBody_Tracker>(("Body" + std::to_string(i)).c_str(),
                                                                    server.get()));
        const double position[3] = {double(i), 0.0, 0.0};
        const double quaternion[4] = {0.0, 0.0, 0.0, 1.0};
        trackers.back()->SetPose(position, quaternion);
    }
    // Descriptions go by TCP and may be overtaken by UDP data, which the
    // client then drops: the poses are sent again until all arrived.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (auto& tracker : trackers) {
                const double position[3] = {tracker->pos[0], 0.0, 0.0};
                const double quaternion[4] = {0.0, 0.0, 0.0, 1.0};
                tracker->SetPose(position, quaternion);
                tracker->mainloop();
            }
            server->mainloop();
        },
        client,
        [&] {
            for (int i = 0; i < 40; ++i)
                if (client.ReportsOf("Body" + std::to_string(i)).empty()) return false;
            return true;
        }));
    for (int i = 0; i < 40; ++i) {
        const auto reports = client.ReportsOf("Body" + std::to_string(i));
        EXPECT_EQ(reports.front().pos[0], double(i));
        EXPECT_TRUE(reports.front().overUdp);
    }
    EXPECT_EQ(client.Violations(), 0);
}

TEST(VrpnConnection, RefusesNamesItCannotDescribeAndMessagesOfUnknownIds) {
    auto server = MakeServer();
    EXPECT_EQ(server->register_sender(""), -1);
    EXPECT_EQ(server->register_sender(std::string(96, 'n').c_str()), -1);
    const int sender = server->register_sender(std::string(95, 'n').c_str());
    EXPECT_GE(sender, 0);
    EXPECT_EQ(server->register_sender(std::string(95, 'n').c_str()), sender);  // same name, same id
    const int type = server->register_message_type("vrpn_Tracker Pos_Quat");

    const char payload[64] = {};
    EXPECT_EQ(server->pack_message(64, timeval{}, type, sender, payload, vrpn_CONNECTION_LOW_LATENCY), 0);
    EXPECT_EQ(server->pack_message(64, timeval{}, type + 100, sender, payload, vrpn_CONNECTION_LOW_LATENCY), -1);
    EXPECT_EQ(server->pack_message(64, timeval{}, type, sender + 100, payload, vrpn_CONNECTION_LOW_LATENCY), -1);
    EXPECT_EQ(server->pack_message(64, timeval{}, -1, sender, payload, vrpn_CONNECTION_LOW_LATENCY), -1);

    vrpn_RigidBody_Tracker unnamed("", server.get());
    EXPECT_FALSE(unnamed.doing_okay());
}

// Requests that must not make the server connect anywhere.
TEST(VrpnConnection, ConnectsBackOnlyToTheRequestingAddressAndIgnoresBadRequests) {
    auto server = MakeServer();

    // A listener on another loopback address, named by a datagram that comes
    // from 127.0.0.1: a server that trusted the payload would connect there.
    const int bystander = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(bystander, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(bystander, 4), 0);
    ASSERT_EQ(getsockname(bystander, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int bystanderPort = ntohs(address.sin_port);

    const std::vector<std::string> requests = {
        "127.0.0.2 " + std::to_string(bystanderPort),  // not the sender's address
        "127.0.0.1 80",                                // port below 1024
        "127.0.0.1 70000",                             // port out of range
        "127.0.0.1;rm " + std::to_string(bystanderPort),
        "localhost 5000",  // a name, not the sender's address
        "127.0.0.1",
        "",
        std::string(400, '9'),  // longer than a request may be
    };
    for (const std::string& request : requests)
        ASSERT_TRUE(VrpnTestClient::SendDatagram(server->Port(), request.data(), request.size()));

    // A real client's request, sent twice, is answered once.
    VrpnTestClient client;
    ASSERT_TRUE(client.RequestConnection(server->Port()));
    ASSERT_TRUE(client.RequestConnection(server->Port()));
    ASSERT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] { return client.Connected(); }));
    for (int i = 0; i < 5; ++i) {
        server->mainloop();
        client.Pump(2);
    }
    EXPECT_EQ(server->endpointCount(), 1);
    EXPECT_EQ(server->connectedCount(), 1);

    // The datagrams were handled before the real request: had the server
    // connected to the bystander, the connection would be queued by now.
    const int flags = fcntl(bystander, F_GETFL, 0);
    fcntl(bystander, F_SETFL, flags | O_NONBLOCK);
    const int intruder = accept(bystander, nullptr, nullptr);
    EXPECT_LT(intruder, 0);
    if (intruder >= 0) close(intruder);
    close(bystander);
}

struct CookieCase {
    const char* name;
    std::string cookie;
    bool accepted;
};

std::string CookieOf(const std::string& text) {
    std::string cookie = text;
    cookie.resize(24, '\0');
    return cookie;
}

class VrpnCookie : public ::testing::TestWithParam<CookieCase> {};

TEST_P(VrpnCookie, MajorVersionAndLogModeDecide) {
    auto server = MakeServer();
    vrpn_RigidBody_Tracker tracker("Tracker0", server.get());
    VrpnTestClient client;
    client.SetCookie(GetParam().cookie);
    ASSERT_TRUE(client.ConnectTcp(server->Port()));
    if (GetParam().accepted) {
        // Accepted: the connection answers pings (a log request is not
        // followed, but the connection stays).
        ASSERT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] {
            return client.ServerDescribedSender("Tracker0") && client.ServerDescribedType("vrpn_Base pong_message");
        }));
        client.Ping("Tracker0");
        EXPECT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] { return client.Pongs("Tracker0") == 1; }));
    } else {
        EXPECT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] { return client.Closed(); }));
        EXPECT_EQ(server->endpointCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cookies, VrpnCookie,
    ::testing::Values(CookieCase{"Same", CookieOf("vrpn: ver. 07.38  0"), true},
                      CookieCase{"OtherMinor", CookieOf("vrpn: ver. 07.12  0"), true},
                      CookieCase{"LogRequestIgnored", CookieOf("vrpn: ver. 07.38  3"), true},
                      CookieCase{"OtherMajor", CookieOf("vrpn: ver. 08.38  0"), false},
                      CookieCase{"LogModeOutOfRange", CookieOf("vrpn: ver. 07.38  7"), false},
                      CookieCase{"NotVrpn", CookieOf("GET / HTTP/1.1\r\n\r\n"), false}),
    [](const ::testing::TestParamInfo<CookieCase>& info) { return std::string(info.param.name); });

// Messages after the cookies: the ones that break the framing or pass a bound
// end the connection; the rest are ignored and the connection goes on.
struct InputCase {
    const char* name;
    std::string bytes;
    bool dropped;
};

std::string Header(std::int32_t total, std::int32_t sender, std::int32_t type) {
    std::string header = VrpnTestClient::Frame(sender, type, "");
    const std::uint32_t big = htonl(static_cast<std::uint32_t>(total));
    header.replace(0, 4, reinterpret_cast<const char*>(&big), 4);
    return header;
}

std::string LongDescription() { return VrpnTestClient::Description(std::string(120, 'x')); }

std::string OverstatedDescription() {
    std::string payload = VrpnTestClient::Description("Tracker0");
    const std::uint32_t big = htonl(500u);
    payload.replace(0, 4, reinterpret_cast<const char*>(&big), 4);
    return payload;
}

std::string UnterminatedDescription() {
    std::string payload = VrpnTestClient::Description("Tracker0");
    payload.back() = 'X';
    return payload;
}

std::string LogDescription() {
    std::string payload(8, '\0');
    const std::uint32_t in = htonl(9u), out = htonl(10u);
    payload.replace(0, 4, reinterpret_cast<const char*>(&in), 4);
    payload.replace(4, 4, reinterpret_cast<const char*>(&out), 4);
    payload += std::string("/tmp/in.log") + '\0' + "/tmp/out.log" + '\0';
    return payload;
}

class VrpnInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(VrpnInput, IsBoundedAndRefusedWithoutHarm) {
    auto server = MakeServer();
    vrpn_RigidBody_Tracker tracker("Tracker0", server.get());
    VrpnTestClient client;
    Connect(*server, client, true);

    client.SendRaw(GetParam().bytes);
    if (GetParam().dropped) {
        ASSERT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] { return client.Closed(); }));
        EXPECT_EQ(server->endpointCount(), 0);
        // The server goes on serving others.
        VrpnTestClient next;
        Connect(*server, next, false);
        next.Ping("Tracker0");
        EXPECT_TRUE(PumpUntil([&] { server->mainloop(); }, next, [&] { return next.Pongs("Tracker0") == 1; }));
    } else {
        client.Ping("Tracker0");
        EXPECT_TRUE(PumpUntil([&] { server->mainloop(); }, client, [&] { return client.Pongs("Tracker0") == 1; }));
        EXPECT_TRUE(client.Connected());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, VrpnInput,
    ::testing::Values(
        InputCase{"LengthBelowHeader", Header(10, 0, 0), true},
        InputCase{"PayloadBeyondBound", Header(24 + 70000, 0, 0), true},
        InputCase{"NegativeLength", Header(-5, 0, 0), true},
        InputCase{"DescriptionOver100Bytes", VrpnTestClient::Frame(3, -1, LongDescription()), true},
        InputCase{"DescriptionLengthPastPayload", VrpnTestClient::Frame(3, -2, OverstatedDescription()), true},
        InputCase{"DescriptionWithoutTerminator", VrpnTestClient::Frame(3, -1, UnterminatedDescription()), true},
        InputCase{"RemoteIdBeyond2000", VrpnTestClient::Frame(2000, -1, VrpnTestClient::Description("x")), true},
        InputCase{"NegativeRemoteId", VrpnTestClient::Frame(-3, -2, VrpnTestClient::Description("x")), true},
        InputCase{"SystemTypeBelowMinus2000", VrpnTestClient::Frame(0, -2000, ""), true},
        InputCase{"LogRequestIgnored", VrpnTestClient::Frame(3, -4, LogDescription()), false},
        InputCase{"UnknownSystemType", VrpnTestClient::Frame(0, -7, "abc"), false},
        InputCase{"UnmappedUserType", VrpnTestClient::Frame(0, 55, std::string(1032, 't')), false},
        InputCase{"UdpDescriptionOnTcpOnly", VrpnTestClient::Frame(9999, -3, std::string("10.0.0.9") + '\0'),
                  false}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST(VrpnConnection, ServesAtMostSixteenClients) {
    auto server = MakeServer();
    std::vector<std::unique_ptr<VrpnTestClient>> clients;
    for (int i = 0; i < vrpn_Connection::kMaxEndpoints; ++i) {
        clients.push_back(std::make_unique<VrpnTestClient>());
        Connect(*server, *clients.back(), i % 2 == 0, i + 1);
    }
    EXPECT_EQ(server->connectedCount(), vrpn_Connection::kMaxEndpoints);

    VrpnTestClient late;
    ASSERT_TRUE(late.ConnectTcp(server->Port()));
    EXPECT_TRUE(PumpUntil([&] { server->mainloop(); }, late, [&] { return late.Closed(); }));
    VrpnTestClient requested;
    ASSERT_TRUE(requested.RequestConnection(server->Port()));
    for (int i = 0; i < 10; ++i) {
        server->mainloop();
        requested.Pump(2);
    }
    EXPECT_FALSE(requested.Connected());
    EXPECT_EQ(server->endpointCount(), vrpn_Connection::kMaxEndpoints);

    // A place freed is taken again.
    clients.pop_back();
    VrpnTestClient next;
    server->mainloop();  // sees the client leave
    EXPECT_EQ(server->endpointCount(), vrpn_Connection::kMaxEndpoints - 1);
    Connect(*server, next, false, vrpn_Connection::kMaxEndpoints);
}

// Many clients connecting at once, with nobody but the server's own thread serving: the listen
// queue holds the burst and every tick accepts all that wait (those past the sixteen places are
// closed at once), so no connect waits for the system's one-second retry of a dropped request.
TEST(VrpnConnection, ABurstOfConnectsCompletesWithoutTheRetryOfAFullListenQueue) {
    auto server = MakeServer();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server->Port()));
    constexpr int kBurst = 48;
    std::vector<pollfd> sockets;
    for (int i = 0; i < kBurst; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        ASSERT_TRUE(result == 0 || errno == EINPROGRESS);
        sockets.push_back({fd, POLLOUT, 0});
    }
    // Well inside the one second after which a dropped connection request is sent again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    std::vector<int> fds;
    int completed = 0;
    while (completed < kBurst && std::chrono::steady_clock::now() < end) {
        poll(sockets.data(), sockets.size(), 10);
        for (pollfd& entry : sockets) {
            if (entry.fd < 0 || entry.revents == 0) continue;
            // Connected: those past the places may already have been closed again.
            int error = -1;
            socklen_t length = sizeof(error);
            getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            EXPECT_TRUE(error == 0 || error == ECONNRESET) << std::strerror(error);
            ++completed;
            fds.push_back(entry.fd);
            entry.fd = -1;  // no longer polled
        }
    }
    EXPECT_EQ(completed, kBurst);
    for (const pollfd& entry : sockets)
        if (entry.fd >= 0) close(entry.fd);
    for (const int fd : fds) close(fd);
}

// Steps and pumps every client until done() holds or the limit has passed;
// true when done() held.
bool PumpAllUntil(std::chrono::milliseconds limit, const std::function<void()>& step,
                  const std::vector<VrpnTestClient*>& clients, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        step();
        for (VrpnTestClient* client : clients) client->Pump(1);
        if (done()) return true;
    }
    return false;
}

// Peers that send a valid cookie and then nothing whole (nothing, or half a
// message header), by both ways in. Nobody calls the server's mainloop here:
// its own thread serves. The silent peers fill the table, are dropped once
// their time to describe themselves has passed, and a new client then gets a
// place; the client connected before gets its reports all along.
TEST(VrpnConnection, SilentPeersAreDroppedAndCannotStarveOrLockOutClients) {
    auto server = MakeServer();
    const int port = server->Port();
    vrpn_RigidBody_Tracker tracker("Tracker0", server.get());
    int poses = 0;
    const auto sendPose = [&] {
        const double position[3] = {double(++poses), 0.0, 0.0};
        const double quaternion[4] = {0.0, 0.0, 0.0, 1.0};
        tracker.SetPose(position, quaternion);
        tracker.mainloop();  // packs the report; the connection's thread sends it
    };
    const auto nothing = [] {};
    constexpr std::chrono::milliseconds kSettle{5000};

    VrpnTestClient client;
    client.WantUdp(true);
    ASSERT_TRUE(client.RequestConnection(port));
    ASSERT_TRUE(PumpAllUntil(kSettle, sendPose, {&client}, [&] { return !client.Reports().empty(); }));

    const std::string halfHeader = VrpnTestClient::Frame(0, -1, VrpnTestClient::Description("Tracker0")).substr(0, 12);
    std::vector<std::unique_ptr<VrpnTestClient>> silent;
    std::vector<VrpnTestClient*> everyone = {&client};
    for (int i = 0; i < vrpn_Connection::kMaxEndpoints - 1; ++i) {
        silent.push_back(std::make_unique<VrpnTestClient>());
        VrpnTestClient& peer = *silent.back();
        everyone.push_back(&peer);
        peer.StaySilent(i % 4 < 2 ? "" : halfHeader);
        if (i % 2 == 0) {
            ASSERT_TRUE(peer.ConnectTcp(port));
        } else {
            ASSERT_TRUE(peer.RequestConnection(port));
        }
        // One at a time: the listener's backlog is 1.
        ASSERT_TRUE(PumpAllUntil(kSettle, nothing, everyone, [&] {
            return peer.Connected() && server->connectedCount() == i + 2;
        }));
    }
    EXPECT_EQ(server->endpointCount(), vrpn_Connection::kMaxEndpoints);
    VrpnTestClient refused;
    ASSERT_TRUE(refused.ConnectTcp(port));
    EXPECT_TRUE(PumpAllUntil(kSettle, nothing, {&refused}, [&] { return refused.Closed(); }));

    // Reports go on while the silent peers hold their places, and after.
    const std::size_t before = client.Reports().size();
    std::size_t whileHeld = 0;
    const auto allDropped = [&] {
        const auto closed = [](const std::unique_ptr<VrpnTestClient>& peer) { return peer->Closed(); };
        if (std::none_of(silent.begin(), silent.end(), closed)) whileHeld = client.Reports().size() - before;
        return std::all_of(silent.begin(), silent.end(), closed) && server->endpointCount() == 1;
    };
    ASSERT_TRUE(PumpAllUntil(vrpn_Connection::kStartupTimeout + kSettle, sendPose, everyone, allDropped));
    EXPECT_GT(whileHeld, 0u);
    EXPECT_TRUE(client.Connected());

    VrpnTestClient next;
    ASSERT_TRUE(next.RequestConnection(port));
    ASSERT_TRUE(PumpAllUntil(kSettle, sendPose, {&client, &next}, [&] {
        return !next.ReportsOf("Tracker0").empty() && next.ServerDescribedType("vrpn_Base pong_message");
    }));
    next.Ping("Tracker0");
    EXPECT_TRUE(PumpAllUntil(kSettle, nothing, {&next}, [&] { return next.Pongs("Tracker0") == 1; }));
    const std::size_t after = client.Reports().size();
    EXPECT_TRUE(PumpAllUntil(kSettle, sendPose, {&client}, [&] { return client.Reports().size() > after; }));
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.Violations() + next.Violations(), 0);
}

TEST(VrpnConnection, VersionTextAndServerNames) {
    EXPECT_STREQ(VrpnVersionString(), "07.38");
    // ":port" and "name:port" open that port; a port in use gives no server.
    auto first = MakeServer();
    const std::string name = "Tracker0@host:" + std::to_string(first->Port());
    EXPECT_EQ(vrpn_create_server_connection(name.c_str(), 3883), nullptr);
    std::unique_ptr<vrpn_Connection> second(vrpn_create_server_connection(":0", 3883));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->Port(), first->Port());
    EXPECT_NE(second->Serial(), first->Serial());
    // Ports outside 0..65535 (from a project file, say) bind nothing.
    EXPECT_FALSE(vrpn_Connection(70000).doing_okay());
    EXPECT_FALSE(vrpn_Connection(-1).doing_okay());
}

}  // namespace
