/*
 * Checks the solving of a three-marker clip seen by one camera against synthetic scenes whose
 * marker positions are known. Settings and scene are built from the same distances, so the solver
 * is told the shape of the clip it sees. Frames go first into the selection module, which carries
 * state from frame to frame; the processing module then takes that selection and turns it into a
 * pose and display points. The last test leaves the scenes aside and pins down the defaults and
 * the packed byte layout of the settings.
 */
#include "camera/modules/cModuleTrefoil.h"

#include "camera/modules/cModuleTrefoilProcessing.h"
#include "tests/camera/modules/RecordBytes.h"
#include "tests/camera/modules/SingleCameraScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using CameraLibrary::cModuleTrefoil;
using CameraLibrary::TrefoilSettings;
using namespace SingleCameraScene;

struct Arrangement {
    int index;
    double d12, d13, d23;  // millimetres, between selected markers 1-2, 1-3, 2-3
    // Leans the clip back as the solver expects it worn, and turns it so that
    // its markers sort as the arrangement expects.
    double pitch, roll;
};

// Two sides are equal here, so the distances alone cannot tell marker 2 from marker 3; their order
// has to come from where they appear.
const Arrangement kTrefoil{0, 116.052, 116.052, 69.621, 25, 0};
const Arrangement kPannier{1, 49.961, 112.014, 94.539, -25, -20};

TrefoilSettings Settings(const Arrangement& a) {
    const SyntheticScene::Intrinsics in = Pinhole();
    TrefoilSettings s;
    s.enabled = true;
    s.distance12 = a.d12;
    s.distance13 = a.d13;
    s.distance23 = a.d23;
    s.imagerWidth = ImagerWidthMm();
    s.imagerHeight = ImagerHeightMm();
    s.focalLength = FocalLengthMm();
    s.principalX = in.cx;
    s.principalY = in.cy;
    s.imageWidth = in.width;
    s.imageHeight = in.height;
    s.arrangement = a.index;
    return s;
}

// The clip worn about 0.6 m from the camera, bobbing gently.
SyntheticScene::Scene ClipScene(const Arrangement& a) {
    SyntheticScene::Scene scene(9, 100.0);
    scene.AddCamera(Camera());
    SyntheticScene::MarkerTrack path;
    path.amplitude = {0.02, 0.015, 0.02};
    path.phase = {0, 1, 2};
    path.frequency_hz = 0.4;
    // The arrangement is in millimetres and the scene in metres, hence the division: 116.052
    // becomes 0.116052.
    SyntheticScene::AddMarkerSet(scene,
                                 SyntheticScene::ClipMarkers(a.d12 / 1000, a.d13 / 1000,
                                                             a.d23 / 1000, {0.02, -0.01, 0.62},
                                                             Turn(10, a.pitch, a.roll)),
                                 path);
    return scene;
}

TEST(cModuleTrefoil, SolvesTheClipsMarkersInSelectionOrder) {
    for (const Arrangement& a : {kTrefoil, kPannier}) {
        SCOPED_TRACE("arrangement " + std::to_string(a.index));
        const auto scene = ClipScene(a);
        const auto& camera = scene.Cameras()[0];
        cModuleTrefoil module;
        module.SetSettings(Settings(a));
        int solved = 0;
        for (int frame = 0; frame < 40; ++frame) {
            Feed(module, scene.Frame(frame)[0]);
            // Frames without points are skipped here, and the count after the loop limits how many
            // there may be.
            if (module.PointCount() == 0) continue;
            ASSERT_EQ(module.PointCount(), 3);
            ++solved;
            const auto world = scene.MarkerPositions(scene.FrameTime(frame));
            for (int i = 0; i < 3; ++i) {
                // Selected marker i is the scene's marker i (the clip is turned
                // so that both arrangements sort them so).
                const Eigen::Vector2d pixel = camera.Project(world[i]).value();
                float ix, iy, x, y, z;
                module.MarkerImagePosition(i, ix, iy);
                EXPECT_NEAR(ix, pixel.x(), 1e-3);
                EXPECT_NEAR(iy, pixel.y(), 1e-3);
                module.Point(i, x, y, z);
                // The bound is on the length of the error vector, so the errors along the three
                // axes count together.
                EXPECT_LT((Eigen::Vector3d(x, y, z) - SolverFrame(camera, world[i])).norm(), 0.1)
                    << "frame " << frame << ", marker " << i;
            }
        }
        // Without this check a module that never solves would pass, since every frame would be
        // skipped. At most 5 of the 40 frames may lack points.
        EXPECT_GE(solved, 35);
    }
}

