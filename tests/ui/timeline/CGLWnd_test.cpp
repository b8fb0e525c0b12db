// The graph editor window under Xvfb: what it draws at computed places, the
// cursor-only update, and the mouse: zoom, pan, selection, handles, key
// strokes with undo, lane clicks and the hover readout.

#include "ui/timeline/CGLWnd.h"

#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"
#include "tests/ui/timeline/TimelineTestSupport.h"

#include <QFocusEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace TimelineTest;
using MoCapCore::Vector3;
using Key3 = MoCapCore::Key<Vector3<float>>;

// A 400 x 200 window over frames 0..400 (one pixel per frame), values -1..1.
struct WindowFixture {
    // The window works on the fixture's state through a pointer: tests write to state before a
    // render and read it after mouse input. The closing render comes last so that it uses the
    // size, view and value range set above it.
    WindowFixture() {
        state.lastFrame = 1200;
        state.frameSpan = 1200;
        state.viewFirst = 0;
        state.viewLast = 400;
        wnd.SetViewState(&state);
        wnd.resize(400, 200);
        wnd.show();
        glGraph& g = wnd.Graph();
        // With a fit still pending, a render could replace the -1..1 range on which the computed
        // pixel places depend.
        g.autoFitPending = false;
        g.minY = -1;
        g.maxY = 1;
        // Labels are off so that their text cannot cover a sampled pixel.
        g.showFrameLabels = g.showRangeLabels = false;
        // Each command's code is kept, but a record only when one came with it, so the two lists
        // can differ in length. The record is copied because the pointer is just an argument of
        // the signal.
        QObject::connect(&wnd, &CGLWnd::Command, [this](int code, const CNodeSelection* record) {
            codes.push_back(code);
            if (record) records.push_back(*record);
        });
        wnd.RenderNow(true);
    }
    // The undo stack is one per process; clearing it keeps this test's groups out of the next
    // test's counts and names.
    ~WindowFixture() { MoCapCore::UndoStack::Instance()->Clear(); }

    QImage Frame(bool full = true) {
        wnd.RenderNow(full);
        return wnd.grabFramebuffer();
    }
    // Window pixel (y down) of a frame and a value.
    QPoint At(float frame, float value) {
        // Axis 0 is horizontal, axis 1 vertical and counted from the bottom, hence the subtraction
        // from the height. With -1..1 over 200 pixels, 0.5 lies 150 up, so y = 50.
        glGraph& g = wnd.Graph();
        return {static_cast<int>(std::lround(g.GraphToScreen(frame, 0))),
                wnd.height() - static_cast<int>(std::lround(g.GraphToScreen(value, 1)))};
    }
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

    // Declared before the window, which holds a pointer to it, so it is destroyed after the
    // window.
    TimelineViewState state;
    CGLWnd wnd;
    std::vector<int> codes;
    std::vector<CNodeSelection> records;
};

// Puts a key on each frame from first to last, both included, so 0..600 makes 601 keys. The three
// components are equal, so a series reads the same value whichever one it takes.
std::unique_ptr<MoCapCore::Vector3fChannel> FlatChannel(int first, int last, float value) {
    auto channel = std::make_unique<MoCapCore::Vector3fChannel>();
    for (int f = first; f <= last; ++f) channel->SetKey(Key3(Vector3<float>(value, value, value), f));
    return channel;
}

// The reddest pixel of a column near a row (lines are smoothed over a pixel or two).
QColor Reddest(const QImage& image, int x, int y) {
    // Redness is red minus green, so a white or grey pixel scores about 0 however bright it is.
    // The first pixel is read without clamping: x and y must lie inside the image.
    QColor best = image.pixelColor(x, y);
    for (int dy = -2; dy <= 2; ++dy) {
        const QColor c = image.pixelColor(x, std::clamp(y + dy, 0, image.height() - 1));
        if (c.red() - c.green() > best.red() - best.green()) best = c;
    }
    return best;
}

