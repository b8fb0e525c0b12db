// The wand calibration's drawings through the modules' view slots, in a
// compatibility-profile OpenGL context on Mesa under Xvfb: the camera-view
// overlay of a 640 x 480 camera (wanding samples, stationary squares, solver
// zigzags, crosses and distortion grid) and the 3-D glyphs, probed at the
// pixels the drawing rules give; the copies the drawings are made from; the
// colour scales. Screenshots go to the build folder.

#include "calibration/CalibrationDrawing.h"
#include "calibration/CalibrationDrawingCopy.h"
#include "calibration/cCalibrationModule.h"
#include "calibration/cCalibrationModule2.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSerial = 5001;

// Engines whose published results a test writes directly.
class TestEngine : public cWandCalibrationEngine {
public:
    using cWandCalibrationEngine::cWandCalibrationEngine;
    cCalibrationDisplay& Published() { return *mDisplay; }
};
class TestEngine2 : public cWandCalibrationEngine2 {
public:
    using cWandCalibrationEngine2::cWandCalibrationEngine2;
    cCalibrationDisplay2& Published() { return *mDisplay; }
};

template <class Lens>
Lens Lens640(double cx, double cy, double k1) {
    Lens lens;
    lens.cx = cx, lens.cy = cy, lens.fx = lens.fy = 700.0, lens.k1 = k1;
    lens.imageWidth = kWidth, lens.imageHeight = kHeight;
    lens.imagerWidth = 0.00382, lens.imagerHeight = 0.002865;
    return lens;
}

std::unique_ptr<cWandSample> Sample(double x0, double y0, double x1, double y1, bool valid, float weight = 1.0f) {
    auto s = std::make_unique<cWandSample>();
    s->valid = valid ? 1 : 0;
    s->image[0][0] = x0, s->image[0][1] = y0;
    s->image[1][0] = (x0 + x1) / 2, s->image[1][1] = (y0 + y1) / 2;
    s->image[2][0] = x1, s->image[2][1] = y1;
    s->weight = weight;
    return s;
}

bool Near(const QImage& image, double x, double y, const std::function<bool(QColor)>& wanted, int reach = 1) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = static_cast<int>(std::floor(x)) + dx, py = static_cast<int>(std::floor(y)) + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() && wanted(image.pixelColor(px, py)))
                return true;
        }
    return false;
}
bool White(QColor c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; }
bool Black(QColor c) { return c.red() < 20 && c.green() < 20 && c.blue() < 20; }
// The test camera's colour, (0, 1, 0.5), seen at an alpha of about a.
std::function<bool(QColor)> CameraColour(double a) {
    return [a](QColor c) {
        return c.red() < 30 && std::abs(c.green() - 255 * a) < 30 && std::abs(c.blue() - 127 * a) < 30;
    };
}
bool Nothing(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!Black(image.pixelColor(x, y))) return false;
    return true;
}

class CalibrationDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSurfaceFormat format;
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setDepthBufferSize(24);
        mSurface.setFormat(format);
        mSurface.create();
        mContext.setFormat(format);
        ASSERT_TRUE(mContext.create());
        ASSERT_TRUE(mContext.makeCurrent(&mSurface));
        ASSERT_NE(mContext.format().profile(), QSurfaceFormat::CoreProfile);
        mTarget = std::make_unique<QOpenGLFramebufferObject>(kWidth, kHeight,
                                                              QOpenGLFramebufferObject::CombinedDepthStencil);
        ASSERT_TRUE(mTarget->bind());
        glViewport(0, 0, kWidth, kHeight);
        Clear();
    }
    void TearDown() override {
        mTarget.reset();
        mContext.doneCurrent();
    }
    static void Clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The camera view's image pixels: x right, y down.
    static void ImagePixels() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kWidth, kHeight, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // World metres seen from +z: x right, y up, 1 pixel = 1/200 m, origin at
    // the centre.
    static void TopView() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.6, 1.6, -1.2, 1.2, -20, 20);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    static double TopViewX(float x) { return (x + 1.6) * 200.0; }
    static double TopViewY(float y) { return (1.2 - y) * 200.0; }

    QImage Picture(const char* name) {
        glFinish();
        // The drawn colours as they show over an opaque view: the
        // framebuffer's alpha (blended too) is dropped, not divided out.
        QImage image = mTarget->toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.reinterpretAsFormat(QImage::Format_RGB32);
        const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/calibration/gl");
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
        return image;
    }

    // A module with a test engine of one camera (serial kSerial, colour
    // (0, 1, 0.5)) and a device of the same serial.
    template <class Module, class Engine, class Camera, class Lens>
    Engine& MakeEngine(Module& module, const Lens& lens) {
        auto engine = std::make_unique<Engine>(&module.Holder().settings);
        Engine& e = *engine;
        auto camera = std::make_unique<Camera>(kSerial, 1, lens);
        e.AddCalibrationCamera(std::move(camera));
        e.Camera(0).colour[0] = 0, e.Camera(0).colour[1] = 1, e.Camera(0).colour[2] = 0.5f;
        module.Holder().engine = std::move(engine);
        return e;
    }

    QOffscreenSurface mSurface;
    QOpenGLContext mContext;
    std::unique_ptr<QOpenGLFramebufferObject> mTarget;
    TarvexTest::AppTestCamera mDevice{kSerial, 4, false, kWidth, kHeight};
    TarvexTest::AppTestCamera mOtherDevice{kSerial + 1, 4, false, kWidth, kHeight};
};

