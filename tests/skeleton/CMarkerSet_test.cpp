#include "skeleton/CMarkerSet.h"

#include "tests/skeleton/MarkerSets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace SkeletonSolver;

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using SkeletonSolver::testing::Fill;
using SkeletonSolver::testing::FillX;
using SkeletonSolver::testing::Ids;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Markers at the given heights (x = z = 0), ids 1, 2, 3...
void FillY(CMarkerSet& set, std::initializer_list<float> ys) {
    int id = 1;
    for (float y : ys) set.Add(new CMarker(id++, 0, 0, CVector3(0, y, 0)));
}

// Every test set below owns its markers and the destinations start as default
// (owning) sets: the sanitizer reports a marker deleted twice or never.

TEST(CMarkerSet, KeepInsideBoxKeepsTheBoundsAndDeletesTheRest) {
    CMarkerSet set;
    Fill(set, {{1, 0, 0}, {1.001f, 0, 0}, {0, 2, -1}, {-1, -2, 1}, {0, 0, 1.5f}, {0, 2.5f, 0}});
    set.KeepInsideBox(-1, 1, -2, 2, -1, 1);
    EXPECT_THAT(Ids(set), ElementsAre(1, 3, 4));
}

TEST(CMarkerSet, SplitByPlaneSendsMarkersOnThePlaneBack) {
    CMarkerSet set;
    FillY(set, {2, 1, 0, 3});
    CMarkerSet front, back;
    const float unit[4] = {0, 1, 0, -1};  // y = 1
    set.SplitByPlane(front, back, unit);
    EXPECT_THAT(Ids(front), ElementsAre(1, 4));
    EXPECT_THAT(Ids(back), ElementsAre(2, 3));
    EXPECT_FALSE(front.OwnsItems());

    // A normal of length 2 scales the offset by |n|^2: 2 (2 * -1 + y) > 0 for y > 2.
    CMarkerSet front2, back2;
    const float doubled[4] = {0, 2, 0, -1};
    set.SplitByPlane(front2, back2, doubled);
    EXPECT_THAT(Ids(front2), ElementsAre(4));

    // Destinations are appended to; an empty set leaves them unchanged.
    set.SplitByPlane(front, back, unit);
    EXPECT_THAT(Ids(front), ElementsAre(1, 4, 1, 4));
    CMarkerSet().SplitByPlane(front, back, unit);
    EXPECT_THAT(Ids(back), ElementsAre(2, 3, 2, 3));
}

TEST(CMarkerSet, KeepNearestInXZRemovesTheFarthestLaterFirst) {
    const CVector3 origin;
    CMarkerSet unchanged;
    FillX(unchanged, {3, 1, 2});
    unchanged.KeepNearestInXZ(3, origin);
    EXPECT_THAT(Ids(unchanged), ElementsAre(1, 2, 3));

    // 2 and 4 lie equally far (Y ignored): the later one goes first.
    CMarkerSet set;
    Fill(set, {{0.5f, 0, 0}, {0, 9, 2}, {1, 0, 0}, {2, -5, 0}, {0, 0, 0.1f}});
    set.KeepNearestInXZ(4, origin);
    EXPECT_THAT(Ids(set), ElementsAre(1, 2, 3, 5));
    set.KeepNearestInXZ(2, origin);
    EXPECT_THAT(Ids(set), ElementsAre(1, 5));

    // A distance that is not a number counts as the largest.
    CMarkerSet nan;
    Fill(nan, {{5, 0, 0}, {kNaN, 0, 0}, {1, 0, 0}});
    nan.KeepNearestInXZ(2, origin);
    EXPECT_THAT(Ids(nan), ElementsAre(1, 3));

    // Markers on the point: everything beyond n still goes.
    CMarkerSet same;
    Fill(same, {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}});
    same.KeepNearestInXZ(1, origin);
    EXPECT_THAT(Ids(same), ElementsAre(1));
    same.KeepNearestInXZ(-1, origin);
    EXPECT_THAT(Ids(same), IsEmpty());
}

