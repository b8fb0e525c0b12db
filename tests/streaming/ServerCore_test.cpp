/*
 * Starts a ServerCore or UnicastServerCore, talks to it over loopback UDP and checks reply bytes,
 * return codes, traces and the stored client version. The CommandListener tests run once per kind
 * of core, on a fixture that starts the core on two freshly picked ports. Request handlers run on
 * the listener's thread and share mutex-guarded records with the test through the user data
 * pointer. Those records are locals of the test, so the listener has to be stopped before they go
 * out of scope. The multicast tests build their own core and join the group before Initialize,
 * because the start itself sends an announcement.
 */
#include "streaming/ServerCore.h"

#include "streaming/UnicastServerCore.h"
#include "tests/streaming/NetworkSandbox.h"
#include "tests/streaming/StreamingTestClient.h"
#include "tests/streaming/TraceCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>

namespace {

using streaming_test::Bytes;
using streaming_test::ExpectedPingResponse;
using streaming_test::FreeUdpPort;
using streaming_test::Message;
using streaming_test::MulticastReceiver;
using streaming_test::Ping;
using streaming_test::SenderRecord;
using streaming_test::UdpClient;

// The variable exists for its initializer: environments must be registered before RUN_ALL_TESTS,
// and static initialization runs earlier than that. GoogleTest takes ownership of the object, so
// nothing here deletes it.
const ::testing::Environment* const kSandbox =
    ::testing::AddGlobalTestEnvironment(new streaming_test::NetworkSandboxEnvironment);

// The group a core uses until SetMulticastAddress is called; the default-ports test expects
// GetSocketInfo to return this exact text.
constexpr char kGroup[] = "239.255.42.99";

// The refusal reply is a bare header, id 100 and byte count 0, so the bytes on the wire are 64 00
// 00 00.
std::vector<uint8_t> Unrecognized() {
    return Message(100, Bytes());
}

bool SameVersion(Streaming::ClientVersion v, int a, int b, int c, int d) {
    return v.versionMajor == a && v.versionMinor == b && v.build == c && v.revision == d;
}

// --- behaviour of the command listener, the same in both kinds of core --------------------------

enum class Kind { kMulticast, kUnicast };

// Holds either kind of core through a ServerCore pointer, so one set of test bodies can require
// the same behaviour of both.
class CommandListener : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::kMulticast) REQUIRE_NETWORK_SANDBOX();
        core_ = GetParam() == Kind::kMulticast ? std::make_unique<ServerCore>()
                                               : std::make_unique<UnicastServerCore>();
        // The ports are probed and released again, not reserved, so another process could take one
        // before Initialize binds it. The failure message prints both for that reason.
        commandPort_ = FreeUdpPort();
        dataPort_ = FreeUdpPort();
        ASSERT_EQ(core_->Initialize("127.0.0.1", commandPort_, dataPort_), 0)
            << "ports " << commandPort_ << "/" << dataPort_;
        ASSERT_TRUE(client_.Valid());
    }
    void TearDown() override {
        // TearDown also runs when SetUp ended early, and core_ may still be null then. Tests that
        // stopped the core themselves come through here too, so a second Uninitialize must do no
        // harm.
        if (core_) core_->Uninitialize();
    }

    std::unique_ptr<ServerCore> core_;
    // Host byte order; UdpClient::SendTo converts when it fills in the address.
    uint16_t commandPort_ = 0, dataPort_ = 0;
    UdpClient client_;
};

