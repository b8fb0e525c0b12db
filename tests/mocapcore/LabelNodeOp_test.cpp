/*
 * Runs the labelling operation on markers in a test scene and checks the scene, the keys and the
 * undo stack afterwards. When no other marker carries the label's identifier, the marker takes the
 * label's name and identifier. When one does, or a target is set explicitly, keys move between the
 * two markers according to MergeMode, and the source marker leaves the scene unless the keys are
 * exchanged. Undo and Redo have to keep the names, identifiers, keys and scene lookup in step.
 */
#include "mocapcore/LabelNodeOp.h"

#include "mocapcore/Joint.h"
#include "tests/mocapcore/support/OperationTestbed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::KeysOf;
using MoCapCore::testing::KeysOver;
using MoCapCore::testing::OperationTestbed;
using MoCapCore::testing::PositionKeys;
using MoCapCore::testing::SameKeys;

// Own and Other share x at a given frame and differ in y and z, so a compared key shows which
// marker it came from.
Vector3<float> Own(int f) {
    return Vector3<float>(static_cast<float>(f), 0.0f, 0.0f);
}
Vector3<float> Other(int f) {
    return Vector3<float>(static_cast<float>(f), 1.0f, 1.0f);
}

// Does not sort: b has to begin after the last frame of a for the result to be in frame order.
// Taking a by value lets it be extended without touching the caller's list.
PositionKeys Concat(PositionKeys a, const PositionKeys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LabelNodeOpTest : public ::testing::Test {
protected:
    std::unique_ptr<LabelNodeOp> MakeLabel(const UID& node) {
        // Leaves MergeMode and the target at their defaults, so a test can change them before it
        // runs the operation.
        auto op = bed.Create<LabelNodeOp>("Label");
        op->SetNodeID(node);
        op->SetLabel(label);
        return op;
    }
    bool InScene(const INode* node) { return bed.GetScene().ContainsNode(node); }

    // Gives the full name "Hand-Thumb"; group number 3 and index 7 go into the identifier that the
    // tests look for.
    Label label{"Hand", "Thumb", kLegacyKindMarker, 3, 7};
    OperationTestbed bed;
};

TEST_F(LabelNodeOpTest, UnclaimedLabelRenamesTheMarkerAndUndoRestoresIt) {
    // A second marker ahead of the labelled one makes the later check of the scene order
    // meaningful.
    RealMarker* first = bed.AddMarker("first", KeysOver(0, 9, Own));
    RealMarker* marker = bed.AddMarker("Unlabeled 12", KeysOver(0, 99, Own));
    const UID oldID = marker->ID();
    const PositionKeys keys = KeysOf(*marker);

    auto op = MakeLabel(oldID);
    // Checked before queueing, because Queue takes the operation over. Its display name also
    // becomes the name of the undo step below.
    EXPECT_EQ(op->Label(), "Label Marker");
    EXPECT_EQ(op->MergeMode, LabelNodeOp::kMerge);
    EXPECT_EQ(op->TargetNode, nullptr);
    bed.Queue(std::move(op));

    EXPECT_EQ(marker->Name(), "Hand-Thumb");
    EXPECT_EQ(marker->ID(), label.ID());
    EXPECT_TRUE(SameKeys(KeysOf(*marker), keys));
    EXPECT_EQ(bed.GetScene().Nodes(), (NodeList{first, marker})) << "keeps its place";

    UndoStack& undo = *UndoStack::Instance();
    EXPECT_EQ(undo.UndoName(), "Label Marker");
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(marker->Name(), "Unlabeled 12");
    EXPECT_EQ(marker->ID(), oldID);
}

// One row of the merge table. When markerStays is false the marker leaves the scene and
// expectedMarker is not compared.
struct MergeCase {
    std::string name;
    int mode;
    PositionKeys marker;
    PositionKeys target;
    PositionKeys expectedTarget;
    bool markerStays;
    PositionKeys expectedMarker;  // when it stays
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// MergeCase; a failure then prints the case name instead of raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class LabelMerge : public LabelNodeOpTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(LabelMerge, KeysGoToTheMarkerCarryingTheLabelAndOneUndoRestoresBoth) {
    const MergeCase& c = GetParam();
    RealMarker* marker = bed.AddMarker("a", c.marker);
    // Given the label's identifier from the start, so the operation has to find it by that
    // identifier, as no target is set.
    RealMarker* target = bed.AddMarker("t", c.target, false, label.ID());
    // Kept aside so that the restored marker can be looked up by it after Undo.
    const UID markerID = marker->ID();

    auto op = MakeLabel(markerID);
    op->MergeMode = c.mode;
    bed.Queue(std::move(op));

    EXPECT_TRUE(SameKeys(KeysOf(*target), c.expectedTarget));
    EXPECT_EQ(InScene(marker), c.markerStays);
    if (c.markerStays) {
        EXPECT_TRUE(SameKeys(KeysOf(*marker), c.expectedMarker));
    }
    EXPECT_EQ(target->ID(), label.ID());

    UndoStack& undo = *UndoStack::Instance();
    // Changes to both markers and the removal from the scene make up a single undo step.
    EXPECT_EQ(undo.GroupCount(), 1);
    ASSERT_TRUE(undo.Undo());
    EXPECT_TRUE(InScene(marker));
    // The very same object comes back, so a marker taken out of the scene has to stay alive while
    // the undo step can still restore it.
    EXPECT_EQ(bed.GetScene().FindNode(markerID), marker);
    EXPECT_TRUE(SameKeys(KeysOf(*marker), c.marker));
    EXPECT_TRUE(SameKeys(KeysOf(*target), c.target));
    ASSERT_TRUE(undo.Redo());
    EXPECT_TRUE(SameKeys(KeysOf(*target), c.expectedTarget));
    EXPECT_EQ(InScene(marker), c.markerStays);
}

// Frames 50 to 99 are where the first case overlaps. Merge keeps the target's keys there and takes
// 0 to 49 from the marker; with the target at 150 to 199 nothing overlaps and the marker's 0 to 99
// go over whole. Replace gives the marker's keys for 0 to 99 and leaves the target 100 to 149.
// Exchange swaps just the marker's own span, 50 to 99, so the target keeps both sides of it and
// the marker stays. The case names become test names, which is why they have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Modes, LabelMerge,
    ::testing::Values(MergeCase{"MergeKeepsTargetValuesWhereItHasKeys",
                                LabelNodeOp::kMerge,
                                KeysOver(0, 99, Own),
                                KeysOver(50, 149, Other),
                                Concat(KeysOver(0, 49, Own), KeysOver(50, 149, Other)),
                                false,
                                {}},
                      MergeCase{"TargetWithoutKeysInTheRangeTakesThemAll",
                                LabelNodeOp::kMerge,
                                KeysOver(0, 99, Own),
                                KeysOver(150, 199, Other),
                                Concat(KeysOver(0, 99, Own), KeysOver(150, 199, Other)),
                                false,
                                {}},
                      MergeCase{"ReplaceGivesTheMarkersValues",
                                LabelNodeOp::kReplace,
                                KeysOver(0, 99, Own),
                                KeysOver(50, 149, Other),
                                Concat(KeysOver(0, 99, Own), KeysOver(100, 149, Other)),
                                false,
                                {}},
                      MergeCase{"ExchangeSwapsKeysAndKeepsBoth", LabelNodeOp::kExchange,
                                KeysOver(50, 99, Own), KeysOver(0, 149, Other),
                                Concat(Concat(KeysOver(0, 49, Other), KeysOver(50, 99, Own)),
                                       KeysOver(100, 149, Other)),
                                true, KeysOver(50, 99, Other)}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST_F(LabelNodeOpTest, UnknownMergeModeChangesAndRecordsNothing) {
    RealMarker* marker = bed.AddMarker("a", KeysOver(0, 99, Own));
    RealMarker* target = bed.AddMarker("t", KeysOver(50, 149, Other), false, label.ID());
    auto op = MakeLabel(marker->ID());
    op->MergeMode = 7;
    // An unknown mode is not reported as a failure: the call returns true, but no undo group is
    // left behind and both markers keep their keys.
    EXPECT_TRUE(bed.Execute(*op));
    EXPECT_EQ(UndoStack::Instance()->GroupCount(), 0);
    EXPECT_TRUE(InScene(marker));
    EXPECT_TRUE(SameKeys(KeysOf(*marker), KeysOver(0, 99, Own)));
    EXPECT_TRUE(SameKeys(KeysOf(*target), KeysOver(50, 149, Other)));
}

TEST_F(LabelNodeOpTest, ExplicitTargetNodeIsUsedWithoutSearching) {
    RealMarker* marker = bed.AddMarker("a", KeysOver(0, 9, Own));
    RealMarker* named = bed.AddMarker("t", KeysOver(20, 29, Other));  // carries no label ID
    auto op = MakeLabel(marker->ID());
    // A search by the label's identifier would find nothing and end in a plain rename, so the
    // merge below proves that the explicit target was used.
    op->SetTargetNode(named);
    bed.Queue(std::move(op));
    EXPECT_FALSE(InScene(marker));
    // The default mode applies to an explicit target too: frames 0 to 9 join 20 to 29 without
    // overlap.
    EXPECT_TRUE(SameKeys(KeysOf(*named), Concat(KeysOver(0, 9, Own), KeysOver(20, 29, Other))));
}

TEST_F(LabelNodeOpTest, MarkerAlreadyCarryingTheLabelIsNotMergedIntoItself) {
    RealMarker* marker = bed.AddMarker("old name", KeysOver(0, 99, Own), false, label.ID());
    const PositionKeys keys = KeysOf(*marker);
    // The marker can meet itself in two ways, through the search by identifier or as the explicit
    // target. Merging it into itself would end with its removal, so both ways must leave it in the
    // scene with its keys and still set the name.
    for (bool explicitTarget : {false, true}) {
        auto op = MakeLabel(label.ID());
        if (explicitTarget) op->SetTargetNode(marker);
        EXPECT_TRUE(bed.Execute(*op));
        EXPECT_TRUE(InScene(marker));
        EXPECT_EQ(bed.GetScene().FindNode(label.ID()), marker);
        EXPECT_TRUE(SameKeys(KeysOf(*marker), keys));
        EXPECT_EQ(marker->Name(), "Hand-Thumb");
    }
}

TEST_F(LabelNodeOpTest, RelabelledMarkerIsFoundUnderItsCurrentIdentifierThroughUndoAndRedo) {
    RealMarker* marker = bed.AddMarker("Unlabeled 3", KeysOver(0, 9, Own));
    const UID unlabelled = marker->ID();
    // Differs from the fixture's label in index, 8 against 7, and so in identifier as well as in
    // name.
    const Label second{"Hand", "Index", kLegacyKindMarker, 3, 8};
    bed.Queue(MakeLabel(unlabelled));
    // Labelled a second time through the identifier the first label gave it.
    auto relabel = bed.Create<LabelNodeOp>("Label");
    relabel->SetNodeID(label.ID());
    relabel->SetLabel(second);
    bed.Queue(std::move(relabel));
    ASSERT_EQ(marker->Name(), "Hand-Index");

    // After each step, only the identifier the marker carries finds it.
    const Scene& scene = bed.GetScene();
    UndoStack& undo = *UndoStack::Instance();
    // The rows run in order and build on one another: two undo steps back to the unlabelled
    // marker, then two redo steps forward. The first row does nothing and checks the state the two
    // operations left.
    const struct {
        const char* step;
        std::function<bool()> run;
        UID current;
    } steps[] = {
        {"labelled twice", [] { return true; }, second.ID()},
        {"undo", [&] { return undo.Undo(); }, label.ID()},
        {"undo again", [&] { return undo.Undo(); }, unlabelled},
        {"redo", [&] { return undo.Redo(); }, label.ID()},
        {"redo again", [&] { return undo.Redo(); }, second.ID()},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(s.run()) << s.step;
        EXPECT_EQ(marker->ID(), s.current) << s.step;
        // Looking up the identifiers not in use matters as much as the current one, since a stale
        // entry would still lead to the marker under an old identifier.
        for (const UID& id : {unlabelled, label.ID(), second.ID()})
            EXPECT_EQ(scene.FindNode(id), id == s.current ? marker : nullptr) << s.step;
    }
}

TEST_F(LabelNodeOpTest, NodeIDThatNamesNoMarkerFails) {
    auto* joint = new Joint();
    bed.GetScene().AddNode(joint);
    RealMarker* marker = bed.AddMarker("a", KeysOver(0, 9, Own));
    // Three ways to fail: a node that exists but is a joint, a default identifier, and one that no
    // node here has.
    for (const UID& id : {joint->ID(), UID(), UID(1, 2)}) {
        EXPECT_FALSE(bed.Execute(*MakeLabel(id)));
        EXPECT_EQ(marker->Name(), "a");
        EXPECT_EQ(UndoStack::Instance()->GroupCount(), 0);
    }
    // The failed attempts must not have disturbed the lookup of the nodes that were there.
    EXPECT_EQ(bed.GetScene().FindNode(joint->ID()), joint);
    EXPECT_EQ(bed.GetScene().FindNode(marker->ID()), marker);
}

}  // namespace
