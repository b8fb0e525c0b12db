/*
 * Checks that marker sets are built with the distances asked for and keep their shape when a scene
 * moves them. The builders only return points; AddMarkerSet turns these into scene markers that
 * share one path.
 */
#include "tools/synthetic_scene/MarkerSets.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

namespace {

using namespace SyntheticScene;

TEST(MarkerSets, WandAndClipKeepTheirDistances) {
    // The direction has a length of 5, so the distances hold only if it is normalised first.
    const auto wand = LinearWandMarkers({0.1, 0.2, 1.0}, {3, 4, 0}, 0.5, 0.2);
    EXPECT_NEAR((wand[1] - wand[0]).norm(), 0.2, 1e-12);
    EXPECT_NEAR((wand[2] - wand[0]).norm(), 0.5, 1e-12);
    EXPECT_NEAR((wand[1] - wand[0]).cross(wand[2] - wand[0]).norm(), 0.0, 1e-12);

    const Eigen::Matrix3d turn =
        Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).matrix();
    const auto clip = ClipMarkers(0.05, 0.112, 0.0945, {0, 0, 0.8}, turn);
    EXPECT_NEAR((clip[1] - clip[0]).norm(), 0.05, 1e-12);
    EXPECT_NEAR((clip[2] - clip[0]).norm(), 0.112, 1e-12);
    EXPECT_NEAR((clip[2] - clip[1]).norm(), 0.0945, 1e-12);
    // The given place is the middle between the second and third markers.
    EXPECT_NEAR(((clip[1] + clip[2]) / 2 - Eigen::Vector3d(0, 0, 0.8)).norm(), 0.0, 1e-12);
}

TEST(MarkerSets, AddedSetsMoveTogetherFromTheirPoints) {
    Scene scene;
    MarkerTrack path;
    path.amplitude = {0.1, 0.05, 0.0};
    path.phase = {0.3, 1.0, 0.0};
    path.frequency_hz = 1.0;
    const auto points = LinearWandMarkers({0, 0, 1}, {1, 0, 0}, 0.3, 0.1);
    // A marker added beforehand makes the set start at number 1.
    scene.AddMarker(MarkerTrack{});
    EXPECT_EQ(AddMarkerSet(scene, points, path), 1);
    for (double t : {0.0, 0.13, 0.5}) {
        const auto positions = scene.MarkerPositions(t);
        const Eigen::Vector3d shift = positions[1] - points[0];
        // The path has phases other than zero, yet at time zero the set stands exactly on its
        // points.
        if (t == 0.0) {
            EXPECT_NEAR(shift.norm(), 0.0, 1e-12);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR((positions[1 + i] - points[i] - shift).norm(), 0.0, 1e-12);
    }
}

}  // namespace
