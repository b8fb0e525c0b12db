/*
 * Feeds hand-made candidate frames to a selector that looks for a straight wand of three markers.
 * Wand lays out the points, MakeFrame turns them into a frame, and Select updates the selection,
 * the last accepted length and the count of frames since then. The first test uses a new selector
 * per case, while the others send a sequence through one selector because the length check depends
 * on earlier frames.
 */
#include "camera/modules/cLinearWandSelector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CameraLibrary::MarkerCandidateFrame;
using Core::cLinearWandSelector;

struct Point2 {
    float x, y;
};

MarkerCandidateFrame MakeFrame(const std::vector<Point2>& points) {
    MarkerCandidateFrame frame;
    for (const Point2& p : points) {
        frame.candidates[frame.count].x = p.x;
        frame.candidates[frame.count].y = p.y;
        ++frame.count;
    }
    return frame;
}

// A wand from `from` along +x and then bent: the middle marker at `ratio` of
// the length, `offset` pixels off the line. Listed end, end, middle.
std::vector<Point2> Wand(Point2 from, float length, float ratio, float offset = 0.0f) {
    // From x = 100 with length 200 and ratio 0.53 this gives x = 300, 100 and 206. The middle
    // marker comes last, so list order cannot give the selector its answer.
    return {{from.x + length, from.y}, {from.x, from.y}, {from.x + ratio * length, from.y + offset}};
}

TEST(cLinearWandSelector, AcceptsStraightLongWandsWithTheMiddleMarkerNearHalfWay) {
    struct Case {
        const char* name;
        std::vector<Point2> points;
        // Expected x of the selection in order, empty when refused.
        std::vector<float> expect;
    };
    // The expected order starts at the end farther from the middle marker. With 206 in the middle,
    // 100 is 106 away and 300 only 94, so 100 leads; with 194 it is the other way round. The bends
    // are measured from that far end: atan(8 / 106) is 4.3 degrees, atan(10 / 106) is 5.4.
    const Case cases[] = {
        {"middle a little past half way", Wand({100, 100}, 200, 0.53f), {100, 206, 300}},
        {"middle a little before half way", Wand({100, 100}, 200, 0.47f), {300, 194, 100}},
        {"middle too far off half way", Wand({100, 100}, 200, 0.56f), {}},
        {"bent by 4.3 degrees", Wand({100, 100}, 200, 0.53f, 8), {100, 206, 300}},
        {"bent by 5.4 degrees", Wand({100, 100}, 200, 0.53f, 10), {}},
        {"101 pixels long", Wand({100, 100}, 101, 0.53f), {100, 153.53f, 201}},
        {"100 pixels long", Wand({100, 100}, 100, 0.53f), {}},
        {"four candidates", [] {
             auto p = Wand({100, 100}, 200, 0.53f);
             p.push_back({400, 400});
             return p;
         }(), {}},
        {"two candidates", {{100, 100}, {300, 100}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cLinearWandSelector selector;
        selector.Select(MakeFrame(c.points));
        // Must stop the test on a mismatch, since the loop below dereferences the selected
        // markers.
        ASSERT_EQ(selector.SelectedCount(), c.expect.empty() ? 0 : 3);
        for (size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_NEAR(selector.Selected(static_cast<int>(i))->x, c.expect[i], 1e-3);
    }
}

TEST(cLinearWandSelector, ALengthJumpIsRefusedForSixFrames) {
    cLinearWandSelector selector;
    selector.Select(MakeFrame({{0, 0}, {400, 400}, {7, 7}, {9, 9}}));
    EXPECT_EQ(selector.FramesSinceAccepted(), -1) << "no counting before the first wand";

    selector.Select(MakeFrame(Wand({100, 100}, 200, 0.53f)));
    ASSERT_EQ(selector.SelectedCount(), 3);
    EXPECT_EQ(selector.LastLength(), 200.0f);

    // 5 % longer: accepted at once.
    selector.Select(MakeFrame(Wand({100, 100}, 210, 0.53f)));
    ASSERT_EQ(selector.SelectedCount(), 3);

    // 20 % longer than 210: refused for 6 frames, then accepted.
    const auto jumped = MakeFrame(Wand({90, 100}, 252, 0.53f));
    // 252 / 210 is 1.2. The six refusals raise the count from 1 to 6, and the seventh identical
    // frame is accepted and sets it back to 0.
    for (int frame = 0; frame < 6; ++frame) {
        selector.Select(jumped);
        EXPECT_EQ(selector.SelectedCount(), 0) << "frame " << frame;
        EXPECT_EQ(selector.FramesSinceAccepted(), frame + 1);
    }
    selector.Select(jumped);
    EXPECT_EQ(selector.SelectedCount(), 3);
    EXPECT_EQ(selector.LastLength(), 252.0f);
    EXPECT_EQ(selector.FramesSinceAccepted(), 0);
}

TEST(cLinearWandSelector, FramesWithoutAWandCountTowardsTheJump) {
    cLinearWandSelector selector;
    selector.Select(MakeFrame(Wand({100, 100}, 200, 0.53f)));
    // Six frames with a single candidate use up the waiting time, so the jump from 200 to 300 is
    // accepted on its first frame.
    for (int i = 0; i < 6; ++i) selector.Select(MakeFrame({{1, 1}}));
    selector.Select(MakeFrame(Wand({100, 100}, 300, 0.53f)));
    EXPECT_EQ(selector.SelectedCount(), 3);
}

}  // namespace
