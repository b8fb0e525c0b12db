/*
 * Tests the swap search on two levels. FindMarkerSwap is called directly on a pair of bare
 * channels, with a table of cases for direction, missing keys and near misses. FindSwapOp then
 * runs on markers in a scene, where it has to choose among pairs and update current frame,
 * selection and highlights. A swap means that the difference between two markers changes sign on
 * x, y and z between two neighbouring frames.
 */
#include "mocapcore/FindSwapOp.h"

#include "tests/mocapcore/support/OperationTestbed.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::KeysOver;
using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::PositionKeys;

using Path = std::function<Vector3<float>(int)>;

// Builds a channel that belongs to no marker, so the search can be tested without a scene. The
// caller owns it.
std::unique_ptr<Vector3fChannel> MakeChannel(const PositionKeys& keys) {
    auto channel = std::make_unique<Vector3fChannel>();
    channel->SetKeys(keys, false);
    return channel;
}

// Two markers moving in opposite directions; on x they cross between frames 99
// and 100, and the crossing flips y and z there as well.
Vector3<float> Rising(int f) {
    // x goes from -0.5 at frame 99 to 0.5 at frame 100 while Falling does the reverse. The half
    // keeps the two from ever being equal on x at a whole frame.
    return Vector3<float>(f - 99.5f, f < 100 ? 0.0f : 1.0f, f < 100 ? 5.0f : -5.0f);
}
Vector3<float> Falling(int f) {
    return Vector3<float>(99.5f - f, f < 100 ? 1.0f : 0.0f, f < 100 ? -5.0f : 5.0f);
}

// Only this marker moves, from 0 to 2 past the other at 1. The difference turns from -1 to 1 on
// every axis, so one moving marker is enough for a swap.
Vector3<float> Jumping(int f) {
    const float v = f < 100 ? 0.0f : 2.0f;
    return Vector3<float>(v, v, v);
}
Vector3<float> Standing(int) {
    return Vector3<float>(1.0f, 1.0f, 1.0f);
}

struct SwapCase {
    std::string name;
    PositionKeys a;
    PositionKeys b;
    int start;
    bool forward;
    // The frame reported, or INT_MIN when there is no swap.
    int expected;
};

void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

class FindMarkerSwapCases : public ::testing::TestWithParam<SwapCase> {};

TEST_P(FindMarkerSwapCases, FindsTheFrameOfTheReversal) {
    const SwapCase& c = GetParam();
    auto a = MakeChannel(c.a);
    auto b = MakeChannel(c.b);
    EXPECT_EQ(FindMarkerSwap(c.start, *a, *b, c.forward), c.expected);
}

// Takes the keys by value, so the caller's list stays whole. A frame without a key changes
// nothing.
PositionKeys Without(PositionKeys keys, int frame) {
    std::erase_if(keys, [frame](const auto& k) { return k.frame == frame; });
    return keys;
}

// The reversal lies between frames 99 and 100. A forward search names 100 and a backward one 99,
// the first frame reached past the crossing. Starting forward at 100 leaves that pair of frames
// behind, hence INT_MIN. Removing the key at 99 or 100 from either marker also hides the swap,
// because both need keys on both sides.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindMarkerSwapCases,
    ::testing::Values(
        SwapCase{"ForwardReportsTheLaterFrame", KeysOver(0, 200, Rising), KeysOver(0, 200, Falling),
                 0, true, 100},
        SwapCase{"BackwardReportsTheEarlierFrame", KeysOver(0, 200, Rising),
                 KeysOver(0, 200, Falling), 200, false, 99},
        SwapCase{"ForwardFromTheSwapFrameFindsNothingLater", KeysOver(0, 200, Rising),
                 KeysOver(0, 200, Falling), 100, true, INT_MIN},
        SwapCase{"CrossingOnXAloneIsNoSwap",
                 KeysOver(0, 200, [](int f) { return Vector3<float>(f - 99.5f, 0.0f, 5.0f); }),
                 KeysOver(0, 200, [](int f) { return Vector3<float>(99.5f - f, 1.0f, -5.0f); }), 0,
                 true, INT_MIN},
        SwapCase{"EqualValueAtTheCrossingIsNoSwap",
                 KeysOver(0, 200,
                          [](int f) {
                              // x is exactly 0 for both markers at frame 100, so their difference
                              // runs -2, 0, 2 and never flips between neighbouring frames. y and z
                              // flip as usual, which leaves x alone to rule the swap out.
                              return Vector3<float>(f - 100.0f, f < 100 ? 0.0f : 1.0f,
                                                    f < 100 ? 5.0f : -5.0f);
                          }),
                 KeysOver(0, 200,
                          [](int f) {
                              return Vector3<float>(100.0f - f, f < 100 ? 1.0f : 0.0f,
                                                    f < 100 ? -5.0f : 5.0f);
                          }),
                 0, true, INT_MIN},
        SwapCase{"GapInFirstMarkerAtTheCrossingHidesIt", Without(KeysOver(0, 200, Rising), 99),
                 KeysOver(0, 200, Falling), 0, true, INT_MIN},
        // The first marker jumps past the second between frames 99 and 100; the
        // second has no key on one side of the jump. Its key on the other side
        // must not stand in for the missing one.
        SwapCase{"SecondMarkerMissingBeforeTheJump", KeysOver(0, 200, Jumping),
                 Without(KeysOver(0, 200, Standing), 99), 0, true, INT_MIN},
        SwapCase{"SecondMarkerMissingBeforeTheJumpBackward", KeysOver(0, 200, Jumping),
                 Without(KeysOver(0, 200, Standing), 100), 200, false, INT_MIN},
        SwapCase{"SecondMarkerPresentAtTheJump", KeysOver(0, 200, Jumping),
                 KeysOver(0, 200, Standing), 0, true, 100},
        SwapCase{"NoKeysAtOrAfterStart", KeysOver(0, 50, Rising), KeysOver(0, 50, Falling), 60,
                 true, INT_MIN}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return info.param.name; });

