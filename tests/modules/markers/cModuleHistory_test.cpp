/*
 * Tests the marker history: trails of past positions, one per marker label, that grow with each
 * frame's records and are drawn fading with age. Most tests feed frames straight to UpdateTrails
 * and inspect the copies that CopyTrails hands out; others go through OnFrame, which also obeys
 * the core's settings. One test copies while a second thread writes, and the last two draw the
 * trails, through OpenGL directly and through the 3D engine, and check single pixels. Positions
 * usually encode the frame number, so a stored x tells which frame it came from.
 */
#include "modules/markers/cModuleHistory.h"

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "render/CDXEngine.h"
#include "render/CRenderable.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/gl/GLContextFixture.h"
#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Fennick::cModuleHistory;

const TarvexTest::AppTestEnvironment kEnvironment;

// The label ends up as the record's ID, which is what trails are matched by.
cFrameMarker At(float x, float y, int label) { return cFrameMarker(x, y, 0.0f, label, 0.01f); }

std::vector<cModuleHistory::TrailCopy> Copy(const cModuleHistory& module) {
    std::vector<cModuleHistory::TrailCopy> trails;
    module.CopyTrails(trails);
    return trails;
}

// The result points into the given vector, so it is valid only as long as that vector; a temporary
// copy will do just for a comparison with nullptr.
const cModuleHistory::TrailCopy* TrailOf(const std::vector<cModuleHistory::TrailCopy>& trails, int label) {
    for (const auto& trail : trails)
        if (trail.label == label) return &trail;
    return nullptr;
}

TEST(cModuleHistory, ATrailKeepsTheLatest250PositionsNewestFirst) {
    cModuleHistory module;
    for (int frame = 0; frame < 300; ++frame) {
        // With x equal to the frame number, 300 frames must leave x = 299 at the front and x = 50
        // at index 249.
        const cFrameMarker record = At(static_cast<float>(frame), 0.0f, 5);
        module.UpdateTrails(&record, 1);
    }
    const auto trails = Copy(module);
    ASSERT_EQ(trails.size(), 1u);
    ASSERT_EQ(trails[0].newestFirst.size(), 250u);
    for (int j = 0; j < 250; ++j) EXPECT_EQ(trails[0].newestFirst[static_cast<std::size_t>(j)].x, 299.0f - j);
}

// Frames of label sets, and the trails (label: stored count) after the last.
struct TrailCase {
    std::string name;
    // One inner list per frame; an empty list is a frame without markers.
    std::vector<std::vector<int>> frames;
    std::vector<std::pair<int, int>> trails;
};

class TrailUpdates : public ::testing::TestWithParam<TrailCase> {};

TEST_P(TrailUpdates, EndStartAndExtendTrailsByLabel) {
    cModuleHistory module;
    for (const std::vector<int>& labels : GetParam().frames) {
        std::vector<cFrameMarker> records;
        for (int label : labels) records.push_back(At(static_cast<float>(label), 0.0f, label));
        // For an empty frame the count is 0 and data() may be null, so the update must not read
        // the records.
        module.UpdateTrails(records.data(), static_cast<int>(records.size()));
    }
    const auto trails = Copy(module);
    // Equal sizes, together with the lookups below, rule out trails the case does not list.
    EXPECT_EQ(trails.size(), GetParam().trails.size());
    for (const auto& [label, count] : GetParam().trails) {
        const auto* trail = TrailOf(trails, label);
        ASSERT_NE(trail, nullptr) << label;
        EXPECT_EQ(static_cast<int>(trail->newestFirst.size()), count) << label;
        for (const cFrameMarker& m : trail->newestFirst) EXPECT_EQ(m.ID, label);
    }
}

