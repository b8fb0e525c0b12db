#pragma once

// Pixel probes of rendered widgets and painters, and the screenshots a person
// looks at.

#include <QColor>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include "tests/support/TestPaths.h"

namespace WidgetProbe {

// The widget as it is drawn now, one image pixel per widget pixel.
inline QImage Grab(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// An image of `size` filled with `background` after `paint` drew into it.
inline QImage Paint(const QSize& size, const QColor& background, const std::function<void(QPainter&)>& paint) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

inline std::string Describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

inline ::testing::AssertionResult PixelIs(const QImage& image, int x, int y, const QColor& expected) {
    if (!image.rect().contains(x, y)) {
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the "
                                             << image.width() << " x " << image.height() << " image";
    }
    const QColor actual = image.pixelColor(x, y);
    if (actual.rgb() == expected.rgb()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << Describe(actual)
                                         << ", expected " << Describe(expected);
}

// Writes `image` as <name>.png into the build's screenshot folder.
inline QString SaveScreenshot(const QImage& image, const QString& name) {
    QDir().mkpath(TarvexTest::TestOutputDir());
    const QString path = TarvexTest::TestOutputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

// A square icon of one solid colour.
inline QIcon SolidIcon(const QColor& color, int side = 16) {
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Clicks the middle of a header section, as the user does.
inline void ClickHeaderSection(QHeaderView& header, int section) {
    const QPointF at(header.sectionViewportPosition(section) + header.sectionSize(section) / 2, header.height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, header.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, header.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header.viewport(), &release);
}

}  // namespace WidgetProbe
