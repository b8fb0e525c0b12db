#include "render/CRRay.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UID.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using Point = std::array<float, 3>;

Point Along(const Point& a, const Point& b, float f) {
    return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}

SyncGroupRay Ray(const Point& origin, const Point& towards, float length, int markerId) {
    SyncGroupRay ray;
    float d[3] = {towards[0] - origin[0], towards[1] - origin[1], towards[2] - origin[2]};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int c = 0; c < 3; ++c) ray.origin[c] = origin[c], ray.direction[c] = d[c] / n;
    ray.length = length;
    ray.markerId = markerId;
    return ray;
}

// Three cameras looking along -z at a marker at (0, 1, 0): A and B 2 m away
// to either side, C 2.5 m straight ahead; drawn from beside the marker.
class CRRayTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        core.reset(cAppCore::Instance());
        ResetSettings();
        app.renderables.push_back([this] { return rays = new CRRay; });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        view = AddView(0, 0, 400, 220, false);
        const float eye[3] = {0, 3.0f, -1.5f}, target[3] = {0, 1, 1.2f}, up[3] = {0, 1, 0};
        Aim(*view, eye, target, up);
        a = AddCamera(1, kA), b = AddCamera(2, kB), c = AddCamera(3, kC);
        group = a->Group();
        ASSERT_EQ(group, c->Group());
        SyncGroupSettings settings = group->GetSettings();
        settings.maximumRayLength = 2.0;
        settings.filterType = 0;  // every 2D object passes
        group->ApplySettings(settings);
        TrackableFrameMarker marker;
        marker.x = kMarker[0], marker.y = kMarker[1], marker.z = kMarker[2];
        group->SetMarkers({marker});
    }

    void TearDown() override {
        ResetSettings();
        views.clear();
        engine.reset();
        core.reset();
    }

    // The settings records persist with the core: every test starts from,
    // and leaves, the defaults.
    void ResetSettings() {
        static_cast<cDisplayValues&>(core->DisplaySettings()) = cDisplayValues{};
        static_cast<cApplicationValues&>(core->ApplicationSettings()) = cApplicationValues{};
        core->ApplicationSettings().TrackSelectedMarkers = 0;
    }

    TrackerCamera* AddCamera(int serial, const Point& at) {
        TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, 13, true), true);
        EXPECT_NE(nullptr, camera);
        CameraCalibration cal = camera->Calibration();
        std::memcpy(cal.position, at.data(), sizeof(cal.position));
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(cal.orientation, identity, sizeof(identity));
        cal.fx = 1100, cal.fy = 1080, cal.cx = 640, cal.cy = 512;
        camera->SetCalibration(cal);
        return camera;
    }

    // Hands the camera a frame with one 2D object at a pixel.
    void GiveFrame(TrackerCamera* camera, CameraLibrary::Frame& frame, float x, float y) {
        frame.SetFrameType(2);
        frame.SetObjectCount(1);
        frame.Object(0)->SetCentroid(x, y, 20.0f, 256);
        frame.Object(0)->SetRoundness(1.0f);
        frame.AddRef();
        camera->ProcessFrame(&frame);
    }

    QImage Frame(const QString& screenshot) {
        core->LockDeviceList();
        engine->OnFrameMove(0);
        engine->Render();
        core->UnlockDeviceList();
        EXPECT_TRUE(NoGLErrors());
        QImage frame = view->ReadFrame();
        if (!screenshot.isEmpty()) SaveFrame(frame, screenshot);
        return frame;
    }

    // The brightest value of one channel (0 red, 1 green, 2 blue) within two
    // pixels of a world point's pixel: the one-pixel line passes there.
    int Brightest(const QImage& frame, const Point& p, int channel) {
        float s[2];
        EXPECT_TRUE(view->Camera().WorldToScreen(s, p.data()));
        int best = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = static_cast<int>(s[0]) + dx, y = static_cast<int>(s[1]) + dy;
                if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height()) continue;
                const Rgba px = PixelAt(frame, x, y);
                best = std::max(best, channel == 0 ? px.r : channel == 1 ? px.g : px.b);
            }
        return best;
    }

    static constexpr Point kA{-1, 1, 2}, kB{1, 1, 2}, kC{0, 1, 2.5f}, kMarker{0, 1, 0};
    // Frames outlive the core's cameras, which hold the latest one.
    CameraLibrary::Frame frameA, frameB, frameC;
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core;
    CRRay* rays = nullptr;
    CDXView* view = nullptr;
    TrackerCamera *a = nullptr, *b = nullptr, *c = nullptr;
    SyncGroup* group = nullptr;
};

