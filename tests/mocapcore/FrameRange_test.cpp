/*
 * Pins down the arithmetic of FrameRange and of the functions on lists of ranges, mostly at the
 * edges: empty and inverted ranges, ranges that touch, and ends at the limits of int. Both ends of
 * a range are inclusive. Several functions edit their list in place, so the tests name a variable
 * and compare it afterwards.
 */
#include "mocapcore/FrameRange.h"

#include <gtest/gtest.h>

using namespace MoCapCore;

namespace {

// The canonical empty range, equal to a default-built one. Its ends are the neutral values for min
// and max.
constexpr FrameRange kEmpty{INT_MAX, INT_MIN};

TEST(FrameRange, SettersFollowAnUnsetOtherEnd) {
    FrameRange r;
    EXPECT_TRUE(r.IsEmpty());
    r.Set(5, 3);
    // Set stores an inverted pair as given instead of turning it into kEmpty.
    EXPECT_EQ(r, FrameRange(5, 3));
    EXPECT_TRUE(r.IsEmpty());

    FrameRange s;
    s.SetFirst(7);
    // With the other end still unset, setting one end gives a range of a single frame.
    EXPECT_EQ(s, FrameRange(7, 7));
    s.SetLast(9);
    EXPECT_EQ(s, FrameRange(7, 9));

    FrameRange t;
    t.SetLast(4);
    EXPECT_EQ(t, FrameRange(4, 4));
}

TEST(FrameRange, IntersectionKeepsInvertedResultsAndCanonicalisesEmptyInputs) {
    EXPECT_EQ(Intersection({0, 10}, {5, 20}), FrameRange(5, 10));
    // The result is the larger first and the smaller last, here 20 and 10, left inverted. An input
    // that is already empty gives kEmpty instead, even when it is written as {4, 2}.
    EXPECT_EQ(Intersection({0, 10}, {20, 30}), FrameRange(20, 10));
    EXPECT_EQ(Intersection({0, 10}, kEmpty), kEmpty);
    EXPECT_EQ(Intersection({4, 2}, {0, 10}), kEmpty);
}

TEST(FrameRange, LengthMiddleAndOffset) {
    EXPECT_EQ(FrameRange(0, 1199).Length(), 1200);
    // The true count does not fit in an int, so the length stops at INT_MAX.
    EXPECT_EQ(FrameRange::Unbounded().Length(), INT_MAX);
    EXPECT_EQ(FrameRange(3, 2).Length(), 0);
    // The half is dropped toward zero: -3 / 2 gives -1, not -2.
    EXPECT_EQ(FrameRange(-3, 0).Middle(), -1);
    // Adding these two ends as ints would overflow.
    EXPECT_EQ(FrameRange(INT_MAX - 1, INT_MAX).Middle(), INT_MAX - 1);
    FrameRange r(1, 2);
    r.Offset(10);
    EXPECT_EQ(r, FrameRange(11, 12));
    FrameRange e;
    // An empty range must not move: INT_MAX + 10 would overflow.
    e.Offset(10);
    EXPECT_EQ(e, kEmpty);
}

TEST(FrameRange, ContainsOverlapsAndExtend) {
    // The order of the operands matters: a range lying strictly inside the argument reports false,
    // the reverse true.
    EXPECT_FALSE(FrameRange(5, 6).Overlaps({0, 10}));
    EXPECT_TRUE(FrameRange(0, 10).Overlaps({5, 6}));
    EXPECT_TRUE(FrameRange(0, 10).Overlaps({8, 20}));
    EXPECT_TRUE(FrameRange(0, 10).Contains({0, 10}));
    EXPECT_FALSE(FrameRange(0, 10).Contains({0, 11}));

    FrameRange r;
    r.Extend({3, 8});
    EXPECT_EQ(r, FrameRange(3, 8));
    r.Extend(kEmpty);
    EXPECT_EQ(r, FrameRange(3, 8));
    r.Extend({-2, 0});
    EXPECT_EQ(r, FrameRange(-2, 8));
}

TEST(FrameRangeList, ComplementCoversExactlyTheUncoveredFrames) {
    FrameRangeList touching{{0, 5}, {6, 10}};
    ComplementRanges(touching);
    // Between touching ranges an inverted entry remains, from 5 + 1 to 6 - 1. It holds no frame,
    // but callers will meet it in the list.
    EXPECT_EQ(touching, (FrameRangeList{{INT_MIN, -1}, {6, 5}, {11, INT_MAX}}));

    FrameRangeList all{FrameRange::Unbounded()};
    ComplementRanges(all);
    EXPECT_TRUE(all.empty());

    FrameRangeList none;
    ComplementRanges(none);
    EXPECT_EQ(none, (FrameRangeList{FrameRange::Unbounded()}));

    // Ranges that reach the limits of int leave no outer piece, so nothing is computed beyond
    // those limits.
    FrameRangeList gaps{{INT_MIN, 9}, {12, 14}, {16, INT_MAX}};
    ComplementRanges(gaps);
    EXPECT_EQ(gaps, (FrameRangeList{{10, 11}, {15, 15}}));
}

TEST(FrameRangeList, IntersectAndEquals) {
    EXPECT_EQ(IntersectRanges({{0, 5}, {10, 20}}, {3, 12}), (FrameRangeList{{3, 5}, {10, 12}}));
    EXPECT_TRUE(IntersectRanges({{0, 5}}, {6, 9}).empty());
    // An empty list equals an empty range in whatever form it is written.
    EXPECT_TRUE(RangeListEquals({}, kEmpty));
    EXPECT_TRUE(RangeListEquals({}, FrameRange(3, 1)));
    EXPECT_FALSE(RangeListEquals({}, FrameRange(1, 3)));
    EXPECT_TRUE(RangeListEquals({{1, 3}}, FrameRange(1, 3)));
    EXPECT_FALSE(RangeListEquals({{1, 3}, {5, 6}}, FrameRange(1, 3)));
}

struct UniteCase {
    const char* name;
    FrameRangeList list;
    FrameRange added;
    // Expected return value: whether the list was altered.
    bool changed;
    FrameRangeList expected;
};

class UniteRangeTest : public ::testing::TestWithParam<UniteCase> {};

TEST_P(UniteRangeTest, GivesTheSortedDisjointUnion) {
    // Copied because UniteRange edits the list in place and the parameter is const.
    UniteCase c = GetParam();
    EXPECT_EQ(UniteRange(c.list, c.added), c.changed);
    EXPECT_EQ(c.list, c.expected);
}

// In the bridge case 3..15 touches 0..5, 8..9 and 12..20, which become 0..20, while 40..50 stays
// apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniteRangeTest,
    ::testing::Values(
        UniteCase{"EmptyRangeChangesNothing", {{0, 5}}, FrameRange(), false, {{0, 5}}},
        UniteCase{"EmptyListTakesTheRange", {}, {3, 4}, true, {{3, 4}}},
        UniteCase{"ContainedRangeChangesNothing", {{0, 10}}, {2, 3}, false, {{0, 10}}},
        UniteCase{"OverlapExtends", {{0, 5}, {20, 30}}, {4, 8}, true, {{0, 8}, {20, 30}}},
        UniteCase{"BridgeMergesLaterRanges",
                  {{0, 5}, {8, 9}, {12, 20}, {40, 50}},
                  {3, 15},
                  true,
                  {{0, 20}, {40, 50}}},
        UniteCase{"SeparateRangeGoesInOrder",
                  {{0, 5}, {20, 30}},
                  {10, 12},
                  true,
                  {{0, 5}, {10, 12}, {20, 30}}},
        UniteCase{"SeparateRangeBeforeAll", {{10, 12}}, {0, 1}, true, {{0, 1}, {10, 12}}}),
    [](const ::testing::TestParamInfo<UniteCase>& info) { return std::string(info.param.name); });

}  // namespace