TEST(CGLWnd, DrawsCurveCursorSelectionAndLanes) {
    WindowFixture f;
    // Without a GL context the pixel checks below would say nothing about the drawing.
    ASSERT_TRUE(f.wnd.IsGLReady());
    auto channel = FlatChannel(0, 600, 0.5f);
    glGraphChannelSeries x;
    x.SetChannel(channel.get(), 0);
    x.color[0] = 0.9f, x.color[1] = 0.2f, x.color[2] = 0.2f;
    // The graph holds plain pointers to the series, so they have to live through each render that
    // uses them.
    f.wnd.Graph().series = {&x};
    f.state.currentFrame = 300;
    f.state.selection = MoCapCore::FrameRange(100, 200);
    const QImage image = f.Frame();
    SaveScreenshot(image, QStringLiteral("graph-curve"));
    // Frame 50 lies outside the selection 100..200 and away from the cursor at 300, so neither
    // affects the curve's colour.
    const QPoint curve = f.At(50, 0.5f);
    const QColor red = Reddest(image, curve.x(), curve.y());
    // The full colour would be about 230 red and 51 green; the limits of 150 and 110 leave room
    // for a smoothed line.
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 110);
    // Row 150 is value -0.5, well clear of the curve, which runs along row 50.
    EXPECT_TRUE(Near(image.pixelColor(f.At(300, 0).x(), 150), Qt::white, 2));
    // The selection's edge line in light blue, the inside barely tinted.
    const QColor edge = image.pixelColor(f.At(100, 0).x(), 150);
    EXPECT_GT(edge.blue(), 150);
    EXPECT_GT(edge.blue(), edge.red() + 80);
    const QColor inside = image.pixelColor(f.At(150, 0).x(), 150);
    const QColor outside = image.pixelColor(f.At(250, 0).x(), 150);
    EXPECT_GE(inside.blue(), outside.blue());
    EXPECT_LT(inside.blue() - outside.blue(), 10);

    // Lanes: the marker's bar on its row, green.
    glGraph& g = f.wnd.Graph();
    glGraphChannelSeries y, z;
    y.SetChannel(channel.get(), 1);
    z.SetChannel(channel.get(), 2);
    x.name = "Marker-1";
    g.series = {&x, &y, &z};
    g.laneMode = true;
    g.marginLeft = 150;
    g.FitToData();
    // Set again after the fit, so that the lanes are drawn over a known span.
    f.state.viewLast = 400;
    // An empty selection keeps its tint and edge lines away from the bar's pixels.
    f.state.selection = MoCapCore::FrameRange::Empty();
    const QImage lanes = f.Frame();
    SaveScreenshot(lanes, QStringLiteral("graph-lanes"));
    const QPoint bar = f.At(200, g.LaneLineY(0));
    QColor green = lanes.pixelColor(bar.x(), bar.y());
    // The bar may land a row off through rounding, so the greenest of three rows counts.
    for (int dy : {-1, 1}) {
        const QColor c = lanes.pixelColor(bar.x(), bar.y() + dy);
        if (c.green() > green.green()) green = c;
    }
    EXPECT_GT(green.green(), 150);
    EXPECT_GT(green.green(), green.red() + 80);
    // The name column is grey (0.25).
    EXPECT_TRUE(Near(lanes.pixelColor(140, 190), QColor(64, 64, 64), 2));
}

TEST(CGLWnd, CursorUpdateReusesTheLastFullRender) {
    WindowFixture f;
    f.state.currentFrame = 100;
    QImage first = f.Frame(true);
    const int fullRenders = f.wnd.FullRenderCount();
    f.state.currentFrame = 120;
    // Only the cursor is redrawn here; the unchanged count below proves that the curves were not
    // rendered again.
    const QImage moved = f.Frame(false);
    EXPECT_EQ(f.wnd.FullRenderCount(), fullRenders);
    EXPECT_TRUE(Near(moved.pixelColor(f.At(120, 0).x(), 100), Qt::white, 2));
    // The old line is gone: the column is the background again.
    EXPECT_TRUE(Near(moved.pixelColor(f.At(100, 0).x(), 100), moved.pixelColor(f.At(110, 0).x(), 100), 2));
    // Confirms that the line really was at 100 before, without which its absence later would prove
    // nothing.
    EXPECT_TRUE(Near(first.pixelColor(f.At(100, 0).x(), 100), Qt::white, 2));
}

