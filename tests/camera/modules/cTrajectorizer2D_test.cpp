/*
 * Checks how objects found in single frames are filtered by area and shape and then linked into
 * trajectories with lasting ids. A frame is opened, filled with objects and closed by linking;
 * ids, velocities and the frame pattern are settled in that last step. The tests follow a
 * trajectory through its start, its steady links, a short loss bridged by prediction and its end.
 * They also cover rivalry for one previous object, the edge of the search window and a full frame.
 */
#include "camera/modules/cTrajectorizer2D.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Predictive::cTrajectorizer2D;

struct Obj {
    float x, y;
};

// Runs one frame through the trajectorizer with objects of area 20 in a
// 10 x 10 box (the active-marker labeller's shape).
void RunFrame(cTrajectorizer2D& t, int frameNumber, const std::vector<Obj>& objects) {
    // The tag given to an object is its index in the list, which lets a test find it again
    // whatever its place among the records.
    t.NextFrame(frameNumber);
    for (size_t i = 0; i < objects.size(); ++i)
        t.AddObject(objects[i].x, objects[i].y, 20, 10, 10, static_cast<int>(i));
    t.LinkFrames();
}

// The record with the caller's tag, or null.
const cTrajectorizer2D::Record* ByTag(const cTrajectorizer2D& t, int tag) {
    // Coasted records carry the tag -1, so a search for a list index finds measured objects only.
    for (int i = 0; i < t.ObjectCount(); ++i)
        if (t.Object(i)->tag == tag) return t.Object(i);
    return nullptr;
}

struct ShapeCase {
    // Becomes part of the test's name, where googletest accepts no spaces or punctuation.
    std::string name;
    float area;
    int width, height;
    bool added;
    // Compared only when the object is added; the rejected cases leave it at 0.
    int storedWidth;
};

class TrajectorizerShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(TrajectorizerShape, AddsOnlyObjectsThatPassTheAreaAndShapeTests) {
    const ShapeCase& c = GetParam();
    cTrajectorizer2D t;
    t.NextFrame(0);
    t.AddObject(10, 10, c.area, c.width, c.height, 7);
    ASSERT_EQ(t.ObjectCount(), c.added ? 1 : 0);
    if (c.added) {
        EXPECT_EQ(t.Object(0)->width, c.storedWidth);
        // No linking has run yet, so the object still has the placeholder id.
        EXPECT_EQ(t.Object(0)->id, -1);
        EXPECT_EQ(t.Object(0)->tag, 7);
    }
}

