#include "reconstruction/CKDTree2.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Pt {
    float x, y;
    int label;
    int age;
};

// Points numbered 1, 2, ... in order, with their labels in the high 16 bits.
void Fill(C2DPointSet& set, const std::vector<Pt>& points) {
    set.RemoveAll();
    for (std::size_t i = 0; i < points.size(); ++i) {
        set.Add(new C2DPoint(int((points[i].label << 16) | int(i + 1)), points[i].x, points[i].y, points[i].age));
    }
}

TEST(CKDTree2, ASingleLabelledPointPassesItsLabelAnywhere) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    Fill(previous, {{100, 100, 7, 3}});
    Fill(next, {{600, 20, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(7, next[0]->Label());
    EXPECT_EQ(1, next[0]->ObjectNumber());
    EXPECT_EQ(4, next[0]->age);
}

TEST(CKDTree2, MovingPointsKeepTheirLabels) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    Fill(previous, {{100, 100, 1, 0}, {300, 120, 2, 5}, {200, 400, 3, 1}, {500, 300, 0, 0}});
    // Shuffled order, each moved a few pixels; a new point far away.
    Fill(next, {{203, 396, 9, 0}, {104, 101, 0, 0}, {296, 125, 0, 0}, {505, 298, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(3, next[0]->Label());  // a stale label of the new frame is replaced
    EXPECT_EQ(2, next[0]->age);
    EXPECT_EQ(1, next[1]->Label());
    EXPECT_EQ(2, next[2]->Label());
    EXPECT_EQ(6, next[2]->age);
    EXPECT_EQ(0, next[3]->Label());  // its predecessor had no label
}

TEST(CKDTree2, TwoNewPointsInOneRegionGetNoLabel) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    Fill(previous, {{100, 100, 1, 0}, {400, 100, 2, 0}});
    Fill(next, {{90, 100, 0, 0}, {110, 102, 0, 0}, {405, 99, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(0, next[0]->Label());
    EXPECT_EQ(0, next[1]->Label());
    EXPECT_EQ(2, next[2]->Label());
}

// Two labelled points 5 pixels apart with a tolerance of 9.6 (height 480): one
// new point between them takes neither label, in this frame or the next.
TEST(CKDTree2, CloseRivalsAreHeldBackForTwoFrames) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    Fill(previous, {{100, 100, 1, 0}, {105, 100, 2, 0}});
    tree.Build(previous);
    Fill(next, {{102, 100, 0, 0}});
    tree.Propagate(next, 480 * 0.02f);
    EXPECT_EQ(0, next[0]->Label());
    EXPECT_EQ(1, tree.HoldOff(1));
    EXPECT_EQ(1, tree.HoldOff(2));

    // Next frame: both labels are still blocked even where they would be clear.
    Fill(next, {{100, 100, 0, 0}, {140, 100, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(0, next[0]->Label());
    EXPECT_EQ(0, next[1]->Label());
    EXPECT_EQ(0, tree.HoldOff(1));

    // The frame after that carries them again.
    Fill(next, {{100, 100, 0, 0}, {140, 100, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(1, next[0]->Label());
    EXPECT_EQ(2, next[1]->Label());
}

TEST(CKDTree2, APointOnTheSplitGoesLeft) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    // Split on x at 100 + 40 / 2 = 120 (the wider gap).
    Fill(previous, {{100, 100, 1, 0}, {140, 110, 2, 0}});
    Fill(next, {{120, 105, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 1.0f);
    EXPECT_EQ(1, next[0]->Label());
}

// An empty previous frame leaves no tree: labels are never carried from an
// older frame.
TEST(CKDTree2, AnEmptyBuildForgetsTheOlderTree) {
    CKDTree2 tree;
    C2DPointSet previous, empty, next;
    Fill(previous, {{100, 100, 4, 0}});
    tree.Build(previous);
    ASSERT_TRUE(tree.HasTree());
    tree.Build(empty);
    EXPECT_FALSE(tree.HasTree());
    Fill(next, {{101, 100, 4, 0}});
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(0, next[0]->Label());
}

TEST(CKDTree2, ManyPointsAreTrackedOneToOne) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    std::vector<Pt> before, after;
    for (int i = 0; i < 254; ++i) {
        const float x = float(10 + (i % 16) * 70), y = float(10 + (i / 16) * 60);
        before.push_back({x, y, i + 1, 0});
        after.push_back({x + 3, y - 2, 0, 0});
    }
    Fill(previous, before);
    Fill(next, after);
    tree.Build(previous);
    tree.Propagate(next, 20.0f);
    for (int i = 0; i < 254; ++i) EXPECT_EQ(i + 1, next[i]->Label()) << i;
}

}  // namespace
