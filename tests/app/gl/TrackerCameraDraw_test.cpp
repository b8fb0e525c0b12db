/*
 * Draws single cameras in OpenGL feedback mode and compares the emitted vertices and counts with
 * the expected body, frustum, labels, wand trail and projected image. Most tests place a camera,
 * set display or group switches, and capture one draw call under a known scale. Shapes are checked
 * by position, while text is checked by its number of quads, measured against what the driver
 * makes of one quad. Where a body or other lines are drawn too, a baseline count is subtracted or
 * the vertices are sorted by distance.
 */
#include "app/cameras/TrackerCamera.h"
#include "app/gl/GLToolkit.h"
#include "tests/app/gl/PerspectiveFixture.h"

#include <GL/gl.h>

#include <algorithm>
#include <string>

namespace {

using TarvexTest::PerspectiveFixture;

class CameraDrawTest : public PerspectiveFixture {
protected:
    void SetUp() override {
        PerspectiveFixture::SetUp();
        // Mode 1 would add the sync number's quads to the face and disturb the tests that look at
        // every polygon vertex.
        core->DisplaySettings().CameraDisplayMode = 0;
        // No frustum unless a test asks for it.
        SyncGroupSettings s = core->CameraGroupAt(0)->GetSettings();
        s.showVolume = 0;
        core->CameraGroupAt(0)->ApplySettings(s);
    }
    // Sets both group switches with a ray range of 0.2 to 0.6 m. The far end is well outside the
    // camera body, whose farthest vertex is 0.112 m from the origin, and still inside the frame at
    // scale 1, which clips at 1.
    void SetGroupFrustum(int showVolume, int cameraFOV) {
        SyncGroupSettings s = core->CameraGroupAt(0)->GetSettings();
        s.showVolume = showVolume;
        s.cameraFOV = cameraFOV;
        s.minimumRayLength = 0.2;
        s.maximumRayLength = 0.6;
        core->CameraGroupAt(0)->ApplySettings(s);
    }
};

TEST_F(CameraDrawTest, GlyphOfAnUnturnedCameraHasItsFaceAheadAndApexBehind) {
    // Identity orientation at the origin: face in the plane z = 0.028 (0.04
    // x 0.7), apex at -0.2 x 0.7 + 0.028 towards -z.
    TrackerCamera* camera = AddCamera({0, 0, 0}, Eigen::Matrix3f::Identity());
    const auto feedback = Capture([&] {
        FeedbackFrame(1.0f);
        camera->Draw3D(1, 1, 1);
    });
    // Fatal, because the loop below would otherwise check nothing on an empty capture.
    ASSERT_GT(feedback.polygons, 0);
    int face = 0, apex = 0;
    for (const auto& v : feedback.polygonVertices) {
        const Eigen::Vector3f p = FromFeedback(v, 1.0f);
        // Sorts vertices by depth: whatever is not in the face plane has to be the apex, at -0.14
        // + 0.028 = -0.112. Face corners are at 0.1 x 0.7 = 0.07 across and 0.075 x 0.7 = 0.0525
        // up.
        if (std::abs(p.z() - 0.028f) < 1e-4f) {
            ++face;
            EXPECT_NEAR(std::abs(p.x()), 0.07f, 1e-4f);
            EXPECT_NEAR(std::abs(p.y()), 0.0525f, 1e-4f);
        } else {
            ++apex;
            EXPECT_NEAR(p.z(), -0.112f, 1e-4f);
            EXPECT_NEAR(p.x(), 0.0f, 1e-4f);
        }
    }
    EXPECT_GT(face, 0);
    EXPECT_GT(apex, 0);
}

TEST_F(CameraDrawTest, GlyphFollowsThePoseInTheMirroredScene) {
    // A turned camera: its face towards the way it looks (its own -z axis),
    // its apex behind it, drawn with z mirrored.
    const Eigen::Vector3f position(0.3f, 0.2f, -0.1f);
    const Eigen::Matrix3f R = LookingAt(position, {0, 0, 0.4f});
    TrackerCamera* camera = AddCamera(position, R);
    const auto feedback = Capture([&] {
        FeedbackFrame(1.0f);
        camera->Draw3D(1, 1, 1);
    });
    // The camera looks along its own -z, so the apex behind it is at +0.112 on that axis. The
    // rotation takes it to world axes first, and z is negated only afterwards, for the scene.
    const Eigen::Vector3f apexWorld = position + R * Eigen::Vector3f(0, 0, 0.112f);
    const Eigen::Vector3f apexScene(apexWorld.x(), apexWorld.y(), -apexWorld.z());
    float nearest = 1e9f;
    // One vertex on the expected apex is enough, so the nearest is kept. With no vertices the
    // distance stays at 1e9 and the check fails.
    for (const auto& v : feedback.polygonVertices) nearest = std::min(nearest, (FromFeedback(v, 1) - apexScene).norm());
    EXPECT_LT(nearest, 1e-4f);
}

struct FrustumCase {
    const char* name;
    int showVolume;
    int cameraFOV;
    bool alwaysShown;
    bool drawn;
};

class FrustumSwitchTest : public CameraDrawTest, public ::testing::WithParamInterface<FrustumCase> {};

TEST_P(FrustumSwitchTest, FrustumShowsWithBothGroupSwitchesOrTheCamerasOwnFlag) {
    const FrustumCase& c = GetParam();
    core->DisplaySettings().SolidCameras = 0;
    TrackerCamera* camera = AddCamera({0, 0, 0}, Eigen::Matrix3f::Identity());
    SetGroupFrustum(c.showVolume, c.cameraFOV);
    camera->SetShowFieldOfView(c.alwaysShown);
    const auto feedback = Capture([&] {
        FeedbackFrame(1.0f);
        camera->Draw3D(1, 1, 1);
    });
    // Lines reaching beyond the glyph belong to the frustum: the far points
    // lie 0.6 m away, ahead (+z in the camera's placement).
    int far = 0;
    for (const auto& v : feedback.lineVertices) {
        const Eigen::Vector3f p = FromFeedback(v, 1.0f);
        // The camera stands at the origin, so a point's norm is its distance from the camera. Body
        // vertices stay below 0.12 and are passed over.
        if (std::abs(p.norm() - 0.6f) < 1e-3f) {
            ++far;
            EXPECT_GT(p.z(), 0.0f);
            // Half angle at unit depth: 0.5 x 640 / 600 across, 0.5 x 480 / 600 up.
            EXPECT_LE(std::abs(p.x() / p.z()), 320.0f / 600.0f + 1e-3f);
            EXPECT_LE(std::abs(p.y() / p.z()), 240.0f / 600.0f + 1e-3f);
        }
    }
    // A lower bound, so the test does not fix how finely the far side is divided; the hidden case
    // must have no such point at all.
    if (c.drawn)
        EXPECT_GT(far, 20);
    else
        EXPECT_EQ(far, 0);
}

// The two cases with a single switch show that both are needed together, and the last two that the
// camera's own flag overrides them.
INSTANTIATE_TEST_SUITE_P(Switches, FrustumSwitchTest,
                         ::testing::Values(FrustumCase{"BothOn", 1, 1, false, true},
                                           FrustumCase{"VolumeOnly", 1, 0, false, false},
                                           FrustumCase{"FovOnly", 0, 1, false, false},
                                           FrustumCase{"VolumeOnlyButAlwaysShown", 1, 0, true, true},
                                           FrustumCase{"NoneButAlwaysShown", 0, 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraDrawTest, SyncNumberOnTheFaceOnlyForASyncedCamera) {
    // Display mode 1 draws the sync index as text: one glyph quad for "3",
    // none for -1.
    core->DisplaySettings().CameraDisplayMode = 1;
    core->DisplaySettings().SolidCameras = 0;
    TrackerCamera* camera = AddCamera({0, 0, 0}, Eigen::Matrix3f::Identity(), 3);
    auto polygons = [&] {
        return Capture([&] {
                   FeedbackFrame(1.0f);
                   camera->Draw3D(1, 1, 1);
               })
            .polygons;
    };
    // The body's polygons are in all three counts, so subtracting the unnumbered count leaves just
    // the digits: one quad for 3, two for 12.
    const int numbered = polygons();
    camera->SetSyncIndex(-1);
    const int unnumbered = polygons();
    camera->SetSyncIndex(12);
    const int twoDigits = polygons();
    EXPECT_EQ(numbered - unnumbered, PolygonsPerQuad());
    EXPECT_EQ(twoDigits - unnumbered, 2 * PolygonsPerQuad());
}

struct RoleCase {
    const char* name;
    int syncIndex;
    bool ethernet;
    const char* role;  // null: no role text
};

class CameraRoleTest : public CameraDrawTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(CameraRoleTest, LabelNamesTheRole) {
    // The label's text quads are the name's and the role's glyphs: the role
    // text is found by its glyph count beyond the name's.
    const RoleCase& c = GetParam();
    // Built by hand because AddCamera creates its device with the Ethernet argument fixed to
    // false.
    TrackerCamera* camera = core->AddCameraDevice(
        new TarvexTest::AppTestCamera(300 + core->CameraCount(), 11, c.ethernet, 640, 480), true);
    camera->SetSyncIndex(c.syncIndex);
    char name[128] = {};
    camera->Device()->CopyName(name, sizeof name);
    // Counts the characters expected to emit a quad; a glyph of zero width emits none. The cast
    // keeps characters above 127 from turning into negative indices where char is signed.
    auto glyphs = [](const std::string& text) {
        int n = 0;
        for (char ch : text) n += LargeBitmapFont()->GlyphOf(static_cast<unsigned char>(ch)).width != 0;
        return n;
    };
    const int quads = Capture([&] {
                          FeedbackFrame(0.1f);
                          camera->DrawLabel3D();
                      }).polygons;
    // The null role is tested before the call, since a std::string must not be built from a null
    // pointer.
    EXPECT_EQ(quads, PolygonsPerQuad() * (glyphs(name) + (c.role ? glyphs(c.role) : 0))) << name;
}

// Index 1 is the master and 4 a slave. An Ethernet camera still reports a missing sync with -1,
// but shows no role when it has an index.
INSTANTIATE_TEST_SUITE_P(Roles, CameraRoleTest,
                         ::testing::Values(RoleCase{"NoSync", -1, false, "No Sync"},
                                           RoleCase{"NoSyncEthernet", -1, true, "No Sync"},
                                           RoleCase{"Master", 1, false, "Master (#1)"},
                                           RoleCase{"Slave", 4, false, "Slave (#4)"},
                                           RoleCase{"EthernetHasNoRole", 4, true, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraDrawTest, SelectedCameraShowsAFrameRoundItsFace) {
    // With label text off, anything captured below comes from the selection frame.
    core->DisplaySettings().ShowCameraLabels = 0;
    TrackerCamera* camera = AddCamera({0, 0, 0}, Eigen::Matrix3f::Identity());
    auto label = [&] {
        return Capture([&] {
            FeedbackFrame(1.0f);
            camera->DrawLabel3D();
        });
    };
    EXPECT_EQ(label().lines + label().polygons, 0);
    camera->Identify();
    camera->SetSelected(true);
    const auto selected = label();
    EXPECT_EQ(selected.polygons, 0);
    EXPECT_EQ(selected.lines, 4);  // the frame round the face, 1.05 times its size
    // The four lines run from corner to corner, so each vertex is at x = 0.1 x 1.05 x 0.7 = 0.0735
    // on one side or the other.
    for (const auto& v : selected.lineVertices)
        EXPECT_NEAR(std::abs(FromFeedback(v, 1).x()), 0.1f * 1.05f * 0.7f, 1e-4f);
}

TEST_F(CameraDrawTest, WandTrailBreaksAtNonPositivePoints) {
    // Six x, y pairs; the count passed below is in points, not floats. The pair (0, 0) is the
    // break, leaving one segment before it and two after. At scale 0.01 the largest coordinate,
    // 50, becomes 0.5 and is not clipped.
    const float strip[] = {10, 10, 20, 12, 0, 0, 30, 30, 40, 35, 50, 38};
    const auto lines = Capture([&] {
        FeedbackFrame(0.01f);
        TrackerCamera::DrawLinearWandTrail(strip, 6, true);
    });
    // 10-20, then a break, then 30-40-50.
    EXPECT_EQ(lines.lines, 3);
    // The middle point has x = 0 and y = 5: one coordinate that is not positive is enough to leave
    // it out, so two diamonds remain.
    const float points[] = {10, 10, 0, 5, 30, 30};
    const auto diamonds = Capture([&] {
        FeedbackFrame(0.01f);
        TrackerCamera::DrawLinearWandTrail(points, 3, false);
    });
    EXPECT_EQ(diamonds.polygons, 2 * PolygonsPerQuad());
}

TEST_F(CameraDrawTest, ImageProjectionFrameOnlyInTheViewFromThatCamera) {
    core->DisplaySettings().SolidCameras = 0;
    const Eigen::Vector3f p(0, 0.5f, 1);
    TrackerCamera* camera = AddCamera(p, LookingAt(p, {0, 0, 0}));
    TrackerCamera* other = AddCamera({1, 0.5f, 0}, LookingAt({1, 0.5f, 0}, {0, 0, 0}));
    camera->SetImageProjection(true);
    camera->SetImageProjectionDistance(500);
    // Draw3D takes no view argument, so the view has to be set through the core first. The capture
    // then replaces the matrices and records this camera alone, leaving the rest of the scene out
    // of the count.
    auto lines = [&](int viewType, TrackerCamera* viewed) {
        core->BeginPerspectiveView(viewType, kWidth, kHeight, 0, 0, 0, 0, 0, 1, viewed, nullptr);
        core->DrawScene3D(viewType);
        return Capture([&] {
                   FeedbackFrame(1.0f);
                   camera->Draw3D(1, 1, 1);
               })
            .lines;
    };
    const int plain = lines(cAppCore::kViewOrbit, nullptr);
    // The orbit count is the baseline with the camera's ordinary lines. The rows use integer
    // division, 6400 / 480 = 13, so the projection adds 4 + 26 + 20 = 50 lines.
    const int projected = lines(cAppCore::kViewFromCamera, camera);
    EXPECT_EQ(lines(cAppCore::kViewFromCamera, other), plain);
    // Four corner rays and the outline: 2 x rows + 2 x 10 segments.
    EXPECT_EQ(projected - plain, 4 + 2 * (10 * 640 / 480) + 2 * 10);
}

}  // namespace
