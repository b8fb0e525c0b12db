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

// Every test gets its own window and one image of it. The style is installed once, before the
// first fixture and its window are constructed. The image is a snapshot taken in SetUp, so a test
// that changes the window has to grab it again to see the change.
class DemoWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CZelStyle::Install(*qApp); }
    void SetUp() override {
        window.ShowAll();
        // Showing only queues layout and paint work; it has to be processed before the grab, or
        // the probes would use rectangles and pixels of an unfinished layout.
        QApplication::processEvents();
        image = WidgetProbe::Grab(window);
    }
    ZelDemoWindow window;
    QImage image;
};

// Checks no colours: it fails only if a picture cannot be saved.
TEST_F(DemoWindow, Screenshots) {
    WidgetProbe::SaveScreenshot(image, QStringLiteral("demo-window"));
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(*window.Frame()), QStringLiteral("demo-floating-frame"));
    QMenu& menu = window.ViewMenu();
    // The menu is never popped up, so the polishing and sizing that a popup would bring are done
    // by hand before it is grabbed.
    menu.ensurePolished();
    menu.resize(menu.sizeHint());
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(menu), QStringLiteral("demo-menu"));
    CZelTaskDialog dialog(ZelDemoWindow::DemoTaskDialog());
    // show() returns at once, whereas exec() would wait for a user to close the dialog.
    dialog.show();
    QApplication::processEvents();
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(dialog), QStringLiteral("demo-task-dialog"));
}

