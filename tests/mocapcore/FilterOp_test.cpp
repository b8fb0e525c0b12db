/*
 * Feeds sine-shaped position keys to FilterOp and judges the result by the remaining amplitude, by
 * exact key comparison and by the progress log. The fixture's take runs at 240 frames per second,
 * twice the operation's default SampleRate, which exposes which of the two rates is used.
 * Snapshots taken before and after queueing are then checked against the undo stack.
 */
#include "mocapcore/FilterOp.h"

#include "mocapcore/ButterworthFilter.h"
#include "tests/mocapcore/support/OperationTestbed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::KeysOf;
using MoCapCore::testing::KeysOver;
using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::PositionKeys;
using MoCapCore::testing::SameKeys;

// A 20 Hz sine at 240 frames per second, jittered so that every key differs.
Vector3<float> Wobble(int frame) {
    // One period is 12 frames, and the peak of 1 falls on frame 3. y swings between 0.5 and 1.5, z
    // between 1 and 3.
    const double v = std::sin(2 * std::numbers::pi * 20.0 * frame / 240.0);
    return Vector3<float>(static_cast<float>(v), static_cast<float>(0.5 * v) + 1.0f,
                          static_cast<float>(-v) + 2.0f);
}

// Reads x alone, since y and z carry offsets that would hide the swing. Both ends are inclusive,
// and the result is 0 when no key lies between them. The callers measure 100..380 of 0..479, which
// keeps the ends of the filtered run out of the result.
float Amplitude(const PositionKeys& keys, int from, int to) {
    float peak = 0.0f;
    for (const auto& key : keys)
        if (key.frame >= from && key.frame <= to) peak = std::max(peak, std::abs(key.value.x));
    return peak;
}

class FilterOpTest : public ::testing::Test {
protected:
    void SetUp() override { bed.LogProgressTo(&log); }
    std::unique_ptr<FilterOp> MakeFilter() { return bed.Create<FilterOp>("Filter"); }

    std::vector<std::string> log;
    // The argument is the duration of a frame in seconds. log stands before bed so that it
    // outlives the testbed writing to it.
    OperationTestbed bed{1.0 / 240.0};
};

TEST_F(FilterOpTest, DefaultsAreThoseOfTheSmoothingTool) {
    auto op = MakeFilter();
    ASSERT_TRUE(op);
    EXPECT_EQ(op->Label(), "Filter");
    EXPECT_EQ(op->Description(), "Filter keyframe values");
    EXPECT_FALSE(op->UseHighlightedRanges);
    EXPECT_EQ(op->SampleRate, 120.0);
    EXPECT_EQ(op->Cutoff, 15.0);
}

TEST_F(FilterOpTest, FiltersAtTheTakesOwnFrameRate) {
    // 20 Hz lies above the 15 Hz cutoff at 240 frames per second. Read as 120
    // samples per second the same keys would be a 10 Hz sine, which passes.
    RealMarker* marker = bed.AddMarker("m", KeysOver(0, 479, Wobble), true);
    bed.Queue(MakeFilter());
    // The unfiltered peak is 1, so the bound asks for a loss of more than 70 percent.
    EXPECT_LT(Amplitude(KeysOf(*marker), 100, 380), 0.3f);
}

TEST_F(FilterOpTest, TakeAtOneHundredTwentyKeepsATenHertzSine) {
    // A second testbed replaces the fixture's for this test. At 120 frames per second the 12-frame
    // period lasts 0.1 s, which is 10 Hz and below the cutoff of 15.
    OperationTestbed slow(1.0 / 120.0);
    RealMarker* marker = slow.AddMarker("m", KeysOver(0, 479, Wobble), true);
    slow.Queue(slow.Create<FilterOp>("Filter"));
    EXPECT_GT(Amplitude(KeysOf(*marker), 100, 380), 0.8f);
}

