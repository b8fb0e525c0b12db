/*
 * Tests a keyed position channel: finding gaps between keys, filling them, tangents, interpolation
 * and filtering. Most tests set keys whose x follows a simple function of the frame, call one
 * operation, and compare the resulting keys, gap list or notifications. Fills and filters are also
 * run inside a group of the shared undo stack to check that one undo brings the old keys back. A
 * randomized comparison, used for rotation channels too, holds the one-pass FillGaps against a
 * plain gap-by-gap reference.
 */
#include "mocapcore/Vector3fChannel.h"

#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/UndoStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using PKey = Key<Vector3<float>>;

class ChannelLog : public IChannelObserver, public Observer<IChannel, IChannelObserver> {
public:
    void OnValuesChanged(IChannel*) override { events.push_back("values"); }
    void OnKeysChanged(IChannel*) override { events.push_back("keys"); }
    std::vector<std::string> events;
};

// A position channel with keys at the given frames, x = the frame.
class Positions : public ::testing::Test {
protected:
    void Keys(std::initializer_list<int> frames) {
        for (int f : frames) ch.SetKey(PKey(Vector3<float>(static_cast<float>(f), 0, 0), f));
    }
    // x of the key at frame, NAN when there is none.
    float XAt(int frame) const {
        for (const PKey& k : ch.Keys())
            if (k.frame == frame) return k.value.x;
        // NAN makes EXPECT_NEAR and EXPECT_LT fail, so a missing key cannot pass as a matching
        // value.
        return NAN;
    }
    std::vector<int> Frames() const {
        std::vector<int> out;
        for (const PKey& k : ch.Keys()) out.push_back(k.frame);
        return out;
    }

    Vector3fChannel ch{nullptr, kPositionChannel};
};

TEST_F(Positions, NextGapSearchesFromKeysAndFromInsideGaps) {
    Keys({0, 1, 5});
    EXPECT_EQ(ch.NextGap(5, false), FrameRange(2, 4));
    // A search that starts inside a gap passes over that gap: from 3, inside 2..4, the next one
    // backwards is the stretch before the first key.
    EXPECT_EQ(ch.NextGap(3, false), FrameRange(INT_MIN, -1));
    EXPECT_EQ(ch.NextGap(3, true), FrameRange(6, INT_MAX));
    EXPECT_EQ(ch.NextGap(0, true), FrameRange(2, 4));
    EXPECT_EQ(ch.NextGap(1, true), FrameRange(2, 4));
    EXPECT_EQ(ch.NextGap(-3, true), FrameRange(2, 4));
    EXPECT_TRUE(ch.NextGap(7, true).IsEmpty());
    EXPECT_TRUE(ch.NextGap(-5, false).IsEmpty());
    Vector3fChannel empty(nullptr, kPositionChannel);
    EXPECT_EQ(empty.NextGap(0, true), FrameRange::Unbounded());
}

TEST_F(Positions, FindGapPassesOverGapsLongerThanTheMaximum) {
    Keys({0, 1, 5});
    // Both candidates are too long for a maximum of 1: the inner gap has 3 frames, and the
    // trailing one has 5 once cut to the range.
    EXPECT_TRUE(ch.FindGap(0, {0, 10}, 1, true).IsEmpty());
    EXPECT_EQ(ch.FindGap(0, {0, 10}, 3, true), FrameRange(2, 4));
    // The open-ended stretch after key 5 is cut to the range before it is measured, so 6..10
    // counts as 5 frames and just fits.
    EXPECT_EQ(ch.FindGap(4, {0, 10}, 5, true), FrameRange(6, 10));
    EXPECT_EQ(ch.FindGap(10, {-3, 10}, 3, false), FrameRange(2, 4));
    EXPECT_EQ(ch.FindGap(1, {-3, 10}, 3, false), FrameRange(-3, -1));
}

