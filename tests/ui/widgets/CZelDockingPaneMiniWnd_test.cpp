/*
 * Exercises a floating frame: which zone a point falls in, caption and border drags, the painted
 * ring, the hide action, the title and docking again. Most tests share a fixture that floats the
 * pane in a 300 x 200 frame, so their coordinates are plain numbers; the last two float their own
 * frame, for a hosted dialog and for unthemed frames. Drags are checked against the view's
 * counters, which must show one suspend from the press and one resume from the release, however
 * many moves lie between.
 */
#include "ui/widgets/CZelDockingPaneMiniWnd.h"

#include "tests/ui/widgets/DockingFixture.h"
#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelDockingPaneCaption.h"
#include "ui/widgets/ZelColors.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace {

using WidgetProbe::PixelIs;
using Hit = CZelDockingPaneMiniWnd::HitCode;

// Adds a floated, laid-out frame to the docking fixture. The frame pointer is good only while the
// pane floats, since docking the pane again deletes the frame.
class FloatingFrame : public DockingFixture {
protected:
    // The base set-up has to come first, as it provides the manager and the pane used here. A
    // failed assertion in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // frame.
    void SetUp() override {
        DockingFixture::SetUp();
        frame = manager->FloatPane(*pane, QRect(900, 100, 300, 200));
        ASSERT_NE(frame, nullptr);
        QApplication::processEvents();
        c = manager->Theme()->CaptionHeight();
    }
    CZelDockingPaneMiniWnd* frame = nullptr;
    int c = 0;
};

// In a 300 x 200 frame the ring is five pixels wide: columns 0 to 4 and 295 to 299, rows 0 to 4
// and 195 to 199. The caption answers for rows 5 to 31 and the client starts at row 33, which is 5
// + 28.
TEST_F(FloatingFrame, HitTestGivesTheRingTheCaptionAndTheClient) {
    ASSERT_EQ(frame->size(), QSize(300, 200));
    ASSERT_EQ(c, 28) << "the caption rows below assume a 28-pixel caption";
    const struct {
        QPoint point;
        Hit hit;
    } cases[] = {
        {{0, 0}, Hit::TopLeft},      {{4, 4}, Hit::TopLeft},        {{150, 0}, Hit::Top},
        {{299, 0}, Hit::TopRight},   {{0, 100}, Hit::Left},         {{4, 100}, Hit::Left},
        {{299, 100}, Hit::Right},    {{295, 100}, Hit::Right},      {{0, 199}, Hit::BottomLeft},
        {{150, 199}, Hit::Bottom},   {{150, 195}, Hit::Bottom},     {{299, 199}, Hit::BottomRight},
        {{5, 100}, Hit::Client},     {{150, 33}, Hit::Client},      {{294, 194}, Hit::Client},
        {{150, 5}, Hit::Caption},    {{150, 31}, Hit::Caption},     {{5, 20}, Hit::Caption},
        // C + 4 rows below the window's top and further: no longer the caption.
        {{150, 32}, Hit::Nowhere},   {{300, 100}, Hit::Nowhere},    {{-1, 100}, Hit::Nowhere},
    };
    for (const auto& entry : cases) {
        // The point is printed on failure, because the line number is the same for every entry of
        // the table.
        EXPECT_EQ(frame->HitTest(entry.point), entry.hit) << entry.point.x() << ", " << entry.point.y();
    }
}

TEST_F(FloatingFrame, CaptionDragSuspendsTheViewAtItsStartAndResumesItAtItsEnd) {
    CZelDockingPaneCaption& caption = *frame->CaptionWidget();
    // Global positions are derived from this one point, fixed before the frame starts to move.
    const QPoint start = caption.mapToGlobal(QPoint(60, 10));
    const QPoint origin = frame->pos();
    Mouse(caption, QEvent::MouseButtonPress, QPoint(60, 10), start);
    EXPECT_TRUE(view->Suspended());
    EXPECT_EQ(view->Suspends(), 1);
    Mouse(caption, QEvent::MouseMove, QPoint(80, 30), start + QPoint(20, 20));
    // Local and global positions disagree on purpose here: the local one is (40, 40) from the
    // press, the global one (45, 30). The final position shows that the global cursor is followed,
    // and that offsets count from the press instead of adding up to (65, 50).
    Mouse(caption, QEvent::MouseMove, QPoint(100, 50), start + QPoint(45, 30));
    EXPECT_TRUE(view->Suspended());
    EXPECT_EQ(view->Resumes(), 0);
    Mouse(caption, QEvent::MouseButtonRelease, QPoint(100, 50), start + QPoint(45, 30));
    EXPECT_FALSE(view->Suspended());
    EXPECT_EQ(view->Suspends(), 1);
    EXPECT_EQ(view->Resumes(), 1);
    EXPECT_EQ(frame->pos(), origin + QPoint(45, 30));
    EXPECT_EQ(frame->size(), QSize(300, 200));
}

TEST_F(FloatingFrame, BorderDragSizesTheFrameWithTheViewSuspended) {
    // Column 298 lies in the right border, columns 295 to 299. Dragging it 40 pixels turns a width
    // of 300 into 340 and leaves the height alone.
    const QPoint start = frame->mapToGlobal(QPoint(298, 100));
    Mouse(*frame, QEvent::MouseButtonPress, QPoint(298, 100), start);
    EXPECT_TRUE(view->Suspended());
    Mouse(*frame, QEvent::MouseMove, QPoint(338, 100), start + QPoint(40, 0));
    Mouse(*frame, QEvent::MouseButtonRelease, QPoint(338, 100), start + QPoint(40, 0));
    EXPECT_FALSE(view->Suspended());
    EXPECT_EQ(view->Resumes(), 1);
    EXPECT_EQ(frame->size(), QSize(340, 200));
    // A press in the client area is no drag.
    Mouse(*frame, QEvent::MouseButtonPress, QPoint(100, 100));
    Mouse(*frame, QEvent::MouseButtonRelease, QPoint(100, 100));
    EXPECT_EQ(view->Suspends(), 1);
}

