/*
 * Checks how the wand is triangulated from several cameras, and the errors and display figures
 * drawn from it, against a synthetic rig whose marker positions are known. With true lenses and
 * poses the errors should be practically zero, so a wrong setting or added noise shows up as a
 * predictable figure. Rebuild works on the selected samples and keeps wand points that the samples
 * link to, so SelectSamples or hand-placed samples must come first. Publish walks the raw samples
 * and leaves only display data, which CopyDisplay then hands out.
 */
#include "calibration/cWandCalibrationEngine.h"

#include "tests/calibration/WandFixture.h"
#include "tests/calibration/WandErrorSpread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

using WandFixture::EightCameraRig;

class TriangulationTest : public ::testing::Test {
protected:
    TriangulationTest() : rig(EightCameraRig()), engine(&settings) {}

    // Without a lens list the engine gets the rig's true lenses. Every fourth frame is sampled, so
    // 1200 frames give 300 raw entries a camera.
    void FillTrue(int frames, double noise = 0.0) {
        WandFixture::Fill(engine, rig, frames, 4, noise);
        WandFixture::SetTruePoses(engine, rig);
    }

    // Must stay declared before the engine: members are built in this order and destroyed in
    // reverse, and the engine holds the address of the settings.
    cCalibrationSettings settings;
    SyntheticScene::WandRig rig;
    cWandCalibrationEngine engine;
};

TEST_F(TriangulationTest, TrueCamerasPutTheWandWhereItWas) {
    FillTrue(1200);
    ASSERT_TRUE(engine.SelectSamples(80));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    ASSERT_GT(engine.WandPointCount(), 100);
    EXPECT_LT(engine.MeanWandError(), 1e-3);  // mm
    EXPECT_LT(engine.MeanSquaredWandError(), 1e-6);
    EXPECT_LT(engine.MeanError(), 1e-4);  // pixels
    EXPECT_LT(engine.MeanRayDistance(), 1e-6);

    // Every triangulated end lies on the rig's marker of its frame.
    int checked = 0;
    for (int i = 0; i < engine.WandPointCount(); ++i) {
        const cWandPoint& point = engine.WandPoint(i);
        ASSERT_FALSE(point.pairs.empty());
        // Any sample of any pair would do, since a point is built from one frame only. Its counter
        // is the rig's own frame number, which lets the true pose be looked up.
        const int frame = point.pairs[0].sample[0]->frameCounter;
        const auto pose = rig.PoseAt(frame);
        // The rig's wand has three markers and only the outer two, 0 and 2, are triangulated as
        // ends.
        const Eigen::Vector3d& truth = pose.marker[point.end == kFirstEnd ? 0 : 2];
        EXPECT_LT((point.mean - truth).norm(), 1e-6) << "frame " << frame;
        ++checked;
    }
    EXPECT_EQ(checked, engine.WandPointCount());

    // Retriangulation with the same cameras changes nothing.
    const Eigen::Vector3d before = engine.WandPoint(7).mean;
    // Recomputes the existing points without making new ones, so index 7 is still the same end of
    // the same frame.
    ASSERT_TRUE(engine.Retriangulate());
    EXPECT_LT((engine.WandPoint(7).mean - before).norm(), 1e-12);
    EXPECT_LT(engine.MeanWandError(), 1e-3);
}

TEST_F(TriangulationTest, AWrongWandLengthShowsAsTheWandError) {
    FillTrue(600);
    // Changed after the images were made, so only the expected length is wrong. It is 20 mm off
    // the rig's wand, which gives a mean of 20 and a mean square of 400, and as every wand misses
    // by the same amount the spread stays near zero.
    settings.wandLength = 0.52;
    ASSERT_TRUE(engine.SelectSamples(40));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    EXPECT_NEAR(engine.MeanWandError(), 20.0, 1e-3);
    EXPECT_NEAR(engine.MeanSquaredWandError(), 400.0, 0.1);
    EXPECT_LT(engine.WandErrorSpread(), 1e-3);
}

// The wand-error spread is the sample deviation (in mm) of the partnered
// points' wand errors about the mean wand error: the root of the whole
// quotient, not the root of the sum divided.
TEST_F(TriangulationTest, WandErrorSpreadIsTheSampleDeviationOfThePartneredPoints) {
    FillTrue(1200, 0.5);
    ASSERT_TRUE(engine.SelectSamples(80));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    // Works the figures out separately from the engine's points. For errors of -2, 0 and 2 mm the
    // squares sum to 8, so the deviation is sqrt(8 / 2) = 2, while sqrt(8) / 2 would give 1.41.
    const WandErrorSpread::Statistics points = WandErrorSpread::OfPartneredPoints(engine);
    ASSERT_GT(points.count, 50);
    // Without a real spread the comparison below would hold for almost any formula.
    ASSERT_GT(points.deviation_mm, 0.05);  // the noise shows in the wand lengths
    EXPECT_NEAR(engine.MeanWandError(), points.mean_mm, 1e-9);
    EXPECT_NEAR(engine.WandErrorSpread(), points.deviation_mm, 1e-6 * points.deviation_mm);
}

