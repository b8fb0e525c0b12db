/*
 * Reads pixels back from rendered frames, compares them with expected colours, and collects
 * pending GL errors from the engine's contexts. The probes work on a QImage already taken, so they
 * need no GL context, whereas the error check makes one context after another current. Both saving
 * functions build their path through the same helper, which creates the folder first.
 */
#include "tests/support/render/GLProbe.h"

#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CDXViewWidget.h"
#include "render/GL.h"

#include <QDir>
#include <QOpenGLContext>
#include <QWidget>

#include <cstdlib>
#include "tests/support/TestPaths.h"

Rgba PixelAt(const QImage& frame, int x, int y) {
    const QColor c = frame.pixelColor(x, y);
    return {c.red(), c.green(), c.blue(), c.alpha()};
}

// Alpha is not compared. With an expected red of 100 and a tolerance of 2, reds from 98 to 102
// pass.
testing::AssertionResult ColourNear(const QImage& frame, int x, int y, Rgba expected, int tolerance) {
    // Bounds come first because PixelAt does no check of its own.
    if (frame.isNull() || x < 0 || y < 0 || x >= frame.width() || y >= frame.height())
        return testing::AssertionFailure() << "no pixel (" << x << ", " << y << ")";
    const Rgba got = PixelAt(frame, x, y);
    const bool near = std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
                      std::abs(got.b - expected.b) <= tolerance;
    if (near) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", "
                                       << got.b << "), expected (" << expected.r << ", " << expected.g << ", "
                                       << expected.b << ") within " << tolerance;
}

// Without an engine there is nothing to check, so the result is success. Otherwise the current
// context may differ afterwards, so a caller that goes on drawing must make its own current again.
testing::AssertionResult NoGLErrors() {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return testing::AssertionSuccess();
    auto check = [](const char* where) -> testing::AssertionResult {
        // glGetError reports the current context's error and clears it, so a second call would not
        // see the same one.
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "GL error 0x" << std::hex << error << " on " << where;
    };
    for (int i = 0; i < engine->Views().GetSize(); ++i) {
        CDXView* view = engine->Views()[i];
        // A view without a window or an initialised context has no GL state to ask.
        if (view->Window() == nullptr || view->Window()->context() == nullptr) continue;
        view->Window()->makeCurrent();
        if (auto result = check("a view's context"); !result) return result;
    }
    if (engine->MakeDeviceCurrent())
        if (auto result = check("the engine's context"); !result) return result;
    return testing::AssertionSuccess();
}

static QString ScreenshotPath(const QString& name) {
    const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/render");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

void SaveScreenshot(QWidget* window, const QString& name) { window->grab().save(ScreenshotPath(name)); }

void SaveFrame(const QImage& frame, const QString& name) { frame.save(ScreenshotPath(name)); }
