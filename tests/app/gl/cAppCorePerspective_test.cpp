#include "app/core/cAppCore.h"
#include "app/gl/GLToolkit.h"
#include "tests/app/gl/PerspectiveFixture.h"

#include <GL/gl.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using TarvexTest::PerspectiveFixture;

class PerspectiveViewTest : public PerspectiveFixture {};

// ---- view set-up ----

TEST_F(PerspectiveViewTest, ClearsWithTheBackgroundAndStoresTheViewSize) {
    core->DisplaySettings().Background3DColor = 0x204080;  // 0xBBGGRR
    core->BeginPerspectiveView(cAppCore::kViewOrbit, kWidth, kHeight, 25, 20, 0, 0, 0, 1, nullptr, nullptr);
    EXPECT_EQ(core->PerspectiveViewWidth(), kWidth);
    EXPECT_EQ(core->PerspectiveViewHeight(), kHeight);
    EXPECT_EQ(Picture().pixel(10, 10), qRgb(0x80, 0x40, 0x20));
}

struct ViewCase {
    const char* name;
    int type;
    float zoom;
    // A scene point and the window pixel (rows from the top) it must land on.
    float scene[3];
    double window[2];
};

class ViewPlacementTest : public PerspectiveFixture, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewPlacementTest, PutsTheScenePointOnItsPixel) {
    const ViewCase& c = GetParam();
    core->BeginPerspectiveView(c.type, kWidth, kHeight, 0, 0, 0, 0, 0, c.zoom, nullptr, nullptr);
    core->CaptureGLMatrices();
    const auto w = SceneToWindow(c.scene[0], c.scene[1], c.scene[2]);
    EXPECT_NEAR(w[0], c.window[0], 0.01);
    EXPECT_NEAR(w[1], c.window[1], 0.01);
}

