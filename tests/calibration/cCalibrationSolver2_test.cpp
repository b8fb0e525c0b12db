/*
 * Runs the wand calibration engine on synthetic rigs whose true cameras are known, from the
 * distortion fit of one lens through bundle adjustment to the ways a calculation ends in an error.
 * An engine is filled from a rig and its cameras may then be displaced. Samples are selected and
 * triangulated before the adjustment, which works on the wand points those steps leave. The
 * outcome is compared with the rig through Compare, or with a copy of the engine's cameras made by
 * Take.
 */
#include "calibration/cWandCalibrationEngine2.h"

#include "tests/calibration/WandFixtureVariant2.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace WandFixtureVariant2;
using Mode = cWandCalibrationEngine2::TriangulateMode;

// The rig's poses turned and moved a little and its lenses without distortion,
// with focal lengths 2 % long and the principal point 4 px off.
void PerturbedStart(cWandCalibrationEngine2& engine, const SyntheticScene::WandRig& rig,
                    std::uint32_t seed) {
    // The seed fixes the displacements, so two engines of the same rig and seed start from
    // identical cameras. The thread-count test depends on this.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < engine.CameraCount(); ++i) {
        cCalibrationCamera2& camera = engine.Camera(i);
        const SyntheticScene::WandCamera& truth = rig.Cameras()[i];
        camera.lens = PerturbedLensOf(truth, 1.02, 4.0);
        // Positions are in metres: each axis moves by at most 20 mm, so a centre moves by at most
        // about 35 mm (20 times the square root of 3).
        camera.position = truth.position + 0.02 * Eigen::Vector3d(unit(random), unit(random), unit(random));
        // Chance picks the axis alone. The angle is fixed at 0.5 degrees, ten times the 0.05
        // degrees the recovery test accepts afterwards.
        const Eigen::Vector3d axis = Eigen::Vector3d(unit(random), unit(random), unit(random)).normalized();
        camera.orientation = Eigen::AngleAxisd(0.5 * 3.14159265358979 / 180.0, axis) * truth.orientation;
    }
}

// Holds copies, so later changes to the engine do not reach it. The three lists run parallel, with
// entry i belonging to the engine's camera i.
struct Snapshot {
    std::vector<cLensModel> lenses;
    std::vector<Eigen::Vector3d> positions;
    std::vector<Eigen::Matrix3d> orientations;
};

Snapshot Take(const cWandCalibrationEngine2& engine) {
    Snapshot s;
    for (int i = 0; i < engine.CameraCount(); ++i) {
        s.lenses.push_back(engine.Camera(i).lens);
        s.positions.push_back(engine.Camera(i).position);
        s.orientations.push_back(engine.Camera(i).orientation);
    }
    return s;
}

TEST(cCalibrationSolver2, DistortionFitAtTheTrueFocalStraightensTheWand) {
    SyntheticScene::WandCamera lens = TrueLens();
    // The true lens is cut down to what a radial fit at one focal length can express: equal focal
    // lengths, a fixed centre and no tangential terms. Anything else left in would be absorbed by
    // k1 and k2 and move them off the truth.
    lens.fy = lens.fx;
    lens.cx = 640.0;
    lens.cy = 512.0;
    lens.p1 = lens.p2 = 0.0;
    const SyntheticScene::WandRig rig = Rig(3, 2, lens);
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    // A factor of 1.0 and an offset of 0.0 leave focal length and principal point true, so the
    // starting lenses lack nothing but their distortion.
    Fill(engine, rig, 1200, 2, 0.0, {PerturbedLensOf(lens, 1.0, 0.0), PerturbedLensOf(lens, 1.0, 0.0)});
    for (int i = 0; i < 2; ++i) {
        engine.FitDistortion(i, 700.0);
        const cLensModel& fitted = engine.Camera(i).lens;
        // Exact comparison, because the focal length is an input of the fit and must come back as
        // given. The fitted coefficients below get a tolerance instead.
        EXPECT_EQ(fitted.fx, 700.0);
        EXPECT_EQ(fitted.fy, 700.0);
        EXPECT_TRUE(fitted.twoFocal);
        EXPECT_EQ(fitted.cx, 640.0);
        EXPECT_NEAR(fitted.k1, lens.k1, 0.001);
        EXPECT_NEAR(fitted.k2, lens.k2, 0.001);
    }
    EXPECT_LT(Compare(engine, rig).worstCornerDistortion, 0.5);
}

