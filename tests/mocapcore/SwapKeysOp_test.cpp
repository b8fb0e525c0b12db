/*
 * Checks the operation that exchanges the position keys of two selected markers over one or more
 * frame ranges. The ranges come from the highlighted parts of the timeline or from the current
 * frame, depending on the operation's mode. A testbed supplies the scene, the time state and the
 * undo handling, and logs progress calls. The first test runs the whole path: finding a swap sets
 * the frame and the selection, which the exchange then uses.
 */
#include "mocapcore/SwapKeysOp.h"

#include "mocapcore/FindSwapOp.h"
#include "tests/mocapcore/support/OperationTestbed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::KeysOf;
using MoCapCore::testing::KeysOver;
using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::PositionKeys;
using MoCapCore::testing::SameKeys;

// True paths of two markers that pass close to each other without crossing.
Vector3<float> PathA(int f) {
    return Vector3<float>(0.01f * f, 0.5f, 1.0f);
}
// B keeps a fixed offset of 0.2, 0.1, 0.1 from A, about 0.245 at each frame. At frame 150 A is at
// x 1.5 and B at x 1.7.
Vector3<float> PathB(int f) {
    return Vector3<float>(0.01f * f + 0.2f, 0.6f, 1.1f);
}

class SwapKeysOpTest : public ::testing::Test {
protected:
    void SetUp() override { bed.LogProgressTo(&calls); }

    // Declared before the testbed, which is given its address: members are destroyed in reverse
    // order, so the log outlives the testbed.
    std::vector<std::string> calls;
    OperationTestbed bed;
};

TEST_F(SwapKeysOpTest, FindSwapThenSwapKeysRepairsTheTrajectoriesAndUndoRestoresThem) {
    // From frame 150 on, the reconstruction gave each marker the other's path.
    auto swappedA = KeysOver(0, 300, [](int f) { return f < 150 ? PathA(f) : PathB(f); });
    auto swappedB = KeysOver(0, 300, [](int f) { return f < 150 ? PathB(f) : PathA(f); });
    RealMarker* a = bed.AddMarker("a", swappedA);
    RealMarker* b = bed.AddMarker("b", swappedB);
    bed.SyncTimeToTake();

    // The search leaves the current frame at the first swapped frame and both markers selected.
    // The exchange below needs both, so the order of the two operations matters.
    bed.Queue(bed.Create<FindSwapOp>("FindSwap"));
    ASSERT_EQ(bed.time.CurrentFrame(), 150);
    ASSERT_EQ(bed.GetScene().SelectedNodes(), (NodeList{a, b}));

    // The swap tool applies from the current frame when nothing is highlighted.
    auto swap = bed.Create<SwapKeysOp>("SwapKeys");
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->RangeMode, SwapKeysOp::kHighlightedRanges);
    // No range is highlighted here, so the default mode would exchange nothing.
    swap->RangeMode = SwapKeysOp::kFromCurrentFrame;
    bed.Queue(std::move(swap));

    const PositionKeys repairedA = KeysOver(0, 300, PathA);
    const PositionKeys repairedB = KeysOver(0, 300, PathB);
    EXPECT_TRUE(SameKeys(KeysOf(*a), repairedA));
    EXPECT_TRUE(SameKeys(KeysOf(*b), repairedB));
    // One range means a task of size 1 with a single step.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin:Swapping data:1", "step", "end"}));

    EXPECT_TRUE(MoCapCore::testing::OneUndoStepBetween("Swap Keys", {a, b}, {swappedA, swappedB},
                                            {repairedA, repairedB}));

    // And the repaired pair no longer swaps.
    bed.time.SetCurrentFrame(0, false);
    auto find = bed.Create<FindSwapOp>("FindSwap");
    EXPECT_FALSE(bed.Execute(*find));
}

TEST_F(SwapKeysOpTest, NeedsExactlyTwoSelectedMarkers) {
    for (int selected : {0, 1, 3}) {
        OperationTestbed local;
        std::vector<std::string> localCalls;
        local.LogProgressTo(&localCalls);
        std::vector<RealMarker*> markers;
        // The first markers up to the wanted number are selected; three are present each time, so
        // only the selection differs.
        for (int i = 0; i < 3; ++i)
            markers.push_back(
                local.AddMarker("m" + std::to_string(i), KeysOver(0, 10, PathA), i < selected));
        local.SyncTimeToTake();
        auto op = local.Create<SwapKeysOp>("SwapKeys");
        // This mode needs no highlighted range, so the refusal can only come from the selection.
        op->RangeMode = SwapKeysOp::kToCurrentFrame;
        EXPECT_FALSE(local.Execute(*op)) << selected << " selected";
        EXPECT_TRUE(localCalls.empty()) << "no task is begun";
    }
}