TEST(CGLWnd, WheelZoomAccumulatesAndStopsBelowTenFrames) {
    WindowFixture f;
    f.state.viewFirst = 100;
    f.state.viewLast = 120;  // 20 pixels per frame: a notch is 1.75 frames
    f.wnd.WheelAt({200, 100}, 120);
    EXPECT_EQ(f.state.viewFirst, 100);
    EXPECT_EQ(f.state.viewLast, 120);
    // One notch is too little to move the view, so its 1.75 frames are kept for the next one,
    // which brings the sum to 3.5, narrows the view and sets the accumulator back to 0.
    EXPECT_FLOAT_EQ(f.wnd.ZoomAccumulator(), 1.75f);
    f.wnd.WheelAt({200, 100}, 120);
    EXPECT_FLOAT_EQ(f.wnd.ZoomAccumulator(), 0);
    EXPECT_LT(f.state.viewLast - f.state.viewFirst, 20);
    // Both notches send the command, even the first, which left the view as it was.
    EXPECT_EQ(f.Count(TimelineCommand::kViewChanged), 2);
    for (int i = 0; i < 20; ++i) f.wnd.WheelAt({200, 100}, 120);
    // The bound is 6 and not 10 because the last step that is still allowed may end below ten
    // frames.
    EXPECT_GE(f.state.viewLast - f.state.viewFirst, 6);
    // Zooming out never passes the take's ends.
    for (int i = 0; i < 200; ++i) f.wnd.WheelAt({10, 100}, -120);
    EXPECT_GE(f.state.viewFirst, 0);
    EXPECT_LE(f.state.viewLast, 1200);
}

TEST(CGLWnd, PanKeepsTheWidthInsideTheTake) {
    WindowFixture f;
    f.state.viewFirst = 50;
    f.state.viewLast = 450;
    Press(f.wnd, {200, 100}, Qt::MiddleButton);
    Move(f.wnd, {300, 100}, Qt::MiddleButton);  // 100 frames back: stops at 0
    EXPECT_EQ(f.state.viewFirst, 0);
    EXPECT_EQ(f.state.viewLast, 400);
    // The pointer is far outside the window and the drag goes on. The view's end stops at 1200, so
    // its start stops at 1200 - 400 = 800.
    Move(f.wnd, {-2000, 100}, Qt::MiddleButton);
    EXPECT_EQ(f.state.viewFirst, 800);
    EXPECT_EQ(f.state.viewLast, 1200);
    Release(f.wnd, {-2000, 100}, Qt::MiddleButton);
}

TEST(CGLWnd, SelectionDragClickAndHandles) {
    WindowFixture f;
    Press(f.wnd, f.At(100, 0));
    Move(f.wnd, f.At(140, 0));
    Move(f.wnd, f.At(150, 0));
    Release(f.wnd, f.At(150, 0));
    EXPECT_EQ(f.state.selection, MoCapCore::FrameRange(100, 150));
    EXPECT_GE(f.Count(TimelineCommand::kSelectionChanged), 3);
    // The left handle dragged past the end pushes the end along.
    f.wnd.RenderNow(true);
    // Value -0.95 is 5 pixels above the bottom, where a press takes hold of the handle; the
    // earlier press at value 0 began a new selection instead.
    Press(f.wnd, f.At(100, -0.95f));
    Move(f.wnd, f.At(170, -0.95f));
    EXPECT_EQ(f.state.selection, MoCapCore::FrameRange(170, 170));
    // Dragging back moves the start alone: the end stays at 170, where it was pushed, and does not
    // return to 150.
    Move(f.wnd, f.At(120, -0.95f));
    EXPECT_EQ(f.state.selection, MoCapCore::FrameRange(120, 170));
    Release(f.wnd, f.At(120, -0.95f));
    // A click without movement clears it.
    Press(f.wnd, f.At(300, 0.5f));
    Release(f.wnd, f.At(300, 0.5f));
    EXPECT_TRUE(f.state.selection.IsEmpty());
}

