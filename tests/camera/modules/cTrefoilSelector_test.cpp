#include "camera/modules/cTrefoilSelector.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using CameraLibrary::MarkerCandidate;
using CameraLibrary::MarkerCandidateFrame;
using Core::cTrefoilSelector;

struct Object {
    int id;
    float x, y;
    float speed = 1.0f;  // svx; svy stays 0
    int motion = 10;
    float area = 20.0f;
};

MarkerCandidateFrame MakeFrame(std::initializer_list<Object> objects) {
    MarkerCandidateFrame frame;
    for (const Object& o : objects) {
        MarkerCandidate& c = frame.candidates[frame.count++];
        c.id = o.id;
        c.x = o.x;
        c.y = o.y;
        c.svx = o.speed;
        c.motion = o.motion;
        c.area = o.area;
    }
    return frame;
}

std::string SelectedIds(const cTrefoilSelector& selector) {
    std::string ids;
    for (int i = 0; i < selector.SelectedCount(); ++i) {
        ids += std::to_string(selector.Selected(i)->id) + " ";
        // Swaps of records move their tracked ids along.
        EXPECT_EQ(selector.TrackedId(i), selector.Selected(i)->id);
    }
    return ids;
}

TEST(cTrefoilSelector, OrdersTheThreeMarkersByArrangement) {
    struct Case {
        int arrangement;
        MarkerCandidateFrame frame;
        std::string expect;
    };
    const Case cases[] = {
        // 0: top marker first, then the other two left to right.
        {0, MakeFrame({{2, 300, 200}, {3, 200, 200}, {4, 250, 100}}), "4 3 2 "},
        {0, MakeFrame({{2, 250, 100}, {3, 200, 200}, {4, 300, 190}}), "2 3 4 "},
        // 1: top marker first, then by increasing y.
        {1, MakeFrame({{2, 100, 300}, {3, 200, 250}, {4, 300, 100}}), "4 3 2 "},
        // 2: the marker between the others in x and y in the middle, the end
        // nearer to it first.
        {2, MakeFrame({{2, 100, 100}, {3, 400, 400}, {4, 300, 290}}), "3 4 2 "},
        {2, MakeFrame({{2, 150, 160}, {3, 100, 100}, {4, 400, 400}}), "3 2 4 "},
        // 2 without a marker strictly between (a level row): no selection.
        {2, MakeFrame({{2, 100, 100}, {3, 200, 100}, {4, 300, 100}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("arrangement " + std::to_string(c.arrangement) + ", expect " + c.expect);
        cTrefoilSelector selector;
        selector.SetArrangement(c.arrangement);
        selector.Select(c.frame);
        EXPECT_EQ(SelectedIds(selector), c.expect);
        EXPECT_EQ(selector.SelectedCount(), c.expect.empty() ? 0 : 3);
        EXPECT_EQ(selector.Selected(3), nullptr);
    }
}

TEST(cTrefoilSelector, KeepsItsMarkersAndTheirOrderFromFrameToFrame) {
    cTrefoilSelector selector;
    selector.Select(MakeFrame({{2, 300, 200}, {3, 200, 200}, {4, 250, 100}, {5, 10, 10, 0.1f}}));
    ASSERT_EQ(SelectedIds(selector), "4 3 2 ");
    // A fast new object does not displace tracked markers; order is by position.
    selector.Select(MakeFrame(
        {{9, 5, 5, 50.0f}, {4, 252, 101}, {3, 203, 200}, {2, 301, 201}, {5, 10, 10, 0.1f}}));
    EXPECT_EQ(SelectedIds(selector), "4 3 2 ");
    EXPECT_DOUBLE_EQ(selector.MeanArea(), 20.0);
}

TEST(cTrefoilSelector, ALostMarkerIsReplacedByTheStrongestMover) {
    cTrefoilSelector selector;
    selector.Select(MakeFrame({{2, 300, 200}, {3, 200, 200}, {4, 250, 100}}));
    ASSERT_EQ(selector.SelectedCount(), 3);

    // Marker 3 is gone; of the others, 8 moves most (|svx + svy| counts).
    selector.Select(MakeFrame({{2, 300, 200},
                               {4, 250, 100},
                               {7, 220, 210, 0.5f},
                               {8, 180, 190, -2.0f},
                               {9, 150, 150, 1.0f}}));
    EXPECT_EQ(SelectedIds(selector), "4 8 2 ");

    // With more than three candidates a replacement must move faster than 0.3.
    selector.Select(MakeFrame({{2, 300, 200}, {4, 250, 100}, {7, 220, 210, 0.25f}, {9, 1, 1, 0}}));
    EXPECT_EQ(selector.SelectedCount(), 0);
    EXPECT_EQ(selector.TrackedId(1), -1);
    // With three, any movement will do.
    selector.Select(MakeFrame({{2, 300, 200}, {4, 250, 100}, {7, 220, 210, 0.25f}}));
    EXPECT_EQ(SelectedIds(selector), "4 7 2 ");
}

TEST(cTrefoilSelector, AMarkerAtRestForMoreThan200FramesIsReplaced) {
    cTrefoilSelector selector;
    selector.Select(MakeFrame({{2, 300, 200}, {3, 200, 200}, {4, 250, 100}}));
    // At rest for exactly 200 frames: kept.
    selector.Select(MakeFrame(
        {{2, 300, 200}, {3, 200, 200, 0.0f, -200}, {4, 250, 100}, {6, 210, 220, 0.9f}}));
    EXPECT_EQ(SelectedIds(selector), "4 3 2 ");
    // 201 frames: the moving candidate takes its place.
    selector.Select(MakeFrame(
        {{2, 300, 200}, {3, 200, 200, 0.0f, -201}, {4, 250, 100}, {6, 210, 220, 0.9f}}));
    EXPECT_EQ(SelectedIds(selector), "4 6 2 ");
    // Nothing moving to take its place: the resting marker stays.
    cTrefoilSelector other;
    other.Select(MakeFrame({{2, 300, 200}, {3, 200, 200}, {4, 250, 100}}));
    other.Select(MakeFrame({{2, 300, 200}, {3, 200, 200, 0.0f, -500}, {4, 250, 100}}));
    EXPECT_EQ(SelectedIds(other), "4 3 2 ");
}

TEST(cTrefoilSelector, MeanAreaOfTheCopiedMarkers) {
    cTrefoilSelector selector;
    selector.Select(MakeFrame({{2, 300, 200, 1, 1, 10}, {3, 200, 200, 1, 1, 20}}));
    EXPECT_EQ(selector.SelectedCount(), 0);
    EXPECT_DOUBLE_EQ(selector.MeanArea(), 15.0);
    selector.Select(MakeFrame({}));
    EXPECT_DOUBLE_EQ(selector.MeanArea(), 0.0);
}

}  // namespace
