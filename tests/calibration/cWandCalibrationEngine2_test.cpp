/*
 * Checks the second wand engine: its text and target tables, lens presets, the camera's
 * projection, the triangulation errors, sample selection and camera colours. The table functions
 * are static and need no engine; the other engine tests build one on settings that must outlive
 * it. The geometric tests fill the engine from a synthetic rig, set the true poses, select samples
 * and triangulate, in that order, before they read any error figure.
 */
#include "calibration/cWandCalibrationEngine2.h"

#include "tests/calibration/WandFixtureVariant2.h"
#include "tests/calibration/WandErrorSpread.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace WandFixtureVariant2;

TEST(cWandCalibrationEngine2, ErrorTextsAreTheVariantsOwn) {
    // Codes are written as plain numbers, so renumbering them in the engine fails here even if the
    // texts move along.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {1, "Hardware camera synchronization required.  Ensure all cameras are synchronized and active."},
        {2, "All cameras must have a unique identifier.  Ensure all cameras are synchronized and have a "
            "unique identifier."},
        {3, "Insufficient data for calculation.  Ensure all cameras receive sufficient wanding data."},
        {4, "Insufficient data for calculation."},
        {5, "Camera identifier changed during wanding process.  Ensure all cameras are properly "
            "synchronized."},
        {7, "Unable to find camera overlap hierarchy."},
        {8, "No cameras to calibrate."},
        // The first variant's codes 6 and 9 and anything else have no text here.
        {6, "No error"},
        {9, "No error"},
        {0, "No error"},
        {-1, "No error"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(cWandCalibrationEngine2::ErrorText(c.code), c.text) << "code " << c.code;
    EXPECT_STREQ(cWandCalibrationEngine2::StateName(7), "Global Optimization: Final");
    EXPECT_STREQ(cWandCalibrationEngine2::StateName(10), "");
}

TEST(cWandCalibrationEngine2, SampleTargetGrowsWithCamerasAndLevel) {
    // Expected values for ten cameras at levels 0 to 3; the last is 8 * 10 + 200 = 280.
    const int expected[] = {15, 25, 130, 280};
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(cWandCalibrationEngine2::SampleTarget(level, 10), expected[level]) << level;
    // Levels outside 0 to 3 on either side fall back to the target of level 0.
    EXPECT_EQ(cWandCalibrationEngine2::SampleTarget(4, 10), 15);
    EXPECT_EQ(cWandCalibrationEngine2::SampleTarget(-1, 10), 15);
}

// One row of the preset table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct PresetCase {
    const char* name;
    int revision;
    int lensType;
    double focal;
    double k[3];  // NaN: unchanged
};

class LensPreset : public testing::TestWithParam<PresetCase> {};

TEST_P(LensPreset, SetsFocalAndDistortionByRevision) {
    const PresetCase& c = GetParam();
    cCalibrationSettings2 settings;
    settings.lensType = c.lensType;
    cWandCalibrationEngine2 engine(&settings);
    // Start values that no preset uses, so a field that was set can be told from one that was left
    // alone.
    cLensModel lens = cLensModel::Default();
    lens.fx = lens.fy = 1.0;
    lens.k1 = 0.7;
    lens.k2 = 0.8;
    lens.k3 = 0.9;
    lens.cx = 11.0;
    // The revision goes in with the camera while the lens type comes from the settings; the preset
    // depends on both.
    engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera2>(1, 1, lens, nullptr, c.revision));
    engine.ApplyLensPreset();
    const cLensModel& out = engine.Camera(0).lens;
    EXPECT_EQ(out.fx, c.focal);
    EXPECT_EQ(out.fy, c.focal);
    const double before[3] = {0.7, 0.8, 0.9};
    const double after[3] = {out.k1, out.k2, out.k3};
    // NaN compares unequal to everything, itself included, so the marker has to be found with
    // isnan and replaced by the start value.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i], std::isnan(c.k[i]) ? before[i] : c.k[i]) << i;
    EXPECT_EQ(out.cx, 11.0);  // never the principal point
}

constexpr double kKeep = std::numeric_limits<double>::quiet_NaN();

