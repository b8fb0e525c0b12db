// The texts over the 3D views per mode and the navigation cursors of the
// following views.

#include "app/cameras/SyncGroup.h"
#include "app/takes/cTimeline.h"
#include "camera/Frame.h"
#include "camera/FrameData.h"
#include "core/cLockScope.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "core/DisplaySettings.h"
#include "render/CRVolume.h"
#include "render/C3DView.h"
#include "render/CDXFont.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Each test builds its own main window, puts the window's core into a known state and asks the
// window what belongs over a 3D view. The answers come back as data, so the checks compare
// rectangles, format flags, colours and pointers rather than pixels. ViewTexts, the capture volume
// calls and the cursor getters follow the state at the moment of the call, so options, takes and
// camera group settings have to be in place before each one.
const TarvexTest::MainFrameTestEnvironment kEnvironment;

// One window serves all the cases, and both options are written for each, so a text left over from
// the case before would show up as an extra entry.
TEST(ViewOverlays, ViewTextsFollowTheOptions) {
    TarvexTest::WindowFixture fixture(kEnvironment.Path());
    CMainFrame& window = *fixture.window;
    cDisplaySettings& display = window.Core().DisplaySettings();
    cApplicationValues& application = window.Core().ApplicationSettings();
    struct Case {
        int markerCount, beacons;
        std::vector<QString> texts;
    };
    // The four rows are all the on/off pairs of the two options. The last one also fixes the
    // order: captions and counts first, the beacon text at the end, which is why the checks below
    // can use fixed indices and back().
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {"Markers:", " 0", "Selected:", " 0"}},
        {0, 1, {"Tracking Active Beacon Markers"}},
        {1, 1, {"Markers:", " 0", "Selected:", " 0", "Tracking Active Beacon Markers"}},
    };
    for (const Case& c : cases) {
        display.ShowMarkerCount = c.markerCount;
        application.ActiveMarkerLabeling = c.beacons;
        const std::vector<CMainFrame::ViewText> texts = window.ViewTexts(800, 600);
        std::vector<QString> shown;
        for (const CMainFrame::ViewText& text : texts) shown.push_back(text.text);
        EXPECT_EQ(shown, c.texts) << c.markerCount << c.beacons;
        // In an 800 x 600 view the counts take the last 50 pixels (750 to 800) and the captions
        // end where they begin. The first row starts 60 pixels above the bottom, the second 25
        // pixels lower at 565.
        if (c.markerCount) {
            // Right-aligned captions left of the counts at the bottom right.
            EXPECT_EQ(texts[0].rect, QRect(QPoint(0, 540), QPoint(750, 600)));
            // Masked, because the format may carry further flags that this test does not fix.
            EXPECT_EQ(texts[0].format & kDtRight, kDtRight);
            EXPECT_EQ(texts[1].rect, QRect(QPoint(750, 540), QPoint(800, 600)));
            EXPECT_EQ(texts[3].rect, QRect(QPoint(750, 565), QPoint(800, 600)));
            EXPECT_EQ(texts[0].argb, 0xFFFFFFFFu);
        }
        if (c.beacons) {
            // Opaque orange in ARGB order: alpha FF, red FF, green 80, blue 00.
            EXPECT_EQ(texts.back().argb, 0xFFFF8000u);
            EXPECT_EQ(texts.back().format & (kDtCenter | kDtBottom), kDtCenter | kDtBottom);
        }
    }
}

