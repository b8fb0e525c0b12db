#include "streaming/UnicastServerCore.h"

#include "tests/streaming/StreamingTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using streaming_test::Bytes;
using streaming_test::ClientLayout;
using streaming_test::DecodeFrameMessage;
using streaming_test::ExpectedPingResponse;
using streaming_test::FreeUdpPort;
using streaming_test::Message;
using streaming_test::Ping;
using streaming_test::UdpClient;

class UnicastServer : public ::testing::Test {
protected:
    void SetUp() override {
        commandPort_ = FreeUdpPort();
        dataPort_ = FreeUdpPort();
        ASSERT_EQ(core_->Initialize("127.0.0.1", commandPort_, dataPort_), 0)
            << "ports " << commandPort_ << "/" << dataPort_;
        frame_->rigidBodyCount = 1;
        frame_->rigidBodies[0].id = 17;
        frame_->rigidBodies[0].qw = 1;
    }
    void TearDown() override { core_->Uninitialize(); }

    // Registers `client` by a ping and waits for the answer.
    void Register(const UdpClient& client) {
        ASSERT_EQ(client.Ask(commandPort_, Ping("PelmarkLib", {2, 4, 0, 0})),
                  ExpectedPingResponse());
    }

    // Sends frame `number` and returns SendPacket's result.
    int SendFrame(int number) {
        frame_->frameNumber = number;
        core_->PacketizeFrameOfMocapData(frame_.get(), packet_.get());
        return core_->SendPacket(packet_.get());
    }

    // The frame number `client` receives next, or -1.
    static int ReceivedFrame(const UdpClient& client,
                             ClientLayout layout = ClientLayout{true, true, true}) {
        const auto message = client.Receive();
        if (!message) return -1;
        const auto frame = DecodeFrameMessage(*message, layout);
        return frame ? frame->frameNumber : -2;
    }

    std::unique_ptr<UnicastServerCore> core_ = std::make_unique<UnicastServerCore>();
    std::unique_ptr<sFrameOfMocapData> frame_ = std::make_unique<sFrameOfMocapData>();
    std::unique_ptr<sPacket> packet_ = std::make_unique<sPacket>();
    uint16_t commandPort_ = 0, dataPort_ = 0;
};

TEST_F(UnicastServer, EveryPingedClientReceivesEveryFrameAndOthersNone) {
    UdpClient first, second, stranger;
    EXPECT_EQ(SendFrame(0), 0);  // nobody listed yet
    Register(first);
    Register(second);
    // Other requests do not register.
    EXPECT_EQ(stranger.Ask(commandPort_, Message(4, Bytes())), Message(100, Bytes()));
    EXPECT_EQ(core_->ClientCount(), 2u);

    for (int number = 1; number <= 20; ++number) {
        EXPECT_EQ(SendFrame(number), 4 + packet_->byteCount);
        EXPECT_EQ(ReceivedFrame(first), number);
        EXPECT_EQ(ReceivedFrame(second), number);
    }
    // Loopback delivers within the send, so anything for the stranger would be waiting now.
    EXPECT_FALSE(stranger.HasPending());

    // The data comes from the data port.
    sockaddr_in from{};
    SendFrame(21);
    ASSERT_TRUE(first.Receive(5000, &from).has_value());
    EXPECT_EQ(ntohs(from.sin_port), dataPort_);
}

TEST_F(UnicastServer, ClientsAreKeyedByAddressAndPort) {
    UdpClient client, sameHostOtherPort;
    Register(client);
    Register(client);
    EXPECT_EQ(core_->ClientCount(), 1u);
    Register(sameHostOtherPort);
    EXPECT_EQ(core_->ClientCount(), 2u);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(client.Port());
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    std::memset(address.sin_zero, 0x5a, sizeof(address.sin_zero));  // padding does not count
    EXPECT_FALSE(core_->AddClient(address));
    address.sin_port = htons(1);
    EXPECT_TRUE(core_->AddClient(address));
    EXPECT_EQ(core_->ClientCount(), 3u);
}

TEST_F(UnicastServer, UnreachableClientIsDroppedAndOthersKeepReceiving) {
    UdpClient first, leaving, last;
    Register(first);
    Register(leaving);
    Register(last);
    leaving.Close();

    for (int number = 1; number <= 5; ++number) {
        EXPECT_GT(SendFrame(number), 0) << "frame " << number;
        EXPECT_EQ(ReceivedFrame(first), number);
        EXPECT_EQ(ReceivedFrame(last), number);
    }
    EXPECT_EQ(core_->ClientCount(), 2u);
}

