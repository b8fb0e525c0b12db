/*
 * Pins down how a marker set behaves in lookup by id, axis values, sorting, nearest search,
 * centroids, slicing, gaps and splitting. The fill helpers number the markers from 1 in the order
 * given, so the id lists compared after an operation show how it moved or chose them. Sorting is
 * checked in two ways: against a table of hand-traced orders in which ties matter, and against a
 * plain reference quicksort on random data. Coordinates that are not numbers come back in several
 * tests because the operations treat them differently: read as 0, sorted last, or skipped.
 */
#include "skeleton/C3DPointSet.h"

#include "skeleton/CMarkerSet.h"
#include "tests/skeleton/MarkerSets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using SkeletonSolver::testing::Fill;
using SkeletonSolver::testing::FillX;
using SkeletonSolver::testing::Ids;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CMarker, DefaultAndFieldConstructorsZeroAllButSize) {
    const CMarker plain;
    const CMarker built(7, 0xABCDu, (3 << 16) | 2, CVector3(1, 2, 3));
    // Both constructors must agree on the fields that neither takes as an argument, so one loop
    // holds them to the same values.
    for (const CMarker* m : {&plain, &built}) {
        EXPECT_EQ(0, m->cluster);
        EXPECT_EQ(0, m->matchedLabel);
        EXPECT_EQ(0, m->sizeClass);
        EXPECT_FLOAT_EQ(0.024f, m->size);
    }
    EXPECT_EQ(0, plain.id);
    EXPECT_EQ(0u, plain.number);
    EXPECT_EQ(0, plain.label);
    EXPECT_TRUE(plain.position.IsZero());
    EXPECT_EQ(7, built.id);
    EXPECT_EQ(0xABCDu, built.number);
    EXPECT_EQ((3 << 16) | 2, built.label);
    EXPECT_FLOAT_EQ(2.0f, built.position.y);
}

// The map entries are written by hand, so that a negative entry and an index past the count can be
// tried beside good ones. An id beyond the map is looked for among the markers themselves.
TEST(C3DPointSet, FindByIdUsesTheMapAndSearchesBeyondIt) {
    CMarkerSet set;
    FillX(set, {0, 1, 2});
    set[2]->id = 2147483647;  // template marker ids reach the top of the range
    // Map: id 0 -> none, id 1 -> index 0, id 2 -> index 1, id 3 -> index 9.
    for (int entry : {-1, 0, 1, 9}) set.IdMap().SetAtGrow(set.IdMap().GetSize(), entry);

    EXPECT_EQ(nullptr, set.FindByID(-1));
    EXPECT_EQ(nullptr, set.FindByID(0));  // negative entry
    EXPECT_EQ(set[0], set.FindByID(1));
    EXPECT_EQ(set[1], set.FindByID(2));
    EXPECT_EQ(nullptr, set.FindByID(3));  // index past the count
    EXPECT_EQ(set[2], set.FindByID(2147483647));
    // The map has entries for ids 0 to 3, so id 4 is the first one past it: the markers are
    // searched and none has it.
    EXPECT_EQ(nullptr, set.FindByID(4));
    EXPECT_EQ(4, set.IdMap().GetSize()) << "a lookup never sizes the map";
}

TEST(C3DPointSet, AxisValueReadsTransformedCoordinatesAndGuardsBadInput) {
    CMarkerSet set;
    Fill(set, {{1, 2, 3}, {kNaN, 5, 5}});
    // The translation sits in elements 12 to 14, so z of the first marker becomes 3 + 30 = 33.
    float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    EXPECT_FLOAT_EQ(2.0f, set.AxisValue(0, 2));
    EXPECT_FLOAT_EQ(33.0f, set.AxisValue(0, 3, shift));
    for (int axis : {0, 4, -1}) EXPECT_EQ(0.0f, set.AxisValue(0, axis)) << axis;
    // This marker has 5 in y and z, yet the NaN in x makes it read as 0 on all three axes. The key
    // of the reference sort below follows the same rule.
    for (int axis : {1, 2, 3}) EXPECT_EQ(0.0f, set.AxisValue(1, axis)) << axis;
    EXPECT_EQ(0.0f, set.SquaredDistanceTo(0, CVector3(kNaN, 0, 0)));
    EXPECT_FLOAT_EQ(14.0f, set.SquaredDistanceTo(0, CVector3()));
}

// The quicksort's order of equal keys is part of the contract: hand-traced.
struct SortCase {
    std::string name;
    std::vector<float> keys;  // x of the markers with ids 1, 2, 3...
    // Both bounds are inclusive, and a last of -1 reaches to the end of the set.
    int first, last;
    std::vector<int> expected;
};

