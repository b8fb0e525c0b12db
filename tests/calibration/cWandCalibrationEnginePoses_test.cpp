#include "calibration/cWandCalibrationEngine.h"
#include "calibration/cWandCalibrationEngine2.h"

#include "tests/calibration/WandFixture.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using WandFixture::EightCameraRig;

double AngleBetween(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a.transpose() * b).angle();
}

// Cameras whose raw samples are valid in the frames given per camera; nothing
// else is filled in.
void AddPatternCameras(cWandCalibrationEngine& engine, const std::vector<std::vector<int>>& seen,
                       int frames) {
    cLensRecord lens;
    lens.fx = lens.fy = 1000.0;
    for (size_t c = 0; c < seen.size(); ++c) {
        engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera>(100 + int(c), int(c) + 1, lens));
        for (int f = 0; f < frames; ++f) {
            auto sample = std::make_unique<cWandSample>();
            sample->frameCounter = f;
            sample->valid = std::find(seen[c].begin(), seen[c].end(), f) != seen[c].end();
            engine.Camera(int(c)).AddRawSample(std::move(sample), 30000);
        }
    }
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

struct OverlapCase {
    const char* name;
    int sharedAB;
    int sharedBC;
    bool linked;
};

class OverlapHierarchy : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapHierarchy, MoreThanTenSharedFramesLinkTwoCameras) {
    const OverlapCase& c = GetParam();
    cCalibrationSettings settings;
    cWandCalibrationEngine engine(&settings);
    // A sees 0..49; B sees 50 - sharedAB .. 99 (shares sharedAB with A);
    // C sees the last sharedBC frames of B.
    AddPatternCameras(engine, {Range(0, 50), Range(50 - c.sharedAB, 100), Range(100 - c.sharedBC, 100)},
                      100);
    engine.ComputeOverlap();
    EXPECT_EQ(engine.Overlap(0, 1), c.sharedAB);
    EXPECT_EQ(engine.Overlap(1, 0), c.sharedAB);
    EXPECT_EQ(engine.Overlap(1, 2), c.sharedBC);
    EXPECT_EQ(engine.BuildOverlapHierarchy(), c.linked);
    if (c.linked) {
        EXPECT_EQ(engine.Error(), kErrorNone);
        EXPECT_EQ(engine.RootCamera(), 1);  // B has the most partners
        EXPECT_EQ(engine.Camera(0).parent, 1);
        EXPECT_EQ(engine.Camera(2).parent, 1);
    } else {
        EXPECT_EQ(engine.State(), kStateError);
        EXPECT_EQ(engine.Error(), kErrorNoHierarchy);
    }
}

INSTANTIATE_TEST_SUITE_P(Calibration, OverlapHierarchy,
                         ::testing::Values(OverlapCase{"Eleven", 20, 11, true},
                                           OverlapCase{"Ten", 20, 10, false},
                                           OverlapCase{"NoneAtAll", 20, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OverlapHierarchy, ACameraReachableOnlyThroughAnUnreachableOneFails) {
    cCalibrationSettings settings;
    cWandCalibrationEngine engine(&settings);
    // A-B linked; C-D linked to each other only.
    AddPatternCameras(engine, {Range(0, 40), Range(0, 40), Range(50, 80), Range(50, 80)}, 100);
    engine.ComputeOverlap();
    EXPECT_FALSE(engine.BuildOverlapHierarchy());
    EXPECT_EQ(engine.Error(), kErrorNoHierarchy);
}

class PoseTest : public ::testing::Test {
protected:
    PoseTest() : rig(EightCameraRig()), engine(&settings) {}
    cCalibrationSettings settings;
    SyntheticScene::WandRig rig;
    cWandCalibrationEngine engine;
};

TEST_F(PoseTest, HierarchyPosesEveryCameraRelativeToTheRoot) {
    WandFixture::Fill(engine, rig, 2400, 4, 0.0);
    engine.ResetPoses();
    for (int i = 0; i < engine.CameraCount(); ++i) engine.Camera(i).UpdateSamplePositions(true, settings);
    engine.ComputeOverlap();
    ASSERT_TRUE(engine.BuildOverlapHierarchy());
    engine.BuildPoseHierarchy();
    const int root = engine.RootCamera();
    const auto& truth = rig.Cameras();
    // The root stays at the origin; every other camera is where the truth has
    // it in the root's frame.
    const Eigen::Matrix3d rootR = truth[root].orientation;
    const Eigen::Vector3d rootT = truth[root].position;
    for (int i = 0; i < engine.CameraCount(); ++i) {
        const Eigen::Matrix3d expectedR = rootR.transpose() * truth[i].orientation;
        const Eigen::Vector3d expectedT = rootR.transpose() * (truth[i].position - rootT);
        EXPECT_LT(AngleBetween(engine.Camera(i).orientation, expectedR), 1e-4) << "camera " << i;
        EXPECT_LT((engine.Camera(i).position - expectedT).norm(), 1e-4) << "camera " << i;
    }
    EXPECT_GT(engine.PoseTrialCount(), 1900);  // a few collinear triangles make no trial

    // With those poses the wand comes out whole.
    ASSERT_TRUE(engine.SelectSamples(60));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    EXPECT_LT(engine.MeanWandError(), 0.05);
    EXPECT_LT(engine.MeanError(), 0.01);

    // Recentring moves the wand data's centroid to the origin; the keep-origin
    // flag stops it.
    engine.keepOrigin = 1;
    const Eigen::Vector3d before = engine.Camera(0).position;
    engine.RecentreCameras();
    EXPECT_EQ(engine.Camera(0).position, before);
    engine.keepOrigin = 0;
    engine.RecentreCameras();
    engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild);
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (int i = 0; i < engine.WandPointCount(); ++i) centroid += engine.WandPoint(i).mean;
    EXPECT_LT((centroid / engine.WandPointCount()).norm(), 1e-9);
}

TEST_F(PoseTest, ReseatingFromTriangulatedPointsFindsAMisplacedCamera) {
    WandFixture::Fill(engine, rig, 2400, 4, 0.0);
    WandFixture::SetTruePoses(engine, rig);
    ASSERT_TRUE(engine.SelectSamples(80));
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    // Move camera 2 off by 37 cm and 10 degrees. Its own rays still pull the
    // triangulated wand a little, so one re-seat brings it most of the way
    // back, not all of it.
    cCalibrationCamera& camera = engine.Camera(2);
    camera.position += Eigen::Vector3d(0.3, -0.2, 0.1);
    camera.orientation = camera.orientation * Eigen::AngleAxisd(0.17, Eigen::Vector3d::UnitY()).toRotationMatrix();
    engine.Retriangulate();
    const double misplaced = camera.meanError;
    const double offBefore = (camera.position - rig.Cameras()[2].position).norm();
    const double turnBefore = AngleBetween(camera.orientation, rig.Cameras()[2].orientation);
    engine.ReseatFromPoints(2);
    EXPECT_LT(camera.meanError, misplaced);
    EXPECT_LT((camera.position - rig.Cameras()[2].position).norm(), 0.25 * offBefore);
    EXPECT_LT(AngleBetween(camera.orientation, rig.Cameras()[2].orientation), 0.3 * turnBefore);
}

TEST_F(PoseTest, FewerThanThreeSharedPointsLeaveTheChildAlone) {
    cLensRecord lens = WandFixture::LensOf(rig.Cameras()[0]);
    for (int c = 0; c < 2; ++c)
        engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera>(c, c + 1, lens));
    // One shared frame gives two point pairs only.
    for (int c = 0; c < 2; ++c) {
        auto sample = std::make_unique<cWandSample>();
        sample->valid = 1;
        sample->marker[0] = {0, 0, -2};
        sample->marker[2] = {0.5, 0, -2};
        engine.Camera(c).AddRawSample(std::move(sample), 30000);
    }
    engine.Camera(1).position = {1, 2, 3};
    engine.EstimateChildPose(0, 1);
    EXPECT_EQ(engine.Camera(1).position, Eigen::Vector3d(1, 2, 3));
}