TEST_P(CommandListener, PingIsAnsweredAndOnlyPelmarkClientsSetTheVersion) {
    // Another program's ping: answered, version unchanged.
    EXPECT_EQ(client_.Ask(commandPort_, Ping("OtherProgram", {3, 0, 0, 0})),
              ExpectedPingResponse());
    EXPECT_TRUE(SameVersion(core_->ClientVersion(), 0, 0, 0, 0));

    // The version comes from the application-version bytes of the sender record.
    EXPECT_EQ(client_.Ask(commandPort_, Ping("PelmarkLib", {2, 1, 7, 9}, {9, 9, 9, 9})),
              ExpectedPingResponse());
    EXPECT_TRUE(SameVersion(core_->ClientVersion(), 2, 1, 7, 9));

    // Any message carrying the name sets it, not only a ping.
    EXPECT_EQ(client_.Ask(commandPort_,
                          Message(4, SenderRecord("PelmarkLib", {1, 5, 0, 0}, {2, 4, 0, 0}))),
              Unrecognized());
    EXPECT_TRUE(SameVersion(core_->ClientVersion(), 1, 5, 0, 0));

    // A name that merely begins with it does not.
    EXPECT_TRUE(client_.Ask(commandPort_, Ping("PelmarkLibX", {3, 3, 3, 3})));
    EXPECT_TRUE(SameVersion(core_->ClientVersion(), 1, 5, 0, 0));
}

TEST_P(CommandListener, WithoutHandlerEveryOtherMessageIsUnrecognized) {
    // A text request, an empty payload and an id used nowhere else here: with no handler set, the
    // three must get the same reply.
    const std::vector<uint8_t> requests[] = {
        Message(2, Bytes().Str("UnitsToMillimeters")),
        Message(4, Bytes()),
        Message(77, Bytes().I32(5)),
    };
    for (const auto& request : requests)
        EXPECT_EQ(client_.Ask(commandPort_, request), Unrecognized());
}

// Written on the listener's thread. The test reads it without the lock, but only after
// Uninitialize has ended that thread.
struct HandlerLog {
    std::mutex lock;
    void* userData = nullptr;
    std::vector<int> ids;
};

// Returning 1 has the filled reply sent; returning 0 leaves the answer to the core, whatever was
// written into the reply.
int AnsweringHandler(sPacket* request, sPacket* reply, void* userData) {
    auto* log = static_cast<HandlerLog*>(userData);
    {
        std::lock_guard<std::mutex> guard(log->lock);
        log->userData = userData;
        log->ids.push_back(request->messageId);
    }
    // strcmp relies on a NUL in the payload. MalformedDatagramsAreReadOnlyWithinWhatArrived checks
    // that the handler gets one even if the sender left it out.
    if (request->messageId == 2 &&
        std::strcmp(reinterpret_cast<char*>(request->payload), "UnitsToMillimeters") == 0) {
        const float factor = 1000.0f;
        reply->messageId = 3;
        // Counts the payload alone, so the datagram is 8 bytes long with its 4-byte header.
        reply->byteCount = 4;
        std::memcpy(reply->payload, &factor, 4);
        return 1;
    }
    // Declines everything else after scribbling on the reply.
    reply->messageId = 55;
    reply->byteCount = 3;
    return 0;
}

TEST_P(CommandListener, HandlerAnswersOrDeclines) {
    HandlerLog log;
    core_->SetRequestHandler(&AnsweringHandler, &log);

    EXPECT_EQ(client_.Ask(commandPort_, Message(2, Bytes().Str("UnitsToMillimeters"))),
              Message(3, Bytes().F32(1000.0f)));
    // The handler left id 55 and byte count 3 in the reply; neither may reach the client.
    EXPECT_EQ(client_.Ask(commandPort_, Message(2, Bytes().Str("Unknown"))), Unrecognized());
    // A declined ping still gets the ping response.
    EXPECT_EQ(client_.Ask(commandPort_, Ping("x", {1, 0, 0, 0})), ExpectedPingResponse());

    core_->Uninitialize();  // the handler's log must outlive the listener
    EXPECT_EQ(log.userData, &log);
    // The last entry is the ping, id 0: pings are offered to the handler as well, before the
    // built-in response is used.
    EXPECT_EQ(log.ids, (std::vector<int>{2, 2, 0}));
}

// Records what the handler is given, to check that nothing past the received bytes shows.
struct SeenRequest {
    int id;
    int byteCount;
    bool textEnds;  // a NUL within byteCount + 1 bytes
    std::string text;
};
struct SeenLog {
    std::mutex lock;
    std::vector<SeenRequest> requests;
};

