/*
 * Checks the XML texts that announce a capture's start and stop, first as plain strings and then
 * as UDP datagrams sent by a real application core. The sending tests share a fixture that makes a
 * take in its own folder, finds a free command port and keeps a receiving socket bound there. Each
 * test must then choose the port and interface before it broadcasts, because those settings open
 * the sending socket. Expected datagrams are built with the same text functions that the string
 * tests compare with literal XML.
 */
#include "app/outputs/CaptureBroadcast.h"

#include "app/core/StatusEventManager.h"
#include "app/core/cAppCore.h"
#include "app/outputs/cStreamingService.h"
#include "core/Timecode.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/streaming/NetworkSandbox.h"
#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;
// Broadcasts and the fixed ports stay inside a network namespace of this
// program's own when one can be made.
::testing::Environment* const kSandbox =
    ::testing::AddGlobalTestEnvironment(new streaming_test::NetworkSandboxEnvironment);

// ---- the texts ----

struct EscapeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters gtest accepts there.
    const char* name;
    std::string text;
    // Counted in bytes of the escaped result, not of the input.
    std::size_t limit;
    std::string expected;
};

class EscapeCases : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeCases, EscapesAndBounds) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(CaptureBroadcast::EscapeValue(c.text, c.limit), c.expected);
}

