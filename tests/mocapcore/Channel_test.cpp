/*
 * Tests a channel of keyed values: its sorted keys, the per-frame index and gap list kept beside
 * them, marks, notifications, records and undo. Small helpers rebuild the index and gaps from the
 * keys alone, and the tests compare the channel with that rebuild after edits. Fixed examples come
 * first, then two tests with random edits, one setting a batched channel against a twin edited
 * step by step, the other running one channel through long mixed sequences. Undo goes through one
 * shared stack, which has to be emptied before a channel it refers to is destroyed.
 */
#include "mocapcore/Channel.h"

#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"
#include "tests/mocapcore/RecordStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using PKey = Key<Vector3<float>>;
using PKeys = std::vector<PKey>;

// The three components differ for any x but zero, so a swapped or dropped component shows: K(11,
// 11) holds (11, 22, -11).
PKey K(int frame, float x) {
    return PKey(Vector3<float>(x, 2 * x, -x), frame);
}

// Records the channel notifications in order.
class ChannelLog : public IChannelObserver, public Observer<IChannel, IChannelObserver> {
public:
    // The sender is not recorded, so channels that are to be told apart each need a log of their
    // own.
    void OnValuesChanged(IChannel*) override { events.push_back("values"); }
    void OnKeysChanged(IChannel*) override { events.push_back("keys"); }
    void OnMarkedKeysChanged(IChannel*) override { events.push_back("marks"); }
    std::vector<std::string> events;
};

// The frame index entry and the gap list that a full rebuild from the keys
// gives; the channel's incrementally kept ones must always equal them.
int ExpectedIndex(const PKeys& keys, int frame) {
    // A frame with a key gives that key's index, and a later frame without one gives minus the
    // distance back to the previous key. INT_MIN stands for frames before the first key and for a
    // channel without keys. With keys at 10, 11 and 15, frame 13 gives -(13 - 11) = -2. The
    // distance is at least 1, so 0 can only mean the first key.
    if (keys.empty() || frame < keys.front().frame) return INT_MIN;
    int before = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].frame == frame) return static_cast<int>(i);
        if (keys[i].frame < frame) before = keys[i].frame;
    }
    return -(frame - before);
}

FrameRangeList ExpectedGaps(const PKeys& keys) {
    // Without keys everything is one unbounded gap. Otherwise the open ranges before the first and
    // after the last key are listed too, while neighbouring keys add a gap only if a frame is
    // missing between them: keys at 4 and 6 give ..3, 5..5 and 7...
    if (keys.empty()) return {FrameRange::Unbounded()};
    FrameRangeList gaps{{INT_MIN, keys.front().frame - 1}};
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i].frame - keys[i - 1].frame > 1)
            gaps.emplace_back(keys[i - 1].frame + 1, keys[i].frame - 1);
    gaps.emplace_back(keys.back().frame + 1, INT_MAX);
    return gaps;
}

// Checks the index and gap list against a full rebuild; returns the first
// difference found, or the empty text.
std::string IndexMismatch(const Vector3fChannel& ch) {
    const PKeys& keys = ch.Keys();
    // The order comes first because both rebuilds rely on strictly increasing frames; two keys on
    // one frame count as an error as well.
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i].frame <= keys[i - 1].frame) return "keys out of order at " + std::to_string(i);
    if (ch.Gaps() != ExpectedGaps(keys)) return "gap list differs";
    // Three frames beyond each end are probed, which covers the INT_MIN entries before the first
    // key and the negative ones after the last.
    const int from = keys.empty() ? -5 : keys.front().frame - 3;
    const int to = keys.empty() ? 5 : keys.back().frame + 3;
    for (int f = from; f <= to; ++f) {
        if (ch.IndexAt(f) != ExpectedIndex(keys, f))
            return "index of frame " + std::to_string(f) + " is " + std::to_string(ch.IndexAt(f)) +
                   ", expected " + std::to_string(ExpectedIndex(keys, f));
    }
    return std::string();
}

