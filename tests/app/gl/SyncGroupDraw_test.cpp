/*
 * Puts rays, markers, bounds and a coverage volume into a camera group and checks what its drawing
 * emits, using OpenGL feedback mode rather than pixels. A test changes the group's settings and
 * the core's display switches, hands over its data, then runs a pass inside a capture and converts
 * the returned vertices to metres. World points are expected with z negated. Settings and data
 * must be in place before the pass, since each capture records just the one drawing call made in
 * it.
 */
#include "app/cameras/SyncGroup.h"
#include "tests/app/gl/PerspectiveFixture.h"

#include <GL/gl.h>

#include <string>

namespace {

using TarvexTest::PerspectiveFixture;

class GroupDrawTest : public PerspectiveFixture {
protected:
    // The base SetUp has to run first because it creates the core that the group is fetched from.
    // If the group is null, the fatal assertion ends SetUp and GoogleTest skips the test body.
    void SetUp() override {
        PerspectiveFixture::SetUp();
        group = core->CameraGroupAt(0);
        ASSERT_NE(group, nullptr);
    }
    // Reads the current settings, changes them and writes them back, so fields set by an earlier
    // call keep their values. The parameter is a plain function pointer, so a lambda passed here
    // cannot capture; a test that needs a parameter's value does the three steps itself.
    void Apply(void (*change)(SyncGroupSettings&)) {
        SyncGroupSettings s = group->GetSettings();
        change(s);
        group->ApplySettings(s);
    }
    // What the group's pass emits, in metres (scaled into the feedback frame).
    Feedback Pass() {
        return Capture([&] {
            FeedbackFrame(kScale);
            group->DrawCameras();
        });
    }
    Feedback Bounds() {
        return Capture([&] {
            FeedbackFrame(kScale);
            group->DrawCaptureVolume();
        });
    }
    // With identity matrices, OpenGL clips at -1 and 1, so this scale leaves room for coordinates
    // up to 10 m either way. Geometry beyond that would be cut and its vertices moved.
    // FromFeedback must be given the same scale to get metres back.
    static constexpr float kScale = 0.1f;
    SyncGroup* group = nullptr;
};

struct RayCase {
    const char* name;
    int engine;
    float length;  // of an untracked ray, metres
};

class UntrackedRayTest : public GroupDrawTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(UntrackedRayTest, RayWithoutAMarkerRunsTheEnginesLength) {
    const RayCase& c = GetParam();
    core->DisplaySettings().ShowUntrackedRays = 1;
    SyncGroupSettings s = group->GetSettings();
    s.engine = c.engine;
    s.showMarkers = 0;
    group->ApplySettings(s);
    SyncGroupRay ray;
    ray.origin[0] = 0.5f, ray.origin[1] = 1, ray.origin[2] = 2;
    // A unit vector (0.36 + 0.64 = 1), so length times direction is a distance in metres. Length 8
    // ends at world (0.5, -3.8, -4.4), drawn at z = 4.4.
    ray.direction[0] = 0, ray.direction[1] = -0.6f, ray.direction[2] = -0.8f;
    ray.length = 3;  // its own length counts only for a marker's ray
    ray.markerId = 0x1234;  // no marker number in the upper half
    group->SetRays({ray});
    const auto feedback = Pass();
    ASSERT_EQ(feedback.lines, 1);
    const Eigen::Vector3f a = FromFeedback(feedback.lineVertices[0], kScale);
    const Eigen::Vector3f b = FromFeedback(feedback.lineVertices[1], kScale);
    EXPECT_TRUE(a.isApprox(Eigen::Vector3f(0.5f, 1, -2), 1e-4f)) << a.transpose();
    // z mirrored: the end lies at origin + length x direction.
    EXPECT_TRUE(b.isApprox(Eigen::Vector3f(0.5f, 1 - 0.6f * c.length, -(2 - 0.8f * c.length)), 1e-4f))
        << b.transpose();
    // Switched off, nothing.
    core->DisplaySettings().ShowUntrackedRays = 0;
    EXPECT_EQ(Pass().lines, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, UntrackedRayTest,
                         ::testing::Values(RayCase{"EngineOne", 1, 8.0f}, RayCase{"EngineTwo", 2, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TrackedCase {
    const char* name;
    bool trackSelected;
    bool selectNear;
    bool drawn;
};

class TrackedRayTest : public GroupDrawTest, public ::testing::WithParamInterface<TrackedCase> {};

TEST_P(TrackedRayTest, MarkerRaysFollowTheSelectionWhenTrackingSelectedMarkers) {
    const TrackedCase& c = GetParam();
    core->DisplaySettings().ShowTrackedRays = 1;
    core->ApplicationSettings().TrackSelectedMarkers = c.trackSelected ? 1 : 0;
    Apply([](SyncGroupSettings& s) {
        s.showMarkers = 0;
        // Lies between the two marker distances used below, so the 5 mm marker counts as near the
        // ray and the 50 mm one does not.
        s.residual = 10;  // mm
    });
    SyncGroupRay ray;
    ray.origin[0] = 0, ray.origin[1] = 2, ray.origin[2] = 0;
    ray.direction[1] = -1;
    ray.length = 2;
    ray.markerId = 1 << 16;  // marker 1
    // The ray runs straight down from (0, 2, 0) to the origin. The marker at height 0.7 is beside
    // its middle, so its distance from the ray is simply its x offset.
    group->SetRays({ray});
    // A selected marker 5 mm from the ray, or 50 mm.
    ShowMarkers({{c.selectNear ? 0.005f : 0.05f, 0.7f, 0}}, 1);
    const auto feedback = Pass();
    EXPECT_EQ(feedback.lines, c.drawn ? 1 : 0);
    // EXPECT_EQ does not stop the test, so the vertices are read just where a line is expected.
    // The end is at 2 - 2 = 0, which makes the norm the whole error.
    if (c.drawn) {  // the ray's own length
        EXPECT_LT(FromFeedback(feedback.lineVertices[1], kScale).norm(), 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P(Selection, TrackedRayTest,
                         ::testing::Values(TrackedCase{"AllWhenNotTracking", false, false, true},
                                           TrackedCase{"NearASelectedMarker", true, true, true},
                                           TrackedCase{"FarFromSelectedMarkers", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Maximum Displayed Rays" caps the rays drawn, markers' and others alike, at
// most the display's pool of 4000.
TEST_F(GroupDrawTest, MaximumDisplayedRaysCapsTheRaysDrawn) {
    core->DisplaySettings().ShowTrackedRays = 1;
    core->DisplaySettings().ShowUntrackedRays = 1;
    // With tracking on, the marker rays would be filtered by the selection and the counts below
    // would no longer depend on the cap alone.
    core->ApplicationSettings().TrackSelectedMarkers = 0;
    Apply([](SyncGroupSettings& s) { s.showMarkers = 0; });
    // More rays than the pool of 4000, so the last case is limited by the pool and not by running
    // out of rays.
    std::vector<SyncGroupRay> rays(5000);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        SyncGroupRay& ray = rays[i];
        // Rays stand 1 mm apart and the last is at 4.999 m, inside the 10 m frame, so clipping
        // cannot lower the count.
        ray.origin[0] = 0.001f * static_cast<float>(i), ray.origin[1] = 2, ray.origin[2] = 0;
        ray.direction[1] = -1;
        ray.length = 2;
        ray.markerId = i % 2 == 0 ? static_cast<std::int32_t>(1 << 16) : 0;  // marker 1's, or none
    }
    group->SetRays(rays);
    // A maximum of 0 means no rays, not an unlimited number.
    const struct {
        std::uint32_t maximum;
        int lines;
    } cases[] = {{0, 0}, {2, 2}, {512, 512}, {4000, 4000}, {100000, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        core->DisplaySettings().MaximumDisplayedRays = c.maximum;
        EXPECT_EQ(Pass().lines, c.lines);
    }
}

TEST_F(GroupDrawTest, BoundsBoxOnlyWithVisibleBounds) {
    Apply([](SyncGroupSettings& s) {
        s.boundReconstruction = 1;
        s.visibleBounds = 0;
        // Ordered as low and high for x, y, then z. The z range is deliberately lopsided: a box
        // drawn without mirroring would reach -3 instead of 3 and fail.
        s.bounds[0] = -1, s.bounds[1] = 1, s.bounds[2] = 0, s.bounds[3] = 2, s.bounds[4] = -3, s.bounds[5] = 1;
    });
    const auto hidden = Bounds();
    EXPECT_EQ(hidden.polygons + hidden.lines, 0);
    Apply([](SyncGroupSettings& s) { s.visibleBounds = 1; });
    const auto shown = Bounds();
    // Filled faces turned away are culled; the outlines show all twelve
    // edges of the six faces (each edge twice).
    EXPECT_GT(shown.polygons, 0);
    EXPECT_EQ(shown.lines, 24);
    for (const auto& v : shown.lineVertices) {
        const Eigen::Vector3f p = FromFeedback(v, kScale);
        EXPECT_NEAR(std::abs(p.x()), 1.0f, 1e-4f);
        EXPECT_TRUE(std::abs(p.y()) < 1e-4f || std::abs(p.y() - 2) < 1e-4f) << p.transpose();
        // World z from -3 to 1 drawn mirrored: -1 to 3.
        EXPECT_TRUE(std::abs(p.z() + 1) < 1e-4f || std::abs(p.z() - 3) < 1e-4f) << p.transpose();
    }
}

TEST_F(GroupDrawTest, ReconstructedMarkersAsSpheresOfTheirSizeOrTheSetDiameter) {
    Apply([](SyncGroupSettings& s) { s.showMarkers = 1; });
    TrackableFrameMarker m;
    m.x = 0.2f, m.y = 0.3f, m.z = 0.4f, m.size = 0.05f;
    group->SetMarkers({m});
    auto extentX = [&] {
        float low = 1e9f, high = -1e9f;
        // The range-for keeps the temporary Feedback alive for the whole loop because it binds to
        // a member of it. If nothing is drawn, low stays at 1e9 and the checks fail.
        for (const auto& v : Pass().polygonVertices) {
            const float x = FromFeedback(v, kScale).x();
            low = std::min(low, x), high = std::max(high, x);
        }
        return std::array<float, 2>{low, high};
    };
    auto own = extentX();
    // The marker's size acts as a radius here: 0.2 - 0.05 = 0.15 to 0.25. The 2 mm tolerance
    // allows for a faceted sphere falling short of its true extent.
    EXPECT_NEAR(own[0], 0.2f - 0.05f, 2e-3f);
    EXPECT_NEAR(own[1], 0.2f + 0.05f, 2e-3f);
    core->DisplaySettings().MarkerDiameterMode = 1;
    core->DisplaySettings().MarkerDiameterMm = 100;
    auto set = extentX();
    EXPECT_NEAR(set[1] - set[0], 0.2f, 4e-3f);
}

TEST_F(GroupDrawTest, CoverageVolumeIsBuiltWhenShownAndRebuiltForANewResolution) {
    // Both cameras stand 4 m from (0, 1, 0), the centre of the bounds set below, and view it at
    // right angles.
    AddCamera({0, 1, 4}, LookingAt({0, 1, 4}, {0, 1, 0}));
    AddCamera({4, 1, 0}, LookingAt({4, 1, 0}, {0, 1, 0}));
    Apply([](SyncGroupSettings& s) {
        s.showVolume = 1;
        s.cameraFOV = 0;
        s.showMarkers = 0;
        s.volumeResolution = 6;
        s.cameraOverlap = 2;
        s.bounds[0] = -1, s.bounds[1] = 1, s.bounds[2] = 0, s.bounds[3] = 2, s.bounds[4] = -1, s.bounds[5] = 1;
        s.minimumRayLength = 0.1;
        s.maximumRayLength = 10;
    });
    auto resolution = [&] {
        int n = -1;
        // The grid is reachable only inside the callback and may be null, which is reported as -1.
        group->WithCoverageGrid([&](CoverageGrid* grid) { n = grid ? grid->Resolution() : -1; });
        return n;
    };
    EXPECT_EQ(resolution(), -1);
    const auto first = Pass();
    EXPECT_EQ(resolution(), 6);
    EXPECT_GT(first.polygons, 0);
    // Only the pass rebuilds it, at the resolution asked for now.
    Apply([](SyncGroupSettings& s) { s.volumeResolution = 4; });
    // Changing the resolution drops the old grid at once, so a stale 6 is never seen between the
    // change and the next pass.
    EXPECT_EQ(resolution(), -1);
    Pass();
    EXPECT_EQ(resolution(), 4);

    // For a person: the cameras, their frusta and the covered volume.
    Apply([](SyncGroupSettings& s) {
        s.cameraFOV = 1;
        s.volumeResolution = 16;
        s.maximumRayLength = 6;
    });
    // The captures left a 2 x 2 viewport and identity-based matrices behind, so a full view is set
    // up before drawing the picture.
    core->BeginPerspectiveView(cAppCore::kViewOrbit, kWidth, kHeight, 35, 25, 0, -5, 0, 1.2f, nullptr, nullptr);
    core->DrawScene3D(cAppCore::kViewOrbit);
    Save(Picture(), "perspective-coverage.png");
}

}  // namespace