TEST_F(FloatingFrame, BorderReadsBlackDarkLightLightBlackFromTheOutside) {
    const QImage image = WidgetProbe::Grab(*frame);
    const QColor ring[] = {ZelColors::Black, ZelColors::FloatRingDark, ZelColors::FloatRingLight,
                           ZelColors::FloatRingLight, ZelColors::Black};
    // i counts inwards from the outer edge, mirrored as 299 - i and 199 - i, so the colours must
    // read the same from all four sides.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(PixelIs(image, i, 100, ring[i]));
        EXPECT_TRUE(PixelIs(image, 299 - i, 100, ring[i]));
        EXPECT_TRUE(PixelIs(image, 150, 199 - i, ring[i]));
        EXPECT_TRUE(PixelIs(image, 150, i, ring[i]));
    }
    // The caption band below the ring, clear of title and close glyph.
    EXPECT_TRUE(PixelIs(image, 200, 6, ZelColors::Caption));
    // Row 4 + c is the last row of the band. It is still painted as caption, although the hit test
    // no longer counts it as such.
    EXPECT_TRUE(PixelIs(image, 200, 4 + c, ZelColors::Caption));
}

TEST_F(FloatingFrame, PanesAllNotClosableGreyTheHideItem) {
    EXPECT_EQ(frame->HideAction()->text(), QStringLiteral("&Hide"));
    EXPECT_EQ(frame->SystemMenu()->actions().size(), 1);
    EXPECT_TRUE(frame->HideAction()->isEnabled());
    // The frame holds a single pane, so this one switch already makes all of its panes not
    // closable.
    manager->SetPaneClosable(*pane, false);
    EXPECT_FALSE(frame->HideAction()->isEnabled());
    manager->SetPaneClosable(*pane, true);
    EXPECT_TRUE(frame->HideAction()->isEnabled());
    frame->HideAction()->trigger();
    EXPECT_TRUE(frame->isHidden());
}

TEST_F(FloatingFrame, TakesItsFirstPanesTitleAndDocksItAgainOnACaptionDoubleClick) {
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Perspective"));
    // Renamed after floating, to show that the frame follows later title changes and does not just
    // copy the title once.
    pane->setWindowTitle(QStringLiteral("Front"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Front"));
    Mouse(*frame->CaptionWidget(), QEvent::MouseButtonDblClick, QPoint(60, 10));
    EXPECT_EQ(manager->FrameOf(*pane), nullptr);
    EXPECT_EQ(pane->parentWidget(), &window);
    EXPECT_EQ(window.dockWidgetArea(pane), Qt::RightDockWidgetArea);
    // One widget sits between the pane and its content, so the pane is the content's grandparent
    // once docked.
    EXPECT_EQ(manager->PaneContent(*pane)->parentWidget()->parentWidget(), pane);
}

TEST_F(DockingFixture, FloatingFrameHostingADialogHasAPlainBlackBorderAndNoCaption) {
    auto* dialog = new CDockingHostDialog;
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Hosted")));
    QDockWidget* hosted = manager->CreatePane(QStringLiteral("Tool"), dialog, Qt::LeftDockWidgetArea);
    CZelDockingPaneMiniWnd* frame = manager->FloatPane(*hosted, QRect(900, 400, 240, 160));
    QApplication::processEvents();
    EXPECT_TRUE(frame->HostsDialog());
    // Five pixels on each side and nothing extra at the top, since a hosted dialog gets no caption
    // from the frame.
    EXPECT_EQ(frame->NonClientMargins(), QMargins(5, 5, 5, 5));
    // Row 10 would be caption in an ordinary themed frame; here it already belongs to the client.
    EXPECT_EQ(frame->HitTest(QPoint(120, 10)), Hit::Client);
    const QImage image = WidgetProbe::Grab(*frame);
    for (const int i : {0, 1, 2}) {
        EXPECT_TRUE(PixelIs(image, i, 80, ZelColors::Black));
        EXPECT_TRUE(PixelIs(image, 239 - i, 80, ZelColors::Black));
        EXPECT_TRUE(PixelIs(image, 120, i, ZelColors::Black));
        EXPECT_TRUE(PixelIs(image, 120, 159 - i, ZelColors::Black));
    }
    // The black border is three pixels wide but the margin is five, so pixels 3 and 4 show the
    // pane's background before the dialog begins.
    EXPECT_TRUE(PixelIs(image, 3, 80, ZelColors::PaneBackground));
    EXPECT_TRUE(PixelIs(image, 120, 3, ZelColors::PaneBackground));
}

TEST_F(DockingFixture, WithThemedFloatingFramesOffTheFrameIsAnOrdinaryWindow) {
    // Switched off before the pane floats, so that the frame is created without theming.
    manager->SetThemedFloatingFrames(false);
    CZelDockingPaneMiniWnd* frame = manager->FloatPane(*pane, QRect(900, 100, 300, 200));
    EXPECT_FALSE(frame->Themed());
    EXPECT_EQ(frame->NonClientMargins(), QMargins());
    EXPECT_FALSE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    for (const QPoint p : {QPoint(0, 0), QPoint(150, 10), QPoint(299, 199)}) {
        // The corners would be ring hits in a themed frame. Here they count as client, leaving
        // moving and sizing to the window system.
        EXPECT_EQ(frame->HitTest(p), Hit::Client);
    }
}

}  // namespace
