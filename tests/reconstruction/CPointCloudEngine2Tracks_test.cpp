#include "reconstruction/CPointCloudEngine2.h"

#include "core/Math3d.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <string>

namespace {

constexpr float kFocal = 1000.0f;

// An engine whose cameras sit at the given positions, all with the engine's
// own axes (identity pose: looking along -z) and an ideal lens; rays are put
// into the cameras by hand.
class Fixture {
public:
    explicit Fixture(std::initializer_list<Eigen::Vector3d> positions) {
        CameraCalibrationBlock block;
        block.cx = 640, block.cy = 512, block.fx = kFocal, block.fy = kFocal;
        engine.SetThreadCount(2);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        int id = 100;
        for (const auto& p : positions) {
            const float position[3] = {float(p.x()), float(p.y()), float(p.z())};
            engine.SetCamera(id++, position, identity, block);
        }
        engine.BeginFrame();
    }

    CPointCloudEngine2Camera& Camera(int i) { return *engine.Camera(i); }

    // A ray of camera c from its position towards target, then moved by offset.
    EngineRay& Ray(int c, const Eigen::Vector3d& target, float area = 30.0f,
                   const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
        CPointCloudEngine2Camera& camera = Camera(c);
        EngineRay& ray = camera.rays[camera.rayCount++];
        const Eigen::Vector3d origin(camera.position[0], camera.position[1], camera.position[2]);
        const Eigen::Vector3d end = origin + offset + 8.0 * (target - origin).normalized();
        for (int i = 0; i < 3; ++i) {
            ray.origin[i] = float(origin[i] + offset[i]);
            ray.end[i] = float(end[i]);
        }
        ray.distance = 8.0f;
        ray.area = area;
        ray.id = ray.index + 1;
        return ray;
    }

