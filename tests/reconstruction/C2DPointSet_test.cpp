/*
 * Checks sets of 2D points and the ring of frames built from them. The set tests cover sorting
 * along an axis, finding the widest gap as a place to split, and dividing a list by membership; a
 * separate test holds a keyed ordering routine to the exact result of a quicksort. In the queue
 * tests a frame is begun, stamped and then published, and is afterwards looked up by time or frame
 * id.
 */
#include "reconstruction/C2DPointSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::unique_ptr<C2DPointSet> MakeSet(const std::vector<std::pair<float, float>>& xy) {
    auto set = std::make_unique<C2DPointSet>(true);
    // The set is built with true and takes over the new points; sets that only refer to them are
    // built with false.
    for (std::size_t i = 0; i < xy.size(); ++i) set->Add(new C2DPoint(int(i + 1), xy[i].first, xy[i].second, 0));
    return set;
}

TEST(C2DPointSet, SetPointWritesInsideOnlyAndKeepsTheAge) {
    C2DPointSet set;
    set.Preallocate(2);
    set[1]->age = 6;
    EXPECT_TRUE(set.SetPoint(1, 0x20005, 3.5f, 4.5f, 9.0f));
    EXPECT_EQ(0x20005, set[1]->id);
    EXPECT_EQ(6, set[1]->age);
    EXPECT_FLOAT_EQ(9.0f, set[1]->area);
    EXPECT_FALSE(set.SetPoint(2, 1, 0, 0, 0));
    set.ClearLabels();
    EXPECT_EQ(5, set[1]->id);
}

TEST(C2DPointSet, SortGapsAndSplitSearch) {
    // By x the order is 1, 3, 5, 12; sorted by y the last point would be the one with x = 5, so
    // the checks tell the axes apart.
    const auto set = MakeSet({{5, 40}, {1, 10}, {12, 20}, {3, 30}});
    C2DPointSet byX(false);
    byX.CopyRange(*set, 0, -1);
    byX.Sort(C2DPointSet::kAxisX);
    ASSERT_EQ(4, byX.GetSize());
    EXPECT_EQ(1.0f, byX[0]->x);
    EXPECT_EQ(12.0f, byX[3]->x);
    // The gaps are 2, 2 and 7, and the result is the index of the point before the widest one. The
    // last point has no successor, so its gap is 0.
    EXPECT_EQ(2, byX.LargestGap(C2DPointSet::kAxisX));  // 5 -> 12
    EXPECT_FLOAT_EQ(7.0f, byX.Gap(C2DPointSet::kAxisX, 2));
    EXPECT_EQ(0.0f, byX.Gap(C2DPointSet::kAxisX, 3));
    EXPECT_EQ(-1, byX.LastNotAbove(C2DPointSet::kAxisX, 0.5f));
    EXPECT_EQ(1, byX.LastNotAbove(C2DPointSet::kAxisX, 3.0f));  // a value on a point counts as not above
    EXPECT_EQ(3, byX.LastNotAbove(C2DPointSet::kAxisX, 50.0f));

    // Equal gaps: the first wins; two points or fewer give 0.
    EXPECT_EQ(0, MakeSet({{0, 0}, {2, 0}, {4, 0}})->LargestGap(C2DPointSet::kAxisX));
    EXPECT_EQ(0, MakeSet({{0, 0}, {9, 0}})->LargestGap(C2DPointSet::kAxisX));
}

