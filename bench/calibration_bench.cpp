// The two wand-calibration variants on 8 cameras watching a 0.5 m wand, 2000
// samples per camera (every third frame of 6000 at 120 Hz, 0.2 px noise),
// timed from "Calculate" (the solver started on a completed wanding) to the end
// of the first whole pass of the final phase. The reference, measured in the
// same run, is a Ceres bundle adjustment of the same observations: every
// camera's pose and lens (focal lengths, principal point and the variant's
// distortion terms) and the wand of every frame seen by at least two cameras
// (its second end and direction; the markers at the wand's known distances),
// solved to Ceres' default convergence from poses 1 degree and 2 cm off, the
// variant's starting lenses and wands 5 mm and about half a degree off.
// "ratio" is variant / Ceres.
//
// The second variant's pause before its first phase (a delay for the user,
// 4 s) is set to 0 here; its solver threads are OpenMP's, the first variant's
// its eight workers; Ceres runs with 8 threads.

#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/calibration/WandFixture.h"
#include "tests/calibration/WandFixtureVariant2.h"

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <ceres/manifold.h>
#include <ceres/product_manifold.h>
#include <ceres/rotation.h>
#include <ceres/sphere_manifold.h>

#include <Eigen/Geometry>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kCameras = 8;
constexpr int kFrames = 6000;
constexpr int kStep = 3;  // 2000 samples per camera
constexpr double kNoise_px = 0.2;
constexpr double kWaitLimit_s = 3600.0;

// ---- the reference: a bundle adjustment in Ceres ----

// The observations of one frame: the wand's three markers in every camera
// that saw all three.
struct FrameObservations {
    std::vector<int> cameras;
    std::vector<std::array<Eigen::Vector2d, 3>> pixels;
};

// One camera's lens as solved: fx, fy, cx, cy, k1, k2, k3, p1, p2.
using LensBlock = std::array<double, 9>;

// The three observed pixels of the wand in one camera, each corrected by the
// lens (as the variant corrects it), minus the projections of the wand's
// markers. pose is the world-to-camera rotation as an angle-axis vector, then
// the camera position; wand is the second end's position and the unit
// direction from it to the first end, which put the centre marker at the
// centre offset and the first end at the wand's length.
struct WandReprojection {
    WandReprojection(const std::array<Eigen::Vector2d, 3>& observed, SyntheticScene::CorrectionModel model,
                     int width, double length, double centreOffset)
        : observed(observed), model(model), width(width), along{length, centreOffset, 0.0} {}

    template <class T>
    bool operator()(const T* pose, const T* lens, const T* wand, T* residual) const {
        const T &fx = lens[0], &fy = lens[1], &cx = lens[2], &cy = lens[3];
        const T &k1 = lens[4], &k2 = lens[5], &k3 = lens[6], &p1 = lens[7], &p2 = lens[8];
        for (int m = 0; m < 3; ++m) {
            const T relative[3] = {wand[0] + T(along[m]) * wand[3] - pose[3],
                                   wand[1] + T(along[m]) * wand[4] - pose[4],
                                   wand[2] + T(along[m]) * wand[5] - pose[5]};
            T c[3];
            ceres::AngleAxisRotatePoint(pose, relative, c);
            const double x = observed[m].x(), y = observed[m].y();
            T correctedX, correctedY;
            if (model == SyntheticScene::CorrectionModel::Radial) {
                const T xn = (T(x) - cx) / fx, yn = (T(y) - cy) / fy;
                const T r2 = xn * xn + yn * yn;
                const T f = T(1.0) + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
                correctedX = f * xn * fx + cx;
                correctedY = f * yn * fy + cy;
            } else {
                const T aspect = fx / fy, w = T(width);
                const T u = (T(x) - cx) / w, v = (T(y) - cy) * aspect / w;
                const T r2 = u * u + v * v;
                const T radial = T(1.0) + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
                correctedX = w * (radial * u + T(2.0) * p1 * u * v + p2 * (r2 + T(2.0) * u * u)) + cx;
                correctedY =
                    (w / aspect) * (radial * v + p1 * (r2 + T(2.0) * v * v) + T(2.0) * p2 * u * v) + cy;
            }
            residual[2 * m] = correctedX - (c[0] / c[2] * fx + cx);
            residual[2 * m + 1] = correctedY - (c[1] / c[2] * fy + cy);
        }
        return true;
    }

    std::array<Eigen::Vector2d, 3> observed;
    SyntheticScene::CorrectionModel model;
    int width;
    double along[3];
};

