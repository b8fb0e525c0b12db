// The main window's answers to the renderer, read from a core of its own:
// markers (NaN positions, sizes, labels), marker groups, options, the
// selection hooks and the selection centre.

#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "skeleton/CSkeleton.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/CMainFrame.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using TarvexTest::WindowFixture;
using Point = MoCapCore::Vector3<float>;

// Built once, before the first test runs; each test's window takes its path from here, so it has
// to outlive them.
const TarvexTest::MainFrameTestEnvironment kEnvironment;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// googletest makes a new fixture object for each test, so each test starts with a new window and a
// new core. Selections, options and camera groups set in one test are not there in the next.
class MainFrameRendererTest : public ::testing::Test {
protected:
    // One live frame of markers, the first `selected` of them selected; the
    // marker at `named` (if any) is called "Knee".
    void ShowLiveMarkers(const std::vector<Point>& points, int selected = 0, int named = -1) {
        MoCapCore::ActiveMarkerList& live = *core().ActiveMarkerList();
        // Both are cleared so that a second call starts from nothing: otherwise an earlier call's
        // selection or markers would mix with the new ones.
        live.ClearSelection();
        live.ClearLiveMarkers();
        for (std::size_t i = 0; i < points.size(); ++i) {
            MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
            // The id value is the low 32 bits of the identifier's low word.
            marker->SetID(
                MoCapCore::UID(0x55, (std::int64_t{9} << 32) | static_cast<std::int64_t>(100 + i)));
            // A live marker has one current position, stored under the key INT_MIN and not under a
            // frame number.
            marker->SetPositionKey(INT_MIN, points[i]);
            marker->SetSize(0.02f);
            // The default of -1 matches no index, so a call without `named` leaves all the markers
            // without a name.
            marker->SetName(static_cast<int>(i) == named ? "Knee" : "");
        }
        // The markers are filled in completely before the frame is committed, and the selection
        // comes after it, because Select goes by the index in the live list.
        live.CommitLiveFrame();
        for (int i = 0; i < selected; ++i) frame().Select(3, 0, i, 0);
    }
    // Both accessors return references into the fixture's window, so they are good only while the
    // test runs.
    cAppCore& core() { return fixture.window->Core(); }
    CMainFrame& frame() { return *fixture.window; }

    WindowFixture fixture{kEnvironment.Path()};
};

