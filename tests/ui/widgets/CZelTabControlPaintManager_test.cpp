/*
 * Checks how panel tabs are painted and how their manager attaches to a QTabWidget. The drawing
 * tests fill the header first and then put tabs on it, reading single pixels from the resulting
 * image. The last test covers the minimum tab height and the mark that the manager leaves on the
 * tab bar while it is attached.
 */
#include "ui/widgets/CZelTabControlPaintManager.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/ZelColors.h"

#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

using WidgetProbe::PixelIs;

TEST(PanelTabs, HeaderIsAGradientOverABlackBaseLine) {
    CZelTabControlPaintManager manager;
    const QImage image = WidgetProbe::Paint(QSize(200, 24), Qt::white, [&](QPainter& p) {
        // The returned rectangle is the whole header, with nothing taken off for the base line.
        EXPECT_EQ(manager.AppearanceSet().FillControl(p, QRect(0, 0, 200, 24)), QRect(0, 0, 200, 24));
    });
    EXPECT_TRUE(PixelIs(image, 100, 0, ZelColors::HeaderTop));
    EXPECT_TRUE(PixelIs(image, 100, 22, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 0, 22, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 100, 23, ZelColors::HeaderBottom));
    // A value strictly between both ends rules out a flat fill or a hard step from one colour to
    // the other.
    EXPECT_GT(image.pixelColor(100, 10).red(), ZelColors::HeaderBottom.red());
    EXPECT_LT(image.pixelColor(100, 10).red(), ZelColors::HeaderTop.red());
}

TEST(PanelTabs, SelectedTabIsRaisedInBlackAndOthersUnderlined) {
    CZelTabControlPaintManager manager;
    const QRect header(0, 0, 200, 24);
    const QRect selected = CZelTabControlPaintManager::ItemRect(QRect(10, 0, 60, 24), header);
    const QRect other = CZelTabControlPaintManager::ItemRect(QRect(100, 0, 60, 24), header);
    // ItemRect takes two rows off the 24-pixel header, which puts the tab's bottom on the base
    // line at row 22. The pixel positions below rely on this, hence ASSERT.
    ASSERT_EQ(selected, QRect(10, 0, 60, 22));
    QRect selectedText;
    QRect otherText;
    const QImage image = WidgetProbe::Paint(QSize(200, 24), Qt::white, [&](QPainter& p) {
        // The header has to come first, since its fill covers the full area and would wipe out
        // tabs drawn earlier.
        manager.AppearanceSet().FillControl(p, header);
        selectedText = manager.AppearanceSet().DrawSingleTab(p, selected, true);
        otherText = manager.AppearanceSet().DrawSingleTab(p, other, false);
    });
    // Selected (left 10, top 0, right 70, bottom 22).
    EXPECT_TRUE(PixelIs(image, 10, 22, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 10, 4, ZelColors::Black));
    // Right means left + width, 10 + 60 = 70, whereas QRect::right() would give 69.
    EXPECT_TRUE(PixelIs(image, 70, 12, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 12, 2, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 68, 2, ZelColors::Black));
    EXPECT_NE(image.pixelColor(69, 2), ZelColors::Black);  // the top line ends before right - 1
    EXPECT_TRUE(PixelIs(image, 11, 3, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 69, 3, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 12, 3, ZelColors::TabInnerLine));
    EXPECT_TRUE(PixelIs(image, 67, 3, ZelColors::TabInnerLine));
    EXPECT_TRUE(PixelIs(image, 40, 12, ZelColors::PaneBackground));
    EXPECT_TRUE(PixelIs(image, 40, 0, ZelColors::HeaderTop));
    EXPECT_EQ(selectedText.top(), 3);
    // Other (left 100, right 160): (86) from left + 2 to right - 4 (excluded) on the base line.
    EXPECT_TRUE(PixelIs(image, 102, 22, ZelColors::PaneTabLine));
    // The line's end is exclusive: 160 - 4 = 156, so 155 is its last pixel and 156 is black again.
    EXPECT_TRUE(PixelIs(image, 155, 22, ZelColors::PaneTabLine));
    EXPECT_TRUE(PixelIs(image, 156, 22, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, 101, 22, ZelColors::Black));
    // The text of an unselected tab starts two rows higher than that of the selected one, at 1
    // instead of 3.
    EXPECT_EQ(otherText.top(), 1);
}

TEST(PanelTabs, AttachedPanelTabsAreAtLeastTwentyHighAndDetachOnDeletion) {
    QTabWidget panel;
    panel.addTab(new QWidget, QStringLiteral("Fill"));
    panel.tabBar()->setFont(QFont(panel.font().family(), 5));
    auto manager = std::make_unique<CZelTabControlPaintManager>();
    manager->Attach(panel);
    // Only the height has a lower limit: 12 is raised to 20, while 26 and both widths pass through
    // unchanged.
    EXPECT_EQ(manager->TabSize(QSize(40, 12)), QSize(40, 20));
    EXPECT_EQ(manager->TabSize(QSize(40, 26)), QSize(40, 26));
    EXPECT_TRUE(panel.tabBar()->property("zelTabStripPainter").isValid());
    // The manager goes first while the panel is still alive, so its destructor must clear the
    // property from the tab bar.
    manager.reset();
    EXPECT_FALSE(panel.tabBar()->property("zelTabStripPainter").isValid());
}

}  // namespace