// A widget's rectangle in the window's image.
QRect InWindow(const QWidget& widget, const QWidget& window) {
    // mapTo needs `window` to be an ancestor of `widget`. The result's right() and bottom() are
    // the last pixels inside the widget, not one past them, and the probes below count on that.
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

TEST_F(DemoWindow, ToolbarIsFilledAfterItsLastButton) {
    const QRect toolbar = InWindow(window.Toolbar(), window);
    const QRect last = InWindow(*window.Toolbar().CommandControl(32773), window);
    // Leaves enough empty toolbar for the three probes: just after the button, halfway along, and
    // on the toolbar's last pixel.
    ASSERT_GT(toolbar.right() - last.right(), 100) << "the toolbar is not wider than its buttons";
    for (const int x : {last.right() + 2, (last.right() + toolbar.right()) / 2, toolbar.right()}) {
        EXPECT_TRUE(PixelIs(image, x, toolbar.center().y(), ZelColors::ToolbarBackground));
    }
}

TEST_F(DemoWindow, SplitterBetweenPanesAndViewsIsCaptionGrey) {
    const QRect pane = InWindow(*window.TabbedPanes()[0], window);
    const QRect central = InWindow(*window.centralWidget(), window);
    // The gap is made of the pixels strictly between the two rectangles. With pane.right() at 199
    // and central.left() at 204 the loop probes 200 to 203; a difference of 1 would mean they
    // touch, and the loop would pass without probing anything.
    ASSERT_GT(central.left() - pane.right(), 1);
    for (int x = pane.right() + 1; x < central.left(); ++x) {
        EXPECT_TRUE(PixelIs(image, x, central.center().y(), ZelColors::Caption));
    }
}

// The vertical lines are probed at half height and the horizontal ones at half width, away from
// the corners where they meet. From the outside in, each side has an outer and then an inner line;
// at the bottom the light line is the last row and the shadow lies above it.
TEST_F(DemoWindow, PaneFrameHasFourVerticalAndTwoHorizontalLines) {
    const QRect pane = InWindow(*window.TabbedPanes()[0], window);
    const int y = pane.center().y();
    EXPECT_TRUE(PixelIs(image, pane.left(), y, ZelColors::FrameOuter));
    EXPECT_TRUE(PixelIs(image, pane.left() + 1, y, ZelColors::FrameInner));
    EXPECT_TRUE(PixelIs(image, pane.right() - 1, y, ZelColors::FrameInner));
    EXPECT_TRUE(PixelIs(image, pane.right(), y, ZelColors::FrameOuter));
    EXPECT_TRUE(PixelIs(image, pane.center().x(), pane.bottom() - 1, ZelColors::FrameShadow));
    EXPECT_TRUE(PixelIs(image, pane.center().x(), pane.bottom(), ZelColors::FrameLight));
    EXPECT_TRUE(PixelIs(image, pane.center().x(), pane.top() + 2, ZelColors::Caption));
}

TEST_F(DemoWindow, SelectedPaneTabHasItsRoundedFaceLineAndPixels) {
    QTabBar* bar = nullptr;
    // Searching direct children leaves out the tab bars nested inside the tab views. The bar
    // wanted is the visible one with three tabs; if several matched, the last would be taken.
    for (QTabBar* candidate : window.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (candidate->isVisible() && candidate->count() == 3) bar = candidate;
    }
    ASSERT_NE(bar, nullptr);
    const QRect tab = bar->tabRect(bar->currentIndex()).translated(bar->mapTo(&window, QPoint(0, 0)));
    const int left = tab.x();
    // One past the tab's last pixel, unlike QRect::right(). A tab at x 100 that is 80 wide gives
    // 180, so right - 10 probes pixel 170. The same holds for bottom.
    const int right = tab.x() + tab.width();
    const int bottom = tab.y() + tab.height();
    EXPECT_TRUE(PixelIs(image, left + 3, tab.center().y(), ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, left + 7, bottom - 3, ZelColors::PaneTabLine));
    EXPECT_TRUE(PixelIs(image, right - 10, bottom - 3, ZelColors::PaneTabLine));
    EXPECT_TRUE(PixelIs(image, left + 6, bottom - 4, ZelColors::PaneTabCorner));
    EXPECT_TRUE(PixelIs(image, right - 5, bottom - 5, ZelColors::PaneTabCorner));
    EXPECT_TRUE(PixelIs(image, left + 7, tab.y() + 3, ZelColors::ToolbarBackground));
    // The next tab has no face.
    const QRect next = bar->tabRect((bar->currentIndex() + 1) % 3).translated(bar->mapTo(&window, QPoint(0, 0)));
    // Plain caption colour where the selected tab has its black face. The modulo wraps from the
    // last tab to the first, and its 3 matches the count searched for above.
    EXPECT_TRUE(PixelIs(image, next.x() + 3, next.center().y(), ZelColors::Caption));
}

TEST_F(DemoWindow, PanelTabsHaveTheirGradientAndOutline) {
    QTabBar* bar = window.ToolPanel()->tabBar();
    const QRect header = InWindow(*bar, window);
    const QRect selected = bar->tabRect(bar->currentIndex()).translated(header.topLeft());
    const QRect last = bar->tabRect(bar->count() - 1).translated(header.topLeft());
    EXPECT_GE(bar->height(), 20);
    // The header's own gradient shows only where no tab covers it. If the tabs reach the right
    // end, these three probes would hit a tab, so they are left out.
    if (header.right() > last.right() + 2) {
        EXPECT_TRUE(PixelIs(image, header.right(), header.top(), ZelColors::HeaderTop));
        EXPECT_TRUE(PixelIs(image, header.right(), header.bottom() - 1, ZelColors::Black));
        EXPECT_TRUE(PixelIs(image, header.right(), header.bottom(), ZelColors::HeaderBottom));
    }
    EXPECT_TRUE(PixelIs(image, selected.x(), selected.y() + 10, ZelColors::Black));
    EXPECT_TRUE(PixelIs(image, selected.x() + 3, selected.y() + 3, ZelColors::TabInnerLine));
    // The outline also passes through the point two pixels in from both edges, with the inner line
    // one step further along the diagonal.
    EXPECT_TRUE(PixelIs(image, selected.x() + 2, selected.y() + 2, ZelColors::Black));
}

// For each view, probes both edges of the tab strip and the black line beside the page. The
// gradient runs from HeaderTop to HeaderBottom for top and left tabs and the other way round for
// bottom and right tabs. Positions along the strip come from the view's far end, two pixels in,
// and positions across it from the tab bar.
TEST_F(DemoWindow, TabViewHeadersAreReversedForBottomAndRightTabs) {
    const auto& views = window.TabViews();
    struct Expected {
        QPoint first;  // the header's first row or column, away from the tabs
        QPoint last;
        QPoint border;
        QColor firstColor;
        QColor lastColor;
    };
    for (int i = 0; i < 4; ++i) {
        const CZelTabView& view = *views[i];
        const QRect v = InWindow(view, window);
        const QRect bar = view.tabBar()->geometry().translated(v.topLeft());
        Expected e;
        switch (view.tabPosition()) {
        case QTabWidget::North:
            // Here the black line is the bar's last row but one; in the three other cases it lies
            // one pixel outside the bar, on the page's side.
            e = {{v.right() - 2, bar.top()}, {v.right() - 2, bar.bottom()}, {v.right() - 2, bar.bottom() - 1},
                 ZelColors::HeaderTop, ZelColors::HeaderBottom};
            break;
        case QTabWidget::South:
            e = {{v.right() - 2, bar.top()}, {v.right() - 2, bar.bottom()}, {v.right() - 2, bar.top() - 1},
                 ZelColors::HeaderBottom, ZelColors::HeaderTop};
            break;
        case QTabWidget::West:
            e = {{bar.left(), v.bottom() - 2}, {bar.right(), v.bottom() - 2}, {bar.right() + 1, v.bottom() - 2},
                 ZelColors::HeaderTop, ZelColors::HeaderBottom};
            break;
        case QTabWidget::East:
            e = {{bar.left(), v.bottom() - 2}, {bar.right(), v.bottom() - 2}, {bar.left() - 1, v.bottom() - 2},
                 ZelColors::HeaderBottom, ZelColors::HeaderTop};
            break;
        }
        // Adds the view's index to a failure message, since the probes are the same lines for all
        // four.
        SCOPED_TRACE(i);
        EXPECT_TRUE(PixelIs(image, e.first.x(), e.first.y(), e.firstColor));
        EXPECT_TRUE(PixelIs(image, e.last.x(), e.last.y(), e.lastColor));
        EXPECT_TRUE(PixelIs(image, e.border.x(), e.border.y(), ZelColors::Black));
    }
    // The selected tab's outline: its left edge on top tabs, its top edge on right tabs.
    const CZelTabView& top = *views[0];
    const QRect topTab = top.tabBar()->tabRect(top.currentIndex()).translated(top.tabBar()->mapTo(&window, QPoint(0, 0)));
    EXPECT_TRUE(PixelIs(image, topTab.x(), topTab.y() + 10, ZelColors::Black));
    const CZelTabView& right = *views[3];
    const QRect rightTab =
        right.tabBar()->tabRect(right.currentIndex()).translated(right.tabBar()->mapTo(&window, QPoint(0, 0)));
    EXPECT_TRUE(PixelIs(image, rightTab.center().x(), rightTab.y() + 2, ZelColors::Black));
    // Next to the selected tab the page's colour takes the place of the black line, so tab and
    // page join.
    EXPECT_TRUE(PixelIs(image, rightTab.x() - 1, rightTab.center().y(), ZelColors::PaneBackground));
}

TEST_F(DemoWindow, FloatingPaneHoldsTheViewInsideItsRing) {
    CZelDockingPaneMiniWnd* frame = window.Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isAncestorOf(window.View()));
    // The frame is grabbed by itself, so x counts from its own left edge: one black pixel, one
    // dark, two light, and black again at x 4.
    const QImage ring = WidgetProbe::Grab(*frame);
    const int y = frame->height() / 2;
    EXPECT_TRUE(PixelIs(ring, 0, y, ZelColors::Black));
    EXPECT_TRUE(PixelIs(ring, 1, y, ZelColors::FloatRingDark));
    EXPECT_TRUE(PixelIs(ring, 2, y, ZelColors::FloatRingLight));
    EXPECT_TRUE(PixelIs(ring, 3, y, ZelColors::FloatRingLight));
    EXPECT_TRUE(PixelIs(ring, 4, y, ZelColors::Black));
}

}  // namespace
