// The ball tracker's camera-view overlay in a compatibility-profile OpenGL
// context, as the camera views draw it: probed at the pixels of the circle the
// finder computed, and written out as a screenshot over the camera's image.

#include "camera/Frame.h"
#include "modules/balltracker/cModuleBallTracker.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tools/synthetic_scene/BallImage.h"

#include <QDir>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

bool Near(const QImage& image, double x, double y, const std::function<bool(QColor)>& wanted, int reach = 1) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = static_cast<int>(std::floor(x)) + dx, py = static_cast<int>(std::floor(y)) + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() && wanted(image.pixelColor(px, py)))
                return true;
        }
    return false;
}

TEST(BallTrackerOverlay, DrawsTheCircleTheFinderComputedOverTheCameraImage) {
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    ASSERT_EQ(context.format().profile(), QSurfaceFormat::CompatibilityProfile);

    // One processed frame: a ball in the search window and a disc too large.
    cModuleBallTracker module;
    auto camera = std::make_unique<TarvexTest::AppTestCamera>(4001, 4, false, kWidth, kHeight);
    SyntheticScene::BallImageOptions options;
    std::vector<std::uint8_t> pixels =
        SyntheticScene::RenderBallImage({{322.4, 236.7, 6.0, 200.0}, {280.0, 215.0, 12.0, 200.0}}, options);
    CameraLibrary::Frame frame;
    frame.SetCamera(camera.get());
    frame.SetFrameType(CameraLibrary::kFrameGrayscale);
    frame.AllocateImage(static_cast<int>(pixels.size()), false);
    frame.SetImageData(pixels.data());
    module.SetRawTracking(true);
    for (int i = 0; i < 5; ++i) module.OnFrameGroup(1, 0, 0, nullptr);
    CameraLibrary::Frame* frames[] = {&frame};
    module.OnFrameGroup(1, 0, 1, frames);
    BallTrackerResult circle;
    int count = 0;
    module.ReadResults([&](const BallTrackerResultTable& table) {
        count = table.count;
        if (count > 0) circle = table.records[0];
    });
    ASSERT_EQ(count, 1);

    // The camera view: image pixels, y down, the (changed) image underneath.
    QOpenGLFramebufferObject target(kWidth, kHeight);
    ASSERT_TRUE(target.bind());
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2f(0, 0);
    glPixelZoom(1.0f, -1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(kWidth, kHeight, GL_LUMINANCE, GL_UNSIGNED_BYTE, frame.ImageData());
    glPixelZoom(1.0f, 1.0f);
    module.DrawCameraView(camera.get(), &frame);
    glFinish();
    const QImage image = target.toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; };
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    // Half-transparent blue over whatever lies beneath (here the ball).
    auto blue = [](QColor c) { return c.blue() - c.red() > 80 && c.blue() - c.green() > 80; };
    // The yellow circle through the 37 points of the fitted circle, and the
    // cross's arm ends at 2 r + 2 from the centre.
    for (int k = 0; k < 36; k += 3) {
        const double a = 2 * M_PI * k / 36;
        EXPECT_TRUE(Near(image, circle.x + circle.radius * std::cos(a), circle.y + circle.radius * std::sin(a), yellow))
            << "angle " << k * 10;
    }
    const double arm = 2 * circle.radius + 2;
    EXPECT_TRUE(Near(image, circle.x + arm - 1, circle.y, yellow));
    EXPECT_FALSE(Near(image, circle.x + arm + 3, circle.y, yellow, 0));
    // The large disc's red mark, the window centre's blue cross.
    EXPECT_TRUE(Near(image, 280.0 + 3, 215.0 + 3, red, 2));
    EXPECT_TRUE(Near(image, 320.0 + 1, 240.0, blue, 1));
    // Nothing in a corner far from it all.
    EXPECT_FALSE(Near(image, 600, 40, yellow, 3));
    // The labels, beside their marks where nothing else is drawn: the large
    // disc's reason in red (blended over the grey disc) right of its X, the
    // candidate's number in white right of its points (the yellow cross has
    // no blue).
    const std::vector<BallOverlayPrimitive> overlay = module.OverlayFor(4001);
    auto label = [&](const std::string& text) {
        return std::find_if(overlay.begin(), overlay.end(),
                            [&](const BallOverlayPrimitive& p) { return p.kind == p.kText && p.text == text; });
    };
    const auto large = label("Large"), contour = label("Contour 0");
    ASSERT_NE(large, overlay.end());
    ASSERT_NE(contour, overlay.end());
    int reason = 0, number = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            reason += c.red() - c.green() > 40 && x >= large->x0 + 2 && x < large->x0 + 30 &&
                      std::abs(y - large->y0) < 12;
            number += std::min({c.red(), c.green(), c.blue()}) > 60 && x >= contour->x0 + 3 &&
                      x < contour->x0 + 40 && std::abs(y - contour->y0) < 10;
        }
    EXPECT_GT(reason, 3);
    EXPECT_GT(number, 3);

    const QString folder = TarvexTest::TestOutputDir() + "/ui/modules";
    QDir().mkpath(folder);
    EXPECT_TRUE(image.copy(200, 150, 240, 200).scaled(720, 600).save(folder + "/ball-tracker-overlay.png"));

    // After a finished run the view shows nothing.
    module.SetRawTracking(false);
    module.StartRun(10);
    for (int i = 0; i < 15; ++i) module.OnFrameGroup(1, 0, 0, nullptr);
    ASSERT_TRUE(module.RunFinished());
    glClear(GL_COLOR_BUFFER_BIT);
    module.DrawCameraView(camera.get(), &frame);
    glFinish();
    const QImage cleared = target.toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(Near(cleared, circle.x + circle.radius, circle.y, yellow, 2));
    target.release();
    context.doneCurrent();
}

}  // namespace