// 400 x 300: the first-camera image type shows x from -4/3 to 4/3 and y from
// -1 (top) to 1, as image rows run; zoom 2 halves it. Window pixels map one to one. The orbit
// view looks at the pan point from 15 x zoom units.
INSTANTIATE_TEST_SUITE_P(
    Types, ViewPlacementTest,
    ::testing::Values(ViewCase{"ImageRightEdge", cAppCore::kViewFirstCameraImage, 1, {4.0f / 3, 0, 0}, {400, 150}},
                      ViewCase{"ImageTopLeft", cAppCore::kViewFirstCameraImage, 1, {-4.0f / 3, -1, 0}, {0, 0}},
                      ViewCase{"ImageZoomed", cAppCore::kViewFirstCameraImage, 2, {2.0f / 3, 0.5f, 0}, {400, 300}},
                      ViewCase{"Pixels", cAppCore::kViewPixels, 1, {123, 45, 0}, {123, 45}},
                      ViewCase{"OrbitCentre", cAppCore::kViewOrbit, 1, {0, 0, 0}, {200, 150}},
                      // tan(22.5 deg) x 15 units is the half height: 150 pixels.
                      ViewCase{"OrbitTop", cAppCore::kViewOrbit, 1, {0, 6.2132f, 0}, {200, 0}},
                      ViewCase{"OrbitZoomedOut", cAppCore::kViewOrbit, 2, {0, 6.2132f, 0}, {200, 75}},
                      ViewCase{"LoweredTen", cAppCore::kViewLowered, 1, {0, 10, -20}, {200, 150}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PerspectiveViewTest, WideImageViewKeepsItsAspect) {
    // 800 x 400 in the first-camera type shows x from -2 to 2.
    core->BeginPerspectiveView(cAppCore::kViewFirstCameraImage, 800, 400, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    core->CaptureGLMatrices();
    EXPECT_NEAR(SceneToWindow(2, 0, 0)[0], 800, 0.01);
    EXPECT_NEAR(SceneToWindow(-2, 0, 0)[0], 0, 0.01);
    // A tall window keeps the full width instead.
    core->BeginPerspectiveView(cAppCore::kViewFirstCameraImage, 200, 400, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    core->CaptureGLMatrices();
    EXPECT_NEAR(SceneToWindow(1, -2, 0)[0], 200, 0.01);
    EXPECT_NEAR(SceneToWindow(1, -2, 0)[1], 0, 0.01);
}

TEST_F(PerspectiveViewTest, ViewFromACameraLooksAlongItsMinusZ) {
    // Whatever the pose, a point ahead of the camera on its -z axis is in the
    // middle of the view; as in the camera's image (u = x / z |fx| + cx with
    // z < 0 ahead), its +x axis runs left and its +y axis up.
    const Eigen::Vector3f positions[] = {{0, 2, 3}, {-2.5f, 1, -1}, {1, 3, 0.5f}};
    for (const Eigen::Vector3f& p : positions) {
        const Eigen::Matrix3f R = LookingAt(p, {0.3f, 0, -0.2f});
        TrackerCamera* camera = AddCamera(p, R);
        core->BeginPerspectiveView(cAppCore::kViewFromCamera, kWidth, kHeight, 0, 0, 0, 0, 0, 1, camera, nullptr);
        core->CaptureGLMatrices();
        EXPECT_EQ(core->ViewedCamera(), camera);
        const Eigen::Vector3f ahead = p - 2.0f * R.col(2);
        const auto centre = WorldToWindow(ahead);
        EXPECT_NEAR(centre[0], 200, 0.05) << p.transpose();
        EXPECT_NEAR(centre[1], 150, 0.05) << p.transpose();
        EXPECT_GT(centre[3], 0);
        // Behind the camera: not in front of the eye.
        EXPECT_LT(WorldToWindow(p + 2.0f * R.col(2))[3], 0) << p.transpose();
        EXPECT_LT(WorldToWindow(ahead + 0.2f * R.col(0))[0], 190) << p.transpose();
        EXPECT_LT(WorldToWindow(ahead + 0.2f * R.col(1))[1], 140) << p.transpose();
    }
}

TEST_F(PerspectiveViewTest, ViewFromARigidBodyStandsAtItsPosition) {
    cTrackable* body = AddRigidBody({{1, 2, -3}, {1.1f, 2, -3}, {1, 2.1f, -3}}, 1, 0, 0, "Body");
    cTrackableFrameState& state = body->CurrentState();
    state.smoothedX = 1, state.smoothedY = 2, state.smoothedZ = -3;
    core->BeginPerspectiveView(cAppCore::kViewFromRigidBody, kWidth, kHeight, 0, 0, 0, 0, 0, 1, nullptr, body);
    core->CaptureGLMatrices();
    // World +z is the scene's -z: one metre along world +z is straight ahead.
    const auto ahead = WorldToWindow({1, 2, -2});
    EXPECT_NEAR(ahead[0], 200, 0.05);
    EXPECT_NEAR(ahead[1], 150, 0.05);
    EXPECT_GT(ahead[3], 0);
}

// ---- the scene pass ----

class ScenePassTest : public PerspectiveFixture {
protected:
    // Looking straight down on the floor from 15 units.
    void TopDown() { OrbitView(90, 0, 1); }
};

TEST_F(ScenePassTest, FloorGridBrightensItsBorderCentreAndEveryFifthLine) {
    core->DisplaySettings().GridSize = 12;
    core->DisplaySettings().GridColor = 0xFFFFFF;
    core->DisplaySettings().GridTransparency = 100;
    TopDown();
    core->DrawScene3D(cAppCore::kViewOrbit);
    const QImage picture = Picture();
    Save(picture, "perspective-grid-top.png");
    // Additive: colour and alpha both scaled, so a white line shows k^2.
    auto line = [&](int u) {
        // Between two crossing lines, on the line x = u.
        const auto w = SceneToWindow(static_cast<float>(u), 0, 0.5f);
        return Brightest(picture, w[0], w[1]) / 3;
    };
    const int bright = static_cast<int>(255 * 0.76 * 0.76), medium = static_cast<int>(255 * 0.55 * 0.55),
              faint = static_cast<int>(255 * 0.3 * 0.3);
    // 12 is beyond the view; -12..12 are all of the grid.
    for (int u : {0}) EXPECT_NEAR(line(u), bright, 3) << u;
    for (int u : {5, -5}) EXPECT_NEAR(line(u), medium, 3) << u;
    for (int u : {1, 2, 3, -4, 6}) EXPECT_NEAR(line(u), faint, 3) << u;
    // Between lines nothing is drawn.
    const auto gap = SceneToWindow(2.5f, 0, 0.5f);
    EXPECT_EQ(Brightest(picture, gap[0], gap[1]), 0);

    // The border lines, from further away.
    OrbitView(90, 0, 2.2f);
    core->BeginPerspectiveView(cAppCore::kViewOrbit, kWidth, kHeight, 0, 90, 0, 0, 0, 2.2f, nullptr, nullptr);
    core->CaptureGLMatrices();
    core->DrawScene3D(cAppCore::kViewOrbit);
    const QImage far = Picture();
    for (int u : {12, -12}) {
        const auto w = SceneToWindow(static_cast<float>(u), 0, 0.5f);
        EXPECT_NEAR(Brightest(far, w[0], w[1]) / 3, bright, 3) << u;
    }
    for (int u : {10, -10}) {
        const auto w = SceneToWindow(static_cast<float>(u), 0, 0.5f);
        EXPECT_NEAR(Brightest(far, w[0], w[1]) / 3, medium, 3) << u;
    }
}

TEST_F(ScenePassTest, AxisLettersOnlyOnGridsAboveFourAndNoGridFromACamera) {
    core->DisplaySettings().GridColor = 0xFFFFFF;
    auto litNearX = [&](double gridSize, int viewType) {
        core->DisplaySettings().GridSize = gridSize;
        TopDown();
        core->DrawScene3D(viewType);
        const QImage picture = Picture();
        // The "X" stands at (5, 0, 0.5) across z 0..1; this box holds part of
        // it and no grid line.
        const auto a = SceneToWindow(4.6f, 0, 0.1f), b = SceneToWindow(4.9f, 0, 0.45f);
        int lit = 0;
        for (int y = static_cast<int>(std::min(a[1], b[1])); y <= static_cast<int>(std::max(a[1], b[1])); ++y)
            for (int x = static_cast<int>(std::min(a[0], b[0])); x <= static_cast<int>(std::max(a[0], b[0])); ++x)
                lit += (picture.pixel(x, y) & 0xFFFFFF) != 0;
        return lit;
    };
    EXPECT_GT(litNearX(12, cAppCore::kViewOrbit), 3);
    EXPECT_EQ(litNearX(4, cAppCore::kViewOrbit), 0);
    EXPECT_EQ(litNearX(12, cAppCore::kViewFromCamera), 0);
}

TEST_F(ScenePassTest, SelectedMarkersAndRigidBodiesAreDrawnWhereTheyAre) {
    core->DisplaySettings().GridTransparency = 0;
    core->ApplicationSettings().TrackSelectedMarkers = 0;
    ShowMarkers({{-0.8f, 0.3f, 0.2f}, {0.6f, 0.1f, -0.4f}, {0, 0.8f, 0}}, 2, 0.04f);
    AddRigidBody({{0.8f, 0.5f, 0.5f}, {0.9f, 0.5f, 0.5f}, {0.8f, 0.6f, 0.5f}}, 0, 0, 1, "Blue");
    OrbitView();
    core->DrawScene3D(cAppCore::kViewOrbit);
    const QImage picture = Picture();
    Save(picture, "perspective-selected-markers.png");
    // Selected: red spheres; the third marker is not selected.
    for (const Eigen::Vector3f& p : {Eigen::Vector3f(-0.8f, 0.3f, 0.2f), Eigen::Vector3f(0.6f, 0.1f, -0.4f)}) {
        const auto w = WorldToWindow(p);
        const QRgb c = picture.pixel(static_cast<int>(w[0]), static_cast<int>(w[1]));
        EXPECT_GT(qRed(c), 150) << p.transpose();
        EXPECT_LT(qGreen(c), 60) << p.transpose();
    }
    const auto unselected = WorldToWindow({0, 0.8f, 0});
    EXPECT_EQ(Brightest(picture, unselected[0], unselected[1]), 0);
    // The line between the two selected markers, grey, at its midpoint.
    const auto mid = WorldToWindow({-0.1f, 0.2f, -0.1f});
    EXPECT_GT(Brightest(picture, mid[0], mid[1]), 3 * 150);
    // The rigid body's markers in its colour.
    const auto body = WorldToWindow({0.9f, 0.5f, 0.5f});
    const QRgb c = picture.pixel(static_cast<int>(body[0]), static_cast<int>(body[1]));
    EXPECT_GT(qBlue(c), 200);
    EXPECT_LT(qRed(c), 60);

    // The view from a rigid body leaves markers and bodies out.
    core->BeginPerspectiveView(cAppCore::kViewOrbit, kWidth, kHeight, 25, 20, 0, 0, 0, 1, nullptr, nullptr);
    core->DrawScene3D(cAppCore::kViewFromRigidBody);
    const QImage none = Picture();
    EXPECT_EQ(Brightest(none, body[0], body[1]), 0);
}

// ---- the overlay ----

class OverlayTest : public PerspectiveFixture {
protected:
    QImage Overlay() {
        OrbitView();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        core->DrawViewOverlay(cAppCore::kViewOrbit, kWidth, kHeight);
        return Picture();
    }
    // Only text drawn at (x, y) in window pixels, white on black.
    QImage TextAlone(float x, float y, const char* text) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glViewport(0, 0, kWidth, kHeight);
        PixelProjection(true);
        glColor3f(1, 1, 1);
        DrawTextGL(LargeBitmapFont(), x, y, 0, 16, "%s", text);
        return Picture();
    }
    // Whether every pixel that the text alone lights is lit in picture.
    static int Uncovered(const QImage& picture, const QImage& text, int& lit) {
        int missing = 0;
        lit = 0;
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x) {
                if (qRed(text.pixel(x, y)) < 128) continue;
                ++lit;
                missing += qRed(picture.pixel(x, y)) < 64;
            }
        return missing;
    }
};

struct DistanceCase {
    const char* name;
    float apart;  // metres
    const char* text;
    const char* other;
};

class DistanceReadOutTest : public OverlayTest, public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(DistanceReadOutTest, LabelsTwoSelectedMarkersWithTheirDistance) {
    const DistanceCase& c = GetParam();
    const Eigen::Vector3f a(-c.apart / 2, 0.2f, 0), b(c.apart / 2, 0.2f, 0);
    ShowMarkers({a, b}, 2, 0.014f);
    const QImage overlay = Overlay();
    Save(overlay, (std::string("perspective-distance-") + c.name + ".png").c_str());
    // Where the read-out goes: a leader from the midpoint, the text after it.
    const auto mid = WorldToWindow((a + b) / 2);
    const float N = static_cast<float>(((1 - mid[2]) * 4999.8999 + 0.1) * 0.014 / 0.16);
    const float F = std::cos(3.14159265f / 4) * N + 20;
    const float x = static_cast<float>(mid[0]) + F + 42, y = static_cast<float>(mid[1]) + 1 - F - 8;
    int lit = 0;
    EXPECT_EQ(Uncovered(overlay, TextAlone(x, y, c.text), lit), 0);
    EXPECT_GT(lit, 20);
    // The other form's text would not match.
    EXPECT_GT(Uncovered(overlay, TextAlone(x, y, c.other), lit), 5);
}

INSTANTIATE_TEST_SUITE_P(Distances, DistanceReadOutTest,
                         ::testing::Values(DistanceCase{"Millimetres", 0.35f, "350.0 mm", "0.350 m"},
                                           DistanceCase{"Metres", 1.2f, "1.200 m", "1200.0 mm"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PillCase {
    const char* name;
    bool tracked;
    float divisor;
};

class RigidBodyLabelTest : public OverlayTest, public ::testing::WithParamInterface<PillCase> {};

TEST_P(RigidBodyLabelTest, PillAboveTheBodyInItsDarkenedColour) {
    const PillCase& c = GetParam();
    cTrackable* body = AddRigidBody({{0.2f, 0.4f, 0}, {0.3f, 0.4f, 0}, {0.2f, 0.5f, 0}}, 1.0f, 0.5f, 0.0f,
                                    "Wand", c.tracked);
    const QImage overlay = Overlay();
    Save(overlay, (std::string("perspective-body-label-") + c.name + ".png").c_str());
    const cTrackableFrameState& s = body->CurrentState();
    const auto w = WorldToWindow({s.smoothedX, s.smoothedY, s.smoothedZ});
    const double L = ((1 - w[2]) * 4999.8999 + 0.1) * 0.1 / 0.16 * (kHeight * 0.001);
    const double W = LargeBitmapFont()->TextWidth("Wand") * 16.0 / LargeBitmapFont()->LineHeight() + 10;
    // The pill's left cap, left of the text.
    const QRgb cap = overlay.pixel(static_cast<int>(w[0] - W / 2 - 4), static_cast<int>(w[1] - L));
    EXPECT_NEAR(qRed(cap), 255 / c.divisor, 3);
    EXPECT_NEAR(qGreen(cap), 127.5 / c.divisor, 3);
    EXPECT_EQ(qBlue(cap), 0);
    // Hidden when its "Label" is off.
    TrackableSettings settings = body->Settings();
    settings.showLabel = false;
    body->SetSettings(settings);
    const QImage hidden = Overlay();
    EXPECT_EQ(hidden.pixel(static_cast<int>(w[0] - W / 2 - 4), static_cast<int>(w[1] - L)) & 0xFFFFFF, 0u);
}

INSTANTIATE_TEST_SUITE_P(States, RigidBodyLabelTest,
                         ::testing::Values(PillCase{"Tracked", true, 2.5f}, PillCase{"Untracked", false, 3.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayTest, RecordingFrameRunsRoundTheWindowOnlyWhileRecording) {
    QImage live = Overlay();
    EXPECT_EQ(live.pixel(1, kHeight / 2) & 0xFFFFFF, 0u);
    core->TimeManager()->StartRecording();
    ASSERT_EQ(core->TimeManager()->GetMode(), MoCapCore::TimeManager::kModeRecording);
    const QImage recording = Overlay();
    Save(recording, "perspective-recording-frame.png");
    // Not armed (no telemetry): red, on all four edges.
    for (const auto& p : {std::array<int, 2>{1, kHeight / 2}, {kWidth - 2, kHeight / 2}, {kWidth / 2, 1},
                          {kWidth / 2, kHeight - 2}}) {
        const QRgb c = recording.pixel(p[0], p[1]);
        EXPECT_GT(qRed(c), 200) << p[0] << "," << p[1];
        EXPECT_LT(qGreen(c), 30) << p[0] << "," << p[1];
    }
    EXPECT_EQ(recording.pixel(kWidth / 2 + 40, kHeight / 2 + 40) & 0xFFFFFF, 0u);
    core->TimeManager()->GoLive();
}

// ---- picking ----

class PickTest : public PerspectiveFixture {
protected:
    // Five cameras in a ring looking at the origin, two rigid bodies.
    void Populate() {
        for (int i = 0; i < 5; ++i) {
            const float a = static_cast<float>(i) * 2.0f * 3.14159265f / 5.0f;
            const Eigen::Vector3f p(1.0f * std::cos(a), 0.4f + 0.05f * i, 1.0f * std::sin(a));
            AddCamera(p, LookingAt(p, {0, 0, 0}), i + 1);
        }
        AddRigidBody({{-0.3f, 0.1f, 0}, {-0.2f, 0.1f, 0}, {-0.3f, 0.2f, 0}}, 1, 0, 0, "Left");
        AddRigidBody({{0.3f, 0.1f, 0}, {0.4f, 0.1f, 0}, {0.3f, 0.2f, 0}}, 0, 1, 0, "Right");
    }
    void PickAt(int x, int y, bool cameras, bool bodies) {
        OrbitView();
        core->BeginPick(kWidth, kHeight, x, y, x, y);
        if (cameras) core->DrawCamerasForPick();
        if (bodies) core->DrawTrackablesForPick();
        core->EndPick();
    }
    std::set<long> Hits() const {
        std::set<long> hits;
        for (int i = 0; i < core->PickHitCount(); ++i) hits.insert(core->PickHit(i));
        return hits;
    }
};

TEST_F(PickTest, OnePixelPickNamesTheCameraOrRigidBodyUnderIt) {
    Populate();
    OrbitView();
    core->DrawScene3D(cAppCore::kViewOrbit);
    Save(Picture(), "perspective-pick-scene.png");

    const auto camera3 = WorldToWindow(Eigen::Vector3f(core->CameraAt(3)->Calibration().position));
    PickAt(static_cast<int>(camera3[0]), static_cast<int>(camera3[1]), true, true);
    EXPECT_EQ(Hits(), (std::set<long>{3}));

    // Rigid body 1 is named after the five cameras.
    const auto body1 = WorldToWindow({0.4f, 0.1f, 0});
    PickAt(static_cast<int>(body1[0]), static_cast<int>(body1[1]), true, true);
    EXPECT_EQ(Hits(), (std::set<long>{6}));

    // Nothing under an empty pixel; out-of-range hits are -1.
    PickAt(2, 2, true, true);
    EXPECT_EQ(core->PickHitCount(), 0);
    EXPECT_EQ(core->PickHit(0), -1);
    EXPECT_EQ(core->PickHit(-1), -1);
}

TEST_F(PickTest, RubberBandPicksAHundredMarkersAndSelectsThem) {
    std::vector<Eigen::Vector3f> points;
    for (int i = 0; i < 100; ++i) points.emplace_back(-0.9f + 0.2f * (i % 10), -0.9f + 0.2f * (i / 10), 0);
    ShowMarkers(points);
    core->ApplicationSettings().TrackSelectedMarkers = 0;
    OrbitView(0, 0, 1);
    core->BeginPick(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
    core->DrawMarkersForPick();
    core->EndPick();
    ASSERT_EQ(core->PickHitCount(), 100);
    std::set<long> hits = Hits();
    EXPECT_EQ(hits.size(), 100u);
    EXPECT_EQ(*hits.begin(), 0);
    EXPECT_EQ(*hits.rbegin(), 99);

    core->SelectPickedMarkers(false, false);
    EXPECT_EQ(SelectedCount(), 100);
    // A band over the left column only, with Ctrl: toggles those ten off.
    const auto left = WorldToWindow({-0.9f, 0, 0});
    core->BeginPick(kWidth, kHeight, static_cast<int>(left[0]) - 3, 0, static_cast<int>(left[0]) + 3,
                    kHeight - 1);
    core->DrawMarkersForPick();
    core->EndPick();
    EXPECT_EQ(core->PickHitCount(), 10);
    core->SelectPickedMarkers(true, false);
    EXPECT_EQ(SelectedCount(), 90);
    // Without modifiers the selection starts over.
    core->SelectPickedMarkers(false, false);
    EXPECT_EQ(SelectedCount(), 10);

    core->DrawScene3D(cAppCore::kViewOrbit);
    core->DrawSelectionRectangle(kWidth, kHeight, static_cast<int>(left[0]) - 3, 0, static_cast<int>(left[0]) + 3,
                                 kHeight - 1);
    Save(Picture(), "perspective-rubber-band.png");
}

}  // namespace