// One bundle-adjustment pass after another brings perturbed cameras back to
// the rig's, and its published results follow the fit.
TEST(cCalibrationSolver2, BundleAdjustmentRecoversPosesAndLensesFromAPerturbedStart) {
    const SyntheticScene::WandRig rig = Rig(21, 8);
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    // Using every sixth of 2400 frames leaves 400, without noise, so what remains after the fit is
    // not measurement error.
    Fill(engine, rig, 2400, 6, 0.0);
    PerturbedStart(engine, rig, 5);
    ASSERT_TRUE(engine.SelectSamples(cWandCalibrationEngine2::SampleTarget(0, 8)));
    engine.Triangulate(Mode::Rebuild);
    const Deviation before = Compare(engine, rig);
    // Guards the test itself: the focal lengths must start at least 1.5 % off, or ending below 0.5
    // % would prove nothing.
    ASSERT_GT(before.worstFocal, 0.015);
    for (int pass = 0; pass < 2; ++pass) engine.BundleAdjust();
    const Deviation after = Compare(engine, rig);
    std::printf("bundle adjustment: centres %.3f mm rms, %.4f deg, focal %.4f %%, corners %.3f px, "
                "reprojection %.4f px, wand %.4f mm\n",
                after.centreRms_m * 1000.0, after.worstAngle_deg, after.worstFocal * 100.0,
                after.worstCornerDistortion, engine.MeanError(), engine.MeanWandError());
    EXPECT_LT(after.centreRms_m, 0.005);
    EXPECT_LT(after.worstAngle_deg, 0.05);
    EXPECT_LT(after.worstFocal, 0.005);
    EXPECT_LT(after.worstCornerDistortion, 0.5);
    EXPECT_EQ(engine.FinalPasses(), 2);
    // The wand points were rebuilt on the fitted cameras and published.
    cCalibrationDisplay2* display = new cCalibrationDisplay2;
    engine.CopyDisplay(*display);
    // Exact equality shows that the published copy was made from the cameras as they stand after
    // the last pass.
    EXPECT_EQ(display->cameras[3].lens.fx, engine.Camera(3).lens.fx);
    EXPECT_GT(display->cameras[3].residualCount, 0);
    // Reached even when an expectation above fails, since EXPECT_ macros carry on. An ASSERT_
    // between the allocation and this line would return early and leak the display.
    delete display;
}

// The parallel loop gives the same numbers on one thread as on several.
TEST(cCalibrationSolver2, BundleAdjustmentDoesNotDependOnTheThreadCount) {
    const SyntheticScene::WandRig rig = Rig(8, 3);
    Snapshot results[2];
    const int threads[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
        cCalibrationSettings2 settings;
        cWandCalibrationEngine2 engine(&settings);
        Fill(engine, rig, 900, 3, 0.2);
        PerturbedStart(engine, rig, 9);
        ASSERT_TRUE(engine.SelectSamples(cWandCalibrationEngine2::SampleTarget(1, 3)));
        engine.Triangulate(Mode::Rebuild);
        omp_set_num_threads(threads[run]);
        engine.pairsPerThread = 0;  // a team of the set count for this small problem
        EXPECT_TRUE(engine.BundleAdjust());
        results[run] = Take(engine);
    }
    // The thread count outlasts the test, so it is set back to the processor count for the tests
    // that follow.
    omp_set_num_threads(omp_get_num_procs());
    for (int i = 0; i < 3; ++i) {
        // Compared without tolerance. Floating-point sums depend on their order, so adding up
        // per-thread parts in a varying order would already show in the last bits.
        EXPECT_EQ(results[0].positions[i], results[1].positions[i]) << i;
        EXPECT_EQ(results[0].orientations[i], results[1].orientations[i]) << i;
        for (int p = 0; p < 11; ++p)
            EXPECT_EQ(results[0].lenses[i].GetValue(p), results[1].lenses[i].GetValue(p)) << i << " " << p;
    }
}

