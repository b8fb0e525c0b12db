// Decoding of one camera frame packet of 200 objects on the live path (the
// packet checks, decoding into a pooled frame, delivery to the ready ring and
// the consumer's release), reported as frames per second; and of frames whose
// rows hold many segments.

#include "camera/Camera.h"

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes MakePacket(uint8_t type, const Bytes& payload) {
    Bytes packet(4 + payload.size() + 8, 0);
    packet[1] = type;
    packet[3] = 1;
    packet[2] = packet[0] ^ packet[1] ^ packet[3] ^ 0xAA;
    std::copy(payload.begin(), payload.end(), packet.begin() + 4);
    const uint8_t trailer[8] = {0x5A, 0x33, 0xC4 ^ 0x33 ^ 0x5A ^ 0x0F, 0xC4, 0, 0, 0, 0};
    std::copy(trailer, trailer + 8, packet.end() - 8);
    return packet;
}

void AddSegment(Bytes& out, int row, int start, int end) {
    out.push_back(row & 0xFF);
    out.push_back(start & 0xFF);
    out.push_back(end & 0xFF);
    out.push_back(((end >> 8) & 1) | ((start >> 8) & 1) << 1 | ((row >> 8) & 1) << 2 |
                  ((end >> 9) & 1) << 3 | ((start >> 9) & 1) << 4 | ((row >> 9) & 1) << 5 |
                  ((end >> 10) & 1) << 6 | ((start >> 10) & 1) << 7);
}

// 200 objects of three runs each (600 segments), with one merge in each band.
Bytes SegmentPacket() {
    Bytes payload;
    for (int band = 0; band < 10; ++band) {
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 20; ++k)
                AddSegment(payload, band * 5 + row, k * 60 + 2 * row, k * 60 + 2 * row + 9);
    }
    return MakePacket(0, payload);
}

// 200 object records and 20 merge pairs.
Bytes ObjectPacket() {
    const int n = 220, m = 20;
    Bytes payload(4 + 8 * n + 4 * m, 0);
    payload[0] = n & 0xFF, payload[1] = n >> 8, payload[2] = m & 0xFF, payload[3] = m >> 8;
    for (int i = 0; i < n; ++i) {
        const uint32_t x = 2000 + 37 * i, y = 900 + 11 * i, w = 12;
        uint8_t* r = &payload[4 + 8 * i];
        r[0] = x >> 8, r[1] = x >> 16, r[2] = y >> 16, r[3] = x & 0xFF;
        r[4] = y & 0xFF, r[5] = y >> 8, r[6] = w, r[7] = 0;
    }
    for (int p = 0; p < m; ++p) {
        uint8_t* pair = &payload[4 + 8 * n + 4 * p];
        pair[2] = static_cast<uint8_t>(2 * p + 1);
        pair[3] = static_cast<uint8_t>(2 * p + 2);
    }
    return MakePacket(2, payload);
}

// A camera with a 2048 x 2048 imager, room for every record of the packets
// here: without a size every record lies outside the frame and is refused.
class BenchCamera : public CameraLibrary::Camera {
public:
    BenchCamera() {
        CameraLibrary::VirtualCameraInfo info;
        info.imageWidth = 2048;
        info.imageHeight = 2048;
        InitializeVirtual(info);
        Start();
        while (!IsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BenchCamera() override { StopCommandThread(); }
};

// The fewest objects of the delivered frames, 0 when a packet gave no frame.
int DecodeOne(BenchCamera& camera, Bytes& packet) {
    camera.OnDataPipeData(packet.data(), static_cast<int>(packet.size()));
    CameraLibrary::Frame* frame = camera.NextFrame();
    if (frame == nullptr) return 0;
    const int objects = frame->ObjectCount();
    frame->Release();
    return objects;
}

void DecodeFrames(benchmark::State& state, const Bytes& source, int expectedObjects) {
    auto* camera = new BenchCamera();
    Bytes packet = source;
    int objects = expectedObjects;
    for (auto _ : state) objects = std::min(objects, DecodeOne(*camera, packet));
    state.SetItemsProcessed(state.iterations());
    TarvexBench::RequireWork(state, "objects", objects, expectedObjects);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    delete camera;
}

void BM_DecodeSegmentPacket(benchmark::State& state) {
    DecodeFrames(state, SegmentPacket(), 200);
}
void BM_DecodeObjectPacket(benchmark::State& state) {
    DecodeFrames(state, ObjectPacket(), 200);
}

BENCHMARK(BM_DecodeSegmentPacket);
BENCHMARK(BM_DecodeObjectPacket);

// 800 objects of three runs on consecutive rows (2400 segments), perRow objects
// side by side in each band of three rows.
Bytes BusySegmentPacket(int perRow) {
    Bytes payload;
    const int spacing = 2000 / perRow;
    for (int band = 0; band < 800 / perRow; ++band) {
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < perRow; ++k)
                AddSegment(payload, band * 4 + row, k * spacing + 2 * row, k * spacing + 2 * row + 9);
    }
    return MakePacket(0, payload);
}

// Decoding frames of 40 or 80 objects per row, against the same number of
// segments at 20 per row measured in the same run: a ratio near 1 means the
// cost per segment does not grow with the segments of a row.
void BM_DecodeBusyRows(benchmark::State& state) {
    auto* camera = new BenchCamera();
    Bytes packet = BusySegmentPacket(static_cast<int>(state.range(0)));
    Bytes reference = BusySegmentPacket(20);
    TarvexBench::SideBySide timer;
    int objects = 800;
    for (auto _ : state) {
        timer.Measure([&] { objects = std::min(objects, DecodeOne(*camera, packet)); });
        timer.MeasureReference([&] { objects = std::min(objects, DecodeOne(*camera, reference)); });
        timer.EndIteration(state);
    }
    timer.Report(state);
    TarvexBench::RequireWork(state, "objects", objects, 800);
    state.counters["ns/segment"] = timer.SubjectSeconds() * 1e9 / 2400.0 /
                                   static_cast<double>(state.iterations());
    delete camera;
}
BENCHMARK(BM_DecodeBusyRows)->ArgName("perRow")->Arg(20)->Arg(40)->Arg(80)->UseManualTime();

}  // namespace
