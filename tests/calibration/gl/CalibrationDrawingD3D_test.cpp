// The first calibration module's drawing in the renderer's 3-D view: the
// published camera glyph in wireframe and a wand line beyond the error scale
// in opaque red, probed where the view's camera projects them.

#include "calibration/CalibrationDrawing.h"
#include "calibration/CalibrationDrawingCopy.h"
#include "calibration/cCalibrationModule.h"
#include "render/CDXEngine.h"
#include "render/CRenderable.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// Gives the test write access to the results a solve would publish, so it can place a camera and a
// wand by hand without running the solver.
class PublishedEngine : public cWandCalibrationEngine {
public:
    using cWandCalibrationEngine::cWandCalibrationEngine;
    cCalibrationDisplay& Published() { return *mDisplay; }
};

class CalibrationInThe3DView : public ::testing::Test, public RenderFixture {};

TEST_F(CalibrationInThe3DView, GlyphsAndProjectionErrorsThroughTheEngine) {
    cModuleVexoCalibration module;
    auto& settings = module.Holder().settings;
    settings.showSolver = settings.showCameras = settings.showProjectionError = 1;
    // With 1, drawing the solver's scene would also raise the holder's applyRequested.
    settings.applyResult = 0;
    // The references e and d outlive the std::move below: only the pointer changes hands, the
    // engine itself stays where it is.
    auto published = std::make_unique<PublishedEngine>(&settings);
    PublishedEngine& e = *published;
    e.SetState(kStateGlobalPhase2);
    cCalibrationDisplay& d = e.Published();
    d.cameraCount = 1;
    d.cameras[0].position[0] = -0.6, d.cameras[0].position[1] = 1.2;
    // Identity keeps the glyph's axes on the world's: the base corner at offset (0.08, 0.06,
    // -0.032) lands at (-0.52, 1.26, -0.032).
    const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(R, R + 9, d.cameras[0].orientation);
    d.wandPointCount = 1;
    d.wandPoints[0].first[0] = 0.1f, d.wandPoints[0].first[1] = 0.8f;
    d.wandPoints[0].second[0] = 0.9f, d.wandPoints[0].second[1] = 0.8f;
    d.wandPoints[0].wandError = 0.05f;  // beyond the 8 mm scale
    module.Holder().engine = std::move(published);
    const auto corners = CameraGlyphCorners(CalibrationDrawingCopy::PublishedPose(d.cameras[0]));

    // Captured by reference, so that the Reset between the two frames acts on the module being
    // drawn.
    app.renderables.push_back([&module] { return new ModuleRenderable<cModuleVexoCalibration>(module); });
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    CDXView* view = AddView(0, 0, 400, 220, false);
    // Looks along +z from 3 m in front of the wand's plane, so the glyph's base, at z = -0.032, is
    // nearer than its apex.
    const float eye[3] = {0, 1, -3}, target[3] = {0, 1, 0}, up[3] = {0, 1, 0};
    view->SetLookAt(eye, target, up);
    view->Camera().SetViewportSize(view->Width(), view->Height());
    auto render = [&] {
        engine->OnFrameMove(0);
        engine->Render();
        return view->ReadFrame();
    };
    auto pixelOf = [&](const cPoint3f& p) {
        float pixel[2];
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which this lambda cannot
        // do.
        EXPECT_TRUE(view->Camera().WorldToScreen(pixel, p.data()));
        return QPoint(static_cast<int>(std::lround(pixel[0])), static_cast<int>(std::lround(pixel[1])));
    };
    // Searches 3 x 3 pixels to absorb rounding and line placement. Nothing clips here, so p must
    // lie at least one pixel inside the frame.
    const auto near = [](const QImage& frame, QPoint p, auto wanted) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (wanted(QColor(frame.pixel(p.x() + dx, p.y() + dy)))) return true;
        return false;
    };
    const QImage drawn = render();
    SaveFrame(drawn, "calibration-3d-renderer");
    EXPECT_TRUE(NoGLErrors());
    // From here on e and d must not be used; corners is a copy taken earlier.
    module.Holder().Reset();  // no engine: nothing drawn
    const QImage without = render();

    const auto red = [](QColor c) { return c.red() > 230 && c.green() < 30 && c.blue() < 30; };
    // Halfway between the ends at x = 0.1 and 0.9, clear of anything drawn at the ends themselves.
    const QPoint middle = pixelOf({0.5f, 0.8f, 0.0f});
    EXPECT_TRUE(near(drawn, middle, red));
    EXPECT_FALSE(near(without, middle, red));
    const auto white = [](QColor c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; };
    for (int k : {1, 3}) {
        EXPECT_TRUE(near(drawn, pixelOf(corners[k]), white)) << "corner " << k;
        EXPECT_FALSE(near(without, pixelOf(corners[k]), white)) << "corner " << k;
    }
    // Wireframe: the inside of the glyph's base stays as it was.
    const QPoint inside = pixelOf({-0.6f, 1.2f, -0.032f});
    // Comparing with the empty frame spares the test from knowing the background colour.
    EXPECT_EQ(drawn.pixel(inside), without.pixel(inside));
}

}  // namespace
