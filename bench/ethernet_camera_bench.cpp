// Reassembling and decoding one Ethernet camera frame of 200 objects, from
// its UDP fragments to a delivered frame, against a plain copy of the same
// bytes. Prints the ratio (decode time / copy time).

#include "bench/WorkCheck.h"
#include "camera/devices/CameraRev11.h"
#include "tools/device_emulator/FramePackets.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

namespace E = TarvexEmulator;

// The input given to BenchCamera. It delivers no data itself: the benchmark pushes the fragments
// straight into the camera through OnDataPipeData.
class BenchInput : public CameraLibrary::cInputBase {
public:
    bool HasFailed() override { return false; }
    int InputType() override { return 4; }
};

class BenchCamera : public CameraLibrary::CameraRev11 {
public:
    BenchCamera() {
        SetInput(&mInput);
        StartDevice();
        mVideoType = CameraLibrary::kFrameObject;
    }
    // Detaches the input first, because mInput is destroyed before the base class destructor runs
    // and the base would otherwise still hold its address.
    ~BenchCamera() override { SetInput(nullptr); }

private:
    BenchInput mInput;
};

// Lays the objects out in 20 columns and 10 rows, from (20, 20) for i = 0 to (780, 740) for i =
// 199, so no two share a centre.
std::vector<E::Bytes> Fragments() {
    std::vector<E::Blob> blobs;
    for (int i = 0; i < 200; ++i) {
        blobs.push_back({20.0f + (i % 20) * 40.0f, 20.0f + (i / 20) * 80.0f, 3.0f, 255});
    }
    E::FrameHeader header;
    header.frameCounter = 1;
    return E::Fragment(E::ObjectPacket(blobs, header));
}


void BM_CopyFrameBytes(benchmark::State& state) {
    const auto fragments = Fragments();
    // Must hold the fragments' total size, since the memcpy loop below does not check it.
    std::vector<unsigned char> target(120000);
    for (auto _ : state) {
        size_t at = 0;
        for (const auto& f : fragments) {
            std::memcpy(target.data() + at, f.data(), f.size());
            at += f.size();
        }
        // Keeps the compiler from dropping copies whose result is not read.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void BM_ReassembleAndDecode200Objects(benchmark::State& state) {
    auto fragments = Fragments();
    auto* camera = new BenchCamera();
    // Starts at the expected count and keeps the lowest one seen, so a single short frame fails
    // the check at the end. A missing frame sets 0, which later minimums cannot raise.
    int objects = 200;
    for (auto _ : state) {
        for (auto& f : fragments) camera->OnDataPipeData(f.data(), static_cast<int>(f.size()));
        CameraLibrary::Frame* frame = camera->NextFrame();
        if (frame) {
            objects = std::min(objects, frame->ObjectCount());
            frame->Release();
            frame->Release();
        } else {
            objects = 0;
        }
    }
    delete camera;
    TarvexBench::RequireWork(state, "objects", objects, 200);
}

BENCHMARK(BM_CopyFrameBytes);
BENCHMARK(BM_ReassembleAndDecode200Objects);

}  // namespace

// The ratio of the two runs, printed after the table.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    class Ratio : public benchmark::ConsoleReporter {
    public:
        // Prints the table as usual and stores the two times by name for Finalize, where a run
        // left out by a filter stays 0 and suppresses the ratio.
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& run : runs) {
                const double ns = run.GetAdjustedRealTime();
                if (run.benchmark_name() == "BM_CopyFrameBytes") copy = ns;
                if (run.benchmark_name() == "BM_ReassembleAndDecode200Objects") decode = ns;
            }
        }
        void Finalize() override {
            ConsoleReporter::Finalize();
            if (copy > 0 && decode > 0) std::printf("decode / memcpy: %.1f\n", decode / copy);
        }
        double copy = 0, decode = 0;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
