#include "ui/widgets/CommandIcons.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

// Pixels that are drawn (not transparent) in an image.
int DrawnPixels(const QImage& image) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 32;
    return drawn;
}

TEST(CommandIcons, AreDrawnAtTheirSizeAndAtTwiceItFromTheirDrawing) {
    const QIcon icon = CommandIcon(57600, 20);
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(QSize(20, 20), 1.0).toImage();
    const QImage dense = icon.pixmap(QSize(20, 20), 2.0).toImage();
    EXPECT_EQ(normal.size(), QSize(20, 20));
    EXPECT_EQ(dense.size(), QSize(40, 40));
    // The same drawing at both densities, not a letter on a tile: the corners stay clear.
    EXPECT_GT(DrawnPixels(normal), 20);
    EXPECT_GT(DrawnPixels(dense), 3 * DrawnPixels(normal));
    for (const QImage* image : {&normal, &dense}) EXPECT_EQ(qAlpha(image->pixel(0, 0)), 0);
    // A disabled command keeps its shape, fainter.
    const QImage disabled = icon.pixmap(QSize(20, 20), 1.0, QIcon::Disabled).toImage();
    EXPECT_GT(DrawnPixels(disabled), 0);
    int brighter = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) brighter += qAlpha(disabled.pixel(x, y)) > qAlpha(normal.pixel(x, y));
    EXPECT_EQ(brighter, 0);
}

TEST(CommandIcons, ACommandWithoutADrawingHasNoIcon) {
    EXPECT_TRUE(CommandIcon(1, 16).isNull());
    EXPECT_FALSE(QFile::exists(CommandIconPath(1)));
}

TEST(CommandIcons, EveryDrawingIsValidSvgOfTheSameSquareGrid) {
    int count = 0;
    for (int id = 0; id < 70000; ++id) {
        const QString path = CommandIconPath(id);
        if (!QFile::exists(path)) continue;
        ++count;
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid()) << id;
        EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 24, 24)) << id;
    }
    EXPECT_GE(count, 45);
}

}  // namespace