class ReferenceAdjustment {
public:
    // The observations of the rig's frames [0, frames) every step-th frame, as
    // the fixtures hand them to the engines; lenses are the variant's start.
    ReferenceAdjustment(const SyntheticScene::WandRig& rig, const std::vector<LensBlock>& lenses, int frames,
                        int step, double noise_px)
        : mRig(rig), mStartLenses(lenses) {
        for (int frame = 0; frame < frames; frame += step) {
            FrameObservations observed;
            for (int c = 0; c < static_cast<int>(rig.Cameras().size()); ++c) {
                const auto objects = rig.Observe(c, frame, noise_px, 20.0, false);
                if (objects.size() != 3) continue;
                observed.cameras.push_back(c);
                observed.pixels.push_back({Eigen::Vector2d(objects[0].x, objects[0].y),
                                           Eigen::Vector2d(objects[1].x, objects[1].y),
                                           Eigen::Vector2d(objects[2].x, objects[2].y)});
            }
            if (observed.cameras.size() < 2) continue;
            mFrames.push_back(observed);
            mTrueMarkers.push_back(rig.PoseAt(frame));
        }
    }

    int ObservationCount() const {
        int n = 0;
        for (const auto& f : mFrames) n += static_cast<int>(f.cameras.size()) * 3;
        return n;
    }

    // Solves from the start values; the final cost.
    double Solve() {
        const auto& cameras = mRig.Cameras();
        std::vector<std::array<double, 6>> poses(cameras.size());
        std::vector<LensBlock> lenses = mStartLenses;
        for (size_t c = 0; c < cameras.size(); ++c) {
            const Eigen::Matrix3d off =
                Eigen::AngleAxisd(1.0 * EIGEN_PI / 180.0, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
            const Eigen::Matrix3d worldToCamera = (cameras[c].orientation * off).transpose();
            const Eigen::AngleAxisd aa(worldToCamera);
            const Eigen::Vector3d w = aa.axis() * aa.angle();
            const Eigen::Vector3d position = cameras[c].position + Eigen::Vector3d(0.02, -0.02, 0.02);
            poses[c] = {w.x(), w.y(), w.z(), position.x(), position.y(), position.z()};
        }
        std::vector<std::array<double, 6>> wands(mFrames.size());
        for (size_t f = 0; f < mFrames.size(); ++f) {
            const SyntheticScene::WandPose& truth = mTrueMarkers[f];
            const Eigen::Vector3d end = truth.marker[2] + Eigen::Vector3d(0.005, 0.005, -0.005);
            const Eigen::Vector3d direction =
                ((truth.marker[0] - truth.marker[2]).normalized() + Eigen::Vector3d(0.01, 0.0, -0.01)).normalized();
            wands[f] = {end.x(), end.y(), end.z(), direction.x(), direction.y(), direction.z()};
        }

        ceres::Problem problem;
        using WandManifold = ceres::ProductManifold<ceres::EuclideanManifold<3>, ceres::SphereManifold<3>>;
        for (size_t f = 0; f < mFrames.size(); ++f) {
            const FrameObservations& observed = mFrames[f];
            for (size_t n = 0; n < observed.cameras.size(); ++n) {
                const int c = observed.cameras[n];
                auto* cost = new ceres::AutoDiffCostFunction<WandReprojection, 6, 6, 9, 6>(new WandReprojection(
                    observed.pixels[n], cameras[c].model, cameras[c].width, mRig.Length(), mRig.CentreOffset()));
                problem.AddResidualBlock(cost, nullptr, poses[c].data(), lenses[c].data(), wands[f].data());
            }
            problem.SetManifold(wands[f].data(), new WandManifold());
        }
        // The distortion terms the variant's lens model does not use stay 0.
        for (size_t c = 0; c < cameras.size(); ++c)
            if (cameras[c].model == SyntheticScene::CorrectionModel::Radial)
                problem.SetManifold(lenses[c].data(), new ceres::SubsetManifold(9, {7, 8}));

        ceres::Solver::Options options;
        options.linear_solver_type = ceres::SPARSE_SCHUR;
        options.num_threads = 8;
        options.max_num_iterations = 200;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        mIterations = static_cast<int>(summary.iterations.size());
        mConverged = summary.termination_type == ceres::CONVERGENCE;
        return summary.final_cost;
    }

    int Iterations() const { return mIterations; }
    bool Converged() const { return mConverged; }

private:
    const SyntheticScene::WandRig& mRig;
    std::vector<LensBlock> mStartLenses;
    std::vector<FrameObservations> mFrames;
    std::vector<SyntheticScene::WandPose> mTrueMarkers;
    int mIterations = 0;
    bool mConverged = false;
};

// ---- the variants ----

// The second variant's cameras start at its lens preset's 740 px without
// distortion.
std::vector<cLensModel> SecondVariantLenses(const SyntheticScene::WandRig& rig) {
    std::vector<cLensModel> lenses;
    for (const auto& camera : rig.Cameras())
        lenses.push_back(WandFixtureVariant2::PerturbedLensOf(camera, 740.0 / 700.0, 0.0));
    return lenses;
}

template <class Lens>
std::vector<LensBlock> Blocks(const std::vector<Lens>& lenses) {
    std::vector<LensBlock> blocks;
    for (const Lens& l : lenses) blocks.push_back({l.fx, l.fy, l.cx, l.cy, 0.0, 0.0, 0.0, 0.0, 0.0});
    return blocks;
}

// One variant's engine, filled from the rig and its wanding complete.
struct FirstVariantRun {
    using Lenses = std::vector<cLensRecord>;
    static SyntheticScene::WandRig Rig() { return WandFixture::EightCameraRig(7, kCameras); }
    static Lenses StartLenses(const SyntheticScene::WandRig& rig) { return WandFixture::PerturbedLenses(rig); }
    static cCalibrationSettings Settings() {
        cCalibrationSettings settings;
        settings.lensType = -1;  // each camera's own starting lens
        settings.desiredQuality = 0;
        return settings;
    }
    FirstVariantRun(const SyntheticScene::WandRig& rig, const Lenses& lenses) {
        WandFixture::Fill(engine, rig, kFrames, kStep, kNoise_px, lenses);
        engine.SetState(kStateWandingComplete);
    }
    void Calculate() { engine.StartSolver(); }