// The timecode at the top right, one character per cell so that the digits
// keep their places: the current take's at the current frame while the time
// manager is not live, and none live while camera group 0 has no telemetry.
TEST(ViewOverlays, TheTakesTimecodeShowsCharacterByCharacterOutsideLive) {
    TarvexTest::WindowFixture fixture(kEnvironment.Path());
    CMainFrame& window = *fixture.window;
    cAppCore& core = window.Core();
    // With both options off the list can hold nothing but timecode characters, so its size can be
    // compared with the length of the string.
    core.DisplaySettings().ShowMarkerCount = 0;
    core.ApplicationSettings().ActiveMarkerLabeling = 0;
    MoCapCore::Take* take = core.TakeManager()->CreateTake("Timecoded", true);
    ASSERT_NE(take, nullptr);
    auto* timeline = new cTimeline();
    cTimelineTrack* track = timeline->AddTrack();
    track->SetFrameRate(100);
    for (int i = 0; i < 3; ++i) {
        auto frame = std::make_unique<cTimelineFrame>();
        // Times 1.00, 1.01 and 1.02 s, the spacing that the track's rate of 100 implies.
        frame->SetTime(1.0 + i / 100.0);
        track->AddFrame(std::move(frame));
    }
    CameraLibrary::Frame stamped;
    stamped.Reset();
    stamped.SetFrameType(2);
    stamped.SetTelemetryFlags(0x03);
    // The bytes are plain binary, not decimal digits: 0x17 is 23 and 0x0a is 10. The second
    // argument becomes the part after the dot, so 7 reads as ".07".
    stamped.SetTimecode(0x17050a02, 7);  // frames 2, seconds 10, minutes 5, hours 23
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->FromFrame(stamped);
    // Only frame 0 gets a stamped record, so the expected text also depends on the take standing
    // at its first frame.
    track->FrameAtIndex(0)->AddRecord(std::move(record));
    take->SetTimeline(timeline);
    // Has to come before ViewTexts, since the take's timecode is shown only outside live.
    core.TimeManager()->Pause(false);

    constexpr int kCharWidth = 16;
    const std::vector<CMainFrame::ViewText> texts = window.ViewTexts(800, 600, kCharWidth);
    const QString expected = QStringLiteral("23:05:10:02.07");
    ASSERT_EQ(texts.size(), static_cast<size_t>(expected.size()));
    // Here left is 800 - 320 - 40 = 440 and a cell is 18 wide, so the first character spans 440 to
    // 458 and the fourteenth 674 to 692.
    const int left = 800 - 20 * kCharWidth - 40, cell = kCharWidth + 2;
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(texts[i].text, QString(expected[i])) << i;
        EXPECT_EQ(texts[i].rect, QRect(QPoint(left + i * cell, 10), QPoint(left + (i + 1) * cell, 600))) << i;
        EXPECT_EQ(texts[i].format & (kDtCenter | kDtSingleLine), kDtCenter | kDtSingleLine) << i;
        EXPECT_EQ(texts[i].argb, 0xFFFFFFFFu) << i;
    }
    // The same take is still there, so the empty list shows that going live alone removes its
    // timecode.
    core.TimeManager()->GoLive();
    EXPECT_TRUE(window.ViewTexts(800, 600, kCharWidth).empty());
}

