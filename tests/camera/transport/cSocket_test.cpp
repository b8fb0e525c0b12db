/*
 * Exercises cSocket on real sockets, together with address lookup and the port allocator. Tests
 * that bind take an address from TestSubnet with a last octet of their own and ask for port 0, so
 * the system picks a free port; getsockname reads it back where a peer has to reach it. The timing
 * tests run against the steady clock and leave slack in their limits.
 */
#include "camera/transport/cSocket.h"

#include "camera/transport/cPortAuthority.h"
#include "tests/camera/transport/EthernetTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace CameraLibrary;

namespace {

TEST(cSocket, CallsWithoutASocketFailQuietly) {
    cSocket socket;
    char buffer[16];
    const sockaddr_in to = MakeSocketAddress("127.0.0.1", 9);
    EXPECT_FALSE(socket.IsValid());
    EXPECT_EQ(socket.SendTo("x", 1, to), 0);
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof(buffer), nullptr, 1), 0);
    EXPECT_EQ(socket.Bind(to), -1);
    EXPECT_EQ(socket.SendText(""), 0);
    socket.Close();  // never created: nothing happens
    socket.Close();
}

TEST(cSocket, CloseTwiceClosesOnce) {
    cSocket socket;
    ASSERT_TRUE(socket.Create(SOCK_DGRAM, IPPROTO_UDP));
    socket.Close();
    EXPECT_FALSE(socket.IsValid());
    // A descriptor opened now may get the same number; a second Close must
    // leave it alone.
    cSocket other;
    // POSIX hands out the lowest free descriptor number, so this socket normally gets the one just
    // closed.
    ASSERT_TRUE(other.Create(SOCK_DGRAM, IPPROTO_UDP));
    socket.Close();
    // Setting an option fails on a closed descriptor, so 0 shows that this socket is still open.
    EXPECT_EQ(other.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1), 0);
}

TEST(cSocket, ReceiveFromTimesOutAfterItsSeconds) {
    const std::string address = TarvexTest::TestSubnet() + ".9";
    cSocket socket;
    ASSERT_TRUE(socket.Create(SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_EQ(socket.Bind(MakeSocketAddress(address.c_str(), 0)), 0);
    char buffer[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof(buffer), nullptr, 1), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower limit lies a little under the requested second to tolerate timer rounding.
    EXPECT_GE(seconds, 0.95);
    EXPECT_LT(seconds, 2.0);
}

TEST(cSocket, DatagramRoundTripKeepsLengthAndSender) {
    const std::string subnet = TarvexTest::TestSubnet();
    cSocket a, b;
    ASSERT_TRUE(a.Create(SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_TRUE(b.Create(SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_EQ(a.Bind(MakeSocketAddress((subnet + ".11").c_str(), 0)), 0);
    ASSERT_EQ(b.Bind(MakeSocketAddress((subnet + ".12").c_str(), 0)), 0);
    sockaddr_in bAddress{};
    socklen_t length = sizeof(bAddress);
    ::getsockname(b.Handle(), reinterpret_cast<sockaddr*>(&bAddress), &length);

    const unsigned char payload[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(a.SendTo(payload, 5, bAddress), 5);
    unsigned char buffer[3];  // smaller than the datagram: only what fits
    sockaddr_in sender{};
    // UDP drops the part of a datagram that does not fit, so bytes 4 and 5 are lost, not kept for
    // the next receive.
    EXPECT_EQ(b.ReceiveFrom(buffer, sizeof(buffer), &sender, 1), 3);
    EXPECT_EQ(std::memcmp(buffer, payload, 3), 0);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
    EXPECT_EQ(std::string(text), subnet + ".11");
}

TEST(cSocket, ShutdownWakesAWaitingReceive) {
    cSocket socket;
    ASSERT_TRUE(socket.Create(SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_EQ(socket.Bind(MakeSocketAddress((TarvexTest::TestSubnet() + ".13").c_str(), 0)), 0);
    const auto start = std::chrono::steady_clock::now();
    // Left alone, this receive would wait 30 seconds; finishing within 5 shows that Shutdown woke
    // it.
    std::thread waiter([&] {
        char buffer[8];
        EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof(buffer), nullptr, 30), 0);
    });
    // Gives the thread time to block in the receive before the shutdown comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket.Shutdown();
    waiter.join();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

TEST(cSocket, StreamSendTextSendsEveryByte) {
    const std::string address = TarvexTest::TestSubnet() + ".14";
    cSocket listener, client, server;
    ASSERT_TRUE(listener.Create(SOCK_STREAM, IPPROTO_TCP));
    ASSERT_EQ(listener.Bind(MakeSocketAddress(address.c_str(), 0)), 0);
    ASSERT_EQ(listener.Listen(), 0);
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    ::getsockname(listener.Handle(), reinterpret_cast<sockaddr*>(&bound), &length);
    ASSERT_TRUE(client.Create(SOCK_STREAM, IPPROTO_TCP));
    // Connect completes against the listen backlog, so one thread can connect first and accept
    // afterwards.
    ASSERT_EQ(client.Connect(bound), 0);
    ASSERT_TRUE(listener.Accept(server, nullptr));

    const std::string text(100000, 'k');
    // A send this large can fill the socket buffers and block until the peer reads, so it runs on
    // its own thread. Closing the client afterwards ends the receive loop with 0.
    std::thread sender([&] { EXPECT_EQ(client.SendText(text.c_str()), 100000); client.Close(); });
    std::string received;
    char buffer[4096];
    int n;
    while ((n = server.Receive(buffer, sizeof(buffer))) > 0) received.append(buffer, n);
    sender.join();
    EXPECT_EQ(n, 0);  // orderly close
    EXPECT_EQ(received, text);
}

TEST(ResolveAddress, NamesAndFailures) {
    const sockaddr_in none = ResolveAddress(nullptr, 12010);
    EXPECT_EQ(ntohl(none.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(none.sin_port), 12010);
    // Only the top byte is compared, because every 127.x.x.x address is loopback.
    EXPECT_EQ(ntohl(ResolveAddress("localhost", 1).sin_addr.s_addr) >> 24, 127u);
    // The .invalid domain is reserved and does not resolve. INADDR_NONE has all bits set, so byte
    // order does not matter here.
    EXPECT_EQ(ResolveAddress("no-such-host.invalid", 1).sin_addr.s_addr, INADDR_NONE);
}

TEST(cPortAuthority, HandsOutEachPortOnceInOrder) {
    cPortAuthority* authority = cPortAuthority::Instance();
    // The authority is shared through Instance, so this value requires that nothing earlier in the
    // process took a port.
    EXPECT_EQ(authority->AllocatePort(), 13100);
    EXPECT_EQ(authority->AllocatePort(), 13101);
    authority->SetNextPort(65535);
    EXPECT_EQ(authority->AllocatePort(), 65535);
    EXPECT_EQ(authority->AllocatePort(), 13100);  // wraps instead of leaving the port range
}

}  // namespace