TEST(C2DPointSet, PartitionKeepsListOrder) {
    const auto owner = MakeSet({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    const C2DPointSet& list = *owner;
    C2DPointSet subset(false);
    // Added against list order, so the result shows that Partition follows the list and not the
    // subset.
    subset.Add(list[3]);
    subset.Add(list[1]);
    C2DPointSet members, rest;
    C2DPointSet::Partition(list, subset, members, rest);
    ASSERT_EQ(2, members.GetSize());
    EXPECT_EQ(list[1], members[0]);
    EXPECT_EQ(list[3], members[1]);
    ASSERT_EQ(2, rest.GetSize());
    EXPECT_EQ(list[0], rest[0]);
    EXPECT_FALSE(members.OwnsItems());

    C2DPointSet empty(false);
    // The output sets still hold the first result, so this also shows that old contents are
    // replaced.
    C2DPointSet::Partition(list, empty, members, rest);
    EXPECT_EQ(0, members.GetSize());
    EXPECT_EQ(4, rest.GetSize());
}

// The quick order is the quicksort's order of the indices by their keys (as
// the 2D tree sorted them before): distinct keys, many equal keys (a grid of
// marker images), a NaN among them, and the small sizes.
TEST(C2DPointSet, MiddlePivotOrderIsTheQuicksortsOrder) {
    std::mt19937 random(54);
    std::uniform_real_distribution<float> pixel(0.0f, 2048.0f);
    std::vector<std::pair<std::string, std::vector<float>>> cases;
    for (int n : {0, 1, 2, 3, 17, 100, 300}) {
        std::vector<float> keys;
        for (int i = 0; i < n; ++i) keys.push_back(pixel(random));
        cases.push_back({"distinct" + std::to_string(n), keys});
    }
    std::vector<float> grid;
    // Only 16 different values, 10 to 1060, occur among the 254 keys, so each repeats 15 or 16
    // times.
    for (int i = 0; i < 254; ++i) grid.push_back(float(10 + (i % 16) * 70));
    cases.push_back({"grid", grid});
    // Index 5 is the 100-key case, so changing the size list above can move it. The keys are
    // copied because push_back may reallocate cases.
    std::vector<float> equalPairs = cases[5].second;
    for (std::size_t i = 0; i + 1 < equalPairs.size(); i += 7) equalPairs[i + 1] = equalPairs[i];
    cases.push_back({"someEqual", equalPairs});
    std::vector<float> withNaN = cases[5].second;
    withNaN[40] = std::nanf("");
    cases.push_back({"nan", withNaN});
    // Zero and minus zero compare equal, so they must tie just as they do in the quicksort.
    cases.push_back({"signedZeros", {0.0f, -0.0f, 3.0f, -0.0f, 0.0f, 1.0f}});
    // Shared by all cases, so leftovers of a larger run must not disturb a smaller one, as when 6
    // keys follow 100.
    std::vector<KeyedIndex> scratch;
    for (const auto& entry : cases) {
        const auto& name = entry.first;
        const std::vector<float>& keys = entry.second;  // (clang 14 captures no structured binding)
        const int n = int(keys.size());
        std::vector<int> expected(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) expected[std::size_t(i)] = i;
        // Comparing indices instead of sorted keys also catches equal keys that end up in a
        // different order.
        MiddlePivotQuickSort(expected.data(), n, [&](int i) { return keys[std::size_t(i)]; });
        std::vector<int> order(static_cast<std::size_t>(n), -1);
        MiddlePivotOrder(keys.data(), n, order.data(), scratch);
        EXPECT_EQ(expected, order) << name;
    }
}

TEST(C2DPointSetQueue, RefusesFramesOfPointCapacityOrMore) {
    C2DPointSetQueue queue(10, 42, 255);
    C2DPointSet* frame = queue.BeginFrame(254);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(254, frame->GetSize());
    EXPECT_EQ(42, frame->cameraSerial);
    EXPECT_EQ(nullptr, queue.BeginFrame(255));
    EXPECT_EQ(0, queue.BeginFrame(0)->GetSize());
}

// Publishes frames with time stamps 0.1 s apart and frame ids 100, 101, ...
void PublishFrames(C2DPointSetQueue& queue, int count, float& time, int& id) {
    for (int i = 0; i < count; ++i) {
        C2DPointSet* frame = queue.BeginFrame(1);
        frame->timeStamp = 0.1f * float(i);
        frame->frameId = 100 + i;
        queue.Publish(time, id);
    }
}

TEST(C2DPointSetQueue, RingMovesOldestAndPublishLowersTheRequest) {
    C2DPointSetQueue queue(10, 1, 255);
    float time = -1.0f;
    int id = -1;
    PublishFrames(queue, 9, time, id);
    EXPECT_EQ(0.0f, time);
    EXPECT_EQ(100, id);
    // The first frame goes to position 1, so nine frames reach position 9 of the ten and the
    // oldest is still 0. From the tenth on, each publish moves the oldest by one.
    EXPECT_EQ(9, queue.Latest());
    EXPECT_EQ(0, queue.Oldest());
    for (int extra = 1; extra <= 3; ++extra) {
        queue.BeginFrame(1);
        queue.Publish(time, id);
        EXPECT_EQ(extra, queue.Oldest()) << "after " << 9 + extra << " frames";
    }
}

// The name becomes part of the generated test name, so it must be unique and free of spaces.
struct TimeCase {
    const char* name;
    float time;
    int expected;  // ring position, -1 none
};

class FindByTime : public testing::TestWithParam<TimeCase> {};

// Positions 1 .. 5 hold time stamps 0.0, 0.1, .. 0.4 (position 0 was never published).
TEST_P(FindByTime, PicksTheNearestFrameWithinTolerance) {
    C2DPointSetQueue queue(6, 1, 255);
    float time = -1.0f;
    int id = -1;
    PublishFrames(queue, 5, time, id);
    // The tolerance is about 0.0167: 0.21 lies 0.01 from the frame at position 3 and finds it,
    // while 0.25 lies 0.05 from both neighbours and gives -1.
    EXPECT_EQ(GetParam().expected, queue.FindByTime(GetParam().time, 1.0f / 60.0f));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindByTime,
    testing::Values(TimeCase{"OnAFrame", 0.2f, 3}, TimeCase{"MidwayBeyondTolerance", 0.25f, -1},
                    TimeCase{"CloseToTheOlder", 0.21f, 3}, TimeCase{"CloseToTheNewer", 0.29f, 4},
                    TimeCase{"PastTheLatestWithinTolerance", 0.4f + 1.0f / 60.0f - 1e-4f, 5},
                    TimeCase{"PastTheLatestBeyondTolerance", 0.43f, -1},
                    TimeCase{"BeforeTheOldestWithinTolerance", -0.01f, 0},
                    TimeCase{"BeforeTheOldestBeyondTolerance", -0.02f, -1}),
    [](const testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

TEST(C2DPointSetQueue, FindByTimeMidwayAndAtTheToleranceEdges) {
    C2DPointSetQueue queue(4, 1, 255);
    // These stamps and the tolerance are exact in binary, so the edge comparisons below carry no
    // rounding.
    for (float stamp : {1.0f, 1.5f, 2.0f}) {
        queue.BeginFrame(1)->timeStamp = stamp;
        float t = -1;
        int id = -1;
        queue.Publish(t, id);
    }
    // Positions 1, 2, 3 hold 1.0, 1.5, 2.0; a tolerance of 0.25 reaches midway.
    EXPECT_EQ(3, queue.FindByTime(1.75f, 0.25f));  // equal distances go to the newer
    EXPECT_EQ(3, queue.FindByTime(2.25f, 0.25f));  // past the latest: within tolerance
    // The oldest (position 0, time 0) counts only strictly within tolerance.
    EXPECT_EQ(-1, queue.FindByTime(-0.25f, 0.25f));
    EXPECT_EQ(0, queue.FindByTime(-0.2f, 0.25f));
}

TEST(C2DPointSetQueue, FindByFrameIdSearchesBackFromTheLatest) {
    C2DPointSetQueue queue(10, 1, 255);
    float time = -1.0f;
    int id = -1;
    PublishFrames(queue, 12, time, id);  // ids 100 .. 111; the ring holds 102 .. 111
    EXPECT_EQ(queue.Latest(), queue.FindByFrameID(111));
    EXPECT_EQ(queue.Oldest(), queue.FindByFrameID(102));
    // Id 100 + i goes to position (1 + i) mod 10, so 105 is at 6. Id 101 was at 2, where 111 has
    // replaced it.
    const int position = queue.FindByFrameID(105);
    ASSERT_GE(position, 0);
    EXPECT_EQ(105, queue.At(position)->frameId);
    EXPECT_EQ(-1, queue.FindByFrameID(101));
    EXPECT_EQ(-1, queue.FindByFrameID(999));
}

TEST(C2DPointSetQueue, HandedOutPointsStartUntracked) {
    // With two ring positions the third frame reuses the storage of the first, whose point is
    // given age 12 below.
    C2DPointSetQueue queue(2, 1, 10);
    float time = -1;
    int id = -1;
    C2DPointSet* frame = queue.BeginFrame(3);
    frame->GetAt(0)->age = 12;
    queue.Publish(time, id);
    queue.BeginFrame(3);
    queue.Publish(time, id);
    // The ring comes back to the first storage frame: its point starts at age 0.
    EXPECT_EQ(0, queue.BeginFrame(3)->GetAt(0)->age);
}

}  // namespace