TEST_F(CalibrationDrawingTest, WandingOverlayDrawsEachValidSampleAndTheStationarySquares) {
    cModuleVexoCalibration module;
    module.Holder().settings.stationaryMarkers = 1;
    TestEngine& engine = MakeEngine<cModuleVexoCalibration, TestEngine, cCalibrationCamera>(
        module, Lens640<cLensRecord>(320, 240, 0.0));
    engine.SetState(kStateWanding);
    auto& camera = engine.Camera(0);
    camera.AddRawSample(Sample(100, 100, 300, 100, true), 30000);
    camera.AddRawSample(Sample(100, 300, 300, 300, false), 30000);  // invalid: not drawn
    camera.AddRawSample(Sample(400, 350, 600, 350, true, 0.5f), 30000);
    // A reflection that stays put for three seconds becomes stationary.
    for (int t = 0; t < 4; ++t) {
        camera.stationaryPoints.BeginFrame(t);
        camera.stationaryPoints.Observe(500, 150);
        camera.stationaryPoints.EndFrame();
    }
    ASSERT_TRUE(camera.stationaryPoints.IsNearActivePoint(500, 150));

    ImagePixels();
    module.DrawCameraView(&mDevice, nullptr);
    const QImage image = Picture("calibration-wanding-overlay");
    // The line runs from the camera's colour at the first end to white at the
    // second; the half-weight sample at alpha 0.25.
    EXPECT_TRUE(Near(image, 102, 100, CameraColour(1.0)));
    EXPECT_TRUE(Near(image, 298, 100, [](QColor c) { return c.red() > 200 && c.green() > 220; }));
    EXPECT_TRUE(Near(image, 402, 350, CameraColour(0.25)));
    EXPECT_TRUE(Near(image, 200, 300, Black, 0));
    // The square outline, 20 pixels wide, in (1, 0.2, 0.2) at alpha 0.7.
    const auto red = [](QColor c) { return std::abs(c.red() - 178) < 25 && c.green() < 60 && c.blue() < 60; };
    EXPECT_TRUE(Near(image, 490, 150, red));
    EXPECT_TRUE(Near(image, 510, 145, red));
    EXPECT_TRUE(Near(image, 500, 140, red));
    EXPECT_TRUE(Near(image, 500, 150, Black, 0));

    // Blocking off: no squares. A camera the engine does not know: nothing.
    module.Holder().settings.stationaryMarkers = 0;
    Clear();
    module.DrawCameraView(&mDevice, nullptr);
    EXPECT_TRUE(Near(Picture("calibration-wanding-overlay-unblocked"), 490, 150, Black, 0));
    Clear();
    module.DrawCameraView(&mOtherDevice, nullptr);
    EXPECT_TRUE(Nothing(Picture("calibration-overlay-other-camera")));
}

