/*
 * Exercises the helper functions that the streaming code uses for addresses, timecodes,
 * Winsock-style error codes, tracing and UDP sockets. Text and number conversions run from tables
 * or fixed values, while the socket tests open real sockets on the loopback address and let the
 * system pick the ports. Two pieces of shared state link the tests to the helpers: errno, from
 * which error codes are taken, and the trace handler, through which TraceCapture collects messages
 * with their level. A capture must therefore exist before the call whose message is checked.
 */
#include "streaming/PelmarkHelper.h"

#include "tests/streaming/StreamingTestClient.h"
#include "tests/streaming/TraceCapture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using streaming_test::TraceCapture;
using streaming_test::UdpClient;

// Rejected forms include too few numbers, a number above 255, a sign, an empty part, letters, and
// a number too large for 32 bits.
TEST(PelmarkHelper, StringToLongAcceptsOnlyFourNumbersUpTo255) {
    const struct {
        const char* text;
        bool valid;
        unsigned char bytes[4];
    } cases[] = {
        {"10.0.0.1", true, {10, 0, 0, 1}},
        {"127.0.0.1", true, {127, 0, 0, 1}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"192.168.200.255", true, {192, 168, 200, 255}},
        {"1.2.3", false, {}},
        {"1.2.3.256", false, {}},
        {"-1.2.3.4", false, {}},
        {"1..2.3", false, {}},
        {"a.b.c.d", false, {}},
        {"", false, {}},
        {"99999999999.1.1.1", false, {}},
    };
    for (const auto& c : cases) {
        // A recognizable start value shows whether a rejected text leaves the output alone.
        unsigned long address = 0xdeadbeef;
        // The function takes a writable char*, so each literal is copied, including its
        // terminating zero.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        const int result = PelmarkHelper::IPAddress_StringToLong(text.data(), &address);
        if (!c.valid) {
            EXPECT_EQ(result, -1) << c.text;
            EXPECT_EQ(address, 0xdeadbeefu) << c.text << ": output touched";
            continue;
        }
        unsigned char bytes[4];
        // unsigned long has 64 bits on 64-bit Linux, so the value is narrowed first; the four
        // address bytes are then exactly what memcpy reads.
        const uint32_t stored = static_cast<uint32_t>(address);
        std::memcpy(bytes, &stored, 4);  // network order: first byte lowest in memory
        EXPECT_EQ(std::memcmp(bytes, c.bytes, 4), 0) << c.text;
        EXPECT_EQ(static_cast<uint32_t>(result), stored) << c.text;
    }
    EXPECT_EQ(PelmarkHelper::IPAddress_StringToLong(nullptr, nullptr), -1);
}

TEST(PelmarkHelper, LongToStringWritesDottedText) {
    // Sixteen bytes hold the longest dotted address, 15 characters, and its zero. The returned
    // length leaves the zero out.
    char text[16];
    EXPECT_EQ(PelmarkHelper::IPAddress_LongToString(inet_addr("127.0.0.1"), text), 9);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(PelmarkHelper::IPAddress_LongToString(inet_addr("255.254.253.252"), text), 15);
    EXPECT_STREQ(text, "255.254.253.252");
}

