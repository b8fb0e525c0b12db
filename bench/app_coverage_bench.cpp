// The coverage grid of a camera group of 24 cameras round a 6 m volume at
// resolution 60 (216,000 voxels), built as the 3-D view builds it, against a
// plain loop of the same frustum tests into a count array, in the same run.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kCameras = 24;
constexpr int kResolution = 60;

const TarvexTest::AppTestEnvironment kEnvironment;

// Two rings of cameras at 2 and 3 m height, 4.5 m out, looking at the
// volume's centre along their -z axes.
void AddCameras(cAppCore& core) {
    for (int i = 0; i < kCameras; ++i) {
        TrackerCamera* camera =
            core.AddCameraDevice(new TarvexTest::AppTestCamera(500 + i, 11, false, 640, 480), true);
        const float a = static_cast<float>(i) * 6.2831853f / kCameras;
        const Eigen::Vector3f p(4.5f * std::cos(a), i % 2 ? 3.0f : 2.0f, 4.5f * std::sin(a));
        const Eigen::Vector3f back = (p - Eigen::Vector3f(0, 1, 0)).normalized();
        const Eigen::Vector3f right = Eigen::Vector3f::UnitY().cross(back).normalized();
        Eigen::Matrix3f R;
        R.col(0) = right, R.col(1) = back.cross(right), R.col(2) = back;
        CameraCalibration c = camera->Calibration();
        for (int k = 0; k < 3; ++k) c.position[k] = p[k];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) c.orientation[r * 3 + k] = R(r, k);
        c.focalLengthMm = 3.5;
        camera->SetCalibration(c);
    }
}

// Every voxel centre of the bounds tested against every camera, counted
// into a plain array: the work the grid does, without the grid.
long long PlainLoop(const SyncGroup& group, const SyncGroupSettings& s, std::vector<std::uint8_t>& counts) {
    const int n = kResolution;
    counts.assign(static_cast<std::size_t>(n) * n * n, 0);
    const float size[3] = {static_cast<float>((s.bounds[1] - s.bounds[0]) / n),
                           static_cast<float>((s.bounds[3] - s.bounds[2]) / n),
                           static_cast<float>((s.bounds[5] - s.bounds[4]) / n)};
    const float nearSquared = static_cast<float>(s.minimumRayLength * s.minimumRayLength);
    const float farSquared = static_cast<float>(s.maximumRayLength * s.maximumRayLength);
    long long seen = 0;
    for (int c = 0; c < group.CameraCount(); ++c) {
        const TrackerCamera* camera = group.Camera(c);
        std::size_t index = 0;
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i, ++index) {
                    float x = static_cast<float>(s.bounds[0]) + (i + 0.5f) * size[0];
                    float y = static_cast<float>(s.bounds[2]) + (j + 0.5f) * size[1];
                    float z = static_cast<float>(s.bounds[4]) + (k + 0.5f) * size[2];
                    camera->WorldToCamera(x, y, z);
                    if (camera->PointInFrustum(x, y, -z, nearSquared, farSquared)) {
                        ++counts[index];
                        ++seen;
                    }
                }
    }
    return seen;
}

void CoverageGrid24Cameras(benchmark::State& state) {
    TarvexBench::KeepFreedMemory();
    CameraLibrary::CameraManager cameras{{}};
    auto core = std::make_unique<cAppCore>();
    SyncGroup* group = core->CameraGroupAt(0);
    AddCameras(*core);
    SyncGroupSettings s = group->GetSettings();
    s.volumeResolution = kResolution;
    s.cameraOverlap = 3;
    s.bounds[0] = -3, s.bounds[1] = 3, s.bounds[2] = 0, s.bounds[3] = 3, s.bounds[4] = -3, s.bounds[5] = 3;
    s.minimumRayLength = 0.2;
    s.maximumRayLength = 12;
    group->ApplySettings(s);

    TarvexBench::SideBySide timer;
    std::vector<std::uint8_t> counts;
    long long seen = 0;
    int listed = 0;
    for (auto _ : state) {
        timer.Measure([&] { group->BuildCoverageGrid(); });
        timer.MeasureReference([&] { seen = PlainLoop(*group, s, counts); });
        timer.EndIteration(state);
        group->WithCoverageGrid([&](CoverageGrid* grid) { listed = grid ? grid->DrawListLength() : 0; });
    }
    timer.Report(state);
    std::printf("coverage grid / plain frustum loop: %.3f\n",
                state.iterations() > 0 ? state.counters["ratio"].value : 0.0);
    // The cameras see most of the volume and the surface is listed.
    TarvexBench::RequireWork(state, "camera_voxel_hits", static_cast<double>(seen),
                             0.3 * kCameras * kResolution * kResolution * kResolution);
    TarvexBench::RequireWork(state, "surface_voxels", listed, 1000);
    core.reset();
}

BENCHMARK(CoverageGrid24Cameras)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
