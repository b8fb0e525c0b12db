/*
 * Drives PelmarkServer through real UDP sockets, once as a unicast server with an application
 * handler and once as a multicast server on its default ports, and checks the bytes that clients
 * receive. A client pings first, which registers it and tells the server which version's layout to
 * send. The remaining tests cover tracing, the static helpers and a server that was never
 * initialized. Tests that can choose their ports ask for free ones; the multicast test uses fixed
 * ports and so needs the network sandbox.
 */
#include "streaming/PelmarkServer.h"

#include "tests/streaming/NetworkSandbox.h"
#include "tests/streaming/StreamingTestClient.h"
#include "tests/streaming/TraceCapture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using streaming_test::Bytes;
using streaming_test::ClientLayout;
using streaming_test::ExpectedPingResponse;
using streaming_test::FreeUdpPort;
using streaming_test::Message;
using streaming_test::Ping;
using streaming_test::UdpClient;

// Initialized before main, so the environment is registered before the tests run. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kSandbox =
    ::testing::AddGlobalTestEnvironment(new streaming_test::NetworkSandboxEnvironment);

// A non-const array can be passed as char*, which a string literal cannot in C++.
char kLoopback[] = "127.0.0.1";

// What an application's request handler does with the server: model definitions on request.
struct Application {
    PelmarkServer* server;
    sDataDescriptions* descriptions;
};

int ApplicationHandler(sPacket* request, sPacket* reply, void* userData) {
    auto* app = static_cast<Application*>(userData);
    if (request->messageId == 4) {
        app->server->PacketizeDataDescriptions(app->descriptions, reply);
        return 1;
    }
    // For a ping this returns 1 without touching the reply; the test still expects the standard
    // ping response.
    return request->messageId == 0 ? 1 : 0;
}

TEST(PelmarkServer, UnicastClientGetsDescriptionsFramesAndMessages) {
    PelmarkServer server(1);
    sStreamRigidBodyDescription body{"Wand", 3, -1, 0, 0, 0};
    auto descriptions = std::make_unique<sDataDescriptions>();
    descriptions->descriptionCount = 1;
    descriptions->descriptions[0].type = kDescriptionRigidBody;
    descriptions->descriptions[0].data.rigidBody = &body;
    Application app{&server, descriptions.get()};
    // Set before Initialize, so the handler is in place before the first request can arrive.
    ASSERT_EQ(server.SetMessageResponseCallback(&ApplicationHandler, &app), 0);

    const uint16_t commandPort = FreeUdpPort(), dataPort = FreeUdpPort();
    ASSERT_EQ(server.Initialize(kLoopback, commandPort, dataPort), 0);
    UdpClient client;
    EXPECT_EQ(client.Ask(commandPort, Ping("PelmarkLib", {2, 2, 0, 0})), ExpectedPingResponse());

    const auto definitions = client.Ask(commandPort, Message(4, Bytes()));
    ASSERT_TRUE(definitions.has_value());
    EXPECT_EQ(*definitions,
              Message(5, Bytes().I32(1).I32(1).Str("Wand").I32(3).I32(-1).Xyz(0, 0, 0)));

    // A 2.2 client: skeletons but no labelled markers.
    sStreamRigidBody bone{};
    bone.id = 9;
    auto frame = std::make_unique<sFrameOfMocapData>();
    frame->frameNumber = 42;
    frame->skeletonCount = 1;
    // The skeleton holds only a pointer to its single bone, so bone must stay alive until the
    // frame is packetized.
    frame->skeletons[0] = {1, 1, &bone};
    frame->labeledMarkerCount = 3;
    auto packet = std::make_unique<sPacket>();
    EXPECT_EQ(server.PacketizeFrameOfMocapData(frame.get(), packet.get()), 0);
    EXPECT_EQ(server.SendPacket(packet.get()), 4 + packet->byteCount);
    const auto received = client.Receive();
    ASSERT_TRUE(received.has_value());
    const auto decoded =
        streaming_test::DecodeFrameMessage(*received, ClientLayout::ForVersion(2, 2));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->frameNumber, 42);
    ASSERT_EQ(decoded->skeletons.size(), 1u);
    EXPECT_EQ(decoded->skeletons[0].second.at(0).id, 9);

    char text[] = "calibration done";
    // The text's 16 characters and its terminating zero make 17 bytes, after a 4-byte message
    // header: 21 in all.
    EXPECT_EQ(server.SendMessageAsynch(text), 4 + 17);
    EXPECT_EQ(client.Receive(), Message(8, Bytes().Str("calibration done")));

    // The server is declared first and so destroyed last; this call comes while app, descriptions
    // and body, which the handler uses, still exist.
    EXPECT_EQ(server.Uninitialize(), 0);
}

