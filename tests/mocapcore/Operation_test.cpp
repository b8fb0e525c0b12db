/*
 * Checks how an operation finds what it works on and what happens when part of it is absent.
 * OperationTarget turns the operation data into a take, its scene and a time manager, then answers
 * which frame ranges and markers to process. A parameterised suite then executes the standard
 * operations once without takes and once without a time manager. The testbed supplies the takes,
 * the time manager and the operation manager they share.
 */
#include "mocapcore/Operation.h"

#include "mocapcore/Joint.h"
#include "mocapcore/LabelNodeOp.h"
#include "tests/mocapcore/support/OperationTestbed.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::KeysOver;
using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::TestOperationData;

// Gives the same position whatever the frame, because these tests care about which frames have
// keys and not about the values.
Vector3<float> Still(int) {
    return Vector3<float>(1.0f, 2.0f, 3.0f);
}

// With requireTime set, a missing time manager makes Find fail. Without it, Find succeeds and
// leaves time null, so callers must test the pointer before using it.
TEST(OperationTarget, FindsTheCurrentTakeItsSceneAndTheTimeManager) {
    OperationTestbed bed;
    OperationTarget target;
    TestOperationData all(&bed.takes, &bed.time);
    ASSERT_TRUE(target.Find(all, /*requireTime=*/true));
    EXPECT_EQ(target.take, &bed.GetTake());
    EXPECT_EQ(target.scene, &bed.GetScene());
    EXPECT_EQ(target.time, &bed.time);

    TestOperationData noTime(&bed.takes, nullptr);
    EXPECT_FALSE(target.Find(noTime, /*requireTime=*/true));
    ASSERT_TRUE(target.Find(noTime, /*requireTime=*/false));
    EXPECT_EQ(target.scene, &bed.GetScene());
    EXPECT_EQ(target.time, nullptr);

    TestOperationData noTakes(nullptr, &bed.time);
    // The target still holds the results of the earlier successful Find, so the null pointers
    // below show that a failed one clears them.
    EXPECT_FALSE(target.Find(noTakes, /*requireTime=*/false));
    EXPECT_EQ(target.take, nullptr);
    EXPECT_EQ(target.scene, nullptr);
}

TEST(OperationTarget, RangesAreTheWholeTakeOrTheHighlightedOnes) {
    OperationTestbed bed;
    bed.AddMarker("early", KeysOver(0, 99, Still));
    bed.AddMarker("late", KeysOver(50, 150, Still));
    bed.SyncTimeToTake();
    bed.time.SelectRange(FrameRange(10, 20), true);
    // The second call passes false and the first range survives it, so both are expected in the
    // highlighted list below.
    bed.time.SelectRange(FrameRange(40, 45), false);

    OperationTarget target;
    TestOperationData all(&bed.takes, &bed.time);
    ASSERT_TRUE(target.Find(all, /*requireTime=*/false));
    // The whole take spans its markers together: frames 0 to 99 and 50 to 150 give 0 to 150.
    EXPECT_EQ(target.Ranges(false), FrameRangeList{FrameRange(0, 150)});
    EXPECT_EQ(target.Ranges(true), (FrameRangeList{FrameRange(10, 20), FrameRange(40, 45)}));

    TestOperationData noTime(&bed.takes, nullptr);
    ASSERT_TRUE(target.Find(noTime, /*requireTime=*/false));
    EXPECT_EQ(target.Ranges(false), FrameRangeList{FrameRange(0, 150)});
    // Asking for highlighted ranges without a time manager gives an empty list; it does not fall
    // back to the whole take.
    EXPECT_TRUE(target.Ranges(true).empty());
}

TEST(OperationTarget, MarkersAreTheSelectionInItsOrderOrAllInSceneOrder) {
    OperationTestbed bed;
    RealMarker* a = bed.AddMarker("a", KeysOver(0, 9, Still));
    RealMarker* b = bed.AddMarker("b", KeysOver(0, 9, Still));
    RealMarker* c = bed.AddMarker("c", KeysOver(0, 9, Still));
    auto* joint = new Joint();
    bed.GetScene().AddNode(joint);
    // Selected in the order c, joint, a. The expected {c, a} shows that selection order wins over
    // scene order and that a node which isn't a marker is left out.
    c->SetSelected(true);
    joint->SetSelected(true);
    a->SetSelected(true);

    OperationTarget target;
    TestOperationData data(&bed.takes, &bed.time);
    ASSERT_TRUE(target.Find(data, /*requireTime=*/false));
    EXPECT_EQ(target.Markers(true), (MarkerList{c, a}));
    EXPECT_EQ(target.Markers(false), (MarkerList{a, b, c}));
}

// What each operation does without one of the two managers: none runs without
// a take, and only those that move the time cursor or use the current frame
// need the time manager.
struct MissingManagerCase {
    std::string operation;
    bool resultWithoutTimeManager;
};

// GoogleTest finds this function by argument lookup and uses it to print the parameter as the
// operation name instead of raw bytes.
void PrintTo(const MissingManagerCase& c, std::ostream* os) {
    *os << c.operation;
}

class OperationWithoutManager : public ::testing::TestWithParam<MissingManagerCase> {
protected:
    // The named operation, set up so that it has something to work on.
    std::unique_ptr<IOperation> Make() {
        std::unique_ptr<IOperation> op = bed.operations.CreateOperation(GetParam().operation);
        // The label operation needs a node and a label set on it before it can do anything; the
        // other operations are used just as created.
        if (auto* label = dynamic_cast<LabelNodeOp*>(op.get())) {
            label->SetNodeID(first->ID());
            label->SetLabel(Label("Hand", "Thumb", kLegacyKindMarker, 3, 7));
        }
        return op;
    }

    // Must stay declared before the two markers, because their initialisers call it and members
    // are initialised in declaration order.
    OperationTestbed bed;
    RealMarker* first = bed.AddMarker("a", KeysOver(0, 40, Still), true);
    RealMarker* second = bed.AddMarker("b", KeysOver(0, 40, Still), true);
};

TEST_P(OperationWithoutManager, RunsOnlyWithWhatItNeeds) {
    bed.SyncTimeToTake();
    std::unique_ptr<IOperation> op = Make();
    ASSERT_NE(op, nullptr);
    TestOperationData noTakes(nullptr, &bed.time);
    EXPECT_FALSE(op->Execute(noTakes, bed.operations.GetProgressIndicator()));

    // A fresh operation is made for the second run so that nothing left from the refused one can
    // affect the result.
    op = Make();
    TestOperationData noTime(&bed.takes, nullptr);
    EXPECT_EQ(op->Execute(noTime, bed.operations.GetProgressIndicator()),
              GetParam().resultWithoutTimeManager);
}

// The four operations that edit keys or labels in place succeed without a time manager, while
// FindGap, FindSwap and SwapKeys are expected to refuse. The last argument names each test after
// its operation; GoogleTest requires such names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    StandardOperations, OperationWithoutManager,
    ::testing::Values(MissingManagerCase{"DeleteKeys", true}, MissingManagerCase{"FillGaps", true},
                      MissingManagerCase{"Filter", true}, MissingManagerCase{"Label", true},
                      MissingManagerCase{"FindGap", false}, MissingManagerCase{"FindSwap", false},
                      MissingManagerCase{"SwapKeys", false}),
    [](const ::testing::TestParamInfo<MissingManagerCase>& info) { return info.param.operation; });

}  // namespace
