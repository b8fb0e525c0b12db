/*
 * Runs FillGapsOp on markers whose x value equals the frame number, so a linear fill can be
 * checked against the frame itself. The fixture hands the testbed a log of progress calls and
 * hangs a percent log on the indicator it gets back. Each test adds markers with known holes, sets
 * the operation's fields, queues it, and then compares keys, progress and the undo stack with what
 * was there before.
 */
#include "mocapcore/FillGapsOp.h"

#include "tests/mocapcore/support/OperationTestbed.h"
#include "tests/mocapcore/support/ProgressLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::KeysOf;
using MoCapCore::testing::LoggingIndicator;
using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::PercentLog;
using MoCapCore::testing::PositionKeys;
using MoCapCore::testing::SameKeys;

// Keys along x = frame at every frame of 0..100 except inside the gaps.
PositionKeys LineWithGaps(const std::vector<FrameRange>& gaps) {
    // Gap ends are inclusive: {10, 12} leaves out frames 10, 11 and 12, so 98 of the 101 keys
    // remain. Keys are appended in ascending frame order.
    PositionKeys keys;
    for (int f = 0; f <= 100; ++f) {
        bool inGap = false;
        for (const FrameRange& g : gaps) inGap = inGap || g.ContainsFrame(f);
        if (!inGap) keys.emplace_back(Vector3<float>(static_cast<float>(f), 0.0f, 0.0f), f);
    }
    return keys;
}

bool HasKeyAt(const RealMarker& marker, int frame) {
    return marker.PositionChannel()->HasKeyAt(frame);
}

// The testbed receives a pointer to calls, and its indicator one to percents. bed is declared
// last, so it is destroyed first, while both logs still exist.
class FillGapsOpTest : public ::testing::Test {
protected:
    void SetUp() override {
        indicator_ = bed.LogProgressTo(&calls);
        indicator_->AddObserver(&percents);
    }

    std::vector<std::string> calls;
    PercentLog percents;
    LoggingIndicator* indicator_ = nullptr;
    OperationTestbed bed;
};

TEST_F(FillGapsOpTest, FillsInsideEachHighlightedRangeOneStepPerRangeAndMarker) {
    RealMarker* a = bed.AddMarker("a", LineWithGaps({{10, 12}, {40, 44}, {70, 71}}), true);
    RealMarker* b = bed.AddMarker("b", LineWithGaps({{20, 21}, {55, 58}}), true);
    RealMarker* untouched = bed.AddMarker("c", LineWithGaps({{10, 12}}));
    bed.SyncTimeToTake();
    // Range 5..15 covers a's first gap, and 18..25 and 50..60 cover the two gaps of b. a's gaps at
    // 40 and 70 lie in no range.
    for (const FrameRange& r : {FrameRange(5, 15), FrameRange(18, 25), FrameRange(50, 60)})
        bed.time.SelectRange(r, /*replace=*/false);
    ASSERT_EQ(bed.time.SelectedRanges().size(), 3u);

    // The tool's own task around the operation: the operation's task nests in it.
    indicator_->Begin("Editing", 1);
    auto op = bed.Create<FillGapsOp>("FillGaps");
    // Fields must be set before Queue, because the move leaves op null.
    op->UseHighlightedRanges = true;
    op->InterpolationKind = 1;
    bed.Queue(std::move(op));
    // Once the nested task has ended, the outer one is current again, still at 0 percent because
    // none of its own steps was taken.
    EXPECT_EQ(indicator_->TaskName(), "Editing");
    EXPECT_EQ(indicator_->Percent(), 0);
    indicator_->End();

    // Three ranges times two selected markers make the six steps. A pair without a gap still
    // counts, such as marker a in 18..25.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"begin:Editing:1", "begin:Filling gaps:6", "step", "step",
                                        "step", "step", "step", "step", "end", "end"}));
    // Each entry is the rounded share of six steps: 1/6 gives 17, 5/6 gives 83.
    EXPECT_EQ(percents.entries,
              (std::vector<std::string>{"Filling gaps:17", "Filling gaps:33", "Filling gaps:50",
                                        "Filling gaps:67", "Filling gaps:83", "Filling gaps:100"}));

    // Gaps inside a range are filled linearly; the others stay open.
    for (int f = 10; f <= 12; ++f) {
        // The key is asserted before the value, so that a value read at the frame cannot alone
        // pass for a fill.
        ASSERT_TRUE(HasKeyAt(*a, f));
        bool exact = false;
        EXPECT_FLOAT_EQ(a->PositionChannel()->ValueAtFrame(f, exact).x, static_cast<float>(f));
    }
    EXPECT_TRUE(HasKeyAt(*b, 20) && HasKeyAt(*b, 21));
    EXPECT_TRUE(HasKeyAt(*b, 55) && HasKeyAt(*b, 58));
    EXPECT_FALSE(HasKeyAt(*a, 40)) << "gap outside every range";
    EXPECT_FALSE(HasKeyAt(*a, 70));
    EXPECT_FALSE(HasKeyAt(*untouched, 11)) << "not selected";

    EXPECT_EQ(UndoStack::Instance()->UndoName(), "Fill Gaps");
    EXPECT_EQ(UndoStack::Instance()->GroupCount(), 1);
}