TEST(PelmarkServer, MulticastServerWithDefaultPorts) {
    REQUIRE_NETWORK_SANDBOX();
    // Joined before Initialize, because the server announces itself to the group with a ping
    // response that nobody asked for.
    streaming_test::MulticastReceiver receiver("239.255.42.99", 1511);
    ASSERT_TRUE(receiver.Valid());
    PelmarkServer server;
    ASSERT_EQ(server.Initialize(kLoopback), 0) << "default ports 1510/1511 are taken";
    EXPECT_EQ(receiver.Receive(), ExpectedPingResponse());

    char dataAddress[32], commandAddress[32], group[128];
    int dataPort = 0, commandPort = 0, groupPort = 0;
    ASSERT_EQ(server.GetSocketInfo(dataAddress, &dataPort, commandAddress, &commandPort, group,
                                   &groupPort),
              0);
    EXPECT_EQ(dataPort, 1511);
    EXPECT_EQ(commandPort, 1510);
    EXPECT_STREQ(group, "239.255.42.99");
    EXPECT_EQ(groupPort, 1511);

    UdpClient client;
    EXPECT_EQ(client.Ask(1510, Ping("PelmarkLib", {2, 4, 0, 0})), ExpectedPingResponse());

    char otherGroup[] = "239.7.7.7";
    server.SetMulticastAddress(otherGroup);
    // Must join before the send below, as multicast datagrams are not kept for later members.
    streaming_test::MulticastReceiver other("239.7.7.7", 1511);
    char text[] = "moved";
    EXPECT_EQ(server.SendMessageAsynch(text), 4 + 6);
    EXPECT_EQ(other.Receive(), Message(8, Bytes().Str("moved")));
    // Checked after the new group has received the text, so the send is known to be over.
    EXPECT_FALSE(receiver.HasPending());
    EXPECT_EQ(server.Uninitialize(), 0);
}

TEST(PelmarkServer, TracesReceivedCommandsAtLevelFour) {
    // Declared before the server, so the capture outlives it. Level 2 keeps the level 4 text of
    // the first ping out.
    streaming_test::TraceCapture traces(2);
    PelmarkServer server(1);
    const uint16_t commandPort = FreeUdpPort();
    ASSERT_EQ(server.Initialize(kLoopback, commandPort, FreeUdpPort()), 0);
    UdpClient client;
    ASSERT_TRUE(client.Ask(commandPort, Ping("PelmarkLib", {2, 4, 0, 0})));
    EXPECT_FALSE(traces.Contains(4,
                                 "[Server] Received command from 127.0.0.1: Command=0, "
                                 "nDataBytes=264"));
    server.SetVerbosityLevel(4);
    ASSERT_TRUE(client.Ask(commandPort, Ping("PelmarkLib", {2, 4, 0, 0})));
    // Needs no wait only as long as the server traces a command before answering it.
    EXPECT_TRUE(traces.Contains(4,
                                "[Server] Received command from 127.0.0.1: Command=0, "
                                "nDataBytes=264"));
    EXPECT_EQ(server.SetErrorMessageCallback(nullptr), 0);
    server.Uninitialize();
}

TEST(PelmarkServer, StaticHelpersAndVersion) {
    PelmarkServer server;
    unsigned char version[4] = {};
    server.PelmarkVersion(version);
    // The extra parentheses around the expected vector keep the preprocessor from splitting the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(std::vector<unsigned char>(version, version + 4),
              (std::vector<unsigned char>{2, 4, 0, 0}));
    char text[16];
    EXPECT_EQ(PelmarkServer::IPAddress_LongToString(inet_addr("10.1.2.3"), text), 8);
    EXPECT_STREQ(text, "10.1.2.3");
    unsigned long addresses[4];
    EXPECT_GE(PelmarkServer::GetLocalIPAddresses(addresses, 4), 0);
    // Never initialized: the sockets cannot tell their addresses.
    int port = 0;
    EXPECT_EQ(server.GetSocketInfo(nullptr, &port, nullptr, &port, nullptr, &port), 3);
}

}  // namespace