int RecordingHandler(sPacket* request, sPacket*, void* userData) {
    auto* log = static_cast<SeenLog*>(userData);
    const char* text = reinterpret_cast<char*>(request->payload);
    // Looks at the payload and one byte more. With byteCount 4 and "wxyz", the NUL has to be the
    // fifth byte.
    const bool ends = std::memchr(text, 0, request->byteCount + 1u) != nullptr;
    std::lock_guard<std::mutex> guard(log->lock);
    // Without a NUL the text is recorded as empty, since building a string from it would read on
    // past the payload.
    log->requests.push_back({request->messageId, request->byteCount, ends, ends ? text : ""});
    return 0;
}

TEST_P(CommandListener, MalformedDatagramsAreReadOnlyWithinWhatArrived) {
    SeenLog log;
    core_->SetRequestHandler(&RecordingHandler, &log);
    // Leave a full sender record and text in the receive buffer first.
    ASSERT_TRUE(client_.Ask(commandPort_, Ping("PelmarkLib", {2, 2, 0, 0})));
    ASSERT_TRUE(client_.Ask(commandPort_, Message(2, Bytes().Str(std::string(300, 'z')))));

    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool answered;
        // The smaller of the claimed count and what arrived after the 4-byte header: a claim of
        // 5000 in a 7-byte datagram gives 3.
        int byteCount;     // as the handler must see it
        std::string text;  // as the handler must see it
    };
    // An IPv4 UDP datagram carries at most 65507 bytes, 65535 less 20 for the IP header and 8 for
    // the UDP header. The message header takes 4 of them, leaving 65503 for text.
    const std::vector<uint8_t> bigText(65507, 'q');
    std::vector<uint8_t> big = Bytes().U16(2).U16(65503).Data();
    big.insert(big.end(), bigText.begin(), bigText.end() - 4);
    const Case cases[] = {
        {"empty", {}, false, 0, ""},
        {"one byte", {2}, false, 0, ""},
        {"three bytes", {2, 0, 9}, false, 0, ""},
        {"header only, claims 65535", Bytes().U16(2).U16(65535).Data(), true, 0, ""},
        {"claims more than sent", Bytes().U16(2).U16(5000).Raw("abc", 3).Data(), true, 3, "abc"},
        {"text without NUL", Bytes().U16(2).U16(4).Raw("wxyz", 4).Data(), true, 4, "wxyz"},
        {"largest datagram without NUL", big, true, 65503, std::string(65503, 'q')},
        // Name and NUL but no version bytes: the version must stay as it was.
        {"short sender record", Bytes().U16(0).U16(11).Str("PelmarkLib").Data(), true, 11,
         "PelmarkLib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(log.lock);
            // The handler also recorded the previous round's probe ping, which would break the
            // check for exactly one request below.
            log.requests.clear();
        }
        ASSERT_TRUE(client_.SendTo(commandPort_, c.datagram));
        if (c.answered) {
            const auto reply = client_.Receive();
            ASSERT_TRUE(reply.has_value());
            // Held only to the end of this block. The probe below makes the handler take the same
            // lock, so keeping it longer would block the reply.
            std::lock_guard<std::mutex> guard(log.lock);
            ASSERT_EQ(log.requests.size(), 1u);
            EXPECT_EQ(log.requests[0].byteCount, c.byteCount);
            EXPECT_TRUE(log.requests[0].textEnds);
            EXPECT_EQ(log.requests[0].text, c.text);
        }
        // The server keeps serving, and whatever came before changed no version.
        EXPECT_EQ(client_.Ask(commandPort_, Ping("probe", {0, 0, 0, 0})), ExpectedPingResponse());
        EXPECT_TRUE(SameVersion(core_->ClientVersion(), 2, 2, 0, 0));
    }
    core_->Uninitialize();  // the handler's log must outlive the listener
}