// A flood of pings from fresh ports: the list stays bounded, a client that pinged before the flood
// (and then only listens) keeps being served, the places are taken first come, and the pingers
// past them are answered but not listed while every listed client pinged lately. The pings go out
// in batches whose answers are read before the next batch, as many clients starting together
// would send them.
TEST_F(UnicastServer, PingFloodKeepsTheClientListBoundedAndListedClientsServed) {
    UdpClient established;
    Register(established);
    constexpr size_t kFlood = UnicastServerCore::kMaxClients + 32;
    constexpr size_t kBatch = 16;
    std::vector<std::unique_ptr<UdpClient>> flood;
    while (flood.size() < kFlood) {
        const size_t first = flood.size();
        for (size_t i = 0; i < kBatch; ++i) {
            flood.push_back(std::make_unique<UdpClient>());
            ASSERT_TRUE(flood.back()->SendTo(commandPort_, Ping("PelmarkLib", {2, 4, 0, 0})));
        }
        for (size_t i = first; i < flood.size(); ++i)
            ASSERT_EQ(flood[i]->Receive(), ExpectedPingResponse()) << "ping " << i;
    }
    EXPECT_EQ(core_->ClientCount(), UnicastServerCore::kMaxClients);

    EXPECT_GT(SendFrame(7), 0);
    EXPECT_EQ(ReceivedFrame(established), 7);
    const size_t places = UnicastServerCore::kMaxClients - 1;
    for (size_t i = 0; i < kFlood; ++i) {
        const bool listed = i < places;
        EXPECT_EQ(flood[i]->HasPending(), listed) << "pinger " << i;
        if (listed) {
            EXPECT_EQ(ReceivedFrame(*flood[i]), 7) << "pinger " << i;
        }
    }
}

// A client that starts while 200 addresses keep pinging gets every frame from its ping on, as
// does the client listed before the flood.
TEST_F(UnicastServer, AClientStartingDuringAPingFloodFromManyAddressesGetsItsFrames) {
    UdpClient established;
    Register(established);
    constexpr int kAddresses = 200;
    std::vector<std::unique_ptr<UdpClient>> flood;
    for (int i = 0; i < kAddresses; ++i) {
        const std::string address = "127.0.1." + std::to_string(1 + i % 250);
        flood.push_back(std::make_unique<UdpClient>(address.c_str()));
        ASSERT_TRUE(flood.back()->Valid()) << address;
    }
    const auto ping = Ping("PelmarkLib", {2, 4, 0, 0});
    for (const auto& pinger : flood) ASSERT_TRUE(pinger->SendTo(commandPort_, ping));
    for (const auto& pinger : flood) ASSERT_EQ(pinger->Receive(), ExpectedPingResponse());

    UdpClient starting("127.0.2.1");
    Register(starting);
    for (int round = 0; round < 3; ++round)
        for (const auto& pinger : flood) ASSERT_TRUE(pinger->SendTo(commandPort_, ping));
    // The listener handles the datagrams in order: once this one is answered, the flood was seen.
    UdpClient last("127.0.2.2");
    Register(last);

    for (int frame = 1; frame <= 10; ++frame) {
        EXPECT_GT(SendFrame(frame), 0);
        EXPECT_EQ(ReceivedFrame(starting), frame);
        EXPECT_EQ(ReceivedFrame(established), frame);
    }
}

// With the list full, a new address takes the place of the client silent longest once that one's
// hold has passed; until then it is answered but gets no frames. The hold outlasts the 256
// registrations that fill the list on a loaded machine.
TEST_F(UnicastServer, ANewClientTakesThePlaceOfTheLongestSilentOnceItsHoldHasPassed) {
    core_->Uninitialize();
    core_ = std::make_unique<UnicastServerCore>(std::chrono::milliseconds(3000));
    ASSERT_EQ(core_->Initialize("127.0.0.1", commandPort_, dataPort_), 0);
    std::vector<std::unique_ptr<UdpClient>> listed;
    for (size_t i = 0; i < UnicastServerCore::kMaxClients; ++i) {
        listed.push_back(std::make_unique<UdpClient>());
        Register(*listed.back());
    }
    UdpClient newcomer;
    Register(newcomer);
    EXPECT_GT(SendFrame(1), 0);
    EXPECT_FALSE(newcomer.HasPending());
    for (const auto& client : listed) ASSERT_EQ(ReceivedFrame(*client), 1);
    // The others keep pinging; the first stays silent until the newcomer is in.
    int frame = 1;
    bool in = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!in && std::chrono::steady_clock::now() < end) {
        for (size_t i = 1; i < listed.size(); ++i) Register(*listed[i]);
        Register(newcomer);
        EXPECT_GT(SendFrame(++frame), 0);
        for (size_t i = 1; i < listed.size(); ++i) ASSERT_EQ(ReceivedFrame(*listed[i]), frame);
        // Loopback datagrams are queued by the time the send returns.
        in = newcomer.HasPending() && ReceivedFrame(newcomer) == frame;
        if (!in) {
            ASSERT_EQ(ReceivedFrame(*listed.front()), frame);
        }
    }
    ASSERT_TRUE(in);
    EXPECT_EQ(core_->ClientCount(), UnicastServerCore::kMaxClients);
    EXPECT_FALSE(listed.front()->HasPending());
}

TEST_F(UnicastServer, ClientListAndVersionSurviveARestart) {
    UdpClient client;
    ASSERT_TRUE(client.Ask(commandPort_, Ping("PelmarkLib", {2, 1, 0, 0})));
    ASSERT_EQ(core_->Initialize("127.0.0.1", 0, 0), 0);
    EXPECT_EQ(core_->ClientVersion().versionMinor, 1);
    EXPECT_EQ(core_->ClientCount(), 1u);
    EXPECT_GT(SendFrame(3), 0);
    EXPECT_EQ(ReceivedFrame(client, ClientLayout::ForVersion(2, 1)), 3);
}

}  // namespace
