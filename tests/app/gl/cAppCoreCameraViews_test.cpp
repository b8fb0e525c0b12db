#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/cameras/cCameraViewGrid.h"
#include "app/core/cAppCore.h"
#include "app/gl/GLToolkit.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/cBlockControlMask.h"
#include "camera/modules/cModuleTrefoil.h"
#include "core/DisplaySettings.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/gl/GLContextFixture.h"
#include "tests/camera/modules/SingleCameraScene.h"
#include "tools/synthetic_scene/MarkerSets.h"
#include "tools/synthetic_scene/SyntheticCamera.h"

#include <QOpenGLFramebufferObject>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// A 640 x 480 Ethernet camera without hardware, with an object mask of
// 8-pixel blocks that sends nowhere.
class ViewTestCamera : public CameraLibrary::Camera {
public:
    explicit ViewTestCamera(int serial) {
        mSerial = serial;
        mRevision = 11;
        SetModelName();
        SetInitialized();
        SetMask(new CameraLibrary::cBlockControlMask(nullptr, 640, 480, 8));
    }
    ~ViewTestCamera() override { StopCommandThread(); }
    void SetModelName() override {
        mImageWidth = 640;
        mImageHeight = 480;
        Set(0, 0, 639, 479);
        mImagerWindow.Set(0, 0, 639, 479);
    }
    const std::vector<unsigned char>& BuiltInFPGAImage() override { return mImage; }
    bool IsEthernet() override { return true; }
    void RunCustomBitstream(double share) {
        mCustomBitstream = true;
        mCustomBitstreamDifference = share;
    }

private:
    std::vector<unsigned char> mImage{1, 2, 3};
};

constexpr int kViewWidth = 1000;
constexpr int kViewHeight = 500;

class CameraViewsTest : public GLContextFixture {
protected:
    void SetUp() override {
        GLContextFixture::SetUp();
        mView = std::make_unique<QOpenGLFramebufferObject>(kViewWidth, kViewHeight,
                                                           QOpenGLFramebufferObject::CombinedDepthStencil);
        ASSERT_TRUE(mView->bind());
        core->SetCameraViewClock([this] { return now; });
        core->DisplaySettings().Background2DColor = 0x3C3C3C;
    }
    void TearDown() override {
        if (mContext) mContext->makeCurrent(mSurface);
        mView.reset();
        // The cameras' textures go while the context is current.
        core.reset();
        GLContextFixture::TearDown();
    }

    TrackerCamera* AddCamera(int serial, int syncIndex) {
        auto* camera = new TrackerCamera(*core, new ViewTestCamera(serial));
        core->AddCamera(camera, true);
        camera->SetSyncIndex(syncIndex);
        order.push_back(static_cast<std::int16_t>(order.size()));
        core->UpdateMaxCameraResolution();
        return camera;
    }

    // A frame handed to the camera; kept until the core goes.
    CameraLibrary::Frame* Feed(TrackerCamera* camera, int type) {
        frames.push_back(std::make_unique<CameraLibrary::Frame>());
        CameraLibrary::Frame* frame = frames.back().get();
        frame->SetFrameType(type);
        frame->SetCorrupt(false);
        frame->AddRef();
        camera->ProcessFrame(frame);
        return frame;
    }

    QImage Draw(float zoom = 1.0f, int mouseX = -100, int mouseY = -100, bool button = false) {
        core->DrawCameraViews(viewGrid, kViewWidth, kViewHeight, panX, panY, zoom, mouseX, mouseY, button,
                              order.data(), drag);
        glFinish();
        return mView->toImage().convertToFormat(QImage::Format_RGB32);
    }

