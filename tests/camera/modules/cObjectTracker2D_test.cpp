#include "camera/modules/cObjectTracker2D.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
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

// The records of the two trackers' current frames, field by field and bit for
// bit (NaN velocities included); the number of records linked to a previous
// one (a displacement that is not 0).
int ExpectSameRecords(const cObjectTracker2D& indexed, const cObjectTracker2D& plain, const std::string& where) {
    EXPECT_EQ(indexed.ObjectCount(), plain.ObjectCount()) << where;
    if (indexed.ObjectCount() != plain.ObjectCount()) return 0;
    const auto fields = [](const cObjectTracker2D::Record& r) {
        return std::vector<std::uint32_t>{
            std::uint32_t(r.id),                 std::bit_cast<std::uint32_t>(r.vx),
            std::bit_cast<std::uint32_t>(r.vy),  std::bit_cast<std::uint32_t>(r.svx),
            std::bit_cast<std::uint32_t>(r.svy), std::uint32_t(r.motion),
            std::uint32_t(r.linked),             std::uint32_t(r.tag)};
    };
    int linked = 0;
    for (int i = 0; i < plain.ObjectCount(); ++i) {
        const auto& a = *indexed.Object(i);
        EXPECT_EQ(fields(a), fields(*plain.Object(i))) << where << " object " << i;
        linked += a.vx != 0 || a.vy != 0 ? 1 : 0;
    }
    return linked;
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
            linked += ExpectSameRecords(indexed, plain, std::string(scene.name) + " frame " + std::to_string(f));
            if (HasFailure()) return;
        }
        EXPECT_GT(linked, 40 * 100) << scene.name;
    }
}