// Compares values exactly, without a tolerance, because undo and redo have to bring back the very
// same keys.
bool SameKeys(const PKeys& a, const PKeys& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].frame != b[i].frame || !(a[i].value == b[i].value)) return false;
    return true;
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        UndoStack::Instance()->Clear();
        ch.AddObserver(&log);
    }
    // The stack outlives the test, while its items can refer to the channel. It is emptied here
    // because the fixture's members are destroyed only after TearDown.
    void TearDown() override { UndoStack::Instance()->Clear(); }

    // Gives each key its frame number as value, then empties the log so that a test sees only the
    // events of its own edits.
    void SetFrames(std::initializer_list<int> frames) {
        for (int f : frames) ch.SetKey(K(f, static_cast<float>(f)));
        log.events.clear();
    }

    Vector3fChannel ch{nullptr, kPositionChannel};
    ChannelLog log;
};

TEST_F(ChannelTest, IndexTableAndQueriesOnKeysWithAGap) {
    SetFrames({10, 11, 15});
    EXPECT_EQ(IndexMismatch(ch), "");
    const std::pair<int, int> index[] = {{9, INT_MIN}, {10, 0},  {11, 1}, {12, -1},
                                         {13, -2},     {14, -3}, {15, 2}, {17, -2}};
    for (auto [frame, entry] : index) EXPECT_EQ(ch.IndexAt(frame), entry) << frame;
    EXPECT_FALSE(ch.HasKeyAt(12));
    EXPECT_TRUE(ch.HasKeyAt(15));
    // The flag picks the side: false looks for a key at or before the frame, true for one at or
    // after it, and -1 means there is none on that side. Frame 13 lies between the keys at 11
    // (index 1) and 15 (index 2).
    EXPECT_EQ(ch.KeyIndexNear(13, false), 1);
    EXPECT_EQ(ch.KeyIndexNear(13, true), 2);
    EXPECT_EQ(ch.KeyIndexNear(17, true), -1);
    EXPECT_EQ(ch.KeyIndexNear(17, false), 2);
    EXPECT_EQ(ch.KeyIndexNear(5, true), 0);
    EXPECT_EQ(ch.KeyIndexNear(5, false), -1);
    EXPECT_EQ(ch.DistanceToNearestKey(13), 2);
    EXPECT_EQ(ch.DistanceToNearestKey(16), 1);
    EXPECT_EQ(ch.DistanceToNearestKey(20), 5);
    // Before the first key the distance is INT_MAX, although the key at 10 is only 5 frames away.
    EXPECT_EQ(ch.DistanceToNearestKey(5), INT_MAX);
    EXPECT_EQ(ch.DistanceToNearestKey(11), 0);
    // Starts as true so that the call has to clear it. A frame without a key takes the value of
    // the key before it, and a frame before the first key takes that of the first.
    bool exact = true;
    EXPECT_EQ(ch.ValueAtFrame(13, exact), K(11, 11).value);
    EXPECT_FALSE(exact);
    EXPECT_EQ(ch.ValueAtFrame(5, exact), K(10, 10).value);
    EXPECT_FALSE(exact);
    EXPECT_EQ(ch.ValueAtFrame(15, exact), K(15, 15).value);
    EXPECT_TRUE(exact);
    EXPECT_EQ(ch.Gaps(), (FrameRangeList{{INT_MIN, 9}, {12, 14}, {16, INT_MAX}}));
    EXPECT_EQ(ch.FrameRange(), FrameRange(10, 15));
}

TEST_F(ChannelTest, KeysInRangeWithAndWithoutTheIndex) {
    SetFrames({10, 11, 15});
    struct Case {
        FrameRange range;
        bool found;
        // Indices into the key list, not frames: 14..20 holds only the key at 15, which is index
        // 2. They are compared only when keys were found.
        int first, last;
    };
    const Case cases[] = {
        {{12, 14}, false, 0, 0}, {{14, 20}, true, 2, 2}, {{0, 100}, true, 0, 2},
        {{15, 15}, true, 2, 2},  {{0, 9}, false, 0, 0},  {{16, 30}, false, 0, 0},
        {{11, 12}, true, 1, 1},  {{10, 10}, true, 0, 0}, {{9, 8}, false, 0, 0},
    };
    // The search with the index and the one without it must agree on each case, including the
    // reversed range 9..8, which holds nothing.
    for (bool useIndex : {true, false}) {
        for (const Case& c : cases) {
            int first = -1, last = -1;
            const bool found = ch.KeysInRange(c.range, first, last, useIndex);
            EXPECT_EQ(found, c.found) << c.range.first << ".." << c.range.last << " " << useIndex;
            if (c.found) {
                EXPECT_EQ(first, c.first) << c.range.first << ".." << c.range.last;
                EXPECT_EQ(last, c.last) << c.range.first << ".." << c.range.last;
            }
        }
    }
    EXPECT_FALSE(ch.HasKeysIn({12, 14}));
    EXPECT_TRUE(ch.HasKeysIn({12, 15}));
    PKeys copy;
    ch.CopyKeysInRange({11, 40}, copy);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0].frame, 11);
    EXPECT_EQ(copy[1].frame, 15);
}