TEST(cCalibrationSolver2, BundleAdjustmentWithFewerPointsThanParametersChangesNoCamera) {
    const SyntheticScene::WandRig rig = Rig(8, 3);
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    engine.keepOrigin = 1;
    // 3 cameras x 16 parameters; 12 frames give at most 24 wand points.
    Fill(engine, rig, 36, 3, 0.0);
    PerturbedStart(engine, rig, 1);
    engine.SelectSamples(cWandCalibrationEngine2::SampleTarget(0, 3));
    engine.Triangulate(Mode::Rebuild);
    // Copied after the triangulation, so a difference found below can come from BundleAdjust
    // alone.
    const Snapshot start = Take(engine);
    // 48 parameters against at most 24 points: the adjustment must refuse with false and leave the
    // cameras bit for bit as they were.
    EXPECT_FALSE(engine.BundleAdjust());
    const Snapshot after = Take(engine);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(after.positions[i], start.positions[i]);
        EXPECT_EQ(after.orientations[i], start.orientations[i]);
        for (int p = 0; p < 11; ++p) EXPECT_EQ(after.lenses[i].GetValue(p), start.lenses[i].GetValue(p));
    }
}

// Bad wanding ends the calculation with the error that names it.
struct BadInputCase {
    const char* name;
    int frames;       // rig frames, every third used
    bool degenerate;  // every wand seen as one point
    int error;
};

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, EndsTheCalculationWithItsError) {
    const BadInputCase& c = GetParam();
    const SyntheticScene::WandRig rig = Rig(4, 4);
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    engine.initialPause_s = 0.0;
    Fill(engine, rig, c.frames, 3, 0.0);
    if (c.degenerate)
        for (int i = 0; i < engine.CameraCount(); ++i)
            for (auto& s : engine.Camera(i).raw)
            {
                // Moves the second and third image points onto the first, which leaves the wand no
                // length in the image. The depths belong to the old points and have to be solved
                // again.
                for (int k = 1; k < 3; ++k) {
                    s->image[k][0] = s->image[0][0];
                    s->image[k][1] = s->image[0][1];
                }
                // As acquisition would have solved it.
                s->depthValid = 1;
                engine.Camera(i).SolveWandDepth(*s, settings);
            }
    engine.SetState(kStateWandingComplete);
    ASSERT_TRUE(engine.StartSolver());
    // Returns as soon as the error state appears; the 120 seconds are an upper limit, not a
    // waiting time.
    ASSERT_TRUE(engine.WaitFor([&] { return engine.State() == kStateError; }, 120.0));
    engine.StopSolver();
    EXPECT_EQ(engine.Error(), c.error);
    EXPECT_STREQ(cWandCalibrationEngine2::ErrorText(engine.Error()),
                 cWandCalibrationEngine2::ErrorText(c.error));
}

// With every third frame used, the cases have 20, 4 and 200 frames. The last has plenty, so its
// error stems from the collapsed wand and not from the count.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    testing::Values(
        // Enough shared frames to link the cameras, too few to select from.
        BadInputCase{"TooFewSamples", 60, false, kErrorInsufficientWanding},
        BadInputCase{"NoSharedFrames", 12, false, kErrorNoHierarchy},
        BadInputCase{"DegenerateWand", 600, true, kErrorNoHierarchy}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