// Markers that swap with their neighbour at a given frame: the pair (m, m + 1)
// exchanges values at frame swapFrame[m].
class FindSwapOpTest : public ::testing::Test {
protected:
    // Marker i sits at (i, i, i) and, where it swaps with a neighbour from a
    // frame on, at the neighbour's place.
    std::vector<RealMarker*> AddSwappingMarkers(int count, const std::vector<int>& swapFrame,
                                                bool selectAll = false) {
        // swapFrame needs count - 1 entries, one per neighbouring pair. A frame past 300 means
        // that the pair never swaps, since the keys end there.
        std::vector<RealMarker*> markers;
        for (int i = 0; i < count; ++i) {
            // i is copied, while swapFrame is captured by reference.
            auto place = [&, i](int f) {
                int p = i;
                if (i + 1 < count && f >= swapFrame[i]) p = i + 1;
                // The later test wins when both apply. With {140, 120} marker 1 stands at place 1,
                // moves to 2 at frame 120 and to 0 at frame 140.
                if (i > 0 && f >= swapFrame[i - 1]) p = i - 1;
                const float v = static_cast<float>(p);
                return Vector3<float>(v, v, v);
            };
            markers.push_back(
                bed.AddMarker("m" + std::to_string(i), KeysOver(0, 300, place), selectAll));
        }
        bed.SyncTimeToTake();
        return markers;
    }

    OperationTestbed bed;
};

TEST_F(FindSwapOpTest, NearestSwapOfAnyPairIsSelectedAndBecomesTheCurrentFrame) {
    // Pair (0, 1) swaps at 140, pair (1, 2) at 120.
    auto m = AddSwappingMarkers(3, {140, 120});
    // This highlight is there to be cleared: a swap that is found removes it.
    bed.time.SelectRange(FrameRange(5, 6), true);
    auto op = bed.Create<FindSwapOp>("FindSwap");
    ASSERT_TRUE(op);
    bed.Queue(std::move(op));
    // Frame 120 beats 140 although its pair comes second, so nearness decides before marker order.
    EXPECT_EQ(bed.time.CurrentFrame(), 120);
    EXPECT_EQ(bed.GetScene().SelectedNodes(), (NodeList{m[1], m[2]}));
    EXPECT_TRUE(bed.time.SelectedRanges().empty());
    EXPECT_EQ(UndoStack::Instance()->GroupCount(), 0);
}

TEST_F(FindSwapOpTest, BackwardSearchFindsTheLatestSwapBeforeTheCurrentFrame) {
    auto m = AddSwappingMarkers(3, {140, 120});
    bed.time.SetCurrentFrame(300, false);
    auto op = bed.Create<FindSwapOp>("FindSwap");
    op->Backward = 1;
    bed.Queue(std::move(op));
    // Backward reports the frame before the reversal, 139. Marker 1 jumps from place 2 to 0 there
    // and passes marker 2 at place 1 too, so pair (1, 2) reverses at the same frame; the earlier
    // pair (0, 1) is the one selected.
    EXPECT_EQ(bed.time.CurrentFrame(), 139);
    EXPECT_EQ(bed.GetScene().SelectedNodes(), (NodeList{m[0], m[1]}));
}

TEST_F(FindSwapOpTest, SelectedOnlyLooksAtSelectedPairsAndKeepsTheSelection) {
    auto m = AddSwappingMarkers(3, {140, 120});
    // Leaving marker 2 unselected takes pair (1, 2) out of the search. Otherwise its swap at 120
    // would come first.
    m[0]->SetSelected(true);
    m[1]->SetSelected(true);
    auto op = bed.Create<FindSwapOp>("FindSwap");
    op->SelectedOnly = true;
    bed.Queue(std::move(op));
    EXPECT_EQ(bed.time.CurrentFrame(), 140);
    EXPECT_EQ(bed.GetScene().SelectedNodes(), (NodeList{m[0], m[1]}));
}

TEST_F(FindSwapOpTest, NoSwapReturnsFalseAndChangesNothing) {
    // Frame 1000 lies beyond the last key at 300, so both markers stay in place throughout.
    auto m = AddSwappingMarkers(2, {1000});
    m[1]->SetSelected(true);
    bed.time.SetCurrentFrame(17, false);
    bed.time.SelectRange(FrameRange(5, 6), true);
    auto op = bed.Create<FindSwapOp>("FindSwap");
    EXPECT_FALSE(bed.Execute(*op));
    EXPECT_EQ(bed.time.CurrentFrame(), 17);
    // Unlike a successful search, a failed one keeps the highlight.
    EXPECT_EQ(bed.time.SelectedRanges(), FrameRangeList{FrameRange(5, 6)});
    EXPECT_EQ(bed.GetScene().SelectedNodes(), NodeList{m[1]});
}

}  // namespace