// Label 0 means unlabelled and gets no trail. A single missed frame ends a trail: in
// AMarkerThatComesBackStartsAfresh label 1 is absent from the third frame, so the fourth starts it
// again with 1 position, while label 2, present in all four, has 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailUpdates,
    ::testing::Values(
        TrailCase{"UnlabelledMarkersGetNoTrail", {{0, 3}, {0, 3}, {0}}, {}},
        TrailCase{"LabelZeroBesideALabelledOne", {{0, 3}, {0, 3}}, {{3, 2}}},
        TrailCase{"TwoVanishingInOneFrameIncludingTheLast", {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 3}}, {{1, 3}, {3, 3}}},
        TrailCase{"TheFirstAndTheLastVanish", {{1, 2, 3}, {2}}, {{2, 2}}},
        TrailCase{"AMarkerThatComesBackStartsAfresh", {{1, 2}, {1, 2}, {2}, {1, 2}}, {{1, 1}, {2, 4}}},
        TrailCase{"AnEmptyFrameEndsEveryTrail", {{1, 2}, {}}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(cModuleHistory, At512TrailsFurtherLabelsWaitForAFreePlace) {
    cModuleHistory module;
    std::vector<cFrameMarker> records;
    // Labels 1 to 513 are one more than the places, and 513 comes last, so it is the one left out.
    for (int label = 1; label <= 513; ++label) records.push_back(At(0.0f, 0.0f, label));
    module.UpdateTrails(records.data(), 513);
    EXPECT_EQ(module.TrailCount(), 512);
    EXPECT_EQ(TrailOf(Copy(module), 513), nullptr);

    // Label 1 goes missing: its place is free for 513 in the same frame.
    module.UpdateTrails(records.data() + 1, 512);
    const auto trails = Copy(module);
    EXPECT_EQ(trails.size(), 512u);
    EXPECT_EQ(TrailOf(trails, 1), nullptr);
    ASSERT_NE(TrailOf(trails, 513), nullptr);
    // Label 513 got its place only in the second frame, so it has one position; label 2 was in
    // both and has two.
    EXPECT_EQ(TrailOf(trails, 513)->newestFirst.size(), 1u);
    EXPECT_EQ(TrailOf(trails, 2)->newestFirst.size(), 2u);
}

// The frame hook follows the core's "Marker History" and "Selected History
// Only" settings.
class HistoryOnACore : public ::testing::Test {
protected:
    // Settings are reset after taking the core and again before releasing it, so values set by one
    // test do not carry into the next.
    void SetUp() override {
        core.reset(cAppCore::Instance());
        ResetSettings();
    }
    void TearDown() override {
        ResetSettings();
        core.reset();
    }
    void ResetSettings() {
        // Assigns defaults through a reference to the values type, so just that part of the
        // settings object is overwritten.
        static_cast<cDisplayValues&>(core->DisplaySettings()) = cDisplayValues{};
        static_cast<cApplicationValues&>(core->ApplicationSettings()) = cApplicationValues{};
    }

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core;
};

TEST_F(HistoryOnACore, SwitchingMarkerHistoryOffEmptiesTheTrailsAndOnStartsNewOnes) {
    // ShowMarkerHistory is not set here: the first three frames rely on its default being on.
    core->DisplaySettings().SelectedHistoryOnly = 0;
    cModuleHistory module;
    cFrameMarkerList markers{At(0, 0, 4), At(1, 0, 6)};
    for (int frame = 0; frame < 3; ++frame) module.OnFrame(frame / 100.0, frame, markers);
    EXPECT_EQ(module.TrailCount(), 2);

    core->DisplaySettings().ShowMarkerHistory = 0;
    module.OnFrame(0.03, 3, markers);
    EXPECT_EQ(module.TrailCount(), 0);
    EXPECT_EQ(module.ProcessingTime(), 0.0);

    core->DisplaySettings().ShowMarkerHistory = 1;
    module.OnFrame(0.04, 4, markers);
    const auto trails = Copy(module);
    ASSERT_EQ(trails.size(), 2u);
    // One position rather than four shows that the earlier trails were dropped, not paused.
    for (const auto& trail : trails) EXPECT_EQ(trail.newestFirst.size(), 1u);
}

TEST_F(HistoryOnACore, WithSelectedHistoryOnlyUnselectedMarkersGetNoTrail) {
    core->DisplaySettings().SelectedHistoryOnly = 1;
    cModuleHistory module;
    // Both markers carry labels, but nothing is selected in the core, so the setting alone keeps
    // them out.
    cFrameMarkerList markers{At(0, 0, 4), At(1, 0, 6)};
    module.OnFrame(0.0, 0, markers);
    EXPECT_EQ(module.TrailCount(), 0);
}

// The frame thread writes while this thread copies: every copy is one
// consistent state (each trail's entries one step apart), and ThreadSanitizer
// sees the lock.
TEST(cModuleHistory, CopiesTakenWhileTheFrameThreadWritesAreWhole) {
    cModuleHistory module;
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int frame = 0; frame < 2000; ++frame) {
            // All three markers share the frame number as x, so neighbouring entries differ by
            // exactly 1 and the three trails have equal lengths after each update.
            const cFrameMarker records[] = {At(static_cast<float>(frame), 0, 1), At(static_cast<float>(frame), 1, 2),
                                            At(static_cast<float>(frame), 2, 3)};
            module.UpdateTrails(records, 3);
        }
        done = true;
    });
    std::vector<cModuleHistory::TrailCopy> trails;
    int copies = 0;
    bool whole = true;
    // The second condition guarantees at least one copy even if the writer finishes before this
    // loop starts.
    while (!done.load() || copies == 0) {
        module.CopyTrails(trails);
        ++copies;
        for (const auto& trail : trails) {
            // A copy taken in the middle of an update would show a gap or a repeated x here, or
            // unequal trail lengths below.
            for (std::size_t j = 1; j < trail.newestFirst.size(); ++j)
                whole = whole && trail.newestFirst[j].x == trail.newestFirst[j - 1].x - 1.0f;
            if (!trails.empty()) whole = whole && trail.newestFirst.size() == trails[0].newestFirst.size();
        }
    }
    // The thread must be joined before the last check, which expects the final frame, 1999, at the
    // front.
    frames.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(Copy(module)[0].newestFirst.front().x, 1999.0f);
}

