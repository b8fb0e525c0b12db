/*
 * Checks the drawings behind the command icons, from the SVG file found by CommandIconPath to the
 * pixels that CommandIcon delivers. One icon is compared at two densities and in its disabled
 * state, every drawing found by trying ids is validated, and a sheet of them all is saved as a
 * picture for viewing.
 */
#include "ui/widgets/CommandIcons.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TestPaths.h"

namespace {

// Pixels that are drawn (not transparent) in an image.
int DrawnPixels(const QImage& image) {
    // Alpha of 32 or less counts as clear, so the faint fringe of smoothed edges is left out. Each
    // comparison adds 0 or 1.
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
    // Twice the side is four times the area, 1600 pixels against 400; asking for more than three
    // times leaves slack for the edges.
    EXPECT_GT(DrawnPixels(dense), 3 * DrawnPixels(normal));
    for (const QImage* image : {&normal, &dense}) EXPECT_EQ(qAlpha(image->pixel(0, 0)), 0);
    // A disabled command keeps its shape, fainter.
    const QImage disabled = icon.pixmap(QSize(20, 20), 1.0, QIcon::Disabled).toImage();
    EXPECT_GT(DrawnPixels(disabled), 0);
    int brighter = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) brighter += qAlpha(disabled.pixel(x, y)) > qAlpha(normal.pixel(x, y));
    // No pixel of the disabled icon may be more opaque than in the normal one.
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
        // Most ids have no drawing; the scan finds the existing ones without a list to maintain.
        if (!QFile::exists(path)) continue;
        ++count;
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid()) << id;
        EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 24, 24)) << id;
    }
    // Keeps the test from passing when the scan finds few drawings or none.
    EXPECT_GE(count, 45);
}

// A sheet of every icon at the toolbars' sizes and at twice them, on the
// toolbar's colour, for a look (build/<preset>/screenshots/widgets/).
TEST(CommandIcons, SheetAtBothDensities) {
    std::vector<int> ids;
    for (int id = 0; id < 70000; ++id)
        if (QFile::exists(CommandIconPath(id))) ids.push_back(id);
    const int columns = 12, cell = 48;
    // Normal icons fill the left half and dense ones the right. The row count rounds up: 45 icons
    // give (45 + 11) / 12 = 4 rows, 192 pixels high.
    QImage sheet(columns * cell * 2, int((ids.size() + columns - 1) / columns) * cell, QImage::Format_RGB32);
    sheet.fill(QColor(47, 47, 47));
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int x = int(i % columns) * cell, y = int(i / columns) * cell;
        const QIcon icon = CommandIcon(ids[i], 20);
        // Centred in the cell: (48 - 20) / 2 = 14, and for the 40 pixel icon (48 - 40) / 2 = 4.
        painter.drawPixmap(x + 14, y + 14, icon.pixmap(QSize(20, 20), 1.0));
        QPixmap dense = icon.pixmap(QSize(20, 20), 2.0);
        // Otherwise the painter would draw the 40 pixels at a size of 20.
        dense.setDevicePixelRatio(1.0);
        painter.drawPixmap(columns * cell + x + 4, y + 4, dense);
    }
    painter.end();
    const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/widgets");
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/command-icons.png")));
}

}  // namespace
