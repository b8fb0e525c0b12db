#include "camera/modules/StationaryPointTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using CameraLibrary::StationaryPointTracker;

struct Spot {
    float x, y;
};

// One frame at `time` (seconds) with the given objects.
void Frame(StationaryPointTracker& tracker, double time, const std::vector<Spot>& spots) {
    tracker.BeginFrame(time);
    for (const Spot& s : spots) tracker.Observe(s.x, s.y);
    tracker.EndFrame();
}

TEST(StationaryPointTracker, APointPresentFromTheFirstFrameIsActiveFromTheSecond) {
    StationaryPointTracker tracker;
    Frame(tracker, 100.0, {{50, 60}});  // the first frame counts 2 s: confidence 2, not above
    ASSERT_EQ(tracker.Count(), 1);
    EXPECT_FALSE(tracker.IsNearActivePoint(50, 60));
    EXPECT_EQ(tracker.Point(0)->confidence, 2.0);
    Frame(tracker, 100.01, {{51, 59}});
    EXPECT_TRUE(tracker.IsNearActivePoint(50, 60));
    EXPECT_TRUE(tracker.IsNearActivePoint(59.5f, 69.5f));
    EXPECT_FALSE(tracker.IsNearActivePoint(60.5f, 60)) << "10 pixels or more away on one axis";
    EXPECT_EQ(tracker.Count(), 1) << "a nearby object is the same point";
}

TEST(StationaryPointTracker, AReflectionComesStaysAndGoesOnTime) {
    // Frames every 1/8 s from t = 1 (exact in binary); the reflection at
    // (200, 100) appears at t = 2 and vanishes at t = 6.
    StationaryPointTracker tracker;
    double activeFrom = -1, inactiveFrom = -1, removedAt = -1;
    for (int frame = 0; frame <= 100; ++frame) {
        const double t = 1.0 + frame * 0.125;
        const bool present = t >= 2.0 && t < 6.0;
        Frame(tracker, t, present ? std::vector<Spot>{{200, 100}, {400, 300}}
                                  : std::vector<Spot>{{400, 300}});
        const bool active = tracker.IsNearActivePoint(200, 100);
        if (active && activeFrom < 0) activeFrom = t;
        if (activeFrom > 0 && !active && inactiveFrom < 0) inactiveFrom = t;
        if (inactiveFrom > 0 && removedAt < 0 && tracker.Count() == 1) removedAt = t;
        if (t > 4.5 && t < 6.0) {
            ASSERT_EQ(tracker.Count(), 2);
            // (400, 300) was seen from the first frame; both stay capped at 4.
            for (int i = 0; i < 2; ++i) EXPECT_LE(tracker.Point(i)->confidence, 4.0);
        }
    }
    // Active once seen for more than 2 s, inactive 2 s after it went (at or
    // below 2), removed when its confidence fell below 0 (after 4 s).
    EXPECT_EQ(activeFrom, 4.0);
    EXPECT_EQ(inactiveFrom, 7.875);
    EXPECT_EQ(removedAt, 10.0);
    EXPECT_TRUE(tracker.IsNearActivePoint(400, 300));
}

TEST(StationaryPointTracker, ALongPauseCountsOneSecond) {
    StationaryPointTracker tracker;
    Frame(tracker, 5.0, {{10, 10}});
    Frame(tracker, 5.1, {});  // confidence 2 - 0.1
    Frame(tracker, 50.0, {{10, 10}});  // 45 s later: counts as 1 s
    EXPECT_NEAR(tracker.Point(0)->confidence, 2.9, 1e-12);
}

TEST(StationaryPointTracker, KeepsAtMostTwentyPointsAndRemovesInPlace) {
    StationaryPointTracker tracker;
    std::vector<Spot> spots;
    for (int i = 0; i < 21; ++i) spots.push_back({20.0f * i, 5.0f});
    Frame(tracker, 1.0, spots);
    EXPECT_EQ(tracker.Count(), 20);
    EXPECT_EQ(tracker.Point(19)->x, 380.0f);
    EXPECT_EQ(tracker.Point(20), nullptr);
    EXPECT_EQ(tracker.Point(-1), nullptr);

    // Keep only points 0, 5 and 19 alive: the others fall below 0 and the
    // removal fills their places from the end without skipping any point.
    spots = {{0, 5}, {100, 5}, {380, 5}};
    for (int i = 1; i <= 3; ++i) Frame(tracker, 1.0 + i, spots);
    ASSERT_EQ(tracker.Count(), 3);
    std::vector<float> xs;
    for (int i = 0; i < 3; ++i) xs.push_back(tracker.Point(i)->x);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{0, 100, 380}));
}

}  // namespace
