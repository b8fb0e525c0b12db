// The camera video under a camera view (view type 12) of the main window: the
// camera's grey image fitted to the view's height, centred across, where the
// view's own projection puts the scene point that the camera saw, with and
// without the lens's undistortion; a new texture when the image size changes.

#include "app/cameras/TrackerCamera.h"
#include "camera/Frame.h"
#include "core/CameraModel.h"
#include "core/DisplaySettings.h"
#include "core/Matrix4x4.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "tests/app/AppTestCameras.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/view/CDXViewPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::MainFrameTestEnvironment kEnvironment;

constexpr int kImageWidth = 640;
constexpr int kImageHeight = 480;
constexpr float kFocal = 600.0f;
// Off the image centre, so that a wrong principal-point shift shows.
constexpr float kCentreX = 360.0f;
constexpr float kCentreY = 230.0f;

// A camera that sends grey-scale video.
class GreyVideoCamera : public TarvexTest::AppTestCamera {
public:
    GreyVideoCamera(int serial, int width, int height) : AppTestCamera(serial, 11, false, width, height) {
        mVideoType = 1;
    }
    // The test's frames are full size unless a case decimates them. The frame
    // worker raises the grey-scale decimation of a camera that has sent
    // nothing for two seconds, as it does for a stalled one; on a loaded
    // machine one render of the views can take that long, and the frame size
    // would change under the test: the camera keeps the case's decimation.
    void ApplyGrayscaleDecimation(int) override { Camera::ApplyGrayscaleDecimation(mCaseDecimation.load()); }
    void DecimateForTheCase(int decimation) {
        mCaseDecimation = decimation;
        SetGrayscaleDecimation(decimation);
    }

private:
    std::atomic<int> mCaseDecimation{0};
};

// The lens's k1 and the undistortion switch of a case.
struct VideoCase {
    std::string name;
    float k1;
    bool undistort;
    // True when the video's disc must lie where the scene point is drawn.
    bool aligned;
    // The camera's grey-scale decimation: its frames are this much smaller.
    int decimation = 1;
};

class CameraVideoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1600, 600);
        window.show();
        // The window opens in its Calibrate layout: its panes closed, the
        // main view has the window's whole width and height.
        window.Router().Route(32782);
        QCoreApplication::processEvents();
        viewport = window.findChild<CDXViewPort*>(QStringLiteral("Viewport 0"));
        ASSERT_NE(viewport, nullptr);
        cDisplaySettings& display = core.DisplaySettings();
        display.Background3DColor = 0x00A00000;  // blue (0x00BBGGRR)
        display.ShowLogo = 0;
        display.ShowMarkerCount = 0;
        display.VideoOverlayFps = 1000;
        camera = core.AddCameraDevice(new GreyVideoCamera(4242, kImageWidth, kImageHeight), true);
        ASSERT_NE(camera, nullptr);
        // After the start-up settings, which choose the object mode. The
        // frame worker raises the grey-scale decimation of a camera that has
        // sent nothing for two seconds (a stalled one), which would halve the
        // frame size under the test: the camera counts as sending from here
        // on, while the views are rendered, however slow the machine.
        camera->TouchFrameTime();
        camera->Device()->SetVideoType(1);
        ASSERT_EQ(camera->Device()->VideoType(), 1);
    }

    // Gives the camera a lens at (0, 1, -3) looking along +z.
    void SetLens(float k1) {
        Core::CameraModel model;
        model.width = kImageWidth;
        model.height = kImageHeight;
        const float matrix[9] = {-kFocal, 0, 0, 0, -kFocal, 0, -kCentreX, -kCentreY, -1};
        std::copy(matrix, matrix + 9, model.cameraMatrix);
        const float block[9] = {kFocal, 0, -kCentreX, 0, kFocal, -kCentreY, 0, 0, -1};
        std::copy(block, block + 9, model.intrinsicBlock);
        const float rotation[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
        std::copy(rotation, rotation + 9, model.rotation);
        model.position[0] = 0, model.position[1] = 1, model.position[2] = -3;
        model.k1 = k1;
        camera->SetCameraModel(model, false);
    }

    // Where the camera sees a scene point: its image pixel, moved by the lens
    // (the camera looks along -z of its frame; image x right, y down).
    QPointF ImagePixel(const float point[3]) const {
        float x = point[0], y = point[1], z = point[2];
        camera->WorldToCamera(x, y, z);
        EXPECT_LT(z, 0.0f);
        float px = x / z * kFocal + kCentreX, py = y / z * kFocal + kCentreY;
        camera->UndistortPoint(px, py);
        return {px, py};
    }

    // A grey frame of that size, black with a white disc at pixel, carrying
    // its size as the cameras' decoders give it.
    void SendFrame(int width, int height, QPointF pixel) {
        frames.push_back(std::make_unique<CameraLibrary::Frame>());
        CameraLibrary::Frame& frame = *frames.back();
        frame.SetFrameType(1);
        frame.AllocateImage(width, height, true);
        unsigned char* image = frame.ImageData();
        ASSERT_NE(image, nullptr);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image[y * width + x] = std::hypot(x - pixel.x(), y - pixel.y()) <= 6.0 ? 255 : 0;
        frame.MarkImageWritten();
        frame.AddRef();
        frame.AddRef();  // the test's own reference: the frame is not pooled
        camera->ProcessFrame(&frame);
    }

    // Renders until the video of count uploads is drawn; the view's picture.
    QImage RenderVideo(int uploads, int decimation = 1) {
        const int uid = camera->Device()->UID();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (window.VideoTextureUpdates(uid) < uploads && std::chrono::steady_clock::now() < deadline) {
            camera->TouchFrameTime();
            QCoreApplication::processEvents();
            fixture.Ticks(1);
            std::this_thread::yield();
        }
        EXPECT_GE(window.VideoTextureUpdates(uid), uploads);
        // A loaded machine can leave a grab with nothing or only part drawn yet
        // (black, or the overlay's texts alone): grab again until the view has
        // drawn its frame, its background beside the video.
        QImage picture;
        do {
            camera->TouchFrameTime();
            fixture.Ticks(1);
            QCoreApplication::processEvents();
            picture = viewport->ViewWindow()->grabFramebuffer();
        } while (!IsDrawn(picture) && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(camera->Device()->Width(), kImageWidth / decimation) << "the frame size changed under the test";
        return picture;
    }

    static bool IsDrawn(const QImage& image) {
        if (image.isNull()) return false;
        // Where the video, fitted to the height, leaves room beside it.
        if (image.width() - image.height() * kImageWidth / kImageHeight > 20)
            return qBlue(image.pixel(2, image.height() / 2)) > 120;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0) return true;
        return false;
    }

    static int Grey(const QImage& image, QPointF at) {
        const QPoint p(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
        if (!image.rect().contains(p)) return -1;
        return qGray(image.pixel(p));
    }

    std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;  // outlive the window's core
    TarvexTest::WindowFixture fixture{kEnvironment.Path(), [](CMainFrameSeams& seams) {
        // The renderer reads the process-wide core: the window's core is it
        // (the window deletes it at the end, the next test gets a new one).
        delete seams.core;
        seams.core = cAppCore::Instance();
        seams.createEngine = true;
    }};
    CMainFrame& window = *fixture.window;
    cAppCore& core = window.Core();
    CDXViewPort* viewport = nullptr;
    TrackerCamera* camera = nullptr;
};

class CameraVideoTest : public CameraVideoFixture, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(CameraVideoTest, TheVideoLiesUnderTheViewsProjectionOfWhatTheCameraSaw) {
    const VideoCase& c = GetParam();
    SetLens(c.k1);
    core.DisplaySettings().UndistortVideoOverlay = c.undistort ? 1 : 0;
    // A point well off the image centre, where the lens moves it most.
    const float point[3] = {-0.9f, 1.7f, 0.0f};
    const QPointF pixel = ImagePixel(point);
    if (c.decimation > 1) {
        static_cast<GreyVideoCamera*>(camera->Device())->DecimateForTheCase(c.decimation);
        ASSERT_TRUE(TarvexTest::Eventually([&] { return camera->Device()->Width() == kImageWidth / c.decimation; }));
    }
    // A decimated frame is that much smaller, the disc at its place there.
    SendFrame(kImageWidth / c.decimation, kImageHeight / c.decimation, pixel / c.decimation);
    viewport->ViewFromCamera(camera);
    ASSERT_EQ(viewport->ViewType(), CDXViewWnd::kCamera);
    const QImage picture = RenderVideo(1, c.decimation);
    ASSERT_FALSE(picture.isNull());
    QDir().mkpath(TarvexTest::TestOutputDir());
    picture.save((TarvexTest::TestOutputDir() + QStringLiteral("/camera-video-%1.png")).arg(QString::fromStdString(c.name)));

    CDXViewWnd& view = *viewport->ViewWindow();
    const float Vw = static_cast<float>(view.Width()), Vh = static_cast<float>(view.Height());
    // Where the scene point is drawn: through the view's whole view and
    // projection matrices (the principal point shifts the frustum).
    float viewProjection[16];
    MultiplyMatrix4x4(viewProjection, view.Camera().View, view.Camera().Projection);
    float clip[4];
    for (int k = 0; k < 4; ++k)
        clip[k] = point[0] * viewProjection[k] + point[1] * viewProjection[4 + k] + point[2] * viewProjection[8 + k] +
                  viewProjection[12 + k];
    ASSERT_GT(clip[3], 0.0f);
    const QPointF drawn(Vw * (clip[0] / clip[3] + 1) / 2, Vh * (1 - clip[1] / clip[3]) / 2);
    ASSERT_EQ(picture.width(), view.Width());
    // Fitted to the height, centred across: beside the video the background.
    const float S = Vh * kImageWidth / kImageHeight, L = (Vw - S) / 2;
    if (L > 10) { EXPECT_GT(qBlue(picture.pixel(static_cast<int>(L / 2), static_cast<int>(Vh / 2))), 120) << "background"; }
    EXPECT_LT(Grey(picture, QPointF(L + 10, Vh / 2)), 40) << "black video";
    const QPointF plain(L + pixel.x() * S / kImageWidth, pixel.y() * Vh / kImageHeight);
    if (c.k1 == 0.0f) {
        // Without a lens the image pixel and the view's projection agree.
        EXPECT_NEAR(plain.x(), drawn.x(), 1.0);
        EXPECT_NEAR(plain.y(), drawn.y(), 1.0);
    }
    if (c.aligned) {
        EXPECT_GT(Grey(picture, drawn), 200) << "the disc under the scene point";
    } else {
        // Not undistorted: the disc stays at its image place, off the point.
        EXPECT_GT(std::hypot(plain.x() - drawn.x(), plain.y() - drawn.y()), 10.0);
        EXPECT_GT(Grey(picture, plain), 200);
        EXPECT_LT(Grey(picture, drawn), 40);
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, CameraVideoTest,
                         ::testing::Values(VideoCase{"NoDistortion", 0.0f, false, true},
                                           VideoCase{"NoDistortionUndistorted", 0.0f, true, true},
                                           VideoCase{"LensAsRecorded", 0.8f, false, false},
                                           VideoCase{"LensUndistorted", 0.8f, true, true},
                                           VideoCase{"HalfSizeGreyScale", 0.0f, false, true, 2},
                                           VideoCase{"HalfSizeGreyScaleUndistorted", 0.8f, true, true, 2}),
                         [](const ::testing::TestParamInfo<VideoCase>& info) { return info.param.name; });

TEST_F(CameraVideoFixture, ANewImageSizeGetsANewTextureAndAShortImageIsNotRead) {
    SetLens(0.0f);
    const int uid = camera->Device()->UID();
    viewport->ViewFromCamera(camera);
    SendFrame(kImageWidth, kImageHeight, QPointF(100, 100));
    RenderVideo(1);
    CDXView& view = *viewport->ViewWindow();
    int width = 0, height = 0;
    CDXTexture* texture = nullptr;
    ASSERT_TRUE(window.UpdateCameraVideoTexture(&view, &width, &height, &texture));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(width, kImageWidth);
    EXPECT_EQ(height, kImageHeight);
    EXPECT_EQ(texture->Width(), kImageWidth);
    EXPECT_EQ(qRed(texture->ReadLevel(0).pixel(100, 100)), 255);  // one channel
    EXPECT_EQ(qRed(texture->ReadLevel(0).pixel(300, 300)), 0);
    // The same size again: the texture is kept.
    CDXTexture* kept = texture;
    ASSERT_TRUE(window.UpdateCameraVideoTexture(&view, &width, &height, &texture));
    EXPECT_EQ(texture, kept);

    // A size given that differs from the camera's: a new texture of its size.
    width = 320, height = 240;
    const int before = window.VideoTextureUpdates(uid);
    ASSERT_TRUE(window.UpdateCameraVideoTexture(&view, &width, &height, &texture));
    EXPECT_EQ(width, kImageWidth);
    EXPECT_EQ(texture->Width(), kImageWidth);
    EXPECT_EQ(window.VideoTextureUpdates(uid), before + 1);

    // A frame whose image is shorter than the camera's frame: refused.
    frames.push_back(std::make_unique<CameraLibrary::Frame>());
    CameraLibrary::Frame& shortFrame = *frames.back();
    shortFrame.SetFrameType(1);
    shortFrame.AllocateImage(16, true);
    shortFrame.AddRef();
    shortFrame.AddRef();
    camera->ProcessFrame(&shortFrame);
    EXPECT_FALSE(window.UpdateCameraVideoTexture(&view, &width, &height, &texture));
    EXPECT_EQ(window.VideoTextureUpdates(uid), before + 1);
    texture->Release();

    // Not a camera view: no video.
    viewport->SetViewType(CDXViewWnd::kPerspective);
    CDXTexture* none = nullptr;
    EXPECT_FALSE(window.UpdateCameraVideoTexture(&view, &width, &height, &none));
    float vertices[8] = {};
    EXPECT_FALSE(window.MapCameraVideoVertices(&view, false, vertices, 1));
}

}  // namespace