TEST(cModuleTrefoil, TwoMarkersGiveNoPoints) {
    const auto scene = ClipScene(kTrefoil);
    cModuleTrefoil module;
    module.SetSettings(Settings(kTrefoil));
    // Whole frames come first, so that the marker is lost from a module that already has a
    // solution to give up.
    for (int frame = 0; frame < 5; ++frame) Feed(module, scene.Frame(frame)[0]);
    ASSERT_EQ(module.PointCount(), 3);
    Feed(module, scene.Frame(5)[0], 2);
    EXPECT_EQ(module.PointCount(), 0);
    float x, y, z;
    module.Point(0, x, y, z);
    // z has no value before the call, so Point must write it even when there is no point to
    // return.
    EXPECT_EQ(z, 0.0f);

    // The processing module then empties its display and keeps its pose.
    // (The marker left out comes back as a new trajectory, selected from its
    // second frame on.)
    CameraLibrary::cModuleTrefoilProcessing processing;
    Feed(module, scene.Frame(6)[0]);
    Feed(module, scene.Frame(7)[0]);
    processing.SolveFromSelection(module);
    // If nothing were displayed at this stage, the empty display expected below would prove
    // nothing.
    ASSERT_GT(processing.DisplayPointCount(), 0);
    double before[3], after[3];
    processing.Position(before[0], before[1], before[2]);
    Feed(module, scene.Frame(8)[0], 2);
    processing.SolveFromSelection(module);
    EXPECT_EQ(processing.DisplayPointCount(), 0);
    processing.Position(after[0], after[1], after[2]);
    // The arrays are copied into vectors because comparing them directly would compare addresses.
    // Equality is exact: the pose must stay untouched, not merely close.
    EXPECT_EQ(std::vector<double>(before, before + 3), std::vector<double>(after, after + 3));
}

TEST(cModuleTrefoil, ARecentredSteadyClipComesOutAtZero) {
    // A clip that stays put (but for the first frames, which link its markers).
    SyntheticScene::Scene scene(1, 100.0);
    scene.AddCamera(Camera());
    const auto world = SyntheticScene::ClipMarkers(0.116052, 0.116052, 0.069621,
                                                   {0.0, 0.05, 0.6}, Turn(185, -5, 0));
    cModuleTrefoil module;
    module.SetSettings(Settings(kTrefoil));
    CameraLibrary::cModuleTrefoilProcessing processing;
    // Takes one frame through both modules in order: open the frame, add the candidates, solve,
    // then pass on the selection. The shift is in metres along x and is applied to a copy, so
    // shifts do not add up from call to call.
    auto feed = [&](double shift) {
        std::vector<Eigen::Vector3d> moved = world;
        for (auto& p : moved) p.x() += shift;
        const auto pixels = Pixels(scene.Cameras()[0], moved);
        module.BeginFrame();
        for (const auto& px : pixels)
            module.AddCandidate(static_cast<float>(px.x()), static_cast<float>(px.y()), 40, 1, 1);
        module.Solve();
        processing.SolveFromSelection(module);
    };
    // The shifts are 0, 0.001 and 0.002, so the clip ends 2 mm from where it began.
    for (int frame = 0; frame < 3; ++frame) feed(0.001 * frame);
    ASSERT_EQ(module.PointCount(), 3);
    processing.Recenter();
    // This repeats the last shift before the recentring and so feeds the same pixels, which is why
    // the pose can be held to zero within 1e-9.
    feed(0.002);
    double x, y, z, yaw, pitch, roll;
    processing.Position(x, y, z);
    processing.Orientation(yaw, pitch, roll);
    for (double v : {x, y, z, yaw, pitch, roll}) EXPECT_NEAR(v, 0.0, 1e-9);
}

TEST(cModuleTrefoil, DefaultsAndSettingsRecord) {
    const TrefoilSettings defaults;
    EXPECT_EQ(defaults.distance12, 116.052);
    EXPECT_EQ(defaults.distance13, 116.052);
    EXPECT_EQ(defaults.distance23, 69.621);
    EXPECT_EQ(defaults.arrangement, 0);

    TrefoilSettings s = Settings(kPannier);
    s.spare = {1, 2, 3, 4, 5, 6};
    s.spareFlag = true;
    s.highlight = 1;
    const auto bytes = RecordBytes(s);
    // The fields lie end to end without padding: 2 single bytes, 8 doubles up to 66, 2 integers up
    // to 74, 6 doubles up to 122, 1 byte, and 2 integers up to 131.
    ASSERT_EQ(bytes.size(), 131u);
    EXPECT_EQ(bytes[0], 1);  // version
    EXPECT_EQ(bytes[1], 1);  // enabled
    ExpectDoublesAt(bytes, 2,
                    {49.961, 112.014, 94.539, ImagerWidthMm(), ImagerHeightMm(), FocalLengthMm(),
                     322.5, 236});
    EXPECT_EQ(ValueAt<int32_t>(bytes, 66), 640);
    EXPECT_EQ(ValueAt<int32_t>(bytes, 70), 480);
    ExpectDoublesAt(bytes, 74, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(bytes[122], 1);                       // the spare flag
    EXPECT_EQ(ValueAt<int32_t>(bytes, 123), 1);     // arrangement
    EXPECT_EQ(ValueAt<int32_t>(bytes, 127), 1);     // highlight
    ExpectRoundTrip(s);
}

}  // namespace