TEST(PoseTrial, ChildPoseFollowsTheParentAndRefusesCollinearTriangles) {
    // Parent B at t with orientation R; the child's frame is the parent's
    // turned by 90 degrees about z and shifted.
    cPoseTrial trial;
    const Eigen::Matrix3d R = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    const Eigen::Vector3d t(1, -2, 0.5);
    const Eigen::Matrix3d childInParent = Eigen::AngleAxisd(1.5707963, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    const Eigen::Vector3d childOffset(0.3, 0.2, -0.1);
    trial.a[0] = {0, 0, -2};
    trial.a[1] = {0.5, 0.1, -2.2};
    trial.a[2] = {0.1, 0.4, -1.9};
    trial.cA = (trial.a[0] + trial.a[1] + trial.a[2]) / 3;
    for (int k = 0; k < 3; ++k) trial.b[k] = childInParent.transpose() * (trial.a[k] - childOffset);
    trial.cB = (trial.b[0] + trial.b[1] + trial.b[2]) / 3;
    trial.referencePosition = t;
    trial.referenceOrientation = R;
    ASSERT_TRUE(trial.SolveChild());
    EXPECT_LT(AngleBetween(trial.orientation, R * childInParent), 1e-6);
    EXPECT_LT((trial.position - (t + R * trial.cA - trial.orientation * trial.cB)).norm(), 1e-12);
    EXPECT_LT((trial.position - (t + R * childOffset)).norm(), 1e-6);

    trial.a[2] = trial.a[0] + 2.0 * (trial.a[1] - trial.a[0]);
    EXPECT_FALSE(trial.SolveChild());
    EXPECT_TRUE(trial.rejected);
}

TEST(ReseatCameras, ASingleCameraIsRefused) {
    cCalibrationSettings settings;
    cWandCalibrationEngine engine(&settings);
    cLensRecord lens;
    lens.fx = lens.fy = 1000;
    engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera>(1, 1, lens));
    engine.Camera(0).position = {1, 2, 3};
    EXPECT_FALSE(engine.ReseatCameras(-1));
    EXPECT_EQ(engine.Camera(0).position, Eigen::Vector3d(1, 2, 3));
}

}  // namespace

namespace {

// Calculate on an engine that never saw a camera: the initial position finds
// no root camera to build poses from, and the run ends with the variant's
// "no cameras" error instead of reading a camera that is not there.
template <class Engine, class Settings>
void ExpectNoCamerasError(int code) {
    Settings settings;
    Engine engine(&settings);
    engine.BuildPoseHierarchy();
    ASSERT_TRUE(engine.StartSolver());
    ASSERT_TRUE(engine.WaitFor([&] { return engine.State() == kStateError; }, 60.0));
    engine.StopSolver();
    EXPECT_EQ(engine.Error(), code);
    EXPECT_FALSE(engine.IsSolverRunning());
}

TEST(PoseHierarchy, CalculateWithoutCamerasEndsInTheNoCamerasError) {
    ExpectNoCamerasError<cWandCalibrationEngine, cCalibrationSettings>(kErrorNoCameras);
    ExpectNoCamerasError<cWandCalibrationEngine2, cCalibrationSettings2>(kError2NoCameras);
}

}  // namespace