TEST_F(FilterOpTest, OneUndoStepRestoresEveryMarkerExactly) {
    RealMarker* a = bed.AddMarker("a", KeysOver(0, 99, Wobble), true);
    RealMarker* b = bed.AddMarker("b", KeysOver(10, 60, Wobble), true);
    RealMarker* unselected = bed.AddMarker("c", KeysOver(0, 99, Wobble));
    // Snapshots must be taken before queueing, as the operation changes the markers' keys in
    // place.
    const PositionKeys beforeA = KeysOf(*a), beforeB = KeysOf(*b), beforeC = KeysOf(*unselected);

    bed.Queue(MakeFilter());
    const PositionKeys afterA = KeysOf(*a), afterB = KeysOf(*b);
    EXPECT_FALSE(SameKeys(afterA, beforeA));
    EXPECT_FALSE(SameKeys(afterB, beforeB));
    EXPECT_TRUE(SameKeys(KeysOf(*unselected), beforeC));
    // The total counts the selected markers, so c adds no step.
    EXPECT_EQ(log, (std::vector<std::string>{"begin:Filtering data:2", "step", "step", "end"}));

    EXPECT_TRUE(
        MoCapCore::testing::OneUndoStepBetween("Filter", {a, b}, {beforeA, beforeB}, {afterA, afterB}));
}

TEST_F(FilterOpTest, NothingSelectedBeginsAndEndsAnEmptyTask) {
    RealMarker* marker = bed.AddMarker("m", KeysOver(0, 99, Wobble));
    const PositionKeys before = KeysOf(*marker);
    auto op = MakeFilter();
    // Run directly to see the result; the manager discards it.
    EXPECT_TRUE(bed.Execute(*op));
    EXPECT_EQ(log, (std::vector<std::string>{"begin:Filtering data:0", "end"}));
    EXPECT_TRUE(SameKeys(KeysOf(*marker), before));
    EXPECT_EQ(UndoStack::Instance()->GroupCount(), 0);
}

TEST_F(FilterOpTest, NoHighlightedRangeChangesNoKey) {
    RealMarker* marker = bed.AddMarker("m", KeysOver(0, 99, Wobble), true);
    const PositionKeys before = KeysOf(*marker);
    auto op = MakeFilter();
    op->UseHighlightedRanges = true;
    bed.Queue(std::move(op));
    EXPECT_TRUE(SameKeys(KeysOf(*marker), before));
    // Steps count markers here, not ranges: the one selected marker takes its step although no
    // range gives it any work.
    EXPECT_EQ(log, (std::vector<std::string>{"begin:Filtering data:1", "step", "end"}));
    EXPECT_EQ(UndoStack::Instance()->GroupCount(), 0) << "nothing changed, nothing recorded";
}

TEST_F(FilterOpTest, HighlightedRangeFiltersOnlyItsKeysAsARunOfTheirOwn) {
    RealMarker* marker = bed.AddMarker("m", KeysOver(0, 199, Wobble), true);
    const PositionKeys before = KeysOf(*marker);
    bed.SyncTimeToTake();
    bed.time.SelectRange(FrameRange(50, 120), true);
    auto op = MakeFilter();
    op->UseHighlightedRanges = true;
    bed.Queue(std::move(op));

    // What the filter makes of frames 50..120 alone, at 240 samples per second.
    PositionKeys expected(before.begin() + 50, before.begin() + 121);
    FilterSettings settings;
    // Only the sample rate is set. The other settings keep their defaults, which must agree with
    // the operation's for the exact comparison below to hold.
    settings.SampleRate = 240.0;
    ButterworthFilter::ApplyToVector3Keys(settings, expected);

    const PositionKeys after = KeysOf(*marker);
    // Guards the indexing in the loop, which would run past the end if keys had been lost.
    ASSERT_EQ(after.size(), before.size());
    for (int f = 0; f < 200; ++f) {
        if (f < 50 || f > 120) {
            EXPECT_EQ(after[f].value, before[f].value) << "frame " << f;
        } else {
            // expected begins at frame 50, so frame 120 reads expected[70].
            EXPECT_EQ(after[f].value, expected[f - 50].value) << "frame " << f;
        }
    }
}

}  // namespace