TEST_F(Positions, HasGapsInAndSegments) {
    Keys({0, 1, 2, 3, 4, 5});
    EXPECT_FALSE(ch.HasGapsIn({0, 5}));
    EXPECT_TRUE(ch.HasGapsIn({0, 6}));
    Vector3fChannel gappy(nullptr, kPositionChannel);
    for (int f : {0, 1, 5}) gappy.SetKey(PKey(Vector3<float>(), f));
    EXPECT_TRUE(gappy.HasGapsIn({0, 5}));
    // The entry already in the list must survive, because CollectSegmentsIn appends. The segment
    // 0..1 comes back as 1..1, cut at the start of the range.
    FrameRangeList segments{{100, 100}};
    gappy.CollectSegmentsIn({1, 10}, segments);
    EXPECT_EQ(segments, (FrameRangeList{{100, 100}, {1, 1}, {5, 5}}));
}

// In kind, 0 holds the last value, 1 is linear, 2 is cubic and 3 is unknown, which fills nothing.
// max is the longest gap, in frames, that may be filled. filled counts gaps, not keys: the first
// case adds 8 keys but expects 2.
struct FillCase {
    const char* name;
    FrameRange range;
    int kind;
    int max;
    int filled;
    std::vector<std::pair<int, float>> expected;  // frame, x
};

class FillGapsTest : public Positions, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillGapsTest, FillsByTheRulesOfItsKind) {
    Keys({0, 1, 5});
    ChannelLog log;
    // Attached only after the keys are set, so the log holds nothing but what the fill itself
    // sends: one notification however many gaps it closes.
    ch.AddObserver(&log);
    const FillCase& c = GetParam();
    EXPECT_EQ(ch.FillGaps(c.range, c.kind, c.max), c.filled);
    std::vector<int> frames;
    for (auto [f, x] : c.expected) {
        frames.push_back(f);
        EXPECT_NEAR(XAt(f), x, 1e-5) << "frame " << f;
    }
    EXPECT_EQ(Frames(), frames);
    if (c.filled > 0) {
        EXPECT_EQ(log.events, (std::vector<std::string>{"values"}));
    }
}

