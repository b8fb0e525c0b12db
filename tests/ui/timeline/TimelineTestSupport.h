/*
 * Sends made-up input straight to a widget and checks pixels of images taken from it. Press, Move,
 * Release and DoubleClick all go through Mouse(), and sendEvent() runs the handlers before it
 * returns, so a test can check the widget right after a call. A drag is a Press, one or more Moves
 * and a Release.
 */
#pragma once

// Shared pieces of the timeline's tests: synthetic mouse and key input,
// pixel reads and screenshots into <build>/screenshots/timeline/.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include "tests/support/TestPaths.h"

namespace TimelineTest {

inline void Mouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(p), QPointF(w.mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}
// Qt counts the pressed button among those held during a press, and no longer counts it in the
// release.
inline void Press(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonPress, p, b, b);
}
inline void Move(QWidget& w, QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
    Mouse(w, QEvent::MouseMove, p, Qt::NoButton, held);
}
inline void Release(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}
// Sends the double-click event alone, without the press and release that a real mouse gives before
// it.
inline void DoubleClick(QWidget& w, QPoint p) {
    Mouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
}
inline void Key(QWidget& w, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

inline QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// The limit is inclusive and applies to each channel, and alpha is ignored: with tolerance 3, red
// 100 matches 103 but not 104.
inline ::testing::AssertionResult Near(const QColor& actual, const QColor& expected, int tolerance = 3) {
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.red() << ", " << actual.green() << ", " << actual.blue()
                                         << ") is not near (" << expected.red() << ", " << expected.green() << ", "
                                         << expected.blue() << ")";
}

inline void SaveScreenshot(const QImage& image, const QString& name) {
    const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/timeline");
    QDir().mkpath(folder);
    // A failed write marks the test as failed but lets it run on.
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

}  // namespace TimelineTest