// The OpenGL hook: a line strip per trail, white at the newest end and
// darkening towards the oldest, in pixel coordinates of the test's context.
class HistoryGL : public GLContextFixture {};

TEST_F(HistoryGL, DrawsEachTrailFadingFromWhiteAtTheNewestEnd) {
    cModuleHistory module;
    // One marker moving right along y = 150.5 over 300 frames, from x = 50.5:
    // the trail keeps x = 100.5 .. 349.5.
    for (int frame = 0; frame < 300; ++frame) {
        const cFrameMarker record = At(50.5f + static_cast<float>(frame), 150.5f, 9);
        module.UpdateTrails(&record, 1);
    }
    module.DrawGL3D();
    const QImage picture = Picture();
    Save(picture, "modules_history_gl.png");
    // Image rows count from the top while OpenGL's y counts from the bottom, hence the flip.
    const int row = kHeight - 1 - 150;
    // The samples lie just inside the ends and at the middle. Pixel 345 is 4 steps behind the
    // newest point at 349.5 and so almost white; pixel 225 is about 125 steps behind and so about
    // half of 255.
    const int newest = qRed(picture.pixel(345, row));
    const int middle = qRed(picture.pixel(225, row));
    const int oldest = qRed(picture.pixel(104, row));
    EXPECT_GE(newest, 230);
    EXPECT_NEAR(middle, 255 * 125 / 250, 12);
    // Above zero shows that the line still reaches this pixel, close to its dark end.
    EXPECT_GT(oldest, 0);
    EXPECT_LE(oldest, 20);
    EXPECT_EQ(qRed(picture.pixel(70, row)), 0);  // older than the latest 250
    EXPECT_EQ(qRed(picture.pixel(225, row - 20)), 0);
    EXPECT_EQ(qRed(picture.pixel(225, row)), qBlue(picture.pixel(225, row)));  // grey
}

class HistoryInThe3DView : public ::testing::Test, public RenderFixture {};

TEST_F(HistoryInThe3DView, DrawsTheTrailsThroughTheEngine) {
    cModuleHistory module;
    // The lambda captures the module by reference, so the module must exist whenever the lambda is
    // called.
    app.renderables.push_back([&module] { return new ModuleRenderable<cModuleHistory>(module); });
    ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
    CDXView* view = AddView(0, 0, 400, 220, false);
    // The eye is at the trail's own height, y = 1, and looks straight along z, so the trail runs
    // horizontally across the view.
    const float eye[3] = {0, 1, -3}, target[3] = {0, 1, 0}, up[3] = {0, 1, 0};
    view->SetLookAt(eye, target, up);
    view->Camera().SetViewportSize(view->Width(), view->Height());
    // From x = -1 to 0.99 in 300 frames: the trail keeps -0.5 .. 0.99.
    for (int frame = 0; frame < 300; ++frame) {
        const cFrameMarker record(-1.0f + 0.00666f * static_cast<float>(frame), 1.0f, 0.0f, 3, 0.01f);
        module.UpdateTrails(&record, 1);
    }
    auto render = [&] {
        engine->OnFrameMove(0);
        engine->Render();
        return view->ReadFrame();
    };
    // Finds where a point on the trail's line lands in the picture, so the samples follow the
    // camera instead of fixed pixel numbers.
    auto pixelOf = [&](float x) {
        const float point[3] = {x, 1.0f, 0.0f};
        float pixel[2];
        EXPECT_TRUE(view->Camera().WorldToScreen(pixel, point));
        return QPoint(static_cast<int>(std::lround(pixel[0])), static_cast<int>(std::lround(pixel[1])));
    };
    // The brightest channel within a pixel of p (a line may fall between rows).
    auto brightness = [](const QImage& frame, QPoint p) {
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy) best = std::max(best, qGreen(frame.pixel(p.x(), p.y() + dy)));
        return best;
    };
    const QImage withTrail = render();
    SaveFrame(withTrail, "modules_history_3d");
    EXPECT_TRUE(NoGLErrors());
    // The second picture shows the same view without trails and serves as the baseline for
    // whatever else the engine draws.
    module.ClearTrails();
    const QImage without = render();

    // The oldest kept position is that of frame 50, at about x = -0.67. So -0.45 lies on the dark
    // part of the trail, while -0.8, reached around frame 30, has been dropped and must look the
    // same in both pictures.
    const QPoint newest = pixelOf(0.95f), oldest = pixelOf(-0.45f), dropped = pixelOf(-0.8f);
    EXPECT_GE(brightness(withTrail, newest), 200);
    EXPECT_GT(brightness(withTrail, newest), brightness(without, newest) + 100);
    EXPECT_LT(brightness(withTrail, oldest), brightness(withTrail, newest) - 100);
    EXPECT_EQ(withTrail.pixel(dropped), without.pixel(dropped));
}

}  // namespace
