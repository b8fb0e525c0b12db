#pragma once

// Helpers of the renderer's tests: pixel probes of a view's framebuffer, the
// GL error check after a frame, and screenshots into the build folder.

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

class CDXView;
class QWidget;

// Colour channels 0..255 of a pixel (x, y from the top left).
struct Rgba {
    int r, g, b, a;
};
Rgba PixelAt(const QImage& frame, int x, int y);

// True when every channel is within `tolerance` of the expected one.
testing::AssertionResult ColourNear(const QImage& frame, int x, int y, Rgba expected, int tolerance = 2);

// No GL error is pending on any view's context nor on the engine's.
testing::AssertionResult NoGLErrors();

// Writes the widget's window (or the view's frame) as
// <build>/screenshots/render/<name>.png for a person to look at.
void SaveScreenshot(QWidget* window, const QString& name);
void SaveFrame(const QImage& frame, const QString& name);
