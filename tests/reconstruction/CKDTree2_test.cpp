#include "reconstruction/CKDTree2.h"

#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Pt {
    float x, y;
    int label;
    int age;
};

// Points numbered 1, 2, ... in order, with their labels in the high 16 bits.
void Fill(C2DPointSet& set, const std::vector<Pt>& points) {
    set.RemoveAll();
    for (std::size_t i = 0; i < points.size(); ++i) {
        set.Add(new C2DPoint(int((points[i].label << 16) | int(i + 1)), points[i].x, points[i].y, points[i].age));
    }
}

TEST(CKDTree2, ASingleLabelledPointPassesItsLabelAnywhere) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    Fill(previous, {{100, 100, 7, 3}});
    Fill(next, {{600, 20, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(7, next[0]->Label());
    EXPECT_EQ(1, next[0]->ObjectNumber());
    EXPECT_EQ(4, next[0]->age);
}

TEST(CKDTree2, MovingPointsKeepTheirLabels) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    Fill(previous, {{100, 100, 1, 0}, {300, 120, 2, 5}, {200, 400, 3, 1}, {500, 300, 0, 0}});
    // Shuffled order, each moved a few pixels; a new point far away.
    Fill(next, {{203, 396, 9, 0}, {104, 101, 0, 0}, {296, 125, 0, 0}, {505, 298, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(3, next[0]->Label());  // a stale label of the new frame is replaced
    EXPECT_EQ(2, next[0]->age);
    EXPECT_EQ(1, next[1]->Label());
    EXPECT_EQ(2, next[2]->Label());
    EXPECT_EQ(6, next[2]->age);
    EXPECT_EQ(0, next[3]->Label());  // its predecessor had no label
}

TEST(CKDTree2, TwoNewPointsInOneRegionGetNoLabel) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    Fill(previous, {{100, 100, 1, 0}, {400, 100, 2, 0}});
    Fill(next, {{90, 100, 0, 0}, {110, 102, 0, 0}, {405, 99, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(0, next[0]->Label());
    EXPECT_EQ(0, next[1]->Label());
    EXPECT_EQ(2, next[2]->Label());
}

// Two labelled points 5 pixels apart with a tolerance of 9.6 (height 480): one
// new point between them takes neither label, in this frame or the next.
TEST(CKDTree2, CloseRivalsAreHeldBackForTwoFrames) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    Fill(previous, {{100, 100, 1, 0}, {105, 100, 2, 0}});
    tree.Build(previous);
    Fill(next, {{102, 100, 0, 0}});
    tree.Propagate(next, 480 * 0.02f);
    EXPECT_EQ(0, next[0]->Label());
    EXPECT_EQ(1, tree.HoldOff(1));
    EXPECT_EQ(1, tree.HoldOff(2));

    // Next frame: both labels are still blocked even where they would be clear.
    Fill(next, {{100, 100, 0, 0}, {140, 100, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(0, next[0]->Label());
    EXPECT_EQ(0, next[1]->Label());
    EXPECT_EQ(0, tree.HoldOff(1));

    // The frame after that carries them again.
    Fill(next, {{100, 100, 0, 0}, {140, 100, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(1, next[0]->Label());
    EXPECT_EQ(2, next[1]->Label());
}

TEST(CKDTree2, APointOnTheSplitGoesLeft) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    // Split on x at 100 + 40 / 2 = 120 (the wider gap).
    Fill(previous, {{100, 100, 1, 0}, {140, 110, 2, 0}});
    Fill(next, {{120, 105, 0, 0}});
    tree.Build(previous);
    tree.Propagate(next, 1.0f);
    EXPECT_EQ(1, next[0]->Label());
}

// An empty previous frame leaves no tree: labels are never carried from an
// older frame.
TEST(CKDTree2, AnEmptyBuildForgetsTheOlderTree) {
    CKDTree2 tree;
    C2DPointSet previous, empty, next;
    Fill(previous, {{100, 100, 4, 0}});
    tree.Build(previous);
    ASSERT_TRUE(tree.HasTree());
    tree.Build(empty);
    EXPECT_FALSE(tree.HasTree());
    Fill(next, {{101, 100, 4, 0}});
    tree.Propagate(next, 9.6f);
    EXPECT_EQ(0, next[0]->Label());
}

TEST(CKDTree2, ManyPointsAreTrackedOneToOne) {
    CKDTree2 tree;
    C2DPointSet previous, next;
    std::vector<Pt> before, after;
    for (int i = 0; i < 254; ++i) {
        const float x = float(10 + (i % 16) * 70), y = float(10 + (i / 16) * 60);
        before.push_back({x, y, i + 1, 0});
        after.push_back({x + 3, y - 2, 0, 0});
    }
    Fill(previous, before);
    Fill(next, after);
    tree.Build(previous);
    tree.Propagate(next, 20.0f);
    for (int i = 0; i < 254; ++i) EXPECT_EQ(i + 1, next[i]->Label()) << i;
}

// The tree against its plain form (one sort per level, both lists divided at
// every node): the same nodes, bit for bit, and the same labels, ages and
// hold-off counters over a run of frames.
namespace plain_form {

struct ReferenceBuildScope {
    explicit ReferenceBuildScope(bool on) { CKDTree2::SetReferenceBuild(on); }
    ~ReferenceBuildScope() { CKDTree2::SetReferenceBuild(false); }
};

using Points = std::vector<std::pair<float, float>>;

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

void ExpectSameNodes(const CNode2* a, const CNode2* b, const std::string& path) {
    ASSERT_EQ(a == nullptr, b == nullptr) << path;
    if (a == nullptr) return;
    ASSERT_EQ(a->leaf, b->leaf) << path;
    ASSERT_EQ(a->axis, b->axis) << path;
    ASSERT_EQ(Bits(a->split), Bits(b->split)) << path;
    ASSERT_EQ(Bits(a->gap), Bits(b->gap)) << path;
    if (a->leaf) {
        ASSERT_EQ(a->point.id, b->point.id) << path;
        ASSERT_EQ(Bits(a->point.x), Bits(b->point.x)) << path;
        ASSERT_EQ(Bits(a->point.y), Bits(b->point.y)) << path;
        ASSERT_EQ(a->point.age, b->point.age) << path;
    }
    ExpectSameNodes(a->left, b->left, path + "L");
    ExpectSameNodes(a->right, b->right, path + "R");
}

// A set of 2D points numbered 1, 2, ... with no label.
void Load(C2DPointSet& set, const Points& points) {
    set.RemoveAll();
    for (std::size_t i = 0; i < points.size(); ++i) {
        set.Add(new C2DPoint(int(i + 1), points[i].first, points[i].second, 0));
    }
}

// As the point cloud does after a frame: every point without a label gets a
// new one (a few stay unlabelled), so the next frame has labels to carry.
void Relabel(C2DPointSet& set, int& nextLabel) {
    for (int i = 0; i < set.GetSize(); ++i) {
        if (set[i]->Label() != 0 || i % 7 == 3) continue;
        set[i]->SetLabel(nextLabel);
        nextLabel = nextLabel % 60000 + 1;
    }
}

void Copy(const C2DPointSet& from, C2DPointSet& to) {
    to.RemoveAll();
    for (int i = 0; i < from.GetSize(); ++i) to.Add(new C2DPoint(*from[i]));
}

// Runs the frames through a tree in each form (the first frame only as the
// previous points) and compares them after every build and propagation.
void ExpectSameRun(const std::vector<Points>& frames, float tolerance, const std::string& name) {
    CKDTree2 fast, plain;
    C2DPointSet previousFast, previousPlain, nextFast, nextPlain;
    int nextLabel = 1;
    Load(previousFast, frames[0]);
    Relabel(previousFast, nextLabel);
    Copy(previousFast, previousPlain);
    for (std::size_t f = 1; f < frames.size(); ++f) {
        const std::string where = name + " frame " + std::to_string(f);
        {
            ReferenceBuildScope scope(false);
            fast.Build(previousFast);
        }
        {
            ReferenceBuildScope scope(true);
            plain.Build(previousPlain);
        }
        ASSERT_EQ(fast.HasTree(), plain.HasTree()) << where;
        ExpectSameNodes(fast.Root(), plain.Root(), where + " node ");
        Load(nextFast, frames[f]);
        Load(nextPlain, frames[f]);
        {
            ReferenceBuildScope scope(false);
            fast.Propagate(nextFast, tolerance);
        }
        {
            ReferenceBuildScope scope(true);
            plain.Propagate(nextPlain, tolerance);
        }
        for (int i = 0; i < nextFast.GetSize(); ++i) {
            ASSERT_EQ(nextPlain[i]->id, nextFast[i]->id) << where << " point " << i;
            ASSERT_EQ(nextPlain[i]->age, nextFast[i]->age) << where << " point " << i;
        }
        for (int label = 0; label <= 60001; ++label) {
            ASSERT_EQ(plain.HoldOff(label), fast.HoldOff(label)) << where << " label " << label;
        }
        Relabel(nextFast, nextLabel);
        Copy(nextFast, previousFast);
        Copy(nextFast, previousPlain);
    }
}

// Each frame the previous one moved a little (some points more than others),
// with a point dropped and one added now and then, in a shuffled order.
std::vector<Points> Moving(Points first, int frames, float step, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> move(-step, step);
    std::vector<Points> run{first};
    for (int f = 1; f < frames; ++f) {
        Points next = run.back();
        for (auto& p : next) {
            p.first += move(random);
            p.second += move(random);
        }
        if (next.size() > 2 && f % 3 == 0) next.erase(next.begin() + std::ptrdiff_t(random() % next.size()));
        if (f % 4 == 1) next.push_back({std::abs(move(random)) * 100, std::abs(move(random)) * 80});
        std::shuffle(next.begin(), next.end(), random);
        run.push_back(next);
    }
    return run;
}

// In [low, low + width) x [low, low + height).
Points Uniform(int count, float width, float height, std::uint32_t seed, float low = 0.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(low, low + width), y(low, low + height);
    Points points;
    for (int i = 0; i < count; ++i) points.push_back({x(random), y(random)});
    return points;
}

// Whole pixels in a small square: many equal coordinates and duplicates.
Points Grid(int count, int side, std::uint32_t seed) {
    std::mt19937 random(seed);
    Points points;
    for (int i = 0; i < count; ++i) points.push_back({float(random() % side), float(random() % side)});
    return points;
}

TEST(CKDTree2PlainForm, RandomAndDegenerateSetsGiveTheSameTreesAndLabels) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Points peel;  // gaps that shrink away from one end: the widest gap peels one point at a time
    for (int i = 0; i < 60; ++i) peel.push_back({float(1 << (i % 20)) * 0.01f, float(i * i)});
    const struct {
        const char* name;
        std::vector<Points> frames;
        float tolerance;
    } cases[] = {
        {"uniform", Moving(Uniform(100, 640, 480, 1), 12, 3, 2), 9.6f},
        {"uniform, wide moves", Moving(Uniform(254, 1280, 1024, 3), 8, 30, 4), 20.5f},
        {"equal coordinates", Moving(Grid(80, 12, 5), 10, 0, 6), 1.5f},
        {"duplicates, moving", Moving(Grid(50, 5, 7), 10, 1, 8), 2.0f},
        {"all in one place", {Points(9, {3.5f, 7.25f}), Points(4, {3.5f, 7.25f}), Points(1, {3.5f, 7.25f})}, 1.0f},
        {"peeling", Moving(peel, 6, 0.001f, 9), 0.5f},
        {"empty and one point",
         {Points{{5, 5}}, Points{}, Points{{6, 5}}, Points{{6, 5}}, Points{}, Points{{1, 1}, {2, 2}}, Points{}},
         9.6f},
        {"signed zeros",
         {Points{{0.0f, -0.0f}, {-0.0f, 0.0f}, {1, 1}, {-0.0f, 2}, {-1, -0.0f}},
          Points{{-0.0f, 0.0f}, {0.0f, 2}, {1, 1}}, Points{{0.0f, 0.0f}, {-0.0f, -0.0f}}},
         0.5f},
        {"negative and large coordinates", Moving(Uniform(90, 3e6f, 2e6f, 12, -1.5e6f), 5, 1e4f, 13), 9.6f},
        {"two points", {Points{{5, 5}, {5, 9}}, Points{{5, 6}}, Points{{5, 6}, {5, 8}}, Points{{5, 7}}}, 9.6f},
        {"more points than the node pool", Moving(Uniform(700, 2000, 2000, 10), 4, 2, 11), 4.0f},
        {"not finite", {Points{{1, 1}, {inf, 2}, {3, nan}, {4, 4}}, Points{{1, 1}, {4, 4}, {2, 3}},
                        Points{{nan, 1}, {1, 1}}, Points{{1, 1}, {-inf, 4}}, Points{{1, 2}}},
         2.0f},
    };
    for (const auto& c : cases) ExpectSameRun(c.frames, c.tolerance, c.name);
}

// Every camera's frames of a moving synthetic scene, and the same with noise,
// extra objects and shuffled reports.
TEST(CKDTree2PlainForm, SyntheticSceneFramesGiveTheSameTreesAndLabels) {
    SyntheticScene::Scene scene(17);
    scene.AddCameraRing(8, 5.0, 2.8, {0, 1, 0});
    scene.AddRandomMarkers(100, {0, 1, 0}, {1.5, 1.0, 1.5}, 0.03);
    SyntheticScene::FrameOptions noisy;
    noisy.noise_px = 0.3;
    noisy.distractors = 5;
    noisy.shuffle = true;
    for (const auto& options : {SyntheticScene::FrameOptions{}, noisy}) {
        std::vector<std::vector<Points>> perCamera(scene.Cameras().size());
        for (int f = 0; f < 10; ++f) {
            const auto frame = scene.Frame(f, options);
            for (std::size_t c = 0; c < frame.size(); ++c) {
                Points points;
                for (const auto& object : frame[c].objects) points.push_back({float(object.x), float(object.y)});
                perCamera[c].push_back(points);
            }
        }
        for (std::size_t c = 0; c < perCamera.size(); ++c) {
            ExpectSameRun(perCamera[c], 9.6f, "camera " + std::to_string(c));
        }
    }
}

// A tree built ahead (Prebuild) stands for the tree of the labelled points
// only while they are still the same points, field for field and bit for bit,
// in the same order; it is used once; any later Build drops it.
TEST(CKDTree2PlainForm, APrebuiltTreeIsUsedOnlyForTheSamePointsOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Points base = Uniform(40, 640, 480, 21);
    const struct {
        const char* name;
        void (*change)(C2DPointSet&);
        bool same;
    } cases[] = {
        {"unchanged", [](C2DPointSet&) {}, true},
        {"a label", [](C2DPointSet& s) { s[3]->SetLabel(77); }, false},
        {"an age", [](C2DPointSet& s) { s[5]->age += 1; }, false},
        {"an area", [](C2DPointSet& s) { s[7]->area = 3.0f; }, false},
        {"x by one step", [](C2DPointSet& s) { s[9]->x = std::nextafter(s[9]->x, 1e9f); }, false},
        {"y to -0", [](C2DPointSet& s) { s[0]->y = -0.0f; }, false},
        {"two points swapped", [](C2DPointSet& s) { std::swap(*s[1], *s[2]); }, false},
        {"one point fewer", [](C2DPointSet& s) { s.SetSize(s.GetSize() - 1); }, false},
    };
    for (const auto& c : cases) {
        C2DPointSet previous, copy;
        Load(previous, base);
        int nextLabel = 1;
        Relabel(previous, nextLabel);
        CKDTree2 ahead, plain;
        ahead.Prebuild(previous);
        c.change(previous);
        EXPECT_EQ(c.same, ahead.UsePrebuilt(previous)) << c.name;
        EXPECT_FALSE(ahead.UsePrebuilt(previous)) << c.name << ": used once";
        plain.Build(previous);
        if (c.same) ExpectSameNodes(ahead.Root(), plain.Root(), std::string(c.name) + " node ");
    }
    // A NaN built ahead is the same NaN; a plain Build after a Prebuild drops it.
    C2DPointSet odd;
    Load(odd, {{nan, 1}, {2, 2}, {3, 1}});
    CKDTree2 tree;
    tree.Prebuild(odd);
    EXPECT_TRUE(tree.UsePrebuilt(odd));
    tree.Prebuild(odd);
    tree.Build(odd);
    EXPECT_FALSE(tree.UsePrebuilt(odd));
    // An empty set built ahead: no tree, as Build leaves.
    C2DPointSet empty;
    tree.Prebuild(empty);
    EXPECT_TRUE(tree.UsePrebuilt(empty));
    EXPECT_FALSE(tree.HasTree());
}

}  // namespace plain_form

}  // namespace