TEST_F(CRRayTest, UntrackedRaysFadeOutAndTrackedRaysFadeInInTheirColours) {
    cDisplaySettings& display = core->DisplaySettings();
    display.ShowTrackedRays = 1;
    display.ShowUntrackedRays = 1;
    display.ShowMissingRays = 0;
    // An untracked ray from A 0.5 m long, a tracked ray from B to the marker.
    const float toMarker = std::sqrt(5.0f);
    group->SetRays({Ray(kA, kMarker, 0.5f, 3), Ray(kB, kMarker, toMarker, (1 << 16) | 4)});
    QImage frame = Frame(QStringLiteral("rays"));
    // The first engine draws an untracked ray at the group's maximum length
    // (2 m of the 2.24 to the marker): red, from alpha 1 to 0.
    const Point untrackedEnd = Along(kA, kMarker, 2.0f / toMarker);
    struct Probe {
        Point at;
        int channel;
        int expected;
    };
    const Probe probes[] = {
        {Along(kA, untrackedEnd, 0.25f), 0, 191},
        {Along(kA, untrackedEnd, 0.75f), 0, 64},
        // Tracked at 80 %: green from alpha 0.2 at the camera to 0.8 at the marker.
        {Along(kB, kMarker, 0.25f), 1, 89},
        {Along(kB, kMarker, 0.75f), 1, 166},
    };
    for (const Probe& p : probes) EXPECT_NEAR(p.expected, Brightest(frame, p.at, p.channel), 14) << p.expected;
    EXPECT_EQ(0, Brightest(frame, Along(kA, untrackedEnd, 0.5f), 1)) << "an untracked ray is not green";

    // The second engine draws it at its own length only.
    SyncGroupSettings settings = group->GetSettings();
    settings.engine = 2;
    group->ApplySettings(settings);
    frame = Frame(QStringLiteral("rays-engine-2"));
    EXPECT_GT(Brightest(frame, Along(kA, Along(kA, kMarker, 0.5f / toMarker), 0.5f), 0), 90);
    EXPECT_EQ(0, Brightest(frame, Along(kA, untrackedEnd, 0.5f), 0));

    // Each kind has its switch.
    display.ShowUntrackedRays = 0;
    frame = Frame(QString());
    EXPECT_EQ(0, Brightest(frame, Along(kA, kMarker, 0.1f), 0));
    EXPECT_GT(Brightest(frame, Along(kB, kMarker, 0.75f), 1), 100);
    display.ShowTrackedRays = 0;
    display.ShowUntrackedRays = 1;
    frame = Frame(QString());
    EXPECT_EQ(0, Brightest(frame, Along(kB, kMarker, 0.75f), 1));
}

TEST_F(CRRayTest, ACameraWithoutAnObjectNearTheMarkersImageGetsAMissingRay) {
    cDisplaySettings& display = core->DisplaySettings();
    display.ShowTrackedRays = 0;
    display.ShowMissingRays = 1;
    // The marker lies at pixel (90, 512) in A, (1190, 512) in B and (640, 512)
    // in C. A has an object 3 pixels off it; B only one far away; C no frame.
    GiveFrame(a, frameA, 93, 510);
    GiveFrame(b, frameB, 600, 600);
    QImage frame = Frame(QStringLiteral("rays-missing"));
    // Yellow, from half brightness at the camera (alpha 1) to full at the
    // marker (alpha 0): a quarter of the way, 0.625 x 0.75 of full.
    EXPECT_NEAR(120, Brightest(frame, Along(kB, kMarker, 0.25f), 0), 14);
    EXPECT_NEAR(120, Brightest(frame, Along(kB, kMarker, 0.25f), 1), 14);
    EXPECT_EQ(0, Brightest(frame, Along(kA, kMarker, 0.25f), 0)) << "A sees the marker";
    EXPECT_EQ(0, Brightest(frame, Along(kC, kMarker, 0.25f), 0)) << "C has no frame";

    // The threshold: 2 pixels is too close for an object 3 pixels off.
    display.MissingRayThreshold = 2;
    frame = Frame(QString());
    EXPECT_GT(Brightest(frame, Along(kA, kMarker, 0.25f), 0), 80);

    // The gutter: A's and B's pixels lie 90 pixels inside their images'
    // edges, C's in the middle.
    GiveFrame(c, frameC, 600, 600);
    SyncGroupSettings settings = group->GetSettings();
    settings.pixelGutter = 100;
    group->ApplySettings(settings);
    frame = Frame(QStringLiteral("rays-missing-gutter"));
    EXPECT_EQ(0, Brightest(frame, Along(kB, kMarker, 0.25f), 0));
    EXPECT_EQ(0, Brightest(frame, Along(kA, kMarker, 0.25f), 0));
    EXPECT_GT(Brightest(frame, Along(kC, kMarker, 0.25f), 0), 80);
}