// The same lens type gives different lenses by revision: type 1 means 600 at revision 10 and 1054
// at revision 11. In these rows only revision 11 replaces the distortion terms as well.
INSTANTIATE_TEST_SUITE_P(
    Table, LensPreset,
    testing::Values(
        // Above 11 the engine's lens choice counts, 0 before the solver runs.
        PresetCase{"Rev12BeforeSolver", 12, 1, 740.0, {kKeep, kKeep, kKeep}},
        PresetCase{"Rev10Type1", 10, 1, 600.0, {kKeep, kKeep, kKeep}},
        PresetCase{"Rev10Type2", 10, 2, 960.0, {kKeep, kKeep, kKeep}},
        PresetCase{"Rev10Auto", 10, -2, 770.0, {kKeep, kKeep, kKeep}},
        PresetCase{"Rev11Type1", 11, 1, 1054.0, {0.128, -0.158, 0.0}},
        PresetCase{"Rev11Type0", 11, 0, 776.0, {0.12066932, -0.15053783, 0.0049657}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(cWandCalibrationEngine2, NegativeLensTypeOtherThanAutoKeepsTheLens) {
    cCalibrationSettings2 settings;
    // Only -2 stands for the automatic choice, which has a preset of its own in the table above;
    // -1 must leave the focal length at 123.
    settings.lensType = -1;
    cWandCalibrationEngine2 engine(&settings);
    cLensModel lens = cLensModel::Default();
    lens.fx = lens.fy = 123.0;
    engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera2>(1, 1, lens, nullptr, 5));
    engine.ApplyLensPreset();
    EXPECT_EQ(engine.Camera(0).lens.fx, 123.0);
}

TEST(cCalibrationCamera2, ProjectionOfTheRayPointIsTheCorrectedPoint) {
    // The fixed seed makes a failing trial repeatable.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const SyntheticScene::WandCamera truth = TrueLens();
    for (int trial = 0; trial < 50; ++trial) {
        cCalibrationCamera2 camera(1, 1, LensOf(truth));
        // The pose is arbitrary because it has to cancel: RayPoint goes out through it and Project
        // comes back through it.
        camera.position = Eigen::Vector3d(unit(random), unit(random), unit(random)) * 3.0;
        camera.orientation =
            Eigen::AngleAxisd(3.0 * unit(random), Eigen::Vector3d(unit(random), unit(random), unit(random)).normalized())
                .toRotationMatrix();
        // Keeps the points inside the image, x from 40 to 1240 and y from 32 to 992.
        const double x = 640.0 + 600.0 * unit(random), y = 512.0 + 480.0 * unit(random);
        double px, py;
        camera.Project(camera.RayPoint(x, y), px, py);
        // Correct changes its arguments in place, so it works on copies; the raw x and y are
        // needed again for the rig's own correction.
        double cx = x, cy = y;
        camera.Correct(cx, cy);
        EXPECT_NEAR(px, cx, 1e-6);
        EXPECT_NEAR(py, cy, 1e-6);
        // The rig's observation of a world point is corrected back onto its
        // pinhole projection: the two lens models agree.
        const Eigen::Vector2d ideal = truth.Correct({x, y});
        EXPECT_NEAR(ideal.x(), cx, 1e-9);
        EXPECT_NEAR(ideal.y(), cy, 1e-9);
    }
}

// The rig's true cameras see the wand where it is: reprojection and wand
// errors vanish without noise, and the statistics count what they should.
// The wand-error spread is the sample deviation (in mm) of the partnered
// points' wand errors about the mean wand error: the root of the whole
// quotient, not the root of the sum divided.
TEST(cWandCalibrationEngine2, WandErrorSpreadIsTheSampleDeviationOfThePartneredPoints) {
    const SyntheticScene::WandRig rig = Rig(11, 4);
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    // The last argument adds image noise. With 0.0, as in the next test, the wand errors would
    // vanish and leave no spread to measure.
    Fill(engine, rig, 1200, 3, 0.5);
    SetTruePoses(engine, rig);
    ASSERT_TRUE(engine.SelectSamples(cWandCalibrationEngine2::SampleTarget(2, 4)));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine2::TriangulateMode::Rebuild));
    const WandErrorSpread::Statistics points = WandErrorSpread::OfPartneredPoints(engine);
    // Guards against a comparison over too few points to mean anything.
    ASSERT_GT(points.count, 50);
    ASSERT_GT(points.deviation_mm, 0.05);  // the noise shows in the wand lengths
    EXPECT_NEAR(engine.MeanWandError(), points.mean_mm, 1e-9);
    // The two formulas differ widely: with 101 points and squared deviations summing to 4, the
    // root of 4 / 100 is 0.2, while the root of 4 divided by 100 is 0.02. The tolerance is
    // relative, one millionth of the expected value.
    EXPECT_NEAR(engine.WandErrorSpread(), points.deviation_mm, 1e-6 * points.deviation_mm);
}

