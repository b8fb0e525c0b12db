/*
 * Draws lines and gradients into small white images and probes single pixels at and just beyond
 * their ends, where an error of one pixel would show. Blend is checked on its returned colours
 * alone.
 */
#include "ui/widgets/ZelPaint.h"

#include "tests/ui/widgets/WidgetProbe.h"

#include <gtest/gtest.h>

namespace {

using WidgetProbe::PixelIs;

// The start pixel is drawn and the end pixel is not, so swapping the ends moves the line by one
// pixel: 2 to 6 covers 2..5, and 6 to 2 covers 6..3.
TEST(ZelPaint, LinesLeaveOutTheirEndPixelInEitherDirection) {
    const QImage image = WidgetProbe::Paint(QSize(20, 20), Qt::white, [](QPainter& p) {
        ZelPaint::Line(p, 2, 1, 6, 1, Qt::black);    // x 2..5
        ZelPaint::Line(p, 6, 3, 2, 3, Qt::black);    // x 6..3
        ZelPaint::Line(p, 10, 2, 10, 6, Qt::black);  // y 2..5
        ZelPaint::Line(p, 12, 6, 12, 2, Qt::black);  // y 6..3
    });
    EXPECT_TRUE(PixelIs(image, 2, 1, Qt::black));
    EXPECT_TRUE(PixelIs(image, 5, 1, Qt::black));
    EXPECT_TRUE(PixelIs(image, 6, 1, Qt::white));
    EXPECT_TRUE(PixelIs(image, 6, 3, Qt::black));
    EXPECT_TRUE(PixelIs(image, 3, 3, Qt::black));
    EXPECT_TRUE(PixelIs(image, 2, 3, Qt::white));
    EXPECT_TRUE(PixelIs(image, 10, 5, Qt::black));
    EXPECT_TRUE(PixelIs(image, 10, 6, Qt::white));
    EXPECT_TRUE(PixelIs(image, 12, 6, Qt::black));
    EXPECT_TRUE(PixelIs(image, 12, 3, Qt::black));
    EXPECT_TRUE(PixelIs(image, 12, 2, Qt::white));
}

TEST(ZelPaint, GradientsStartAndEndExactlyOnTheirColours) {
    const QColor from(90, 90, 90);
    const QColor to(60, 60, 60);
    const QImage image = WidgetProbe::Paint(QSize(40, 40), Qt::white, [&](QPainter& p) {
        ZelPaint::Gradient(p, QRect(0, 0, 10, 24), from, to, true);
        ZelPaint::Gradient(p, QRect(20, 0, 17, 5), from, to, false);
        ZelPaint::Gradient(p, QRect(0, 30, 8, 1), from, to, true);  // a single row: the first colour
    });
    EXPECT_TRUE(PixelIs(image, 5, 0, from));
    EXPECT_TRUE(PixelIs(image, 5, 23, to));
    // The rectangle has rows 0 to 23, so row 24 must stay untouched.
    EXPECT_TRUE(PixelIs(image, 5, 24, Qt::white));
    const int middle = image.pixelColor(5, 12).red();
    EXPECT_GT(middle, 60);
    EXPECT_LT(middle, 90);
    EXPECT_TRUE(PixelIs(image, 20, 2, from));
    // x 20 with a width of 17 ends on pixel 36.
    EXPECT_TRUE(PixelIs(image, 36, 2, to));
    EXPECT_TRUE(PixelIs(image, 4, 30, from));
}

TEST(ZelPaint, BlendRoundsEachChannel) {
    EXPECT_EQ(ZelPaint::Blend(QColor(60, 60, 60), QColor(150, 150, 150), 50), QColor(105, 105, 105));
    // The percentage is the first colour's share. Red is 255 x 0.25 = 63.75, rounded to 64; green
    // is 10 x 0.75 = 7.5, rounded up to 8; blue is 255 x 0.75 = 191.25, rounded to 191.
    EXPECT_EQ(ZelPaint::Blend(QColor(0, 10, 255), QColor(255, 0, 0), 75), QColor(64, 8, 191));
}

}  // namespace
