/*
 * Checks the simulated cameras and scenes against geometry worked out independently in each test.
 * The first tests cover a single camera: projection, its inverse ray, the lens distortion and the
 * record that describes the camera. The later ones build a scene from cameras and marker sources,
 * ask it for marker positions at a time or for camera frames by number, and compare the two.
 * Marker numbers tie them together: an object's marker indexes the position and diameter lists,
 * and -1 marks a distractor. Fixed seeds make each run draw the same values, which the statistical
 * limits rely on.
 */
#include "tools/synthetic_scene/SyntheticScene.h"
#include "tools/synthetic_scene/Walk.h"

#include <Eigen/LU>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using SyntheticScene::CameraFrame;
using SyntheticScene::FrameOptions;
using SyntheticScene::Intrinsics;
using SyntheticScene::LensModel;
using SyntheticScene::Random;
using SyntheticScene::Scene;
using SyntheticScene::SyntheticCamera;

// Runs each TEST_P below once per lens model, so a property stated there has to hold for both
// distortion formulas.
class LensRoundTrip : public testing::TestWithParam<LensModel> {};

// Projecting a point and casting the ray back through the pixel must hit the
// point: the scene's projection is the inverse of the ray construction.
TEST_P(LensRoundTrip, RayThroughProjectedPixelPassesThroughThePoint) {
    const SyntheticCamera camera(7, Intrinsics::Typical(GetParam()), {3.0, 2.5, -4.0},
                                 {0.2, 0.8, 0.3});
    // The seed is fixed, so the same 2000 points are tried on each run and the count of visible
    // ones cannot vary.
    Random random(42);
    int seen = 0;
    for (int i = 0; i < 2000; ++i) {
        const Eigen::Vector3d point(random.Uniform(-2, 2), random.Uniform(0, 2),
                                    random.Uniform(-2, 2));
        const auto pixel = camera.Project(point);
        // Points outside the image are skipped rather than failed. The count checked after the
        // loop keeps the test from passing when hardly any point was projected.
        if (!pixel) continue;
        ++seen;
        const Eigen::Vector3d direction = camera.RayDirection(*pixel);
        const Eigen::Vector3d toPoint = point - camera.Position();
        // Taking away the part of toPoint that lies along the ray leaves the perpendicular part,
        // whose length is the distance from the point to the ray. This holds only for a direction
        // of unit length, so a ray that is not normalised fails here too.
        const double missed = (toPoint - toPoint.dot(direction) * direction).norm();
        ASSERT_LT(missed, 1e-9 * toPoint.norm()) << "point " << point.transpose();
        // And back: a point further along the ray lands on the same pixel.
        const auto again = camera.Project(camera.Position() + 1.7 * toPoint.dot(direction) * direction);
        ASSERT_TRUE(again);
        ASSERT_LT((*again - *pixel).norm(), 1e-6);
    }
    EXPECT_GT(seen, 500);
}