TEST(CMarkerSet, NearestMarkersSortsAndCutsAView) {
    CMarkerSet set;
    FillX(set, {3, -1, 2, 0.5f});
    CMarkerSet nearest;
    EXPECT_EQ(2, set.NearestMarkers(nearest, CVector3(), 2));
    EXPECT_THAT(Ids(nearest), ElementsAre(4, 2));
    EXPECT_FALSE(nearest.OwnsItems());
    EXPECT_EQ(4, set.NearestMarkers(nearest, CVector3(), 9));
    EXPECT_THAT(Ids(nearest), ElementsAre(4, 2, 3, 1));
    EXPECT_EQ(4, set.NearestMarkers(nearest, CVector3(), -1)) << "a negative n cuts nothing";

    // An empty source keeps the destination's markers, sorted from the point
    // and not cut.
    EXPECT_EQ(4, CMarkerSet().NearestMarkers(nearest, CVector3(2.4f, 0, 0), 1));
    EXPECT_THAT(Ids(nearest), ElementsAre(3, 1, 4, 2));
    EXPECT_THAT(Ids(set), ElementsAre(1, 2, 3, 4)) << "the source is not changed";
}

TEST(CMarkerSet, SelectByHeightKeepsEarlierOfEqualHeightsAhead) {
    CMarkerSet set;
    FillY(set, {1.0f, 2.0f, 2.0f, 0.5f});
    CMarkerSet highest;
    EXPECT_EQ(2, set.SelectHighestY(highest, 2));
    EXPECT_THAT(Ids(highest), ElementsAre(2, 3));
    EXPECT_FALSE(highest.OwnsItems());

    CMarkerSet lowest;
    EXPECT_EQ(3, set.SelectLowestY(lowest, 3));
    EXPECT_THAT(Ids(lowest), ElementsAre(4, 1, 2));

    // Markers already in the destination take part.
    CMarkerSet more;
    FillY(more, {0.7f, 5.0f, 0.2f});
    EXPECT_EQ(3, more.SelectLowestY(lowest, 3));
    EXPECT_EQ(0.2f, lowest[0]->position.y);
    EXPECT_EQ(0.5f, lowest[1]->position.y);
    EXPECT_EQ(0.7f, lowest[2]->position.y);
}

TEST(CMarkerSet, SelectFarthestFromLine) {
    // Line along x through the origin; distances 2, 1, 2, 3, 0.
    CMarkerSet set;
    Fill(set, {{5, 2, 0}, {-3, 0, 1}, {0, 0, -2}, {1, 3, 0}, {9, 0, 0}});
    CMarkerSet farthest;
    EXPECT_EQ(3, set.SelectFarthestFromLine(farthest, 3, CVector3(), CVector3(2, 0, 0)));
    EXPECT_THAT(Ids(farthest), ElementsAre(4, 1, 3));

    // a = b: keys are not numbers; markers are appended in order, then cut.
    CMarkerSet degenerate;
    EXPECT_EQ(2, set.SelectFarthestFromLine(degenerate, 2, CVector3(1, 1, 1), CVector3(1, 1, 1)));
    EXPECT_THAT(Ids(degenerate), ElementsAre(1, 2));
}

struct SizeCase {
    std::vector<float> sizes;
    std::vector<int> kept;         // ids left by KeepLargestBySize (0.5)
    std::vector<int> sizeClasses;  // sizeClass after MarkSizeClasses (0.5)
};