    CPointCloudEngine2 engine;
};

float LimitSquared(const CPointCloudEngine2& engine) {
    const float r = engine.Settings().correlationDistance;
    return (2 * r) * (2 * r);
}

// Two cameras 3 m from the point (0, 0, 0), apart by angle_deg as seen from it.
Eigen::Vector3d OnCircle(double angle_deg) {
    const double a = angle_deg * M_PI / 180.0;
    return {3.0 * std::sin(a), 0.0, 3.0 * std::cos(a)};
}

struct PairCase {
    const char* name;
    double angle_deg;
    double gap_m;          // the second ray moved up by this
    float area2;           // the first ray's area is 30
    std::uint8_t sizeCheck;
    int minimumRays;
    bool paired;
};

class TryPairCases : public ::testing::TestWithParam<PairCase> {};

TEST_P(TryPairCases, PairsOnlyRaysThatMeetCloselyAtAGoodAngle) {
    const PairCase& c = GetParam();
    Fixture f({OnCircle(-c.angle_deg / 2), OnCircle(c.angle_deg / 2)});
    f.engine.Settings().sizeCheck = c.sizeCheck;
    f.engine.Settings().minimumRays = c.minimumRays;
    EngineRay& first = f.Ray(0, {0, 0, 0});
    EngineRay& second = f.Ray(1, {0, 0, 0}, c.area2, {0, c.gap_m, 0});
    EXPECT_EQ(f.engine.TryPair(f.Camera(0), first, second, LimitSquared(f.engine), nullptr), c.paired);
    ASSERT_EQ(f.Camera(0).candidateCount, c.paired ? 1 : 0);
    EXPECT_EQ(f.Camera(1).candidateCount, 0);
    // Nothing is written into the second camera's ray.
    EXPECT_EQ(second.distance, 8.0f);
    if (!c.paired) return;
    const EngineCandidate& candidate = f.Camera(0).candidates[0];
    EXPECT_NEAR(candidate.position[1], c.gap_m / 2, 1e-5);
    EXPECT_NEAR(candidate.position[0], 0.0, 1e-5);
    EXPECT_NEAR(candidate.position[2], 0.0, 1e-5);
    EXPECT_NEAR(candidate.gapSquared, c.gap_m * c.gap_m, 1e-7);
    EXPECT_NEAR(candidate.cameraDistanceSquared, 9.0, 1e-3);
    EXPECT_EQ(candidate.weight, 1.0f);
    EXPECT_EQ(candidate.pair[0], &first);
    EXPECT_EQ(candidate.pair[1], &second);
}

INSTANTIATE_TEST_SUITE_P(
    CPointCloudEngine2, TryPairCases,
    ::testing::Values(PairCase{"FiveDegreesTooNarrow", 5, 0, 30, 0, 2, false},
                      PairCase{"TwentyDegrees", 20, 0, 30, 0, 2, true},
                      PairCase{"AlmostOppositeTooWide", 175, 0, 30, 0, 2, false},
                      PairCase{"TwoCentimetresApart", 60, 0.02, 30, 0, 2, false},
                      PairCase{"EightMillimetresApart", 60, 0.008, 30, 0, 2, true},
                      PairCase{"SizesHalfApartRefused", 60, 0, 60, 1, 3, false},
                      PairCase{"SizesTenPercentApart", 60, 0, 36, 1, 3, true},
                      PairCase{"SizeCheckNeedsThreeRays", 60, 0, 60, 1, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Once a frame has run, the pairing tests the angle on its cosine and takes
// the arc cosine only near the band's ends: the same answers as the plain
// steps' angle in degrees, across both ends of the band, for several minimum
// angles (0 and 90 leave no room or the whole half turn).
TEST(CPointCloudEngine2Tracks, TheAngleTestOnTheCosineAnswersAsTheAngleInDegrees) {
    Fixture fast({OnCircle(-5), OnCircle(5)}), plain({OnCircle(-5), OnCircle(5)});
    plain.engine.SetPlainSteps(true);
    // A ray of camera c from a point on the circle towards (0, 0, 0).
    const auto rayFrom = [](Fixture& f, int c, double angle_deg) -> EngineRay& {
        EngineRay& ray = f.Ray(c, {0, 0, 0});
        const Eigen::Vector3d origin = OnCircle(angle_deg);
        const Eigen::Vector3d end = origin - 8.0 * origin.normalized();
        for (int i = 0; i < 3; ++i) {
            ray.origin[i] = float(origin[i]);
            ray.end[i] = float(end[i]);
        }
        return ray;
    };
    for (const float minimum : {10.0f, 0.0f, 33.3f, 90.0f}) {
        for (Fixture* f : {&fast, &plain}) {
            f->engine.Settings().minimumAngle = minimum;
            f->engine.BeginFrame();
            f->engine.ProcessFrame();  // no rays: only what a frame prepares
        }
        // The band's ends as angles between the rays (the engine converts with 57.3).
        const double scale = (180.0 / M_PI) / 57.3;
        int paired[2] = {0, 0};
        for (const double end : {double(minimum) * scale, (180.0 - double(minimum)) * scale}) {
            for (int k = -60; k <= 60; ++k) {
                const double angle = end + k * 2e-6 + (k % 7) * 3e-4;
                if (angle <= 0.0 || angle >= 180.0) continue;
                bool answers[2];
                for (Fixture* f : {&fast, &plain}) {
                    f->engine.BeginFrame();
                    EngineRay& first = rayFrom(*f, 0, -angle / 2);
                    EngineRay& second = rayFrom(*f, 1, angle / 2);
                    answers[f == &plain ? 1 : 0] =
                        f->engine.TryPair(f->Camera(0), first, second, LimitSquared(f->engine), nullptr);
                }
                EXPECT_EQ(answers[0], answers[1]) << "minimum " << minimum << ", angle " << angle;
                ++paired[answers[1] ? 1 : 0];
            }
        }
        if (minimum > 0.0f && minimum < 90.0f) {
            EXPECT_GT(paired[0], 20) << minimum;
            EXPECT_GT(paired[1], 20) << minimum;
        }
    }
}

TEST(CPointCloudEngine2Tracks, RaysThatMeetBehindACameraAreNotPaired) {
    Fixture f({OnCircle(-30), OnCircle(30)});
    // Both rays point away from the point their lines share.
    EngineRay& first = f.Ray(0, 2 * OnCircle(-30));
    EngineRay& second = f.Ray(1, 2 * OnCircle(30));
    EXPECT_FALSE(f.engine.TryPair(f.Camera(0), first, second, LimitSquared(f.engine), nullptr));
}

TEST(CPointCloudEngine2Tracks, ACandidateBesideATrackWithAnotherRayOfItsCameraStartsANewTrack) {
    Fixture f({OnCircle(-30), OnCircle(30), OnCircle(90)});
    EngineRay& a0 = f.Ray(0, {0, 0, 0});
    EngineRay& b0 = f.Ray(1, {0, 0, 0});
    EngineRay& a1 = f.Ray(0, {0, 0.004, 0});  // a second ray of camera 0 nearby
    EngineRay& c0 = f.Ray(2, {0, 0, 0});
    const float limit = LimitSquared(f.engine);
    ASSERT_TRUE(f.engine.TryPair(f.Camera(0), a0, b0, limit, nullptr));
    ASSERT_TRUE(f.engine.TryPair(f.Camera(0), a1, c0, limit, nullptr));
    ASSERT_TRUE(f.engine.TryPair(f.Camera(1), b0, c0, limit, nullptr));
    f.engine.MergeCandidate(f.Camera(0).candidates[0], limit, 0);
    f.engine.MergeCandidate(f.Camera(0).candidates[1], limit, 0);  // conflicts on camera 0
    f.engine.MergeCandidate(f.Camera(1).candidates[0], limit, 0);  // joins the first track
    ASSERT_EQ(f.engine.TrackCount(), 2);
    const EngineTrack& first = *f.engine.Track(0);
    EXPECT_EQ(first.rayCount, 3);
    EXPECT_EQ(first.weight, 2.0f);
    EXPECT_EQ(first.rays[2], &c0);
    EXPECT_EQ(f.engine.Track(1)->rayCount, 2);
    EXPECT_EQ(f.engine.Track(1)->rays[0], &a1);
    // c0 is claimed by both tracks; the track of three keeps it, the other one
    // is left with one ray and is removed, and the last track's rays follow it.
    EXPECT_EQ(c0.trackCount, 2);
    f.engine.ResolveSharedRay(c0);
    EXPECT_EQ(c0.trackCount, 1);
    EXPECT_EQ(c0.tracks[0], 0);
    EXPECT_EQ(f.engine.Track(1)->rayCount, 1);
    f.engine.RemoveTracksBelow(2);
    EXPECT_EQ(f.engine.TrackCount(), 1);
    EXPECT_EQ(a1.trackCount, 0);
}

TEST(CPointCloudEngine2Tracks, RemovingATrackRenumbersTheLastTracksRays) {
    Fixture f({OnCircle(-30), OnCircle(30)});
    const float limit = LimitSquared(f.engine);
    EngineRay* rays[3][2];
    for (int t = 0; t < 3; ++t) {
        const Eigen::Vector3d point(0.1 * t, 0, 0);
        rays[t][0] = &f.Ray(0, point);
        rays[t][1] = &f.Ray(1, point);
        ASSERT_TRUE(f.engine.TryPair(f.Camera(0), *rays[t][0], *rays[t][1], limit, nullptr));
        f.engine.MergeCandidate(f.Camera(0).candidates[t], limit, 0);
    }
    ASSERT_EQ(f.engine.TrackCount(), 3);
    for (int t = 0; t < 3; ++t) f.engine.UpdateTrack(t, false);
    EXPECT_EQ(f.Camera(0).usedCount, 3);
    f.engine.DetachTrack(0);
    EXPECT_EQ(rays[0][0]->used, 0);
    EXPECT_EQ(f.Camera(0).usedCount, 2);
    f.engine.RemoveTracksBelow(2);
    ASSERT_EQ(f.engine.TrackCount(), 2);
    // The former track 2 now sits at 0, and its rays say so.
    EXPECT_EQ(f.engine.Track(0)->rays[0], rays[2][0]);
    EXPECT_EQ(rays[2][0]->tracks[0], 0);
    EXPECT_EQ(rays[2][1]->tracks[0], 0);
    EXPECT_NEAR(f.engine.Track(0)->position[0], 0.2, 1e-5);
}

TEST(CPointCloudEngine2Tracks, OnEqualRayCountsTheRayStaysWhereItsGapsAreSmallest) {
    Fixture f({OnCircle(-40), OnCircle(40), OnCircle(0)});
    const float limit = LimitSquared(f.engine);
    // The ray of camera 2 is claimed by a track of camera 0 that it meets
    // exactly and by one of camera 1 that it passes 6 mm away.
    EngineRay& shared = f.Ray(2, {0, 0, 0});
    EngineRay& a = f.Ray(0, {0, 0, 0});
    EngineRay& b = f.Ray(1, {0, 0, 0}, 30, {0, 0.006, 0});
    ASSERT_TRUE(f.engine.TryPair(f.Camera(1), b, shared, limit, nullptr));
    ASSERT_TRUE(f.engine.TryPair(f.Camera(0), a, shared, limit, nullptr));
    f.engine.MergeCandidate(f.Camera(1).candidates[0], limit, 0);
    // From track 1 on, so that it does not join the first.
    f.engine.MergeCandidate(f.Camera(0).candidates[0], limit, 1);
    ASSERT_EQ(f.engine.TrackCount(), 2);
    ASSERT_EQ(shared.trackCount, 2);
    f.engine.ResolveSharedRay(shared);
    ASSERT_EQ(shared.trackCount, 1);
    EXPECT_EQ(shared.tracks[0], 1);
    EXPECT_EQ(f.engine.Track(0)->rayCount, 1);
    EXPECT_EQ(f.engine.Track(1)->rayCount, 2);
}

TEST(CPointCloudEngine2Tracks, ASingleRayNearATrackJoinsItUnlessItsCameraIsThere) {
    Fixture f({OnCircle(-30), OnCircle(30), OnCircle(100)});
    const float limit = LimitSquared(f.engine);
    EngineRay& a = f.Ray(0, {0, 0, 0});
    EngineRay& b = f.Ray(1, {0, 0, 0});
    EngineRay& sameCamera = f.Ray(0, {0, 0.002, 0});
    EngineRay& near = f.Ray(2, {0, 0, 0}, 30, {0, 0.003, 0});
    EngineRay& far = f.Ray(2, {0, 0, 0}, 30, {0, 0.02, 0});
    ASSERT_TRUE(f.engine.TryPair(f.Camera(0), a, b, limit, nullptr));
    f.engine.MergeCandidate(f.Camera(0).candidates[0], limit, 0);
    f.engine.UpdateTrack(0, false);
    f.engine.AttachSingleRays();
    const EngineTrack& track = *f.engine.Track(0);
    ASSERT_EQ(track.rayCount, 3);
    EXPECT_EQ(track.rays[2], &near);
    EXPECT_EQ(track.weight, 1.5f);
    EXPECT_EQ(near.used, 1);
    EXPECT_EQ(sameCamera.used, 0);
    EXPECT_EQ(far.used, 0);
    EXPECT_EQ(f.Camera(2).usedCount, 1);
    // Three rays: three pairs, each recorded under its lower camera.
    EXPECT_EQ(f.engine.PairList(0, 1).size(), 1u);
    EXPECT_EQ(f.engine.PairList(1, 2).size(), 1u);
    ASSERT_EQ(f.engine.PairList(0, 2).size(), 1u);
    EXPECT_EQ(f.engine.PairList(0, 2)[0].first, a.id);
    EXPECT_EQ(f.engine.PairList(0, 2)[0].second, near.id);
    EXPECT_NEAR(track.position[1], 0.001, 0.0005);
}

// One marker seen by two cameras through AddObject: one track of two rays at
// the midpoint of the two rays' closest points, found again from the previous
// frame's group.
TEST(CPointCloudEngine2Tracks, AMarkerSeenByTwoCamerasIsOneTrackAtTheMidpoint) {
    Fixture f({{-1, 0, 3}, {1, 0.2, 3}});
    const Eigen::Vector3d marker(0.1, 0.3, 0.2);
    for (int frame = 0; frame < 3; ++frame) {
        f.engine.BeginFrame();
        for (int c = 0; c < 2; ++c) {
            CPointCloudEngine2Camera& camera = f.Camera(c);
            const Eigen::Vector3d d = marker - Eigen::Vector3d(camera.position[0], camera.position[1], camera.position[2]);
            const double s = -d.z();
            // Half a pixel off on the second camera so that the rays do not meet.
            const float x = float(640 - kFocal * d.x() / s + (c == 1 ? 0.5 : 0.0));
            const float y = float(512 - kFocal * d.y() / s);
            camera.AddObject(0, x, y, 30);
        }
        f.engine.ProcessFrame();
        ASSERT_EQ(f.engine.TrackCount(), 1);
        const EngineTrack& track = *f.engine.Track(0);
        ASSERT_EQ(track.rayCount, 2);
        const EngineRay* r0 = f.Camera(0).Object(0);
        const EngineRay* r1 = f.Camera(1).Object(0);
        Core::cVector3d P, Q;
        Core::ClosestPointsBetweenLines({r0->origin[0], r0->origin[1], r0->origin[2]},
                                        {r0->end[0], r0->end[1], r0->end[2]},
                                        {r1->origin[0], r1->origin[1], r1->origin[2]},
                                        {r1->end[0], r1->end[1], r1->end[2]}, P, Q);
        EXPECT_NEAR(track.position[0], (P.x + Q.x) / 2, 1e-6);
        EXPECT_NEAR(track.position[1], (P.y + Q.y) / 2, 1e-6);
        EXPECT_NEAR(track.position[2], (P.z + Q.z) / 2, 1e-6);
        EXPECT_NEAR(track.position[0], marker.x(), 0.002);
        EXPECT_NEAR(track.position[1], marker.y(), 0.002);
        EXPECT_NEAR(track.position[2], marker.z(), 0.002);
        EXPECT_NEAR(track.meanGap, std::sqrt((P.x - Q.x) * (P.x - Q.x) + (P.y - Q.y) * (P.y - Q.y) +
                                             (P.z - Q.z) * (P.z - Q.z)) / 2,
                    1e-6);
        EXPECT_GT(track.meanGap, 0.0f);
        ASSERT_EQ(f.engine.Groups().size(), 2u);
        EXPECT_EQ(f.engine.Groups()[0].rayCount, 2);
    }
}

}  // namespace