TEST_F(ChannelTest, AChannelWithoutKeys) {
    EXPECT_EQ(ch.FrameRange(), FrameRange());
    EXPECT_EQ(ch.IndexAt(0), INT_MIN);
    EXPECT_EQ(ch.IndexAt(INT_MAX), INT_MIN);
    EXPECT_FALSE(ch.HasKeysIn(FrameRange::Unbounded()));
    // The gap list stays empty until something rebuilds it. ClearKeys below does so even though
    // there are no keys to remove, and sends no notification.
    EXPECT_TRUE(ch.Gaps().empty()) << "never rebuilt";
    ch.SetCurrentValue(Vector3<float>(1, 2, 3));
    bool exact = true;
    // With no key to take a value from, the query falls back to the current value and reports it
    // as not exact.
    EXPECT_EQ(ch.ValueAtFrame(4, exact), Vector3<float>(1, 2, 3));
    EXPECT_FALSE(exact);
    ch.ClearKeys();
    EXPECT_EQ(ch.Gaps(), (FrameRangeList{FrameRange::Unbounded()}));
    EXPECT_TRUE(log.events.empty());
}

TEST_F(ChannelTest, AppendingAndDeletingMoveTheGaps) {
    SetFrames({4});
    ch.SetKey(K(6, 6));
    // The new key cuts the open range after frame 4 in two, leaving 5..5 and 7 onwards.
    EXPECT_EQ(ch.Gaps(), (FrameRangeList{{INT_MIN, 3}, {5, 5}, {7, INT_MAX}}));
    ch.DeleteKeys({4, 6});
    EXPECT_EQ(ch.Gaps(), (FrameRangeList{FrameRange::Unbounded()}));
    EXPECT_EQ(ch.IndexAt(4), INT_MIN);
    EXPECT_EQ(IndexMismatch(ch), "");
}

TEST_F(ChannelTest, NestedUpdatesHoldNotificationsUntilTheOutermostEnd) {
    SetFrames({10, 20});
    ch.BeginUpdate();
    ch.BeginUpdate();
    ch.SetKey(K(5, 1));
    ch.SetKey(K(15, 1));
    ch.SetKey(K(30, 1));
    ch.EndUpdate();
    EXPECT_TRUE(log.events.empty());
    // While open, queries answer from the keys even though the table is stale.
    EXPECT_EQ(ch.IndexAt(15), 2);
    EXPECT_EQ(ch.IndexAt(18), -3);
    ch.EndUpdate();
    // Three new keys give one event of each kind, with the values before the keys. Ending the
    // inner update sent nothing.
    EXPECT_EQ(log.events, (std::vector<std::string>{"values", "keys"}));
    EXPECT_EQ(IndexMismatch(ch), "");
}

TEST_F(ChannelTest, MarksFollowTheirKeysAndNotifyOnChange) {
    SetFrames({1, 2, 3});
    ch.SetKeyMarked(1, true);
    // Marking a key that is marked already changes nothing and sends no second event.
    ch.SetKeyMarked(1, true);
    EXPECT_EQ(log.events, (std::vector<std::string>{"marks"}));
    // Marks are addressed by key index. A key put in at the front moves the marked one, at frame
    // 2, from index 1 to index 2.
    ch.SetKey(K(0, 0));
    EXPECT_FALSE(ch.IsKeyMarked(0));
    EXPECT_TRUE(ch.IsKeyMarked(2));
    // These are frames, not indices: the keys at 0 and 1 go, and the marked key at frame 2 becomes
    // index 0.
    ch.DeleteKeys({0, 1});
    EXPECT_TRUE(ch.IsKeyMarked(0));
    EXPECT_FALSE(ch.SetRangeMarked(FrameRange::Unbounded(), false));
    EXPECT_TRUE(ch.IsKeyMarked(0));
}

