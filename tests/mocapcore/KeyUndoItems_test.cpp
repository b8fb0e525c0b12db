/*
 * Checks how edits to a Vector3fChannel's keys are recorded on the undo stack, taken back and
 * replayed, and which notifications they raise. An edit runs with an undo group open and, inside
 * it, a channel batch; Undo and Redo then act on the closed group, and the channel's keys are
 * compared with an expected list. The stack is one shared instance, so the fixture clears it
 * before and after a test. An observer attached to the channel collects the callbacks in the order
 * they arrive.
 */
#include "mocapcore/KeyUndoItems.h"

#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using PKey = Key<Vector3<float>>;

// Only x varies; y and z stay 0, so a key can be compared by its frame and one number.
PKey K(int frame, float x) {
    return PKey(Vector3<float>(x, 0, 0), frame);
}

// The second base keeps the observer's side of the link; AddObserver refuses an object that has
// the callback interface alone.
class ChannelLog : public IChannelObserver, public Observer<IChannel, IChannelObserver> {
public:
    void OnValuesChanged(IChannel*) override { events.push_back("values"); }
    void OnKeysChanged(IChannel*) override { events.push_back("keys"); }
    std::vector<std::string> events;
};

// Frames and x values of the keys, as "frame:x" texts.
std::vector<std::string> Keys(const Vector3fChannel& ch) {
    std::vector<std::string> out;
    for (const PKey& k : ch.Keys())
        out.push_back(std::to_string(k.frame) + ":" + std::to_string(static_cast<int>(k.value.x)));
    return out;
}

class KeyEdits : public ::testing::Test {
protected:
    void SetUp() override {
        undo = UndoStack::Instance();
        undo->Clear();
        ch.AddObserver(&log);
    }
    void TearDown() override { undo->Clear(); }

    // Runs edit inside one batch and one undo group, as the editing code does.
    template <class Fn>
    void Recorded(Fn edit) {
        // Both scopes must be open while edit runs, since a change made with just one of them open
        // is not recorded. The batch closes before the group does.
        undo->BeginGroup();
        ch.BeginUpdate();
        edit();
        ch.EndUpdate();
        undo->EndGroup("Edit");
    }
    void Seed(std::initializer_list<std::pair<int, float>> keys) {
        // Set without a batch or a group, so the starting keys leave no undo step; clearing the
        // log then hides their notifications from the test.
        for (auto [f, x] : keys) ch.SetKey(K(f, x));
        log.events.clear();
    }

    UndoStack* undo = nullptr;
    Vector3fChannel ch{nullptr, kPositionChannel};
    // Declared after ch and so destroyed first, at which point it unlinks itself from the channel.
    ChannelLog log;
};

TEST_F(KeyEdits, SetKeyNotifiesByWhatItMoved) {
    ch.SetKey(K(5, 1));
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys"})) << "first key";
    log.events.clear();
    ch.SetKey(K(9, 1));
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys"})) << "new last key";
    log.events.clear();
    // Frame 7 lies between 5 and 9, so the first and last frames stay put and "keys" is not
    // raised, although a key was added.
    ch.SetKey(K(7, 1));
    EXPECT_EQ(log.events, (std::vector<std::string>{"values"})) << "between keys";
    log.events.clear();
    ch.SetKey(K(7, 2));
    EXPECT_EQ(log.events, (std::vector<std::string>{"values"})) << "replace";
    log.events.clear();
    ch.SetKey(K(1, 2));
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys"})) << "new first key";
}

TEST_F(KeyEdits, ReplacingAKeyUndoesAndRedoesItsValue) {
    Seed({{3, 1}, {4, 2}});
    Recorded([&] { ch.SetKey(K(4, 9)); });
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"3:1", "4:9"}));
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"3:1", "4:2"}));
    ASSERT_TRUE(undo->Redo());
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"3:1", "4:9"}));
}

TEST_F(KeyEdits, UndoOfTheFirstKeyLeavesTheChannelEmpty) {
    Recorded([&] { ch.SetKey(K(4, 9)); });
    ASSERT_TRUE(undo->Undo());
    EXPECT_FALSE(ch.HasKeys());
    // With its one key gone the channel is a single gap without ends, not an empty list of gaps.
    EXPECT_EQ(ch.Gaps(), (FrameRangeList{FrameRange::Unbounded()}));
}

TEST_F(KeyEdits, EditsOutsideABatchOrGroupRecordNothing) {
    undo->BeginGroup();
    ch.SetKey(K(1, 1));  // no batch open
    undo->EndGroup("x");
    // A group that closes with nothing recorded in it does not become an undo step.
    EXPECT_FALSE(undo->CanUndo());
    ch.BeginUpdate();
    ch.SetKey(K(2, 1));  // no group open
    ch.EndUpdate();
    EXPECT_FALSE(undo->CanUndo());
}

TEST_F(KeyEdits, MergeKeepsExistingKeysAndValues) {
    Seed({{10, 1}, {12, 2}, {20, 3}});
    // With true, an incoming key yields to one already on its frame: 10 keeps 1 instead of taking
    // 7. Frames 11 and 13 were free and are filled, and 12 survives.
    ch.SetKeys({K(10, 7), K(11, 8), K(13, 9)}, true);
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"10:1", "11:8", "12:2", "13:9", "20:3"}));
    // With false, the span from the first to the last incoming key is replaced. Keys 12 and 13 lie
    // inside 11 to 14 and vanish though no new key lands on them; 10 and 20 are outside and stay.
    ch.SetKeys({K(11, 5), K(14, 6)}, false);
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"10:1", "11:5", "14:6", "20:3"}));
}

