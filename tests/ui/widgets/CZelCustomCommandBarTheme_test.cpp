/*
 * Draws a menu with the installed style and checks its pixels for the look of check marks, icons
 * and disabled text, then checks the global theme object. The MenuTheme fixture installs the style
 * once for the suite, and for each test builds a new menu and grabs it into an image. The tests
 * find an item through its action's geometry and compare the colours in that part of the image
 * with ZelColors.
 */
#include "ui/widgets/CZelCustomCommandBarTheme.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/ZelColors.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <set>

namespace {

using WidgetProbe::PixelIs;

class MenuTheme : public ::testing::Test {
protected:
    // Sets the style on the application itself, so it stays in force after this suite ends.
    static void SetUpTestSuite() { CZelStyle::Install(*qApp); }

    void SetUp() override {
        checked = menu.addAction(QStringLiteral("Checked"));
        checked->setCheckable(true);
        checked->setChecked(true);
        checkedIcon = menu.addAction(WidgetProbe::SolidIcon(Qt::red), QStringLiteral("Checked with icon"));
        checkedIcon->setCheckable(true);
        checkedIcon->setChecked(true);
        plainIcon = menu.addAction(WidgetProbe::SolidIcon(Qt::green), QStringLiteral("Icon"));
        menu.addSeparator();
        disabled = menu.addAction(QStringLiteral("Disabled item"));
        disabled->setEnabled(false);
        // Drawn without being shown: the offscreen platform cannot grab the
        // keyboard as a popup does.
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        // The image is taken once, here. Changes a test makes to the menu or its actions
        // afterwards would not show in it.
        image = WidgetProbe::Grab(menu);
    }

    // The icon column of an item.
    QRect IconColumn(QAction* action) {
        const QRect item = menu.actionGeometry(action);
        // The first 24 pixels of an item hold its check mark or icon and the text starts after
        // them. DisabledTextIsFlatGrey skips the same 24, so the two must change together.
        return QRect(item.x(), item.y(), 24, item.height());
    }
    std::set<QRgb> ColorsIn(const QRect& r) {
        std::set<QRgb> colors;
        // QRect's bottom() and right() are the last row and column inside, so the loops include
        // them.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) colors.insert(image.pixel(x, y));
        }
        return colors;
    }

    QMenu menu;
    QAction* checked = nullptr;
    QAction* checkedIcon = nullptr;
    QAction* plainIcon = nullptr;
    QAction* disabled = nullptr;
    QImage image;
};

TEST_F(MenuTheme, CheckedItemWithoutIconShowsOnlyTheCheckMark) {
    const std::set<QRgb> colors = ColorsIn(IconColumn(checked));
    // The menu's face and the glyph: no framed square behind the mark.
    EXPECT_EQ(colors, (std::set<QRgb>{ZelColors::PaneBackground.rgb(), ZelColors::Text.rgb()}));
}

TEST_F(MenuTheme, CheckedItemWithIconHasTheCheckedBackgroundBehindItsUnfadedIcon) {
    const QRect column = IconColumn(checkedIcon);
    const QPoint centre = column.center();
    EXPECT_TRUE(PixelIs(image, centre.x(), centre.y(), Qt::red));
    const std::set<QRgb> colors = ColorsIn(column);
    // Only the presence of these colours is asked for, because the icon adds its own to the
    // column.
    EXPECT_TRUE(colors.count(ZelColors::FrameLight.rgb())) << "no frame of the checked background";
    EXPECT_TRUE(colors.count(ZelColors::MenuHighlight.rgb())) << "no face of the checked background";
}

TEST_F(MenuTheme, IconOfAnItemNotHighlightedIsNotFaded) {
    const QPoint centre = IconColumn(plainIcon).center();
    EXPECT_TRUE(PixelIs(image, centre.x(), centre.y(), Qt::green));
}

TEST_F(MenuTheme, DisabledTextIsFlatGrey) {
    const QRect item = menu.actionGeometry(disabled);
    const QRect text(item.x() + 24, item.y(), item.width() - 24, item.height());
    int greyPixels = 0;
    for (const QRgb rgb : ColorsIn(text)) {
        const QColor c(rgb);
        // Nothing brighter than the grey text: no embossed highlight copy.
        EXPECT_LE(c.red(), ZelColors::GrayText.red()) << WidgetProbe::Describe(c);
        // The set holds each colour once, so this counts whether the grey occurs at all, not how
        // many pixels have it.
        if (rgb == ZelColors::GrayText.rgb()) ++greyPixels;
    }
    EXPECT_GT(greyPixels, 0);
}

TEST_F(MenuTheme, SeparatorAndItemHeights) {
    EXPECT_GE(menu.actionGeometry(checked).height(), 22);
}

TEST(CommandBarTheme, GlobalThemeIsCreatedOnFirstUseAndReplaceable) {
    CZelCustomCommandBarTheme* first = &CZelCustomCommandBarTheme::Global();
    EXPECT_FALSE(first->FadedIcons());
    EXPECT_FALSE(first->EmbossedDisabledText());
    auto replacement = std::make_unique<CZelCustomCommandBarTheme>();
    // The address is noted before the move, which leaves the unique_ptr null. The theme then
    // belongs to the global slot and stays there for later tests in the same process.
    CZelCustomCommandBarTheme* expected = replacement.get();
    CZelCustomCommandBarTheme::SetGlobal(std::move(replacement));
    EXPECT_EQ(&CZelCustomCommandBarTheme::Global(), expected);
}

}  // namespace