TEST(CalibrationDrawingCopy, WandingOverlayThinsToAboutTwentyThousandLines) {
    struct Case {
        int cameras, samples, step;
    };
    for (const Case& c : {Case{8, 3000, 1}, Case{20, 30000, 30}, Case{2, 25000, 2}, Case{0, 0, 1}})
        EXPECT_EQ(WandingOverlayStep(c.cameras, c.samples), c.step) << c.cameras << " x " << c.samples;

    // Two cameras of 25000 samples: every 2nd of the first camera's list.
    cCalibrationSettings settings;
    cWandCalibrationEngine engine(&settings);
    for (int i = 0; i < 2; ++i)
        engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera>(10 + i, i + 1, cLensRecord{}));
    for (int f = 0; f < 25000; ++f)
        for (int i = 0; i < 2; ++i) engine.Camera(i).AddRawSample(Sample(f % 640, 1, 2, 3, f % 4 != 1), 30000);
    // Visited: 0, 2, 4, ...; f % 4 == 1 never visited, so all 12500 drawn.
    EXPECT_EQ(CalibrationDrawingCopy::CameraOverlay(engine, 10, false).samples.size(), 12500u);
    // Selected samples take the raw list's place.
    for (int f = 0; f < 10; ++f) engine.Camera(0).AddSelectedSample(Sample(5, 5, 6, 6, true), 1000);
    EXPECT_EQ(CalibrationDrawingCopy::CameraOverlay(engine, 10, false).samples.size(), 10u);
    EXPECT_FALSE(CalibrationDrawingCopy::CameraOverlay(engine, 99, false).found);
}

TEST(CalibrationDrawingCopy, DistortionGridOfA640By480Image) {
    const cDistortionGrid grid = DistortionGridPositions(Lens640<cLensRecord>(320, 240, 0.0), 640, 480);
    ASSERT_EQ(grid.xs.size(), 13u);
    ASSERT_EQ(grid.ys.size(), 9u);
    EXPECT_NEAR(grid.xs.front(), 0.0f, 1e-3f);
    EXPECT_NEAR(grid.xs[1], 53.333f, 1e-2f);
    EXPECT_NEAR(grid.xs.back(), 640.0f, 1e-2f);
    EXPECT_NEAR(grid.ys.front(), 26.667f, 1e-2f);
    EXPECT_NEAR(grid.ys[1], 80.0f, 1e-2f);
    EXPECT_NEAR(grid.ys.back(), 453.333f, 1e-2f);
    // The principal point shifts the grid with it.
    const cDistortionGrid shifted = DistortionGridPositions(Lens640<cLensRecord>(340, 250, 0.0), 640, 480);
    EXPECT_NEAR(shifted.xs.front(), 20.0f, 1e-3f);
    EXPECT_NEAR(shifted.ys.front(), 36.667f, 1e-2f);
    EXPECT_EQ(shifted.xs.size(), 13u);
}

