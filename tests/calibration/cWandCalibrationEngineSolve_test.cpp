#include "calibration/cWandCalibrationEngine.h"

#include "tests/calibration/WandFixture.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using WandFixture::EightCameraRig;

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// How far a solved engine is from the rig after the rigid alignment (no
// scale) of the camera centres that fits them best.
struct Deviation {
    double centreRms_m = 0.0;
    double worstAngle_deg = 0.0;
    double worstFocal = 0.0;          // relative
    double worstCornerDistortion = 0.0;  // pixels
};

Deviation Compare(cWandCalibrationEngine& engine, const SyntheticScene::WandRig& rig) {
    const int n = engine.CameraCount();
    Eigen::Matrix3Xd solved(3, n), truth(3, n);
    for (int i = 0; i < n; ++i) {
        solved.col(i) = engine.Camera(i).position;
        truth.col(i) = rig.Cameras()[i].position;
    }
    const Eigen::Vector3d ms = solved.rowwise().mean(), mt = truth.rowwise().mean();
    const Eigen::Matrix3d h = (solved.colwise() - ms) * (truth.colwise() - mt).transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1 : 1;
    const Eigen::Matrix3d align = svd.matrixV() * d * svd.matrixU().transpose();
    Deviation dev;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const cCalibrationCamera& c = engine.Camera(i);
        const SyntheticScene::WandCamera& t = rig.Cameras()[i];
        squares += (align * (c.position - ms) + mt - t.position).squaredNorm();
        const double angle = Eigen::AngleAxisd((align * c.orientation).transpose() * t.orientation).angle();
        dev.worstAngle_deg = std::max(dev.worstAngle_deg, angle * kDegrees);
        dev.worstFocal = std::max({dev.worstFocal, std::fabs(c.lens.fx / t.fx - 1.0), std::fabs(c.lens.fy / t.fy - 1.0)});
        // The correction's displacement at the corners, solved against true.
        for (double x : {0.0, double(t.width)})
            for (double y : {0.0, double(t.height)}) {
                double sx = x, sy = y;
                c.Undistort(sx, sy);
                const Eigen::Vector2d ideal = t.Correct({x, y});
                const Eigen::Vector2d solvedShift(sx - x, sy - y), trueShift = ideal - Eigen::Vector2d(x, y);
                dev.worstCornerDistortion = std::max(dev.worstCornerDistortion, (solvedShift - trueShift).norm());
            }
    }
    dev.centreRms_m = std::sqrt(squares / n);
    return dev;
}

// The true cameras' reprojection and wand errors on the engine's current
// selection.
void TrueErrors(cWandCalibrationEngine& engine, const SyntheticScene::WandRig& rig, double& reprojection,
                double& wand) {
    std::vector<cLensRecord> lenses;
    std::vector<Eigen::Vector3d> positions;
    std::vector<Eigen::Matrix3d> orientations;
    for (int i = 0; i < engine.CameraCount(); ++i) {
        lenses.push_back(engine.Camera(i).lens);
        positions.push_back(engine.Camera(i).position);
        orientations.push_back(engine.Camera(i).orientation);
        engine.Camera(i).lens = WandFixture::LensOf(rig.Cameras()[i]);
    }
    WandFixture::SetTruePoses(engine, rig);
    engine.Retriangulate();
    reprojection = engine.MeanError();
    wand = engine.MeanWandError();
    for (int i = 0; i < engine.CameraCount(); ++i) {
        engine.Camera(i).lens = lenses[i];
        engine.Camera(i).position = positions[i];
        engine.Camera(i).orientation = orientations[i];
    }
    engine.Retriangulate();
}

using WandFixture::PerturbedLenses;

// The samples are taken from every third frame of the wanding.
constexpr int kFrameStep = 3;

struct SolveCase {
    const char* name;
    double noise_px;
    int desiredQuality;
    // Minutes under the sanitizers, with fewer samples or cameras too: the
    // solver's work until the final phase is set by its passes (the schedule's
    // slots and the stall period of its clock), not by the problem's size.
    bool optimisedOnly;
    double centreBound_m, angleBound_deg, focalBound, cornerBound_px;
};