TEST_F(MainFrameRendererTest,
       MarkersComeFromTheLiveListWithNaNDrawnAtTheOriginAndSizesByTheDiameterOption) {
    ShowLiveMarkers({{0.1f, 0.2f, 0.3f}, {kNaN, 1, 1}, {-1, 0.5f, 2}}, 0, 2);
    EXPECT_EQ(frame().MarkerGroupCount(), 1);
    ASSERT_EQ(frame().MarkerCount(0), 3);
    EXPECT_EQ(frame().MarkerCount(5), 3) << "the group is ignored";

    struct Case {
        int index;
        float x, y, z;
    };
    std::vector<int> ids;
    // One NaN coordinate moves the whole marker to the origin: the second was given as (NaN, 1, 1)
    // and is expected at (0, 0, 0), not at (0, 1, 1).
    for (const Case& c : {Case{0, 0.1f, 0.2f, 0.3f}, Case{1, 0, 0, 0}, Case{2, -1, 0.5f, 2}}) {
        int id = 0;
        // The position starts at 9, so a GetMarker that returned true without writing it would
        // fail the comparison, even for the marker expected at zero.
        float p[3] = {9, 9, 9}, size = 0;
        ASSERT_TRUE(frame().GetMarker(0, c.index, &id, p, &size)) << c.index;
        EXPECT_FLOAT_EQ(p[0], c.x) << c.index;
        EXPECT_FLOAT_EQ(p[1], c.y) << c.index;
        EXPECT_FLOAT_EQ(p[2], c.z) << c.index;
        EXPECT_FLOAT_EQ(size, 0.02f) << "the marker's own size while the diameter is calculated";
        ids.push_back(id);
    }
    // The identifier's low word is (9 << 32) | (100 + i). The id keeps its low 32 bits only, so
    // the 9 drops out and 100, 101 and 102 remain.
    EXPECT_EQ(ids, (std::vector<int>{100, 101, 102}));
    int id = 0;
    float p[3], size = 0;
    // With three markers the valid indices are 0 to 2, so 3 is the first one refused and -1 must
    // not wrap round to a large index.
    EXPECT_FALSE(frame().GetMarker(0, 3, &id, p, &size));
    EXPECT_FALSE(frame().GetMarker(0, -1, &id, p, &size));

    core().DisplaySettings().MarkerDiameterMode = 1;  // "Set Diameter"
    // The option is in millimetres and the renderer's size in metres: 12 becomes 0.012, and the
    // marker's own 0.02 no longer counts.
    core().DisplaySettings().MarkerDiameterMm = 12;
    ASSERT_TRUE(frame().GetMarker(0, 0, &id, p, &size));
    EXPECT_FLOAT_EQ(size, 0.012f);

    // Labels: the name when there is one, else "Marker-<id>", bounded by the buffer.
    char label[50];
    ASSERT_TRUE(frame().MarkerLabel(false, 0, label, sizeof(label)));
    EXPECT_STREQ(label, "Marker-100");
    ASSERT_TRUE(frame().MarkerLabel(false, 2, label, sizeof(label)));
    EXPECT_STREQ(label, "Knee");
    // Room for two characters and the terminator: "Marker-100" is cut to "Ma", and the call still
    // answers true, since a cut label is no failure.
    char tiny[3];
    ASSERT_TRUE(frame().MarkerLabel(false, 0, tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "Ma");
    EXPECT_FALSE(frame().MarkerLabel(false, 3, label, sizeof(label)));
    EXPECT_FALSE(frame().MarkerLabel(true, 0, label, sizeof(label))) << "nothing is selected";
}

TEST_F(MainFrameRendererTest, SelectionHooksAndTheSelectionCentreSkipNaNMarkers) {
    // The sevens show whether the array was written: a refused call must leave what the caller
    // had.
    float centre[3] = {7, 7, 7};
    EXPECT_FALSE(frame().SelectionCenter(centre));
    EXPECT_FLOAT_EQ(centre[0], 7) << "left alone without a selection";

    // Markers 0 to 2 are selected, the one with the NaN among them; marker 3 is valid but not
    // selected, so that it would shift the centre if it were counted.
    ShowLiveMarkers({{1, 2, 3}, {kNaN, 0, 0}, {3, 4, 5}, {10, 10, 10}}, 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame().IsSelected(3, 0, i, 0), i < 3) << i;
    EXPECT_FALSE(frame().IsSelected(3, 0, 4, 0)) << "beyond the list";
    // The NaN marker still counts as selected; it is left out only of the centre below.
    EXPECT_EQ(frame().SelectedMarkerCount(), 3);
    ASSERT_TRUE(frame().SelectionCenter(centre));
    // The mean of markers 0 and 2 alone: (1 + 3) / 2 = 2, (2 + 4) / 2 = 3 and (3 + 5) / 2 = 4.
    // With the NaN marker in the sum the first coordinate would be NaN.
    EXPECT_FLOAT_EQ(centre[0], 2);
    EXPECT_FLOAT_EQ(centre[1], 3);
    EXPECT_FLOAT_EQ(centre[2], 4);

    frame().Deselect(3, 0, 0, 0);
    EXPECT_FALSE(frame().IsSelected(3, 0, 0, 0));
    EXPECT_TRUE(frame().IsSelected(3, 0, 2, 0));
    // Every marker selection asks the idle camera groups to make their last
    // frame's rays again, even one beyond the list that selects nothing.
    SyncGroup* group = core().CameraGroupAt(0);
    ASSERT_NE(group, nullptr);
    // The count is compared with this starting value, because the selections made above have
    // raised it already.
    const int asked = group->RefreshRequestCount();
    frame().Select(3, 0, 17, 0);  // beyond the list: nothing
    EXPECT_EQ(group->RefreshRequestCount(), asked + 1);
    frame().Select(6, 0, 0, 0);
    EXPECT_EQ(group->RefreshRequestCount(), asked + 1) << "a camera selection asks nothing";
    // An index of -1 stands for all of them: one call clears the whole marker selection, which
    // leaves no centre to compute.
    frame().Deselect(3, -1, -1, -1);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(frame().IsSelected(3, 0, i, 0)) << i;
    EXPECT_FALSE(frame().SelectionCenter(centre));

    // Types that name nothing here answer false and change nothing.
    EXPECT_FALSE(frame().IsSelected(6, 0, 0, 0));
    EXPECT_FALSE(frame().IsSelected(7, 2, 0, 0));
    EXPECT_FALSE(frame().IsSelected(8, 0, 0, 0));
    EXPECT_FALSE(frame().IsSelected(42, 0, 0, 0));
}

TEST_F(MainFrameRendererTest, OptionsAndGroupsBecomeTheRenderersColoursAndFlags) {
    cDisplaySettings& display = core().DisplaySettings();
    display.Background3DColor = 0x0000FF;  // 0x00BBGGRR: red
    // In the 0x00BBGGRR order this is blue 0xFF, green 0x80 and red 0, so the renderer gets (0,
    // 128/255, 1).
    display.GridColor = 0xFF8000;
    // The percentage becomes the alpha directly: 40 gives 0.4.
    display.GridTransparency = 40;
    // The option holds a fraction but the renderer takes whole numbers: 12.9 is cut to 12, not
    // rounded to 13.
    display.GridSize = 12.9;
    display.FogEffect = 0;
    float rgba[4];
    frame().BackgroundColor(rgba);
    EXPECT_EQ((std::vector<float>{rgba[0], rgba[1], rgba[2], rgba[3]}),
              (std::vector<float>{1, 0, 0, 1}));
    frame().GridColor(rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0);
    EXPECT_FLOAT_EQ(rgba[1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(rgba[2], 1);
    EXPECT_FLOAT_EQ(rgba[3], 0.4f);
    EXPECT_EQ(frame().GridSize(), 12);
    EXPECT_FALSE(frame().FogEffect(nullptr));
    // One setting drives both answers, the system's and the axis's.
    core().ApplicationSettings().RightHandedSystem = 0;
    EXPECT_FALSE(frame().RightHandedSystem());
    EXPECT_FALSE(frame().AxisRightHanded(0, 0, 0));
    core().ApplicationSettings().RightHandedSystem = 1;
    EXPECT_TRUE(frame().AxisRightHanded(0, 0, 0));
    EXPECT_EQ(frame().RenderableCount(), 15);

    // Marker groups are the camera groups: without one nothing is shown and
    // the colour stays the renderer's white.
    for (int group = core().CameraGroupCount(); group <= 1; ++group)
        EXPECT_FALSE(frame().MarkerGroupVisible(group));
    EXPECT_FALSE(frame().MarkerGroupVisible(-1));
    frame().CameraGroupMarkerColor(rgba, 99);
    EXPECT_EQ((std::vector<float>{rgba[0], rgba[1], rgba[2], rgba[3]}),
              (std::vector<float>{1, 1, 1, 1}));
    if (core().CameraGroupCount() == 0) core().AddCameraGroup(nullptr);
    SyncGroup* group = core().CameraGroupAt(0);
    ASSERT_NE(group, nullptr);
    // GetSettings fills a local copy here; an edit reaches the group only through ApplySettings,
    // which is why each change below is followed by that call.
    SyncGroupSettings settings = group->GetSettings();
    settings.markerColor = 0x00FF00;
    settings.showMarkers = 1;
    group->ApplySettings(settings);
    EXPECT_TRUE(frame().MarkerGroupVisible(0));
    frame().CameraGroupMarkerColor(rgba, 0);
    EXPECT_EQ((std::vector<float>{rgba[0], rgba[1], rgba[2], rgba[3]}),
              (std::vector<float>{0, 1, 0, 1}));
    settings.showMarkers = 0;
    group->ApplySettings(settings);
    EXPECT_FALSE(frame().MarkerGroupVisible(0));
}

TEST_F(MainFrameRendererTest, TheBadgeAndTheRecordingBorderFollowTheTimeModeAndTheTimelinesLayout) {
    using TM = MoCapCore::TimeManager;
    struct Case {
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        void (*enter)(TM&);
        TM::Mode mode;
        int badge;  // 1 live, 2 recording, 3 edit
        bool border;
    };
    TM& time = *core().TimeManager();
    // The rows run in sequence on one time manager, and each starts in the mode the row before it
    // left. Recording is therefore entered twice, the second time from live mode after a pause.
    const Case cases[] = {
        {[](TM& t) { t.StartRecording(); }, TM::kModeRecording, 2, true},
        {[](TM& t) { t.Pause(false); }, TM::kModePaused, 3, false},
        {[](TM& t) { t.GoLive(); }, TM::kModeLive, 1, false},
        {[](TM& t) { t.StartRecording(); }, TM::kModeRecording, 2, true},
        {[](TM& t) { t.GoLive(); }, TM::kModeLive, 1, false},
    };
    for (const Case& c : cases) {
        c.enter(time);
        // Stops the test if the mode change itself failed, since the badge and border checks would
        // then be about another mode.
        ASSERT_EQ(time.GetMode(), c.mode);
        EXPECT_EQ(frame().StatusImageState(nullptr), c.badge) << "mode " << c.mode;
        float rgba[4] = {-1, -1, -1, -1};
        EXPECT_EQ(frame().ViewBorderColor(nullptr, rgba), c.border) << "mode " << c.mode;
        // Without sync telemetry the recording border is red.
        if (c.border) {
            EXPECT_EQ((std::vector<float>{rgba[0], rgba[1], rgba[2], rgba[3]}),
                      (std::vector<float>{1, 0, 0, 1}));
        }
    }
}

TEST_F(MainFrameRendererTest, SkeletonsAndTheirAssignedMarkersFlags) {
    EXPECT_EQ(frame().SkeletonCount(), 0);
    EXPECT_EQ(frame().GetSkeleton(0), nullptr);
    EXPECT_FALSE(frame().AssignedMarkersShown(0));
    frame().ShowAssignedMarkers(0, false);  // no skeleton: nothing happens

    for (int id : {12, 13}) {
        // The core is given the raw pointer, and the test never deletes the skeleton itself.
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        ASSERT_TRUE(skeleton->CreateBones(1, 1.8f));
        core().AddSkeleton(skeleton);
    }
    ASSERT_EQ(frame().SkeletonCount(), 2);
    EXPECT_EQ(frame().GetSkeleton(1), core().SkeletonAt(1));
    EXPECT_EQ(frame().GetSkeleton(2), nullptr);
    EXPECT_EQ(frame().GetSkeleton(-1), nullptr);

    struct Step {
        int index;
        bool value;
        bool first, second;  // the flags afterwards
    };
    // The steps build on each other. Both flags start set, so hiding index 1 leaves true and
    // false; -1 then applies to both skeletons, and index 5, beyond the two, changes neither.
    for (const Step& step :
         {Step{1, false, true, false}, Step{-1, false, false, false}, Step{0, true, true, false},
          Step{-1, true, true, true}, Step{5, false, true, true}}) {
        frame().ShowAssignedMarkers(step.index, step.value);
        EXPECT_EQ(frame().AssignedMarkersShown(0), step.first) << step.index << " " << step.value;
        EXPECT_EQ(frame().AssignedMarkersShown(1), step.second) << step.index << " " << step.value;
    }
    EXPECT_FALSE(frame().AssignedMarkersShown(2));
}

// The renderer's picks on skeletons have the panes rebuild the joint
// recorder's grid (which shows the selected bones and markers) at once: a
// second bone picked on a skeleton already selected changes no skeleton
// selection, so no later notification would rebuild it.
TEST_F(MainFrameRendererTest, SkeletonPicksRebuildTheJointRecorderAtOnce) {
    using Action = IMainFramePanes::Action;
    auto* skeleton = new SkeletonSolver::CSkeleton(12);
    ASSERT_TRUE(skeleton->CreateBones(1, 1.8f));
    core().AddSkeleton(skeleton);
    // The picks below use bones 0 and 1, so the skeleton must have at least two.
    ASSERT_GE(skeleton->bones.GetSize(), 2);
    const auto rebuilds = [&] { return fixture.panes.Count(Action::kRebuildDisplayOptionGrids); };
    struct Step {
        const char* what;
        std::function<void()> pick;
        bool boneSelected[2];
    };
    // The order matters: the second pick is made while the skeleton is already selected by the
    // first, and the marker pick must leave the bone flags as the step before it left them.
    const Step steps[] = {
        {"first bone", [&] { frame().Select(7, 0, 0, 0); }, {true, false}},
        {"second bone of the selected skeleton", [&] { frame().Select(7, 0, 0, 1); }, {true, true}},
        {"one bone off", [&] { frame().Deselect(7, 0, 0, 0); }, {false, true}},
        {"a skeleton marker", [&] { frame().Select(7, 1, 0, 0); }, {false, true}},
        {"everything off", [&] { frame().Deselect(7, -1, -1, -1); }, {false, false}},
    };
    for (const Step& step : steps) {
        // The count is taken anew before each pick, so each must add exactly one rebuild of its
        // own, with no tick in between.
        const int before = rebuilds();
        step.pick();
        EXPECT_EQ(rebuilds(), before + 1) << step.what;
        EXPECT_EQ(core().IsSkeletonBoneSelected(0, 0), step.boneSelected[0]) << step.what;
        EXPECT_EQ(core().IsSkeletonBoneSelected(0, 1), step.boneSelected[1]) << step.what;
    }
    // Picks of other kinds leave the grid alone.
    const int before = rebuilds();
    frame().Select(6, 0, 0, 0);
    frame().Deselect(8, 0, -1, 0);
    EXPECT_EQ(rebuilds(), before);
}
}  // namespace