TEST(PelmarkHelper, TimecodeIsSplitAndWrittenWithZeros) {
    int hours, minutes, seconds, frames, subframe;
    // Each byte of the timecode is one field, hours in the highest: 0x01020304 is 1 h, 2 min, 3 s,
    // frame 4. The subframe comes as a separate argument and is passed through.
    EXPECT_TRUE(PelmarkHelper::DecodeTimecode(0x01020304, 7, &hours, &minutes, &seconds, &frames,
                                              &subframe));
    EXPECT_EQ(hours, 1);
    EXPECT_EQ(minutes, 2);
    EXPECT_EQ(seconds, 3);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(subframe, 7);

    char text[32];
    EXPECT_TRUE(PelmarkHelper::TimecodeStringify(0x01020304, 0, text, sizeof(text)));
    EXPECT_STREQ(text, "01:02:03:04.0");
    // 0x17, 0x3b, 0x3b and 0x1d are 23, 59, 59 and 29. Those four are padded to two digits, the
    // subframe is not.
    EXPECT_TRUE(PelmarkHelper::TimecodeStringify(0x173b3b1d, 12, text, sizeof(text)));
    EXPECT_STREQ(text, "23:59:59:29.12");
    // A small buffer is cut, never overrun.
    char small[6];
    std::memset(small, 'x', sizeof(small));
    // The function is told 5 of the 6 bytes, so four characters and a zero fit, and the last byte
    // stays as a guard. A cut text still counts as success.
    EXPECT_TRUE(PelmarkHelper::TimecodeStringify(0x01020304, 0, small, 5));
    EXPECT_STREQ(small, "01:0");
    EXPECT_EQ(small[5], 'x');
}

TEST(PelmarkHelper, SocketErrorNames) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {10004, "WSAEINTR"},
        {10009, "WSAEBADF"},
        {10013, "WSAEACCES"},
        {10014, "WSAEFAULT"},
        {10022, "WSAEINVAL"},
        {10024, "WSAEMFILE"},
        {10035, "WSAEWOULDBLOCK"},
        {10040, "WSAEMSGSIZE"},
        {10048, "WSAEADDRINUSE"},
        {10054, "WSAECONNRESET"},
        {10061, "WSAECONNREFUSED"},
        {10067, "WSAEPROCLIM"},
        {10071, "WSAEREMOTE"},
        {10091, "WSASYSNOTREADY"},
        {10093, "WSANOTINITIALISED"},
        {10101, "WSAEDISCON"},
        {10106, "WSAEPROVIDERFAILEDINIT"},
        {10108, "WSASERVICE_NOT_FOUND"},
        {10110, "WSA_E_NO_MORE"},
        {10112, "WSAEREFUSED"},
        {10000, "Unknown error"},
        {10072, "Unknown error"},
        {10094, "Unknown error"},
        {10113, "Unknown error"},
        {0, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const auto& c : cases) {
        // Exactly large enough for the longest name, WSAEPROVIDERFAILEDINIT, with 22 characters
        // and a zero.
        char text[23];
        PelmarkHelper::GetSocketError(c.code, text);
        EXPECT_STREQ(text, c.name) << c.code;
    }
    // Every listed code has a name of its own that fits the 23-byte buffer.
    std::vector<int> codes = {10004, 10009, 10013, 10014, 10022, 10024, 10091, 10092, 10093};
    for (int code = 10035; code <= 10071; ++code) codes.push_back(code);
    for (int code = 10101; code <= 10112; ++code) codes.push_back(code);
    // 9 single codes, 37 from 10035 to 10071 and 12 from 10101 to 10112.
    ASSERT_EQ(codes.size(), 58u);
    std::vector<std::string> names;
    for (int code : codes) {
        // Larger than the 23 bytes a caller provides, so that a name that is too long fails the
        // length check instead of overrunning the buffer.
        char text[64];
        PelmarkHelper::GetSocketError(code, text);
        EXPECT_LT(std::strlen(text), 23u) << code;
        EXPECT_NE(std::string(text), "Unknown error") << code;
        names.emplace_back(text);
    }
    // unique compares neighbours only, so the names must be sorted for it to find every duplicate.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST(PelmarkHelper, SocketErrorsMapOntoWinsockCodesAndReachTheTrace) {
    TraceCapture traces(3);
    const struct {
        int error;
        int code;
    } cases[] = {{EADDRINUSE, 10048}, {ECONNREFUSED, 10061}, {EWOULDBLOCK, 10035},
                 {EMSGSIZE, 10040},   {EBADF, 10009},        {EINVAL, 10022}};
    for (const auto& c : cases) {
        // ProcessSocketError takes no argument and reads errno, so errno is set directly before
        // the call.
        errno = c.error;
        EXPECT_EQ(PelmarkHelper::ProcessSocketError(), c.code);
        EXPECT_EQ(errno, c.error) << "errno must survive for the caller";
    }
    EXPECT_TRUE(traces.Contains(3, "Socket error 10048: WSAEADDRINUSE"));
    EXPECT_TRUE(traces.Contains(3, "Socket error 10061: WSAECONNREFUSED"));
}

