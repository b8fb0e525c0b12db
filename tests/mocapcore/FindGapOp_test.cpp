/*
 * Searches markers with known holes for the next gap and checks where FindGapOp leaves the user:
 * which marker is selected, which frame is current and which range is highlighted. The search
 * starts from the current frame, so tests sync the time and set that frame before queueing. A
 * table of cases covers direction, ties and the length limit; the single tests cover failure,
 * SelectedOnly and the defaults.
 */
#include "mocapcore/FindGapOp.h"

#include "tests/mocapcore/support/OperationTestbed.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::PositionKeys;

constexpr int kLastFrame = 300;

// Keys at every frame of 0..300 except inside the gaps.
PositionKeys KeysWithGaps(const std::vector<FrameRange>& gaps) {
    // A gap is simply a run of frames without keys. Both ends of each range are left out: {120,
    // 129} removes ten keys.
    PositionKeys keys;
    for (int f = 0; f <= kLastFrame; ++f) {
        bool inGap = false;
        for (const FrameRange& g : gaps) inGap = inGap || g.ContainsFrame(f);
        if (!inGap) keys.emplace_back(Vector3<float>(f * 0.01f, 1.0f, 2.0f), f);
    }
    return keys;
}

// One search: each inner list of gapsPerMarker makes one marker, and an empty inner list would
// make one without gaps.
struct SearchCase {
    std::string name;
    std::vector<std::vector<FrameRange>> gapsPerMarker;
    int start;
    int backward;
    int maxGapLength;
    // Index into gapsPerMarker, which is also the order in which the markers are added.
    int expectedMarker;
    FrameRange expectedGap;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in failures
// instead of raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class FindGapSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FindGapSearch, SelectsTheMarkerMovesToTheMiddleAndHighlightsTheGap) {
    const SearchCase& c = GetParam();
    OperationTestbed bed;
    std::vector<RealMarker*> markers;
    // Only marker 0 starts out selected, so a case that expects marker 1 also proves that the
    // selection moves.
    for (std::size_t i = 0; i < c.gapsPerMarker.size(); ++i)
        markers.push_back(bed.AddMarker("m" + std::to_string(i), KeysWithGaps(c.gapsPerMarker[i]),
                                        /*selected=*/i == 0));
    bed.SyncTimeToTake();
    bed.time.SetCurrentFrame(c.start, false);

    auto op = bed.Create<FindGapOp>("FindGap");
    ASSERT_TRUE(op);
    op->Backward = c.backward;
    op->MaxGapLength = c.maxGapLength;
    bed.Queue(std::move(op));

    const NodeList selection = bed.GetScene().SelectedNodes();
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection[0], markers[c.expectedMarker]);
    // Integer division drops the half: 80..89 gives 169 / 2 = 84, and 100..150 gives 125.
    EXPECT_EQ(bed.time.CurrentFrame(), (c.expectedGap.first + c.expectedGap.last) / 2);
    EXPECT_EQ(bed.time.SelectedRanges(), FrameRangeList{c.expectedGap});
    EXPECT_EQ(UndoStack::Instance()->GroupCount(), 0) << "a search records nothing";
}

// Forward, the gap with the lowest start wins, 80 over 120; backward, the one with the highest
// end, 150 over 145. Two gaps starting at 80 go to the earlier marker, although the other is
// longer. With a limit of 10 the fifty frames 50..99 are skipped. From 210, inside 200..220, the
// backward search goes on to 100..109.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindGapSearch,
    ::testing::Values(
        SearchCase{"ForwardEarliestStartWins", {{{120, 129}}, {{80, 89}}}, 0, 0, 1000, 1, {80, 89}},
        SearchCase{
            "BackwardLatestEndWins", {{{100, 150}}, {{140, 145}}}, 300, 1, 1000, 0, {100, 150}},
        SearchCase{
            "ForwardTieKeepsEarlierMarker", {{{80, 85}}, {{80, 95}}}, 0, 0, 1000, 0, {80, 85}},
        SearchCase{
            "LongGapIsPassedOver", {{{50, 99}, {150, 154}}, {{200, 204}}}, 0, 0, 10, 0, {150, 154}},
        SearchCase{"BackwardFromInsideAGapSkipsIt",
                   {{{100, 109}, {200, 220}}},
                   210,
                   1,
                   1000,
                   0,
                   {100, 109}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(FindGapOp, NoGapClearsHighlightsAndKeepsFrameAndSelection) {
    OperationTestbed bed;
    RealMarker* a = bed.AddMarker("a", KeysWithGaps({}), true);
    bed.AddMarker("b", KeysWithGaps({}));
    bed.SyncTimeToTake();
    bed.time.SetCurrentFrame(42, false);
    // Sets a highlight that the failed search has to clear; the assertion after it makes sure
    // there is one.
    bed.time.SelectRange(FrameRange(10, 20), true);
    ASSERT_FALSE(bed.time.SelectedRanges().empty());

    auto op = bed.Create<FindGapOp>("FindGap");
    EXPECT_FALSE(bed.Execute(*op));
    EXPECT_TRUE(bed.time.SelectedRanges().empty());
    EXPECT_EQ(bed.time.CurrentFrame(), 42);
    EXPECT_EQ(bed.GetScene().SelectedNodes(), NodeList{a});
}

TEST(FindGapOp, SelectedOnlySearchesTheSelectionAndLeavesIt) {
    OperationTestbed bed;
    // This gap comes first but belongs to an unselected marker, so an unrestricted search would
    // stop at it.
    bed.AddMarker("early gap", KeysWithGaps({{20, 29}}));
    RealMarker* picked = bed.AddMarker("later gap", KeysWithGaps({{60, 69}}), true);
    RealMarker* also = bed.AddMarker("no gap", KeysWithGaps({}), true);
    bed.SyncTimeToTake();

    auto op = bed.Create<FindGapOp>("FindGap");
    op->SelectedOnly = true;
    bed.Queue(std::move(op));
    // (60 + 69) / 2 is 64. Both markers stay selected, although only one of them has the gap.
    EXPECT_EQ(bed.time.CurrentFrame(), 64);
    EXPECT_EQ(bed.time.SelectedRanges(), FrameRangeList{FrameRange(60, 69)});
    EXPECT_EQ(bed.GetScene().SelectedNodes(), (NodeList{picked, also}));
}

TEST(FindGapOp, DefaultsAreThoseOfTheGapTool) {
    OperationTestbed bed;
    auto op = bed.Create<FindGapOp>("FindGap");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->Label(), "Find Gap");
    EXPECT_FALSE(op->SelectedOnly);
    EXPECT_EQ(op->Backward, 0);
    EXPECT_EQ(op->MaxGapLength, 1000);
}

}  // namespace
