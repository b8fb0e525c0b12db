// The range slider: handles, bar, wheel, double-click and its painting.

#include "ui/timeline/CRangeCtrl.h"

#include "tests/ui/timeline/TimelineTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace TimelineTest;

// One frame per pixel: 1000 frames over a width of 1000, so the view 200 to 600 puts the bar at x
// 200 to 600. The slider keeps a pointer to state, which is declared first and so outlives it.
struct SliderFixture {
    SliderFixture() {
        slider.SetViewState(&state);
        slider.resize(1000, 10);
        state.firstFrame = 0;
        state.lastFrame = 1000;
        state.frameSpan = 1000;
        state.viewFirst = 200;
        state.viewLast = 600;
        QObject::connect(&slider, &CRangeCtrl::Command, [this](int code) { codes.push_back(code); });
        slider.show();
    }
    TimelineViewState state;
    CRangeCtrl slider;
    std::vector<int> codes;
};

TEST(CRangeCtrl, HandlesNeverMakeTheViewNarrowerThanFiveFrames) {
    SliderFixture f;
    // The press lands 5 pixels inside the left handle and the drag keeps that offset, so a move to
    // 305 gives frame 300.
    Press(f.slider, {205, 5});
    EXPECT_TRUE(f.slider.DraggingLeft());
    Move(f.slider, {305, 5});
    EXPECT_EQ(f.state.viewFirst, 300);
    // 900 less the offset would pass the right end, so the left end stops at 600 - 5 = 595.
    Move(f.slider, {900, 5});
    EXPECT_EQ(f.state.viewFirst, 595);
    Move(f.slider, {-200, 5});
    EXPECT_EQ(f.state.viewFirst, 0);
    Release(f.slider, {-200, 5});
    Press(f.slider, {595, 5});
    EXPECT_TRUE(f.slider.DraggingRight());
    // The left end is at 0 by now, which leaves 5 as the lowest right end.
    Move(f.slider, {-100, 5});
    EXPECT_EQ(f.state.viewLast, 5);
    Move(f.slider, {5000, 5});
    EXPECT_EQ(f.state.viewLast, 1000);
    Release(f.slider, {5000, 5});
    EXPECT_FALSE(f.codes.empty());
}

TEST(CRangeCtrl, BarDragKeepsTheWidthAtBothEnds) {
    SliderFixture f;
    Press(f.slider, {400, 5});
    EXPECT_TRUE(f.slider.DraggingBar());
    Move(f.slider, {450, 5});
    EXPECT_EQ(f.state.viewFirst, 250);
    EXPECT_EQ(f.state.viewLast, 650);
    // The view is 400 frames wide, so its start stops at 1000 - 400 = 600 instead of the end being
    // cut off.
    Move(f.slider, {1500, 5});
    EXPECT_EQ(f.state.viewFirst, 600);
    EXPECT_EQ(f.state.viewLast, 1000);
    Move(f.slider, {-900, 5});
    EXPECT_EQ(f.state.viewFirst, 0);
    EXPECT_EQ(f.state.viewLast, 400);
}

TEST(CRangeCtrl, NarrowBarsAreFiftyPixelsWideWithSmallHandles) {
    SliderFixture f;
    f.state.viewFirst = 500;
    f.state.viewLast = 510;
    const QImage image = f.slider.grab().toImage();
    SaveScreenshot(image, QStringLiteral("range-narrow"));
    // Bar from 500 to 550 (drawn 50 wide), grey; beyond it the dark strip.
    EXPECT_GT(At(image, 530, 5).red(), 60);
    EXPECT_TRUE(Near(At(image, 560, 5), QColor(26, 26, 26), 1));
    // The right handle is 11 pixels: a press at 541 grabs it.
    Press(f.slider, {541, 5});
    EXPECT_TRUE(f.slider.DraggingRight());
}

TEST(CRangeCtrl, DoubleClickTogglesTheWholeTake) {
    SliderFixture f;
    // The view is only part of the take here. The test then sets the full view and the previous
    // range by hand, and the second double-click restores that range.
    DoubleClick(f.slider, {400, 5});
    EXPECT_EQ(f.codes.back(), TimelineCommand::kShowWholeTake);
    f.state.previousViewFirst = 200;
    f.state.previousViewLast = 600;
    f.state.viewFirst = 0;
    f.state.viewLast = 1000;
    DoubleClick(f.slider, {400, 5});
    EXPECT_EQ(f.codes.back(), TimelineCommand::kViewChanged);
    EXPECT_EQ(f.state.viewFirst, 200);
    EXPECT_EQ(f.state.viewLast, 600);
}

TEST(CRangeCtrl, WheelScrollsAndStopsAtTheEnds) {
    SliderFixture f;
    // One notch moves this view by 5 frames, both ends together.
    f.slider.Wheel(-120);
    EXPECT_EQ(f.state.viewFirst, 195);
    EXPECT_EQ(f.state.viewLast, 595);
    // The view already touches the end, so the wheel must leave its 40 frames unchanged, not
    // squeeze them.
    f.state.viewFirst = 960;
    f.state.viewLast = 1000;
    f.slider.Wheel(120);
    EXPECT_EQ(f.state.viewFirst, 960);
    EXPECT_EQ(f.state.viewLast, 1000);
    f.state.viewFirst = 0;
    f.state.viewLast = 40;
    f.slider.Wheel(-120);
    EXPECT_EQ(f.state.viewFirst, 0);
    EXPECT_EQ(f.state.viewLast, 40);
}

TEST(CRangeCtrl, EmptySpansAreHarmless) {
    SliderFixture f;
    f.state.frameSpan = 0;
    EXPECT_EQ(f.slider.FrameToPixel(500), 0);
    f.state.frameSpan = 1000;
    // A view of no frames still gets a bar 50 pixels wide, 300 to 350. Dragging it moves both ends
    // together, so the width stays 0 and the five-frame minimum of the handles does not apply.
    f.state.viewFirst = f.state.viewLast = 300;
    Press(f.slider, {330, 5});  // inside the widened bar, past the handles
    Move(f.slider, {340, 5});
    Release(f.slider, {340, 5});
    EXPECT_EQ(f.state.viewLast - f.state.viewFirst, 0);
    EXPECT_GE(f.state.viewFirst, 0);
    EXPECT_FALSE(f.slider.grab().isNull());
}

}  // namespace
