/*
 * Exercises the k-d tree over markers: Build halves the points at the largest gap on any axis,
 * gives a new cluster number to the upper side when that gap reaches the radius, and writes the
 * numbers onto the markers; MatchNearest then sends labelled query points down the finished tree
 * and writes labels onto the leaves' markers. Build therefore has to run before matching, and the
 * results are read from the marker set as well as from the nodes. Small hand-made sets pin the
 * split, tie and numbering rules. A plain recursive builder serves as the model against which one
 * repeatedly reused tree is compared node by node.
 */
#include "skeleton/CKDTree.h"

#include "skeleton/CMarkerSet.h"
#include "tests/skeleton/MarkerSets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

using ::testing::ElementsAre;
using SkeletonSolver::testing::Fill;
using SkeletonSolver::testing::FillX;

using MarkerTree = CKDTree<CMarker>;
using MarkerNode = CNode<CMarker>;

// Numbers come back in the order the markers were added, not in tree or coordinate order, so
// expected lists must follow the insertion order.
std::vector<int> Clusters(const CMarkerSet& set) {
    std::vector<int> clusters;
    for (int i = 0; i < set.GetSize(); ++i) clusters.push_back(set[i]->cluster);
    return clusters;
}

// One subject's markers: 30 markers up a 1.8 m body around (x, 0, z), no
// sorted gap on any axis reaching 0.3 m. Ids continue from firstId.
// (Made here: the synthetic-scene library has no subject clouds yet.)
void AddSubject(CMarkerSet& set, float x, float z, int firstId) {
    // Heights run from 0.1 to 0.1 + 29 * 0.056 = 1.724 m in even steps, while x stays within 0.2 m
    // and z within 0.15 m of the centre.
    for (int k = 0; k < 30; ++k) {
        const CVector3 p(x + 0.2f * std::sin(1.0f * k), 0.1f + 0.056f * k,
                         z + 0.15f * std::cos(1.7f * k));
        set.Add(new CMarker(firstId + k, 0, 0, p));
    }
}

// Two subjects 2 m apart along x: ids 1 .. 30 and 101 .. 130.
void AddTwoSubjects(CMarkerSet& frame) {
    // The first subject reaches at most x = 0.2 and the second starts no lower than 1.8, leaving a
    // gap of at least 1.6 m, far above the 0.3 m radius used with these clouds.
    AddSubject(frame, 0.0f, 0.0f, 1);
    AddSubject(frame, 2.0f, 0.1f, 101);
}

// Predictions of labelled markers: copies of the positions with the labels.
void AddPrediction(CMarkerSet& predictions, const CMarker& onMarker, int label) {
    // The label is the third constructor argument; the id stays 0 because the tests identify a
    // prediction by its label alone.
    predictions.Add(new CMarker(0, 0, label, onMarker.position));
}

// Covers the two trees without a split. The cluster count is 1 even with no points, since counting
// starts at the root's own number, and a lone point makes the root a leaf, recognisable by split
// axis 0.
TEST(CKDTree, EmptyAndSinglePoint) {
    MarkerTree empty;
    empty.Build(CMarkerSet(), 0.3f, true);
    EXPECT_EQ(nullptr, empty.Root());
    EXPECT_EQ(1, empty.ClusterCount());

    CMarkerSet one;
    FillX(one, {4});
    MarkerTree tree;
    tree.Build(one, 0.3f, true);
    ASSERT_NE(nullptr, tree.Root());
    EXPECT_EQ(one[0], tree.Root()->LeafPoint());
    EXPECT_EQ(0, tree.Root()->SplitAxis());
    EXPECT_EQ(1, one[0]->cluster);
}

TEST(CKDTree, TwoSubjectsTwoMetresApartAreTwoClusters) {
    CMarkerSet frame;
    AddTwoSubjects(frame);
    MarkerTree tree;
    tree.Build(frame, 0.3f, true);
    EXPECT_EQ(2, tree.ClusterCount());
    // Axis 1 is x, and the cut must fall in the empty space between the bodies. The lower side
    // keeps the root's number 1 and the upper side takes 2, which is why the ids below 100 are
    // expected in cluster 1.
    EXPECT_EQ(1, tree.Root()->SplitAxis());
    EXPECT_GT(tree.Root()->SplitValue(), 0.2f);
    EXPECT_LT(tree.Root()->SplitValue(), 1.8f);
    for (int i = 0; i < frame.GetSize(); ++i) {
        EXPECT_EQ(frame[i]->id < 100 ? 1 : 2, frame[i]->cluster) << frame[i]->id;
    }
}

