#include "ui/widgets/CZelToolbar.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/ZelColors.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace {

TEST(Toolbar, FillsTheRoomAfterItsLastButtonWithTheToolbarColour) {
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
    const int after = last->geometry().right() + 1;
    ASSERT_LT(after + 10, toolbar.width());
    for (const int x : {after + 1, (after + toolbar.width()) / 2, toolbar.width() - 1}) {
        for (const int y : {0, toolbar.height() / 2, toolbar.height() - 1}) {
            EXPECT_TRUE(WidgetProbe::PixelIs(image, x, y, ZelColors::ToolbarBackground));
        }
    }
}

TEST(Toolbar, OffersItsCommandsById) {
    CZelToolbar toolbar;
    QAction* record = toolbar.AddCommand(32771, QIcon(), QStringLiteral("Record"));
    toolbar.AddCommand(32772, QIcon(), QStringLiteral("Stop"));
    EXPECT_EQ(toolbar.CommandAction(32771), record);
    EXPECT_EQ(toolbar.CommandAction(32773), nullptr);
    EXPECT_EQ(toolbar.CommandControl(32773), nullptr);
    EXPECT_EQ(toolbar.CommandControl(32771), toolbar.widgetForAction(record));
}

}  // namespace