TEST(CGLWnd, DrawKeysStrokeIsOneUndoGroup) {
    WindowFixture f;
    auto channel = FlatChannel(0, 300, 0.0f);
    glGraphChannelSeries x;
    x.SetChannel(channel.get(), 0);
    f.wnd.Graph().series = {&x};
    f.wnd.Graph().editMode = 1;
    auto* undo = MoCapCore::UndoStack::Instance();
    const int groups = undo->GroupCount();
    // The press has to be on the curve, here at value 0, for the stroke to pick it.
    Press(f.wnd, f.At(100, 0));
    EXPECT_TRUE(f.wnd.KeyEditActive());
    Move(f.wnd, f.At(110, 0.5f));
    Move(f.wnd, f.At(120, 0.5f));
    Release(f.wnd, f.At(120, 0.5f));
    EXPECT_FALSE(f.wnd.KeyEditActive());
    // Frame 115 had no mouse event of its own; it lies between the moves at 110 and 120 and is
    // filled in. A pixel is 2 / 200 = 0.01 in value, so 0.02 allows two pixels.
    EXPECT_NEAR(x.Value(115), 0.5, 0.02);
    EXPECT_DOUBLE_EQ(x.Value(150), 0.0);
    // The press and both moves together add a single group.
    EXPECT_EQ(undo->GroupCount(), groups + 1);
    EXPECT_EQ(undo->UndoName(), "Draw Keys");
    EXPECT_TRUE(f.state.selection.IsEmpty());  // a stroke is no selection
    ASSERT_TRUE(undo->Undo());
    // Runs one frame past the stroke's end at 120, so a key left behind at its edge would show.
    for (int frame = 100; frame <= 121; ++frame) EXPECT_DOUBLE_EQ(x.Value(frame), 0.0) << frame;
}

TEST(CGLWnd, MoveKeysOffsetsTheSelectedFrames) {
    WindowFixture f;
    auto channel = FlatChannel(0, 300, 0.0f);
    glGraphChannelSeries x;
    x.SetChannel(channel.get(), 0);
    f.wnd.Graph().series = {&x};
    f.wnd.Graph().editMode = 2;
    f.state.selection = MoCapCore::FrameRange(10, 20);
    // Draws the selection just set before the mouse acts on it.
    f.wnd.RenderNow(true);
    Press(f.wnd, f.At(15, 0));
    ASSERT_TRUE(f.wnd.KeyEditActive());
    Move(f.wnd, f.At(15, 0.3f));
    Release(f.wnd, f.At(15, 0.3f));
    // Frames 10 and 20 both move, as the range includes its two ends, while 21 keeps its exact
    // value.
    EXPECT_NEAR(x.Value(10), 0.3, 0.02);
    EXPECT_NEAR(x.Value(20), 0.3, 0.02);
    EXPECT_DOUBLE_EQ(x.Value(21), 0.0);
    EXPECT_EQ(MoCapCore::UndoStack::Instance()->UndoName(), "Move Keys");
    // A press outside the selection picks nothing.
    Press(f.wnd, f.At(50, 0));
    EXPECT_FALSE(f.wnd.KeyEditActive());
    Release(f.wnd, f.At(50, 0));
}

TEST(CGLWnd, LosingTheMouseEndsAStroke) {
    WindowFixture f;
    auto channel = FlatChannel(0, 300, 0.0f);
    glGraphChannelSeries x;
    x.SetChannel(channel.get(), 0);
    f.wnd.Graph().series = {&x};
    f.wnd.Graph().editMode = 1;
    auto* undo = MoCapCore::UndoStack::Instance();
    Press(f.wnd, f.At(100, 0));
    Move(f.wnd, f.At(105, 0.5f));
    // While the stroke runs, the channel's update stays open; the end of the stroke has to close
    // it, or the depth would not return to 0.
    EXPECT_EQ(channel->UpdateDepth(), 1);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // The event is handled before sendEvent returns, and no button release is sent: the focus loss
    // alone has to end the stroke. The keys drawn so far remain as a named undo step.
    QApplication::sendEvent(&f.wnd, &out);
    EXPECT_FALSE(f.wnd.KeyEditActive());
    EXPECT_EQ(channel->UpdateDepth(), 0);
    EXPECT_FALSE(undo->IsGroupOpen());
    EXPECT_EQ(undo->UndoName(), "Draw Keys");
}