TEST(CKDTree, ClusterNumbersAreGivenDepthFirst) {
    // Root splits 1 | 10; the left part then separates 0 | 1 and takes number 3
    // for its right side before the right part separates 10 | 11 (number 4).
    CMarkerSet set;
    // Sorted, these are 0, 1, 10, 11 with the largest gap from 1 to 10, cut at 5.5. The insertion
    // order is shuffled so that the numbers 2, 1, 4, 3 can only come from the positions.
    FillX(set, {10, 0, 11, 1});
    MarkerTree tree;
    tree.Build(set, 0.5f, false);
    EXPECT_EQ(4, tree.ClusterCount());
    EXPECT_THAT(Clusters(set), ElementsAre(2, 1, 4, 3));
    EXPECT_FLOAT_EQ(5.5f, tree.Root()->SplitValue());
}

TEST(CKDTree, VerticalGapsSeparateOnlyWhenAsked) {
    CMarkerSet stacked;
    Fill(stacked, {{0, 0, 0}, {0.1f, 0.2f, 0.1f}, {0.05f, 2.0f, 0}, {0.1f, 2.3f, 0.05f}});
    MarkerTree ignoring, separating;
    // The largest gap is 1.8 m in height, between 0.2 and 2.0. With the vertical flag set the tree
    // still splits there, but gives no new number.
    ignoring.Build(stacked, 0.3f, true);
    EXPECT_EQ(2, ignoring.Root()->SplitAxis());
    EXPECT_EQ(1, ignoring.ClusterCount());
    EXPECT_THAT(Clusters(stacked), ElementsAre(1, 1, 1, 1));

    // Building again over the same markers overwrites their cluster numbers. The upper two stay
    // together because 2.3f - 2.0f rounds to slightly less than 0.3f, so their own gap does not
    // reach the radius.
    separating.Build(stacked, 0.3f, false);
    EXPECT_EQ(2, separating.ClusterCount());
    EXPECT_THAT(Clusters(stacked), ElementsAre(1, 1, 2, 2));
}

TEST(CKDTree, ZeroRadiusSeparatesEveryPoint) {
    CMarkerSet set;
    Fill(set, {{0, 0, 0}, {1, 2, 0}, {0.5f, 0.1f, 3}, {2, 2, 2}, {-1, 0.3f, 0.2f}});
    MarkerTree tree;
    tree.Build(set, 0.0f, false);
    EXPECT_EQ(5, tree.ClusterCount());
    const std::vector<int> clusters = Clusters(set);
    // Four splits separate five points, each adding one number to the initial 1. They are compared
    // as a set because which point gets which number depends on the order of the splits.
    EXPECT_EQ((std::set<int>{1, 2, 3, 4, 5}), std::set<int>(clusters.begin(), clusters.end()));
}

TEST(CKDTree, CoincidentPointsSplitOnZAndStayTogether) {
    CMarkerSet set;
    for (int i = 0; i < 6; ++i) set.Add(new CMarker(i + 1, 0, 0, CVector3(1, 2, 3)));
    MarkerTree tree;
    // The radius must be above zero here: all gaps are 0, and a gap equal to the radius separates,
    // so a zero radius would give every point its own cluster.
    tree.Build(set, 0.0001f, false);
    EXPECT_EQ(3, tree.Root()->SplitAxis());
    EXPECT_FLOAT_EQ(3.0f, tree.Root()->SplitValue());
    EXPECT_EQ(1, tree.ClusterCount());
    EXPECT_THAT(Clusters(set), ElementsAre(1, 1, 1, 1, 1, 1));
}

// ChooseSplit on two points: the axis of the strictly largest gap, z on ties
// of x and y, and the middle of that gap.
struct SplitCase {
    std::string name;
    CVector3 second;  // the first point is the origin
    int axis;
    float value;
};

