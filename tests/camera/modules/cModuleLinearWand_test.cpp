/*
 * Feeds images of a synthetic three-marker wand to the linear wand module and checks when it
 * reports the wand as tracked and what its solver then returns. WandScene builds the moving wand,
 * Settings describes the same wand and camera to the module, and Feed passes in one frame at a
 * time. The tests feed frames in order from 0, because a wand has to move to be selected. The last
 * test pins the defaults and the byte layout of the settings record.
 */
#include "camera/modules/cModuleLinearWand.h"

#include "tests/camera/modules/RecordBytes.h"
#include "tests/camera/modules/SingleCameraScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using CameraLibrary::cModuleLinearWand;
using CameraLibrary::LinearWandSettings;
using namespace SingleCameraScene;

LinearWandSettings Settings(double maximumAngle = 60.0) {
    const SyntheticScene::Intrinsics in = Pinhole();
    LinearWandSettings s;
    s.enabled = true;
    s.markerSpacing = 81.813;
    s.wandLength = 140.893;
    s.imagerWidth = 3.84;
    s.imagerHeight = 2.88;
    s.focalX = in.fx;
    s.focalY = in.fy;
    s.principalX = in.cx;
    s.principalY = in.cy;
    s.imageWidth = in.width;
    s.imageHeight = in.height;
    s.maximumAngle = maximumAngle;
    return s;
}

// The wand drifting slowly in front of the camera (it must move to be
// selected), diagonal in the image so that its middle marker lies between the
// ends on both axes.
SyntheticScene::Scene WandScene(const Eigen::Vector3d& direction) {
    SyntheticScene::Scene scene(3, 100.0);
    scene.AddCamera(Camera());
    SyntheticScene::MarkerTrack path;
    path.amplitude = {0.03, 0.02, 0.01};
    path.frequency_hz = 0.5;
    SyntheticScene::AddMarkerSet(
        scene, SyntheticScene::LinearWandMarkers({-0.05, -0.04, 0.7}, direction, 0.140893, 0.081813),
        path);
    return scene;
}

