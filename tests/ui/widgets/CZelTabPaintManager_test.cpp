/*
 * Checks the painting of pane tabs: the header with its selected tab, the frame lines around the
 * client area, and the sizes and colours that depend on the button height. A helper draws two
 * fixed tabs into a white image, and the tests vary the selection, image size and manager settings
 * before reading pixels back. Positions are worked out from the item's edges, with right and
 * bottom taken as exclusive, so a change to the helper's rectangles shifts most of the expected
 * values.
 */
#include "ui/widgets/CZelTabPaintManager.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelCustomCommandBarTheme.h"
#include "ui/widgets/ZelColors.h"

#include <gtest/gtest.h>

namespace {

using WidgetProbe::PixelIs;

// Two tabs in a 24-pixel header, the second (x 100..199) selected unless told otherwise.
QImage DrawHeader(const CZelTabPaintManager& manager, int selected, QSize size = QSize(220, 24),
                  int header = 24) {
    return WidgetProbe::Paint(size, Qt::white, [&](QPainter& p) {
        // The tabs end at x 199, which leaves 20 columns of bare header at the default width of
        // 220. With the default height the header fills the image, so no client area remains to be
        // framed.
        const CZelTabPaintManager::Tab tabs[] = {{QRect(0, 0, 100, 24), nullptr, QString()},
                                                 {QRect(100, 0, 100, 24), nullptr, QString()}};
        manager.DrawTabControl(p, QRect(QPoint(0, 0), size), header, tabs, 2, selected);
    });
}

TEST(PaneTabs, SelectedTabIsARoundedBlackFaceWithItsLineAndShadedPixels) {
    CZelTabPaintManager manager;
    const QImage image = DrawHeader(manager, 1);
    // Item (left 100, top 0, right 200, bottom 24).
    EXPECT_TRUE(PixelIs(image, 150, 12, ZelColors::Black));
    // At mid-height the face spans x 101 to 198, which leaves one header-coloured column on either
    // side of it within the item.
    EXPECT_TRUE(PixelIs(image, 102, 12, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 198, 12, ZelColors::Black));    // right - 2: the last column of the face
    EXPECT_TRUE(PixelIs(image, 199, 12, ZelColors::Caption));
    EXPECT_TRUE(PixelIs(image, 101, 12, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 100, 12, ZelColors::Caption));
    EXPECT_TRUE(PixelIs(image, 150, 20, ZelColors::Black));    // bottom - 4: the last row
    EXPECT_TRUE(PixelIs(image, 150, 2, ZelColors::Caption));   // above top + 3
    EXPECT_TRUE(PixelIs(image, 101, 3, ZelColors::Caption));   // the rounded corner
    // The (86) line at bottom - 3 from left + 7 to right - 9 (excluded)...
    EXPECT_TRUE(PixelIs(image, 107, 21, ZelColors::PaneTabLine));
    // The line runs from 100 + 7 = 107 up to, but not including, 200 - 9 = 191, so 190 is its last
    // pixel.
    EXPECT_TRUE(PixelIs(image, 150, 21, ZelColors::PaneTabLine));
    EXPECT_TRUE(PixelIs(image, 190, 21, ZelColors::PaneTabLine));
    // ...then the single pixels.
    for (const QPoint p : {QPoint(106, 20), QPoint(105, 20), QPoint(104, 19), QPoint(191, 21), QPoint(192, 21),
                           QPoint(193, 20), QPoint(194, 20), QPoint(195, 19)}) {
        EXPECT_TRUE(PixelIs(image, p.x(), p.y(), ZelColors::PaneTabCorner));
    }
    // The top row of the face, y 3, has a lighter pixel seven columns in from either edge: 100 + 7
    // and 200 - 7.
    EXPECT_TRUE(PixelIs(image, 107, 3, ZelColors::ToolbarBackground));
    EXPECT_TRUE(PixelIs(image, 193, 3, ZelColors::ToolbarBackground));
    // The unselected tab has no face: the flat header shows through.
    EXPECT_TRUE(PixelIs(image, 50, 12, ZelColors::Caption));
    EXPECT_TRUE(PixelIs(image, 50, 21, ZelColors::Caption));
}

TEST(PaneTabs, NoSelectedTabDrawsNoFaceAtAll) {
    CZelTabPaintManager manager;
    // An index of -1 means no selection, so the flat header colour must fill the whole image.
    const QImage image = DrawHeader(manager, -1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ASSERT_TRUE(PixelIs(image, x, y, ZelColors::Caption));
    }
}

TEST(PaneTabs, FrameLinesFrameTheClientBelowTheHeader) {
    CZelTabPaintManager manager;
    const QImage image = DrawHeader(manager, 1, QSize(220, 100), 24);
    // h = 100 - 24 - 1 = 75 rows from y 24.
    for (const int y : {24, 60, 98}) {
        // The outer lines run through all 75 rows, from y 24 to 98, in the first and last columns.
        EXPECT_TRUE(PixelIs(image, 0, y, ZelColors::FrameOuter));
        EXPECT_TRUE(PixelIs(image, 219, y, ZelColors::FrameOuter));
    }
    // The inner lines are not probed at y 98, because there the shadow row takes over their
    // columns.
    for (const int y : {24, 60}) {
        EXPECT_TRUE(PixelIs(image, 1, y, ZelColors::FrameInner));
        EXPECT_TRUE(PixelIs(image, 218, y, ZelColors::FrameInner));
    }
    EXPECT_TRUE(PixelIs(image, 0, 23, ZelColors::Caption));
    EXPECT_TRUE(PixelIs(image, 1, 98, ZelColors::FrameShadow));
    EXPECT_TRUE(PixelIs(image, 218, 98, ZelColors::FrameShadow));
    // Row 99, the one left out of h, holds the light line that closes the frame at the bottom.
    EXPECT_TRUE(PixelIs(image, 0, 99, ZelColors::FrameLight));
    EXPECT_TRUE(PixelIs(image, 219, 99, ZelColors::FrameLight));
    // The client area itself stays unpainted, so the white of the empty image is still there.
    EXPECT_TRUE(PixelIs(image, 100, 60, Qt::white));

    // The same manager draws again into a fresh white image, so white at the former line positions
    // shows that the setting takes effect on the next drawing.
    manager.SetFrameLines(false);
    const QImage plain = DrawHeader(manager, 1, QSize(220, 100), 24);
    EXPECT_TRUE(PixelIs(plain, 0, 60, Qt::white));
    EXPECT_TRUE(PixelIs(plain, 100, 99, Qt::white));
}

struct TallButtonsCase {
    const char* name;
    bool tall;
    // Height passed to TabSize; the field below is the height expected back.
    int base;
    int height;
    QColor headerFace;
};

class PaneTabsTallButtons : public ::testing::TestWithParam<TallButtonsCase> {};

TEST_P(PaneTabsTallButtons, SetTheTabHeightAndTheHeaderFace) {
    const TallButtonsCase& c = GetParam();
    CZelTabPaintManager manager;
    manager.SetTallButtons(c.tall);
    EXPECT_EQ(manager.TabSize(QSize(60, c.base)), QSize(60, c.height));
    EXPECT_EQ(manager.ColorSet().HeaderFace(), c.headerFace);
    // The static frame border has the same colour for tall and short buttons, unlike the header
    // face.
    EXPECT_EQ(manager.ColorSet().StaticFrameBorder(), ZelColors::StaticFrameBorder);
}

// Tall buttons raise a tab to at least 24 and short ones to at least 22, and larger heights are
// kept: 18 becomes 24 or 22, and 30 stays 30. The height 23 lies between the two limits, so it
// would come back as 24 if the tall limit were applied to short buttons.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaneTabsTallButtons,
    ::testing::Values(
        TallButtonsCase{"TallSmallBase", true, 18, 24, CZelCustomCommandBarTheme::Global().ToolbarFaceColor()},
        TallButtonsCase{"TallLargeBase", true, 30, 30, CZelCustomCommandBarTheme::Global().ToolbarFaceColor()},
        TallButtonsCase{"ShortSmallBase", false, 18, 22, CZelCustomCommandBarTheme::Global().FaceColor()},
        TallButtonsCase{"ShortBetween", false, 23, 23, CZelCustomCommandBarTheme::Global().FaceColor()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
