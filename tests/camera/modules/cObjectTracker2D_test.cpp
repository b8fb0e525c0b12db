#include "camera/modules/cObjectTracker2D.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Predictive::cObjectTracker2D;

struct Obj {
    float x, y;
};

void RunFrame(cObjectTracker2D& t, const std::vector<Obj>& objects) {
    t.NextFrame();
    for (size_t i = 0; i < objects.size(); ++i)
        t.AddObject(objects[i].x, objects[i].y, 20, 10, 10, static_cast<int>(i));
    t.LinkFrames();
}

TEST(cObjectTracker2D, LinksWithinSixtyPixelsAndStartsIdsAtTwo) {
    cObjectTracker2D t;
    RunFrame(t, {{100, 100}, {400, 100}});
    EXPECT_EQ(t.Object(0)->id, 2);
    EXPECT_EQ(t.Object(1)->id, 3);
    // 59 px away still links; 60 px away does not.
    RunFrame(t, {{159, 100}, {460, 100}});
    EXPECT_EQ(t.Object(0)->id, 2);
    EXPECT_FLOAT_EQ(t.Object(0)->vx, 59);
    EXPECT_EQ(t.Object(1)->id, 4);
    // No coasting: the unmatched previous object is gone.
    EXPECT_EQ(t.ObjectCount(), 2);
}

TEST(cObjectTracker2D, NearerOfTwoCandidatesKeepsTheLink) {
    cObjectTracker2D t;
    RunFrame(t, {{100, 100}});
    RunFrame(t, {{130, 100}, {110, 100}});
    EXPECT_EQ(t.Object(1)->id, 2);
    EXPECT_EQ(t.Object(0)->id, 3);
}

TEST(cObjectTracker2D, MotionCounterCountsMovingAndRestingFrames) {
    cObjectTracker2D t;
    // Moving 5 px per frame: the smoothed velocity passes 0.1 at once.
    std::vector<int> counters;
    float x = 100;
    RunFrame(t, {{x, 100}});
    for (int f = 0; f < 3; ++f) {
        x += 5;
        RunFrame(t, {{x, 100}});
        counters.push_back(t.Object(0)->motion);
    }
    // Resting: the smoothed velocity decays but stays above 0.1 for a while,
    // then the counter turns to -1 and counts down.
    int firstRest = -1;
    for (int f = 0; f < 60; ++f) {
        RunFrame(t, {{x, 100}});
        if (t.Object(0)->motion < 0 && firstRest < 0) {
            firstRest = f;
            EXPECT_EQ(t.Object(0)->motion, -1);
        }
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3}));
    ASSERT_GE(firstRest, 0);
    EXPECT_EQ(t.Object(0)->motion, -(60 - firstRest));
}

TEST(NextMotionCounter, FollowsTheMovingAndRestingRule) {
    struct Case {
        int counter;
        float sum;
        int expected;
    };
    const Case cases[] = {{-3, 0.2f, 1}, {0, 0.2f, 1}, {4, -0.2f, 5},
                          {3, 0.05f, -1}, {1, 0.0f, -1}, {0, 0.1f, -1}, {-2, 0.0f, -3}};
    for (const Case& c : cases)
        EXPECT_EQ(Predictive::NextMotionCounter(c.counter, c.sum), c.expected)
            << c.counter << " " << c.sum;
}

}  // namespace