TEST_F(FillGapsOpTest, NoHighlightedRangeIsAnEmptyTask) {
    RealMarker* a = bed.AddMarker("a", LineWithGaps({{10, 12}}), true);
    const PositionKeys before = KeysOf(*a);
    auto op = bed.Create<FillGapsOp>("FillGaps");
    op->UseHighlightedRanges = true;
    bed.Queue(std::move(op));
    // No ranges times one marker gives a total of 0, yet begin and end still come as a pair.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin:Filling gaps:0", "end"}));
    EXPECT_TRUE(SameKeys(KeysOf(*a), before));
    EXPECT_EQ(UndoStack::Instance()->GroupCount(), 0);
}

TEST_F(FillGapsOpTest, WholeTakeFillUpToMaxLengthIsOneUndoStep) {
    RealMarker* a = bed.AddMarker("a", LineWithGaps({{10, 12}, {30, 39}}), true);
    RealMarker* b = bed.AddMarker("b", LineWithGaps({{50, 52}}), true);
    const PositionKeys beforeA = KeysOf(*a), beforeB = KeysOf(*b);

    auto op = bed.Create<FillGapsOp>("FillGaps");
    // Defaults are read before the test overrides one of them. Kind 2 is not the linear kind 1
    // used above.
    EXPECT_EQ(op->InterpolationKind, 2);
    EXPECT_EQ(op->MaxGapLength, INT_MAX);
    EXPECT_FALSE(op->UseHighlightedRanges);
    // With a limit of 5 the three-frame gaps 10..12 and 50..52 are filled, while 30..39 stays
    // open.
    op->MaxGapLength = 5;
    bed.Queue(std::move(op));

    EXPECT_TRUE(HasKeyAt(*a, 11));
    EXPECT_FALSE(HasKeyAt(*a, 35)) << "a gap of ten frames is longer than the maximum";
    EXPECT_TRUE(HasKeyAt(*b, 51));
    const PositionKeys afterA = KeysOf(*a), afterB = KeysOf(*b);

    // A single Undo has to bring back both markers; with one step per marker, one of them would
    // still hold its filled keys.
    ASSERT_TRUE(UndoStack::Instance()->Undo());
    EXPECT_TRUE(SameKeys(KeysOf(*a), beforeA));
    EXPECT_TRUE(SameKeys(KeysOf(*b), beforeB));
    ASSERT_TRUE(UndoStack::Instance()->Redo());
    EXPECT_TRUE(SameKeys(KeysOf(*a), afterA));
    EXPECT_TRUE(SameKeys(KeysOf(*b), afterB));
}

}  // namespace