// A range that starts inside a gap cuts the gap's start, and the fill then spreads over the frames
// left: from 3, frames 3 and 4 lie at 1/3 and 2/3 between the values 1 and 5. The edge is filled
// afterwards from the new last slope, 5 - 11/3 = 4/3 per frame, hence 5 + 4/3 at frame 6. A gap
// whose end lies past the range is left open.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillGapsTest,
    ::testing::Values(
        FillCase{"LinearInnerThenExtrapolated",
                 {0, 10},
                 1,
                 100,
                 2,
                 {{0, 0},
                  {1, 1},
                  {2, 2},
                  {3, 3},
                  {4, 4},
                  {5, 5},
                  {6, 6},
                  {7, 7},
                  {8, 8},
                  {9, 9},
                  {10, 10}}},
        FillCase{"MaximumTooShort", {0, 10}, 1, 2, 0, {{0, 0}, {1, 1}, {5, 5}}},
        FillCase{"Hold",
                 {0, 10},
                 0,
                 100,
                 2,
                 {{0, 0},
                  {1, 1},
                  {2, 1},
                  {3, 1},
                  {4, 1},
                  {5, 5},
                  {6, 5},
                  {7, 5},
                  {8, 5},
                  {9, 5},
                  {10, 5}}},
        FillCase{"UnknownKind", {0, 10}, 3, 100, 0, {{0, 0}, {1, 1}, {5, 5}}},
        FillCase{"FromInsideAGap",
                 {3, 10},
                 1,
                 100,
                 2,
                 {{0, 0},
                  {1, 1},
                  {3, 1 + 4.0f / 3},
                  {4, 1 + 8.0f / 3},
                  {5, 5},
                  {6, 5 + 4.0f / 3},
                  {7, 5 + 8.0f / 3},
                  {8, 5 + 12.0f / 3},
                  {9, 5 + 16.0f / 3},
                  {10, 5 + 20.0f / 3}}},
        FillCase{"LeadingExtrapolated",
                 {-2, 1},
                 1,
                 100,
                 1,
                 {{-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {5, 5}}},
        FillCase{"InvertedRange", {5, 0}, 1, 100, 0, {{0, 0}, {1, 1}, {5, 5}}},
        FillCase{"GapReachingPastTheRangeStaysOpen", {0, 3}, 1, 100, 0, {{0, 0}, {1, 1}, {5, 5}}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(Positions, FillAsOneUndoStepWithASingleRebuild) {
    Keys({0, 1, 5, 9});
    UndoStack* undo = UndoStack::Instance();
    undo->Clear();
    // The fill needs an open group, since the stack destroys items added without one.
    undo->BeginGroup();
    EXPECT_EQ(ch.FillGaps({0, 12}, 2, 100), 3);
    undo->EndGroup("Fill Gaps");
    // The 4 original keys plus 3 in each of 2..4, 6..8 and 10..12.
    EXPECT_EQ(ch.KeyCount(), 13);
    EXPECT_EQ(ch.Gaps(), (FrameRangeList{{INT_MIN, -1}, {13, INT_MAX}}));
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Frames(), (std::vector<int>{0, 1, 5, 9}));
    EXPECT_EQ(ch.Gaps(), (FrameRangeList{{INT_MIN, -1}, {2, 4}, {6, 8}, {10, INT_MAX}}));
    // The stack outlives this fixture, so no step that refers to its channel may stay behind.
    undo->Clear();
}

// FillGaps writes all inner gaps in one pass over the keys. It must give exactly
// the keys, marks and undo steps of filling the gaps one by one with FillGap from
// the last to the first (each fill inserted before the next is computed, so a
// cubic fill sees the keys of the gap filled after it), then the edge stretches.
template <class C>
int FillOneByOne(C& ch, const FrameRange& range, int kind, int max) {
    // Each entry pairs the index of the key before a gap with the gap, already cut to the range.
    std::vector<std::pair<int, FrameRange>> todo;
    for (int p = 0; p + 1 < ch.KeyCount(); ++p) {
        FrameRange g(ch.KeyFrame(p) + 1, ch.KeyFrame(p + 1) - 1);
        if (g.IsEmpty()) continue;
        if (g.ContainsFrame(range.first)) g.first = range.first;
        // The length is taken after the cut: with a range starting at 3 and a maximum of 2, the
        // gap 2..4 becomes 3..4 and is filled.
        if (range.Contains(g) && g.Length() <= max) todo.emplace_back(p, g);
    }
    int filled = 0;
    ch.BeginUpdate();
    // Going backwards also keeps the stored indices valid, because a fill inserts keys only after
    // its own index. With keys at 0, 1, 5, 9, filling 2..4 first would move the key at 5 from
    // index 2 to index 5, and the entry for 6..8 would point at the wrong key.
    for (auto it = todo.rbegin(); it != todo.rend(); ++it) filled += ch.FillGap(it->first, it->second, kind);
    const FrameRange lead = Intersection({INT_MIN, ch.KeyFrame(0) - 1}, range);
    if (lead.Length() <= max) filled += ch.FillEdgeGap(lead, kind);
    // The key count has to be read again here, as the fills above have added keys.
    const FrameRange trail = Intersection({ch.KeyFrame(ch.KeyCount() - 1) + 1, INT_MAX}, range);
    if (trail.Length() <= max) filled += ch.FillEdgeGap(trail, kind);
    ch.EndUpdate();
    return filled;
}

// Describes the first difference, or returns an empty string when there is none, so that a failed
// assertion prints where the channels part.
template <class C>
std::string KeyDifference(const C& a, const C& b) {
    if (a.KeyCount() != b.KeyCount())
        return std::to_string(a.KeyCount()) + " keys against " + std::to_string(b.KeyCount());
    for (int i = 0; i < a.KeyCount(); ++i) {
        const auto& x = a.Keys()[static_cast<std::size_t>(i)];
        const auto& y = b.Keys()[static_cast<std::size_t>(i)];
        // Values are compared byte by byte, without a tolerance: the one-pass fill has to do the
        // same arithmetic as the reference, not merely come close.
        if (x.frame != y.frame || std::memcmp(&x.value, &y.value, sizeof x.value) != 0 ||
            a.IsKeyMarked(i) != b.IsKeyMarked(i))
            return "key " + std::to_string(i) + " at frame " + std::to_string(x.frame);
    }
    if (a.Gaps() != b.Gaps()) return "gap lists";
    return std::string();
}

// Each round builds three equal channels: fast is filled by FillGaps, slow by the reference, and
// original stays as it was for comparison after the undo. The fixed seed makes a failing round
// repeatable.
template <class C, class MakeValue>
void ExpectOnePassFillEqualsOneByOne(int type, std::uint32_t seed, MakeValue value) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    UndoStack* undo = UndoStack::Instance();
    for (int round = 0; round < 300; ++round) {
        // Keys with gaps of 2 to 6 frames, often right after the first key or
        // right before the last; some keys marked.
        C fast(nullptr, type), slow(nullptr, type), original(nullptr, type);
        int f = pick(-20, 20);
        const int count = pick(1, 25);
        for (int i = 0; i < count; ++i) {
            const typename C::KeyType key(value(f, i), f);
            for (C* ch : {&fast, &slow, &original}) ch->SetKey(key);
            f += pick(0, 2) == 0 ? 1 : pick(3, 7);
        }
        // Marks belong to keys but are set by index, so they show whether a fill moves them along
        // when it inserts keys in front.
        for (int i = 0; i < count; i += pick(1, 4))
            for (C* ch : {&fast, &slow, &original}) ch->SetKeyMarked(i, true);
        const FrameRange span = fast.FrameRange();
        // The range may begin up to 4 frames before the first key and may end early or run past
        // the last one, so cut gaps and edge stretches both occur.
        const int a = pick(span.first - 4, span.last);
        const FrameRange range(a, a + pick(0, span.Length() + 4));
        const int kind = pick(0, 3);
        const int max = pick(1, 7);
        const std::string what = "round " + std::to_string(round) + ", range " +
                                 std::to_string(range.first) + ".." + std::to_string(range.last) +
                                 ", kind " + std::to_string(kind) + ", max " + std::to_string(max);

        undo->Clear();
        undo->BeginGroup();
        const int filled = fast.FillGaps(range, kind, max);
        undo->EndGroup("Fill");
        // slow is filled after the group is closed, so its undo items are dropped and the undo
        // below acts on fast alone.
        ASSERT_EQ(filled, FillOneByOne(slow, range, kind, max)) << what;
        ASSERT_EQ(KeyDifference(fast, slow), "") << what;
        // A fill that closes nothing leaves an empty group, which adds no step, so there would be
        // nothing to undo.
        if (filled > 0) {
            ASSERT_TRUE(undo->Undo());
            ASSERT_EQ(KeyDifference(fast, original), "") << what << ", undone";
            ASSERT_TRUE(undo->Redo());
            ASSERT_EQ(KeyDifference(fast, slow), "") << what << ", redone";
        }
    }
    undo->Clear();
}

// The three components bend, oscillate and jump, so slopes differ from gap to gap and a cubic fill
// that reads the wrong neighbours gives other values.
TEST(OnePassFill, PositionsEqualFillingGapByGap) {
    ExpectOnePassFillEqualsOneByOne<Vector3fChannel>(
        kPositionChannel, 17, [](int f, int i) { return Vector3<float>(0.1f * f * f, std::sin(0.7f * f), i % 3); });
}

// Keys are at most 7 frames apart, so neighbouring rotations differ by at most 1.4 radians.
TEST(OnePassFill, RotationsEqualFillingGapByGap) {
    ExpectOnePassFillEqualsOneByOne<QuaternionChannel>(kRotationChannel, 29, [](int f, int) {
        return Eigen::Quaternion<float>(Eigen::AngleAxisf(0.2f * f, Eigen::Vector3f::UnitY()));
    });
}

TEST_F(Positions, CubicFillFollowsTheHermiteCurveOfTheNeighbouringSlopes) {
    // x = frame^2 / 2 sampled at 0, 2, 4, 6: segment slopes 1, 3, 5.
    for (int f : {0, 2, 4, 6}) ch.SetKey(PKey(Vector3<float>(f * f / 2.0f, 0, 0), f));
    // The gap after key index 1 is the single frame 3. The expected value is 1 + 0.25 + 4 - 1.25 =
    // 4, which differs from both the linear fill (5) and the sampled parabola (4.5), so neither
    // could pass for the cubic.
    EXPECT_EQ(ch.FillGap(1, {0, 10}, 2), true);
    // Between keys 2 and 4: p0 = 2, p1 = 8, d = 2, m0 = 1 (slope before), m1 = 5 (slope after);
    // at t = 1/2: h00 = 1/2, h10 = 1/8, h01 = 1/2, h11 = -1/8.
    EXPECT_NEAR(XAt(3), 0.5f * 2 + 0.125f * 2 * 1 + 0.5f * 8 - 0.125f * 2 * 5, 1e-5);
}

TEST_F(Positions, TangentsAreSegmentSlopes) {
    ch.SetKey(PKey(Vector3<float>(0, 0, 0), 0));
    ch.SetKey(PKey(Vector3<float>(4, 2, 0), 2));
    ch.SetKey(PKey(Vector3<float>(4, 2, 9), 5));
    EXPECT_EQ(ch.Tangent(0), Vector3<float>(2, 1, 0));
    // A key takes the slope of the segment that ends at it, not an average of both sides; only the
    // first key, which has none, uses the segment after it. For the last key that is (9 - 0) / 3
    // frames = 3.
    EXPECT_EQ(ch.Tangent(1), Vector3<float>(2, 1, 0));
    EXPECT_EQ(ch.Tangent(2), Vector3<float>(0, 0, 3));
    // The parameter is not clamped to 1: at 1.5 the line runs on past the second point.
    EXPECT_EQ(ch.Interpolate({0, 0, 0}, {2, 4, 6}, 1.5), Vector3<float>(3, 6, 9));
}

TEST_F(Positions, FilterSmoothsEachSegmentOnItsOwn) {
    // Two segments: a jagged one and a constant one across an inner gap.
    for (int f = 0; f < 20; ++f) ch.SetKey(PKey(Vector3<float>(f % 2 ? 1.0f : -1.0f, 0, 0), f));
    for (int f = 25; f < 45; ++f) ch.SetKey(PKey(Vector3<float>(7.0f, 0, 0), f));
    ChannelLog log;
    ch.AddObserver(&log);
    ch.Filter(FilterSettings(), {{0, 100}});
    EXPECT_EQ(log.events, (std::vector<std::string>{"values"}));
    // The constant segment would be pulled away from 7 near frame 25 if the filter read values
    // across the gap.
    for (int f = 25; f < 45; ++f) EXPECT_NEAR(XAt(f), 7.0f, 1e-4) << f;
    for (int f = 5; f < 15; ++f) EXPECT_LT(std::fabs(XAt(f)), 0.5f) << f;
    EXPECT_EQ(ch.KeyCount(), 40);

    Vector3fChannel untouched(nullptr, kPositionChannel);
    for (int f = 0; f < 20; ++f)
        untouched.SetKey(PKey(Vector3<float>(f % 2 ? 1.0f : -1.0f, 0, 0), f));
    // An empty list of ranges selects nothing; it does not mean the whole channel.
    untouched.Filter(FilterSettings(), {});
    EXPECT_EQ(untouched.Keys()[3].value.x, 1.0f);
}

TEST_F(Positions, FilterUndoRestoresTheOldValues) {
    for (int f = 0; f < 12; ++f) ch.SetKey(PKey(Vector3<float>(f % 3 == 0 ? 2.0f : 0.0f, 0, 0), f));
    const std::vector<PKey> before = ch.Keys();
    UndoStack* undo = UndoStack::Instance();
    undo->Clear();
    undo->BeginGroup();
    ch.Filter(FilterSettings(), {{3, 9}});
    undo->EndGroup("Filter");
    EXPECT_EQ(ch.Keys()[0].value.x, 2.0f) << "outside the selected range";
    // The key at 5 started at 0, so any other value shows that the filter reached it.
    EXPECT_NE(ch.Keys()[5].value.x, 0.0f);
    ASSERT_TRUE(undo->Undo());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ch.Keys()[i].value, before[i].value);
    undo->Clear();
}

}  // namespace