TEST_F(ChannelTest, RecordRoundTripsKeysIndexAndGaps) {
    SetFrames({-4, 0, 1, 7, 8, 20});
    ch.SetCurrentValue(Vector3<float>(9, 8, 7));
    MoCapCore::testing::RecordStream s;
    ch.Write(s.writer);
    const auto bytes = s.Bytes();
    // Version, type, identifier, current value and key count, then 16 bytes for each of the 6
    // keys: a 4-byte frame and three floats. Index and gaps take no room in the record, so Read
    // has to rebuild them.
    ASSERT_EQ(bytes.size(), 1u + 4 + 16 + 12 + 4 + 6 * 16);
    EXPECT_EQ(bytes[0], 2);
    // The low byte of the type, which comes first in the little-endian record.
    EXPECT_EQ(bytes[1], 1);

    Vector3fChannel back;
    EXPECT_EQ(back.Read(s.reader), 2);
    EXPECT_EQ(back.Type(), 1);
    EXPECT_EQ(back.NodeID(), ch.NodeID());
    EXPECT_EQ(back.CurrentValue(), Vector3<float>(9, 8, 7));
    EXPECT_TRUE(SameKeys(back.Keys(), ch.Keys()));
    EXPECT_EQ(back.Gaps(), ch.Gaps());
    EXPECT_EQ(IndexMismatch(back), "");
}

TEST_F(ChannelTest, RecordsThatCannotBeTrustedAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        std::int32_t type;
        std::int32_t count;
        std::vector<std::uint32_t> frames;
    };
    // Each row spoils one thing in an otherwise well-formed record. The first claims 100000000
    // keys of 16 bytes with just two stored; the one named SpanTooLong is small in bytes, but its
    // two keys lie 2^30 frames apart.
    const Case cases[] = {
        {"CountBeyondTheBytesLeft", 1, 100000000, {1, 2}},
        {"NegativeCount", 1, -3, {}},
        {"FramesNotIncreasing", 1, 3, {5, 5, 6}},
        {"FramesDescending", 1, 2, {9, 3}},
        {"SpanTooLong", 1, 2, {0, 1u << 30}},
        {"WrongTypeForTheClass", 2, 1, {3}},
    };
    for (const Case& c : cases) {
        MoCapCore::testing::RecordStream s;
        s.writer.WriteByte(2);
        s.writer.WriteInt(c.type);
        s.writer.WriteInt64Pair(UID(1, 2));
        for (int i = 0; i < 3; ++i) s.writer.WriteFloat(0);
        s.writer.WriteInt(c.count);
        // Writes as many keys as the row lists, whatever the count field before them claims.
        for (std::uint32_t f : c.frames) {
            s.writer.WriteUInt(f);
            for (int i = 0; i < 3; ++i) s.writer.WriteFloat(1);
        }
        Vector3fChannel target;
        // A key from before the read, to show that a refused record leaves the channel empty
        // rather than with its old contents.
        target.SetKey(K(1, 1));
        EXPECT_EQ(target.Read(s.reader), -1) << c.name;
        EXPECT_FALSE(target.HasKeys()) << c.name;
        EXPECT_EQ(IndexMismatch(target), "") << c.name;
    }
}

TEST_F(ChannelTest, AnOlderRecordReportsItsVersionForTheTickConversion) {
    // Version 1 records hold key times in ticks of 1/6000 s; the take retimes them.
    MoCapCore::testing::RecordStream s;
    s.writer.WriteByte(1);
    s.writer.WriteInt(kPositionChannel);
    s.writer.WriteInt64Pair(UID(3, 4));
    for (int i = 0; i < 3; ++i) s.writer.WriteFloat(0);
    s.writer.WriteInt(2);
    for (std::uint32_t tick : {100u, 300u}) {
        s.writer.WriteUInt(tick);
        for (int i = 0; i < 3; ++i) s.writer.WriteFloat(1);
    }
    Vector3fChannel old;
    // The return value is the record's version. Until the keys are retimed, their frame numbers
    // are still ticks.
    ASSERT_EQ(old.Read(s.reader), 1);
    EXPECT_EQ(old.NodeID(), UID(3, 4));
    // The scale is 120 / 6000 = 0.02, so ticks 100 and 300 become frames 2 and 6.
    old.RetimeKeys(0.0, 120.0 / 6000.0, 0);
    ASSERT_EQ(old.KeyCount(), 2);
    EXPECT_EQ(old.KeyFrame(0), 2);
    EXPECT_EQ(old.KeyFrame(1), 6);
    EXPECT_EQ(IndexMismatch(old), "");
}

