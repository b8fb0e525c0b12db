// The time ruler: its frame scale, scrubbing, wheel steps, middle-button zoom
// and what it paints.

#include "ui/timeline/CTimelineCtrl.h"

#include "tests/ui/timeline/TimelineTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace TimelineTest;

struct RulerFixture {
    RulerFixture() {
        ruler.SetViewState(&state);
        ruler.resize(600, 20);
        state.lastFrame = 1000;
        state.viewFirst = 100;
        state.viewLast = 400;
        QObject::connect(&ruler, &CTimelineCtrl::Command, [this](int code) { codes.push_back(code); });
    }
    TimelineViewState state;
    CTimelineCtrl ruler;
    std::vector<int> codes;
};

TEST(CTimelineCtrl, MapsFramesAndPixels) {
    RulerFixture f;
    EXPECT_EQ(f.ruler.FrameToPixel(100), 0);
    EXPECT_EQ(f.ruler.FrameToPixel(250), 300);
    EXPECT_EQ(f.ruler.PixelToFrame(300), 250);
    EXPECT_EQ(f.ruler.PixelToFrame(-50), 100);  // limited to the view
    EXPECT_EQ(f.ruler.PixelToFrame(900), 400);
    f.ruler.SetLeftMargin(150);
    EXPECT_EQ(f.ruler.FrameToPixel(100), 150);
    EXPECT_EQ(f.ruler.FrameToPixel(400), 600);
    // An empty view or no width: no division by zero.
    f.state.viewLast = f.state.viewFirst;
    EXPECT_EQ(f.ruler.FrameToPixel(300), 150);
    EXPECT_EQ(f.ruler.PixelToFrame(300), 100);
    f.ruler.resize(150, 20);
    EXPECT_EQ(f.ruler.PixelToFrame(300), 100);
}

TEST(CTimelineCtrl, ScrubsWithinTheTakeAndTellsOnlyChanges) {
    RulerFixture f;
    f.ruler.show();
    Press(f.ruler, {300, 10});
    Move(f.ruler, {302, 10});  // 251
    Move(f.ruler, {302, 10});
    Release(f.ruler, {302, 10});
    EXPECT_EQ(f.state.currentFrame, 251);
    EXPECT_EQ(f.codes, std::vector<int>{TimelineCommand::kCurrentFrameChanged});
    f.ruler.SetCurrentFrame(5000);
    EXPECT_EQ(f.state.currentFrame, 1000);
    f.ruler.SetCurrentFrame(-3);
    EXPECT_EQ(f.state.currentFrame, 0);
}

TEST(CTimelineCtrl, WheelStepsOneFramePerNotch) {
    RulerFixture f;
    f.state.currentFrame = 50;
    f.ruler.Wheel(60);
    EXPECT_EQ(f.state.currentFrame, 50);
    f.ruler.Wheel(60);
    EXPECT_EQ(f.state.currentFrame, 51);
    f.ruler.Wheel(240);  // one frame, the rest carries over
    EXPECT_EQ(f.state.currentFrame, 52);
    EXPECT_EQ(f.ruler.WheelAccumulator(), 120);
    f.ruler.Wheel(-360);
    EXPECT_EQ(f.state.currentFrame, 51);
    EXPECT_EQ(f.ruler.WheelAccumulator(), -120);
}

TEST(CTimelineCtrl, MiddleDragZoomsToBandsWiderThanFourFrames) {
    RulerFixture f;
    f.ruler.show();
    // 2 pixels per frame: 8 pixels are 4 frames, which change nothing.
    Press(f.ruler, {200, 10}, Qt::MiddleButton);
    Move(f.ruler, {208, 10}, Qt::MiddleButton);
    Release(f.ruler, {208, 10}, Qt::MiddleButton);
    EXPECT_TRUE(f.codes.empty());
    EXPECT_EQ(f.state.viewFirst, 100);
    Press(f.ruler, {300, 10}, Qt::MiddleButton);
    Move(f.ruler, {200, 10}, Qt::MiddleButton);
    EXPECT_TRUE(f.ruler.Zooming());
    EXPECT_EQ(f.ruler.ZoomFirst(), 200);
    EXPECT_EQ(f.ruler.ZoomLast(), 250);
    Release(f.ruler, {200, 10}, Qt::MiddleButton);
    EXPECT_EQ(f.state.viewFirst, 200);
    EXPECT_EQ(f.state.viewLast, 250);
    EXPECT_FALSE(f.ruler.Zooming());
}

TEST(CTimelineCtrl, ViewEndsStayOrdered) {
    RulerFixture f;
    f.ruler.SetViewFirst(500);
    EXPECT_EQ(f.state.viewFirst, 399);
    f.ruler.SetViewLast(10);
    EXPECT_EQ(f.state.viewLast, 400);
    f.ruler.SetViewLast(-5);
    EXPECT_EQ(f.state.viewLast, 400);
}

TEST(CTimelineCtrl, PaintsTicksKeysAndCursor) {
    RulerFixture f;
    f.state.viewFirst = 0;
    f.state.viewLast = 300;
    f.state.currentFrame = 150;
    std::vector<KeySegment> segments{{30, 60, {}}};
    f.ruler.SetKeySegments(&segments);
    const QImage image = f.ruler.grab().toImage();
    SaveScreenshot(image, QStringLiteral("ruler"));
    EXPECT_TRUE(Near(At(image, 300, 15), Qt::white));  // the cursor column
    // The key band: translucent red over the dark background.
    const QColor band = At(image, 90, 10);
    EXPECT_GT(band.red(), band.green() + 50);
    EXPECT_FALSE(Near(At(image, 250, 10), band));
    // Ticks every 30 frames (60 pixels) with their numbers.
    EXPECT_TRUE(Near(At(image, 240, 18), QColor(53, 53, 53), 1));
    EXPECT_TRUE(Near(At(image, 0, 0), Qt::black, 0));
}

// The current-frame line stands where its frame is: at the view's last frame
// it is drawn one pixel inside the right edge; a frame past the view (or
// before it) draws no line at all, where a line pinned to the edge would read
// as the view's last frame.
TEST(CTimelineCtrl, CursorLineOnlyForFramesInView) {
    struct Case {
        int currentFrame;
        bool lineAtRightEdge;
    };
    for (const Case c : {Case{300, true}, Case{301, false}, Case{900, false}, Case{299, false}}) {
        RulerFixture f;
        f.state.viewFirst = 0;
        f.state.viewLast = 300;
        f.state.currentFrame = c.currentFrame;
        const QImage image = f.ruler.grab().toImage();
        EXPECT_EQ(Near(At(image, 599, 15), Qt::white), c.lineAtRightEdge) << "current frame " << c.currentFrame;
        if (c.currentFrame == 299) EXPECT_TRUE(Near(At(image, 598, 15), Qt::white));
    }
}

}  // namespace