class SolverRun : public ::testing::TestWithParam<SolveCase> {
protected:
    void SetUp() override {
        // Good solutions are cached per camera serial: keep them out of the user's folder.
        folder = std::filesystem::temp_directory_path() / ("tarvex-calib-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_P(SolverRun, RecoversPosesAndLensesOfEightCameras) {
    const SolveCase& c = GetParam();
#ifdef TARVEX_SANITIZED_BUILD
    if (c.optimisedOnly) GTEST_SKIP() << "runs in the optimised build only";
#endif
    const double noise = c.noise_px;
    cCalibrationSettings settings;
    settings.lensType = -1;  // start from each camera's own (perturbed) lens
    settings.desiredQuality = c.desiredQuality;
    auto rig = EightCameraRig();
    cWandCalibrationEngine engine(&settings);
    WandFixture::Fill(engine, rig, 4500, kFrameStep, noise, PerturbedLenses(rig));
    engine.SetState(kStateWandingComplete);
    engine.solverClock = WandFixture::StepClock(WandFixture::kSolverClockStep);

    ASSERT_TRUE(engine.StartSolver());
    // Stopped in the middle and resumed, the solver goes on where it stood.
    ASSERT_TRUE(engine.WaitFor([&] { return engine.State() >= kStateGlobalInitial; }, 1100.0));
    engine.StopSolver();
    const int stoppedIn = engine.State();
    EXPECT_GE(stoppedIn, kStateGlobalInitial);
    EXPECT_LE(stoppedIn, kStateGlobalFinal);
    ASSERT_TRUE(engine.StartSolver());
    EXPECT_TRUE(engine.WaitFor([&] { return engine.State() >= kStateGlobalFinal; }, 1100.0))
        << cWandCalibrationEngine::StateName(engine.State());
    engine.StopSolver();
    ASSERT_EQ(engine.Error(), kErrorNone) << cWandCalibrationEngine::ErrorText(engine.Error());
    EXPECT_EQ(engine.State(), kStateGlobalFinal);

    const Deviation dev = Compare(engine, rig);
    engine.Retriangulate();
    const double reprojection = engine.MeanError(), wand = engine.MeanWandError();
    double trueReprojection = 0.0, trueWand = 0.0;
    TrueErrors(engine, rig, trueReprojection, trueWand);
    std::printf("noise %.1f px: centres %.2f mm RMS, orientation %.4f deg, focal %.3f %%, corner distortion %.3f px, "
                "reprojection %.4f px (true %.4f), wand %.4f mm (true %.4f), %.1f s\n",
                noise, dev.centreRms_m * 1000, dev.worstAngle_deg, dev.worstFocal * 100, dev.worstCornerDistortion,
                reprojection, trueReprojection, wand, trueWand, engine.SolvingTime());
    // Where the final phase begins. Its passes refine further, but each takes
    // minutes under the sanitizers; the benchmark follows them. Noise-free,
    // the true cameras' errors are nil: a small floor stands in.
    EXPECT_LT(dev.centreRms_m, c.centreBound_m);
    EXPECT_LT(dev.worstAngle_deg, c.angleBound_deg);
    EXPECT_LT(dev.worstFocal, c.focalBound);
    EXPECT_LT(dev.worstCornerDistortion, c.cornerBound_px);
    EXPECT_LE(reprojection, std::max(1.5 * trueReprojection, 0.01));
    EXPECT_LE(wand, std::max(2.0 * trueWand, 0.05));
}

INSTANTIATE_TEST_SUITE_P(
    Calibration, SolverRun,
    // Noise-free at the lowest quality level, the sanitizers see the same
    // phases in the calibration module's end-to-end run (cCalibrationModule).
    ::testing::Values(SolveCase{"NoiseFree", 0.0, 0, true, 0.005, 0.05, 0.005, 0.5},
                      // With noise, at the highest quality level: 80 frames a
                      // camera leave the principal point, and with it the
                      // orientation, uncertain by a few tenths of a degree, and
                      // the wand never reaches the image corners, where the
                      // distortion is extrapolated. Reached: 2.4 to 3.5 mm, 0.15
                      // to 0.20 deg, focal 0.16 to 0.29 %, corners 8 to 9 px.
                      SolveCase{"Noise02px", 0.2, 3, true, 0.005, 0.4, 0.005, 15.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