// Runs the one test body below for each row of the table, named after the row.
class SplitChoice : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitChoice, LargestGapWithItsTieRule) {
    const SplitCase& c = GetParam();
    CMarkerSet set;
    Fill(set, {{0, 0, 0}, c.second});
    MarkerTree tree;
    // A radius of 100 is beyond all the gaps in the table, so the split choice is checked without
    // any separation.
    tree.Build(set, 100.0f, false);
    EXPECT_EQ(c.axis, tree.Root()->SplitAxis());
    EXPECT_FLOAT_EQ(c.value, tree.Root()->SplitValue());
    EXPECT_EQ(1, tree.ClusterCount()) << "no gap reaches the radius";
}

// With the first point at the origin, the gaps are the absolute coordinates of the second. For Y
// they are 1, 3, 1, so y is cut at -3 + 3 / 2 = -1.5. Any tie for the largest gap goes to z, even
// when z itself is smaller: gaps 1, 1, 0.5 cut z at 0.25.
INSTANTIATE_TEST_SUITE_P(CKDTree, SplitChoice,
                         ::testing::Values(SplitCase{"X", {2, 1, 1}, 1, 1.0f},
                                           SplitCase{"Y", {1, -3, 1}, 2, -1.5f},
                                           SplitCase{"Z", {1, 1, 4}, 3, 2.0f},
                                           SplitCase{"XYTieChoosesZ", {1, 1, 0.5f}, 3, 0.25f},
                                           SplitCase{"YZTieChoosesZ", {0.5f, 1, 1}, 3, 0.5f},
                                           SplitCase{"XZTieChoosesZ", {2, 0, 2}, 3, 1.0f}),
                         [](const auto& info) { return info.param.name; });

TEST(CKDTree, PredictionsOnMarkersLabelExactlyThoseMarkers) {
    CMarkerSet frame;
    AddTwoSubjects(frame);
    MarkerTree tree;
    tree.Build(frame, 0.3f, true);

    // Every other marker of both subjects has a prediction on it.
    CMarkerSet predictions;
    std::map<int, int> expected;  // marker id -> label
    for (int i = 0; i < frame.GetSize(); i += 2) {
        // The subject number sits in the upper 16 bits and the index plus one in the lower, so
        // labels are distinct and never 0, the value expected on unmatched markers. The first is
        // 65537, and index 30, the first marker of the second subject, gets (2 << 16) | 31 =
        // 131103.
        const int label = ((frame[i]->id < 100 ? 1 : 2) << 16) | (i + 1);
        AddPrediction(predictions, *frame[i], label);
        expected[frame[i]->id] = label;
    }
    tree.MatchNearest(predictions);
    for (int i = 0; i < frame.GetSize(); ++i) {
        const auto it = expected.find(frame[i]->id);
        EXPECT_EQ(it == expected.end() ? 0 : it->second, frame[i]->matchedLabel) << frame[i]->id;
    }
}

TEST(CKDTree, ALeafPairsWithItsOnlyQueryOrTheNearestOfSeveral) {
    CMarkerSet one;
    FillX(one, {0});
    CMarkerSet far;
    far.Add(new CMarker(0, 0, 7, CVector3(500, 0, 0)));
    MarkerTree tree;
    tree.Build(one, 0.3f, true);
    tree.MatchNearest(far);
    EXPECT_EQ(7, one[0]->matchedLabel) << "a single query labels its leaf however far";

    CMarkerSet three;
    three.Add(new CMarker(0, 0, 1, CVector3(0.3f, 0, 0)));
    three.Add(new CMarker(0, 0, 2, CVector3(0, 0.1f, 0)));
    three.Add(new CMarker(0, 0, 3, CVector3(0, 0, -0.2f)));
    // Matching again on the same tree replaces the earlier label 7. The distances are 0.3, 0.1 and
    // 0.2, so label 2 wins.
    tree.MatchNearest(three);
    EXPECT_EQ(2, one[0]->matchedLabel);

    // Two leaves at 0 and 1 (split at 0.5): both queries fall left, the nearer
    // one labels marker 1 and the other is dropped; marker 2 keeps its label.
    CMarkerSet pair;
    FillX(pair, {0, 1});
    // Set beforehand to show that neither building nor matching clears the label of a leaf no
    // query reaches.
    pair[1]->matchedLabel = 42;
    CMarkerSet queries;
    queries.Add(new CMarker(0, 0, 5, CVector3(0.4f, 0, 0)));
    // The nearer query comes second, so keeping simply the first arrival would fail the test.
    queries.Add(new CMarker(0, 0, 6, CVector3(-0.1f, 0, 0)));
    MarkerTree twoLeaves;
    twoLeaves.Build(pair, 0.3f, true);
    twoLeaves.MatchNearest(queries);
    EXPECT_EQ(6, pair[0]->matchedLabel);
    EXPECT_EQ(42, pair[1]->matchedLabel);
}