// A request still being handled when the server stops is finished and answered first.
TEST_P(CommandListener, UninitializeWaitsForTheRequestBeingHandled) {
    // The handler sets entered and finished, the test sets released. One condition variable serves
    // both directions, so each wait checks its own flag.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, released = false, finished = false;
    } gate;
    core_->SetRequestHandler(
        [](sPacket*, sPacket*, void* userData) {
            auto* g = static_cast<Gate*>(userData);
            std::unique_lock<std::mutex> lock(g->lock);
            g->entered = true;
            g->changed.notify_all();
            // The wait gives up the lock while blocked; otherwise the test could not take it to
            // set released.
            g->changed.wait(lock, [g] { return g->released; });
            g->finished = true;
            return 0;
        },
        &gate);
    ASSERT_TRUE(client_.SendTo(commandPort_, Message(4, Bytes())));
    {
        std::unique_lock<std::mutex> lock(gate.lock);
        // Uninitialize may be called only once the handler is inside, or the test would merely
        // stop an idle listener.
        gate.changed.wait(lock, [&] { return gate.entered; });
    }
    // Runs on a thread of its own because the call waits for the handler, which in turn waits for
    // released to be set below. A direct call here would never return.
    auto stopped = std::async(std::launch::async, [&] { return core_->Uninitialize(); });
    {
        std::lock_guard<std::mutex> lock(gate.lock);
        gate.released = true;
        gate.changed.notify_all();
    }
    EXPECT_EQ(stopped.get(), 0);
    {
        std::lock_guard<std::mutex> lock(gate.lock);
        EXPECT_TRUE(gate.finished);
    }
    EXPECT_FALSE(core_->ListenerRunning());
    // The reply was sent before the listener ended and has been waiting in the client's socket
    // since.
    EXPECT_EQ(client_.Receive(), Unrecognized());

    // The core can be started again and keeps its handler.
    gate.released = true;
    // Zero ports mean the ones used before, so commandPort_ is still the right port to ask.
    ASSERT_EQ(core_->Initialize("127.0.0.1", 0, 0), 0);
    EXPECT_EQ(client_.Ask(commandPort_, Message(4, Bytes())), Unrecognized());
    core_->Uninitialize();  // the gate must outlive the listener
}

TEST_P(CommandListener, HandlerCannotStopItsOwnServer) {
    // Both results start at 1, which is neither success nor the expected -1, so a handler that
    // never ran cannot pass the checks.
    struct Result {
        ServerCore* core = nullptr;
        std::mutex lock;
        int initialize = 1, uninitialize = 1;
    } result;
    result.core = core_.get();
    core_->SetRequestHandler(
        [](sPacket*, sPacket*, void* userData) {
            auto* r = static_cast<Result*>(userData);
            // Stopping waits for the running handler, so a call from inside it would wait for
            // itself. Both calls must refuse with -1 instead.
            const int uninitialize = r->core->Uninitialize();
            const int initialize = r->core->Initialize("127.0.0.1", 0, 0);
            std::lock_guard<std::mutex> guard(r->lock);
            r->uninitialize = uninitialize;
            r->initialize = initialize;
            return 0;
        },
        &result);
    streaming_test::TraceCapture traces(3);
    EXPECT_EQ(client_.Ask(commandPort_, Message(4, Bytes())), Unrecognized());
    {
        std::lock_guard<std::mutex> guard(result.lock);
        EXPECT_EQ(result.uninitialize, -1);
        EXPECT_EQ(result.initialize, -1);
    }
    EXPECT_TRUE(traces.Contains(3, "[SERVER] error terminating UDP thread"));
    EXPECT_TRUE(core_->ListenerRunning());
    core_->Uninitialize();  // the result must outlive the listener
}