class SortOrders : public ::testing::TestWithParam<SortCase> {};

// Runs one case through both sorts, which must give the same order, ties included. Equal keys go
// through the same square root, so they remain equal as distances.
TEST_P(SortOrders, ByAxisAndByDistanceAgree) {
    const SortCase& c = GetParam();
    CMarkerSet byAxis, byDistance;
    for (int i = 0; i < static_cast<int>(c.keys.size()); ++i) {
        byAxis.Add(new CMarker(i + 1, 0, 0, CVector3(c.keys[i], 0, 0)));
        // Squared distance from the origin along y grows with the key.
        byDistance.Add(new CMarker(i + 1, 0, 0, CVector3(0, std::sqrt(c.keys[i]), 0)));
    }
    byAxis.SortByAxis(1, c.first, c.last);
    byDistance.SortByDistance(CVector3(), c.first, c.last);
    EXPECT_THAT(Ids(byAxis), ElementsAreArray(c.expected));
    EXPECT_THAT(Ids(byDistance), ElementsAreArray(c.expected));
}

// Ties move because the middle marker is swapped to the end before partitioning. With three equal
// keys id 2 goes last, giving 1, 3, 2; the left scan then runs to the end, and the remaining pair
// 1, 3 is equal and stays. InnerRange does the same at positions 1 to 3, where ids 2, 3, 4 become
// 2, 4, 3, while the keys 9 and 0 outside the range keep their places.
INSTANTIATE_TEST_SUITE_P(
    C3DPointSet, SortOrders,
    ::testing::Values(SortCase{"ThreeEqual", {1, 1, 1}, 0, -1, {1, 3, 2}},
                      SortCase{"FiveEqual", {1, 1, 1, 1, 1}, 0, -1, {1, 5, 4, 2, 3}},
                      SortCase{"TwoPairs", {2, 1, 2, 1}, 0, -1, {2, 4, 1, 3}},
                      SortCase{"Descending", {3, 2, 1}, 0, -1, {3, 2, 1}},
                      SortCase{"TwoEqualStay", {5, 5}, 0, -1, {1, 2}},
                      SortCase{"TwoSwapped", {5, 4}, 0, -1, {2, 1}},
                      SortCase{"InnerRange", {9, 1, 1, 1, 0}, 1, 3, {1, 2, 4, 3, 5}},
                      // Bounds past the set are cut to it.
                      SortCase{"RangeCutToSet", {3, 2, 1}, -4, 99, {3, 2, 1}},
                      SortCase{"Mixed", {0.5f, 3, 0.5f, 2, 0, 3}, 0, -1, {5, 1, 3, 4, 6, 2}}),
    [](const auto& info) { return info.param.name; });

// The scheme above as first written: every comparison evaluates the key of
// the point then at the position. The sort computes each key once; the orders
// must be the same.
void ReferenceSortRange(std::vector<CMarker*>& data, int lo, int hi, int axis) {
    auto key = [&](int k) {
        const float x = data[static_cast<std::size_t>(k)]->position.x;
        const float v = std::isnan(x) ? 0.0f
                                      : axis == 1 ? x
                                      : axis == 2 ? data[static_cast<std::size_t>(k)]->position.y
                                                  : data[static_cast<std::size_t>(k)]->position.z;
        // Infinity puts such a key last and keeps the sort finite. With a NaN pivot both scans
        // would stop at once, and the same two markers would be swapped for ever.
        return std::isnan(v) ? std::numeric_limits<float>::infinity() : v;
    };
    auto swap = [&](int a, int b) { std::swap(data[static_cast<std::size_t>(a)], data[static_cast<std::size_t>(b)]); };
    while (lo < hi) {
        // A pair is swapped on a strictly greater key only, so two equal markers stay as they are.
        if (hi == lo + 1) {
            if (key(lo) > key(hi)) swap(lo, hi);
            return;
        }
        const int mid = (lo + hi) / 2;
        const float pivot = key(mid);
        // The pivot waits at the end of the range while the rest is partitioned. This swap is what
        // reorders equal keys.
        swap(mid, hi);
        int i = lo, j = hi;
        for (;;) {
            while (key(i) <= pivot && i < j) ++i;
            while (key(j) >= pivot && i < j) --j;
            if (i < j) {
                swap(i, j);
            } else {
                break;
            }
        }
        // The scans have met, so i equals j, and the key there is not below the pivot. The swap
        // therefore puts the pivot in its final place. For keys 2, 1, 2, 1 the first pivot is id
        // 2; the scans meet at position 0 and the order becomes 2, 4, 3, 1.
        swap(hi, j);
        // Recursing into the smaller part and looping on the other keeps the depth logarithmic
        // even when many ties make the split lopsided.
        if (i - 1 - lo < hi - (j + 1)) {
            ReferenceSortRange(data, lo, i - 1, axis);
            lo = j + 1;
        } else {
            ReferenceSortRange(data, j + 1, hi, axis);
            hi = i - 1;
        }
    }
}

