/*
 * Feeds a point tracker short runs of 3D points and checks which trajectory id each point gets.
 * RunFrame plays one frame in the order the tracker needs: open it, add the points, then link them
 * to the previous frame. A track's displacement gives the centre of the next search window, so
 * several tests need two frames before the one they check. Ids start at 1001 in each new tracker.
 */
#include "camera/modules/cTrajectorizer3D.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Predictive::cTrajectorizer3D;

using P = std::array<float, 3>;

void RunFrame(cTrajectorizer3D& t, const std::vector<P>& points) {
    // Caller ids restart at 100 in each frame, so a trajectory id that stays the same must come
    // from position alone.
    t.NextFrame();
    for (size_t i = 0; i < points.size(); ++i)
        t.AddPoint(points[i][0], points[i][1], points[i][2], 100 + int(i), int(i));
    t.LinkFrames();
}

TEST(cTrajectorizer3D, StillPointKeepsItsTrajectoryAndNewPointsCountFrom1001) {
    cTrajectorizer3D t;
    RunFrame(t, {{0, 1, 0}});
    EXPECT_EQ(t.Point(0)->trajectoryId, 1001);
    RunFrame(t, {{0.01f, 1, 0}, {1, 1, 1}});
    EXPECT_EQ(t.Point(0)->trajectoryId, 1001);
    EXPECT_EQ(t.Point(0)->callerId, 100);
    EXPECT_FLOAT_EQ(t.Point(0)->dx, 0.01f);
    EXPECT_EQ(t.Point(1)->trajectoryId, 1002);
}

TEST(cTrajectorizer3D, AClaimedPointIsNoCandidateForLaterPoints) {
    cTrajectorizer3D t;
    RunFrame(t, {{0, 0, 0}});
    // Both fit; the first in index order claims it although the second is nearer.
    RunFrame(t, {{0.04f, 0, 0}, {0.01f, 0, 0}});
    EXPECT_EQ(t.Point(0)->trajectoryId, 1001);
    EXPECT_EQ(t.Point(1)->trajectoryId, 1002);
}

TEST(cTrajectorizer3D, WindowTestsOnlyXAndYWhileTheNearestMatchUsesAllThreeAxes) {
    cTrajectorizer3D t;
    RunFrame(t, {{0, 0, 0}, {0, 0, 1}});
    RunFrame(t, {{0.01f, 0, 0.9f}});  // within the x/y window of both; nearer the second in z
    EXPECT_EQ(t.Point(0)->trajectoryId, 1002);
    // The last step was 0.01, so the window centre is 0.02 and 0.07 lies 0.05 from it, right at
    // the edge.
    RunFrame(t, {{0.07f, 0, 0.9f}});  // outside the window
    EXPECT_EQ(t.Point(0)->trajectoryId, 1003);
}

TEST(cTrajectorizer3D, PredictsWithTheDisplacementAndSmoothsTheVelocity) {
    cTrajectorizer3D t;
    RunFrame(t, {{0, 0, 0}});
    RunFrame(t, {{0.03f, 0, 0}});
    // Window centre 0.06: 0.1 is 0.04 from it although 0.07 from the last position.
    RunFrame(t, {{0.1f, 0, 0}});
    EXPECT_EQ(t.Point(0)->trajectoryId, 1001);
    EXPECT_NEAR(t.Point(0)->svx, 0.92f * 0.08f * 0.03f + 0.08f * 0.07f, 1e-6);
    EXPECT_EQ(t.Point(0)->motion, -2);  // smoothed velocity far below 0.1
}

TEST(cTrajectorizer3D, HasPredictedPointNear) {
    cTrajectorizer3D t;
    RunFrame(t, {{0, 0, 0}});
    RunFrame(t, {{0.02f, 0, 0}});  // predicted next at 0.04
    struct Case {
        P at;
        bool near;
    };
    // With 0.04 predicted, x 0.091 is 0.051 off and fails although the 3D distance is under 0.1.
    // The last two cases are 0.094 and 0.102 away in 3D, either side of 0.1.
    const Case cases[] = {{{0.04f, 0, 0}, true},      {{0.08f, 0, 0}, true},
                          {{0.091f, 0, 0}, false},    {{0.04f, 0, 0.09f}, true},
                          {{0.04f, 0, 0.11f}, false}, {{0.04f, 0.049f, 0.08f}, true},
                          {{0.04f, 0.049f, 0.09f}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(t.HasPredictedPointNear(c.at[0], c.at[1], c.at[2]), c.near)
            << c.at[0] << " " << c.at[1] << " " << c.at[2];
}

TEST(cTrajectorizer3D, IgnoresThe513thPoint) {
    cTrajectorizer3D t;
    t.NextFrame();
    for (int i = 0; i < 513; ++i) t.AddPoint(float(i), 0, 0, i, i);
    EXPECT_EQ(t.PointCount(), 512);
    EXPECT_EQ(t.Point(512), nullptr);
}

TEST(Distance3, SquaredAndPlainDistance) {
    const float a[3] = {1, 2, 3}, b[3] = {4, 6, 3};
    EXPECT_FLOAT_EQ(CameraLibrary::DistanceSquared3(a, b), 25);
    EXPECT_FLOAT_EQ(CameraLibrary::Distance3(a, b), 5);
}

}  // namespace