// The same on object streams made for the shortcuts of the cells: objects at
// rest (a distance of 0, so that a record settles within its own cell), pairs
// at one position and rings of objects at one distance about another (equal
// distances, across the sides of cells), objects on the sides of the cells,
// objects displaced by exactly the window or just inside it, a crowd of 500
// in one window, and frames that empty and fill again.
TEST(cObjectTracker2D, IndexedLinkingMatchesThePlainLinkingAtTiesAndLimits) {
    struct Scene {
        const char* name;
        std::vector<Obj> (*frame)(int f, std::mt19937& random);
    };
    const Scene scenes[] = {
        {"resting and slow",
         [](int f, std::mt19937& random) {
             // A hundred objects in about a hundred pixels, as the
             // reconstruction engine's rays give them: most at rest, some
             // creeping, a few coming and going.
             std::uniform_real_distribution<float> unit(0, 1);
             std::vector<Obj> objects;
             for (int i = 0; i < 100; ++i) {
                 const float x = -57 + 1.15f * float((i * 37) % 100), y = -46 + 0.92f * float((i * 61) % 100);
                 const float creep = i % 3 == 0 ? 0.3f * float(f) : 0;
                 if (i % 17 == f % 17 && unit(random) < 0.5f) continue;
                 objects.push_back({x + creep, y - 0.5f * creep});
             }
             return objects;
         }},
        {"equal distances",
         [](int f, std::mt19937& random) {
             // Pairs at one position, and rings of four and eight at one
             // distance about a centre, on whole and half pixels so that the
             // distances are exact; shifted by whole pixels now and then.
             std::uniform_int_distribution<int> shift(-2, 2);
             std::vector<Obj> objects;
             const float s = float(f % 4 == 3 ? shift(random) : 0);
             for (int k = 0; k < 6; ++k) {
                 const float cx = 20.0f * float(k) + s, cy = 16.0f * float(k % 3) + (f % 2 ? 0.5f : 0.0f);
                 objects.push_back({cx, cy});
                 objects.push_back({cx, cy});
                 for (const Obj d : {Obj{3, 0}, Obj{-3, 0}, Obj{0, 3}, Obj{0, -3}, Obj{3, 4}, Obj{-4, 3}, Obj{4, -3},
                                     Obj{-3, -4}})
                     objects.push_back({cx + d.x + (f % 3 == 1 ? 1.5f : 0.0f), cy + d.y});
             }
             return objects;
         }},
        {"sides of cells",
         [](int f, std::mt19937& random) {
             // A lattice of 16 pixels (the smallest cell), its origin the
             // lowest object, with objects on and a hair beside the lines.
             std::uniform_int_distribution<int> pick(0, 3);
             const float hair[] = {0, 1e-3f, -1e-3f, 0.5f};
             std::vector<Obj> objects{{0, 0}};
             for (int i = 1; i < 120; ++i) {
                 const float x = 16.0f * float(i % 12), y = 16.0f * float(i / 12);
                 objects.push_back({x + hair[pick(random)], y + hair[pick(random)] + (f % 5 == 4 ? 8.0f : 0.0f)});
             }
             return objects;
         }},
        {"ties across the sides",
         [](int f, std::mt19937&) {
             // Even frames: objects on the lines of a lattice of 16 pixels (the
             // smallest cell; the first object fixes the origin), each with a
             // partner 6 pixels below it on one axis. Odd frames: objects
             // halfway between, 3 pixels from both: the one on the line, in
             // the next cell and first by index, must win the tie. Each pair
             // of frames lies far from the last, so that all start at rest.
             const float base = 1000.0f * float(f / 2);
             std::vector<Obj> objects;
             if (f % 2 == 0) objects.push_back({base, base});
             for (int k = 1; k <= 5; ++k) {
                 const float line = 16.0f * float(k);
                 if (f % 2 == 0) {
                     objects.push_back({base + line, base + 8});
                     objects.push_back({base + 8 + 32, base + line});
                 }
             }
             for (int k = 1; k <= 5; ++k) {
                 const float line = 16.0f * float(k);
                 if (f % 2 == 0) {
                     objects.push_back({base + line - 6, base + 8});
                     objects.push_back({base + 8 + 32, base + line - 6});
                 } else {
                     objects.push_back({base + line - 3, base + 8});
                     objects.push_back({base + 8 + 32, base + line - 3});
                 }
             }
             return objects;
         }},
        {"window limits",
         [](int f, std::mt19937&) {
             // Objects that jump by exactly the window (never linked), just
             // inside it, or farther than a cell, in turns.
             const float jumps[] = {60, 59.99f, 59.5f, 40, 60.01f, 20};
             std::vector<Obj> objects;
             for (int i = 0; i < 30; ++i) {
                 const float jump = (f + i) % 2 ? jumps[i % 6] : 0;
                 objects.push_back({200.0f * float(i % 6) + (i % 2 ? jump : 0), 200.0f * float(i / 6) + (i % 2 ? 0 : jump)});
             }
             return objects;
         }},
        {"crowd",
         [](int, std::mt19937& random) {
             // 500 objects (the most a grid takes is 512) in one window,
             // jumping: matches displace each other over many passes.
             std::uniform_real_distribution<float> place(0, 50);
             std::vector<Obj> objects(500);
             for (Obj& o : objects) o = {place(random), place(random)};
             return objects;
         }},
        {"emptying",
         [](int f, std::mt19937& random) {
             // Empty frames, one object, then many again.
             std::uniform_real_distribution<float> place(0, 300);
             const int counts[] = {0, 1, 1, 0, 0, 40, 1, 40};
             std::vector<Obj> objects(static_cast<std::size_t>(counts[f % 8]));
             for (Obj& o : objects) o = {place(random), std::round(place(random))};
             return objects;
         }},
    };
    for (const Scene& scene : scenes) {
        std::mt19937 random(11);
        cObjectTracker2D indexed, plain;
        plain.SetIndexedLinking(false);
        int linked = 0, frames = 0;
        for (int f = 0; f < 48; ++f) {
            const std::vector<Obj> objects = scene.frame(f, random);
            RunFrame(indexed, objects);
            RunFrame(plain, objects);
            linked += ExpectSameRecords(indexed, plain, std::string(scene.name) + " frame " + std::to_string(f));
            frames += indexed.ObjectCount() > 0 ? 1 : 0;
            if (HasFailure()) return;
        }
        EXPECT_GT(frames, 24) << scene.name;
        EXPECT_GT(linked, 0) << scene.name;
    }
}

}  // namespace