// The solver returns nine doubles, x, y and z for each marker in turn, so marker i (0 to 2) starts
// at p[3 * i].
Eigen::Vector3d Marker(const cModuleLinearWand& module, int i) {
    double p[9];
    module.Solver().GetMarkerPositions(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
}

TEST(cModuleLinearWand, TracksAMovingWandAndSolvesItsMarkers) {
    const auto scene = WandScene({1, 0.8, 0.2});
    cModuleLinearWand module;
    module.SetSettings(Settings());
    int tracked = 0;
    for (int frame = 0; frame < 60; ++frame) {
        Feed(module, scene.Frame(frame)[0]);
        if (!module.IsTracked()) continue;
        ++tracked;
        // Marker 1 of the solve is the end farther from the middle marker.
        const auto world = scene.MarkerPositions(scene.FrameTime(frame));
        for (int i = 0; i < 3; ++i)
            EXPECT_LT((Marker(module, i) - SolverFrame(scene.Cameras()[0], world[i])).norm(), 0.05)
                << "frame " << frame << ", marker " << i + 1;
    }
    // Leaves room for five untracked frames out of 60, as the loop skips those without checking
    // positions.
    EXPECT_GE(tracked, 55) << "tracked from the frames in which the wand moves";
}

TEST(cModuleLinearWand, TrackedOnlyStrictlyWithinTheMaximumAngle) {
    // Find the tilt of frame 30 first, then run fresh modules whose maximum
    // angle is exactly that tilt, or a little more.
    const auto scene = WandScene({1, 0.8, -0.9});
    double tilt = 0;
    {
        cModuleLinearWand probe;
        // A limit of 90 degrees keeps the probe tracking, so that the tilt can be read from its
        // solver.
        probe.SetSettings(Settings(90.0));
        for (int frame = 0; frame <= 30; ++frame) Feed(probe, scene.Frame(frame)[0]);
        ASSERT_TRUE(probe.IsTracked());
        tilt = probe.Solver().WandAngle();
    }
    // The tilt must be negative, which shows that the limit applies to its magnitude, and beyond
    // one degree, so that the limit one degree smaller below is still positive.
    ASSERT_LT(tilt, -1.0);
    struct Case {
        double maximumAngle;
        bool tracked;
    };
    // With a tilt of -20, for example, the limits would be 20 (refused, as the comparison is
    // strict), the next double above 20 (tracked), 19 (refused) and 90 (tracked).
    const Case cases[] = {
        {-tilt, false},
        {std::nextafter(-tilt, 1e9), true},
        {-tilt - 1.0, false},
        {90.0, true},
    };
    for (const Case& c : cases) {
        cModuleLinearWand module;
        module.SetSettings(Settings(c.maximumAngle));
        // Replays exactly the probe's frames: the nextafter case holds only if the solve gives the
        // same tilt to the last bit.
        for (int frame = 0; frame <= 30; ++frame) Feed(module, scene.Frame(frame)[0]);
        EXPECT_EQ(module.IsTracked(), c.tracked) << "maximum angle " << c.maximumAngle;
    }
}

TEST(cModuleLinearWand, TwoMarkersLoseTheWandAndLeaveTheSolverAlone) {
    const auto scene = WandScene({1, 0.8, 0.2});
    cModuleLinearWand module;
    module.SetSettings(Settings());
    for (int frame = 0; frame < 10; ++frame) Feed(module, scene.Frame(frame)[0]);
    ASSERT_TRUE(module.IsTracked());
    // The tracked wand's centre is the mean of its three image points.
    float x = 0, y = 0;
    ASSERT_TRUE(module.WandCentre(x, y));
    // Frame 9 is the last one the loop fed, so its objects are those behind the reported centre.
    const auto seen = scene.Frame(9)[0].objects;
    EXPECT_NEAR(x, (seen[0].x + seen[1].x + seen[2].x) / 3, 1e-3);
    EXPECT_NEAR(y, (seen[0].y + seen[1].y + seen[2].y) / 3, 1e-3);
    const Eigen::Vector3d before = Marker(module, 0);
    for (int objects : {2, 1, 0}) {
        Feed(module, scene.Frame(10)[0], objects);
        EXPECT_FALSE(module.IsTracked()) << objects << " objects";
        // Exact equality is meant: with fewer than three objects the solver must keep its previous
        // result, not compute a similar one.
        EXPECT_EQ(Marker(module, 0), before);
        EXPECT_FALSE(module.WandCentre(x, y));
    }
}

TEST(cModuleLinearWand, DefaultsAndSettingsRecord) {
    const LinearWandSettings alone;
    EXPECT_EQ(alone.markerSpacing, 0.0);
    EXPECT_EQ(alone.maximumAngle, 60.0);
    cModuleLinearWand module;
    EXPECT_EQ(module.Settings().markerSpacing, 81.813);
    EXPECT_EQ(module.Settings().wandLength, 140.893);
    EXPECT_FALSE(module.IsTracked());
    EXPECT_EQ(module.Solver().Length(), 290.82) << "the solver keeps its own wand until set";

    const LinearWandSettings s = Settings(45.0);
    const auto bytes = RecordBytes(s);
    // Two single bytes, eight doubles, two 32-bit integers and one double: 2 + 64 + 8 + 8 = 82,
    // with no padding. Hence the integers start at 66 and 70 and the last double at 74.
    ASSERT_EQ(bytes.size(), 82u);
    EXPECT_EQ(bytes[0], 1);  // version
    EXPECT_EQ(bytes[1], 1);  // enabled
    ExpectDoublesAt(bytes, 2, {81.813, 140.893, 3.84, 2.88, 700, 690, 322.5, 236});
    EXPECT_EQ(ValueAt<int32_t>(bytes, 66), 640);
    EXPECT_EQ(ValueAt<int32_t>(bytes, 70), 480);
    EXPECT_EQ(ValueAt<double>(bytes, 74), 45.0);
    ExpectRoundTrip(s);
}

}  // namespace
