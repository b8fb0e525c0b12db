#include "camera/modules/cObjectTracker2D.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using Predictive::cObjectTracker2D;

struct Obj {
    float x, y;
};

void RunFrame(cObjectTracker2D& t, const std::vector<Obj>& objects) {
    t.NextFrame();
    for (size_t i = 0; i < objects.size(); ++i)
        t.AddObject(objects[i].x, objects[i].y, 20, 10, 10, static_cast<int>(i));
    t.LinkFrames();
}

TEST(cObjectTracker2D, LinksWithinSixtyPixelsAndStartsIdsAtTwo) {
    cObjectTracker2D t;
    RunFrame(t, {{100, 100}, {400, 100}});
    EXPECT_EQ(t.Object(0)->id, 2);
    EXPECT_EQ(t.Object(1)->id, 3);
    // 59 px away still links; 60 px away does not.
    RunFrame(t, {{159, 100}, {460, 100}});
    EXPECT_EQ(t.Object(0)->id, 2);
    EXPECT_FLOAT_EQ(t.Object(0)->vx, 59);
    EXPECT_EQ(t.Object(1)->id, 4);
    // No coasting: the unmatched previous object is gone.
    EXPECT_EQ(t.ObjectCount(), 2);
}

TEST(cObjectTracker2D, NearerOfTwoCandidatesKeepsTheLink) {
    cObjectTracker2D t;
    RunFrame(t, {{100, 100}});
    RunFrame(t, {{130, 100}, {110, 100}});
    EXPECT_EQ(t.Object(1)->id, 2);
    EXPECT_EQ(t.Object(0)->id, 3);
}

TEST(cObjectTracker2D, MotionCounterCountsMovingAndRestingFrames) {
    cObjectTracker2D t;
    // Moving 5 px per frame: the smoothed velocity passes 0.1 at once.
    std::vector<int> counters;
    float x = 100;
    RunFrame(t, {{x, 100}});
    for (int f = 0; f < 3; ++f) {
        x += 5;
        RunFrame(t, {{x, 100}});
        counters.push_back(t.Object(0)->motion);
    }
    // Resting: the smoothed velocity decays but stays above 0.1 for a while,
    // then the counter turns to -1 and counts down.
    int firstRest = -1;
    for (int f = 0; f < 60; ++f) {
        RunFrame(t, {{x, 100}});
        if (t.Object(0)->motion < 0 && firstRest < 0) {
            firstRest = f;
            EXPECT_EQ(t.Object(0)->motion, -1);
        }
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 3}));
    ASSERT_GE(firstRest, 0);
    EXPECT_EQ(t.Object(0)->motion, -(60 - firstRest));
}

TEST(NextMotionCounter, FollowsTheMovingAndRestingRule) {
    struct Case {
        int counter;
        float sum;
        int expected;
    };
    const Case cases[] = {{-3, 0.2f, 1}, {0, 0.2f, 1}, {4, -0.2f, 5},
                          {3, 0.05f, -1}, {1, 0.0f, -1}, {0, 0.1f, -1}, {-2, 0.0f, -3}};
    for (const Case& c : cases)
        EXPECT_EQ(Predictive::NextMotionCounter(c.counter, c.sum), c.expected)
            << c.counter << " " << c.sum;
}

// The linking through the grid of cells gives the links, ids, velocities and
// motion counters of the linking over every previous object, frame after
// frame: dense clusters (objects that displace each other's matches, equal
// distances on a pixel lattice), sparse objects far apart, objects that come
// and go, and positions that are not finite.
TEST(cObjectTracker2D, IndexedLinkingMatchesThePlainLinking) {
    struct Scene {
        const char* name;
        float spread;    // pixels
        bool lattice;    // whole pixels: many equal distances
        bool nonFinite;  // a few objects at infinity or NaN
    };
    const Scene scenes[] = {{"dense", 150, false, false},
                            {"lattice", 200, true, false},
                            {"wide", 20000, false, false},
                            {"nonfinite", 400, false, true}};
    for (const Scene& scene : scenes) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(0, scene.spread), step(-25, 25), unit(0, 1);
        cObjectTracker2D indexed, plain;
        plain.SetIndexedLinking(false);
        std::vector<Obj> objects(300);
        for (Obj& o : objects) o = {place(random), place(random)};
        int linked = 0;
        for (int f = 0; f < 40; ++f) {
            for (Obj& o : objects) {
                o.x += step(random);
                o.y += step(random);
                if (unit(random) < 0.05f) o = {place(random), place(random)};
                if (scene.lattice) o = {std::round(o.x), std::round(o.y)};
            }
            std::vector<Obj> frame;
            for (const Obj& o : objects) {
                if (unit(random) < 0.9f) frame.push_back(o);
            }
            if (scene.nonFinite) {
                frame[3].x = std::numeric_limits<float>::infinity();
                frame[7].y = std::numeric_limits<float>::quiet_NaN();
                frame[11] = {-std::numeric_limits<float>::infinity(), 5};
            }
            RunFrame(indexed, frame);
            RunFrame(plain, frame);
            ASSERT_EQ(indexed.ObjectCount(), plain.ObjectCount());
            for (int i = 0; i < plain.ObjectCount(); ++i) {
                const auto& a = *indexed.Object(i);
                const auto& b = *plain.Object(i);
                ASSERT_EQ(a.id, b.id) << scene.name << " frame " << f << " object " << i;
                // Bit for bit (NaN velocities included).
                const auto fields = [](const cObjectTracker2D::Record& r) {
                    return std::vector<std::uint32_t>{
                        std::bit_cast<std::uint32_t>(r.vx),  std::bit_cast<std::uint32_t>(r.vy),
                        std::bit_cast<std::uint32_t>(r.svx), std::bit_cast<std::uint32_t>(r.svy),
                        std::uint32_t(r.motion),             std::uint32_t(r.linked),
                        std::uint32_t(r.tag)};
                };
                EXPECT_EQ(fields(a), fields(b)) << scene.name << " frame " << f << " object " << i;
                linked += f > 0 && a.vx != 0 ? 1 : 0;
            }
        }
        EXPECT_GT(linked, 40 * 100) << scene.name;
    }
}

}  // namespace