TEST(C3DPointSet, SortByAxisKeepsTheOrderOfTheSchemeAsFirstWritten) {
    std::mt19937 rng(54);
    std::uniform_int_distribution<int> level(0, 6);  // few values: many ties
    std::uniform_int_distribution<int> nanChance(0, 19);
    for (int round = 0; round < 300; ++round) {
        // Every tenth round uses a large set, such as 530 markers in round 10; the others stay at
        // 90 or fewer.
        const int count = round % 10 == 0 ? 520 + round % 80 : 1 + round % 90;
        CMarkerSet set;
        for (int i = 0; i < count; ++i) {
            CVector3 p(float(level(rng)), float(level(rng)) * 0.5f, float(level(rng)) - 3.0f);
            if (nanChance(rng) == 0) p.x = kNaN;
            if (nanChance(rng) == 0) p.y = kNaN;
            set.Add(new CMarker(i + 1, 0, 0, p));
        }
        const int axis = 1 + round % 3;
        std::uniform_int_distribution<int> bound(-2, count + 1);
        const int first = round % 4 == 0 ? 0 : bound(rng);
        const int last = round % 4 == 0 ? -1 : bound(rng);
        // Copied before the sort, so both schemes start from the same order. Comparing pointers
        // and not keys also reveals a different order among ties.
        std::vector<CMarker*> expected(set.GetData(), set.GetData() + count);
        // The reference takes plain indices, so the bounds are cut here: with 10 markers, -2 and
        // 11 become 0 and 9. If lo ends up above hi, nothing may move.
        const int lo = std::max(first, 0);
        const int hi = last < 0 || last >= count ? count - 1 : last;
        ReferenceSortRange(expected, lo, hi, axis);
        set.SortByAxis(axis, first, last);
        ASSERT_EQ(expected, std::vector<CMarker*>(set.GetData(), set.GetData() + count))
            << "round " << round << ", " << count << " markers, axis " << axis << ", " << first << ".." << last;
    }
}

