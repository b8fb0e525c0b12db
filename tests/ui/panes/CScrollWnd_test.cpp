/*
 * Tests the scroll window in two layers: tables of numbers for its static arithmetic, then a real
 * widget with a label inside it. The arithmetic yields a change, and the widget tests show how
 * that reaches the children: at scroll position p a child sits p pixels above its original place.
 * The widget fixture uses a 200 pixel high window over 1000 pixels of content, the same sizes as
 * many table rows, so results can be compared between the layers.
 */
#include "ui/panes/CScrollWnd.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include "tests/support/TestPaths.h"

namespace {

// ---- the bar arithmetic ----

struct BarCase {
    const char* name;
    // page and position are the values from the previous layout; barPosition is where the bar
    // stands now.
    int barPosition, usable, display, page, position;  // in
    // change is barPosition minus newPosition, so a positive value moves the children down.
    // maximum is display - 1 when a bar is needed and 0 when the content fits.
    int newPage, newPosition, change, maximum;          // out
};

class BarArithmetic : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarArithmetic, PageAndPosition) {
    const BarCase& c = GetParam();
    // Copies, because ComputeBar updates page and position in place and the case is constant.
    int page = c.page;
    int position = c.position;
    const CScrollWnd::BarUpdate update = CScrollWnd::ComputeBar(c.barPosition, c.usable, c.display, page, position);
    EXPECT_EQ(page, c.newPage);
    EXPECT_EQ(position, c.newPosition);
    EXPECT_EQ(update.change, c.change);
    EXPECT_EQ(update.maximum, c.maximum);
}