// The solver overlay with a published camera: zigzags of the published
// residual entries, the crosses and the grid through the lens.
class SolverOverlay : public CalibrationDrawingTest {
protected:
    template <class Module, class Engine, class Camera, class Lens>
    void Run(bool distortsZigzags) {
        Module module;
        auto& settings = module.Holder().settings;
        settings.showSolver = 1;
        settings.showLensDistortion = 0;
        const Lens lens = Lens640<Lens>(340, 250, -0.25);
        Engine& engine = MakeEngine<Module, Engine, Camera>(module, lens);
        engine.SetState(kStateGlobalInitial);
        auto& display = engine.Published();
        display.cameraCount = 1;
        auto& row = display.cameras[0];
        row.valid = 1;
        row.lens = lens;
        // Two entries: projections on y = 200, observations on y = 230.
        const double e[2][4] = {{150, 200, 250, 200}, {350, 200, 450, 200}};
        for (int j = 0; j < 2; ++j) {
            row.residuals[j].projection[0][0] = e[j][0], row.residuals[j].projection[0][1] = e[j][1];
            row.residuals[j].projection[1][0] = e[j][2], row.residuals[j].projection[1][1] = e[j][3];
            row.residuals[j].observed[0][0] = e[j][0], row.residuals[j].observed[0][1] = e[j][1] + 30;
            row.residuals[j].observed[1][0] = e[j][2], row.residuals[j].observed[1][1] = e[j][3] + 30;
        }
        row.residualCount = 2;
        const auto shown = [&](double x, double y) {
            if (distortsZigzags) RadialDisplayMapping(lens, x, y);
            return std::pair<double, double>{x, y};
        };

        ImagePixels();
        module.DrawCameraView(&mDevice, nullptr);
        QImage image = Picture(distortsZigzags ? "calibration-solver-zigzags-2" : "calibration-solver-zigzags");
        auto [px, py] = shown(200, 200);
        EXPECT_TRUE(Near(image, px, py, White));
        auto [ox, oy] = shown(200, 230);
        EXPECT_TRUE(Near(image, ox, oy, CameraColour(1.0)));
        // The closing zig from entry 0's first end to entry 1's second end.
        auto [zx, zy] = shown(300, 230);
        EXPECT_TRUE(Near(image, zx, zy, CameraColour(1.0)));
        EXPECT_TRUE(Near(image, 320, 100, Black, 0));  // no grid yet

        // The lens distortion: white centre cross, camera-colour cross at the
        // principal point, the grid points through the lens at alpha 0.6.
        settings.showLensDistortion = 1;
        Clear();
        row.residualCount = 0;
        module.DrawCameraView(&mDevice, nullptr);
        image = Picture(distortsZigzags ? "calibration-distortion-grid-2" : "calibration-distortion-grid");
        auto [cx1, cy1] = shown(320 + 30, 240);
        EXPECT_TRUE(Near(image, cx1, cy1, White));
        auto [cx2, cy2] = shown(320, 240 - 30);
        EXPECT_TRUE(Near(image, cx2, cy2, White));
        auto [px2, py2] = shown(340 + 15, 250);
        EXPECT_TRUE(Near(image, px2, py2, CameraColour(1.0)));
        const cDistortionGrid grid = DistortionGridPositions(DisplayLensOf(lens), 640, 480);
        for (int k : {1, 2, 10}) {
            double x = grid.xs[k], y = grid.ys[1];
            RadialDisplayMapping(lens, x, y);
            EXPECT_TRUE(Near(image, x, y, CameraColour(0.6))) << "grid point " << k << " at " << x << ", " << y;
            // The undistorted point is off the line where the lens moves it far.
            if (std::hypot(x - grid.xs[k], y - grid.ys[1]) > 4) {
                EXPECT_TRUE(Near(image, grid.xs[k], grid.ys[1], Black, 0)) << "grid point " << k;
            }
        }
        // An invalid published camera draws no crosses and no grid.
        row.valid = 0;
        Clear();
        module.DrawCameraView(&mDevice, nullptr);
        EXPECT_TRUE(Nothing(Picture("calibration-distortion-grid-invalid")));
        // Solver visualisations hidden: nothing at all.
        row.valid = 1;
        row.residualCount = 2;
        settings.showSolver = 0;
        Clear();
        module.DrawCameraView(&mDevice, nullptr);
        EXPECT_TRUE(Nothing(Picture("calibration-solver-hidden")));
    }
    template <class Lens>
    static cLensRecord DisplayLensOf(const Lens& lens) {
        return CalibrationDrawingCopy::DisplayLens(lens);
    }
};

TEST_F(SolverOverlay, ZigzagsCrossesAndGridAtTheirPixels) {
    {
        SCOPED_TRACE("first variant");
        Run<cModuleVexoCalibration, TestEngine, cCalibrationCamera, cLensRecord>(false);
    }
    {
        SCOPED_TRACE("second variant: every image point through the lens");
        Clear();
        Run<cModuleVexoCalibration2, TestEngine2, cCalibrationCamera2, cLensModel>(true);
    }
}