    // A window point of camera image pixel (x, y) in cell n (a probe grid
    // loaded as the pass loads it).
    QPoint At(int n, float x, float y, float zoom = 1.0f) {
        cCameraViewGrid probe = viewGrid;  // its layout size stays from its last dirty layout
        core->LoadCameraGrid(probe, kViewWidth, kViewHeight, panX, panY, zoom);
        double l, t, r, b;
        probe.CellRect(n, l, t, r, b);
        const double s = probe.ImageFitScale(640, 480);
        return QPoint(static_cast<int>(std::floor(l + zoom * ((probe.ImageWidth() - 640 * s) / 2 + x * s))),
                      static_cast<int>(std::floor(t + zoom * ((probe.ImageHeight() - 480 * s) / 2 + y * s))));
    }
    int CaptionHeight(float zoom = 1.0f) {
        cCameraViewGrid probe = viewGrid;
        core->LoadCameraGrid(probe, kViewWidth, kViewHeight, 0, 0, zoom);
        return probe.CaptionHeight();
    }
    static bool Near(QRgb pixel, int r, int g, int b, int tolerance = 6) {
        return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
               std::abs(qBlue(pixel) - b) <= tolerance;
    }
    // Whether a pixel of the colour lies within radius of p.
    static bool Around(const QImage& image, QPoint p, int radius, int r, int g, int b) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint q(p.x() + dx, p.y() + dy);
                if (image.rect().contains(q) && Near(image.pixel(q), r, g, b, 40)) return true;
            }
        return false;
    }

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    cCameraViewGrid viewGrid;
    cCameraDragShape drag;
    std::vector<std::int16_t> order;
    std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;
    std::unique_ptr<QOpenGLFramebufferObject> mView;
    double now = 50.0;
    int panX = 0, panY = 0;
};

TEST_F(CameraViewsTest, WithoutCamerasOrRoomOnlyTheBackgroundIsCleared) {
    core->DisplaySettings().Background2DColor = 0x204060;  // red 0x60, green 0x40, blue 0x20
    QImage picture = Draw();
    for (QPoint p : {QPoint(0, 0), QPoint(500, 250), QPoint(999, 499)}) EXPECT_TRUE(Near(picture.pixel(p), 0x60, 0x40, 0x20));
    AddCamera(1, 1);
    core->DrawCameraViews(viewGrid, 9, kViewHeight, 0, 0, 1.0f, 0, 0, false, order.data(), drag);
    glFinish();
    picture = mView->toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(Near(picture.pixel(500, 250), 0x60, 0x40, 0x20));
}

// The badge's texels are white; only their alpha draws the three faces,
// the highlighted one the most opaque and the pressed one the least.
TEST(CameraViewBadge, WhiteTexelsWhoseAlphaDrawsThreeFaces) {
    const std::unique_ptr<Surface> badge = cAppCore::CreateCameraViewBadge();
    ASSERT_EQ(badge->ImageWidth(), 192);
    ASSERT_EQ(badge->ImageHeight(), 32);
    EXPECT_TRUE(badge->Mipmaps());
    EXPECT_TRUE(badge->Dirty());
    const unsigned char* pixels = badge->Buffer();
    const int stride = badge->TextureWidth() * 4;
    int centre[3] = {};
    for (int face = 0; face < 3; ++face) {
        int covered = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = face * 64; x < face * 64 + 64; ++x) {
                const unsigned char* p = pixels + y * stride + x * 4;
                ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << ", " << y;
                covered += p[3] > 0;
            }
        EXPECT_GT(covered, 64 * 32 / 2) << face;
        centre[face] = pixels[16 * stride + (face * 64 + 32) * 4 + 3];
    }
    EXPECT_GT(centre[2], centre[0]);
    EXPECT_GT(centre[0], centre[1]);
}