// Runs through the states in order on one window: no group, a group with hidden bounds, visible
// bounds, then the coverage grid. Later steps build on the settings left by earlier ones.
TEST(ViewOverlays, CameraGroupZeroGivesTheCaptureVolumeAndItsCoverageGrid) {
    TarvexTest::WindowFixture fixture(kEnvironment.Path());
    CMainFrame& window = *fixture.window;
    cAppCore& core = window.Core();
    while (core.CameraGroupCount() > 0) core.RemoveCameraGroup(core.CameraGroupAt(0), true);
    float bounds[6] = {}, rgba[4] = {};
    CRVolume volume;
    // Start values that differ from what a hidden grid would leave, so that an untouched
    // renderable can be told from one that was written to.
    volume.CoverageShown = true;
    volume.CoverageColour[3] = 0.5f;
    // No camera group: no box, the renderable as it was.
    EXPECT_FALSE(window.CaptureVolumeBounds(bounds, rgba));
    window.CaptureVolumeDisplay(&volume);
    EXPECT_TRUE(volume.CoverageShown);
    EXPECT_EQ(volume.CoverageColour[3], 0.5f);

    SyncGroup* group = nullptr;
    {
        // The group's track goes into the current timeline, which the frame
        // worker reads: added under the frame-processing lock, as the program does.
        Core::cLockScope frameLock(core.FrameProcessingLock());
        // The pointer is declared outside the block so that the lock is released before the
        // settings calls below.
        group = core.AddCameraGroup(nullptr);
    }
    ASSERT_NE(group, nullptr);
    // This is a copy: a change to it reaches the group only through the next ApplySettings.
    SyncGroupSettings settings = group->GetSettings();
    settings.visibleBounds = 0;
    settings.showVolume = 0;
    // Red is the lowest byte, so the colour arrays expect 0x99 at index 0 and 0x33 at index 2.
    settings.cameraColor = 0x00336699;  // 0x00BBGGRR
    // A percentage: the coverage colour gets alpha 0.6, the box only a quarter of that, 0.15.
    settings.opacity = 60;
    // Lower and upper limit for x, y and z in turn, all of different size so that a swapped pair
    // would be noticed.
    const double box[6] = {-1, 2, -3, 4, -5, 6};
    std::copy(box, box + 6, settings.bounds);
    group->ApplySettings(settings);
    EXPECT_FALSE(window.CaptureVolumeBounds(bounds, rgba)) << "bounds not visible";
    window.CaptureVolumeDisplay(&volume);
    // Hiding the grid still updates its colour, as the next two checks show.
    EXPECT_FALSE(volume.CoverageShown);
    EXPECT_NEAR(volume.CoverageColour[0], 0x99 / 255.0f, 1e-6f);
    EXPECT_NEAR(volume.CoverageColour[3], 0.6f, 1e-6f);

    settings.visibleBounds = 1;
    group->ApplySettings(settings);
    ASSERT_TRUE(window.CaptureVolumeBounds(bounds, rgba));
    // The z limits change sign but keep their places, so -5, 6 becomes 5, -6 and the fifth value
    // is the larger one.
    const std::vector<float> expected = {-1, 2, -3, 4, 5, -6};  // z negated
    EXPECT_EQ(std::vector<float>(bounds, bounds + 6), expected);
    EXPECT_NEAR(rgba[2], 0x33 / 255.0f, 1e-6f);
    EXPECT_NEAR(rgba[3], 0.15f, 1e-6f);

    // "Show Volume": the grid at "Volume Resolution", made again when that
    // changes; a resolution that makes no grid shows nothing.
    auto resolution = [&] {
        // Stays -1 if the callback is never run, which keeps that apart from 0, a callback run
        // without a grid.
        int n = -1;
        group->WithCoverageGrid([&](CoverageGrid* grid) { n = grid ? grid->Resolution() : 0; });
        return n;
    };
    struct Step {
        double resolution;
        bool shown;
        int gridResolution;
    };
    // The order matters: 12 has to replace the grid made for 10, and 0 has to remove the grid of
    // 12 instead of leaving it on show.
    for (const Step& step : {Step{10, true, 10}, Step{12, true, 12}, Step{0, false, 0}}) {
        settings.showVolume = 1;
        settings.volumeResolution = step.resolution;
        group->ApplySettings(settings);
        window.CaptureVolumeDisplay(&volume);
        EXPECT_EQ(volume.CoverageShown, step.shown) << step.resolution;
        EXPECT_EQ(resolution(), step.gridResolution) << step.resolution;
    }
}

TEST(ViewOverlays, NavigationCursorsAreOursAndMadeOnce) {
    TarvexTest::WindowFixture fixture(kEnvironment.Path());
    CMainFrame& window = *fixture.window;
    C3DView camera;
    const QCursor* pan = window.PanCursor(&camera, true);
    const QCursor* rotate = window.RotateCursor(&camera, true);
    const QCursor* zoom = window.ZoomCursor(&camera, false);
    // These stop the test before the pan cursor is dereferenced below.
    ASSERT_NE(pan, nullptr);
    ASSERT_NE(rotate, nullptr);
    ASSERT_NE(zoom, nullptr);
    EXPECT_NE(pan, rotate);
    EXPECT_NE(rotate, zoom);
    // The same pointer comes back even with the other flag value, so callers share one cursor
    // object.
    EXPECT_EQ(window.PanCursor(&camera, false), pan) << "loaded once";
    // A bitmap shape with a pixmap means the cursor has a picture of its own and is not one of
    // Qt's stock shapes.
    EXPECT_EQ(pan->shape(), Qt::BitmapCursor);
    EXPECT_FALSE(pan->pixmap().isNull());
}

}  // namespace