TEST_P(CommandListener, BadAddressTextOrPortChangesNothing) {
    streaming_test::TraceCapture traces(3);
    // Only full dotted addresses count. A host name is refused, and so is "1.2.3", which inet_addr
    // would accept as 1.2.0.3.
    EXPECT_EQ(core_->Initialize("localhost", 1, 2), 10022);
    EXPECT_EQ(core_->Initialize("1.2.3", 1, 2), 10022);
    EXPECT_EQ(core_->Initialize(nullptr, 1, 2), 10022);
    // 70000 does not fit in 16 bits; cut down, it would quietly become port 4464.
    EXPECT_EQ(core_->Initialize("127.0.0.1", 70000, 2), 10022);
    EXPECT_TRUE(traces.Contains(3, "Socket error 10022: WSAEINVAL"));
    int dataPort = 0, commandPort = 0;
    // Null skips a value the caller does not want. The data port comes before the command port
    // here, the reverse of Initialize.
    ASSERT_EQ(core_->GetSocketInfo(nullptr, &dataPort, nullptr, &commandPort, nullptr, nullptr), 0);
    EXPECT_EQ(commandPort, commandPort_);
    EXPECT_EQ(dataPort, dataPort_);
    EXPECT_EQ(client_.Ask(commandPort_, Ping("x", {})), ExpectedPingResponse());
}

// A port that another socket holds exclusively is a reported failure, not a silent success.
TEST_P(CommandListener, PortInUseIsReported) {
    // Sharing a UDP port needs the reuse option on both sockets, so the core's bind fails whatever
    // it sets on its own.
    UdpClient holder;  // bound without address reuse
    ASSERT_TRUE(holder.Valid());
    const auto kind = GetParam();
    auto other = kind == Kind::kMulticast ? std::make_unique<ServerCore>()
                                          : std::make_unique<UnicastServerCore>();
    // The held port is tried first as command port, then as data port, so a failure of either bind
    // must be reported. 10048 is Winsock's number for an address in use.
    EXPECT_EQ(other->Initialize("127.0.0.1", holder.Port(), FreeUdpPort()), 10048);
    EXPECT_EQ(other->Initialize("127.0.0.1", FreeUdpPort(), holder.Port()), 10048);
    other->Uninitialize();
}

INSTANTIATE_TEST_SUITE_P(Cores, CommandListener,
                         ::testing::Values(Kind::kMulticast, Kind::kUnicast),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // Becomes the suffix of the test name, where GoogleTest allows only
                             // letters, digits and underscores.
                             return info.param == Kind::kMulticast ? "Multicast" : "Unicast";
                         });

// --- multicast
// ------------------------------------------------------------------------------------

// Points XDG_CONFIG_HOME at a fresh folder for the profile that holds the time-to-live.
class ProfileFolder {
public:
    void Write(const std::string& text) {
        std::filesystem::create_directories(root_ / "Tarvex");
        std::ofstream(root_ / "Tarvex" / "Tarvex.ini") << text;
    }

private:
    // The order of these members matters: the two below are initialized from folder_, and config_
    // is destroyed before the folder it points at.
    TarvexTest::TempFolder folder_{"streaming-profile"};
    const std::filesystem::path root_ = folder_.Path();
    TarvexTest::ScopedEnvironmentVariable config_{"XDG_CONFIG_HOME", folder_.Path()};
};