// Eight cameras in 4 columns and 2 rows: each cell's image area, caption band
// and badge where the grid puts them, the spacing in the background colour.
TEST_F(CameraViewsTest, EightCellsWithCaptionsBadgesAndTheirImagesOrMarkers) {
    std::vector<TrackerCamera*> list;
    for (int i = 0; i < 8; ++i) list.push_back(AddCamera(10 + i, i + 1));
    list[7]->SetSyncIndex(-1);  // no badge, number or mode label
    // Camera 0: a grey image; camera 1: objects; camera 2: a segment frame
    // (no image data, shown black at this zoom).
    CameraLibrary::Frame* grey = Feed(list[0], 1);
    grey->SetCamera(list[0]->Device());
    std::vector<unsigned char> pixels(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pixels[y * 640 + x] = x < 320 ? 200 : 60;
    grey->AllocateImage(640 * 480, false);
    grey->SetImageData(pixels.data());
    CameraLibrary::Frame* objects = Feed(list[1], 2);
    objects->SetObjectCount(2);
    objects->Object(0)->SetCentroid(100, 100, 314, 256);
    objects->Object(1)->SetCentroid(500, 300, 314, 256);
    Feed(list[2], 0);
    list[3]->SetSelected(true);

    const float zoom = 0.36f;
    Draw(zoom);  // the first pass asks for the textures; the tick refreshes them
    core->RefreshCameraViewBitmaps();
    const QImage picture = Draw(zoom);
    Save(picture, "camera-views-eight.png");

    cCameraViewGrid probe;
    core->LoadCameraGrid(probe, kViewWidth, kViewHeight, 0, 0, zoom);
    ASSERT_EQ(probe.Columns(), 4);
    ASSERT_EQ(probe.Rows(), 2);
    // Between cells 0 and 1: the background colour 60, 60, 60.
    const QPoint gap = At(0, 640 + 6, 240, zoom);
    EXPECT_TRUE(Near(picture.pixel(gap), 60, 60, 60)) << gap.x() << ", " << gap.y();
    // The grey image: bright left half, dark right half.
    EXPECT_TRUE(Near(picture.pixel(At(0, 100, 240, zoom)), 200, 200, 200, 12));
    EXPECT_TRUE(Near(picture.pixel(At(0, 540, 240, zoom)), 60, 60, 60, 12));
    // Object frame: marker centres (grey 0.862) on black.
    EXPECT_TRUE(Near(picture.pixel(At(1, 100, 100, zoom)), 220, 220, 220, 12));
    EXPECT_TRUE(Near(picture.pixel(At(1, 500, 300, zoom)), 220, 220, 220, 12));
    EXPECT_TRUE(Near(picture.pixel(At(1, 300, 200, zoom)), 0, 0, 0));
    // No frame: black.
    EXPECT_TRUE(Near(picture.pixel(At(4, 320, 240, zoom)), 0, 0, 0));
    // The caption band above every image is black, outside the texts.
    const int caption = CaptionHeight(zoom);
    for (int n = 0; n < 8; ++n) {
        const QPoint band = At(n, 8, -0.3f * caption, zoom);
        EXPECT_TRUE(Near(picture.pixel(band), 0, 0, 0)) << n;
        // Above the band: the background again.
        EXPECT_TRUE(Near(picture.pixel(At(n, 320, -caption - 6, zoom)), 60, 60, 60)) << n;
    }
    // The badge near the caption's right end, white-ish, only where a sync
    // index exists.
    const float c = static_cast<float>(caption);
    const float b = 0.55f * c;
    for (int n : {0, 7}) {
        const QPoint badge = At(n, 640 - 0.35f * c - b, -0.5f * c, zoom);
        EXPECT_EQ(qGreen(picture.pixel(badge)) > 100, n == 0) << n;
    }
    // A usable camera's badge is drawn in white: its face shows white, not
    // a shade baked into the badge's texels.
    const QRgb face = picture.pixel(At(0, 640 - 0.35f * c - b, -0.5f * c, zoom));
    EXPECT_GE(std::min({qRed(face), qGreen(face), qBlue(face)}), 215)
        << qRed(face) << ", " << qGreen(face) << ", " << qBlue(face);
    // The selected camera's yellow outline runs along its image's left edge.
    EXPECT_TRUE(Around(picture, At(3, 3, 240, zoom), 2, 255, 255, 0));
    EXPECT_FALSE(Around(picture, At(2, 3, 240, zoom), 2, 255, 255, 0));
}

// The selected 3-D markers taken back into a synthetic camera: one whose
// blob the frame holds gets a full yellow cross on it, one without a blob
// the four ticks (nothing in the middle), and one behind the camera nothing,
// not even at the place its mirror image in front would take.
TEST_F(CameraViewsTest, SelectedMarkersAreBackprojectedOntoTheirBlobsButNotFromBehindTheCamera) {
    TrackerCamera* camera = AddCamera(30, 1);
    SyntheticScene::Intrinsics lens;
    lens.width = 640, lens.height = 480;
    lens.fx = lens.fy = 600, lens.cx = 320, lens.cy = 240;
    const Eigen::Vector3d position(0, 1, 3);
    const SyntheticScene::SyntheticCamera scene(30, lens, position, {0, 1, 0});
    camera->SetCameraModel(scene.Model());
    const Eigen::Vector3d seen(0.2, 1.1, 0.0), unseen(-0.3, 0.8, 0.2), behind(0.1, 1.05, 5.0);
    const std::optional<Eigen::Vector2d> blob = scene.Project(seen), empty = scene.Project(unseen);
    const std::optional<Eigen::Vector2d> mirror = scene.Project(2 * position - behind);
    ASSERT_TRUE(blob && empty && mirror);
    ASSERT_FALSE(scene.Project(behind));

    CameraLibrary::Frame* frame = Feed(camera, 2);
    frame->SetObjectCount(1);
    // A small blob, so that its marker centre leaves the cross's middle free.
    frame->Object(0)->SetCentroid(static_cast<float>(blob->x()), static_cast<float>(blob->y()), 12, 256);
    MoCapCore::ActiveMarkerList& live = *core->ActiveMarkerList();
    live.ClearLiveMarkers();
    int id = 0;
    for (const Eigen::Vector3d& p : {seen, unseen, behind}) {
        MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
        marker->SetID(MoCapCore::MakeLegacyID(1, ++id));
        marker->SetPositionKey(INT_MIN, {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
        marker->SetSize(0.02f);
    }
    live.CommitLiveFrame();
    MoCapCore::MarkerHandle current = live.CurrentMarkers();
    for (MoCapCore::RealMarker* marker : *current) marker->SetSelected(true);

    const QImage picture = Draw();
    Save(picture, "camera-view-backprojected.png");
    // The yellow of the marks over the black of an object frame, within a
    // pixel of image pixel p + (dx, dy).
    auto yellow = [&](const Eigen::Vector2d& p, float dx, float dy) {
        const QPoint at = At(0, static_cast<float>(p.x()) + 0.5f + dx, static_cast<float>(p.y()) + 0.5f + dy);
        for (int y = at.y() - 1; y <= at.y() + 1; ++y)
            for (int x = at.x() - 1; x <= at.x() + 1; ++x) {
                const QRgb c = picture.pixel(x, y);
                if (qRed(c) > 120 && std::abs(qRed(c) - qGreen(c)) < 20 && qBlue(c) < 60) return true;
            }
        return false;
    };
    for (float d : {-15.0f, 15.0f}) {
        EXPECT_TRUE(yellow(*blob, d, 0)) << d;
        EXPECT_TRUE(yellow(*blob, 0, d)) << d;
        EXPECT_TRUE(yellow(*empty, d, 0)) << d;
        EXPECT_TRUE(yellow(*empty, 0, d)) << d;
        EXPECT_FALSE(yellow(*mirror, d, 0)) << d;
        EXPECT_FALSE(yellow(*mirror, 0, d)) << d;
    }
    EXPECT_TRUE(yellow(*blob, 5, 0));
    EXPECT_FALSE(yellow(*empty, 5, 0));
}

// The object overlays on an object frame of one camera: extents, centroid
// crosses by the filter's verdict, the filter's X, the circularity circle
// and the distortion grid, each at its objects' places.
TEST_F(CameraViewsTest, ObjectOverlaysMarkTheirObjects) {
    TrackerCamera* camera = AddCamera(40, 1);
    // A pinhole lens: the distortion grid comes out regular.
    CameraCalibration lens = camera->Calibration();
    lens.fx = lens.fy = 600, lens.cx = 320, lens.cy = 240;
    camera->SetCalibration(lens);
    CameraLibrary::Frame* frame = Feed(camera, 2);
    frame->SetCamera(camera->Device());
    frame->SetObjectCount(2);
    frame->Object(0)->SetCentroid(160, 120, 314.159f, 256);  // radius 10, passes
    frame->Object(1)->SetCentroid(480, 120, 1, 256);         // below the smallest size
    for (int i = 0; i < 2; ++i) frame->Object(i)->SetRoundness(1.0f);
    ASSERT_TRUE(camera->Group()->PassesObjectFilter(*frame->Object(0)));
    ASSERT_FALSE(camera->Group()->PassesObjectFilter(*frame->Object(1)));
    cDisplaySettings& d = core->DisplaySettings();
    d.BackprojectMarkers = 0;
    const float zoom = core->CameraGridFitScale(viewGrid, kViewWidth, kViewHeight);

    d.ShowMarkerBoundaries = d.ShowMarkerCentroids = d.ShowObjectFilter = 1;
    QImage picture = Draw(zoom);
    Save(picture, "camera-views-object-overlays.png");
    // Extents: a yellow square of half side 10 at 60 % over black (read back
    // un-premultiplied from the framebuffer's alpha of 0.76: 201); its corner
    // lies away from every other mark.
    EXPECT_TRUE(Around(picture, At(0, 170.5f, 130.5f, zoom), 1, 201, 201, 0));
    // Centroid crosses reach 15 out: pale blue for the passing object, dark
    // red for the failing one.
    EXPECT_TRUE(Around(picture, At(0, 173.5f, 120.5f, zoom), 1, 204, 230, 255));
    EXPECT_TRUE(Around(picture, At(0, 493.5f, 120.5f, zoom), 1, 204, 0, 0));
    EXPECT_FALSE(Around(picture, At(0, 173.5f, 120.5f, zoom), 1, 204, 0, 0));
    // The filter's X on the failing object only, and its "Size Filter" text
    // 10 below it.
    EXPECT_TRUE(Around(picture, At(0, 483.5f, 123.5f, zoom), 1, 204, 0, 0));
    EXPECT_FALSE(Around(picture, At(0, 163.5f, 123.5f, zoom), 1, 204, 0, 0));
    bool text = false;
    for (int dx = -20; dx <= 20 && !text; ++dx)
        text = Around(picture, At(0, 480.5f + dx, 134.5f, zoom), 2, 204, 0, 0);
    EXPECT_TRUE(text);

    d.ShowMarkerBoundaries = d.ShowMarkerCentroids = d.ShowObjectFilter = 0;
    d.ShowMarkerRoundness = d.ShowDistortionMap = 1;
    d.DistortionOverlayTransparency = 100;
    picture = Draw(zoom);
    Save(picture, "camera-views-circularity-distortion.png");
    // The circularity circle of radius 10, between its spokes, in orange.
    EXPECT_TRUE(Around(picture, At(0, 160.5f + 9.24f, 120.5f - 3.83f, zoom), 1, 255, 128, 51));
    EXPECT_FALSE(Around(picture, At(0, 160.5f + 5.0f, 120.5f - 2.0f, zoom), 0, 255, 128, 51));
    // Without a lens model the distortion grid is regular: 40 columns of 16
    // pixels from x = 0, 30 rows from y = 0, in the overlay colour.
    EXPECT_TRUE(Around(picture, At(0, 96, 200, zoom), 1, 204, 255, 102));
    EXPECT_TRUE(Around(picture, At(0, 608, 300, zoom), 1, 204, 255, 102));
    EXPECT_TRUE(Around(picture, At(0, 600, 304, zoom), 1, 204, 255, 102));
    EXPECT_FALSE(Around(picture, At(0, 600, 312, zoom), 1, 204, 255, 102)) << "inside a grid cell";
    // The core keeps its display settings for the next core: the overlays go
    // off again, so that the later tests' cameras draw no grid.
    d.ShowMarkerRoundness = d.ShowDistortionMap = 0;
}

// The lens visual at level 100 (d = 100, e = 75): the top-left quadrant
// shows the image's top-left 100 x 75 pixels magnified 3.2 times, with the
// pale blue cross through the centre under the magnified centre's diamond
// and its outline.
TEST_F(CameraViewsTest, LensVisualMagnifiesTheCornersWithACrossUnderItsDiamond) {
    TrackerCamera* camera = AddCamera(60, 1);
    CameraLibrary::Frame* grey = Feed(camera, 1);
    grey->SetCamera(camera->Device());
    std::vector<unsigned char> pixels(640 * 480, 30);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) pixels[y * 640 + x] = 250;
    grey->AllocateImage(640 * 480, false);
    grey->SetImageData(pixels.data());
    const float zoom = core->CameraGridFitScale(viewGrid, kViewWidth, kViewHeight);
    Draw(zoom);
    core->RefreshCameraViewBitmaps();
    QImage picture = Draw(zoom);
    EXPECT_TRUE(Near(picture.pixel(At(0, 10, 7, zoom)), 250, 250, 250, 12));
    EXPECT_TRUE(Near(picture.pixel(At(0, 40, 30, zoom)), 30, 30, 30, 12));

    core->SetLensVisualEnabled(true);
    core->SetLensVisualLevel(100);
    picture = Draw(zoom);
    Save(picture, "camera-views-lens-visual.png");
    // The bright 20 x 15 corner now covers 64 x 48 of the quadrant.
    EXPECT_TRUE(Near(picture.pixel(At(0, 40, 30, zoom)), 250, 250, 250, 12));
    EXPECT_TRUE(Near(picture.pixel(At(0, 90, 70, zoom)), 30, 30, 30, 12));
    // The other quadrants show dark corners.
    EXPECT_TRUE(Near(picture.pixel(At(0, 600, 40, zoom)), 30, 30, 30, 12));
    // The cross and the diamond's right corner in (0.6, 0.8, 1).
    EXPECT_TRUE(Around(picture, At(0, 320, 100, zoom), 1, 153, 204, 255));
    EXPECT_TRUE(Around(picture, At(0, 560, 240, zoom), 1, 153, 204, 255));
    EXPECT_TRUE(Around(picture, At(0, 480, 240, zoom), 1, 153, 204, 255));
    EXPECT_TRUE(Around(picture, At(0, 400, 180, zoom), 1, 153, 204, 255)) << "the diamond's upper-right edge";
    // Inside the diamond the cross is hidden by the magnified centre.
    EXPECT_TRUE(Near(picture.pixel(At(0, 320, 200, zoom)), 30, 30, 30, 12)) << "the cross under the diamond";
    EXPECT_TRUE(Near(picture.pixel(At(0, 400, 240, zoom)), 30, 30, 30, 12)) << "the cross under the diamond";
    core->SetLensVisualEnabled(false);
}

// The clip module's three selected markers, with "Highlight 2D Markers" on:
// a red, a green and a blue cross of 20 pixels each way (at 80 %, read back
// un-premultiplied: 243).
TEST_F(CameraViewsTest, ClipMarkersAreCrossedInTheirOrder) {
    TrackerCamera* camera = AddCamera(70, 1);
    CameraLibrary::Frame* frame = Feed(camera, 2);
    frame->SetCamera(camera->Device());
    CameraLibrary::cModuleTrefoil& clip = *camera->TrefoilModule();
    // The clip module's own single-camera scene: a clip 0.6 m ahead, its
    // markers linked over three frames of a slight drift.
    namespace C = SingleCameraScene;
    CameraLibrary::TrefoilSettings settings;
    settings.enabled = true;
    settings.highlight = 1;
    settings.imagerWidth = C::ImagerWidthMm(), settings.imagerHeight = C::ImagerHeightMm();
    settings.focalLength = C::FocalLengthMm();
    settings.principalX = C::Pinhole().cx, settings.principalY = C::Pinhole().cy;
    settings.imageWidth = C::Pinhole().width, settings.imageHeight = C::Pinhole().height;
    clip.SetSettings(settings);
    const auto world =
        SyntheticScene::ClipMarkers(0.116052, 0.116052, 0.069621, {0.0, 0.05, 0.6}, C::Turn(185, -5, 0));
    for (int f = 0; f < 3; ++f) {
        std::vector<Eigen::Vector3d> moved = world;
        for (auto& p : moved) p.x() += 0.001 * f;
        clip.BeginFrame();
        for (const Eigen::Vector2d& px : C::Pixels(C::Camera(), moved))
            clip.AddCandidate(static_cast<float>(px.x()), static_cast<float>(px.y()), 40, 1, 1);
        clip.Solve();
    }
    ASSERT_EQ(clip.PointCount(), 3);
    const float zoom = core->CameraGridFitScale(viewGrid, kViewWidth, kViewHeight);
    const QImage picture = Draw(zoom);
    Save(picture, "camera-views-clip-markers.png");
    const int colours[3][3] = {{243, 0, 0}, {0, 243, 0}, {0, 0, 243}};
    for (int i = 0; i < 3; ++i) {
        float x = 0, y = 0;
        clip.MarkerImagePosition(i, x, y);
        // The arm 15 pixels out, away from the other markers' crosses.
        EXPECT_TRUE(Around(picture, At(0, x + 0.5f, y + 0.5f - 15, zoom), 1, colours[i][0], colours[i][1],
                           colours[i][2]))
            << i;
    }
    settings.highlight = 0;
    clip.SetSettings(settings);
    float x = 0, y = 0;
    clip.MarkerImagePosition(0, x, y);
    EXPECT_FALSE(Around(Draw(zoom), At(0, x + 0.5f, y + 0.5f - 15, zoom), 1, 243, 0, 0));
}

// While recording without a synchronisation unit every cell has a red
// outline; a selected one is orange; outside recording only the selected
// cell has one, in yellow.
TEST_F(CameraViewsTest, StatusOutlinesFollowRecordingAndSelection) {
    AddCamera(50, 1);
    TrackerCamera* selected = AddCamera(51, 2);
    selected->SetSelected(true);
    const float zoom = core->CameraGridFitScale(viewGrid, kViewWidth, kViewHeight);
    QImage picture = Draw(zoom);
    EXPECT_FALSE(Around(picture, At(0, 3, 240, zoom), 2, 255, 0, 0));
    EXPECT_FALSE(Around(picture, At(0, 3, 240, zoom), 2, 255, 255, 0));
    EXPECT_TRUE(Around(picture, At(1, 3, 240, zoom), 2, 255, 255, 0));

    core->TimeManager()->StartRecording();
    picture = Draw(zoom);
    core->TimeManager()->GoLive();
    Save(picture, "camera-views-recording-outlines.png");
    EXPECT_TRUE(Around(picture, At(0, 3, 240, zoom), 2, 255, 0, 0));
    EXPECT_TRUE(Around(picture, At(1, 3, 240, zoom), 2, 255, 128, 0));
    EXPECT_FALSE(Around(picture, At(1, 3, 240, zoom), 2, 255, 255, 0));
}

// A painted block shows as a red tint over its 8 x 8 pixels.
TEST_F(CameraViewsTest, BlockingMaskTintsItsBlocks) {
    TrackerCamera* camera = AddCamera(1, 1);
    camera->Device()->SetVideoType(2);
    camera->PaintBlockingMask(0.5f, 0.5f, true);  // pixel (320, 240): block (40, 30)
    Feed(camera, 2);
    const QImage picture = Draw(1.0f);
    Save(picture, "camera-views-mask.png");
    const QRgb tinted = picture.pixel(At(0, 324, 244));
    EXPECT_GT(qRed(tinted), 120);
    EXPECT_LT(qGreen(tinted), 20);
    EXPECT_TRUE(Near(picture.pixel(At(0, 314, 244)), 0, 0, 0));
    camera->SetBlockingMaskEnabled(false);
    EXPECT_TRUE(Near(Draw(1.0f).pixel(At(0, 324, 244)), 0, 0, 0));
}

// The identify blink covers the image in yellow on even sixths of a second
// and ends after four of them.
TEST_F(CameraViewsTest, IdentifyBlinksTwiceAndEnds) {
    TrackerCamera* camera = AddCamera(1, 1);
    now = 50.0;
    camera->Identify();
    EXPECT_EQ(camera->IdentifyTime(), 50.0);
    struct Step {
        double after;
        bool yellow;
    };
    for (const Step& step : {Step{0.05, true}, Step{0.2, false}, Step{0.4, true}, Step{0.55, false},
                             Step{0.7, false}}) {
        now = 50.0 + step.after;
        const QRgb pixel = Draw().pixel(At(0, 320, 240));
        EXPECT_EQ(qRed(pixel) > 100 && qGreen(pixel) > 100 && qBlue(pixel) < 50, step.yellow) << step.after;
    }
    EXPECT_EQ(camera->IdentifyTime(), 0.0);  // the blink ended
}

// Pixel inspection at zoom 8: a rectangle marked by a drag, the histograms
// of the cursor's row and column above and left of it, no cross-hair while
// the cursor is inside it, a cross-hair outside it.
TEST_F(CameraViewsTest, PixelInspectionMarksARectangleAndShowsItsHistograms) {
    TrackerCamera* camera = AddCamera(1, 1);
    CameraLibrary::Frame* grey = Feed(camera, 1);
    grey->SetCamera(camera->Device());
    std::vector<unsigned char> pixels(640 * 480, 40);
    pixels[101 * 640 + 102] = 255;
    grey->AllocateImage(640 * 480, false);
    grey->SetImageData(pixels.data());
    core->DisplaySettings().PixelInspection = 1;
    const float zoom = 8.0f;
    // Bring image pixel (100, 100) near the window's centre.
    const QPoint origin = At(0, 100, 100, zoom);
    panX = kViewWidth / 2 - origin.x() - 100;
    panY = kViewHeight / 2 - origin.y();
    Draw(zoom);
    core->RefreshCameraViewBitmaps();

    const QPoint press = At(0, 100.5f, 100.5f, zoom), release = At(0, 105.5f, 104.5f, zoom);
    Draw(zoom, press.x(), press.y(), true);
    Draw(zoom, release.x(), release.y(), true);
    Draw(zoom, release.x(), release.y(), false);
    ASSERT_TRUE(core->CameraPointerRegion().Marked(0));

    // Hover inside, at pixel (102, 101), the one bright pixel: its bar in the
    // row histogram above the rectangle is full (k = 16 image pixels at zoom
    // 8), its neighbours' bars are 40 / 255 of that.
    const QPoint inside = At(0, 102.5f, 101.5f, zoom);
    QImage picture = Draw(zoom, inside.x(), inside.y(), false);
    Save(picture, "camera-views-pixel-inspection.png");
    const QRgb fullBar = picture.pixel(At(0, 102.5f, 100 - 12, zoom));
    const QRgb lowBar = picture.pixel(At(0, 103.5f, 100 - 12, zoom));  // 40 / 255 of the height: no bar here
    EXPECT_GT(qRed(fullBar), qRed(lowBar) + 40);
    EXPECT_GT(qGreen(fullBar), qGreen(lowBar) + 40);
    EXPECT_LT(qBlue(fullBar), qRed(fullBar));
    // No cross-hair through the cursor beyond the rectangle.
    const QRgb right = picture.pixel(At(0, 130.5f, 101.5f, zoom));
    EXPECT_LT(qGreen(right) - qRed(right), 20);

    // Outside the rectangle the cross-hair runs across the image in cyan.
    const QPoint outside = At(0, 120.5f, 110.5f, zoom);
    picture = Draw(zoom, outside.x(), outside.y(), false);
    Save(picture, "camera-views-crosshair.png");
    bool cyan = false;
    for (int dy = -2; dy <= 2; ++dy) {
        const QRgb p = picture.pixel(At(0, 140.5f, 110.5f, zoom) + QPoint(0, dy));
        cyan = cyan || (qBlue(p) > qRed(p) + 15 && qGreen(p) > qRed(p) + 15);
    }
    EXPECT_TRUE(cyan);
}

// The rectangle tool's drag shape: guide lines and the filled rectangle in
// translucent cyan over its cell.
TEST_F(CameraViewsTest, DragShapeFillsTheRectangleInItsCell) {
    AddCamera(1, 1);
    AddCamera(2, 2);
    drag.kind = 1;
    drag.cell = 1;
    drag.pu = 0.25f;
    drag.pv = 0.25f;
    drag.qu = 0.5f;
    drag.qv = 0.5f;
    const float zoom = 0.7f;
    const QImage picture = Draw(zoom);
    Save(picture, "camera-views-drag-rectangle.png");
    const QRgb inside = picture.pixel(At(1, 240, 180, zoom));
    EXPECT_GT(qBlue(inside), 40);
    EXPECT_GT(qGreen(inside), 40);
    EXPECT_LT(qRed(inside), 10);
    EXPECT_TRUE(Near(picture.pixel(At(1, 400, 400, zoom)), 0, 0, 0));
    EXPECT_TRUE(Near(picture.pixel(At(0, 240, 180, zoom)), 0, 0, 0));  // other cell untouched
}

// Verbose information texts: the mode line and figures at the top left of
// a cell with a frame, the name and settings at the top right of every cell;
// nothing with "Verbose Camera Info" off.
TEST_F(CameraViewsTest, InformationTextsFillTheirBlocks) {
    TrackerCamera* withFrame = AddCamera(1, 1);
    AddCamera(2, 2);
    Feed(withFrame, 2)->SetFrameID(42);
    const float zoom = 0.7f;
    // Bright (text) pixels in a block of the cell, given in image pixels.
    auto lit = [&](const QImage& picture, int n, float x0, float y0, float x1, float y1) {
        int count = 0;
        const QPoint a = At(n, x0, y0, zoom), b = At(n, x1, y1, zoom);
        for (int y = a.y(); y <= b.y(); ++y)
            for (int x = a.x(); x <= b.x(); ++x) count += qGray(picture.pixel(x, y)) > 120;
        return count;
    };
    core->DisplaySettings().ShowBasicCameraInfo = 1;
    core->DisplaySettings().ShowVerboseCameraInfo = 0;
    QImage picture = Draw(zoom);
    EXPECT_EQ(lit(picture, 0, 2, 2, 200, 200), 0);
    EXPECT_EQ(lit(picture, 0, 440, 2, 638, 120), 0);

    core->DisplaySettings().ShowVerboseCameraInfo = 1;
    picture = Draw(zoom);
    Save(picture, "camera-views-information.png");
    EXPECT_GT(lit(picture, 0, 2, 2, 200, 200), 50);     // mode line and figures
    EXPECT_GT(lit(picture, 0, 440, 2, 638, 120), 50);   // name and settings
    EXPECT_EQ(lit(picture, 1, 2, 40, 150, 200), 0);     // no frame: no figures
    EXPECT_GT(lit(picture, 1, 440, 2, 638, 120), 50);
    EXPECT_EQ(lit(picture, 0, 250, 200, 400, 300), 0);  // the middle stays clear
    // The sync and device figures at the bottom left, with a frame or not.
    EXPECT_GT(lit(picture, 0, 2, 400, 200, 478), 50);
    EXPECT_GT(lit(picture, 1, 2, 400, 200, 478), 50);

    // A custom bitstream's line comes one empty line below the settings.
    const int settingsOnly = lit(picture, 0, 440, 110, 638, 150);
    static_cast<ViewTestCamera*>(withFrame->Device())->RunCustomBitstream(0.125);
    picture = Draw(zoom);
    EXPECT_GT(lit(picture, 0, 440, 110, 638, 150), settingsOnly + 30);
}

}  // namespace
