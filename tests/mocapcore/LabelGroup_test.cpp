/*
 * Checks how a LabelGroup names and numbers its labels, keeps their indexes through removals, and
 * writes and reads itself as a binary record. A label's index goes into its identifier together
 * with the group number, which is why removal must not shift the indexes of the labels that
 * remain. The record holds names without indexes, so reading it back numbers the labels afresh.
 */
#include "mocapcore/LabelGroup.h"

#include "tests/mocapcore/RecordStream.h"

#include <gtest/gtest.h>

#include <set>

using namespace MoCapCore;

namespace {

TEST(LabelGroup, AddLabelNumbersClashingAndTrimmedNames) {
    LabelGroup g("Skel");
    EXPECT_EQ(g.AddLabel("Hip"), "Hip");
    EXPECT_EQ(g.AddLabel("Hip"), "Hip (2)");
    EXPECT_EQ(g.AddLabel("Hip"), "Hip (3)");
    EXPECT_EQ(g.AddLabel("  Marker\t"), "Marker");
    EXPECT_EQ(g.AddLabel(" Marker "), "Marker (2)");
    // Blank text trims to the empty name, which is numbered at once to "(2)". The empty string
    // after it finds that taken and becomes "(3)".
    EXPECT_EQ(g.AddLabel("  "), "(2)");
    EXPECT_EQ(g.AddLabel(""), "(3)");
    // The walk restarts after every renumbering: "Knee (2)" is taken later on.
    LabelGroup h("H");
    h.AddLabel("Knee (3)");
    h.AddLabel("Knee (2)");
    h.AddLabel("Knee");
    // "Knee" clashes with the third label and becomes "(2)", which clashes with the second, then
    // "(3)", which clashes with the first. A single forward walk would have passed those two
    // already.
    EXPECT_EQ(h.AddLabel("Knee"), "Knee (4)");
}

TEST(LabelGroup, LabelsCarryKindGroupNumberAndIndex) {
    LabelGroup g("RBody");
    g.AddLabel("A");
    g.AddLabel("B");
    g.AddLabel("C");
    const Label& third = g.Labels()[2];
    EXPECT_EQ(third.Kind(), 1);
    EXPECT_EQ(third.Index(), 2);
    EXPECT_EQ(third.GroupName(), "RBody");
    EXPECT_EQ(third.ID().high, kLegacyTag | 1);
    // The group number fills the upper 32 bits and the index the lower. Going through uint32 first
    // keeps a sign from spreading into the wider value.
    EXPECT_EQ(static_cast<std::uint64_t>(third.ID().low),
              (static_cast<std::uint64_t>(static_cast<std::uint32_t>(g.GroupNumber())) << 32) | 2);
}

TEST(LabelGroup, RemovalKeepsTheIndexesOfLaterLabels) {
    LabelGroup g("G");
    g.AddLabel("A");
    g.AddLabel("B");
    g.AddLabel("C");
    EXPECT_FALSE(g.RemoveLabel("Z"));
    EXPECT_TRUE(g.RemoveLabel("B"));
    ASSERT_EQ(g.Labels().size(), 2u);
    EXPECT_EQ(g.Labels()[1].Name(), "C");
    EXPECT_EQ(g.Labels()[1].Index(), 2);
    // The lookup goes by index, not by position: C now stands at position 1 but still answers to
    // 2.
    EXPECT_EQ(g.FindLabelByIndex(1), nullptr);
    ASSERT_NE(g.FindLabelByIndex(2), nullptr);
    EXPECT_EQ(g.FindLabelByIndex(2)->Name(), "C");

    // A label added after the removal takes no index (and so no identifier)
    // that a label still in the group has.
    EXPECT_EQ(g.AddLabel("D"), "D");
    ASSERT_EQ(g.Labels().size(), 3u);
    // The next index is one past the highest in use. Taking the label count, 2 at that moment,
    // would have collided with C.
    EXPECT_EQ(g.Labels()[2].Index(), 3);
    EXPECT_NE(g.Labels()[2].ID(), g.Labels()[1].ID());
    EXPECT_EQ(g.FindLabelByIndex(2)->Name(), "C");
    EXPECT_EQ(g.FindLabelByIndex(3)->Name(), "D");
    // Removing the first label does not lower the next index either.
    EXPECT_TRUE(g.RemoveLabel("A"));
    EXPECT_EQ(g.AddLabel("E"), "E");
    EXPECT_EQ(g.Labels().back().Index(), 4);
}

TEST(LabelGroup, GroupsMadeTogetherGetDistinctNumbers) {
    std::set<std::int32_t> numbers;
    for (int i = 0; i < 200; ++i) {
        // Destroyed at the end of its pass, so a number must not be reused even after its group is
        // gone.
        LabelGroup g("G");
        EXPECT_GE(g.GroupNumber(), 0);
        EXPECT_TRUE(numbers.insert(g.GroupNumber()).second) << g.GroupNumber();
    }
}

TEST(LabelGroup, RecordRoundTripsAndRebuildsIndexes) {
    LabelGroup g("Wand");
    g.AddLabel("A");
    g.AddLabel("X");
    g.AddLabel("B");
    g.RemoveLabel("X");
    MoCapCore::testing::RecordStream stream;
    g.Write(stream.writer);

    const std::vector<std::uint8_t> bytes = stream.Bytes();
    // One leading byte, the group number, "Wand" with a length byte, the label count, then "A" and
    // "B" with a length byte apiece: 18 in total.
    ASSERT_EQ(bytes.size(), 1u + 4 + 5 + 4 + 2 + 2);
    EXPECT_EQ(bytes[0], 1);

    LabelGroup back("other");
    ASSERT_TRUE(back.Read(stream.reader));
    EXPECT_EQ(back.Name(), "Wand");
    EXPECT_EQ(back.GroupNumber(), g.GroupNumber());
    ASSERT_EQ(back.Labels().size(), 2u);
    EXPECT_EQ(back.Labels()[0].Name(), "A");
    EXPECT_EQ(back.Labels()[0].Index(), 0);
    EXPECT_EQ(back.Labels()[1].Name(), "B");
    // B had index 2 before writing because X was removed ahead of it; reading closes that hole,
    // which also changes B's identifier.
    EXPECT_EQ(back.Labels()[1].Index(), 1);
    EXPECT_EQ(back.Labels()[1].GroupName(), "Wand");
}

TEST(LabelGroup, RefusesACountLargerThanTheBytesLeft) {
    MoCapCore::testing::RecordStream stream;
    stream.writer.WriteByte(1);
    stream.writer.WriteInt(9);
    stream.writer.WriteString("G");
    stream.writer.WriteInt(1000000000);
    stream.writer.WriteString("only");
    LabelGroup g("Kept");
    g.AddLabel("L");
    EXPECT_FALSE(g.Read(stream.reader));
    // A refused record leaves the group's name and labels as they were, so the count has to be
    // checked before anything is replaced.
    EXPECT_EQ(g.Name(), "Kept");
    EXPECT_EQ(g.Labels().size(), 1u);

    MoCapCore::testing::RecordStream negative;
    negative.writer.WriteByte(1);
    negative.writer.WriteInt(9);
    negative.writer.WriteString("G");
    negative.writer.WriteInt(-1);
    EXPECT_FALSE(g.Read(negative.reader));
}

}  // namespace