TEST(MulticastServerCore, AnnouncesItselfAndSendsDataToTheGroup) {
    REQUIRE_NETWORK_SANDBOX();
    const uint16_t commandPort = FreeUdpPort(), dataPort = FreeUdpPort();
    // Joined before the core starts, since the announcement goes out during Initialize and a later
    // receiver would miss it.
    MulticastReceiver receiver(kGroup, dataPort);
    ASSERT_TRUE(receiver.Valid());
    in_addr loopback{}, group{};
    loopback.s_addr = inet_addr("127.0.0.1");
    group.s_addr = inet_addr(kGroup);
    // A second socket on the same group and port, made by the library's helper; each of the two
    // gets its own copy of every datagram.
    const unsigned long long helperReceiver =
        PelmarkHelper::CreateMultiCast(loopback, dataPort, group);
    ASSERT_NE(helperReceiver, kPelmarkInvalidSocket);

    auto core = std::make_unique<ServerCore>();
    ASSERT_EQ(core->Initialize("127.0.0.1", commandPort, dataPort), 0);
    EXPECT_EQ(receiver.Receive(), ExpectedPingResponse());

    auto frame = std::make_unique<sFrameOfMocapData>();
    frame->frameNumber = 321;
    auto packet = std::make_unique<sPacket>();
    core->PacketizeFrameOfMocapData(frame.get(), packet.get());
    // An empty frame is ten 4-byte fields: frame number, five zero counts, latency, timecode,
    // subframe and end tag. The return value includes the 4-byte header.
    EXPECT_EQ(core->SendPacket(packet.get()), 4 + 40);
    const auto received = receiver.Receive();
    ASSERT_TRUE(received.has_value());
    // No client has announced a version to this core, so the frame has every optional section, as
    // ClientLayout::ForVersion gives for major 0.
    const auto decoded =
        streaming_test::DecodeFrameMessage(*received, streaming_test::ClientLayout{1, 1, 1});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->frameNumber, 321);

    // The helper's group socket saw both datagrams too.
    char buffer[512];
    // 268 is the announcement, 4 + 264 bytes, and 44 the frame. No waiting is needed, as the other
    // receiver already has its copies.
    EXPECT_EQ(recv(static_cast<int>(helperReceiver), buffer, sizeof(buffer), MSG_DONTWAIT), 268);
    EXPECT_EQ(recv(static_cast<int>(helperReceiver), buffer, sizeof(buffer), MSG_DONTWAIT), 44);
    close(static_cast<int>(helperReceiver));
    EXPECT_EQ(core->Uninitialize(), 0);
    // Without a data socket nothing is sent.
    EXPECT_EQ(core->SendPacket(packet.get()), 0);
}

struct TtlCase {
    const char* name;
    const char* profile;  // nullptr: no profile file
    int ttl;
};

class MulticastTimeToLive : public ::testing::TestWithParam<TtlCase> {};

TEST_P(MulticastTimeToLive, ComesFromTheProfile) {
    REQUIRE_NETWORK_SANDBOX();
    // Created even when no profile is written, so that the lookup finds an empty folder and not
    // the settings of whoever runs the tests.
    ProfileFolder folder;
    if (GetParam().profile) folder.Write(GetParam().profile);
    const uint16_t dataPort = FreeUdpPort();
    MulticastReceiver receiver(kGroup, dataPort);
    ASSERT_TRUE(receiver.Valid());
    auto core = std::make_unique<ServerCore>();
    ASSERT_EQ(core->Initialize("127.0.0.1", FreeUdpPort(), dataPort), 0);
    // Receive leaves this alone if the datagram brings no time-to-live, and -1 matches no case.
    int ttl = -1;
    ASSERT_TRUE(receiver.Receive(5000, &ttl).has_value());
    EXPECT_EQ(ttl, GetParam().ttl);
    core->Uninitialize();
}

// 2 is the fallback when no usable value is found. "4 hops" counts as 4, "many" as nothing, and
// the sixteen-character value is dropped whole, although its digits would give 3.
INSTANTIATE_TEST_SUITE_P(
    Profiles, MulticastTimeToLive,
    ::testing::Values(TtlCase{"NoProfile", nullptr, 2},
                      TtlCase{"OtherSection", "[Software\\Brevant\\Other]\nTTL=9\n", 2},
                      TtlCase{"Set", "[Software\\Brevant\\Pelmark]\nTTL=7\n", 7},
                      TtlCase{"NamesIgnoreCase", "[software\\brevant\\pelmark]\nttl=5\n", 5},
                      TtlCase{"LeadingNumber", "[Software\\Brevant\\Pelmark]\nTTL=4 hops\n", 4},
                      TtlCase{"NotANumber", "[Software\\Brevant\\Pelmark]\nTTL=many\n", 2},
                      TtlCase{"TooLongForTheValue",
                              "[Software\\Brevant\\Pelmark]\nTTL=0000000000000003\n", 2}),
    [](const ::testing::TestParamInfo<TtlCase>& info) { return info.param.name; });

