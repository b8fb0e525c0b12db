// Packing a live frame (100 rigid bodies, 4 skeletons of 21 bones, 300 markers) and sending it
// to a unicast client on loopback.

#include "bench/WorkCheck.h"
#include "streaming/UnicastServerCore.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Every body owns its own run of markers, so kRigidBodies * kMarkersPerBody must not exceed
// kMarkers: with 100 * 3 = 300 the last body takes markers 297 to 299, the end of the array.
constexpr int kRigidBodies = 100;
constexpr int kMarkersPerBody = 3;
constexpr int kSkeletons = 4;
constexpr int kBones = 21;
constexpr int kMarkersPerBone = 2;
constexpr int kMarkers = 300;

// A frame shaped like the application's: one marker set per rigid body, an "all" set, up to 256
// unlabelled and 300 labelled markers.
struct LiveFrame {
    // The frame holds raw pointers into these four vectors, so they keep their full size from the
    // start; resizing one after the constructor has run would leave the frame pointing at freed
    // storage.
    std::vector<MarkerData> markers = std::vector<MarkerData>(kMarkers);
    std::vector<int> ids = std::vector<int>(kMarkers);
    std::vector<float> sizes = std::vector<float>(kMarkers, 0.014f);
    std::vector<sStreamRigidBody> bones = std::vector<sStreamRigidBody>(kSkeletons * kBones);
    std::unique_ptr<sFrameOfMocapData> frame = std::make_unique<sFrameOfMocapData>();

    LiveFrame() {
        for (int i = 0; i < kMarkers; ++i) {
            markers[i][0] = 0.01f * i;
            markers[i][1] = 1.0f;
            markers[i][2] = -0.02f * i;
            ids[i] = i + 1;
        }
        sFrameOfMocapData& f = *frame;
        // The extra set is the "all" set, which takes index 100, just after the bodies' sets 0 to
        // 99.
        f.markerSetCount = kRigidBodies + 1;
        for (int b = 0; b < kRigidBodies; ++b) {
            std::snprintf(f.markerSets[b].name, kMaxNameSize, "RigidBody%d", b + 1);
            f.markerSets[b].markerCount = kMarkersPerBody;
            f.markerSets[b].markers = &markers[b * kMarkersPerBody];
            f.rigidBodies[b] = {b + 1,
                                0.1f,
                                0.2f,
                                0.3f,
                                0,
                                0,
                                0,
                                1,
                                kMarkersPerBody,
                                &markers[b * kMarkersPerBody],
                                &ids[b * kMarkersPerBody],
                                &sizes[b * kMarkersPerBody],
                                0.0002f};
        }
        std::strcpy(f.markerSets[kRigidBodies].name, "all");
        f.markerSets[kRigidBodies].markerCount = kMarkers;
        f.markerSets[kRigidBodies].markers = markers.data();
        f.rigidBodyCount = kRigidBodies;
        // The unlabelled markers are the first 256 of the same 300 positions, not further ones.
        f.unlabeledMarkerCount = 256;
        f.unlabeledMarkers = markers.data();
        f.skeletonCount = kSkeletons;
        for (int s = 0; s < kSkeletons; ++s) {
            for (int b = 0; b < kBones; ++b) {
                sStreamRigidBody& bone = bones[s * kBones + b];
                // The id holds the skeleton's number in the upper 16 bits and the bone's in the
                // lower: s = 1, b = 2 gives (2 << 16) | 3 = 131075. The remainder keeps the first
                // marker index at 297 or below, so a bone's two markers stay inside the array; the
                // last of the 84 bones starts at 166, so nothing wraps at these sizes.
                bone = {((s + 1) << 16) | (b + 1),
                        0,
                        1,
                        0,
                        0,
                        0,
                        0,
                        1,
                        kMarkersPerBone,
                        &markers[(s * kBones + b) * kMarkersPerBone % (kMarkers - 2)],
                        nullptr,
                        nullptr,
                        0};
            }
            f.skeletons[s] = {s + 1, kBones, &bones[s * kBones]};
        }
        f.labeledMarkerCount = kMarkers;
        for (int i = 0; i < kMarkers; ++i)
            f.labeledMarkers[i] = {ids[i], markers[i][0], markers[i][1], markers[i][2], 0.014f};
    }
};

