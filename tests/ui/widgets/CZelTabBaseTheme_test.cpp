/*
 * Paints a tab control into an image for four header positions and compares chosen pixels with the
 * expected colours. Each case carries its own geometry and probes; a shared helper fills in a
 * control from it, lets the theme draw it and returns the image. Further tests cover the
 * unselected tab, a control without tabs and the theme's colour getters. The probes are absolute
 * pixel positions, so changing a rectangle in a case means recalculating them.
 */
#include "ui/widgets/CZelTabBaseTheme.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/ZelColors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Orientation = CZelTabBaseTheme::Orientation;

// Light edge of an unselected tab, probed on the side away from the page in the bottom, left and
// right cases. At the top an unselected tab has no such edge.
const QColor kUnselectedLight(105, 105, 105);

struct Probe {
    int x;
    int y;
    QColor color;
};

// The rectangles use the control's own coordinates, and so do the probes, because the control
// starts at (0, 0) of the image.
struct OrientationCase {
    const char* name;
    Orientation orientation;
    QRect header;
    QVector<QRect> tabs;
    std::vector<Probe> probes;
};

// A 200 x 150 control with two tabs, the second current.
QImage Draw(const OrientationCase& c) {
    CZelTabBaseTheme theme;
    CZelTabBaseTheme::Control control;
    control.client = QRect(0, 0, 200, 150);
    control.header = c.header;
    control.orientation = c.orientation;
    control.tabs = c.tabs;
    control.texts = {QString(), QString()};
    control.current = 1;
    // The image starts out white, so a spot the theme fails to paint keeps that white and misses
    // its probe.
    return WidgetProbe::Paint(QSize(200, 150), Qt::white, [&](QPainter& p) { theme.DrawControl(p, control); });
}

class TabControlOrientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(TabControlOrientation, DrawsHeaderAndTabOutlines) {
    const QImage image = Draw(GetParam());
    for (const Probe& probe : GetParam().probes) {
        EXPECT_TRUE(WidgetProbe::PixelIs(image, probe.x, probe.y, probe.color));
    }
}

const QColor kBlack = ZelColors::Black;
const QColor kFace = ZelColors::PaneBackground;
// The gradient starts with kFrom at the control's outer edge and ends with kTo beside the page,
// which is why it runs backwards for Bottom and Right.
const QColor kFrom = ZelColors::HeaderTop;
const QColor kTo = ZelColors::HeaderBottom;

