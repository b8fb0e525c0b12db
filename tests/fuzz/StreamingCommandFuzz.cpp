// libFuzzer target: the command datagrams a streaming client sends to the
// core's streaming server, over a real loopback socket. The input is cut into
// datagrams at each 0xFE 0xFF pair. Every datagram that holds a message header
// gets exactly one reply whose length agrees with its byte count and whose
// kind answers the request's (an unknown request gets the unrecognised answer
// with no payload); no datagram changes a streaming setting.

#include "app/core/cAppCore.h"
#include "app/outputs/cStreamingService.h"
#include "camera/CameraManager.h"
#include "streaming/StreamingPackets.h"
#include "tests/fuzz/FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using TarvexFuzz::Bytes;

// Binding to port 0 makes the system pick an unused UDP port, which getsockname then reads back.
// The socket is closed before returning so that the server can bind the same number itself.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Compares field by field, so a field added to cStreamingSettings goes unnoticed by the check at
// the end of each input until it is added here too.
bool SameSettings(const cStreamingSettings& a, const cStreamingSettings& b) {
    return a.streamingEnabled == b.streamingEnabled && a.streamRigidBodies == b.streamRigidBodies &&
           a.streamMarkerSets == b.streamMarkerSets && a.streamLabeledMarkers == b.streamLabeledMarkers &&
           a.streamUnlabeledMarkers == b.streamUnlabeledMarkers && a.streamSkeletons == b.streamSkeletons &&
           a.streamLocalBoneCoordinates == b.streamLocalBoneCoordinates &&
           a.streamSkeletonsAsRigidBodies == b.streamSkeletonsAsRigidBodies &&
           a.boneScale == b.boneScale && a.multicast == b.multicast && a.commandPort == b.commandPort &&
           a.dataPort == b.dataPort && a.streamingInterface == b.streamingInterface &&
           a.multicastAddress == b.multicastAddress;
}

// One core with its streaming server, and one client socket, shared by the inputs of a process.
// The settings copy is the baseline that each finished input is compared with.
struct Fixture {
    Fixture() {
        // Must come before the core is made, so that anything the core looks up under the home
        // folder is looked up in the private one.
        TarvexFuzz::PrivateHome();
        core = std::make_unique<cAppCore>();
        cStreamingService& streaming = core->Streaming();
        // Transport, ports and interface are set while the server is still to be enabled, so it
        // starts with them already in place.
        streaming.SetStreamingMulticast(false);
        commandPort = FreeLoopbackPort();
        streaming.SetStreamingCommandPort(commandPort);
        streaming.SetStreamingDataPort(FreeLoopbackPort());
        streaming.SetStreamingInterface(htonl(INADDR_LOOPBACK));
        streaming.SetStreamingEnabled(true);
        if (!streaming.HasServer()) std::abort();
        // Taken after enabling, so the baseline describes the running server.
        settings = streaming.Settings();

        client = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(client, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) std::abort();
        // After 20 seconds without a reply recv fails with an error other than EINTR, so a missing
        // answer fails the check instead of hanging the run.
        timeval timeout{20, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(static_cast<std::uint16_t>(commandPort));
    }
    // Declared before core, so it is constructed first and would be destroyed last.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core;
    cStreamingSettings settings;
    int commandPort = 0;
    int client = -1;
    sockaddr_in server{};
};

// A reply starts with a 16-bit id and a 16-bit payload byte count, both read in host byte order. A
// count of 4 therefore means a reply of exactly 8 bytes.
void CheckReply(std::uint16_t request, const Bytes& reply) {
    FUZZ_CHECK(reply.size() >= 4);
    std::uint16_t id = 0, count = 0;
    std::memcpy(&id, reply.data(), 2);
    std::memcpy(&count, reply.data() + 2, 2);
    FUZZ_CHECK(reply.size() == 4u + count);
    switch (request) {
        case kMessagePing:
            FUZZ_CHECK(id == kMessagePingResponse && count == sizeof(sStreamSender));
            // Seven bytes take in the terminating zero, so a longer name beginning with the same
            // letters fails.
            FUZZ_CHECK(std::memcmp(reply.data() + 4, "Tarvex", 7) == 0);
            break;
        case kMessageRequest:
            FUZZ_CHECK((id == kMessageResponse && count == 4) ||
                       (id == kMessageUnrecognizedRequest && count == 0));
            break;
        case kMessageModelDefRequest:
            // A model definition has no fixed size, so only the length check above bounds it.
            FUZZ_CHECK(id == kMessageModelDef || (id == kMessageUnrecognizedRequest && count == 0));
            break;
        default:
            FUZZ_CHECK(id == kMessageUnrecognizedRequest && count == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Created by the first input and never deleted, so the server and socket stay up between
    // inputs.
    static Fixture* fixture = new Fixture();
    // Keeps even an uncut input below the 65,507 bytes that one UDP datagram can carry over IPv4.
    if (size > 60000) return 0;
    // Starts with one empty datagram, so n separators give n + 1 datagrams: 41 FE FF FE FF 42
    // becomes 41, an empty one and 42.
    std::vector<Bytes> datagrams(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFE && data[i + 1] == 0xFF) {
            datagrams.emplace_back();
            ++i;
            continue;
        }
        datagrams.back().push_back(data[i]);
    }
    if (datagrams.size() > 16) return 0;
    // Larger than any UDP payload, so recv cannot truncate a reply and hide a wrong length.
    std::vector<unsigned char> reply(65536);
    // Each reply is awaited before the next send, which is what ties it to its request. A surplus
    // reply would be taken for the answer to a later datagram.
    for (const Bytes& datagram : datagrams) {
        // libFuzzer's alarm may interrupt a blocking call: that is no fault of the server.
        ssize_t sent;
        do {
            sent = sendto(fixture->client, datagram.data(), datagram.size(), 0,
                          reinterpret_cast<const sockaddr*>(&fixture->server), sizeof(fixture->server));
        } while (sent < 0 && errno == EINTR);
        FUZZ_CHECK(sent == static_cast<ssize_t>(datagram.size()));
        // A datagram without a whole message header carries no command.
        if (datagram.size() < 4) continue;
        ssize_t received;
        do {
            received = recv(fixture->client, reply.data(), reply.size(), 0);
        } while (received < 0 && errno == EINTR);
        FUZZ_CHECK(received >= 0);
        std::uint16_t request = 0;
        std::memcpy(&request, datagram.data(), 2);
        CheckReply(request, Bytes(reply.begin(), reply.begin() + received));
    }
    FUZZ_CHECK(SameSettings(fixture->core->Streaming().Settings(), fixture->settings));
    return 0;
}
