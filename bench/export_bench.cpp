// The export writers on a long take: 10 minutes at 120 Hz with 50 moving
// markers written as CSV and as FBX ASCII, and as C3D up to the 32767 frames
// that format holds. Each export is timed against fwrite of the same bytes to
// a file in the same folder, in the same run; "ratio" is export / fwrite.

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "export/CsvExport.h"
#include "export/ExportOptions.h"
#include "export/FbxAsciiExport.h"
#include "export/cC3DExporter.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/export/ExportTestTake.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr double kRate = 120.0;
constexpr int kFrames = 10 * 60 * 120;
constexpr int kMarkers = 50;

// The take, made once for all three writers.
TarvexTest::ExportTestTake& LongTake() {
    static std::unique_ptr<TarvexTest::ExportTestTake> take = [] {
        auto made = std::make_unique<TarvexTest::ExportTestTake>(kFrames, kRate);
        for (int m = 0; m < kMarkers; ++m) {
            made->AddNamedMarker(m + 1, "Marker " + std::to_string(m + 1), 0, kFrames - 1,
                                 [m](int frame, MoCapCore::Vector3<float>& p) {
                                     const double t = frame / kRate;
                                     p = MoCapCore::Vector3<float>(static_cast<float>(0.1 * m + 0.2 * std::sin(t + m)),
                                                                   static_cast<float>(1.0 + 0.1 * std::cos(0.7 * t)),
                                                                   static_cast<float>(0.05 * m));
                                     return true;
                                 });
        }
        return made;
    }();
    return *take;
}

// The options of an export of the whole long take.
ExportOptions WholeTake() {
    ExportOptions options;
    options.takeIDs[0] = LongTake().take->ID();
    options.firstFrame = 0;
    options.lastFrame = kFrames - 1;
    options.frameRate = static_cast<float>(kRate);
    return options;
}

// fwrite of bytes to path, the file closed.
void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// exportTo writes the file at its path and returns why it failed, empty when it
// did not.
void ExportAgainstFwrite(benchmark::State& state, double minimumBytes,
                         const std::function<std::string(const std::string&)>& exportTo) {
    LongTake();
    TarvexTest::TempFolder folder("tarvex-export-bench");
    const std::string path = folder.Path() + "/export.out";
    const std::string referencePath = folder.Path() + "/reference.out";
    TarvexBench::SideBySide timer;
    std::string bytes;
    std::string failure;
    for (auto _ : state) {
        timer.Measure([&] {
            const std::string reason = exportTo(path);
            if (failure.empty()) failure = reason;
        });
        if (bytes.empty()) bytes = TarvexTest::ReadFile(path);
        timer.MeasureReference([&] { WriteBytes(referencePath, bytes); });
        timer.EndIteration(state);
    }
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    timer.Report(state);
    TarvexBench::RequireWork(state, "bytes", static_cast<double>(bytes.size()), minimumBytes);
}

void CsvExport(benchmark::State& state) {
    // Three coordinates of every marker in every frame, a byte or more each.
    ExportAgainstFwrite(state, 3.0 * kMarkers * kFrames, [](const std::string& path) {
        std::string reason;
        if (!ExportCsv(*LongTake().core, path.c_str(), WholeTake(), nullptr, &reason)) return "CSV: " + reason;
        return std::string();
    });
}

void FbxAsciiExport(benchmark::State& state) {
    ExportAgainstFwrite(state, 3.0 * kMarkers * kFrames, [](const std::string& path) {
        std::string reason;
        if (!ExportFbxAscii(*LongTake().core, path, WholeTake(), nullptr, &reason)) return "FBX: " + reason;
        return std::string();
    });
}

void C3DExport(benchmark::State& state) {
    // Four 4-byte values of every marker in every frame the format holds.
    ExportAgainstFwrite(state, 16.0 * kMarkers * cC3DExporter::kMaxFrames, [](const std::string& path) {
        ExportOptions options = WholeTake();
        options.lastFrame = cC3DExporter::kMaxFrames - 1;
        cC3DExporter exporter(*LongTake().core->TakeManager());
        if (!exporter.Export(path.c_str(), options)) return "C3D: " + exporter.Message();
        return std::string();
    });
}

}  // namespace

BENCHMARK(CsvExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(FbxAsciiExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(C3DExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