TEST(PelmarkHelper, TraceReachesTheHandlerOnlyUpToTheVerbosityLevel) {
    TraceCapture traces(2);
    char low[] = "low", high[] = "high";
    PelmarkHelper::TraceMessage(1, low);
    PelmarkHelper::TraceMessage(2, low);
    PelmarkHelper::TraceMessage(3, high);
    // With the level at 2, messages of level 1 and 2 pass and the one of level 3 is dropped; the
    // level itself is included.
    EXPECT_EQ(traces.Texts(), (std::vector<std::pair<int, std::string>>{{1, "low"}, {2, "low"}}));
    PelmarkHelper::SetErrorMsgHandlerFunc(nullptr);
    PelmarkHelper::TraceMessage(1, low);  // no handler: nothing, and no crash
    EXPECT_EQ(traces.Texts().size(), 2u);
}

TEST(PelmarkHelper, InvalidSocketSendsNothing) {
    char data[] = "data";
    in_addr loopback{};
    loopback.s_addr = inet_addr("127.0.0.1");
    // An invalid socket yields 0, meaning nothing was sent, whereas a send that fails on a real
    // socket yields -1.
    EXPECT_EQ(PelmarkHelper::SendToAddress(kPelmarkInvalidSocket, 9, loopback, data, 4), 0);
    EXPECT_EQ(PelmarkHelper::Broadcast(kPelmarkInvalidSocket, 9, data, 4), 0);
}

TEST(PelmarkHelper, SocketsBindSendAndReportFailures) {
    UdpClient receiver;
    ASSERT_TRUE(receiver.Valid());
    // Port 0 lets the system choose a free port, so the test cannot clash with a running program.
    const unsigned long long sender =
        PelmarkHelper::CreateSocketForBroadcasting(inet_addr("127.0.0.1"), 0);
    ASSERT_NE(sender, kPelmarkInvalidSocket);
    int broadcast = 0, buffer = 0;
    socklen_t length = sizeof(int);
    getsockopt(static_cast<int>(sender), SOL_SOCKET, SO_BROADCAST, &broadcast, &length);
    EXPECT_EQ(broadcast, 1);
    getsockopt(static_cast<int>(sender), SOL_SOCKET, SO_SNDBUF, &buffer, &length);
    // The size is only required to be positive, because the kernel adjusts the buffer size a
    // program asks for.
    EXPECT_GT(buffer, 0);

    char data[] = "hello";
    in_addr loopback{};
    loopback.s_addr = inet_addr("127.0.0.1");
    EXPECT_EQ(PelmarkHelper::SendToAddress(sender, receiver.Port(), loopback, data, 5), 5);
    EXPECT_EQ(receiver.Receive(), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));

    // A datagram too large for UDP fails with a traced error.
    TraceCapture traces(3);
    // An IPv4 UDP datagram carries at most 65507 bytes of data, so 70000 is refused with EMSGSIZE,
    // which maps to 10040.
    std::vector<char> huge(70000, 'x');
    EXPECT_EQ(PelmarkHelper::SendToAddress(sender, receiver.Port(), loopback, huge.data(),
                                           static_cast<int>(huge.size())),
              -1);
    EXPECT_TRUE(traces.Contains(3, "Socket error 10040: WSAEMSGSIZE"));
    close(static_cast<int>(sender));

    // A port held without address reuse cannot be bound: invalid socket, traced, errno kept.
    UdpClient holder;
    // Cleared so that the EADDRINUSE found below can only come from this call.
    errno = 0;
    EXPECT_EQ(PelmarkHelper::CreateUDPSocket(inet_addr("127.0.0.1"), holder.Port()),
              kPelmarkInvalidSocket);
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_TRUE(traces.Contains(3, "Socket error 10048: WSAEADDRINUSE"));

    // Two of our own sockets share a port (address reuse is on).
    const unsigned long long a = PelmarkHelper::CreateUDPSocket(inet_addr("127.0.0.1"), 0);
    ASSERT_NE(a, kPelmarkInvalidSocket);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof(bound);
    // The first socket was bound to port 0, so the port it really got has to be asked for. It
    // comes back in network order, while the helper takes host order, hence ntohs.
    getsockname(static_cast<int>(a), reinterpret_cast<sockaddr*>(&bound), &boundLength);
    const unsigned long long b =
        PelmarkHelper::CreateUDPSocket(inet_addr("127.0.0.1"), ntohs(bound.sin_port));
    EXPECT_NE(b, kPelmarkInvalidSocket);
    close(static_cast<int>(a));
    // The check on b lets the test go on after a failure, so b may be invalid here.
    if (b != kPelmarkInvalidSocket) close(static_cast<int>(b));
}

