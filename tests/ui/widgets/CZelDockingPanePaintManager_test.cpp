/*
 * Paints the docking theme onto small images, without dock widgets, and checks single pixels
 * against the expected colours. The images start out white, so a white pixel afterwards was left
 * alone by the theme. Pane tests start from one docked state and change its flags; margins are
 * checked as a table of cases, since they must leave exactly the room that the painted frame lines
 * take.
 */
#include "ui/widgets/CZelDockingPanePaintManager.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/ZelColors.h"

#include <gtest/gtest.h>

namespace {

using WidgetProbe::PixelIs;
using PaneState = CZelDockingPanePaintManager::PaneState;

// The pane covers the whole 200 x 150 image, so its last column is 199 and its last row 149.
QImage DrawPane(const CZelDockingPanePaintManager& theme, const PaneState& state) {
    return WidgetProbe::Paint(QSize(200, 150), Qt::white,
                              [&](QPainter& p) { theme.DrawPane(p, state, QRect(0, 0, 200, 150)); });
}

PaneState Docked() {
    PaneState state;
    state.closeButton = false;  // no glyph in the caption, which the probes cross
    return state;
}

TEST(DockingTheme, CaptionIsAtLeastTwentyEightHigh) {
    CZelDockingPanePaintManager theme;
    EXPECT_GE(theme.CaptionHeight(), 28);
    EXPECT_EQ(theme.CaptionFont().pixelSize(), 12);
}

TEST(DockingTheme, DockedPaneHasCaptionAndFrameOfFourVerticalAndTwoHorizontalLines) {
    CZelDockingPanePaintManager theme;
    // Asked of the theme and not written as 28, because that number is only a lower bound for the
    // height.
    const int c = theme.CaptionHeight();
    const QImage image = DrawPane(theme, Docked());
    EXPECT_TRUE(PixelIs(image, 100, 0, ZelColors::Caption));
    EXPECT_TRUE(PixelIs(image, 0, c - 1, ZelColors::Caption));
    // Vertical lines from y = C to the bottom - 2 (excluded).
    for (const int y : {c, 80, 147}) {
        EXPECT_TRUE(PixelIs(image, 0, y, ZelColors::FrameOuter)) << y;
        EXPECT_TRUE(PixelIs(image, 199, y, ZelColors::FrameOuter)) << y;
    }
    // Row 147 is probed for the outer lines only; nothing here fixes the colour of the inner ones
    // in that row.
    for (const int y : {c, 80}) {
        EXPECT_TRUE(PixelIs(image, 1, y, ZelColors::FrameInner)) << y;
        EXPECT_TRUE(PixelIs(image, 198, y, ZelColors::FrameInner)) << y;
    }
    // Two horizontal lines from left + 1, width right - left - 2.
    EXPECT_TRUE(PixelIs(image, 1, 148, ZelColors::FrameShadow));
    // The horizontal lines cover columns 1 to 198, right across the inner side lines but short of
    // the outer columns.
    EXPECT_TRUE(PixelIs(image, 198, 148, ZelColors::FrameShadow));
    EXPECT_TRUE(PixelIs(image, 1, 149, ZelColors::FrameLight));
    EXPECT_TRUE(PixelIs(image, 198, 149, ZelColors::FrameLight));
    // The outer columns end above row 148 and the horizontal lines start at column 1, so the
    // bottom corners keep the background.
    EXPECT_TRUE(PixelIs(image, 0, 148, ZelColors::PaneBackground));
    EXPECT_TRUE(PixelIs(image, 199, 149, ZelColors::PaneBackground));
    EXPECT_TRUE(PixelIs(image, 100, 80, ZelColors::PaneBackground));
}

TEST(DockingTheme, PaneAloneInAFloatingFrameHasNeitherCaptionNorFrame) {
    CZelDockingPanePaintManager theme;
    PaneState state = Docked();
    state.inFloatingFrame = true;
    state.hasCaption = false;
    const QImage image = DrawPane(theme, state);
    // Each point lies where a docked pane would show its caption, a side line or the bottom line.
    for (const QPoint p : {QPoint(100, 0), QPoint(0, 80), QPoint(1, 80), QPoint(199, 80), QPoint(100, 149)}) {
        EXPECT_TRUE(PixelIs(image, p.x(), p.y(), ZelColors::PaneBackground));
    }
}

TEST(DockingTheme, ActiveCaptionTitleIsHighlighted) {
    CZelDockingPanePaintManager theme;
    // Antialiasing blends glyph edges with the caption, so only the brightest pixel reaches the
    // full text colour. This works as long as the text is lighter than the caption.
    auto brightest = [&](bool active) {
        const QImage image = WidgetProbe::Paint(QSize(200, 40), Qt::white, [&](QPainter& p) {
            theme.DrawCaption(p, QRect(0, 0, 200, 40), QStringLiteral("Cameras"), active, false);
        });
        int best = 0;
        // Stops at the caption's height, because white background left below it would read 255 and
        // win over any text.
        for (int y = 0; y < theme.CaptionHeight(); ++y) {
            for (int x = 0; x < 200; ++x) best = std::max(best, image.pixelColor(x, y).red());
        }
        return best;
    };
    EXPECT_EQ(brightest(true), ZelColors::HighlightedText.red());
    EXPECT_EQ(brightest(false), ZelColors::Text.red());
}

// Two inputs and the margins expected for them; the name becomes the test's suffix and must be
// unique and free of spaces.
struct MarginCase {
    const char* name;
    bool hostsDialog;
    bool inFrame;
    QMargins margins;
};

class DockingThemeMargins : public ::testing::TestWithParam<MarginCase> {};

TEST_P(DockingThemeMargins, LeaveRoomForTheFrameLines) {
    CZelDockingPanePaintManager theme;
    EXPECT_EQ(theme.ClientMargins(GetParam().hostsDialog, GetParam().inFrame), GetParam().margins);
}

// Only a docked pane without a dialog keeps margins. Its top margin is 0, because the caption's
// height is not part of these margins.
INSTANTIATE_TEST_SUITE_P(Cases, DockingThemeMargins,
                         ::testing::Values(MarginCase{"Docked", false, false, QMargins(2, 0, 2, 2)},
                                           MarginCase{"HostedDialog", true, false, QMargins()},
                                           MarginCase{"InFloatingFrame", false, true, QMargins()},
                                           MarginCase{"DialogInFloatingFrame", true, true, QMargins()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DockingTheme, SplittersAreFlatCaptionGrey) {
    CZelDockingPanePaintManager theme;
    // The splitter covers columns 2 to 5, so column 6 must still be white.
    const QImage image =
        WidgetProbe::Paint(QSize(10, 10), Qt::white, [&](QPainter& p) { theme.DrawSplitter(p, QRect(2, 0, 4, 10)); });
    EXPECT_TRUE(PixelIs(image, 2, 0, ZelColors::Caption));
    EXPECT_TRUE(PixelIs(image, 5, 9, ZelColors::Caption));
    EXPECT_TRUE(PixelIs(image, 6, 5, Qt::white));
}

TEST(DockingTheme, FloatingFrameHostingADialogHasAPlainThreePixelBlackBorder) {
    CZelDockingPanePaintManager theme;
    const QImage image = WidgetProbe::Paint(QSize(100, 80), Qt::white, [&](QPainter& p) {
        theme.DrawFloatingFrame(p, QRect(0, 0, 100, 80), true, QStringLiteral("Dialog"), true);
    });
    for (const int i : {0, 1, 2}) {
        EXPECT_TRUE(PixelIs(image, i, 40, ZelColors::Black));
        EXPECT_TRUE(PixelIs(image, 99 - i, 40, ZelColors::Black));
        EXPECT_TRUE(PixelIs(image, 50, i, ZelColors::Black));
        EXPECT_TRUE(PixelIs(image, 50, 79 - i, ZelColors::Black));
    }
    // The theme paints the border alone and leaves the interior untouched, so the white image
    // shows through from pixel 3.
    EXPECT_TRUE(PixelIs(image, 3, 40, Qt::white));
    EXPECT_TRUE(PixelIs(image, 50, 3, Qt::white));
}

}  // namespace
