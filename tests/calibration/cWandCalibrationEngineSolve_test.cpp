#include "calibration/cWandCalibrationEngine.h"

#include "tests/calibration/WandFixture.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

class SolverRun : public ::testing::TestWithParam<double> {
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
    const double noise = GetParam();
    cCalibrationSettings settings;
    settings.lensType = -1;  // start from each camera's own (perturbed) lens
    settings.desiredQuality = 0;
    auto rig = EightCameraRig();
    cWandCalibrationEngine engine(&settings);
    WandFixture::Fill(engine, rig, 4500, 3, noise, PerturbedLenses(rig));
    engine.SetState(kStateWandingComplete);

    ASSERT_TRUE(engine.StartSolver());
    // Stopped in the middle and resumed, the solver goes on where it stood.
    ASSERT_TRUE(engine.WaitFor([&] { return engine.State() >= kStateGlobalInitial; }, 600.0));
    engine.StopSolver();
    const int stoppedIn = engine.State();
    EXPECT_GE(stoppedIn, kStateGlobalInitial);
    EXPECT_LE(stoppedIn, kStateGlobalFinal);
    ASSERT_TRUE(engine.StartSolver());
    EXPECT_TRUE(engine.WaitFor([&] { return engine.State() >= kStateGlobalFinal; }, 600.0))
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
    // minutes under the sanitizers; the benchmark follows them.
    EXPECT_LT(dev.centreRms_m, 0.005);
    EXPECT_LT(dev.worstAngle_deg, 0.5);
    EXPECT_LT(dev.worstFocal, 0.005);
    EXPECT_LT(dev.worstCornerDistortion, 3.0);
    EXPECT_LE(reprojection, std::max(1.5 * trueReprojection, 0.1));
    EXPECT_LE(wand, std::max(2.0 * trueWand, 0.5));
}

INSTANTIATE_TEST_SUITE_P(Calibration, SolverRun, ::testing::Values(0.0),
                         [](const auto& info) { return info.param == 0.0 ? "NoiseFree" : "Noise02px"; });

}  // namespace