TEST(PelmarkHelper, StringToAddrResolvesLoopbackAndRejectsOtherText) {
    in_addr address{};
    char empty[] = "";
    // Empty text is not an error: the call returns 0 and stores INADDR_NONE. Callers that must
    // tell the two apart have to look at the address, not just at the result.
    EXPECT_EQ(PelmarkHelper::IPAddress_StringToAddr(empty, &address), 0);
    EXPECT_EQ(address.s_addr, INADDR_NONE);
    EXPECT_EQ(PelmarkHelper::IPAddress_StringToAddr(nullptr, &address), 0);

    char loopback[] = "127.0.0.1";
    address.s_addr = 0;
    EXPECT_EQ(PelmarkHelper::IPAddress_StringToAddr(loopback, &address), 0);
    EXPECT_EQ(address.s_addr, inet_addr("127.0.0.1"));

    TraceCapture traces(1);
    char text[] = "not an address";
    // A start value that no successful lookup here would leave, to show that a failure does not
    // write the output.
    address.s_addr = 5;
    EXPECT_EQ(PelmarkHelper::IPAddress_StringToAddr(text, &address), -1);
    EXPECT_EQ(address.s_addr, 5u);
    EXPECT_TRUE(traces.Contains(1, "[HELPER] GetHostByAddr failed. Error #: 10022\n"));
}

TEST(PelmarkHelper, LocalAddressesExcludeLoopbackAndRespectTheCount) {
    unsigned long addresses[16];
    const int all = PelmarkHelper::GetLocalIPAddresses(addresses, 16);
    // Zero is a valid answer, for a machine or network namespace that has only the loopback
    // interface.
    ASSERT_GE(all, 0);
    for (int i = 0; i < all; ++i)
        EXPECT_NE(addresses[i] & 0xff, 127u) << "loopback address listed at " << i;
    EXPECT_EQ(PelmarkHelper::GetLocalIPAddresses(addresses, 0), 0);
    if (all > 0) {
        unsigned long first = 0;
        EXPECT_EQ(PelmarkHelper::GetLocalIPAddresses(&first, 1), 1);
        // Assumes that two calls in a row list the addresses in the same order; a smaller count
        // just ends the list earlier.
        EXPECT_EQ(first, addresses[0]);
    }
}

TEST(PelmarkHelper, VersionBytes) {
    // Filled with nines so that the two expected zeros prove that all four bytes are written.
    unsigned char version[4] = {9, 9, 9, 9};
    EXPECT_EQ(PelmarkHelper::PelmarkVersion(version), 0);
    EXPECT_EQ(std::vector<unsigned char>(version, version + 4),
              (std::vector<unsigned char>{2, 4, 0, 0}));
}

}  // namespace