TEST(QuaternionChannelRecord, RoundTripsInXyzwOrder) {
    QuaternionChannel ch(nullptr, kRotationChannel);
    // Eigen's constructor takes w first, so 0.5 is w and 0.1 is x, whereas coeffs() lists x, y, z,
    // w.
    ch.SetKey(Key<Eigen::Quaternion<float>>(Eigen::Quaternion<float>(0.5f, 0.1f, 0.2f, 0.3f), 3));
    MoCapCore::testing::RecordStream s;
    ch.Write(s.writer);
    const auto bytes = s.Bytes();
    // Frame after the 41 header bytes (version, type, id, current value, count),
    // then x first.
    float x = 0;
    // The header is 1 + 4 + 16 + 16 + 4 = 41 bytes, and 4 more skip the key's frame. Copying the
    // bytes avoids reading a float from offset 45, which is not aligned for one.
    std::memcpy(&x, bytes.data() + 41 + 4, 4);
    EXPECT_EQ(x, 0.1f);
    QuaternionChannel back;
    EXPECT_EQ(back.Read(s.reader), 2);
    ASSERT_EQ(back.KeyCount(), 1);
    EXPECT_EQ(back.Keys()[0].value.coeffs(), ch.Keys()[0].value.coeffs());
    EXPECT_EQ(back.Type(), kRotationChannel);
}

// Long random edit sequences, inside and outside update batches and undo
// groups: after every batch the incrementally kept index and gap list must equal
// a full rebuild from the keys, and undo and redo must restore the exact keys.
// SetKey and DeleteKeys inside a batch are noted and applied together: the
// channel ends with the keys, marks, index and notifications of a channel given
// the same edits one at a time outside a batch, also when it is asked about its
// keys half way (which applies what is noted), and its undo step takes it back
// and forth.
TEST(ChannelBatchedEdits, EndAsTheSameEditsOneByOne) {
    // A fixed seed makes each run repeat the same edits, so a failing round can be reproduced.
    std::mt19937 rng(7020);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    UndoStack* undo = UndoStack::Instance();
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        undo->Clear();
        Vector3fChannel batched(nullptr, kPositionChannel), single(nullptr, kPositionChannel);
        // Keys with gaps, a few of them marked.
        for (int f = 0; f < 400; ++f) {
            // Leaves out three frames in every 23 (0..2, 23..25 and so on), so the first key is at
            // frame 3 and the rest has regular gaps.
            if (f % 23 < 3) continue;
            batched.SetKey(K(f, static_cast<float>(f)));
            single.SetKey(K(f, static_cast<float>(f)));
        }
        for (int i = 0; i < 20; ++i) {
            const int k = pick(0, batched.KeyCount() - 1);
            batched.SetKeyMarked(k, true);
            single.SetKeyMarked(k, true);
        }
        const PKeys initial = batched.Keys();
        ChannelLog batchedLog, singleLog;
        // The logs are attached only after the setup, so they count nothing but the edits that
        // follow.
        batched.AddObserver(&batchedLog);
        single.AddObserver(&singleLog);

        // Periods of 3 and 4 let the two settings meet in every combination; round 9 is the first
        // with both.
        const bool grouped = round % 3 == 0;
        const bool askHalfWay = round % 4 == 1;
        if (grouped) undo->BeginGroup();
        batched.BeginUpdate();
        const int edits = pick(1, 120);
        float value = 1000.0f;
        for (int e = 0; e < edits; ++e) {
            const int op = pick(0, 9);
            if (op < 5) {
                // New frames, existing keys, keys just deleted, beyond both ends.
                const int f = pick(-30, 430);
                batched.SetKey(K(f, value));
                single.SetKey(K(f, value));
                // Each write has a value of its own, so when a frame is set twice the comparison
                // shows which write won.
                value += 1.0f;
            } else {
                const int a = pick(-30, 430);
                // Mostly short ranges, where -1 gives a reversed range that holds no frames; op 9
                // can clear up to 301 frames at once.
                const int b = a + (op == 9 ? pick(0, 300) : pick(-1, 6));
                batched.DeleteKeys({a, b});
                single.DeleteKeys({a, b});
            }
            if (askHalfWay && pick(0, 15) == 0) {
                bool exact = false, singleExact = false;
                const int f = pick(-5, 405);
                // Asking for the count makes the batched channel apply its pending edits in the
                // middle of the batch, and the edits after it have to build on that result.
                ASSERT_EQ(batched.KeyCount(), single.KeyCount());
                ASSERT_EQ(batched.ValueAtFrame(f, exact), single.ValueAtFrame(f, singleExact));
                ASSERT_EQ(exact, singleExact);
            }
        }
        batched.EndUpdate();
        if (grouped) undo->EndGroup("Edits");

        ASSERT_TRUE(SameKeys(batched.Keys(), single.Keys())) << edits << " edits";
        for (int k = 0; k < batched.KeyCount(); ++k)
            ASSERT_EQ(batched.IsKeyMarked(k), single.IsKeyMarked(k)) << "key " << k;
        ASSERT_EQ(IndexMismatch(batched), "");
        // Held notifications: each kind once when the edits one by one sent it.
        for (const char* kind : {"values", "keys"}) {
            const auto count = [kind](const ChannelLog& log) {
                return std::count(log.events.begin(), log.events.end(), std::string(kind));
            };
            // The twin sends an event per edit, so its count is reduced to whether it sent any.
            // Events for marks are not compared here.
            EXPECT_EQ(count(batchedLog), count(singleLog) > 0 ? 1 : 0) << kind;
        }
        // Skipped when the edits cancelled out, since there may then be no step to undo.
        if (grouped && !SameKeys(initial, batched.Keys())) {
            const PKeys after = batched.Keys();
            ASSERT_TRUE(undo->Undo());
            ASSERT_TRUE(SameKeys(batched.Keys(), initial)) << "undo";
            ASSERT_EQ(IndexMismatch(batched), "");
            ASSERT_TRUE(undo->Redo());
            ASSERT_TRUE(SameKeys(batched.Keys(), after)) << "redo";
            ASSERT_EQ(IndexMismatch(batched), "");
        }
        // Runs before the channels of this round go out of scope. The logs are detached as well,
        // because they are destroyed before the channels they observe.
        undo->Clear();
        batched.RemoveObserver(&batchedLog);
        single.RemoveObserver(&singleLog);
    }
}

