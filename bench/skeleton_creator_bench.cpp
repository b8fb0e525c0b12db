// Skeleton creation per template: one call of CreateSkeleton on a frame of 100
// markers (the subject's markers and strays outside the capture volume), as a
// share of the frame period at 240 Hz. Creation runs once per calibration, not
// per frame; the ratio shows how far it is from fitting into one frame.
//
// Counters: create_us per call, share_of_240Hz_frame.

#include "skeleton/CBoneSet.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/creator/TemplateTables.h"
#include "tools/synthetic_scene/Subject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr double kFramePeriod240Hz = 1.0 / 240.0;
constexpr int kFrameMarkers = 100;

std::vector<SkeletonSolver::CMarker> Frame(int code) {
    SyntheticScene::SubjectOptions options;
    options.noise_m = 0.0005;
    options.shuffle = true;
    const SyntheticScene::Subject subject(code);
    options.strays = kFrameMarkers - static_cast<int>(subject.Markers().size());
    std::vector<SkeletonSolver::CMarker> records;
    int id = 1;
    for (const auto& m : subject.Markers(options)) {
        SkeletonSolver::CMarker record(id++, 0, 0,
                                       CVector3(static_cast<float>(m.position.x()),
                                                static_cast<float>(m.position.y()),
                                                static_cast<float>(m.position.z())));
        record.size = static_cast<float>(m.diameter_m);
        records.push_back(record);
    }
    return records;
}

void BM_CreateSkeleton(benchmark::State& state) {
    const int code = static_cast<int>(state.range(0));
    const std::vector<SkeletonSolver::CMarker> frame = Frame(code);
    SkeletonSolver::CSkeletonCreator creator;
    double seconds = 0.0;
    for (auto _ : state) {
        // A new skeleton each time: the templates without shoulder markers take
        // the shoulders from the skeleton's current proportions, so repeated
        // refits of one skeleton drift.
        SkeletonSolver::CSkeleton skeleton(1);
        skeleton.CreateBones(code, 1.8f);
        std::vector<SkeletonSolver::CMarker> records = frame;
        const auto start = std::chrono::steady_clock::now();
        const int result = creator.CreateSkeletonFromMarkers(&skeleton, code,
                                                             static_cast<int>(records.size()),
                                                             records.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) state.SkipWithError("creation failed");
        benchmark::DoNotOptimize(result);
    }
    const double perCall = seconds / static_cast<double>(state.iterations());
    state.counters["create_us"] = perCall * 1e6;
    state.counters["share_of_240Hz_frame"] = perCall / kFramePeriod240Hz;
}

void Codes(benchmark::internal::Benchmark* b) {
    for (int code : SyntheticScene::PlacementCodes()) {
        const SkeletonSolver::SkeletonTemplate* t = SkeletonSolver::FindTemplate(code);
        if (t != nullptr && t->identify != nullptr) b->Arg(code);
    }
}

}  // namespace

BENCHMARK(BM_CreateSkeleton)->Apply(Codes);
