// Whole solver runs of the second calibration variant on synthetic wanding.

#include "calibration/cWandCalibrationEngine2.h"

#include "tests/calibration/WandFixtureVariant2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace WandFixtureVariant2;

// The true cameras' reprojection (px) and wand (mm) errors on the engine's
// current selection; the engine's cameras are left as they were.
void TrueErrors(cWandCalibrationEngine2& engine, const SyntheticScene::WandRig& rig,
                double& reprojection, double& wand) {
    std::vector<cLensModel> lenses;
    std::vector<Eigen::Vector3d> positions;
    std::vector<Eigen::Matrix3d> orientations;
    for (int i = 0; i < engine.CameraCount(); ++i) {
        lenses.push_back(engine.Camera(i).lens);
        positions.push_back(engine.Camera(i).position);
        orientations.push_back(engine.Camera(i).orientation);
        engine.Camera(i).lens = LensOf(rig.Cameras()[i]);
    }
    SetTruePoses(engine, rig);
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

// Cameras without distortion at the lens preset's 740 px, identity poses.
std::vector<cLensModel> PresetLenses(const SyntheticScene::WandRig& rig) {
    std::vector<cLensModel> lenses;
    for (const auto& camera : rig.Cameras()) lenses.push_back(PerturbedLensOf(camera, 740.0 / 700.0, 0.0));
    return lenses;
}

bool ReachedFinalPasses(cWandCalibrationEngine2& engine, int passes) {
    return engine.WaitFor(
        [&] {
            return engine.State() == kStateError ||
                   (engine.State() == kStateGlobalFinal && engine.FinalPasses() >= passes);
        },
        900.0);
}

// Eight cameras see the wand, whose samples are taken from every third frame
// of the wanding. Under the sanitizers, where the eight take minutes (each
// bundle-adjustment pass alone a quarter of one), four of the ring's cameras
// see every ninth frame of the same path: the same phases, held to the same
// bounds.
#ifdef TARVEX_SANITIZED_BUILD
constexpr int kCameras = 4;
constexpr int kFrameStep = 9;
#else
constexpr int kCameras = 8;
constexpr int kFrameStep = 3;
#endif

struct SolveCase {
    const char* name;
    double noise_px;
    bool stopAndRestart;
    double angleBound_deg;
    double cornerBound_px;  // 0: not checked
};

class FullCalibration : public testing::TestWithParam<SolveCase> {};

// A ring of cameras of known poses and lenses sees a 0.5 m wand: a full
// calibration from identity poses and the preset lens finds them again.
TEST_P(FullCalibration, RecoversTheRigsCameras) {
    const SolveCase& c = GetParam();
    const SyntheticScene::WandRig rig = Rig(7, kCameras);
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    engine.initialPause_s = 0.1;
    Fill(engine, rig, 3600, kFrameStep, c.noise_px, PresetLenses(rig));
    engine.SetState(kStateWandingComplete);
    ASSERT_TRUE(engine.StartSolver());
    ASSERT_TRUE(ReachedFinalPasses(engine, 1));
    ASSERT_EQ(engine.State(), kStateGlobalFinal) << cWandCalibrationEngine2::ErrorText(engine.Error());
    // The sweep's winner is the candidate next to the true focal length.
    double best = 0.0, bestError = 1e300;
    for (int i = 0; i < cWandCalibrationEngine2::kSweepCandidates; ++i)
        if (engine.SweepEntry(i).error_mm2 < bestError) {
            bestError = engine.SweepEntry(i).error_mm2;
            best = engine.SweepEntry(i).focal_px;
        }
    EXPECT_NEAR(best, 700.0, 20.0);

    if (c.stopAndRestart) {
        // Stopped, the variant starts over with the initial position.
        engine.ToggleSolver();
        EXPECT_EQ(engine.State(), kStateWandingComplete);
        EXPECT_EQ(engine.PhaseCounter(), 0);
        engine.ToggleSolver();
        ASSERT_TRUE(engine.WaitFor([&] { return engine.State() != kStateWandingComplete; }, 60.0));
        EXPECT_LE(engine.State(), kStateInitialPosition);
        ASSERT_TRUE(ReachedFinalPasses(engine, 1));
    }
    ASSERT_TRUE(ReachedFinalPasses(engine, 3));
    engine.StopSolver();

    const Deviation d = Compare(engine, rig);
    double trueReprojection = 0.0, trueWand = 0.0;
    TrueErrors(engine, rig, trueReprojection, trueWand);
    std::printf("%s: centres %.3f mm rms, %.4f deg, focal %.4f %%, corners %.3f px, reprojection "
                "%.4f px (true %.4f), wand %.4f mm (true %.4f)\n",
                c.name, d.centreRms_m * 1000.0, d.worstAngle_deg, d.worstFocal * 100.0,
                d.worstCornerDistortion, engine.MeanError(), trueReprojection, engine.MeanWandError(),
                trueWand);
    EXPECT_LT(d.centreRms_m, 0.005);
    EXPECT_LT(d.worstAngle_deg, c.angleBound_deg);
    EXPECT_LT(d.worstFocal, 0.005);
    if (c.cornerBound_px > 0.0) {
        EXPECT_LT(d.worstCornerDistortion, c.cornerBound_px);
    }
    // Noise-free, the true cameras' errors are nil: a small floor stands in.
    EXPECT_LT(engine.MeanError(), std::max(1.5 * trueReprojection, 0.01));
    EXPECT_LT(engine.MeanWandError(), std::max(2.0 * trueWand, 0.05));
}

INSTANTIATE_TEST_SUITE_P(Runs, FullCalibration,
                         // With noise the distortion is fitted where the wand went: the image
                         // corners lie outside it and k3, p1 and p2 extrapolate there (tens of
                         // pixels), and the orientations take up a few tenths of a degree of
                         // the principal point's uncertainty.
                         testing::Values(SolveCase{"NoiseFreeStoppedAndRestarted", 0.0, true, 0.05, 0.5},
                                         SolveCase{"Noise02px", 0.2, false, 0.5, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Refine" keeps the stored poses and lenses and starts with the per-camera
// searches; "Visualize Only" publishes them and ends.
TEST(cCalibrationSolver2, RefineAndVisualizeStartFromTheStoredCameras) {
    const SyntheticScene::WandRig rig = Rig(2, 4);
    for (int type : {1, 2}) {
        cCalibrationSettings2 settings;
        settings.calibrationType = type;
        cWandCalibrationEngine2 engine(&settings);
        Fill(engine, rig, 1200, 3, 0.0);
        SetTruePoses(engine, rig);
        engine.SetState(kStateWandingComplete);
        ASSERT_TRUE(engine.StartSolver());
        const int expected = type == 1 ? kStateGlobalInitial : kStateComplete;
        ASSERT_TRUE(engine.WaitFor([&] { return engine.State() >= expected; }, 120.0));
        EXPECT_EQ(engine.State(), expected);
        engine.StopSolver();
        EXPECT_EQ(engine.SweepEntry(0).focal_px, 0.0) << "no focal sweep";
        EXPECT_EQ(engine.Camera(2).lens.fx, rig.Cameras()[2].fx);
        EXPECT_LT(engine.MeanError(), 1e-3);
        auto display = std::make_unique<cCalibrationDisplay2>();
        engine.CopyDisplay(*display);
        EXPECT_EQ(display->cameraCount, 4);
        EXPECT_GT(display->wandPointCount, 0);
    }
}

}  // namespace