TEST_F(CRRayTest, TrackingSelectedMarkersWithNoneSelectedLeavesOnlyUntrackedRays) {
    cDisplaySettings& display = core->DisplaySettings();
    display.ShowTrackedRays = 1;
    display.ShowUntrackedRays = 1;
    display.ShowMissingRays = 1;
    GiveFrame(b, frameB, 600, 600);
    const float toMarker = std::sqrt(5.0f);
    group->SetRays({Ray(kA, kMarker, 0.5f, 3), Ray(kC, kMarker, 2.5f, (1 << 16) | 4)});
    core->ApplicationSettings().TrackSelectedMarkers = 1;
    QImage frame = Frame(QStringLiteral("rays-selected-only"));
    EXPECT_GT(Brightest(frame, Along(kA, Along(kA, kMarker, 2.0f / toMarker), 0.25f), 0), 150);
    EXPECT_EQ(0, Brightest(frame, Along(kC, kMarker, 0.75f), 1)) << "no tracked ray";
    EXPECT_EQ(0, Brightest(frame, Along(kB, kMarker, 0.25f), 0)) << "no missing ray";
    core->ApplicationSettings().TrackSelectedMarkers = 0;
    frame = Frame(QString());
    EXPECT_GT(Brightest(frame, Along(kC, kMarker, 0.75f), 1), 100);
    EXPECT_GT(Brightest(frame, Along(kB, kMarker, 0.25f), 0), 80);
}

TEST_F(CRRayTest, TrackingSelectedMarkersDrawsTrackedAndMissingRaysOnlyAtTheSelectedOnes) {
    cDisplaySettings& display = core->DisplaySettings();
    display.ShowTrackedRays = 1;
    display.ShowUntrackedRays = 0;
    display.ShowMissingRays = 1;
    core->ApplicationSettings().TrackSelectedMarkers = 1;
    // A second reconstructed marker 0.5 m to the side, not selected.
    const Point other{0.5f, 1, 0};
    TrackableFrameMarker first, second;
    first.x = kMarker[0], first.y = kMarker[1], first.z = kMarker[2];
    second.x = other[0], second.y = other[1], second.z = other[2];
    group->SetMarkers({first, second});
    group->SetRays({Ray(kC, kMarker, 2.5f, (1 << 16) | 1), Ray(kA, other, std::sqrt(1.5f * 1.5f + 4.0f), (2 << 16) | 2)});
    GiveFrame(b, frameB, 20, 20);

    // The live frame's marker at the first one's place, selected.
    MoCapCore::ActiveMarkerList& live = *core->ActiveMarkerList();
    const int now = core->TimeManager()->CurrentFrame();
    live.ClearLiveMarkers();
    MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
    marker->SetID(MoCapCore::MakeLegacyID(1, 7));
    marker->SetPositionKey(now, MoCapCore::Vector3<float>(kMarker[0] + 0.004f, kMarker[1], kMarker[2]));
    live.CommitLiveFrame();
    {
        MoCapCore::MarkerHandle current = live.CurrentMarkers();
        ASSERT_TRUE(current && current->size() == 1u);
        (*current)[0]->SetSelected(true);
    }
    ASSERT_EQ(1u, live.SelectedMarkers()->size());

    const QImage frame = Frame(QStringLiteral("rays-selected"));
    EXPECT_GT(Brightest(frame, Along(kC, kMarker, 0.75f), 1), 100) << "the tracked ray to the selected marker";
    EXPECT_EQ(0, Brightest(frame, Along(kA, other, 0.75f), 1)) << "no tracked ray to the other";
    EXPECT_GT(Brightest(frame, Along(kB, kMarker, 0.25f), 0), 80) << "B misses the selected marker";
    EXPECT_EQ(0, Brightest(frame, Along(kB, other, 0.25f), 0)) << "no missing ray to the other";
}

}  // namespace
