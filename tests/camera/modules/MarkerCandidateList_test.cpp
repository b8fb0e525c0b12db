/*
 * Feeds hand-made objects to the candidate list and checks which ones it admits, how many it
 * holds, how it follows them over time and how it works with a selector. The frame loops call
 * NextFrame, then AddObject for each object, then Select; after that the candidates carry
 * trajectory ids, velocities and motion counts, and the selector has seen the frame. The list owns
 * its selector, so the tests keep a raw pointer to look inside it.
 */
#include "camera/modules/MarkerCandidateList.h"

#include "camera/modules/cTrefoilSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using CameraLibrary::MarkerCandidateList;

TEST(MarkerCandidateList, FiltersObjectsAndReturnsTheLastTest) {
    struct Case {
        const char* name;
        float area;
        int width, height;
        float result;  // NaN: the fill ratio computed in the case
        bool kept;
    };
    // The fill ratio is the area over that of the ellipse inscribed in the box, width x height x
    // pi / 4: for 8 x 8 this is 50 / 50.27, about 0.995.
    const float fill = static_cast<float>(50.0 / (8 * 8 * std::numbers::pi / 4));
    // An area out of range returns the limit it broke (6 or 2000), a side of 17 returns the box
    // product 17 x 4 = 68, and objects that reach the fill test return their ratio. The sparse one
    // gives 10 / 78.54, about 0.127, and is refused for that alone.
    const Case cases[] = {
        {"too small", 5.9f, 3, 3, 6.0f, false},
        {"smallest", 6.0f, 3, 3, static_cast<float>(6.0 / (9 * std::numbers::pi / 4)), true},
        {"too large", 2000.5f, 50, 50, 2000.0f, false},
        {"too wide", 50.0f, 17, 4, 68.0f, false},
        {"too tall", 50.0f, 4, 17, 68.0f, false},
        {"just wide enough", 50.0f, 16, 4, static_cast<float>(50 / (64 * std::numbers::pi / 4)),
         true},
        {"round", 50.0f, 8, 8, fill, true},
        {"too sparse", 10.0f, 10, 10, static_cast<float>(10 / (100 * std::numbers::pi / 4)),
         false},
        // A 1 x 1 box is sized from the area: 2 * int(sqrt(50 / 3.1415)) = 6.
        {"point box", 50.0f, 1, 1, static_cast<float>(50 / (36 * std::numbers::pi / 4)), true},
        {"empty box", 50.0f, 0, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkerCandidateList list;
        list.NextFrame();
        EXPECT_NEAR(list.AddObject(10, 20, c.area, c.width, c.height), c.result, 1e-6);
        ASSERT_EQ(list.CurrentFrame().count, c.kept ? 1 : 0);
        if (c.name == std::string("point box")) {
            EXPECT_EQ(list.CurrentFrame().candidates[0].width, 6);
            EXPECT_EQ(list.CurrentFrame().candidates[0].height, 6);
        }
    }
}

TEST(MarkerCandidateList, HoldsAtMost256CandidatesPerFrame) {
    MarkerCandidateList list;
    // Each object passes the filter, so only the cap holds the count down: the last 44 of the 300
    // are dropped.
    for (int i = 0; i < 300; ++i) list.AddObject(static_cast<float>(i), 0, 50, 8, 8);
    EXPECT_EQ(list.CurrentFrame().count, 256);
    list.AddCandidate(1, 1, 1, 100, 1);
    EXPECT_EQ(list.CurrentFrame().count, 256);
    list.NextFrame();
    EXPECT_EQ(list.CurrentFrame().count, 0);
    list.AddCandidate(1, 1, 1, 100, 1);  // unfiltered
    EXPECT_EQ(list.CurrentFrame().count, 1);
}

TEST(MarkerCandidateList, LinksCandidatesFromFrameToFrame) {
    MarkerCandidateList list;
    // Two objects moving 3 pixels a frame; a third appears in frame 5.
    for (int frame = 0; frame < 12; ++frame) {
        list.NextFrame();
        list.AddObject(100.0f + 3 * frame, 100, 50, 8, 8);
        list.AddObject(300, 200.0f - 3 * frame, 50, 8, 8);
        if (frame >= 5) list.AddObject(500, 400, 50, 8, 8);
        list.Select();
        const auto& f = list.CurrentFrame();
        EXPECT_EQ(f.candidates[0].id, 2) << "the first trajectory id is 2";
        EXPECT_EQ(f.candidates[1].id, 3);
        if (frame >= 5) {
            EXPECT_EQ(f.candidates[2].id, 4);
        }
        // Frame 0 has no predecessor, so velocity is checked from frame 1 on. The motion count of
        // a moving object rises by one a frame.
        if (frame > 0) {
            EXPECT_EQ(f.candidates[0].vx, 3.0f);
            EXPECT_EQ(f.candidates[1].vy, -3.0f);
            EXPECT_EQ(f.candidates[0].motion, frame);
        }
        if (frame > 5) {
            // An object at rest counts downwards, starting with the frame after its first: in
            // frame 11 the third one has -6.
            EXPECT_EQ(f.candidates[2].motion, -(frame - 5));
        }
    }
}

// Three markers circle; from frame 50 a fourth object circles too. When one
// marker stops
// (a marker stuck to the background, in effect), the clip selector gives it up
// after 200 frames at rest and takes the moving fourth object instead.
TEST(MarkerCandidateList, AClipMarkerAtRestTooLongIsReplaced) {
    MarkerCandidateList list;
    auto selector = std::make_unique<Core::cTrefoilSelector>();
    // The list takes ownership below, so this pointer is valid only as long as the list lives.
    Core::cTrefoilSelector* clip = selector.get();
    list.SetSelector(std::move(selector));

    const float centres[4][2] = {{200, 100}, {150, 200}, {250, 200}, {450, 300}};
    int replacedAt = -1;
    int stoppedId = -1;
    for (int frame = 0; frame < 400; ++frame) {
        list.NextFrame();
        const double angle = frame * 0.1;
        for (int i = 0; i < (frame < 50 ? 3 : 4); ++i) {
            // Marker 1 stops after frame 100.
            const double a = i == 1 && frame > 100 ? 100 * 0.1 : angle + i;
            // A moving object circles with radius 10 at 0.1 radians a frame, which is about 1
            // pixel a frame.
            list.AddObject(centres[i][0] + 10 * static_cast<float>(std::cos(a)),
                           centres[i][1] + 10 * static_cast<float>(std::sin(a)), 50, 8, 8);
        }
        list.Select();
        if (frame == 100) {
            ASSERT_EQ(clip->SelectedCount(), 3);
            stoppedId = list.CurrentFrame().candidates[1].id;
            bool selected = false;
            for (int i = 0; i < 3; ++i) selected |= clip->Selected(i)->id == stoppedId;
            ASSERT_TRUE(selected) << "the marker to stop is one of the clip's";
        }
        if (frame > 100 && replacedAt < 0) {
            bool stillSelected = false;
            for (int i = 0; i < clip->SelectedCount(); ++i)
                stillSelected |= clip->Selected(i)->id == stoppedId;
            // Keeps the first frame without the stopped marker. If it is never given up, the value
            // stays -1 and fails the lower bound below.
            if (!stillSelected) replacedAt = frame;
        }
    }
    // The smoothed velocity decays for a few dozen frames before the object
    // counts as at rest; then 201 frames at rest.
    EXPECT_GT(replacedAt, 100 + 200);
    EXPECT_LT(replacedAt, 100 + 200 + 80);
    // Merely losing the marker would also set replacedAt; the full count shows that another object
    // took its place.
    EXPECT_EQ(clip->SelectedCount(), 3);
}

TEST(MarkerCandidateList, DeletingTheListDeletesItsSelector) {
    // The counter lives outside the selector, so it can still be read once the selector is
    // destroyed. The field seen stays -1 until Select is called.
    struct CountingSelector : Core::cMarkerSelector {
        explicit CountingSelector(int* alive) : alive(alive) { ++*alive; }
        ~CountingSelector() override { --*alive; }
        void Select(const CameraLibrary::MarkerCandidateFrame& frame) override { seen = frame.count; }
        int* alive;
        int seen = -1;
    };
    int alive = 0;
    {
        MarkerCandidateList list;
        auto selector = std::make_unique<CountingSelector>(&alive);
        CountingSelector* raw = selector.get();
        list.SetSelector(std::move(selector));
        list.AddObject(1, 1, 50, 8, 8);
        list.Select();
        EXPECT_EQ(raw->seen, 1);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