TEST(C3DPointSet, SortsWithNotANumber) {
    CMarkerSet set;
    Fill(set, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // Had the distances all been read as 0, three equal keys would have come out as 1, 3, 2; the
    // untouched order shows that no sort ran.
    set.SortByDistance(CVector3(kNaN, 0, 0));
    EXPECT_THAT(Ids(set), ElementsAre(1, 2, 3)) << "a query that is not a number sorts nothing";

    // x not a number: every axis value is 0. Other coordinates that are not
    // numbers sort last (and the sort ends).
    CMarkerSet nan;
    Fill(nan, {{0, kNaN, 0}, {0, 2, 0}, {0, kNaN, 0}, {0, 1, 0}, {kNaN, 7, 0}});
    nan.SortByAxis(2);
    EXPECT_THAT(Ids(nan), ElementsAre(5, 4, 2, 1, 3));
}

TEST(C3DPointSet, FindNearestTakesAnExactHitAtOnceAndTheEarlierOfEquals) {
    CMarkerSet exact;
    Fill(exact, {{0.1f, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(2, exact.FindNearest(CVector3(0, 0, 0), 1.0f)->id);

    CMarkerSet set;
    Fill(set, {{0, 0, 3}, {1, 0, 0}, {-1, 0, 0}, {2, 0, 0}});
    EXPECT_EQ(2, set.FindNearest(CVector3(0, 0, 0.1f), 10.0f)->id) << "equal distances: earlier wins";
    // The marker at x = 2 is 0.4 away and the one at x = 1 is 0.6 away.
    EXPECT_EQ(4, set.FindNearest(CVector3(1.6f, 0, 0), 10.0f)->id);
    EXPECT_EQ(1, set.FindNearest(CVector3(0, 0, 2.9f), 0.2f)->id);
    EXPECT_EQ(nullptr, set.FindNearest(CVector3(5, 0, 0), 1.0f));
    EXPECT_EQ(nullptr, CMarkerSet().FindNearest(CVector3(), 100.0f));
}

TEST(C3DPointSet, CentroidDividesByTheCountAsked) {
    CMarkerSet two;
    Fill(two, {{1, 2, 3}, {2, 4, 6}});
    CVector3 out;
    EXPECT_EQ(&out, &two.Centroid(out, 3));
    EXPECT_FLOAT_EQ(1.0f, out.x);
    EXPECT_FLOAT_EQ(2.0f, out.y);
    EXPECT_FLOAT_EQ(3.0f, out.z);
    // A count of 0 stands for the size of the set: 3 / 2 = 1.5.
    two.Centroid(out, 0);
    EXPECT_FLOAT_EQ(1.5f, out.x);
    // Just the first marker enters, giving 1; the sum over both would give 3.
    two.Centroid(out, 1);
    EXPECT_FLOAT_EQ(1.0f, out.x);
    two.Centroid(out, -1);
    EXPECT_FLOAT_EQ(3.0f, out.x) << "a negative count leaves the sum unscaled";
    out = CVector3(9, 9, 9);
    CMarkerSet().Centroid(out, 0);
    EXPECT_TRUE(out.IsZero());
}

TEST(C3DPointSet, MaxSquaredDistanceIgnoresPairsThatAreNotNumbers) {
    CMarkerSet set;
    Fill(set, {{0, 0, 0}});
    EXPECT_EQ(-1.0f, set.MaxSquaredDistance());
    // The farthest numeric pair is (0, 3, 4) and (1, 0, 0): 1 + 9 + 16 = 26.
    Fill(set, {{0, 3, 4}, {kNaN, 100, 0}, {1, 0, 0}});
    EXPECT_FLOAT_EQ(26.0f, set.MaxSquaredDistance());
}

TEST(C3DPointSet, SliceStaysWithinTheSetAndOwnsNothing) {
    CMarkerSet set;
    FillX(set, {0, 1, 2, 3});
    // The end is exclusive, and a negative end means the size of the set, so 2 and -1 give ids 3
    // and 4. A first at or past the end gives an empty slice.
    const struct {
        int first, end;
        std::vector<int> ids;
    } cases[] = {{1, 3, {2, 3}}, {2, -1, {3, 4}}, {0, 99, {1, 2, 3, 4}}, {-5, 1, {1}},
                 {3, 1, {}},     {4, -1, {}},     {7, 9, {}}};
    for (const auto& c : cases) {
        const auto slice = set.Slice(c.first, c.end);
        EXPECT_FALSE(slice->OwnsItems());
        EXPECT_THAT(Ids(*slice), ElementsAreArray(c.ids)) << c.first << ".." << c.end;
    }
    // The slices are gone and the markers still live (the sanitizer checks it).
    EXPECT_EQ(2, set[1]->id);
}

TEST(C3DPointSet, LargestGapIndexTakesTheFirstLargestNumericGap) {
    // The result is the index of the point before the gap: for 0, 1, 1.5, 3.5, 4 the gaps are 1,
    // 0.5, 2, 0.5, so it is 2.
    const struct {
        std::vector<float> ys;
        int expected;
    } cases[] = {{{0, 1, 1.5f, 3.5f, 4}, 2},
                 {{0, 1, 2, 3}, 0},             // equal gaps: the first
                 {{0, kNaN, 1, 4}, 2},          // gaps that are not numbers are ignored
                 {{0, 5}, 0}, {{3}, 0}, {{}, 0}};  // fewer than 3 points: 0
    for (const auto& c : cases) {
        CMarkerSet set;
        for (float y : c.ys) set.Add(new CMarker(0, 0, 0, CVector3(0, y, 0)));
        EXPECT_EQ(c.expected, set.LargestGapIndex(2)) << c.ys.size();
    }
}

TEST(C3DPointSet, SplitByMembershipKeepsTheSortedOrder) {
    CMarkerSet sorted;
    FillX(sorted, {0, 1, 2, 3, 4});
    // The subset borrows markers that belong to the sorted set, and takes them in reverse, so that
    // the result can be seen to follow the sorted order and not this one.
    CMarkerSet subset(false);
    subset.Add(sorted[3]);
    subset.Add(sorted[0]);
    C3DPointSet<CMarker> inside, outside;
    C3DPointSet<CMarker>::SplitByMembership(sorted, subset, inside, outside);
    EXPECT_THAT(Ids(inside), ElementsAre(1, 4));
    EXPECT_THAT(Ids(outside), ElementsAre(2, 3, 5));
    EXPECT_FALSE(inside.OwnsItems());
    EXPECT_FALSE(outside.OwnsItems());

    C3DPointSet<CMarker> none, all;
    C3DPointSet<CMarker>::SplitByMembership(sorted, CMarkerSet(), none, all);
    EXPECT_EQ(0, none.GetSize());
    EXPECT_THAT(Ids(all), ElementsAre(1, 2, 3, 4, 5));
}

}  // namespace