// 500 markers (the most a frame carries), scattered and all coincident: the
// tree is as deep as the point count in the second case.
TEST(CKDTree, FiveHundredMarkersBuildAndMatch) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    for (bool coincident : {false, true}) {
        SCOPED_TRACE(coincident ? "coincident" : "scattered");
        CMarkerSet frame, predictions;
        for (int i = 0; i < 500; ++i) {
            const CVector3 p = coincident ? CVector3(0.5f, 1.0f, 0.5f)
                                          : CVector3(coordinate(rng), coordinate(rng) + 3.0f,
                                                     coordinate(rng));
            frame.Add(new CMarker(i + 1, 0, 0, p));
        }
        for (int i = 0; i < 200; ++i) {
            // Labels start at 1000, which keeps them apart from the 0 of an unmatched marker.
            predictions.Add(new CMarker(0, 0, 1000 + i,
                                        CVector3(coordinate(rng), coordinate(rng), coordinate(rng))));
        }
        MarkerTree tree;
        tree.Build(frame, 0.3f, true);
        tree.MatchNearest(predictions);
        std::multiset<int> labels;
        for (int i = 0; i < frame.GetSize(); ++i) {
            EXPECT_GE(frame[i]->cluster, 1);
            EXPECT_LE(frame[i]->cluster, tree.ClusterCount());
            if (frame[i]->matchedLabel != 0) labels.insert(frame[i]->matchedLabel);
        }
        EXPECT_FALSE(labels.empty());
        // A query descends to one leaf only, so no label may appear on two markers. Many queries
        // may share a leaf and be dropped, hence only a non-empty result is required, not all 200
        // labels.
        for (int label : labels) EXPECT_EQ(1u, labels.count(label)) << "label " << label << " twice";
    }
}

// The tree as first written: every node made its six sorted lists with the
// point set's own operations. The tree must keep its exact shape and numbering.
struct ReferenceNode {
    int axis = 0;
    float value = 0.0f;
    int cluster = 0;
    CMarker* leaf = nullptr;
    std::unique_ptr<ReferenceNode> left, right;
};

// Takes the same markers three times, sorted by x, y and z, and needs at least one. The radius is
// passed by value and so affects only the subtree, while clusterCount is one counter shared by the
// whole recursion.
std::unique_ptr<ReferenceNode> BuildReference(const CMarkerSet& x, const CMarkerSet& y,
                                              const CMarkerSet& z, int cluster, float radius,
                                              bool ignoreVertical, int& clusterCount) {
    auto node = std::make_unique<ReferenceNode>();
    node->cluster = cluster;
    if (x.GetSize() == 1) {
        node->leaf = x[0];
        return node;
    }
    const CMarkerSet* sorted[3] = {&x, &y, &z};
    int index[3];
    float gap[3];
    for (int a = 0; a < 3; ++a) {
        index[a] = sorted[a]->LargestGapIndex(a + 1);
        // If the gap index is the last position there is no following marker to read, so the gap
        // counts as 0.
        gap[a] = index[a] < sorted[a]->GetSize() - 1
                     ? std::fabs(sorted[a]->AxisValue(index[a], a + 1) -
                                 sorted[a]->AxisValue(index[a] + 1, a + 1))
                     : 0.0f;
    }
    // Both comparisons are strict, so x or y is chosen only when it beats the other two;
    // everything else, ties included, falls to z.
    node->axis = gap[0] > gap[1] && gap[0] > gap[2] ? 1 : gap[0] < gap[1] && gap[1] > gap[2] ? 2 : 3;
    const int a = node->axis - 1;
    node->value = sorted[a]->AxisValue(index[a], node->axis) + gap[a] / 2.0f;
    CMarkerSet left[3] = {CMarkerSet(false), CMarkerSet(false), CMarkerSet(false)};
    CMarkerSet right[3] = {CMarkerSet(false), CMarkerSet(false), CMarkerSet(false)};
    left[a].AssignRange(sorted[a], 0, index[a] + 1);
    right[a].AssignRange(sorted[a], index[a] + 1, -1);
    for (int other = 0; other < 3; ++other) {
        // The other two lists are divided by which markers went left, not by comparing coordinates
        // with the split value. All three lists thus keep the same markers on each side, even
        // where coordinates are equal or NaN.
        if (other != a) CMarkerSet::SplitByMembership(*sorted[other], left[a], left[other], right[other]);
    }
    int rightCluster = cluster;
    const bool separating = radius <= gap[a] && !(ignoreVertical && node->axis == 2);
    if (separating) {
        // The right side takes its number before either side is descended into, so it precedes any
        // number handed out deeper on the left.
        rightCluster = ++clusterCount;
    } else {
        // Once a split does not separate, nothing below it should either. Without this, a 0.5 m
        // gap in x beneath an ignored 1.8 m vertical gap would still start a cluster at radius
        // 0.3.
        radius = 1000000.0f;
    }
    // Left must be built before right, because both draw from the same counter and the order fixes
    // the numbers.
    node->left = BuildReference(left[0], left[1], left[2], cluster, radius, ignoreVertical, clusterCount);
    node->right = BuildReference(right[0], right[1], right[2], rightCluster, radius, ignoreVertical, clusterCount);
    return node;
}