TEST(CalibrationDrawingColours, ResidualAndWandErrorScales) {
    struct Case {
        const char* name;
        cColour4f colour, expected;
    };
    const float a180 = 180.0f / 255.0f;
    const Case cases[] = {
        {"residual at 0", ResidualColour(0.0, 6.0), {0, 0, 1, a180}},
        {"residual at the scale", ResidualColour(0.006, 6.0), {1, 0, 0, 1}},
        {"residual beyond the scale", ResidualColour(0.05, 6.0), {1, 0, 0, 1}},
        {"wand error at 0", WandErrorColour(0.0, 8.0), {0, 0, 1, a180}},
        {"wand error at the scale", WandErrorColour(0.008, 8.0), {1, 100.0f / 255, 30.0f / 255, a180}},
        {"wand error beyond the scale", WandErrorColour(0.0081, 8.0), {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.colour.r, c.expected.r, 0.01f) << c.name;
        EXPECT_NEAR(c.colour.g, c.expected.g, 0.01f) << c.name;
        EXPECT_NEAR(c.colour.b, c.expected.b, 0.01f) << c.name;
        EXPECT_NEAR(c.colour.a, c.expected.a, 0.01f) << c.name;
    }
}

TEST_F(CalibrationDrawingTest, PublishedGlyphsTrialsAndProjectionErrorsIn3D) {
    cModuleVexoCalibration module;
    auto& settings = module.Holder().settings;
    settings.showSolver = settings.showCameras = settings.showProjectionError = 1;
    settings.applyResult = 0;
    settings.wandErrorScale = 8.0;
    TestEngine& engine = MakeEngine<cModuleVexoCalibration, TestEngine, cCalibrationCamera>(
        module, Lens640<cLensRecord>(320, 240, 0.0));
    engine.SetState(kStateGlobalPhase2);
    auto& display = engine.Published();
    display.cameraCount = 1;
    auto& row = display.cameras[0];
    // A camera at (-0.8, 0.4, 1) turned a quarter about z (camera x to world y).
    const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    row.position[0] = -0.8, row.position[1] = 0.4, row.position[2] = 1.0;
    std::copy(R, R + 9, row.orientation);
    row.trialCount = 1;
    row.trials[0][0] = 0.3f, row.trials[0][1] = -0.9f, row.trials[0][2] = 0.0f;
    // A wand beyond the scale (opaque red line) and one within it.
    display.wandPointCount = 2;
    auto& bad = display.wandPoints[0];
    bad.first[0] = 0.2f, bad.first[1] = 0.5f, bad.second[0] = 1.0f, bad.second[1] = 0.5f;
    bad.wandError = 0.02f;
    auto& good = display.wandPoints[1];
    good.first[0] = 0.2f, good.first[1] = -0.6f, good.second[0] = 1.0f, good.second[1] = -0.6f;
    good.wandError = 0.0f;

    TopView();
    module.DrawGL3D();
    const QImage image = Picture("calibration-3d-solving");
    cGlyphPose pose = CalibrationDrawingCopy::PublishedPose(row);
    const auto corners = CameraGlyphCorners(pose);
    // Apex at position + R (0, 0, 0.128); a base corner at position + R
    // (0.08, 0.06, -0.032) = (-0.86, 0.48, ...).
    EXPECT_NEAR(corners[0][2], 1.128f, 1e-5f);
    EXPECT_NEAR(corners[3][0], -0.86f, 1e-5f);
    EXPECT_NEAR(corners[3][1], 0.48f, 1e-5f);
    EXPECT_TRUE(Near(image, TopViewX(corners[3][0]), TopViewY(corners[3][1]), White));
    EXPECT_TRUE(Near(image, TopViewX(corners[1][0]), TopViewY(corners[1][1]), White));
    // The glyph's base is 0.16 m along world y and 0.12 m along x: nothing
    // drawn beyond its base rectangle.
    EXPECT_TRUE(Near(image, TopViewX(-0.8f), TopViewY(0.4f + 0.12f), Black, 0));
    // The pose trial at position + trial (0.1 of purple, alpha 0.1).
    EXPECT_TRUE(Near(image, TopViewX(-0.5f), TopViewY(-0.5f), [](QColor c) {
        return c.red() > 5 && c.red() < 40 && c.green() < 5 && c.blue() > 10 && c.blue() < 45;
    }));
    // The red line between the bad wand's ends; blended orange-blue on the good one.
    EXPECT_TRUE(Near(image, TopViewX(0.6f), TopViewY(0.5f),
                     [](QColor c) { return c.red() > 240 && c.green() < 15 && c.blue() < 15; }));
    const cColour4f goodColour = WandErrorColour(0.0, 8.0);
    EXPECT_TRUE(Near(image, TopViewX(0.6f), TopViewY(-0.6f), [&](QColor c) {
        return std::abs(c.blue() - 255 * goodColour.b * goodColour.a) < 20 && c.red() < 20;
    }));
    // The marker glyph at each end, in the residual colour of a zero gap.
    EXPECT_TRUE(Near(image, TopViewX(0.2f + 0.01f), TopViewY(0.5f), [](QColor c) { return c.blue() > 100; }));

    // Continuous apply: the drawing asks, the next tick applies.
    EXPECT_FALSE(module.Holder().applyRequested.load());
    settings.applyResult = 1;
    module.DrawGL3D();
    EXPECT_TRUE(module.Holder().applyRequested.load());
    module.UpdateUI();
    EXPECT_FALSE(module.Holder().applyRequested.load());

    // State 9 draws nothing of the solver.
    settings.applyResult = 0;
    engine.SetState(kStateError);
    Clear();
    module.DrawGL3D();
    EXPECT_TRUE(Nothing(Picture("calibration-3d-error")));
}

TEST_F(CalibrationDrawingTest, WandingTrailsFadeAndLiveGlyphsIn3D) {
    cModuleVexoCalibration2 module;
    auto& settings = module.Holder().settings;
    settings.showSolver = 1;
    settings.showWandingProjection = 1;
    TestEngine2& engine = MakeEngine<cModuleVexoCalibration2, TestEngine2, cCalibrationCamera2>(
        module, Lens640<cLensModel>(320, 240, 0.0));
    engine.SetState(kStateWanding);
    auto& camera = engine.Camera(0);
    camera.position = Eigen::Vector3d(0.9, 0.6, 0.5);
    // 1200 samples: only the newest 1000 are walked; the newest is opaque.
    for (int f = 0; f < 1200; ++f) {
        auto s = Sample(0, 0, 1, 1, true);
        const double y = -0.8 + 0.001 * f;
        s->marker[0] = Eigen::Vector3d(-1.2, y, 0);
        s->marker[2] = Eigen::Vector3d(-0.2, y, 0);
        camera.AddRawSample(std::move(s), 30000);
    }
    const cScene3D scene = CalibrationDrawingCopy::Scene3D(engine);
    ASSERT_EQ(scene.trails.size(), 1000u);
    EXPECT_FLOAT_EQ(scene.trails.front().colourA.a, 1.0f);
    EXPECT_FLOAT_EQ(scene.trails.back().colourA.a, 0.001f);
    EXPECT_NEAR(scene.trails.back().a[1], -0.8f + 0.001f * 200, 1e-5f);
    ASSERT_EQ(scene.liveCameras.size(), 1u);

    TopView();
    module.DrawGL3D();
    const QImage image = Picture("calibration-3d-wanding");
    // The newest line: the camera's colour at its first end, white at its second.
    EXPECT_TRUE(Near(image, TopViewX(-1.19f), TopViewY(0.399f), CameraColour(1.0)));
    EXPECT_TRUE(Near(image, TopViewX(-0.21f), TopViewY(0.399f), White));
    // The oldest walked lines are nearly transparent; older ones are not drawn.
    EXPECT_TRUE(Near(image, TopViewX(-0.7f), TopViewY(-0.79f), Black, 0));
    const auto corners = CameraGlyphCorners(CalibrationDrawingCopy::LivePose(camera));
    EXPECT_TRUE(Near(image, TopViewX(corners[2][0]), TopViewY(corners[2][1]), White));

    // Triangulated wand points replace the trails; the glyphs stay.
    auto first = std::make_unique<cWandPoint>();
    first->mean = Eigen::Vector3d(0.2, -0.8, 0);
    first->pairRatio = 1.0f;
    auto second = std::make_unique<cWandPoint>();
    second->mean = Eigen::Vector3d(1.2, -0.8, 0);
    second->end = kSecondEnd;
    engine.AppendWandPoint(std::move(first));
    engine.AppendWandPoint(std::move(second));
    Clear();
    module.DrawGL3D();
    const QImage points = Picture("calibration-3d-wand-points");
    EXPECT_TRUE(Near(points, TopViewX(0.7f), TopViewY(-0.8f),
                     [](QColor c) { return std::abs(c.red() - 76) < 15 && c.blue() > 240; }));
    EXPECT_TRUE(Near(points, TopViewX(1.2f), TopViewY(-0.8f), White));  // the sphere
    EXPECT_TRUE(Near(points, TopViewX(-0.7f), TopViewY(0.399f), Black, 0));
    EXPECT_TRUE(Near(points, TopViewX(corners[2][0]), TopViewY(corners[2][1]), White));
}

}  // namespace