void BM_PacketizeFrame(benchmark::State& state) {
    LiveFrame live;
    auto packet = std::make_unique<sPacket>();
    const Streaming::ClientVersion version{};
    for (auto _ : state) {
        Streaming::PacketizeFrameOfMocapData(*live.frame, version, packet.get());
        benchmark::DoNotOptimize(packet->byteCount);
    }
    // At least the 300 labelled markers' five values each.
    TarvexBench::RequireWork(state, "payload_bytes", packet->byteCount, kMarkers * 20);
    state.SetItemsProcessed(state.iterations());  // frames per second
    state.SetBytesProcessed(state.iterations() * int64_t(packet->byteCount));
}
BENCHMARK(BM_PacketizeFrame);

// Packets per second that one registered client receives from a unicast core on loopback.
void BM_SendFrameToLoopbackClient(benchmark::State& state) {
    auto core = std::make_unique<UnicastServerCore>();
    if (core->Initialize("127.0.0.1", 39510, 39511) != 0) {
        state.SkipWithError("ports 39510/39511 on 127.0.0.1 are taken");
        return;
    }
    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.1");
    // The port is left at 0, so the system picks a free one and the client cannot collide with the
    // core's two ports.
    bind(client, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    const int buffer = 8 << 20;
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    // Register by ping and wait for the answer.
    sPacket ping{};
    ping.messageId = kMessagePing;
    // byteCount covers the payload alone; the send below adds the 4 bytes of header in front of
    // it. What the name does not fill of the payload stays zero from ping{}.
    ping.byteCount = sizeof(sStreamSender);
    std::memcpy(ping.payload, kServerSenderName, sizeof(kServerSenderName));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(39510);
    server.sin_addr.s_addr = inet_addr("127.0.0.1");
    sendto(client, &ping, 4 + ping.byteCount, 0, reinterpret_cast<sockaddr*>(&server),
           sizeof(server));
    pollfd ready{client, POLLIN, 0};
    std::vector<char> sink(100004);
    // Polling first bounds the wait to 2 s, as recv on this blocking socket could otherwise wait
    // forever.
    if (poll(&ready, 1, 2000) != 1 || recv(client, sink.data(), sink.size(), 0) <= 0) {
        state.SkipWithError("no ping response");
        return;
    }
    // Drain what arrives so the client's queue never limits the sender.
    std::atomic<bool> done{false};
    std::atomic<long> received{0};
    std::thread drain([&] {
        // The 50 ms limit lets the thread see done even when no packet arrives. Only datagrams
        // longer than the 4-byte header count. While this thread runs it alone uses sink.
        while (!done.load()) {
            pollfd r{client, POLLIN, 0};
            if (poll(&r, 1, 50) == 1 && recv(client, sink.data(), sink.size(), 0) > 4) ++received;
        }
    });

    LiveFrame live;
    auto packet = std::make_unique<sPacket>();
    // Packed once before the loop, so the timing covers sending only.
    core->PacketizeFrameOfMocapData(live.frame.get(), packet.get());
    for (auto _ : state) {
        // A failed send leaves the loop rather than the function, because the drain thread must
        // still be joined: destroying a joinable std::thread ends the process.
        if (core->SendPacket(packet.get()) <= 0) {
            state.SkipWithError("send failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());  // packets per second
    state.SetBytesProcessed(state.iterations() * int64_t(4 + packet->byteCount));
    // Must come before the join, since the drain loop ends only on this flag.
    done = true;
    drain.join();
    // Packets still queued when the timing ended count too: a short first run
    // may end before the drain has seen any.
    for (pollfd r{client, POLLIN, 0}; poll(&r, 1, 100) == 1;) {
        // Reading sink here is free of races because the drain has been joined. The loop ends once
        // 100 ms pass without a packet.
        if (recv(client, sink.data(), sink.size(), 0) > 4) ++received;
    }
    // One packet is enough, as UDP may drop datagrams even on loopback and the count need not
    // match the number sent.
    TarvexBench::RequireWork(state, "packets_received", static_cast<double>(received.load()), 1);
    core->Uninitialize();
    close(client);
}
// Wall-clock time makes the rates packets and bytes per elapsed second, including any time the
// sending thread spends blocked, which its CPU time would leave out.
BENCHMARK(BM_SendFrameToLoopbackClient)->UseRealTime();

}  // namespace