// In RescaleLimitedToTheEnd, 790 * 400 / 200 gives 1580, far past the end; display - usable is 600
// and the result stops one short of it, at 599. FirstLayout has an old page of 0, so there is no
// ratio to scale by, and the position stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarArithmetic,
    ::testing::Values(
        BarCase{"FirstLayout", 0, 200, 1000, 0, 0, 200, 0, 0, 999},
        // Growing from a 200 to a 300 page keeps the relative position: 120 * 1.5.
        BarCase{"GrowingRescales", 120, 300, 1000, 200, 120, 300, 180, -60, 999},
        BarCase{"ShrinkingRescales", 180, 200, 1000, 300, 180, 200, 120, 60, 999},
        // The rescaled position stays below display - usable.
        BarCase{"RescaleLimitedToTheEnd", 790, 400, 1000, 200, 790, 400, 599, 191, 999},
        BarCase{"PositionZeroIsNotRescaled", 0, 300, 1000, 200, 0, 300, 0, 0, 999},
        // Content that fits: no range, and back to the start.
        BarCase{"ContentFitsScrollsBack", 250, 500, 400, 200, 250, 0, 0, 250, 0},
        BarCase{"EqualSizesNeedNoBar", 0, 400, 400, 0, 0, 0, 0, 0, 0},
        BarCase{"NoDisplayWidth", 0, 300, 0, 0, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// ---- scroll requests ----

using Request = CScrollWnd::Request;
// change is the distance to move from current, not the new position. track is the thumb's target
// and matters for the two thumb requests.
struct ScrollCase {
    const char* name;
    Request request;
    int current, page, display, track;
    int change;
};

class ScrollArithmetic : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollArithmetic, Change) {
    const ScrollCase& c = GetParam();
    EXPECT_EQ(CScrollWnd::ComputeScroll(c.request, c.current, c.page, c.display, c.track), c.change);
}

// The step is added to current, the sum is held between 0 and display - page, and the difference
// is returned. PageDownStopsAtTheEnd: 700 + 200 is 900, held to 800, so the change is 100.
// ThumbBeyondTheEnd: 950 is held to 800, which is 700 away from 100. Unlike the rescaling in
// ComputeBar, scrolling can reach 800 itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollArithmetic,
    ::testing::Values(ScrollCase{"LineDown", Request::LineDown, 0, 200, 1000, 0, 60},
                      ScrollCase{"LineUp", Request::LineUp, 100, 200, 1000, 0, -60},
                      ScrollCase{"LineUpStopsAtZero", Request::LineUp, 30, 200, 1000, 0, -30},
                      ScrollCase{"PageDown", Request::PageDown, 0, 200, 1000, 0, 200},
                      ScrollCase{"PageUp", Request::PageUp, 500, 200, 1000, 0, -200},
                      // Past the end stops at display - page.
                      ScrollCase{"PageDownStopsAtTheEnd", Request::PageDown, 700, 200, 1000, 0, 100},
                      ScrollCase{"LineDownAtTheEnd", Request::LineDown, 800, 200, 1000, 0, 0},
                      ScrollCase{"Thumb", Request::ThumbTrack, 100, 200, 1000, 450, 350},
                      ScrollCase{"ThumbBeyondTheEnd", Request::ThumbPosition, 100, 200, 1000, 950, 700},
                      ScrollCase{"OtherRequest", Request::Other, 100, 200, 1000, 0, 0}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

TEST(CScrollWnd, WheelLinesPerNotch) {
    struct Case {
        int delta, lines, expected;
    };
    // The result is a count of line steps without direction, so -120 and 120 give the same. A
    // notch is 120 and three system lines make one step: 120 with 9 lines gives 3, 240 with 3
    // lines gives 2. Small movements still give 1, as 40 with 3 lines shows. A line setting of -1
    // means whole pages and yields 0 steps.
    for (const Case& c : {Case{120, 3, 1}, Case{120, 9, 3}, Case{-120, 9, 3}, Case{240, 3, 2}, Case{40, 3, 1},
                          Case{120, 1, 1}, Case{120, -1, 0}}) {
        EXPECT_EQ(CScrollWnd::WheelLines(c.delta, c.lines), c.expected) << c.delta << " x " << c.lines;
    }
}

// ---- the window ----

struct ScrollFixture {
    QWidget owner;
    // Plain pointers, since both widgets are created with a parent that deletes them.
    CScrollWnd* window = nullptr;
    QLabel* child = nullptr;
    ScrollFixture() {
        owner.resize(400, 300);
        owner.show();
        window = new CScrollWnd(&owner);
        window->setGeometry(0, 0, 300, 200);
        child = new QLabel(QStringLiteral("content"), window->Viewport());
        child->setGeometry(10, 10, 100, 20);
        child->show();
        // A width of 0 means no horizontal scrolling. The height of 1000 against a page of 200
        // leaves positions from 0 to 800.
        window->SetDisplaySize(0, 1000);
    }
};

TEST(CScrollWnd, BarsAndWheelMoveTheChildren) {
    ScrollFixture f;
    EXPECT_EQ(f.window->State().page.height(), 200);
    // A page of 0 is how the state says that a direction has no bar.
    EXPECT_EQ(f.window->State().page.width(), 0);
    EXPECT_FALSE(f.window->HorizontalBar()->isVisibleTo(f.window));
    EXPECT_TRUE(f.window->VerticalBar()->isVisibleTo(f.window));

    f.window->Scroll(Qt::Vertical, Request::LineDown);
    EXPECT_EQ(f.window->State().position.y(), 60);
    EXPECT_EQ(f.child->y(), 10 - 60);
    EXPECT_EQ(f.window->VerticalBar()->value(), 60);

    const int oldLines = QApplication::wheelScrollLines();
    // The setting belongs to the whole application, so it is put back below. Nine lines make 3
    // steps of 60, hence the 180 added to the position.
    QApplication::setWheelScrollLines(9);
    EXPECT_TRUE(f.window->Wheel(-120));
    EXPECT_EQ(f.window->State().position.y(), 60 + 180);
    QApplication::setWheelScrollLines(oldLines);
    // The second argument replaces the system's line setting for this call. A positive delta
    // scrolls up by one page, from 240 to 40.
    EXPECT_TRUE(f.window->Wheel(120, -1));  // one page per notch
    EXPECT_EQ(f.window->State().position.y(), 240 - 200);
    EXPECT_EQ(f.child->y(), 10 - 40);

    // A wheel event of the system reaches the window too.
    QWheelEvent wheel(QPointF(20, 20), f.window->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.window, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    // The distance depends on the machine's wheel setting, so the check covers just the direction.
    EXPECT_GT(f.window->State().position.y(), 40);

    // The bar's own buttons go through the same arithmetic.
    f.window->VerticalBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    // The slider's own end is not taken as it is: the request stops at display - page, 800.
    EXPECT_EQ(f.window->State().position.y(), 1000 - 200);
    EXPECT_EQ(f.child->y(), 10 - 800);
}

TEST(CScrollWnd, ContentSmallerThanTheWindowScrollsBackToTheTop) {
    ScrollFixture f;
    // Scrolls down first, so that there is an offset for the shrinking content to undo.
    f.window->Scroll(Qt::Vertical, Request::PageDown);
    ASSERT_EQ(f.child->y(), 10 - 200);
    // 150 fits into the 200 pixel window, so the range disappears. The children have to move back
    // by the 200 they were scrolled, or the label would stay out of sight with no bar to reach it.
    f.window->SetDisplaySize(0, 150);
    EXPECT_EQ(f.window->State().position.y(), 0);
    EXPECT_EQ(f.window->State().page.height(), 0);
    EXPECT_EQ(f.child->y(), 10);
    EXPECT_FALSE(f.window->VerticalBar()->isVisibleTo(f.window));
    // Without a range the wheel is left to others.
    EXPECT_FALSE(f.window->Wheel(-120));
}

TEST(CScrollWnd, GrowingTheWindowKeepsTheRelativePosition) {
    ScrollFixture f;
    // The third argument is the thumb's target position.
    f.window->Scroll(Qt::Vertical, Request::ThumbTrack, 100);
    f.window->resize(300, 300);
    // 100 * 300 / 200.
    EXPECT_EQ(f.window->State().position.y(), 150);
    // The child follows the rescaled position too: the resize moves it up by another 50.
    EXPECT_EQ(f.child->y(), 10 - 150);
}

TEST(CScrollWnd, FirstSizeBecomesTheDisplaySize) {
    QWidget owner;
    owner.show();
    auto* window = new CScrollWnd(&owner);
    // SetDisplaySize has not been called, so this first size is taken for the content as well.
    // Content and window are then equal, which needs no bar, and both pages are 0.
    window->resize(250, 180);
    EXPECT_EQ(window->State().display, QSize(250, 180));
    EXPECT_EQ(window->State().page, QSize(0, 0));
}

TEST(CScrollWnd, Screenshot) {
    ScrollFixture f;
    f.owner.setStyleSheet(QStringLiteral("background: #232323; color: #B4B4B4;"));
    // The rows start below the fixture's label and end at 10 + 19 * 40 = 770, inside the 1000
    // pixel display height. They are added before the scroll so that they move with it.
    for (int row = 1; row < 20; ++row) {
        auto* label = new QLabel(QStringLiteral("Row %1").arg(row), f.window->Viewport());
        label->setGeometry(10, 10 + row * 40, 200, 20);
        label->show();
    }
    f.window->Scroll(Qt::Vertical, Request::LineDown);
    // Saving an image does not create missing folders.
    QDir().mkpath(TarvexTest::TestOutputDir());
    EXPECT_TRUE(f.owner.grab().toImage().save(TarvexTest::TestOutputDir() + QStringLiteral("/ScrollWindow.png")));
}

}  // namespace