TEST(CMarkerSet, SizeClassesSplitOnlyWhenSizesSpreadByTwo) {
    const SizeCase cases[] = {
        // large 0.03, small 0.01, ratio 3, threshold 0.015.
        {{0.01f, 0.01f, 0.01f, 0.03f, 0.03f, 0.03f}, {4, 5, 6}, {1, 1, 1, 2, 2, 2}},
        // ratio below 2: nothing changes.
        {{0.02f, 0.02f, 0.03f}, {1, 2, 3}, {0, 0, 0}},
        // Size 0 is not counted but is removed or marked as normal.
        {{0.0f, 0.01f, 0.05f, 0.04f}, {3, 4}, {1, 1, 2, 2}},
        // Nothing counted.
        {{0.0f, 0.0f}, {1, 2}, {0, 0}},
    };
    for (const SizeCase& c : cases) {
        CMarkerSet keep, mark;
        int id = 1;
        for (float size : c.sizes) {
            CMarker* a = new CMarker(id, 0, 0, CVector3());
            CMarker* b = new CMarker(id++, 0, 0, CVector3());
            a->size = b->size = size;
            keep.Add(a);
            mark.Add(b);
        }
        keep.KeepLargestBySize(0.5f);
        EXPECT_EQ(c.kept, Ids(keep)) << c.sizes.size();
        mark.MarkSizeClasses(0.5f);
        std::vector<int> classes;
        for (int i = 0; i < mark.GetSize(); ++i) classes.push_back(mark[i]->sizeClass);
        EXPECT_EQ(c.sizeClasses, classes) << c.sizes.size();
    }
}

TEST(CMarkerSet, FindIsolatedGroup) {
    CMarkerSet two;
    FillX(two, {0, 0.1f});
    CMarkerSet out;
    out.Add(new CMarker(99, 0, 0, CVector3()));
    EXPECT_FALSE(two.FindIsolatedGroup(out, 3, 1.0f));
    EXPECT_THAT(Ids(out), ElementsAre(99)) << "fewer than n: out untouched";

    EXPECT_TRUE(two.FindIsolatedGroup(out, 2, 0.0101f));  // exactly n, 0.1^2 within
    EXPECT_THAT(Ids(out), ElementsAre(1, 2));
    EXPECT_FALSE(out.OwnsItems());
    EXPECT_FALSE(two.FindIsolatedGroup(out, 2, 0.0099f));

    // A tight trio (3, 4, 5) apart from the rest; marker 1 lies next to 2 only.
    CMarkerSet set;
    FillX(set, {0, 0.05f, 1.0f, 1.02f, 1.05f, 2.0f});
    EXPECT_TRUE(set.FindIsolatedGroup(out, 3, 0.01f));
    EXPECT_THAT(Ids(out), ElementsAre(3, 4, 5));
    EXPECT_TRUE(set.FindIsolatedGroup(out, 2, 0.01f));
    EXPECT_THAT(Ids(out), ElementsAre(1, 2));

    // Marker 1's three nearest run on into marker 3: the group is found from
    // marker 2, in order of distance from it.
    CMarkerSet spread;
    FillX(spread, {0, 5.0f, 5.03f, 4.98f, 9});
    EXPECT_TRUE(spread.FindIsolatedGroup(out, 3, 0.01f));
    EXPECT_THAT(Ids(out), ElementsAre(2, 4, 3));
    EXPECT_TRUE(spread.FindIsolatedGroup(out, 1, 0.5f));
    EXPECT_THAT(Ids(out), ElementsAre(1));

    EXPECT_FALSE(set.FindIsolatedGroup(out, 3, 0.0001f));
    EXPECT_THAT(Ids(out), IsEmpty());
    EXPECT_FALSE(set.FindIsolatedGroup(out, 0, 1.0f));
}

// The least a track marker offers for RemoveAssignedMarkers.
struct FakeTrackMarker {
    struct {
        bool assigned;
        int frameMarkerId;
    } current;
};

TEST(CMarkerSet, RemoveAssignedMarkersDropsOneMarkerPerAssignment) {
    CMarkerSet set;
    FillX(set, {0, 1, 2, 3});
    set[3]->id = 2;  // two markers with id 2: only the first goes
    CPointerArray<FakeTrackMarker*> tracks;
    tracks.Add(new FakeTrackMarker{{true, 2}});
    tracks.Add(new FakeTrackMarker{{false, 1}});
    tracks.Add(new FakeTrackMarker{{true, -1}});
    tracks.Add(new FakeTrackMarker{{true, 3}});
    tracks.Add(new FakeTrackMarker{{true, 7}});
    set.RemoveAssignedMarkers(tracks);
    EXPECT_THAT(Ids(set), ElementsAre(1, 2));
    EXPECT_EQ(3.0f, set[1]->position.x);
}

}  // namespace