// The outline's far edge lies at left + width, one past QRect::right(): the tab at x 52, 50 wide,
// has its right line at 102. Its corners step diagonally, as in (52, 10), (53, 1), (54, 0) for
// Top. The border is inside the header for Top (row 22 of 24) but one pixel outside it for the
// others, at 125, 30 and 169. Face-coloured probes at (70, 22), (30, 80) and (169, 80) check that
// the current tab interrupts that border and opens onto the page.
INSTANTIATE_TEST_SUITE_P(
    Cases, TabControlOrientation,
    ::testing::Values(
        // Top: tab 1 drawn at (52, 2)-(102, 24).
        OrientationCase{"Top", Orientation::Top, QRect(0, 0, 200, 24), {QRect(2, 0, 50, 24), QRect(52, 0, 50, 24)},
                        {{150, 0, kFrom}, {150, 22, kBlack}, {150, 23, kTo},
                         {52, 10, kBlack}, {102, 10, kBlack}, {53, 1, kBlack}, {101, 1, kBlack},
                         {54, 0, kBlack}, {100, 0, kBlack}, {55, 1, ZelColors::TabInnerLine},
                         {99, 1, ZelColors::TabInnerLine}, {70, 12, kFace}, {70, 22, kFace},
                         {20, 22, kBlack}, {150, 25, kFace}}},
        // Bottom: header reversed, border above it; tab 1 drawn at (52, 128)-(102, 150).
        OrientationCase{"Bottom", Orientation::Bottom, QRect(0, 126, 200, 24),
                        {QRect(2, 126, 50, 24), QRect(52, 126, 50, 24)},
                        {{150, 126, kTo}, {150, 149, kFrom}, {150, 125, kBlack},
                         {2, 140, kBlack}, {52, 140, kBlack}, {102, 140, kBlack}, {70, 140, kFace},
                         {20, 128, kFace}, {20, 149, kUnselectedLight}, {70, 126, kFace}}},
        // Left: header left to right, border at its right; tab 1 drawn at (0, 54)-(30, 102).
        OrientationCase{"Left", Orientation::Left, QRect(0, 0, 30, 150), {QRect(0, 2, 30, 50), QRect(0, 52, 30, 50)},
                        {{0, 140, kFrom}, {29, 140, kTo}, {30, 140, kBlack}, {10, 54, kBlack}, {1, 55, kBlack},
                         {0, 80, kBlack}, {10, 102, kBlack}, {1, 101, kBlack}, {30, 80, kFace}, {31, 140, kFace},
                         {1, 30, kUnselectedLight}, {29, 30, kFace}}},
        // Right: header reversed, border at its left; tab 1 drawn at (170, 54)-(200, 102).
        OrientationCase{"Right", Orientation::Right, QRect(170, 0, 30, 150),
                        {QRect(170, 2, 30, 50), QRect(170, 52, 30, 50)},
                        {{170, 140, kTo}, {199, 140, kFrom}, {169, 140, kBlack}, {180, 54, kBlack},
                         {199, 55, kBlack}, {180, 102, kBlack}, {199, 101, kBlack}, {169, 80, kFace},
                         {168, 140, kFace}, {170, 30, kFace}, {199, 30, kUnselectedLight}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TabControl, UnselectedTopTabsAreTextOnTheHeader) {
    // The probe list stays empty because this test reads the image itself.
    const OrientationCase top{"Top", Orientation::Top, QRect(0, 0, 200, 24), {QRect(2, 0, 50, 24), QRect(52, 0, 50, 24)}, {}};
    const QImage image = Draw(top);
    // Every row of the unselected tab matches the header beside the tabs.
    for (int y = 0; y < 24; ++y) {
        // The first tab covers x 2 to 51, so these columns are its two edges and a point inside,
        // while x 150 lies clear of the second tab. Row 22 is included, so the base line has to
        // run on unbroken beneath the tab.
        for (const int x : {2, 3, 20, 50, 51}) EXPECT_EQ(image.pixel(x, y), image.pixel(150, y)) << x << ", " << y;
    }
}

// Although a 24-pixel header is set, neither gradient nor border may appear when the tab list is
// empty.
TEST(TabControl, NoTabsShowsOnlyTheBackground) {
    CZelTabBaseTheme theme;
    CZelTabBaseTheme::Control control;
    control.client = QRect(0, 0, 80, 60);
    control.header = QRect(0, 0, 80, 24);
    const QImage image = WidgetProbe::Paint(QSize(80, 60), Qt::white, [&](QPainter& p) { theme.DrawControl(p, control); });
    for (int y = 0; y < 60; ++y) {
        // ASSERT leaves the test at the first wrong pixel instead of reporting up to 4800 of them.
        for (int x = 0; x < 80; ++x) ASSERT_TRUE(WidgetProbe::PixelIs(image, x, y, ZelColors::PaneBackground));
    }
}

TEST(TabControl, ColoursAfterRefresh) {
    CZelTabBaseTheme theme;
    // The getters are read straight after construction, so the colours must be available without
    // any set-up call.
    EXPECT_EQ(theme.BackgroundColor(), ZelColors::PaneBackground);
    EXPECT_EQ(theme.NormalText(), ZelColors::Text);
    EXPECT_EQ(theme.SelectedText(), ZelColors::HighlightedText);
    EXPECT_EQ(theme.BorderColor(), ZelColors::Black);
}

}  // namespace