// A quote becomes the six bytes of &quot;, so abc and a quote need 3 + 6 = 9 bytes: a limit of 8
// leaves abc, while 9 keeps the entity and drops the d after it. The three-byte sequence after ab
// would end at byte 5, past its limit of 4, so it goes as a whole. In Controls, tab, newline and
// carriage return become numeric entities, while bytes 01 and 7F vanish.
INSTANTIATE_TEST_SUITE_P(
    Table, EscapeCases,
    ::testing::Values(
        EscapeCase{"Plain", "Take 2024-01-02", 100, "Take 2024-01-02"},
        EscapeCase{"Quote", "Walk \"fast\"", 100, "Walk &quot;fast&quot;"},
        EscapeCase{"AllMarkup", "a<b>&'c'", 100, "a&lt;b&gt;&amp;&apos;c&apos;"},
        EscapeCase{"Controls", std::string("a\tb\nc\rd\x01" "e\x7f" "f", 11), 100, "a&#9;b&#10;c&#13;def"},
        EscapeCase{"Utf8Kept", "Gr\xC3\xBC\xC3\x9F" "e", 100, "Gr\xC3\xBC\xC3\x9F" "e"},
        // Cut at the bound, never inside an entity or a UTF-8 sequence.
        EscapeCase{"CutBeforeEntity", "abc\"", 8, "abc"},
        EscapeCase{"CutAfterEntity", "abc\"d", 9, "abc&quot;"},
        EscapeCase{"CutBeforeSequence", "ab\xE2\x82\xAC", 4, "ab"},
        EscapeCase{"CutAtLimit", std::string(5000, 'x'), CaptureBroadcast::kMaxValueBytes,
                   std::string(CaptureBroadcast::kMaxValueBytes, 'x')}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(CaptureTexts, StartAndStopElements) {
    EXPECT_EQ(CaptureBroadcast::StartText("Take \"1\"", "/data/Day <1>/", "01:02:03:04.05"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><CaptureStart><Name VALUE=\"Take &quot;1&quot;\"/>"
              "<Notes VALUE=\"\"/><Description VALUE=\"\"/><DatabasePath VALUE=\"/data/Day &lt;1&gt;/\"/>"
              "<PacketID VALUE=\"0\"/><TimeCode VALUE=\"01:02:03:04.05\"/></CaptureStart>");
    // An empty timecode still yields its element, with an empty value.
    EXPECT_EQ(CaptureBroadcast::StopText("T", ""),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><CaptureStop><Name VALUE=\"T\"/>"
              "<TimeCode VALUE=\"\"/></CaptureStop>");
    // Whatever the values, one text stays well inside a datagram.
    EXPECT_LT(CaptureBroadcast::StartText(std::string(100000, '&'), std::string(100000, '<'), "x").size(),
              3 * CaptureBroadcast::kMaxValueBytes + 300);
}

// ---- sending ----

struct Socket {
    // Negative means no descriptor, as after a failed bind, and the destructor then closes
    // nothing.
    int fd = -1;
    Socket() = default;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor twice, so ownership moves by unique_ptr instead.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// A UDP socket bound to address:port (port 0: any free one), without
// SO_REUSEADDR; -1 when the bind fails.
int BoundSocket(std::uint32_t address, int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // The address arrives in network byte order already; only the port is converted here.
    at.sin_addr.s_addr = address;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel which port a bind to port 0 received. For a failed socket the zeroed address
// stays as it was and the result is 0, which SetUp rejects.
int PortOf(int fd) {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

struct Datagram {
    std::string bytes;
    int fromPort = 0;
};

// The next datagram within two seconds; empty when none came.
Datagram Receive(int fd) {
    pollfd wait{fd, POLLIN, 0};
    Datagram d;
    if (::poll(&wait, 1, 2000) != 1) return d;
    // Larger than the biggest UDP payload, so no datagram is cut short.
    char buffer[65536];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n > 0) d.bytes.assign(buffer, static_cast<std::size_t>(n));
    d.fromPort = ntohs(from.sin_port);
    return d;
}

// In network byte order, as sockaddr_in wants it.
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

class CaptureBroadcastTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A data folder of its own: the take file an earlier test saved would
        // give this take another name.
        ASSERT_TRUE(core->TakeManager()->SetDataFolder(MoCapCore::FilePath(folder.Path() + "/")));
        take = core->TakeManager()->CreateTake("Walk", true);
        ASSERT_NE(take, nullptr);
        // A command port whose port + 2 is free too.
        for (int attempt = 0; attempt < 50 && commandPort == 0; ++attempt) {
            // The candidate stays bound while its partner is probed and, if accepted, becomes the
            // receiver, so the command port is never let go. With port 40000 the probe tries 40002
            // and closes at the end of the pass, leaving that port for the core to bind. The upper
            // limit keeps port + 2 within 16 bits.
            auto candidate = std::make_unique<Socket>(BoundSocket(kLoopback, 0));
            const int port = PortOf(candidate->fd);
            const Socket probe(BoundSocket(kLoopback, port + 2));
            if (port > 0 && port < 65000 && probe.fd >= 0) {
                receiver = std::move(candidate);
                commandPort = port;
            }
        }
        ASSERT_NE(commandPort, 0);
        core->SetCaptureBroadcastAddress(kLoopback);
    }
    std::string SessionFolder() const {
        const MoCapCore::Session* session = core->TakeManager()->FindSessionByID(take->SessionID());
        return session ? session->FolderPath().DirectoryString() : std::string();
    }
    // The command port first: the default one's port + 2 may be taken here.
    void UseLoopback() {
        core->Streaming().SetStreamingCommandPort(commandPort);
        core->Streaming().SetStreamingInterface(kLoopback);
    }
    std::vector<Fennick::StatusEvent> BroadcastErrors() {
        std::vector<Fennick::StatusEvent> all, found;
        core->StatusEventManager()->CopyAllEvents(all);
        for (const Fennick::StatusEvent& event : all)
            if (event.message == "Broadcast Error") found.push_back(event);
        return found;
    }

    // Members are destroyed in reverse order, so the core goes before the camera manager and the
    // folder holding its data.
    TarvexTest::TempFolder folder{"tarvex-broadcast"};
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    MoCapCore::Take* take = nullptr;
    std::unique_ptr<Socket> receiver;
    // Zero until SetUp finds a usable pair, which also ends its search.
    int commandPort = 0;
};

TEST_F(CaptureBroadcastTest, StartAndStopReachTheCommandPortFromPortPlusTwo) {
    UseLoopback();
    CameraLibrary::Timecode timecode;
    // Five different values, so that swapped fields would show in the text.
    timecode.hours = 1;
    timecode.minutes = 2;
    timecode.seconds = 3;
    timecode.frames = 4;
    timecode.subframe = 5;
    timecode.valid = 1;

    const std::string start = CaptureBroadcast::StartText("Walk", SessionFolder(), "01:02:03:04.05");
    // The returned count includes the terminating NUL, which is sent as part of the datagram.
    EXPECT_EQ(core->BroadcastCaptureStart(timecode), static_cast<int>(start.size() + 1));
    Datagram d = Receive(receiver->fd);
    EXPECT_EQ(d.bytes, start + '\0');
    EXPECT_EQ(d.fromPort, commandPort + 2);
    // SessionFolder gives an empty string when no session is found; without this check, an empty
    // path on both sides would pass the comparison above.
    EXPECT_FALSE(SessionFolder().empty());

    // Live, but no synchronisation telemetry: no stop timecode.
    EXPECT_GT(core->BroadcastCaptureStop(), 0);
    d = Receive(receiver->fd);
    EXPECT_EQ(d.bytes, CaptureBroadcast::StopText("Walk", "") + '\0');
    EXPECT_TRUE(BroadcastErrors().empty());
}

TEST_F(CaptureBroadcastTest, AFailedSocketIsReportedAndTriedAgain) {
    auto blocker = std::make_unique<Socket>(BoundSocket(kLoopback, commandPort + 2));
    ASSERT_GE(blocker->fd, 0);
    UseLoopback();  // each setter reopens the socket: the port is taken

    const std::vector<Fennick::StatusEvent> errors = BroadcastErrors();
    // Keeps the loop below from passing on an empty list.
    ASSERT_FALSE(errors.empty());
    // The detail carries the Winsock number and name for an address in use, although the sockets
    // here are POSIX ones.
    for (const Fennick::StatusEvent& error : errors) EXPECT_EQ(error.detail, "Socket error 10048: WSAEADDRINUSE");
    EXPECT_EQ(core->BroadcastCaptureStop(), 0);  // tried again, still taken
    // Waits out the full two seconds, since nothing is due to arrive.
    EXPECT_EQ(Receive(receiver->fd).bytes, "");

    // Closing the blocker frees the port. No setter is called after this, so the next stop must
    // open the socket by itself.
    blocker.reset();
    EXPECT_GT(core->BroadcastCaptureStop(), 0);
    const Datagram d = Receive(receiver->fd);
    EXPECT_EQ(d.bytes, CaptureBroadcast::StopText("Walk", "") + '\0');
    EXPECT_EQ(d.fromPort, commandPort + 2);
}

// With the ports and address of the defaults: the socket on 1512, the texts
// to 255.255.255.255:1510.
TEST_F(CaptureBroadcastTest, DefaultsBroadcastToThePortsOfTheStreamingService) {
    REQUIRE_NETWORK_SANDBOX();
    // Replaces the loopback address from SetUp; all ones reads the same in either byte order.
    core->SetCaptureBroadcastAddress(0xFFFFFFFFu);
    ASSERT_EQ(core->Streaming().Settings().commandPort, 1510);
    const Socket listener(BoundSocket(htonl(INADDR_ANY), 1510));
    ASSERT_GE(listener.fd, 0);
    // The limited broadcast leaves through the interface of the bound
    // address: the namespace has only loopback.
    core->Streaming().SetStreamingInterface(kLoopback);

    // Left at its defaults, which the start text shows as all zeros.
    CameraLibrary::Timecode timecode;
    EXPECT_GT(core->BroadcastCaptureStart(timecode), 0);
    const Datagram d = Receive(listener.fd);
    EXPECT_EQ(d.bytes, CaptureBroadcast::StartText("Walk", SessionFolder(), "00:00:00:00.00") + '\0');
    EXPECT_EQ(d.fromPort, 1512);
}

}  // namespace