TEST(ChannelIndexProperty, IncrementalIndexEqualsFullRebuild) {
    std::mt19937 rng(20240611);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    UndoStack* undo = UndoStack::Instance();
    undo->Clear();

    Vector3fChannel ch(nullptr, kPositionChannel);
    const FilterSettings filter;
    float nextValue = 1.0f;

    auto randomEdit = [&](std::string& what) {
        // Edits are aimed at the present keys with 20 frames to spare on both sides, so they also
        // fall before the first key and after the last. An empty channel uses 0..100.
        const FrameRange span = ch.HasKeys() ? ch.FrameRange() : FrameRange(0, 100);
        const int lo = span.first - 20;
        const int hi = span.last + 20;
        const int op = pick(0, 99);
        if (op < 30) {
            const int f = pick(lo, hi);
            what = "SetKey " + std::to_string(f);
            ch.SetKey(K(f, nextValue++));
        } else if (op < 45) {
            PKeys keys;
            int f = pick(lo, hi);
            const int n = pick(1, 12);
            for (int i = 0; i < n; ++i) {
                keys.push_back(K(f, nextValue++));
                // Steps of at least 1 keep the list sorted and free of duplicate frames.
                f += pick(1, 4);
            }
            const bool merge = pick(0, 1) == 1;
            what = std::string("SetKeys ") + (merge ? "merge " : "") +
                   std::to_string(keys.front().frame) + ".." + std::to_string(keys.back().frame);
            ch.SetKeys(keys, merge);
        } else if (op < 62) {
            const int a = pick(lo, hi);
            const int b = a + pick(-2, 15);
            what = "DeleteKeys " + std::to_string(a) + ".." + std::to_string(b);
            ch.DeleteKeys({a, b});
        } else if (op < 64) {
            what = "ClearKeys";
            ch.ClearKeys();
        } else if (op < 69) {
            // Doubling is no longer offered once the span passes 3000 frames; otherwise repeated
            // retiming could make the frame-by-frame check ever longer. Halving makes keys
            // collide: frames 10, 11 and 12 come out half a frame apart, so on whole frames two of
            // them must meet, and the result still has to be strictly increasing.
            const double scale =
                span.Length() > 3000 ? 0.5 : (pick(0, 2) == 0 ? 2.0 : (pick(0, 1) ? 1.0 : 0.5));
            const double offset = pick(-5, 5);
            const int shift = pick(-20, 20);
            what = "RetimeKeys " + std::to_string(offset) + " " + std::to_string(scale) + " " +
                   std::to_string(shift);
            ch.RetimeKeys(offset, scale, shift);
        } else if (op < 84) {
            const int a = pick(lo, hi);
            const int b = a + pick(0, 40);
            const int kind = pick(0, 3);
            const int max = pick(1, 25);
            what = "FillGaps " + std::to_string(a) + ".." + std::to_string(b) + " kind " +
                   std::to_string(kind) + " max " + std::to_string(max);
            ch.FillGaps({a, b}, kind, max);
        } else if (op < 92) {
            // Starts at the frame of an existing key, so the range holds at least one key whenever
            // the channel has any.
            const int a = ch.HasKeys() ? ch.KeyFrame(pick(0, ch.KeyCount() - 1)) : 0;
            what = "OffsetKeysComponent " + std::to_string(a);
            ch.OffsetKeysComponent(0.5f, pick(0, 2), {a, a + pick(0, 30)});
        } else {
            const int a = pick(lo, hi);
            what = "Filter " + std::to_string(a);
            ch.Filter(filter, {{a, a + pick(0, 60)}});
        }
    };

    int undoChecks = 0;
    for (int step = 0; step < 2500; ++step) {
        // The channel is carried over from step to step, so each edit meets whatever the earlier
        // ones left behind.
        const PKeys before = ch.Keys();
        const int cursorBefore = undo->Cursor();
        const int mode = pick(0, 3);  // 0: single edit, 1: batch, 2: batch in group, 3: nested
        const bool grouped = mode >= 2;
        std::string trace;
        if (grouped) undo->BeginGroup();
        if (mode != 0) ch.BeginUpdate();
        if (mode == 3) ch.BeginUpdate();
        const int edits = mode == 0 ? 1 : pick(1, 6);
        for (int e = 0; e < edits; ++e) {
            std::string what;
            randomEdit(what);
            trace += what + "; ";
        }
        if (mode == 3) ch.EndUpdate();
        if (mode != 0) ch.EndUpdate();
        if (grouped) undo->EndGroup("Edit");

        const std::string mismatch = IndexMismatch(ch);
        ASSERT_EQ(mismatch, "") << "step " << step << ": " << trace;
        // Each BeginUpdate was matched, so no batch may remain open; an open one would hold back
        // the notifications of later steps.
        ASSERT_EQ(ch.UpdateDepth(), 0);

        // A closed group counts as recorded if it moved the cursor on by exactly one step, however
        // many edits it held.
        const bool recorded = grouped && undo->Cursor() == cursorBefore + 1;
        // Only this direction is required: a group whose edits cancelled out may still leave a
        // step.
        if (grouped && !SameKeys(before, ch.Keys())) {
            ASSERT_TRUE(recorded) << "a change inside a group left no undo step: " << trace;
        }
        // About a third of the recorded steps are undone and redone. The redo brings the channel
        // and the cursor back to where the step ended, so the next step starts from there.
        if (recorded && pick(0, 2) == 0) {
            const PKeys after = ch.Keys();
            ASSERT_TRUE(undo->Undo());
            ASSERT_TRUE(SameKeys(ch.Keys(), before)) << "undo, step " << step << ": " << trace;
            ASSERT_EQ(IndexMismatch(ch), "") << "undo, step " << step << ": " << trace;
            ASSERT_TRUE(undo->Redo());
            ASSERT_TRUE(SameKeys(ch.Keys(), after)) << "redo, step " << step << ": " << trace;
            ASSERT_EQ(IndexMismatch(ch), "") << "redo, step " << step << ": " << trace;
            ++undoChecks;
        }
        // Keep the history short: items refer to this channel only.
        if (step % 50 == 0) undo->Clear();
    }
    undo->Clear();
    // Guards against a run that hardly tests undo. About half of the 2500 steps are grouped and a
    // third of those are tried, so some 400 checks are possible.
    EXPECT_GT(undoChecks, 100);
}

}  // namespace
