// The live path of the camera modules:
// - 24 cameras' frames through the frame synchroniser, against a naive
//   grouping of the same frames by id in a hash map, measured in the same
//   run: time per exposure, the ratio to the reference, and the share of a
//   240 Hz frame period;
// - an MJPEG packet through the decoder module, against tjDecompress2 of the
//   same complete JPEG.

#include "bench/WorkCheck.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/JPEGQuantTables.h"
#include "camera/MJPEGStream.h"
#include "camera/modules/cModuleIJGDecompressor.h"
#include "camera/modules/cModuleIPPDecompressor.h"
#include "camera/modules/cModuleSync.h"
#include "camera/modules/cModuleSync2.h"
#include "tests/camera/modules/MJPEGTestImages.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using namespace CameraLibrary;
using Clock = std::chrono::steady_clock;

constexpr int kCameras = 24;
constexpr double kPeriod240Hz = 1.0 / 240.0;

class BenchCamera : public Camera {
public:
    ~BenchCamera() override { StopCommandThread(); }
};

// Four frames per camera, reused round the slot ring.
struct Rig {
    Rig() {
        for (int c = 0; c < kCameras; ++c) {
            cameras.push_back(std::make_unique<BenchCamera>());
            for (int k = 0; k < 4; ++k) {
                frames[c][k] = std::make_unique<Frame>();
                frames[c][k]->Reset();
                frames[c][k]->SetCamera(cameras[c].get());
            }
        }
    }
    Frame* FrameFor(int camera, int id) {
        Frame* frame = frames[camera][id & 3].get();
        frame->SetFrameID(id & 255);
        frame->SetTimeStamp(id * kPeriod240Hz + camera * 1e-5);
        return frame;
    }
    std::vector<std::unique_ptr<BenchCamera>> cameras;
    std::unique_ptr<Frame> frames[kCameras][4];
};

// The reference: frames grouped by id in a hash map; a full group is
// "delivered" (its mean time computed) and erased.
struct NaiveGrouping {
    double Offer(Frame* frame) {
        auto& group = groups[frame->FrameID()];
        group.push_back(frame);
        if (static_cast<int>(group.size()) < kCameras) return 0;
        double sum = 0;
        for (Frame* f : group) sum += f->TimeStamp();
        groups.erase(frame->FrameID());
        return sum / kCameras;
    }
    std::unordered_map<int, std::vector<Frame*>> groups;
};

template <typename Sync>
void SyncAgainstNaive(benchmark::State& state) {
    Rig rig;
    Sync sync;
    for (int c = 0; c < kCameras; ++c) sync.AddCamera(rig.cameras[c].get(), c);
    NaiveGrouping naive;
    double syncSeconds = 0, naiveSeconds = 0, sink = 0;
    double delivered = 0;
    int id = 1;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int c = 0; c < kCameras; ++c) sync.OnFrame(rig.cameras[c].get(), rig.FrameFor(c, id));
        if (FrameGroup* group = sync.NextFrameGroup()) {
            sink += group->TimeStamp();
            delivered += group->Count() == kCameras ? 1 : 0;
            group->Release();
        }
        auto middle = Clock::now();
        for (int c = 0; c < kCameras; ++c) sink += naive.Offer(rig.FrameFor(c, id));
        auto end = Clock::now();
        syncSeconds += std::chrono::duration<double>(middle - start).count();
        naiveSeconds += std::chrono::duration<double>(end - middle).count();
        ++id;
    }
    benchmark::DoNotOptimize(sink);
    sync.RemoveAllCameras();
    const double n = static_cast<double>(state.iterations());
    state.counters["sync_us"] = syncSeconds / n * 1e6;
    state.counters["naive_us"] = naiveSeconds / n * 1e6;
    state.counters["ratio"] = naiveSeconds > 0 ? syncSeconds / naiveSeconds : 0;
    state.counters["share_240Hz"] = syncSeconds / n / kPeriod240Hz;
    // Every exposure but the last few still in flight comes out as a full group.
    TarvexBench::RequireWork(state, "full_groups", delivered, n - 8);
}

void BM_Sync24CamerasAgainstHashMap(benchmark::State& state) {
    SyncAgainstNaive<cModuleSync>(state);
}
void BM_Sync2_24CamerasAgainstHashMap(benchmark::State& state) {
    SyncAgainstNaive<cModuleSync2>(state);
}
BENCHMARK(BM_Sync24CamerasAgainstHashMap);
BENCHMARK(BM_Sync2_24CamerasAgainstHashMap);

template <typename Decoder>
void DecodeAgainstTurboJPEG(benchmark::State& state) {
    const int width = 640, height = 480;
    // Encoded with the table that a frame of quality 20 from no camera is
    // decoded with (the header template's), so both sides decode the same
    // image; with another table the module decodes other pixels.
    std::vector<unsigned char> table(64);
    for (int i = 0; i < 64; ++i) table[i] = MJPEGHeaderTemplate()[25 + JPEGZigzagIndex()[i]];
    const auto jpeg =
        TarvexTest::EncodeJPEG(TarvexTest::GrayTestImage(width, height), width, height, table.data());
    const auto packet = TarvexTest::ScanData(jpeg);
    Decoder decoder;
    auto frame = std::make_unique<Frame>();
    frame->SetMJPEGQuality(20);
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> reference(static_cast<size_t>(width) * height);
    double moduleSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        decoder.OnPacket(nullptr, packet.data(), static_cast<int>(packet.size()), frame.get(),
                         width, height);
        auto middle = Clock::now();
        tjDecompress2(handle, jpeg.data(), jpeg.size(), reference.data(), width, width, height,
                      TJPF_GRAY, 0);
        auto end = Clock::now();
        moduleSeconds += std::chrono::duration<double>(middle - start).count();
        referenceSeconds += std::chrono::duration<double>(end - middle).count();
        benchmark::DoNotOptimize(frame->ImageData());
        benchmark::DoNotOptimize(reference.data());
    }
    tjDestroy(handle);
    // The decoded image matches the reference's pixels (JPEG decoders may
    // round differently by a level or two).
    int close = 0;
    for (int i = 0; i < width * height; ++i)
        close += std::abs(int(frame->ImageData()[i]) - int(reference[i])) <= 2 ? 1 : 0;
    TarvexBench::RequireWork(state, "matching_pixels", close, 0.99 * width * height);
    const double n = static_cast<double>(state.iterations());
    state.counters["module_us"] = moduleSeconds / n * 1e6;
    state.counters["tjDecompress2_us"] = referenceSeconds / n * 1e6;
    state.counters["ratio"] = referenceSeconds > 0 ? moduleSeconds / referenceSeconds : 0;
}

void BM_IJGDecoderAgainstTurboJPEG(benchmark::State& state) {
    DecodeAgainstTurboJPEG<cModuleIJGDecompressor>(state);
}
void BM_IPPDecoderAgainstTurboJPEG(benchmark::State& state) {
    DecodeAgainstTurboJPEG<cModuleIPPDecompressor>(state);
}
BENCHMARK(BM_IJGDecoderAgainstTurboJPEG);
BENCHMARK(BM_IPPDecoderAgainstTurboJPEG);

}  // namespace
