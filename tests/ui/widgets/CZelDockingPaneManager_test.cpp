/*
 * Drives a main window built by the shared fixture: panes are created, floated, docked, tabbed and
 * given a new theme through the manager. Results are read back as widget rectangles, as the frame
 * that holds a pane, or as pixels of grabbed widgets. Layout, painting and deletion wait in Qt's
 * event queue, so events are pumped between an action and the measurement that depends on it.
 * Caption height is asked of the theme where positions depend on it, which keeps the expected
 * offsets valid when it changes.
 */
#include "ui/widgets/CZelDockingPaneManager.h"

#include "tests/ui/widgets/DockingFixture.h"
#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelDockingPaneMiniWnd.h"
#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/CZelTabPaintManager.h"
#include "ui/widgets/ZelColors.h"

#include <QLabel>
#include <QTabBar>

namespace {

// The content's rectangle in its pane's coordinates.
QRect InPane(const QWidget& content, const QDockWidget& pane) {
    // mapTo walks up the parent chain, so the pane has to be an ancestor of the content. Only the
    // origin is translated; the size carries over unchanged.
    return QRect(content.mapTo(&pane, QPoint(0, 0)), content.size());
}

TEST_F(DockingFixture, DockedContentIsInsetForTheFrameButAHostedDialogReachesTheEdges) {
    auto* dialog = new CDockingHostDialog;
    QDockWidget* hosted = manager->CreatePane(QStringLiteral("Tool"), dialog, Qt::LeftDockWidgetArea);
    QApplication::processEvents();
    const int c = manager->Theme()->CaptionHeight();

    EXPECT_TRUE(CZelDockingPaneManager::HostsDialog(*hosted));
    EXPECT_FALSE(CZelDockingPaneManager::HostsDialog(*pane));
    const QRect hostedRect = InPane(*dialog, *hosted);
    // Only the caption rows are taken from a hosted dialog: with a 200 x 300 pane and c = 28 it
    // fills (0, 28) with size 200 x 272.
    EXPECT_EQ(hostedRect, QRect(0, c, hosted->width(), hosted->height() - c));

    const QWidget* content = manager->PaneContent(*pane);
    const QRect inset = InPane(*content, *pane);
    // The frame takes two columns on each side and two rows at the bottom, while the top is left
    // to the caption. A 200 x 300 pane with c = 28 gives (2, 28) with size 196 x 270.
    EXPECT_EQ(inset, QRect(2, c, pane->width() - 4, pane->height() - c - 2));
}

TEST_F(DockingFixture, DockedPaneIsPaintedByTheTheme) {
    QApplication::processEvents();
    const QImage image = WidgetProbe::Grab(*pane);
    const int c = manager->Theme()->CaptionHeight();
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    // Halfway across, the caption must show its plain fill, so the probe relies on the title
    // ending left of the middle.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, right / 2, 1, ZelColors::Caption));
    // Ten rows below the caption only the side lines are crossed: outer then inner from the left
    // edge, mirrored at the right.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 0, c + 10, ZelColors::FrameOuter));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, 1, c + 10, ZelColors::FrameInner));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, right - 1, c + 10, ZelColors::FrameInner));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, right, c + 10, ZelColors::FrameOuter));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, right / 2, bottom - 1, ZelColors::FrameShadow));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, right / 2, bottom, ZelColors::FrameLight));
}

TEST_F(DockingFixture, FloatingAndDockingAgainKeepsThePaneWhole) {
    // Remembered before floating, so that the check after docking proves the same widget came back
    // and not a replacement.
    QWidget* content = manager->PaneContent(*pane);
    CZelDockingPaneMiniWnd* frame = manager->FloatPane(*pane, QRect(900, 100, 300, 200));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(manager->FrameOf(*pane), frame);
    // Floating a pane that already floats hands back its present frame, even with a null
    // rectangle.
    EXPECT_EQ(manager->FloatPane(*pane, QRect()), frame);
    EXPECT_TRUE(frame->isVisible());
    QApplication::processEvents();
    // Inside the frame the pane has no caption and no inset.
    EXPECT_EQ(InPane(*content, *pane).topLeft(), QPoint(0, 0));

    // A QPointer turns null when its object is destroyed, so the deletion can be observed without
    // touching the freed frame through the raw pointer.
    QPointer<CZelDockingPaneMiniWnd> gone(frame);
    manager->DockPane(*pane);
    QApplication::processEvents();
    // processEvents does not reliably deliver deferred deletions outside a nested event loop, so
    // they are sent explicitly before the pointer is tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(manager->FrameOf(*pane), nullptr);
    EXPECT_EQ(manager->PaneContent(*pane), content);
    // The docking call names no area; the pane is expected at the right all the same.
    EXPECT_EQ(window.dockWidgetArea(pane), Qt::RightDockWidgetArea);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(InPane(*content, *pane).topLeft(), QPoint(2, manager->Theme()->CaptionHeight()));
}

// A caption drag that ends outside the window floats the pane under the
// cursor; one that ends inside leaves it to the dock. A floating frame dropped
// by its caption on the window's docking places docks again; dropped over the
// central view it stays floating.
TEST_F(DockingFixture, DraggingOutFloatsAndDroppingOnTheDocksDocksAgain) {
    const QPoint grip(30, manager->Theme()->CaptionHeight() / 2);
    // Press and release without a move between them: the release point alone has to decide whether
    // the pane floats.
    const auto dragCaption = [&](const QPoint& releaseGlobal) {
        Mouse(*pane, QEvent::MouseButtonPress, grip);
        Mouse(*pane, QEvent::MouseButtonRelease, pane->mapFromGlobal(releaseGlobal), releaseGlobal);
        QApplication::processEvents();
    };
    dragCaption(window.geometry().center());
    EXPECT_EQ(manager->FrameOf(*pane), nullptr);
    // frameGeometry includes the window's own decoration, so the point lies 150 pixels beyond the
    // outermost right edge.
    const QPoint outside = window.frameGeometry().topRight() + QPoint(150, 80);
    dragCaption(outside);
    CZelDockingPaneMiniWnd* frame = manager->FrameOf(*pane);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    // The frame's border and caption sit around the pane, gripped where it was.
    EXPECT_EQ(frame->geometry().topLeft(), outside - grip - QPoint(CZelDockingPaneMiniWnd::kBorder,
                                                                    CZelDockingPaneMiniWnd::kBorder +
                                                                        manager->Theme()->CaptionHeight()));

    const QPoint caption(40, CZelDockingPaneMiniWnd::kBorder + 3);
    // The local position is worked out again for each event, because the frame may have moved
    // under the cursor since the one before.
    const auto dropFrame = [&](const QPoint& global) {
        Mouse(*frame, QEvent::MouseButtonPress, caption);
        Mouse(*frame, QEvent::MouseMove, frame->mapFromGlobal(global), global);
        Mouse(*frame, QEvent::MouseButtonRelease, frame->mapFromGlobal(global), global);
        QApplication::processEvents();
    };
    const QWidget* central = window.centralWidget();
    dropFrame(central->mapToGlobal(central->rect().center()));
    EXPECT_EQ(manager->FrameOf(*pane), frame);
    EXPECT_FALSE(manager->IsDockingPlace(outside));
    // Ten pixels inside the left edge at mid height, which the manager counts as a docking place
    // although the pane last docked at the right.
    const QPoint leftEdge(window.geometry().left() + 10, window.geometry().center().y());
    EXPECT_TRUE(manager->IsDockingPlace(leftEdge));
    dropFrame(leftEdge);
    EXPECT_EQ(manager->FrameOf(*pane), nullptr);
    // The drop was at the left edge, yet the pane returns to the right: here the drop point
    // settles whether it docks, not where.
    EXPECT_EQ(window.dockWidgetArea(pane), Qt::RightDockWidgetArea);
    EXPECT_TRUE(pane->isVisible());
}

TEST_F(DockingFixture, TabbedPanesShareATabBarDrawnByThePaneTabPainter) {
    QDockWidget* second = manager->CreatePane(QStringLiteral("Cameras"), new QLabel, Qt::RightDockWidgetArea);
    manager->TabPane(*second, *pane);
    QApplication::processEvents();
    QTabBar* bar = nullptr;
    // The window may own other tab bars, or hidden ones, so the bar is recognised by being visible
    // with exactly two tabs.
    for (QTabBar* candidate : window.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (candidate->isVisible() && candidate->count() == 2) bar = candidate;
    }
    ASSERT_NE(bar, nullptr);
    // Compares addresses: the bar must use the very painter the theme owns, not an equal one.
    EXPECT_EQ(CZelStyle::TabStripPainterFor(*bar), manager->Theme()->TabPaintManager());
    EXPECT_GE(bar->tabRect(0).height(), 24);
    const QImage image = WidgetProbe::Grab(*bar);
    const QRect selected = bar->tabRect(bar->currentIndex());
    // The rounded face beside the text, and the flat header beyond the tabs.
    EXPECT_TRUE(WidgetProbe::PixelIs(image, selected.x() + 3, selected.center().y(), ZelColors::Black));
    EXPECT_TRUE(WidgetProbe::PixelIs(image, selected.center().x(), selected.bottom() - 2, ZelColors::PaneTabLine));
    // Without spare width beyond the second tab there is no bare header, and the probe near the
    // right end would hit a tab.
    if (bar->width() > bar->tabRect(1).right() + 4) {
        EXPECT_TRUE(WidgetProbe::PixelIs(image, bar->width() - 2, bar->height() / 2, ZelColors::Caption));
    }
}

TEST_F(DockingFixture, ReplacingTheThemeLeavesNoPaneOrFrameWithTheOldOne) {
    QDockWidget* second = manager->CreatePane(QStringLiteral("Cameras"), new QLabel, Qt::LeftDockWidgetArea);
    // One pane now floats while the fixture's stays docked, so the replacement is checked on both
    // kinds.
    CZelDockingPaneMiniWnd* frame = manager->FloatPane(*second, QRect(900, 100, 300, 200));
    auto theme = std::make_unique<CZelDockingPanePaintManager>();
    theme->SetTabPaintManager(std::make_unique<CZelTabPaintManager>());
    // Taken before the move, after which the unique_ptr is empty and has no address to compare.
    const CZelDockingPanePaintManager* expected = theme.get();
    manager->SetTheme(std::move(theme));
    EXPECT_EQ(manager->Theme(), expected);
    EXPECT_EQ(CZelDockingPaneManager::ForMainWindow(window), manager);
    // Captions and frames are laid out and painted again with the new theme.
    window.resize(900, 650);
    frame->resize(320, 220);
    QApplication::processEvents();
    // The local image hides the fixture's member of the same name, hence the explicit this.
    const QImage pane = WidgetProbe::Grab(*this->pane);
    EXPECT_TRUE(WidgetProbe::PixelIs(pane, pane.width() / 2, 1, ZelColors::Caption));
    const QImage floating = WidgetProbe::Grab(*frame);
    EXPECT_TRUE(WidgetProbe::PixelIs(floating, 0, 100, ZelColors::Black));
}

}  // namespace