void ExpectSameShape(const ReferenceNode& expected, const MarkerNode& node, const std::string& path) {
    SCOPED_TRACE(path);
    // Leaves have axis 0, so a leaf facing an inner node stops here, before any child is
    // dereferenced. The path, such as rootLR, shows in the failure message where the shapes part.
    ASSERT_EQ(expected.axis, node.SplitAxis());
    EXPECT_EQ(expected.cluster, node.Cluster());
    // Compares marker addresses, so equal coordinates must also be ordered the same way in both
    // builds, not just give equal values.
    EXPECT_EQ(expected.leaf, node.LeafPoint());
    if (expected.leaf != nullptr) return;
    EXPECT_FLOAT_EQ(expected.value, node.SplitValue());
    ASSERT_NE(nullptr, node.Left());
    ASSERT_NE(nullptr, node.Right());
    ExpectSameShape(*expected.left, *node.Left(), path + "L");
    ExpectSameShape(*expected.right, *node.Right(), path + "R");
}

// Clouds of scattered, clustered, coincident and unplaced (NaN) markers, built
// one after another by one tree, give the first tree's shape and numbers each
// time: the kept storage of an earlier, larger or smaller build changes
// nothing.
TEST(CKDTree, ReusedTreeBuildsTheSameShapeAsThePlainBuild) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    // Declared outside the loops so that all fourteen builds go through the same object; a fresh
    // tree per round would not test reuse.
    MarkerTree tree;
    for (int size : {60, 1, 200, 2, 3, 37, 500}) {
        for (bool ignoreVertical : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (ignoreVertical ? " ignoring vertical" : ""));
            CMarkerSet frame;
            for (int i = 0; i < size; ++i) {
                const int k = kind(rng);
                CVector3 p(coordinate(rng), coordinate(rng) + 2.0f, coordinate(rng));
                // About one marker in ten lands on a shared point, one in ten has no valid x, and
                // one in ten is rounded to whole metres, which produces equal coordinates and tied
                // gaps.
                if (k == 0) p = CVector3(0.5f, 1.0f, 0.5f);
                if (k == 1) p.x = std::nanf("");
                if (k == 2) p = CVector3(std::round(p.x), std::round(p.y), std::round(p.z));
                frame.Add(new CMarker(i + 1, 0, 0, p));
            }
            // The views refer to the frame's own markers, which lets leaves be compared by
            // address. Each must be sorted on its axis before the reference build, which never
            // sorts for itself.
            CMarkerSet x(false), y(false), z(false);
            x.AssignView(frame);
            y.AssignView(frame);
            z.AssignView(frame);
            x.SortByAxis(1);
            y.SortByAxis(2);
            z.SortByAxis(3);
            // Starts at 1 because the root already holds cluster 1; each separating split adds
            // one.
            int expectedCount = 1;
            const auto expected = BuildReference(x, y, z, 1, 0.3f, ignoreVertical, expectedCount);

            tree.Build(frame, 0.3f, ignoreVertical);
            EXPECT_EQ(expectedCount, tree.ClusterCount());
            ASSERT_NE(nullptr, tree.Root());
            ExpectSameShape(*expected, *tree.Root(), "root");
        }
    }
}

}  // namespace