TEST(CGLWnd, LaneClicksReportTheNode) {
    WindowFixture f;
    auto channel = FlatChannel(0, 300, 0.0f);
    glGraphChannelSeries x, y, z;
    x.SetChannel(channel.get(), 0);
    y.SetChannel(channel.get(), 1);
    z.SetChannel(channel.get(), 2);
    // The three series share one node, as a marker's lane does, so a click on the lane selects all
    // three of them; z is checked for that below.
    x.node = y.node = z.node = {4, 2};
    glGraph& g = f.wnd.Graph();
    g.series = {&x, &y, &z};
    g.laneMode = true;
    g.FitToData();
    Press(f.wnd, f.At(100, g.LaneLineY(0)));
    Release(f.wnd, f.At(100, g.LaneLineY(0)));
    // One record after press and release together: a click is reported once. The ASSERT also
    // guards the index below.
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].node, (MoCapCore::UID{4, 2}));
    EXPECT_TRUE(f.records[0].selected);
    EXPECT_TRUE(z.selected);
    // There is one lane, so row 5 is empty. The press alone sends a record with a default node and
    // selected false, which clears the selection.
    Press(f.wnd, f.At(100, g.LaneLineY(5)));
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[1].node, MoCapCore::UID{});
    EXPECT_FALSE(f.records[1].selected);
    EXPECT_FALSE(x.selected);
}

TEST(CGLWnd, HoverShowsTheValueAndHidesAtTheEdges) {
    WindowFixture f;
    const double values[] = {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25};
    glGraphDoubleSeries s;
    // No x values are given; with indexAsX a sample's position is its index, so sample 5 is found
    // at frame 5. The count of 11 must match the array.
    s.SetData(nullptr, values, 11, true);
    s.indexAsX = true;
    s.name = "Latency";
    f.wnd.Graph().series = {&s};
    Move(f.wnd, f.At(5, 0.25f), Qt::NoButton);
    // A reference, so the checks after later mouse moves see the label's current state.
    const glLabel& label = f.wnd.Graph().HoverLabel();
    EXPECT_TRUE(label.visible);
    EXPECT_EQ(label.name, "Latency");
    EXPECT_EQ(label.text, "[ 5, 0.25 ]");
    EXPECT_TRUE(s.highlighted);
    // Same column, but 2 pixels from the top, which is close enough to the edge to hide the label.
    Move(f.wnd, {f.At(5, 0).x(), 2}, Qt::NoButton);
    EXPECT_FALSE(label.visible);
    // Shows the label again first, so that the leave event has something to hide.
    Move(f.wnd, f.At(5, 0.25f), Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&f.wnd, &leave);
    EXPECT_FALSE(label.visible);
    EXPECT_EQ(s.hoverIndex, -1);
    EXPECT_EQ(f.codes.back(), TimelineCommand::kSelectionChanged);
}

TEST(CGLWnd, DrawKeysWithNothingPickedOnlyFollowsTheMouseWithTheReadout) {
    WindowFixture f;
    auto channel = FlatChannel(0, 300, 0.0f);
    glGraphChannelSeries x;
    x.SetChannel(channel.get(), 0);
    x.name = "Hip";
    f.wnd.Graph().series = {&x};
    f.wnd.Graph().editMode = 1;
    // Pressed far from the curve: nothing is picked.
    Press(f.wnd, f.At(100, 10));
    EXPECT_FALSE(f.wnd.KeyEditActive());
    // Counted after the press, so the comparison at the end covers the move and the release.
    const std::size_t codes = f.codes.size();
    Move(f.wnd, f.At(110, 0));
    const glLabel& label = f.wnd.Graph().HoverLabel();
    EXPECT_TRUE(label.visible);
    EXPECT_EQ(label.name, "Hip");
    EXPECT_TRUE(x.highlighted);
    Release(f.wnd, f.At(110, 0));
    // Frame 105 lies between the press and the move, where a stroke would have written keys.
    EXPECT_DOUBLE_EQ(x.Value(105), 0.0);
    EXPECT_EQ(f.codes.size(), codes);  // no selection drag
}

}  // namespace