TEST_F(SwapKeysOpTest, NoHighlightedRangeIsAnEmptyTaskThatChangesNothing) {
    RealMarker* a = bed.AddMarker("a", KeysOver(0, 50, PathA), true);
    RealMarker* b = bed.AddMarker("b", KeysOver(0, 50, PathB), true);
    const PositionKeys beforeA = KeysOf(*a), beforeB = KeysOf(*b);
    auto op = bed.Create<SwapKeysOp>("SwapKeys");
    // Having no range is not a failure: the operation returns true and the task begins with size 0
    // and ends without a step.
    EXPECT_TRUE(bed.Execute(*op));
    EXPECT_EQ(calls, (std::vector<std::string>{"begin:Swapping data:0", "end"}));
    EXPECT_TRUE(SameKeys(KeysOf(*a), beforeA));
    EXPECT_TRUE(SameKeys(KeysOf(*b), beforeB));
}

TEST_F(SwapKeysOpTest, KeysOfOnlyOneMarkerMoveToTheOther) {
    // Only a has keys in 100..120.
    PositionKeys keysA = KeysOver(0, 200, PathA);
    PositionKeys keysB = KeysOver(0, 99, PathB);
    const PositionKeys tailB = KeysOver(121, 200, PathB);
    // The two parts leave b without keys in 100 to 120: it has 180 keys and a has 201.
    keysB.insert(keysB.end(), tailB.begin(), tailB.end());
    RealMarker* a = bed.AddMarker("a", keysA, true);
    RealMarker* b = bed.AddMarker("b", keysB, true);
    bed.SyncTimeToTake();
    bed.time.SelectRange(FrameRange(100, 120), true);

    EXPECT_TRUE(bed.Execute(*bed.Create<SwapKeysOp>("SwapKeys")));
    EXPECT_FALSE(a->PositionChannel()->HasKeysIn(FrameRange(100, 120)));
    PositionKeys movedToB;
    b->PositionChannel()->CopyKeysInRange(FrameRange(100, 120), movedToB);
    EXPECT_TRUE(SameKeys(movedToB, KeysOver(100, 120, PathA)));
    // The total stays 381, now 180 in a and 201 in b: the keys have moved and were not copied.
    EXPECT_EQ(a->PositionChannel()->KeyCount() + b->PositionChannel()->KeyCount(),
              static_cast<int>(keysA.size() + keysB.size()));
}

TEST_F(SwapKeysOpTest, SeveralRangesEachExchangeExactlyTheirKeys) {
    // b has a gap inside the first range, so the first exchange shifts the key
    // indexes of both channels before the second range is copied.
    PositionKeys keysB = KeysOver(0, 19, PathB);
    const PositionKeys restB = KeysOver(26, 200, PathB);
    keysB.insert(keysB.end(), restB.begin(), restB.end());
    RealMarker* a = bed.AddMarker("a", KeysOver(0, 200, PathA), true);
    RealMarker* b = bed.AddMarker("b", keysB, true);
    bed.SyncTimeToTake();
    // Passing false adds each range to those already highlighted, as the task size of 3 below
    // shows.
    bed.time.SelectRange(FrameRange(10, 40), false);
    bed.time.SelectRange(FrameRange(100, 130), false);
    bed.time.SelectRange(FrameRange(170, 175), false);

    EXPECT_TRUE(bed.Execute(*bed.Create<SwapKeysOp>("SwapKeys")));
    EXPECT_EQ(calls.front(), "begin:Swapping data:3");

    auto inRanges = [](int f) {
        return (f >= 10 && f <= 40) || (f >= 100 && f <= 130) || (f >= 170 && f <= 175);
    };
    PositionKeys expectedA, expectedB;
    for (int f = 0; f <= 200; ++f) {
        // b has no keys in 20 to 25, which lies inside the first range. At frame 22 a therefore
        // ends up without a key, while b receives the one from a. At frame 60, outside the ranges,
        // both keep their own.
        const bool bHad = f < 20 || f >= 26;
        if (inRanges(f)) {
            if (bHad) expectedA.emplace_back(PathB(f), f);
            expectedB.emplace_back(PathA(f), f);
        } else {
            expectedA.emplace_back(PathA(f), f);
            if (bHad) expectedB.emplace_back(PathB(f), f);
        }
    }
    EXPECT_TRUE(SameKeys(KeysOf(*a), expectedA));
    EXPECT_TRUE(SameKeys(KeysOf(*b), expectedB));
}

}  // namespace
