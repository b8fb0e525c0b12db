// The graph panel's arithmetic and its series, without drawing.

#include "ui/timeline/glGraph.h"

#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using MoCapCore::Vector3;
using MoCapCore::Vector3fChannel;
using Key3 = MoCapCore::Key<Vector3<float>>;

struct TickCase {
    const char* name;
    int family, span, pixels, step;
};

class ChooseTickStepTest : public testing::TestWithParam<TickCase> {};

TEST_P(ChooseTickStepTest, GivesTheStep) {
    const TickCase& c = GetParam();
    EXPECT_EQ(glGraph::ChooseTickStep(c.family, c.span, c.pixels), c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseTickStepTest,
    testing::Values(TickCase{"Family1Wide", 1, 1200, 1000, 60},
                    // 120 would give 10 ticks 20 pixels apart: doubled once.
                    TickCase{"Family1NarrowDoubles", 1, 1200, 200, 240}, TickCase{"ShortSpan", 1, 100, 1000, 10},
                    // Family 1 keeps 40 ticks up to 1600 pixels, the others to 1500.
                    TickCase{"Family1At1550", 1, 4000, 1550, 120}, TickCase{"Family0At1550", 0, 2000, 1550, 50},
                    TickCase{"Family0At1450", 0, 2000, 1450, 100},
                    TickCase{"Family2", 2, 3000, 1000, 100}, TickCase{"Family3Tiny", 3, 20, 50, 20},
                    TickCase{"EmptySpan", 1, 0, 500, 10}, TickCase{"ZeroPixels", 0, 100, 0, 200}),
    [](const testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// The ruler's frame labels at any zoom: 15 x 5^k (or twice that, and so on)
// frames apart, never closer than the widest label and a gap, so that no two
// labels overlap (frame 100000 in a 9-pixel font needs about 60 pixels).
TEST(FrameLabels, NeverOverlapAtAnyZoom) {
    struct Zoom {
        float pixelsPerFrame, minX, maxX;
    };
    const Zoom zooms[] = {{0.05f, 0, 20000}, {0.5f, 0, 2000}, {1.7f, 0, 600}, {3, 0, 300},
                          {12, 0, 100},      {40, 0, 30},     {0.02f, -50000, 100000}, {200, 0, 5}};
    for (const int glyph : {7, 9, 12}) {
        for (const Zoom& z : zooms) {
            const float g = glGraph::FrameLabelStep(z.pixelsPerFrame, z.minX, z.maxX, glyph);
            ASSERT_GT(g, 0);
            for (float f = z.minX; f <= z.maxX; f += std::max(g, (z.maxX - z.minX) / 50)) {
                const float width = static_cast<float>(glGraph::FrameLabelText(f, g).size() * glyph);
                EXPECT_GE(g * z.pixelsPerFrame, width + glyph)
                    << "zoom " << z.pixelsPerFrame << ", glyph " << glyph << ", frame " << f;
            }
        }
    }
    EXPECT_EQ(glGraph::FrameLabelText(30, 15), "30");
    EXPECT_EQ(glGraph::FrameLabelText(0.5f, 0.6f), "0.5");
}

// A 400 x 200 panel with margins, showing frames 100..300 and values -1..1.
void SetUpPanel(glGraph& g) {
    g.width = 400;
    g.height = 200;
    g.marginLeft = 50;
    g.marginBottom = 20;
    g.ComputeLayout(400, 200);
    g.minX = 100;
    g.maxX = 300;
    g.minY = -1;
    g.maxY = 1;
}

TEST(glGraph, ConvertsBetweenPixelsAndUnits) {
    glGraph g;
    SetUpPanel(g);
    // Plot 350 x 180 pixels.
    EXPECT_FLOAT_EQ(g.PixelsToUnits(175, 0), 100);
    EXPECT_FLOAT_EQ(g.PixelsToUnits(90, 1), 1);
    EXPECT_FLOAT_EQ(g.UnitsToPixels(200, 0), 350);
    EXPECT_FLOAT_EQ(g.ScreenToGraph(50, 0), 100);
    EXPECT_FLOAT_EQ(g.ScreenToGraph(400, 0), 300);
    EXPECT_FLOAT_EQ(g.ScreenToGraph(110, 1), 0);
    EXPECT_FLOAT_EQ(g.GraphToScreen(200, 0), 225);
    EXPECT_FLOAT_EQ(g.GraphToScreen(1, 1), 200);
    // An empty or inverted range never divides by zero.
    g.maxX = g.minX;
    EXPECT_FLOAT_EQ(g.UnitsToPixels(5, 0), 1);
    EXPECT_FLOAT_EQ(g.PixelsToUnits(5, 0), 0);
    // Clamped to +-100000.
    g.maxX = g.minX + 1e9f;
    EXPECT_FLOAT_EQ(g.PixelsToUnits(300, 0), 100000);
}

TEST(glGraph, SelectionBoxIsClampedToTheView) {
    glGraph g;
    SetUpPanel(g);
    glGraphDoubleSeries s;
    g.series.push_back(&s);
    g.SetSelectionBox(350, 5, -20, -5);
    EXPECT_FLOAT_EQ(g.selMinX, 0);
    EXPECT_FLOAT_EQ(g.selMaxX, 300);  // the view's end while series exist
    EXPECT_FLOAT_EQ(g.selMinY, -1);
    EXPECT_FLOAT_EQ(g.selMaxY, 1);
    g.SetSelectionBox(0, 0, 0, 1);
    EXPECT_FALSE(g.HasSelectionBox());
}

std::unique_ptr<Vector3fChannel> ChannelWithKeys(const std::vector<std::pair<int, float>>& keys) {
    auto channel = std::make_unique<Vector3fChannel>();
    for (const auto& [frame, value] : keys) channel->SetKey(Key3(Vector3<float>(value, 2 * value, -value), frame));
    return channel;
}

TEST(glGraphChannelSeries, CoversEveryFrameUpToTheLastKey) {
    // Late start and a gap: 4 keys, but frames 0..20.
    auto channel = ChannelWithKeys({{10, 1}, {11, 2}, {15, 3}, {20, 4}});
    glGraphChannelSeries s;
    s.SetChannel(channel.get(), 1);
    EXPECT_EQ(s.count, 21);
    EXPECT_DOUBLE_EQ(s.Value(20), 8);
    EXPECT_DOUBLE_EQ(s.Value(11), 4);
    // Frames without a key have no value: before the first, inside the gap,
    // after the last.
    for (int frame : {0, 9, 12, 14, 21, -1}) EXPECT_FALSE(s.HasValue(frame)) << frame;
    double lo = 0, hi = 0;
    EXPECT_TRUE(s.ValueRange(11, 15, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 4);
    EXPECT_DOUBLE_EQ(hi, 6);
    EXPECT_FALSE(s.ValueRange(12, 14, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 0);

    Vector3fChannel empty;
    s.SetChannel(&empty, 0);
    EXPECT_EQ(s.count, 0);
    EXPECT_FALSE(s.HasValue(0));
}

TEST(glGraphChannelSeries, EditsOnlyExistingKeysWithUndo) {
    auto channel = ChannelWithKeys({{0, 1}, {1, 2}, {3, 3}});
    glGraphChannelSeries s;
    s.SetChannel(channel.get(), 0);
    auto* undo = MoCapCore::UndoStack::Instance();
    undo->BeginGroup();
    channel->BeginUpdate();
    s.SetValue(1, 7);
    s.SetValue(2, 9);  // no key: nothing
    s.OffsetValues(0, 1, 0.5);
    s.OffsetValues(2, 3, 1);  // no key at 2: nothing
    channel->EndUpdate();
    undo->EndGroup("Draw Keys");
    EXPECT_EQ(channel->KeyCount(), 3);
    EXPECT_DOUBLE_EQ(s.Value(0), 1.5);
    EXPECT_DOUBLE_EQ(s.Value(1), 7.5);
    EXPECT_DOUBLE_EQ(s.Value(3), 3);
    ASSERT_TRUE(undo->Undo());
    EXPECT_DOUBLE_EQ(s.Value(0), 1);
    EXPECT_DOUBLE_EQ(s.Value(1), 2);
    undo->Clear();
}

TEST(glGraph, FitsTheValueRange) {
    glGraph g;
    SetUpPanel(g);
    // No series: 0..1, and the frames up to the limit.
    g.maxX = 0;
    g.frameLimit = 900;
    g.FitToData();
    EXPECT_FLOAT_EQ(g.minY, 0);
    EXPECT_FLOAT_EQ(g.maxY, 1);
    EXPECT_FLOAT_EQ(g.maxX, 900);
    EXPECT_FALSE(g.autoFitPending);

    const double values[] = {5, -3, 8, 1};
    glGraphDoubleSeries a;
    a.SetData(nullptr, values, 4, true);
    a.indexAsX = true;
    auto channel = ChannelWithKeys({{50, 10}});
    glGraphChannelSeries keysElsewhere;
    keysElsewhere.SetChannel(channel.get(), 0);
    g.series = {&a, &keysElsewhere};
    g.minX = 0;
    g.maxX = 1;
    g.FitToData();  // visible frames 0..1; the channel has none there and gives 0..0
    EXPECT_FLOAT_EQ(g.minY, -3);
    EXPECT_FLOAT_EQ(g.maxY, 5);
    g.fitAll = true;
    g.FitToData();
    EXPECT_FLOAT_EQ(g.minY, -3);
    EXPECT_FLOAT_EQ(g.maxY, 10);

    // Lane mode: frames over all samples, rows of 18 pixels.
    g.laneMode = true;
    g.FitToData();
    EXPECT_FLOAT_EQ(g.minX, 0);
    EXPECT_FLOAT_EQ(g.maxX, 50);
    EXPECT_FLOAT_EQ(g.minY, -0.5f);
    EXPECT_FLOAT_EQ(g.maxY, 200.0f / 18);
}

TEST(glGraph, NearestSeriesAndLaneSelection) {
    glGraph g;
    SetUpPanel(g);
    g.minX = 0;
    g.maxX = 350;  // one frame per pixel
    const double low[] = {0, 0, 0, 0, 0};
    const double high[] = {0.5, 0.5, 0.5, 0.5, 0.5};
    glGraphDoubleSeries a, b;
    a.SetData(nullptr, low, 5, true);
    b.SetData(nullptr, high, 5, true);
    a.indexAsX = b.indexAsX = true;
    a.node = {1, 1};
    b.node = {2, 2};
    g.series = {&a, &b};
    // Value 0.45 at frame 2 (90 pixels per value unit): b is 4.5 pixels away.
    const float px = g.GraphToScreen(2, 0), py = g.GraphToScreen(0.45f, 1);
    EXPECT_EQ(g.SeriesNear(px, py), &b);
    EXPECT_EQ(b.hoverIndex, 2);
    // Nothing within 5 pixels.
    EXPECT_EQ(g.SeriesNear(px, g.GraphToScreen(0.25f, 1)), nullptr);
    MoCapCore::UID node;
    bool selected = false;
    ASSERT_TRUE(g.SelectSeriesAt(px, g.GraphToScreen(0.02f, 1), true, node, selected));
    EXPECT_EQ(node, a.node);
    EXPECT_TRUE(selected);

    // Lanes: a click on a row selects all three series of the marker.
    glGraphDoubleSeries x2, y2, z2, x1, y1, z1;
    for (glGraphDoubleSeries* s : {&x1, &y1, &z1, &x2, &y2, &z2}) s->SetData(nullptr, low, 5, true);
    x2.node = {7, 7};
    g.series = {&x1, &y1, &z1, &x2, &y2, &z2};
    g.laneMode = true;
    g.FitToData();
    ASSERT_TRUE(g.SelectSeriesAt(100, g.GraphToScreen(g.LaneLineY(1), 1), true, node, selected));
    EXPECT_EQ(node, x2.node);
    EXPECT_TRUE(x2.selected && y2.selected && z2.selected);
    EXPECT_FALSE(x1.selected);
    ASSERT_TRUE(g.SelectSeriesAt(100, g.GraphToScreen(g.LaneLineY(1), 1), true, node, selected));
    EXPECT_FALSE(selected);
    EXPECT_FALSE(z2.selected);
    // Far below every row: no hit.
    EXPECT_FALSE(g.SelectSeriesAt(100, g.GraphToScreen(g.LaneLineY(8), 1), true, node, selected));
}

TEST(glGraphDoubleSeries, OwnsOrRefersToItsArrays) {
    double values[] = {1, 2, 3};
    const double xs[] = {10, 20, 30};
    glGraphDoubleSeries s;
    s.SetData(xs, values, 3, false);
    values[1] = 5;
    EXPECT_DOUBLE_EQ(s.Value(1), 5);
    EXPECT_DOUBLE_EQ(s.X(2), 30);
    s.SetData(xs, values, 3, true);
    values[1] = 9;
    EXPECT_DOUBLE_EQ(s.Value(1), 5);
    s.OffsetValues(0, 10, 1);
    EXPECT_DOUBLE_EQ(s.Value(2), 4);
    EXPECT_FALSE(s.HasValue(3));
    double lo, hi;
    EXPECT_TRUE(s.ValueRange(-5, 50, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 2);
    EXPECT_DOUBLE_EQ(hi, 6);
}

}  // namespace