TEST(MulticastServerCore, DefaultPortsAndPortsKeptAcrossInitialize) {
    REQUIRE_NETWORK_SANDBOX();  // binds the fixed default ports
    auto core = std::make_unique<ServerCore>();
    char dataAddress[32], commandAddress[32], group[128];
    int dataPort = 0, commandPort = 0, groupPort = 0;

    ASSERT_EQ(core->Initialize("127.0.0.1", 0, 0), 0) << "default ports 1510/1511 are taken";
    ASSERT_EQ(core->GetSocketInfo(dataAddress, &dataPort, commandAddress, &commandPort, group,
                                  &groupPort),
              0);
    EXPECT_STREQ(dataAddress, "127.0.0.1");
    EXPECT_STREQ(commandAddress, "127.0.0.1");
    EXPECT_EQ(commandPort, 1510);
    EXPECT_EQ(dataPort, 1511);
    EXPECT_STREQ(group, kGroup);
    EXPECT_EQ(groupPort, 1511);

    ASSERT_EQ(core->Initialize("127.0.0.1", 2510, 2511), 0);
    // Zero keeps the port last set and does not go back to the default, so 2510 and 2511 survive
    // both this call and the next. The group port follows the data port.
    ASSERT_EQ(core->InitializeDefaultDataPort("127.0.0.1", 0), 0);
    ASSERT_EQ(core->Initialize("127.0.0.1", 0, 0), 0);
    ASSERT_EQ(core->GetSocketInfo(nullptr, &dataPort, nullptr, &commandPort, nullptr, &groupPort),
              0);
    EXPECT_EQ(commandPort, 2510);
    EXPECT_EQ(dataPort, 2511);
    EXPECT_EQ(groupPort, 2511);

    EXPECT_EQ(core->Uninitialize(), 0);
    // A stopped core answers 3 here, where a running one answers 0.
    EXPECT_EQ(core->GetSocketInfo(nullptr, &dataPort, nullptr, &commandPort, nullptr, &groupPort),
              3);
}

TEST(MulticastServerCore, GroupChangeTakesEffectWithTheNextSend) {
    REQUIRE_NETWORK_SANDBOX();
    const uint16_t dataPort = FreeUdpPort();
    // Both share one port, but each is bound to its own group address and so sees only that
    // group's datagrams.
    MulticastReceiver first(kGroup, dataPort), second("239.1.2.3", dataPort);
    ASSERT_TRUE(first.Valid() && second.Valid());
    auto core = std::make_unique<ServerCore>();
    ASSERT_EQ(core->Initialize("127.0.0.1", FreeUdpPort(), dataPort), 0);
    // Has to be taken out of the queue, or HasPending on this receiver would be true later for the
    // wrong reason.
    ASSERT_TRUE(first.Receive().has_value());  // the announcement

    auto packet = std::make_unique<sPacket>();
    // Built before the group changes, which shows that the destination is chosen when sending and
    // is no part of the packet.
    core->PacketizeMessage("to the second group", packet.get());
    core->SetMulticastAddress("239.1.2.3");
    EXPECT_GT(core->SendPacket(packet.get()), 0);
    const auto received = second.Receive();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, Message(8, Bytes().Str("to the second group")));
    // Checked after the second receiver has its datagram, so a copy sent to the old group would
    // have had its chance to arrive.
    EXPECT_FALSE(first.HasPending());

    // A group text that is no address sends nothing rather than something elsewhere.
    streaming_test::TraceCapture traces(3);
    core->SetMulticastAddress("not-a-group");
    // -1 marks a failed send, unlike the 0 returned when there is no data socket.
    EXPECT_EQ(core->SendPacket(packet.get()), -1);
    EXPECT_TRUE(traces.Contains(3, "Socket error 10022: WSAEINVAL"));
    EXPECT_FALSE(first.HasPending() || second.HasPending());
    core->Uninitialize();
}

}  // namespace