TEST_F(TriangulationTest, PairsProjectionsAndRatioOfOneFrame) {
    // Three cameras; frame 0 seen by all three, frame 1 by one only.
    auto three = EightCameraRig(7, 3);
    cWandCalibrationEngine small(&settings);
    // Zero frames add the cameras with their lenses but no samples, so the test can place its own.
    WandFixture::Fill(small, three, 0, 1, 0.0);
    WandFixture::SetTruePoses(small, three);
    int seenByAll = -1;
    // Looks for a frame in which each of the three cameras sees all three markers. The bound of
    // 2000 frames makes the search fail in the assertion below instead of running on.
    for (int frame = 0; frame < 2000 && seenByAll < 0; ++frame) {
        bool all = true;
        for (int c = 0; c < 3; ++c) all = all && three.Observe(c, frame, 0.0, 20.0, false).size() == 3;
        if (all) seenByAll = frame;
    }
    ASSERT_GE(seenByAll, 0);
    for (int c = 0; c < 3; ++c) {
        small.Camera(c).AddSelectedSample(WandFixture::MakeSample(three, c, seenByAll, 0.0), 500);
        auto lone = WandFixture::MakeSample(three, c, seenByAll, 0.0);
        // The second entry reuses the same frame but is valid for camera 0 only. The others still
        // get an entry, which keeps the lists aligned.
        lone->valid = c == 0;
        small.Camera(c).AddSelectedSample(std::move(lone), 500);
    }
    ASSERT_TRUE(small.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    // One ray cannot be intersected with anything, so the second entry yields no points.
    ASSERT_EQ(small.WandPointCount(), 2);  // both ends of the first frame only
    for (int i = 0; i < 2; ++i) {
        const cWandPoint& point = small.WandPoint(i);
        // Three cameras form three pairs for each end. The count of 6 is two for each pair, and
        // the ratio is 6 to 5, or 1.2.
        EXPECT_EQ(point.pairs.size(), 3u);
        EXPECT_EQ(point.count, 6);
        EXPECT_FLOAT_EQ(point.pairRatio, 6.0f / 5.0f);
    }
    // The first end is made before there is anything to pair it with, and the second finds it.
    // Only one point of each wand carries the flag, so a wand's length error is counted once.
    EXPECT_FALSE(small.WandPoint(0).hasPartner);
    EXPECT_TRUE(small.WandPoint(1).hasPartner);
    for (int c = 0; c < 3; ++c) {
        const cWandSample& seen = *small.Camera(c).selected[0];
        EXPECT_TRUE(seen.projectionValid);
        EXPECT_EQ(seen.point[0], &small.WandPoint(0));
        EXPECT_NEAR(seen.reprojectionError[0], 0.0, 1e-6);
        // A sample that got no point must have null links and an invalid projection, so that
        // nothing reads an error that was never computed.
        const cWandSample& lone = *small.Camera(c).selected[1];
        EXPECT_FALSE(lone.projectionValid);
        EXPECT_EQ(lone.point[0], nullptr);
        EXPECT_EQ(lone.point[1], nullptr);
    }
}

TEST_F(TriangulationTest, TheOldestPointsGoBeyondTheLimitAndUnlinkTheirSamples) {
    FillTrue(600);
    settings.maxWandPoints = 10;
    ASSERT_TRUE(engine.SelectSamples(40));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    ASSERT_EQ(engine.WandPointCount(), 10);
    std::set<const cWandPoint*> kept;
    // Collects the addresses of the surviving points. A link to any other address would be a
    // pointer to a point that has been dropped.
    for (int i = 0; i < engine.WandPointCount(); ++i) kept.insert(&engine.WandPoint(i));
    for (int c = 0; c < engine.CameraCount(); ++c)
        for (auto& s : engine.Camera(c).selected)
            for (const cWandPoint* link : s->point)
                if (link) { EXPECT_TRUE(kept.count(link)); }
    // Retriangulating and the costs read only the kept points.
    EXPECT_TRUE(engine.Retriangulate());
    // The cost follows the samples' links, so it also shows that samples without a point are
    // passed over.
    for (int c = 0; c < engine.CameraCount(); ++c) EXPECT_LT(engine.Camera(c).RayCost(true, true, 0.5), 1e-12);
}

TEST_F(TriangulationTest, PublishingWalksTheRawFramesBySpacing) {
    FillTrue(400);
    settings.sampleSpacing = 2;
    // No samples are selected first, because publishing takes the raw lists: 100 entries a camera,
    // of which a spacing of 2 visits 0, 2, 4 and so on up to 98.
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Publish));
    EXPECT_EQ(engine.WandPointCount(), 0);  // publishing keeps no points
    auto copy = std::make_unique<cCalibrationDisplay>();  // too large for the stack
    const cCalibrationDisplay& display = *copy;
    engine.CopyDisplay(*copy);
    int usable = 0;
    for (int f = 0; f < 100; f += 2) {
        int seen = 0;
        for (int c = 0; c < engine.CameraCount(); ++c) seen += engine.Camera(c).raw[f]->valid;
        // A frame counts when at least two cameras saw it. The display holds one entry for each
        // wand, whereas Rebuild keeps one point for each end.
        usable += seen >= 2;
    }
    EXPECT_EQ(display.wandPointCount, usable);
    for (int i = 0; i < display.wandPointCount; ++i) EXPECT_LT(display.wandPoints[i].wandError, 1e-6f);
    // No raw sample keeps a link to a point that is gone.
    for (int c = 0; c < engine.CameraCount(); ++c)
        for (auto& s : engine.Camera(c).raw) EXPECT_EQ(s->point[0], nullptr);
}

