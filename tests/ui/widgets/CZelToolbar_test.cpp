/*
 * Checks a toolbar by what it paints and by how it keeps its commands. Commands enter one at a
 * time through AddCommand or as a table through LoadToolbar, and are found again by id, as an
 * action or as the button widget that shows it. The painting test samples pixels from a grabbed
 * image, while the others compare actions, order and sizes.
 */
#include "ui/widgets/CZelToolbar.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/ZelColors.h"

#include <QAction>
#include <QApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(Toolbar, FillsTheRoomAfterItsLastButtonWithTheToolbarColour) {
    // Installed here because these tests have no fixture to do it.
    CZelStyle::Install(*qApp);
    CZelToolbar toolbar;
    toolbar.setMovable(false);
    toolbar.AddCommand(32771, WidgetProbe::SolidIcon(Qt::red), QStringLiteral("Record"));
    toolbar.AddCommand(32772, WidgetProbe::SolidIcon(Qt::blue), QStringLiteral("Stop"));
    toolbar.resize(400, 32);
    toolbar.show();
    const QImage image = WidgetProbe::Grab(toolbar);
    const QWidget* last = toolbar.CommandControl(32772);
    ASSERT_NE(last, nullptr);
    // QRect::right() is the last column inside the button, so one more is the first free one: a
    // button at 30 with width 30 has right() 59 and gives 60.
    const int after = last->geometry().right() + 1;
    // Makes sure that free room is left, or the samples below could land on a button.
    ASSERT_LT(after + 10, toolbar.width());
    for (const int x : {after + 1, (after + toolbar.width()) / 2, toolbar.width() - 1}) {
        for (const int y : {0, toolbar.height() / 2, toolbar.height() - 1}) {
            EXPECT_TRUE(WidgetProbe::PixelIs(image, x, y, ZelColors::ToolbarBackground));
        }
    }
}

// A toolbar resource: its buttons in order with their separators, each with
// its command's icon at the toolbar's icon size; every command button, loaded
// or added later, takes the toolbar's button size.
TEST(Toolbar, LoadsItsResourceInOrderAndSizesEveryButton) {
    // The true on 286 starts a new group, which shows up as a separator in front of it: "282 283 |
    // 286 287".
    static constexpr CZelToolbar::ResourceButton kResource[] = {
        {282, "Multi-Camera 2D View"}, {283, "3D Views"}, {286, "Move 3D Object", true}, {287, "Rotate 3D Object"}};
    CZelToolbar toolbar;
    toolbar.setIconSize(QSize(16, 16));
    // Set before any button exists, so the size must be remembered for those that come later.
    toolbar.SetButtonSize(QSize(30, 22));
    toolbar.LoadToolbar(kResource);
    QAction* later = toolbar.AddCommand(32771, WidgetProbe::SolidIcon(Qt::red), QStringLiteral("Record"));
    toolbar.show();
    QApplication::processEvents();
    QStringList order;
    for (const QAction* action : toolbar.actions())
        order << (action->isSeparator() ? QStringLiteral("|") : QString::number(action->data().toInt()));
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("282 283 | 286 287 32771"));
    for (const CZelToolbar::ResourceButton& button : kResource) {
        QAction* action = toolbar.CommandAction(button.id);
        ASSERT_NE(action, nullptr) << button.id;
        EXPECT_EQ(action->toolTip(), QString::fromLatin1(button.tooltip));
        ASSERT_FALSE(action->icon().isNull()) << button.id;
        EXPECT_TRUE(action->icon().availableSizes().contains(QSize(16, 16))) << button.id;
        EXPECT_EQ(toolbar.CommandControl(button.id)->size(), QSize(30, 22)) << button.id;
    }
    EXPECT_EQ(toolbar.widgetForAction(later)->size(), QSize(30, 22));
    // A new size reaches the buttons already there.
    toolbar.SetButtonSize(QSize(24, 24));
    // Read without processing events, so SetButtonSize has to resize existing buttons at once.
    EXPECT_EQ(toolbar.CommandControl(283)->size(), QSize(24, 24));
}

TEST(Toolbar, OffersItsCommandsById) {
    CZelToolbar toolbar;
    QAction* record = toolbar.AddCommand(32771, QIcon(), QStringLiteral("Record"));
    toolbar.AddCommand(32772, QIcon(), QStringLiteral("Stop"));
    EXPECT_EQ(toolbar.CommandAction(32771), record);
    // An unknown id gives null from both lookups.
    EXPECT_EQ(toolbar.CommandAction(32773), nullptr);
    EXPECT_EQ(toolbar.CommandControl(32773), nullptr);
    EXPECT_EQ(toolbar.CommandControl(32771), toolbar.widgetForAction(record));
}

}  // namespace