    cCalibrationSettings settings = Settings();
    cWandCalibrationEngine engine{&settings};
};

struct SecondVariantRun {
    using Lenses = std::vector<cLensModel>;
    static SyntheticScene::WandRig Rig() { return WandFixtureVariant2::Rig(7, kCameras); }
    static Lenses StartLenses(const SyntheticScene::WandRig& rig) { return SecondVariantLenses(rig); }
    SecondVariantRun(const SyntheticScene::WandRig& rig, const Lenses& lenses) {
        engine.initialPause_s = 0.0;
        WandFixtureVariant2::Fill(engine, rig, kFrames, kStep, kNoise_px, lenses);
        engine.SetState(kStateWandingComplete);
    }
    void Calculate() { engine.ToggleSolver(); }  // "Calculate"

    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine{&settings};
};

template <class Run>
void VariantAgainstCeres(benchmark::State& state) {
    TarvexBench::KeepFreedMemory();
    const SyntheticScene::WandRig rig = Run::Rig();
    const typename Run::Lenses lenses = Run::StartLenses(rig);
    ReferenceAdjustment reference(rig, Blocks(lenses), kFrames, kStep, kNoise_px);
    TarvexBench::SideBySide timer;
    bool reached = true;
    double cost = 0.0;
    for (auto _ : state) {
        Run run(rig, lenses);
        auto& engine = run.engine;
        timer.Measure([&] {
            run.Calculate();
            engine.WaitFor(
                [&] {
                    return engine.State() == kStateError || engine.State() == kStateComplete ||
                           (engine.State() == kStateGlobalFinal && engine.FinalPasses() >= 1);
                },
                kWaitLimit_s);
        });
        reached = engine.State() != kStateError && engine.Error() == kErrorNone &&
                  (engine.State() == kStateComplete || engine.FinalPasses() >= 1);
        engine.StopSolver();
        timer.MeasureReference([&] { cost = reference.Solve(); });
        timer.EndIteration(state);
    }
    timer.Report(state);
    state.counters["reached_final_pass"] = reached ? 1 : 0;
    state.counters["ceres_iterations"] = reference.Iterations();
    state.counters["ceres_converged"] = reference.Converged() ? 1 : 0;
    TarvexBench::RequireWork(state, "observations", reference.ObservationCount(), 1);
    state.counters["ceres_final_cost"] = cost;
    if (!reached) state.SkipWithError("the variant did not reach a pass of its final phase");
}

void FirstVariant(benchmark::State& state) { VariantAgainstCeres<FirstVariantRun>(state); }
void SecondVariant(benchmark::State& state) { VariantAgainstCeres<SecondVariantRun>(state); }

BENCHMARK(FirstVariant)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SecondVariant)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