TEST_F(KeyEdits, SetKeysAndDeleteKeysUndoExactly) {
    Seed({{0, 1}, {5, 2}, {6, 3}, {9, 4}});
    const auto before = Keys(ch);
    Recorded([&] {
        // Replaces the span 4 to 7, which drops 6:3 and changes 5:2 to 5:11. The delete then takes
        // 9:4, so a single Undo has to bring back what two different edits removed.
        ch.SetKeys({K(4, 10), K(5, 11), K(7, 12)}, false);
        ch.DeleteKeys({8, 20});
    });
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"0:1", "4:10", "5:11", "7:12"}));
    const auto after = Keys(ch);
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Keys(ch), before);
    ASSERT_TRUE(undo->Redo());
    EXPECT_EQ(Keys(ch), after);
}

TEST_F(KeyEdits, DeletingInsideAGapChangesNothingAndSaysNothing) {
    Seed({{0, 1}, {10, 2}});
    ch.DeleteKeys({2, 8});
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(ch.KeyCount(), 2);
    // Both ends of the range are inclusive, so {10, 10} names one frame. It held the last key,
    // hence "keys" as well as "values".
    ch.DeleteKeys({10, 10});
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys"}));
}

TEST_F(KeyEdits, ClearKeysUndoesAndRedoes) {
    Seed({{0, 1}, {2, 2}, {3, 3}});
    Recorded([&] { ch.ClearKeys(); });
    EXPECT_FALSE(ch.HasKeys());
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys"}));
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"0:1", "2:2", "3:3"}));
    ASSERT_TRUE(undo->Redo());
    EXPECT_FALSE(ch.HasKeys());
}

TEST_F(KeyEdits, RetimeDropsKeysThatLandOnEarlierOnesAndUndoes) {
    Seed({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    // Halving gives 0, 0.5, 1 and 1.5, and halves round up to 0, 1, 1 and 2. The key from frame 2
    // lands where the one from frame 1 already is and is dropped, so 2:3 is the key that was at 3.
    Recorded([&] { ch.RetimeKeys(0.0, 0.5, 0); });
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"0:0", "1:1", "2:3"}));
    EXPECT_TRUE(log.events.empty()) << "retiming raises nothing";
    // The gaps follow the new frames even though no notification is raised.
    EXPECT_EQ(ch.Gaps(), (FrameRangeList{{INT_MIN, -1}, {3, INT_MAX}}));
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"0:0", "1:1", "2:2", "3:3"}));
    ASSERT_TRUE(undo->Redo());
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"0:0", "1:1", "2:3"}));

    Vector3fChannel ticks(nullptr, kPositionChannel);
    for (int t : {0, 50, 100, 150}) ticks.SetKey(K(t * 50, 1));  // 1/6000 s ticks at 120 fps
    // The keys sit at 0, 2500, 5000 and 7500. Scaled by 0.02 they become 0, 50, 100 and 150, and
    // the offset of 10 makes the ends 10 and 160.
    ticks.RetimeKeys(0.0, 120.0 / 6000.0, 10);
    ASSERT_EQ(ticks.KeyCount(), 4);
    EXPECT_EQ(ticks.KeyFrame(0), 10);
    EXPECT_EQ(ticks.KeyFrame(3), 160);
}

TEST_F(KeyEdits, OffsetKeysComponentShiftsTheRangeAndUndoes) {
    Seed({{0, 1}, {1, 2}, {2, 3}, {5, 4}});
    // A shift of zero counts as no change and returns false.
    EXPECT_FALSE(ch.OffsetKeysComponent(0.0f, 0, {1, 2}));
    EXPECT_FALSE(ch.OffsetKeysComponent(1.0f, 0, {3, 5})) << "no key at the range's first frame";
    bool changed = false;
    // The range has to start on a key, here 1, but may end beyond the last one. Keys 1, 2 and 5
    // gain 10 in x, while key 0 lies before the range.
    Recorded([&] { changed = ch.OffsetKeysComponent(10.0f, 0, {1, 100}); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"0:1", "1:12", "2:13", "5:14"}));
    EXPECT_EQ(ch.Keys()[1].value.y, 0.0f);
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Keys(ch), (std::vector<std::string>{"0:1", "1:2", "2:3", "5:4"}));
}

TEST(KeyUndoItemSizes, FollowTheValueType) {
    Vector3fChannel p(nullptr, kPositionChannel);
    EXPECT_EQ(SetKeyUndoItem<Vector3<float>>(&p, K(0, 0)).Size(), 24);
    // Two keys make 32 and one key below makes 16, so these items grow by 16 bytes a key.
    EXPECT_EQ(SetKeysUndoItem<Vector3<float>>(&p, {K(0, 0), K(1, 0)}).Size(), 32);
    EXPECT_EQ((AddRemoveKeysUndoItem<Vector3<float>>(&p, {K(0, 0)}, true).Size()), 16);
}

}  // namespace