TEST_F(TriangulationTest, PublishedResultsAndResidualStatistics) {
    FillTrue(800, 0.2);
    ASSERT_TRUE(engine.SelectSamples(60));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    // Both calls must come before CopyDisplay, which hands out only what has been published up to
    // then.
    engine.PublishResults();
    engine.ComputeResidualStatistics();
    auto copy = std::make_unique<cCalibrationDisplay>();  // too large for the stack
    const cCalibrationDisplay& display = *copy;
    engine.CopyDisplay(*copy);
    EXPECT_EQ(display.cameraCount, 8);
    // Opposite cameras of the 3 m ring are 6 m apart.
    EXPECT_NEAR(display.qualityScale, 0.7 * 6.0, 1e-6);
    const cCameraDisplay& row = display.cameras[3];
    // The focal length is turned from pixels into millimetres: 1100 / 1280 * 6.1 is about 5.24.
    EXPECT_NEAR(row.focalX_mm, 1100.0 / 1280.0 * 6.1, 1e-3);
    EXPECT_NEAR(row.position[0], rig.Cameras()[3].position.x(), 1e-9);
    EXPECT_GT(row.residualCount, 0);
    EXPECT_GT(row.meanError, 0.05f);  // 0.2 px of noise
    EXPECT_LT(row.meanError, 0.5f);
    EXPECT_NEAR(display.meanError, engine.MeanError(), 1e-12);
    EXPECT_GT(display.residualMean, 0.0);
    EXPECT_GT(display.residualMaximum, display.residualMean);
    EXPECT_LE(display.recommendedResidual, 0.01);
    // With a spread of 0.00002 and a mean of 0.001 this gives 0.002 + 0.001 + 0.005 = 0.008. A
    // spread of 0.0001 would give 0.016 and is held at 0.01.
    EXPECT_NEAR(display.recommendedResidual,
                std::min(100.0 * display.residualSpread + display.residualMean + 0.005, 0.01), 1e-12);
}

TEST(WandCalibrationEngine, NoCamerasIsInsufficientData) {
    cCalibrationSettings settings;
    cWandCalibrationEngine engine(&settings);
    // Triangulating without cameras both returns false and puts the engine in the error state, so
    // the run cannot go on unnoticed.
    EXPECT_FALSE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    EXPECT_EQ(engine.State(), kStateError);
    EXPECT_EQ(engine.Error(), kErrorInsufficientData);
    EXPECT_STREQ(cWandCalibrationEngine::ErrorText(engine.Error()), "Insufficient data for calculation.");
    EXPECT_STREQ(cWandCalibrationEngine::StateName(engine.State()), "Calibration Error");
}

TEST(WandCalibrationEngine, StateAndErrorTexts) {
    const char* states[] = {"Ready",
                            "Wanding",
                            "Wanding Complete",
                            "Initial Position",
                            "Refine Initial Solution",
                            "Global Optimization: Initial",
                            "Global Optimization: Phase 2",
                            "Global Optimization: Final",
                            "Calibration Complete",
                            "Calibration Error"};
    // The index is the state's number, so a state added in the middle shifts all the names after
    // it.
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(cWandCalibrationEngine::StateName(i), states[i]);
    // Numbers past the end must not read beyond the tables. An unknown state gives an empty text,
    // while an unknown error reads the same as code 0, so the text alone cannot tell the two
    // apart.
    EXPECT_STREQ(cWandCalibrationEngine::StateName(10), "");
    EXPECT_STREQ(cWandCalibrationEngine::ErrorText(0), "No error");
    EXPECT_STREQ(cWandCalibrationEngine::ErrorText(7), "Unable to find camera overlap hierarchy.");
    EXPECT_STREQ(cWandCalibrationEngine::ErrorText(9), "No cameras to calibrate.");
    EXPECT_STREQ(cWandCalibrationEngine::ErrorText(10), "No error");
}

}  // namespace