TEST(cWandCalibrationEngine2, TrueCamerasTriangulateTheWandExactly) {
    const SyntheticScene::WandRig rig = Rig(11, 4);
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    Fill(engine, rig, 600, 3, 0.0);
    SetTruePoses(engine, rig);
    ASSERT_TRUE(engine.SelectSamples(cWandCalibrationEngine2::SampleTarget(2, 4)));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine2::TriangulateMode::Rebuild));
    // Makes sure that the vanishing errors and the pairing loop below rest on real points.
    ASSERT_GT(engine.WandPointCount(), 100);
    EXPECT_LT(engine.MeanError(), 1e-6);
    EXPECT_LT(engine.MeanWandError(), 1e-6);
    for (int i = 0; i < engine.CameraCount(); ++i) EXPECT_LT(engine.CameraCost(i), 1e-12) << i;
    // Points come in frame pairs: a second end is partnered with the first.
    for (int i = 1; i < engine.WandPointCount(); ++i)
        if (engine.WandPoint(i).end == kSecondEnd && engine.WandPoint(i).hasPartner) {
            // The partner is the entry directly before. The loop starts at 1, so that index
            // exists.
            EXPECT_EQ(engine.WandPoint(i - 1).end, kFirstEnd);
        }

    // A wrong focal length shows in the errors, and the published rows carry
    // the model and the focal length in millimetres.
    engine.Camera(1).lens.fx *= 1.01;
    // The lens was changed behind the engine's back, so the errors stay as they were until the
    // points are computed again. One percent of focal length moves a point 300 pixels off the
    // centre by about 3 pixels.
    engine.Retriangulate();
    EXPECT_GT(engine.MeanError(), 0.05);
    EXPECT_GT(engine.CameraCost(1), 1e-9);
    // Publishing has to come before the copy, which hands out the published rows and not the live
    // cameras.
    engine.PublishResults(true);
    auto copy = std::make_unique<cCalibrationDisplay2>();
    engine.CopyDisplay(*copy);
    const cCalibrationDisplay2& display = *copy;
    EXPECT_EQ(display.cameraCount, 4);
    EXPECT_EQ(display.cameras[1].lens.fx, engine.Camera(1).lens.fx);
    // Camera 0 kept its focal length of 700 pixels: 700 / 1280 * 6.1 is about 3.336 mm.
    EXPECT_NEAR(display.cameras[0].focalX_mm, 700.0 / 1280.0 * 6.1, 1e-4);
    EXPECT_GT(display.cameras[1].residualCount, 0);
    EXPECT_EQ(display.cameras[1].colour,
              PixelQualityColour(static_cast<float>(engine.Camera(1).meanError), 170));
}

TEST(cWandCalibrationEngine2, SelectionClampsTargetsAboveTheListLimit) {
    const SyntheticScene::WandRig rig = Rig(5, 3);
    cCalibrationSettings2 settings;
    // Far below the request: level 3 with three cameras asks for 8 * 3 + 200 = 224 samples.
    // Selection still succeeds and fills the list exactly to this limit.
    settings.maxSelectedSamples = 60;
    cWandCalibrationEngine2 engine(&settings);
    Fill(engine, rig, 900, 3, 0.0);
    // 8 J + 200 can never fit a list of 60.
    EXPECT_TRUE(engine.SelectSamples(cWandCalibrationEngine2::SampleTarget(3, 3)));
    EXPECT_EQ(engine.Camera(0).selected.size(), 60u);
}

TEST(cWandCalibrationEngine2, SelectionWithoutCamerasRaisesItsError) {
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    // Failure is reported twice, by the return value and by the error state; code 8 is the "No
    // cameras to calibrate." of the text table.
    EXPECT_FALSE(engine.SelectSamples(10));
    EXPECT_EQ(engine.State(), kStateError);
    EXPECT_EQ(engine.Error(), 8);
}

TEST(cWandCalibrationEngine2, CamerasTakeThePaletteColours) {
    cCalibrationSettings2 settings;
    cWandCalibrationEngine2 engine(&settings);
    for (int i = 0; i < 3; ++i)
        engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera2>(i, i, cLensModel::Default()));
    // Red first, magenta last.
    EXPECT_EQ(engine.Camera(0).colour[0], 1.0f);
    // Exact comparison works because the checked components sit at the ends of the range, 0 or 1.
    EXPECT_EQ(engine.Camera(0).colour[2], 0.0f);
    EXPECT_EQ(engine.Camera(2).colour[0], 1.0f);
    EXPECT_EQ(engine.Camera(2).colour[1], 0.0f);
    EXPECT_EQ(engine.Camera(2).colour[2], 1.0f);
}

}  // namespace