// Fill is area over box: 20 in 10 x 10 gives 0.2 and passes, while 0.06 and 4 fail. The 20 x 4 box
// has a fill of 0.375, between accepted values, so it is its sides that rule it out.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrajectorizerShape,
    testing::Values(ShapeCase{"LabellerShape", 20, 10, 10, true, 10},
                    ShapeCase{"AreaBelowMinimum", 5.9f, 3, 3, false, 0},
                    ShapeCase{"AreaAtMinimum", 6, 3, 3, true, 3},
                    ShapeCase{"AreaAboveMaximum", 2001, 50, 50, false, 0},
                    // 2 * int(sqrt(50 / 3.1415)) = 6
                    ShapeCase{"OneByOneSizedFromArea", 50, 1, 1, true, 6},
                    ShapeCase{"TooWide", 30, 20, 4, false, 0},
                    ShapeCase{"TooTall", 30, 4, 20, false, 0},
                    ShapeCase{"FillTooLow", 6, 10, 10, false, 0},
                    ShapeCase{"FillTooHigh", 400, 10, 10, false, 0},
                    ShapeCase{"EmptyBox", 20, 0, 0, false, 0}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

TEST(cTrajectorizer2D, SteadyObjectKeepsItsIdAndNewObjectsCountFromTheFirstId) {
    cTrajectorizer2D t;
    t.SetMaxObjects(1024);
    RunFrame(t, 0, {{100, 100}});
    EXPECT_EQ(ByTag(t, 0)->id, 1024);
    RunFrame(t, 1, {{101, 100}, {300, 300}});
    EXPECT_EQ(ByTag(t, 0)->id, 1024);
    EXPECT_EQ(ByTag(t, 1)->id, 1025);
    EXPECT_FLOAT_EQ(ByTag(t, 0)->vx, 1.0f);
    // The smoothed velocity starts at 0 and takes 0.08 of the first velocity of 1.
    EXPECT_FLOAT_EQ(ByTag(t, 0)->svx, 0.08f);
    RunFrame(t, 2, {{102.5f, 100}, {300, 300}});
    EXPECT_EQ(ByTag(t, 0)->id, 1024);
    // The velocity goes from 1 to 102.5 - 101 = 1.5, a change of 0.5.
    EXPECT_FLOAT_EQ(ByTag(t, 0)->ax, 0.5f);
}

TEST(cTrajectorizer2D, WithoutAFirstIdNewTrajectoriesCountFrom1001) {
    cTrajectorizer2D t;
    RunFrame(t, 0, {{100, 100}, {200, 200}});
    EXPECT_EQ(t.Object(0)->id, 1001);
    EXPECT_EQ(t.Object(1)->id, 1002);
}

TEST(cTrajectorizer2D, PatternGainsTheBitOfEachFrameTheObjectIsLinkedIn) {
    cTrajectorizer2D t;
    RunFrame(t, 0, {{100, 100}});
    EXPECT_EQ(t.Object(0)->pattern, 0);  // started, not yet linked
    // A frame sets bit number frame & 7, so frames 1 to 7 set bits 1 to 7 and frame 8 sets bit 0,
    // which gives 255.
    for (int f = 1; f <= 8; ++f) RunFrame(t, f, {{100, 100}});
    EXPECT_EQ(t.Object(0)->pattern, 255);
}

// Frames missing in a row: one or two are coasted and picked up again with the
// old id; the third drops the trajectory.
class TrajectorizerCoasting : public testing::TestWithParam<int> {};

TEST_P(TrajectorizerCoasting, PredictsAMissingObjectForTwoFramesAtMost) {
    const int missing = GetParam();
    cTrajectorizer2D t;
    t.SetMaxObjects(1024);
    // Moving 2 px per frame along x.
    int frame = 0;
    float x = 100;
    // x is advanced after each frame: the object is seen at 100, 102 and 104, and the loop leaves
    // x at 106, the place predicted for the first missing frame.
    for (; frame < 3; ++frame, x += 2) RunFrame(t, frame, {{x, 100}});
    const int id = t.Object(0)->id;
    for (int m = 1; m <= missing; ++m, ++frame, x += 2) {
        RunFrame(t, frame, {});
        if (m <= 2) {
            ASSERT_EQ(t.ObjectCount(), 1);
            EXPECT_EQ(t.Object(0)->tag, -1);
            EXPECT_EQ(t.Object(0)->missed, m);
            EXPECT_EQ(t.Object(0)->id, id);
            EXPECT_FLOAT_EQ(t.Object(0)->x, x);
            // The bit of a coasted frame must be clear; for the first missing frame, frame 3, that
            // is the bit of value 8.
            EXPECT_EQ(t.Object(0)->pattern & (1 << (frame & 7)), 0);
        } else {
            EXPECT_EQ(t.ObjectCount(), 0);
        }
    }
    RunFrame(t, frame, {{x, 100}});
    ASSERT_NE(ByTag(t, 0), nullptr);
    EXPECT_EQ(ByTag(t, 0)->missed, 0);
    if (missing <= 2) {
        EXPECT_EQ(ByTag(t, 0)->id, id);
    } else {
        // One id has been given out so far, so the returning object gets the next one.
        EXPECT_EQ(ByTag(t, 0)->id, id + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(MissingFrames, TrajectorizerCoasting, testing::Values(1, 2, 3));

TEST(cTrajectorizer2D, NearerOfTwoCandidatesKeepsTheLinkAndTheOtherStartsANewTrajectory) {
    cTrajectorizer2D t;
    RunFrame(t, 0, {{100, 100}});
    const int id = t.Object(0)->id;
    // The farther object comes first in index order and is displaced.
    RunFrame(t, 1, {{103, 100}, {101, 100}});
    EXPECT_EQ(ByTag(t, 1)->id, id);
    EXPECT_EQ(ByTag(t, 0)->id, id + 1);
    EXPECT_EQ(t.ObjectCount(), 2);  // the previous object was matched: no coasting
}

TEST(cTrajectorizer2D, ObjectsOutsideTheWindowStartNewTrajectories) {
    cTrajectorizer2D t;
    RunFrame(t, 0, {{100, 100}, {200, 200}});
    // The first object moves 5 px and the second 4.5 px, so the two lie on either side of the
    // limit.
    RunFrame(t, 1, {{105, 100}, {200, 195.5f}});
    EXPECT_NE(ByTag(t, 0)->id, 1001);  // exactly 5 px off: outside the window
    EXPECT_EQ(ByTag(t, 1)->id, 1002);
}

TEST(cTrajectorizer2D, IgnoresThe513thObjectOfAFrame) {
    cTrajectorizer2D t;
    t.NextFrame(0);
    for (int i = 0; i < 513; ++i) t.AddObject(float(i % 40) * 20, float(i / 40) * 20, 20, 10, 10, i);
    EXPECT_EQ(t.ObjectCount(), 512);
    // The last place still holds object 511, so the extra object was dropped and did not overwrite
    // it.
    EXPECT_EQ(t.Object(511)->tag, 511);
    EXPECT_EQ(t.Object(512), nullptr);
}

TEST(cTrajectorizer2D, CoastedObjectsDoNotOverfillAFullFrame) {
    cTrajectorizer2D t;
    auto grid = [](int n, float offset) {
        std::vector<Obj> v;
        for (int i = 0; i < n; ++i) v.push_back({float(i % 40) * 20 + offset, float(i / 40) * 20});
        return v;
    };
    RunFrame(t, 0, grid(512, 0));
    // Neighbours are 20 px apart, so a shift of 10 leaves the nearest previous object 10 px away,
    // beyond the 5 px window. All 512 old objects go unmatched while the frame has no room to
    // coast them.
    RunFrame(t, 1, grid(512, 10));  // every object moved out of every window
    EXPECT_EQ(t.ObjectCount(), 512);
    // A tag of 0 or more marks a measured object, so no prediction has taken the place of one.
    for (int i = 0; i < t.ObjectCount(); ++i) EXPECT_GE(t.Object(i)->tag, 0);
}

}  // namespace
