// The per-frame work of the clip processing: one Kalman smoothing bank update
// (the clip module runs six per frame) and the three-marker pose solve. Each
// benchmark times its reference in the same run and reports "ratio" = our time
// / the reference's time:
// - the bank against a plain four-state Kalman filter in Eigen with the same
//   matrices (our bank adds two incomplete-beta evaluations per update);
// - ThreeMarkerPoseSolver against OpenCV's solveP3P on the same three points
//   (which returns every root, ours the one nearest its start).

#include "bench/WorkCheck.h"
#include "camera/modules/CSmoothingBank.h"
#include "camera/modules/ThreeMarkerPoseSolver.h"

#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The same filter as the bank's Kalman kind, with a fixed process noise.
struct EigenKalman {
    using M4 = Eigen::Matrix4f;
    using V4 = Eigen::Vector4f;
    M4 A = M4::Identity();
    M4 H = Eigen::Vector4f(1, 1, 0, 0).asDiagonal();
    M4 Q = M4::Identity() * 1e-3f;
    M4 R = M4::Identity() * 0.1f;
    M4 P = M4::Identity() * 0.1f;
    V4 x = V4::Zero();

    float Update(float zx, float zy) {
        x = A * x;
        P = A * P * A.transpose() + Q;
        const V4 z(zx, zy, zx - x(0), zy - x(1));
        const M4 S = H * P * H.transpose() + R;
        const M4 K = P * H.transpose() * S.inverse();
        x += K * (z - H * x);
        P = (M4::Identity() - K * H) * P;
        return x(0);
    }
};

std::vector<float> Signal(int n) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = 100.0f * std::sin(i * 0.01f) + ((i * 7919) % 13) * 0.01f;
    return v;
}

void BM_KalmanBankUpdate(benchmark::State& state) {
    const std::vector<float> signal = Signal(4096);
    CSmoothingBank bank;
    bank.current = CSmoothingBank::kKalman;
    bank.CurrentFilter()->scale = 0.2;
    bank.CurrentFilter()->shapeA = 3.0f;
    EigenKalman reference;
    double ours = 0, theirs = 0, sink = 0;
    double swing = 0;  // the largest output; taken before DoNotOptimize, which may clobber it
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (float v : signal) bank.Update(v, 0.0);
        auto t1 = Clock::now();
        swing = std::max(swing, std::abs(bank.outputX));
        for (float v : signal) sink += reference.Update(v, 0.0f);
        auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        theirs += Seconds(t2 - t1);
        benchmark::DoNotOptimize(bank.outputX);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(signal.size()));
    state.counters["ratio"] = ours / theirs;
    state.counters["ns/update"] = ours / (state.iterations() * double(signal.size())) * 1e9;
    // The bank follows the signal (it ends near -11).
    TarvexBench::RequireWork(state, "output_abs", swing, 5.0);
}

void BM_ThreeMarkerSolve(benchmark::State& state) {
    // A clip 600 mm ahead seen by a 640 x 480 camera with a focal length of
    // 700 pixels; camera frame x right, y down, z ahead for OpenCV.
    const double f = 700, cx = 320, cy = 240;
    const cv::Point3f model[3] = {{0, -110.71f, 0}, {-34.81f, 0, 0}, {34.81f, 0, 0}};
    const cv::Point3f offset(12, -20, 600);
    std::vector<cv::Point3f> objectPoints;
    std::vector<cv::Point2f> imagePoints;
    double relative[3][2];
    for (int i = 0; i < 3; ++i) {
        const cv::Point3f p = model[i] + offset;
        objectPoints.push_back(model[i]);
        imagePoints.emplace_back(f * p.x / p.z + cx, f * p.y / p.z + cy);
        relative[i][0] = f * p.x / p.z;
        relative[i][1] = f * p.y / p.z;
    }
    const cv::Mat cameraMatrix = (cv::Mat_<double>(3, 3) << f, 0, cx, 0, f, cy, 0, 0, 1);
    // The solver's lens: imager 1 x 1 mm over 1 x 1 pixels and a focal length
    // of f "millimetres" give the same rays.
    CameraLibrary::ThreeMarkerPoseSolver solver;
    solver.SetCameraModel(1.0, 1.0, f, 1, 1, cx, cy);
    solver.SetClipModel(0, 116.052, 116.052, 69.621);

    constexpr int kSolves = 256;
    double ours = 0, theirs = 0;
    std::vector<cv::Mat> rvecs, tvecs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int k = 0; k < kSolves; ++k)
            solver.Solve(relative[0][0], relative[0][1], relative[1][0], relative[1][1],
                         relative[2][0], relative[2][1]);
        auto t1 = Clock::now();
        for (int k = 0; k < kSolves; ++k)
            cv::solveP3P(objectPoints, imagePoints, cameraMatrix, cv::noArray(), rvecs, tvecs,
                         cv::SOLVEPNP_P3P);
        auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        theirs += Seconds(t2 - t1);
        benchmark::DoNotOptimize(solver.Iterations());
        benchmark::DoNotOptimize(rvecs.size());
    }
    state.SetItemsProcessed(state.iterations() * kSolves);
    state.counters["ratio"] = ours / theirs;
    state.counters["newton steps"] = solver.Iterations();
    TarvexBench::RequireWork(state, "p3p_solutions", static_cast<double>(rvecs.size()), 1);
}

BENCHMARK(BM_KalmanBankUpdate);
BENCHMARK(BM_ThreeMarkerSolve);

}  // namespace