TEST_P(LensRoundTrip, DistortionMovesImagePointsAwayFromThePinholeImage) {
    Intrinsics pinhole = Intrinsics::Typical(GetParam());
    // Only the distortion coefficients differ between the two cameras, so a difference in pixels
    // can come from nothing else.
    pinhole.k1 = pinhole.k2 = pinhole.k3 = 0;
    const Eigen::Vector3d position(0, 1, -5), target(0, 1, 0);
    const SyntheticCamera plain(1, pinhole, position, target);
    const SyntheticCamera lens(2, Intrinsics::Typical(GetParam()), position, target);
    // The centre equals the target and so lies on the optical axis, where the distortion radius is
    // zero. The corner is well off the axis but still has to be in view of both cameras, because
    // the results are dereferenced directly.
    const Eigen::Vector3d corner(1.8, 2.3, 0.0), centre(0, 1, 0);
    EXPECT_GT((*lens.Project(corner) - *plain.Project(corner)).norm(), 1.0);
    // The principal point is never moved.
    EXPECT_LT((*lens.Project(centre) - *plain.Project(centre)).norm(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(BothLensModels, LensRoundTrip,
                         testing::Values(LensModel::Division, LensModel::Polynomial),
                         [](const testing::TestParamInfo<LensModel>& info) {
                             // The returned text becomes the suffix of the test name, so it must
                             // be unique and made of letters, digits or underscores.
                             return info.param == LensModel::Division ? "Division" : "Polynomial";
                         });

TEST(SyntheticCamera, ModelRecordCarriesLensPoseAndIntrinsics) {
    Intrinsics in = Intrinsics::Typical(LensModel::Polynomial);
    const SyntheticCamera camera(11, in, {1, 2, 3}, {0, 0, 0});
    const Core::CameraModel& m = camera.Model();
    EXPECT_EQ(in.width, m.width);
    // The coefficient is exactly zero for the polynomial lens and nonzero for the division lens,
    // so the field also tells the two models apart.
    EXPECT_EQ(0.0f, m.lensCoefficient);
    EXPECT_NE(0.0f, SyntheticCamera(12, Intrinsics::Typical(LensModel::Division), {1, 2, 3}, {0, 0, 0})
                        .Model()
                        .lensCoefficient);
    // Focal lengths and principal point are stored negated. Element 6 holds cx, so the principal
    // point sits in the last group of three entries, not at index 2.
    EXPECT_FLOAT_EQ(-float(in.fx), m.cameraMatrix[0]);
    EXPECT_FLOAT_EQ(-float(in.fy), m.cameraMatrix[4]);
    EXPECT_FLOAT_EQ(-float(in.cx), m.cameraMatrix[6]);
    EXPECT_FLOAT_EQ(float(in.k3), m.k3);
    EXPECT_FLOAT_EQ(3.0f, m.position[2]);
    // The rotation is proper and its third column points from the target to the camera.
    Eigen::Matrix3d r;
    // The nine values are read row by row: i = 5 fills row 1, column 2. Reading them by columns
    // would give the transpose, and the check of the third column would fail.
    for (int i = 0; i < 9; ++i) r(i / 3, i % 3) = m.rotation[i];
    // A determinant of +1 rules out a mirrored frame, which would be orthogonal as well but have
    // -1.
    EXPECT_NEAR(1.0, r.determinant(), 1e-6);
    EXPECT_LT((r.col(2) - Eigen::Vector3d(1, 2, 3).normalized()).norm(), 1e-6);
}

TEST(SyntheticCamera, PointsBehindOrOutsideTheImageAreNotSeen) {
    // The camera stands at z = -5 and looks along +z, so z = -6 is 1 m behind it and z = -4.95
    // only 5 cm in front.
    const SyntheticCamera camera(1, Intrinsics::Typical(LensModel::Division), {0, 1, -5}, {0, 1, 0});
    EXPECT_FALSE(camera.Project({0, 1, -6}));     // behind
    EXPECT_FALSE(camera.Project({0, 1, -4.95}));  // nearer than 0.1 m
    EXPECT_FALSE(camera.Project({20, 1, 0}));     // far to the side
    EXPECT_TRUE(camera.Project({0, 1, 0}));
}

// The scene shared by several tests: six cameras and twenty moving markers in a box around (0, 1,
// 0). The last argument gives half sizes, so y runs from 0.2 to 1.8. The seed is fixed, so two
// calls build equal scenes.
Scene RingScene() {
    Scene scene(5);
    scene.AddCameraRing(6, 4.0, 2.5, {0, 1, 0});
    scene.AddRandomMarkers(20, {0, 1, 0}, {1.0, 0.8, 1.0});
    return scene;
}

TEST(SyntheticScene, RingCamerasSeeEveryMarkerWithAlternatingLenses) {
    const Scene scene = RingScene();
    ASSERT_EQ(6u, scene.Cameras().size());
    ASSERT_EQ(20u, scene.Markers().size());
    EXPECT_NE(0.0f, scene.Cameras()[0].Model().lensCoefficient);
    EXPECT_EQ(0.0f, scene.Cameras()[1].Model().lensCoefficient);
    for (const CameraFrame& frame : scene.Frame(3)) {
        EXPECT_EQ(20u, frame.objects.size()) << "camera " << frame.serial;
        for (std::size_t i = 0; i < frame.objects.size(); ++i) {
            // Without shuffling the objects come in marker order. The noise test below depends on
            // this when it uses a marker number as an index into a clean frame.
            EXPECT_EQ(int(i), frame.objects[i].marker);
            EXPECT_GE(frame.objects[i].area, 1.0);
        }
    }
}

TEST(SyntheticScene, MarkersMoveAndStayInsideTheirBox) {
    const Scene scene = RingScene();
    const auto first = scene.MarkerPositions(0.0), later = scene.MarkerPositions(0.5);
    // The movement is summed over the markers, so a single slow one does not fail the test.
    double moved = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        moved += (later[i] - first[i]).norm();
        EXPECT_LE(std::abs(later[i].x()), 1.0 + 1e-12);
        EXPECT_LE(std::abs(later[i].y() - 1.0), 0.8 + 1e-12);
    }
    EXPECT_GT(moved, 0.1);
}

TEST(SyntheticScene, FramesAreReproducibleAndNoiseDistractorsAndOrderAsAsked) {
    const Scene scene = RingScene();
    FrameOptions options;
    options.noise_px = 0.5;
    options.distractors = 4;
    options.shuffle = true;
    const auto a = scene.Frame(9, options), b = scene.Frame(9, options);
    // Default options give neither noise, distractors nor shuffling, so this frame is the
    // reference the noisy one is measured against.
    const auto clean = scene.Frame(9);
    double sum = 0, sumSquares = 0;
    int samples = 0;
    for (std::size_t c = 0; c < a.size(); ++c) {
        // 20 markers plus 4 distractors.
        ASSERT_EQ(24u, a[c].objects.size());
        std::multiset<int> markers;
        for (std::size_t i = 0; i < a[c].objects.size(); ++i) {
            const auto& object = a[c].objects[i];
            EXPECT_EQ(object.x, b[c].objects[i].x);
            EXPECT_EQ(object.marker, b[c].objects[i].marker);
            markers.insert(object.marker);
            // A distractor carries -1 and has no clean counterpart; using its number as an index
            // would read before the start of the list.
            if (object.marker >= 0) {
                const double dx = object.x - clean[c].objects[object.marker].x;
                sum += dx;
                sumSquares += dx * dx;
                ++samples;
            }
        }
        EXPECT_EQ(4u, markers.count(-1));
        // Shuffling may change the order only: each marker still appears exactly once.
        for (int m = 0; m < 20; ++m) EXPECT_EQ(1u, markers.count(m));
    }
    // The variance is the mean of the squares less the square of the mean. Six cameras with 20
    // markers give 120 samples, so the mean of 0.5 px noise scatters by about 0.5 / sqrt(120) =
    // 0.046 px, and the limit of 0.15 leaves roughly three times that.
    const double mean = sum / samples, sigma = std::sqrt(sumSquares / samples - mean * mean);
    EXPECT_NEAR(0.0, mean, 0.15);
    EXPECT_NEAR(0.5, sigma, 0.12);
    // A different frame draws different noise.
    EXPECT_NE(a[0].objects[0].x, scene.Frame(10, options)[0].objects[0].x);
    // One camera's frame alone is its frame among all.
    for (std::size_t c = 0; c < a.size(); ++c) {
        // The second argument is the camera's index in the scene, not its serial. The exact
        // comparisons below require that a camera's noise does not depend on whether the others
        // were rendered first.
        const CameraFrame one = scene.CameraFrameAt(9, static_cast<int>(c), options);
        EXPECT_EQ(one.serial, a[c].serial);
        ASSERT_EQ(one.objects.size(), a[c].objects.size());
        for (std::size_t i = 0; i < one.objects.size(); ++i) {
            EXPECT_EQ(one.objects[i].x, a[c].objects[i].x);
            EXPECT_EQ(one.objects[i].y, a[c].objects[i].y);
            EXPECT_EQ(one.objects[i].area, a[c].objects[i].area);
            EXPECT_EQ(one.objects[i].marker, a[c].objects[i].marker);
        }
    }
    // An index one past the last camera gives a frame without objects instead of an error.
    EXPECT_TRUE(scene.CameraFrameAt(9, static_cast<int>(a.size()), options).objects.empty());
}

// Single markers, a turning rigid body and a walking subject in one scene:
// markers are numbered in the order they were added, each group's markers in
// its own order, and the cameras see them where the models put them.
TEST(SyntheticScene, RigidBodiesAndWalkersAreNumberedInTheOrderAdded) {
    Scene scene(7, 240.0);
    scene.AddCameraRing(4, 5.0, 2.5, {0, 1, 0});
    SyntheticScene::MarkerTrack single;
    single.centre = {0.5, 1.2, 2.0};
    single.amplitude = {0.1, 0, 0};
    single.frequency_hz = 1.0;
    scene.AddMarker(single);
    Random random(3);
    SyntheticScene::RigidBodyTrack body;
    body.templateMarkers = SyntheticScene::MakeRigidTemplate(random, 4, 0.08, 0.03);
    body.path.centre = {-1.0, 1.0, 2.0};
    body.path.amplitude = {0.2, 0.1, 0.0};
    body.path.frequency_hz = 0.5;
    body.angleAmplitude_deg = {90, 20, 10};
    body.angleFrequency_hz = 0.3;
    // The return value is the number of the group's first marker. The single marker took 0, so the
    // body gets 1 to 4.
    ASSERT_EQ(1, scene.AddRigidBody(body, 0.03));
    // The track is reused with only its centre changed. Its marker becomes number 5, which moves
    // the walker's first to 6.
    single.centre = {1.5, 1.0, -2.0};
    scene.AddMarker(single);
    const SyntheticScene::WalkingSubject walker = SyntheticScene::SideBySideWalkers(1)[0];
    ASSERT_EQ(6, SyntheticScene::AddWalkingSubject(scene, walker));
    const int walkerMarkers = int(SyntheticScene::Subject(walker.templateCode).Markers().size());
    ASSERT_EQ(6 + walkerMarkers, scene.MarkerCount());
    // Markers() lists the single markers only, while MarkerCount() includes the groups.
    EXPECT_EQ(2u, scene.Markers().size());

    for (const double t : {0.0, 0.7, 1.3}) {
        const std::vector<Eigen::Vector3d> places = scene.MarkerPositions(t);
        ASSERT_EQ(std::size_t(scene.MarkerCount()), places.size());
        const auto bodyPlaces = body.MarkersAt(t);
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(places[1 + k].isApprox(bodyPlaces[k], 1e-12)) << t;
        EXPECT_TRUE(places[5].isApprox(scene.Markers()[1].PositionAt(t), 1e-12));
        // The walker is posed afresh from its parameters, so the scene is compared with the model
        // and not with itself.
        const auto walking =
            SyntheticScene::Subject(walker.templateCode, walker.dimensions, SyntheticScene::WalkPose(walker.walk, t))
                .Markers();
        for (int k = 0; k < walkerMarkers; ++k) EXPECT_TRUE(places[6 + k].isApprox(walking[k].position, 1e-12)) << t;
    }
    // The walker walks and the body moves as one.
    const auto start = scene.MarkerPositions(0.0), later = scene.MarkerPositions(2.0);
    EXPECT_GT((later[6] - start[6]).norm(), 0.5);
    // Markers 1 and 3 are the body's first and third. Their distance must stay the same while the
    // body turns, although both move.
    EXPECT_NEAR((start[1] - start[3]).norm(), (later[1] - later[3]).norm(), 1e-12);
    EXPECT_GT((later[1] - start[1]).norm(), 0.01);

    const int frame = 100;
    // FrameTime gives the moment at which the frame is taken; positions for another time would not
    // match the pixels below.
    const std::vector<Eigen::Vector3d> places = scene.MarkerPositions(scene.FrameTime(frame));
    const std::vector<double> diameters = scene.MarkerDiameters();
    // Marker 2 belongs to the rigid body and has the diameter given when the body was added.
    EXPECT_EQ(0.03, diameters[2]);
    const std::vector<CameraFrame> frames = scene.Frame(frame);
    std::set<int> seen;
    for (std::size_t c = 0; c < frames.size(); ++c) {
        const SyntheticCamera& camera = scene.Cameras()[c];
        for (const auto& object : frames[c].objects) {
            ASSERT_GE(object.marker, 0);
            const auto pixel = camera.Project(places[std::size_t(object.marker)]);
            ASSERT_TRUE(pixel.has_value());
            EXPECT_NEAR(pixel->x(), object.x, 1e-9);
            EXPECT_NEAR(pixel->y(), object.y, 1e-9);
            const double radius = camera.ImageRadius(places[std::size_t(object.marker)],
                                                     diameters[std::size_t(object.marker)] / 2);
            // The area is that of a disc with the projected radius, but at least one pixel: a
            // radius of 0.5 gives 0.785 and is raised to 1, a radius of 2 gives 12.57.
            EXPECT_NEAR(std::max(1.0, M_PI * radius * radius), object.area, 1e-9);
            seen.insert(object.marker);
        }
    }
    // No single camera has to see everything, but between them the four must see each marker at
    // least once.
    EXPECT_EQ(std::size_t(scene.MarkerCount()), seen.size());
}

// A group whose model gives another number of markers than its count would
// renumber the markers after it: asking for positions fails instead.
TEST(SyntheticScene, AGroupGivingAnotherNumberOfMarkersIsRefused) {
    Scene scene;
    SyntheticScene::MarkerGroup group;
    // The group promises three markers but its function returns two.
    group.count = 3;
    group.positions = [](double) { return std::vector<Eigen::Vector3d>(2, Eigen::Vector3d::Zero()); };
    scene.AddMarkerGroup(group);
    EXPECT_THROW(scene.MarkerPositions(0.0), std::logic_error);
}

}  // namespace
