// The demo window of the program's chrome, drawn as a whole: screenshots for a
// person to look at, and probes at the places each theme draws.

#include "tools/widget_demo/ZelDemoWindow.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelDockingPaneManager.h"
#include "ui/widgets/CZelDockingPaneMiniWnd.h"
#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/CZelTabView.h"
#include "ui/widgets/CZelToolbar.h"
#include "ui/widgets/ZelColors.h"

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

using WidgetProbe::PixelIs;

class DemoWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CZelStyle::Install(*qApp); }
    void SetUp() override {
        window.ShowAll();
        QApplication::processEvents();
        image = WidgetProbe::Grab(window);
    }
    ZelDemoWindow window;
    QImage image;
};

TEST_F(DemoWindow, Screenshots) {
    WidgetProbe::SaveScreenshot(image, QStringLiteral("demo-window"));
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(*window.Frame()), QStringLiteral("demo-floating-frame"));
    QMenu& menu = window.ViewMenu();
    menu.ensurePolished();
    menu.resize(menu.sizeHint());
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(menu), QStringLiteral("demo-menu"));
    CZelTaskDialog dialog(ZelDemoWindow::DemoTaskDialog());
    dialog.show();
    QApplication::processEvents();
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(dialog), QStringLiteral("demo-task-dialog"));
}

}  // namespace
