// The main window: its update tick (rate, start-up file, Quick Start, status
// bar pacing, the dirty flags' order), its notifications from other threads,
// the small commands, closing and the settings it reads.

#include "ui/mainframe/CMainFrame.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/StatusEventManager.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "camera/FrameData.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/FrameLockOrderWatch.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/mainframe/EndToEndSupport.h"
#include "tests/ui/mainframe/EventLoopWait.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "tools/synthetic_scene/SyntheticScene.h"
#include "ui/widgets/CZelDockingPaneManager.h"
#include "ui/widgets/CZelToolbar.h"
#include "ui/widgets/ZelProfile.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QApplication>
#include <QDockWidget>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>

#include "ui/widgets/CommandIcons.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace TarvexTest;
using Action = IMainFramePanes::Action;

// Made before the tests start and shared by all of them; the windows below are built from its
// path.
const MainFrameTestEnvironment kEnvironment;

// Each test has a window, and so a core, of its own. The reference is declared after the fixture
// because members are initialised in that order, and it needs the window to exist.
class MainFrame : public ::testing::Test {
protected:
    WindowFixture fixture{kEnvironment.Path()};
    CMainFrame& window = *fixture.window;
};

// ---- the tick's rate ----

struct RateCase {
    // The name becomes part of the test's name, so googletest accepts only letters, digits and
    // underscores here.
    const char* name;
    int rate;
    int expectedRate;
    // The period is 1000 / rate in whole milliseconds, cut and not rounded: 65 gives 15 (15.38)
    // and 7 gives 142 (142.86).
    int expectedInterval_ms;
};

// MainFrame is a test fixture already, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class UpdateRate : public MainFrame, public ::testing::WithParamInterface<RateCase> {};

TEST_P(UpdateRate, IsClampedAndGivesThePeriod) {
    window.SetUpdateRate(GetParam().rate);
    EXPECT_EQ(window.UpdateRate(), GetParam().expectedRate);
    EXPECT_EQ(window.TimerInterval(), GetParam().expectedInterval_ms);
}

// The rate is held between 5 and 200, so the period lies between 200 and 5 ms; a negative rate
// ends at the lower bound like any other that is too small.
INSTANTIATE_TEST_SUITE_P(Rates, UpdateRate,
                         ::testing::Values(RateCase{"AboveTheTop", 500, 200, 5}, RateCase{"BelowTheBottom", 2, 5, 200},
                                           RateCase{"Initial", 65, 65, 15}, RateCase{"Odd", 7, 7, 142},
                                           RateCase{"Negative", -40, 5, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrame, TheTimerIsReArmedOnlyWhenTheRateChanges) {
    EXPECT_EQ(window.UpdateRate(), 65);
    // Arming counts are compared with a starting value, because the window has armed its timer
    // before the test begins.
    const int arms = window.TimerArmCount();
    window.SetUpdateRate(65);
    EXPECT_EQ(window.TimerArmCount(), arms);
    window.SetUpdateRate(100);
    EXPECT_EQ(window.TimerArmCount(), arms + 1);
    window.SetUpdateRate(100);
    EXPECT_EQ(window.TimerArmCount(), arms + 1);
    // Out of range on both sides of the same bound: one arming.
    window.SetUpdateRate(300);
    window.SetUpdateRate(500);
    EXPECT_EQ(window.UpdateRate(), 200);
    // 300 is held to 200, which differs from 100 and arms the timer once; 500 is held to the same
    // 200 and arms nothing. The comparison is thus made on the rate after the clamp.
    EXPECT_EQ(window.TimerArmCount(), arms + 2);
}

TEST_F(MainFrame, EveryFourthTickFollowsTheVisualFpsTarget) {
    // Above the top rate and with a fraction, so that the value has to pass through the clamp on
    // its way from the settings.
    window.Core().DisplaySettings().VisualFpsTarget = 500.7;
    // The setting is read on each fourth tick only, so after three ticks the rate is still the
    // initial 65.
    fixture.Ticks(3);
    EXPECT_EQ(window.UpdateRate(), 65);
    fixture.Ticks(1);
    EXPECT_EQ(window.UpdateRate(), 200);
    EXPECT_EQ(window.TimerInterval(), 5);
    // The same target again: the clamped rate is unchanged, no re-arming.
    const int arms = window.TimerArmCount();
    // Eight ticks read the target twice more, and neither time may the timer be armed again.
    fixture.Ticks(8);
    EXPECT_EQ(window.TimerArmCount(), arms);
}

// ---- start-up file and Quick Start ----

class StartupFile : public ::testing::Test {
protected:
    // These two members are declared before the fixture because its constructor builds the window
    // with seams that refer to them. They are therefore ready before the window can call a seam,
    // and they are destroyed after it.
    bool complete = false;
    std::vector<QString> opened;
    WindowFixture fixture{kEnvironment.Path(), [this](CMainFrameSeams& seams) {
                              // The window asks this afresh each time, so a test completes the
                              // start-up simply by setting the flag.
                              seams.startupComplete = [this] { return complete; };
                              seams.openFile = [this](const QString& path) { opened.push_back(path); };
                          }};
};

TEST_F(StartupFile, IsOpenedOnceByTheFirstTickAfterStartUpCompletes) {
    // The answer says whether there is a file to open: true here, false for an empty path.
    EXPECT_TRUE(fixture.window->SetStartupFile(QStringLiteral("/data/session.qpj")));
    // However many ticks pass, the file waits until start-up is complete and stays pending
    // meanwhile.
    fixture.Ticks(40);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(fixture.window->IsStartupFilePending());
    complete = true;
    fixture.Ticks(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QStringLiteral("/data/session.qpj"));
    // The file is no longer pending after it was opened, so further ticks do not open it again.
    fixture.Ticks(20);
    EXPECT_EQ(opened.size(), 1u);
    // A start with a file shows no Quick Start.
    EXPECT_TRUE(fixture.asker.asked.empty());
}

// Ticks run while the splash shows: start-up may be complete before the
// file is named, and the file still opens, once.
TEST_F(StartupFile, NamedAfterStartUpCompletedIsOpenedByTheNextTick) {
    complete = true;
    fixture.Ticks(3);
    EXPECT_TRUE(fixture.window->SetStartupFile(QStringLiteral("/data/late.qpj")));
    // Start-up being complete does not open the file within the call: it is the next tick that
    // does.
    EXPECT_TRUE(fixture.window->IsStartupFilePending());
    fixture.Ticks(5);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/data/late.qpj")});
    EXPECT_FALSE(fixture.window->IsStartupFilePending());
}

TEST_F(StartupFile, WithoutAFileTheFirstTickShowsTheQuickStartOnce) {
    EXPECT_FALSE(fixture.window->SetStartupFile(QString()));
    // The answer is queued before the ticks, since the dialog is answered from this list while the
    // tick runs; 2 is Cancel.
    fixture.asker.answers.push_back({2});
    fixture.Ticks(5);
    // One dialog in five ticks: the first tick shows it and the others do not repeat it.
    ASSERT_EQ(fixture.asker.asked.size(), 1u);
    EXPECT_EQ(fixture.asker.asked[0].windowTitle, QStringLiteral("Quick Start"));
    EXPECT_EQ(fixture.asker.asked[0].mainInstruction, QStringLiteral("Choose a Starting Task"));
    EXPECT_TRUE(opened.empty());
}

// Each link sends its commands, in order, through the router; Cancel none.
struct LinkCase {
    const char* name;
    int link;
    // The ids in the order they must be sent; empty when the choice sends nothing.
    std::vector<int> commands;
};

class QuickStartLinks : public MainFrame, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(QuickStartLinks, SendTheirCommands) {
    std::vector<int> routed;
    // The recording handlers are set for each command that a link can send, so the commands are
    // noted down here. The id is captured by value, because the loop variable is gone by the time
    // a handler runs.
    for (int id : {41901, 42072, 41907, 42029, 36798, 42070, 42017})
        window.Router().SetHandler(id, [&routed, id] { routed.push_back(id); });
    fixture.asker.answers.push_back({GetParam().link});
    window.ShowQuickStart();
    // The whole list is compared, so an extra command, a missing one or a changed order fails as
    // well.
    EXPECT_EQ(routed, GetParam().commands);
}

// The number is the button that the dialog returns. Two links, 12 and 15, send the same command,
// and 13 and 14 send two each.
INSTANTIATE_TEST_SUITE_P(Links, QuickStartLinks,
                         ::testing::Values(LinkCase{"OpenProject", 11, {41901}}, LinkCase{"Calibrate", 12, {42072}},
                                           LinkCase{"OpenTake", 13, {41907, 42029}},
                                           LinkCase{"OpenCalibration", 14, {36798, 42070}},
                                           LinkCase{"Investigate", 15, {42072}}, LinkCase{"BlockMarkers", 16, {42017}},
                                           LinkCase{"Cancel", 2, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrame, TheQuickStartCheckBoxIsStoredEvenWhenCancelled) {
    EXPECT_TRUE(window.QuickStartFlag());
    // The dialog is cancelled (2) with the box unticked: the commands are dropped, but the state
    // of the box is still kept.
    fixture.asker.answers.push_back({2, false, true});
    window.ShowQuickStart();
    ASSERT_EQ(fixture.asker.initialVerification.size(), 1u);
    EXPECT_TRUE(fixture.asker.initialVerification[0]);
    // The box showed the stored flag when the dialog opened, which was still true then; the change
    // follows from the answer.
    EXPECT_TRUE(fixture.asker.asked[0].flags & CZelTaskDialogConfig::VerificationChecked);
    EXPECT_FALSE(window.QuickStartFlag());
    // The value is read through a second QSettings on the same profile, so the check does not rest
    // on the window's own flag.
    QSettings stored(fixture.profilePath, ZelProfile::Format());
    EXPECT_EQ(stored.value(QStringLiteral("Settings/QuickStart")).toInt(), 0);

    // Shown again, the box starts unticked; ticking it stores 1.
    fixture.asker.answers.push_back({2, true, true});
    window.ShowQuickStart();
    // The second dialog starts from what the first one stored, so the flag for a ticked box is
    // absent this time.
    EXPECT_FALSE(fixture.asker.initialVerification[1]);
    EXPECT_FALSE(fixture.asker.asked[1].flags & CZelTaskDialogConfig::VerificationChecked);
    QSettings again(fixture.profilePath, ZelProfile::Format());
    EXPECT_EQ(again.value(QStringLiteral("Settings/QuickStart")).toInt(), 1);
}

// ---- status bar ----

class StatusBar : public ::testing::Test {
protected:
    // Counts how often the window asks for the figures, which is once for each rewrite. Like the
    // figures themselves it is declared before the fixture, whose seam refers to both.
    int reads = 0;
    CStatusFigures figures;
    WindowFixture fixture{kEnvironment.Path(), [this](CMainFrameSeams& seams) {
                              seams.statusFigures = [this] {
                                  ++reads;
                                  // The figures are copied at each call, so a test may change them
                                  // between ticks and the next rewrite shows the change.
                                  return figures;
                              };
                          }};
    QString Text(int pane) { return fixture.window->StatusPane(pane)->text(); }
};

TEST_F(StatusBar, IsRewrittenAtMostEverySixteenthTickAndFiftyMilliseconds) {
    figures.cameraRate_hz = 99.6;
    fixture.Ticks(15);
    // Fifteen ticks are one short of the first rewrite: the pane still has its set-up text, which
    // differs from a rewritten one in "FPS" against "fps ".
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(Text(kPaneCameras), QStringLiteral("Cameras: 100 FPS"));
    // The test moves the window's clock itself, so both conditions, the number of ticks and the
    // time passed, can be met or missed separately.
    fixture.now += 0.2;
    fixture.Ticks(1);
    EXPECT_EQ(reads, 1);
    // The rate is shown as a whole number: 99.6 is rounded to 100.
    EXPECT_EQ(Text(kPaneCameras), QStringLiteral("Cameras: 100 fps "));  // trailing blank kept
    // The 32nd tick comes within 0.05 s of the last rewrite: skipped.
    fixture.now += 0.05;
    // Changed before the rewrite that is skipped, so that the old text would give way if the pane
    // were written after all.
    figures.cameraRate_hz = 120.0;
    fixture.Ticks(16);
    EXPECT_EQ(reads, 1);
    // Now 0.051 s have passed, just over the limit. The rewrite still has to wait for the next
    // sixteenth tick, the 48th, because the skipped one is not made up for earlier.
    fixture.now += 0.001;
    fixture.Ticks(16);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(Text(kPaneCameras), QStringLiteral("Cameras: 120 fps "));
}

TEST_F(StatusBar, ShowsColoursAndEscapedTooltips) {
    figures.cameraRate_hz = 120.0;
    figures.latency_ms = 9.0;
    figures.cameraCount = 2;
    // The message holds the characters that have a meaning in rich text, which a Qt tooltip may be
    // taken for; unescaped, the part in angle brackets would be read as a tag and not shown.
    figures.cameraEvent = CStatusEventView{"Camera <M012345> & lost", 3.0};
    fixture.now += 1.0;
    fixture.Ticks(16);
    QLabel* latency = fixture.window->StatusPane(kPaneLatency);
    EXPECT_EQ(latency->text(), QStringLiteral("Latency: 9.0 ms"));
    // At 9 ms the latency is already drawn in red.
    EXPECT_EQ(latency->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QLabel* cameras = fixture.window->StatusPane(kPaneCameraStatus);
    EXPECT_EQ(cameras->property("icon").toInt(), StatusIcon::kCameraEventOld);
    EXPECT_TRUE(cameras->toolTip().contains(QStringLiteral("Camera &lt;M012345&gt; &amp; lost")))
        << cameras->toolTip().toStdString();
}

// No text pane cuts its text: with a residual the point-cloud text is about
// twice its pane's set-up width (the user saw "Point Cloud: 0.4ms (Residual ("
// and never the rate). A pane keeps the width it grew to.
TEST_F(StatusBar, NoTextPaneCutsItsText) {
    const struct {
        const char* name;
        // Each row changes only the figures that make its text long; the lambdas capture nothing,
        // so a function pointer is enough.
        void (*set)(CStatusFigures&);
    } cases[] = {
        {"residual", [](CStatusFigures& f) {
             // In the units of the pane this is 0.4 ms, and the residual of 0.00052 m is 0.52 mm.
             f.pointCloudTime_s = 0.0004;
             f.pointCloudRate_hz = 100;
             f.residual_mPerRay = 0.00052;
         }},
        {"marker residual", [](CStatusFigures& f) {
             f.residual_mPerRay = 0.0123;
             f.residualMarkerCount = 1234;
         }},
        {"rigid-body solve", [](CStatusFigures& f) {
             f.hasSkeletonSolver = true;
             f.rigidBodyCount = 3;
             f.solveDuration_s = 0.1234;
             f.solveRate_hz = 240.0;
         }},
        {"measured rate", [](CStatusFigures& f) {
             f.cameraRate_hz = 239.97;
             f.cameraRateMeasured = true;
             f.dataRate_bytesPerSecond = 123.4e6;
             f.latency_ms = 123.4;
             f.displayRate_hz = 120;
         }},
    };
    // The window has to be shown, or the layout would not give the labels their real widths.
    fixture.window->show();
    for (const auto& c : cases) {
        // Starts each row from the default figures, so that a long text of the row before does not
        // carry over.
        figures = CStatusFigures{};
        c.set(figures);
        // One second and sixteen ticks meet both conditions of a rewrite, so each row is certain
        // to reach the panes.
        fixture.now += 1.0;
        fixture.Ticks(16);
        // The layout follows the new texts through posted events, so the widths are right only
        // after these have been handled.
        QApplication::processEvents();
        for (int pane : {kPaneMode, kPaneCameras, kPaneData, kPanePointCloud, kPaneSkeleton, kPaneLatency,
                         kPaneDisplay}) {
            QLabel* label = fixture.window->StatusPane(pane);
            // The width that the label needs is that of its text in its own font, its contents
            // margins on both sides and the label's margin twice.
            const int needed = label->fontMetrics().horizontalAdvance(label->text()) + label->contentsMargins().left() +
                               label->contentsMargins().right() + 2 * label->margin();
            EXPECT_GE(label->width(), needed) << c.name << ": \"" << label->text().toStdString() << "\"";
        }
    }
    // Back to a short text, the pane keeps its width (no jumping as figures change).
    const int wide = fixture.window->StatusPane(kPanePointCloud)->width();
    figures = CStatusFigures{};
    fixture.now += 1.0;
    fixture.Ticks(16);
    QApplication::processEvents();
    EXPECT_EQ(fixture.window->StatusPane(kPanePointCloud)->width(), wide);
}

// The point-cloud pane shows the core's residual per ray, red above 6 mm.
TEST_F(MainFrame, PointCloudPaneShowsTheCoresResidual) {
    // Group 0 is there from the start; this test does not add it.
    SyncGroup& group = *window.Core().CameraGroupAt(0);
    // One value on each side of the 6 mm limit: 3 mm keeps the normal colour and 7 mm turns the
    // text red.
    for (const auto& [residual, red] : {std::pair{0.003f, false}, std::pair{0.007f, true}}) {
        std::vector<TrackableFrameMarker> points(2);
        for (int i = 0; i < 2; ++i) {
            points[i].pointFlags = i + 1;
            // Both points have the same residual, so their mean is that value too and the expected
            // text needs no further arithmetic.
            points[i].residual = residual;
        }
        group.SetMarkers(points);
        // The group's markers are processed here by a direct call, so the core has the new
        // residual before the ticks rewrite the pane.
        window.Core().ProcessFrameGroup(0);
        fixture.now += 1.0;
        fixture.Ticks(16);
        QLabel* cloud = window.StatusPane(kPanePointCloud);
        // The residual is kept in metres and shown in millimetres with two decimals: 0.003 reads
        // "3.00".
        EXPECT_TRUE(cloud->text().contains(QStringLiteral("(Residual %1 mm/ray)").arg(residual * 1000.0, 0, 'f', 2)))
            << cloud->text().toStdString();
        // Compares "is red" with the expected answer, so that both a missing red and an unwanted
        // one fail.
        EXPECT_EQ(cloud->palette().color(QPalette::WindowText) == QColor(255, 0, 0), red) << residual;
    }
}

TEST_F(MainFrame, TheModePaneFollowsTheTimeManager) {
    window.UpdateStatusPane();
    EXPECT_EQ(window.StatusPane(kPaneMode)->text(), QStringLiteral("Status: Live"));
    // The change of mode only raises a flag; the tick below consumes it, and the pane is brought
    // up to date after that.
    window.Core().TimeManager()->Pause(false);
    fixture.Ticks(1);  // the time flag
    window.UpdateStatusPane();
    EXPECT_EQ(window.StatusPane(kPaneMode)->text(), QStringLiteral("Status: Paused"));
    EXPECT_EQ(window.StatusPane(kPaneMode)->palette().color(QPalette::WindowText), QColor(0x00, 0xAF, 0xFF));
}

TEST_F(MainFrame, TheToolsMenuIsOffWhileRecording) {
    using TM = MoCapCore::TimeManager;
    // The menu is found by its title, whose ampersand marks the shortcut letter and is part of the
    // text.
    QAction* tools = nullptr;
    for (QAction* menu : window.menuBar()->actions())
        if (menu->text() == QStringLiteral("&Tools")) tools = menu;
    ASSERT_NE(tools, nullptr);
    TM& time = *window.Core().TimeManager();
    const struct {
        void (*enter)(TM&);
        bool enabled;
    } cases[] = {
        {[](TM& t) { t.StartRecording(); }, false},
        {[](TM& t) { t.Pause(false); }, true},
        {[](TM& t) { t.StartRecording(); }, false},
        {[](TM& t) { t.GoLive(); }, true},
    };
    EXPECT_TRUE(tools->isEnabled());
    // The rows share one time manager and run in order, so recording is entered once from live
    // mode and once from a pause, and left by both ways.
    for (const auto& c : cases) {
        c.enter(time);
        // Checked straight after the call, without a tick or an event: on the GUI thread the menu
        // follows at once.
        EXPECT_EQ(tools->isEnabled(), c.enabled) << "mode " << time.GetMode();
    }
    // A mode change on another thread reaches the menu on the GUI thread.
    std::thread([&time] { time.StartRecording(); }).join();
    // The other thread may not touch the menu, so the change arrives as an event; handling events
    // inside the wait is what lets it happen.
    EXPECT_TRUE(TarvexTest::Eventually([&] {
        QCoreApplication::processEvents();
        return !tools->isEnabled();
    }));
    // Leaves recording again before the window is destroyed.
    time.GoLive();
}

// ---- notifications ----

// Every notification once, then one tick: the work runs in the order of the
// flags, each once.
TEST_F(MainFrame, OneTickConsumesEveryFlagInItsOrder) {
    // In live mode the change of the current take frames no scene, which the expected list below
    // relies on.
    ASSERT_EQ(window.Core().TimeManager()->GetMode(), 0);
    // The frame worker's passes notify the window on their own (the rescan
    // after the devices settle, the time manager's frame): stopped, no
    // notification of theirs falls between the two ticks below.
    window.FrameWorker().Stop();
    ASSERT_FALSE(window.FrameWorker().IsRunning());
    // Consumes the flags that the window's own start has raised, so that the next tick has only
    // those set below.
    fixture.Ticks(1);
    // The notifications are called through the listener interface, the way the core calls them.
    cAppCoreListener& listener = window;
    listener.OnCamerasRefresh();
    listener.OnDeviceConnectionChanged();
    listener.OnCameraGroupsChanged();
    listener.OnCameraSettingsChanged();
    listener.OnCameraStateRefresh();
    listener.OnAssetsChanged();
    listener.OnTimeChanged();
    listener.OnCurrentTakeChanged();
    listener.OnRigidBodySettingsChanged();
    listener.OnSelectedTrackableChanged();
    listener.OnRigidBodyPanesRefresh();
    listener.OnCameraSelectionChanged();
    listener.OnOverlayOptionChanged(3);
    listener.OnSyncSettingsChanged();
    listener.OnCameraStateChanged();
    // Raised after the camera settings, yet the project tree is rebuilt before the sync group
    // pane: the work follows the order of the flags and not that of the calls.
    listener.OnTakesChanged();
    listener.OnSessionsChanged();
    listener.OnSkeletonSelectionChanged();
    // Cleared after the notifications, so the list holds only what the tick itself does.
    fixture.panes.calls.clear();
    fixture.Ticks(1);
    // The same action may stand here several times: each flag does its own work, and equal work of
    // two flags is not merged. The camera list, for example, is rebuilt three times.
    const std::vector<std::pair<Action, bool>> expected = {
        {Action::kRebuildDeviceTree, true},
        {Action::kRebuildCameraList, false},
        {Action::kTimelineCaption, false},
        {Action::kClearCalibrationOptions, false},
        {Action::kRebuildCameraList, false},
        {Action::kRebuildCameraList, false},  // current take (live: no framing)
        {Action::kRebuildDeviceTree, false},
        {Action::kRebuildProjectTree, false},
        {Action::kRebuildProjectTree, false},  // sessions
        {Action::kRebuildDisplayOptionGrids, false},
        {Action::kUpdateAssetCheckStates, false},
        {Action::kRefreshSyncGroupPane, false},
        {Action::kRefresh3DDisplayOptionGrid, false},
        {Action::kReloadSyncDialogSettings, false},
        {Action::kRefreshCameraPane, false},
        {Action::kRebuildSyncSettingsGrid, false},
        {Action::kClearRigidBodyProperties, false},
        {Action::kRefreshTrackableProperties, false},
        {Action::kUpdateAssetCheckStates, false},
        {Action::kRefreshTrackableProperties, false},
        {Action::kSelectRecordsOfSelectedCameras, false},
        {Action::kRefreshCameraPane, false},
    };
    EXPECT_EQ(fixture.panes.FlagWork(), expected);
    // The time manager's own thread raises time changes while live, at any
    // moment: that flag can be set again by the time the tick is over.
    for (int flag = 0; flag < CMainFrame::kFlagCount; ++flag)
        if (flag != CMainFrame::kTime) {
            EXPECT_FALSE(window.IsFlagSet(static_cast<CMainFrame::Flag>(flag))) << flag;
        }
    // The second tick has to find nothing to do, which shows that the flags were cleared and not
    // merely worked through.
    fixture.panes.calls.clear();
    fixture.Ticks(1);
    EXPECT_TRUE(fixture.panes.FlagWork().empty());
}

// A burst from several core threads between two ticks: one refresh. The
// notifications touch no widget (a widget call off the GUI thread would warn,
// and warnings fail the test).
TEST_F(MainFrame, ABurstOfNotificationsFromOtherThreadsGivesOneRefresh) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 25; ++i) {
                // Four threads with 25 rounds each raise both flags 100 times, and all these calls
                // only set what is already set.
                window.OnCameraSettingsChanged();
                window.OnTakesChanged();
            }
        });
    }
    // All the threads are joined before the first tick, so the whole burst lies between two ticks;
    // otherwise a late notification would rightly cause a second refresh.
    for (std::thread& thread : threads) thread.join();
    fixture.panes.calls.clear();
    // Three ticks and not one, so that a refresh repeated by a later tick would be counted too.
    fixture.Ticks(3);
    EXPECT_EQ(fixture.panes.Count(Action::kRefreshSyncGroupPane), 1);
    EXPECT_EQ(fixture.panes.Count(Action::kRebuildProjectTree), 1);
}

struct FramingCase {
    const char* name;
    MoCapCore::TimeManager::Mode mode;
    // How often the scene must be framed by the one tick after the take has changed: 0 or 1.
    int framings;
};

class CurrentTakeFraming : public MainFrame, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(CurrentTakeFraming, FramesTheSceneOnlyOutsideLiveAndRecording) {
    // A new window is live, so only the paused row has to change the mode; the assertion below
    // holds for both.
    if (GetParam().mode == MoCapCore::TimeManager::kModePaused) window.Core().TimeManager()->Pause(false);
    ASSERT_EQ(window.Core().TimeManager()->GetMode(), GetParam().mode);
    // This tick takes up the flags left by the start and by the pause. The counter is set to zero
    // after it, so only the notification of the take counts.
    fixture.Ticks(1);
    fixture.views.framings = 0;
    window.OnCurrentTakeChanged();
    fixture.Ticks(1);
    EXPECT_EQ(fixture.views.framings, GetParam().framings);
}

INSTANTIATE_TEST_SUITE_P(Modes, CurrentTakeFraming,
                         ::testing::Values(FramingCase{"Live", MoCapCore::TimeManager::kModeLive, 0},
                                           FramingCase{"Paused", MoCapCore::TimeManager::kModePaused, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrame, ASevereStatusEventSwapsTheIconOnTheGuiThread) {
    // The event is posted on a thread of its own and that thread is joined, so the event is
    // certainly posted before the checks begin.
    std::thread poster([this] {
        Fennick::StatusEvent event;
        event.category = Fennick::StatusEvent::kDevice;
        event.severity = 4;
        event.message = "Camera lost";
        event.stateful = true;
        event.active = true;
        window.Core().StatusEventManager()->PostEvent(event);
    });
    poster.join();
    // The icon is still the old one: the posting thread did not touch it, and the GUI thread has
    // handled no event since.
    EXPECT_EQ(window.StatusPane(kPaneCameraStatus)->property("icon").toInt(), StatusIcon::kNoCameras);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.StatusPane(kPaneCameraStatus)->property("icon").toInt(), StatusIcon::kCameraEventRecent);
}

struct IconClickCase {
    const char* name;
    int statusPane;
    // The pane that a click must bring up. All but the camera icon share the status log, 4024.
    int shownPane;
    bool flashes;
};

class StatusIconClick : public MainFrame, public ::testing::WithParamInterface<IconClickCase> {};

// The camera icon shows the camera pane; the others show the status log and
// flash its caption 8 times (ending as it began).
TEST_P(StatusIconClick, ShowsItsPaneAndFlashesTheStatusLog) {
    window.show();
    // Both panes are hidden first, so that finding one visible afterwards can only be due to the
    // click.
    for (int id : {4010, 4024}) window.Pane(id)->hide();
    std::vector<bool> flashes;
    auto* manager = CZelDockingPaneManager::ForMainWindow(window);
    ASSERT_NE(manager, nullptr);
    // Each signal tells whether the caption is now inverted; the list therefore records the
    // flashes in their order, and the check inside makes sure that no other pane flashes.
    QObject::connect(manager, &CZelDockingPaneManager::PaneFlashed, &window, [&](QDockWidget* pane, bool inverted) {
        EXPECT_EQ(pane, window.Pane(4024));
        flashes.push_back(inverted);
    });
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers the release at once, so the pane must be visible as soon as the call
    // returns; only the flashing takes time.
    QCoreApplication::sendEvent(window.StatusPane(GetParam().statusPane), &release);
    EXPECT_TRUE(window.Pane(GetParam().shownPane)->isVisible());
    // The camera icon must leave the status log hidden and start no flashing.
    if (!GetParam().flashes) {
        EXPECT_FALSE(window.Pane(4024)->isVisible());
        EXPECT_TRUE(flashes.empty());
        return;
    }
    // Waits for the eighth signal and for the caption to be back to normal, since one without the
    // other could still be followed by a further flash.
    EXPECT_TRUE(WaitUntil([&] { return flashes.size() >= 8 && !manager->IsPaneFlashed(*window.Pane(4024)); }, 60000));
    // Eight changes make four pairs of inverted and normal, so the last one leaves the caption as
    // it was.
    EXPECT_EQ(flashes, (std::vector<bool>{true, false, true, false, true, false, true, false}));
}

INSTANTIATE_TEST_SUITE_P(Icons, StatusIconClick,
                         ::testing::Values(IconClickCase{"Cameras", kPaneCameraStatus, 4010, false},
                                           IconClickCase{"Sync", kPaneSyncStatus, 4024, true},
                                           IconClickCase{"Calibration", kPaneCalibrationStatus, 4024, true},
                                           IconClickCase{"Streaming", kPaneStreamingStatus, 4024, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Slot 15 from a synchroniser thread wakes the frame worker: with the live
// wait's time-out out of the way, each signal is one pass.
TEST(MainFrameWorker, EachFrameGroupSignalWakesTheWorkerOnce) {
    // The worker also makes a pass when its wait times out. With one hour (3600 * 1000 ms) that
    // does not happen during the test, so each pass counted comes from a signal.
    WindowFixture fixture{kEnvironment.Path(), [](CMainFrameSeams& seams) { seams.frameWorkerWait_ms = 3600 * 1000; }};
    CMainFrame& window = *fixture.window;
    ASSERT_TRUE(window.FrameWorker().IsRunning());
    // No pass may have been made yet, since the loop compares the count with the number of signals
    // sent.
    ASSERT_EQ(window.FrameWorker().Passes(), 0u);
    for (std::uint64_t i = 1; i <= 5; ++i) {
        // Sent from a thread that has ended before the count is looked at.
        std::thread([&] { window.OnFrameGroupReady(); }).join();
        // The next signal is sent only after the pass for this one was counted. Signals sent
        // faster than that could be taken up by a single pass, and the count would fall behind.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (window.FrameWorker().Passes() < i && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(window.FrameWorker().Passes(), i);
    }
}

TEST_F(MainFrame, APowerResumeRescansOffTheGuiThread) {
    // A window whose resume work starts at once.
    WindowFixture resuming{kEnvironment.Path(), [](CMainFrameSeams& seams) { seams.resumeDelay_ms = 0; }};
    // Replaces the pauses of the device search by nothing, so that the rescan takes no real time.
    resuming.noBuses.SetSleepForTesting([](int) {});
    CameraLibrary::CameraManager& cameras = *resuming.window->Core().CameraManager();
    // The suspend takes effect within the call.
    EXPECT_TRUE(resuming.window->OnPowerBroadcast(CMainFrame::kPowerSuspend));
    EXPECT_TRUE(cameras.IsSuspended());
    EXPECT_TRUE(resuming.window->OnPowerBroadcast(CMainFrame::kPowerResume));
    EXPECT_FALSE(cameras.IsSuspended());
    // The cameras are resumed at once, but the rescan has not run yet: it is started by a timer,
    // which needs the event loop.
    EXPECT_FALSE(resuming.window->IsFlagSet(CMainFrame::kDeviceConnection));
    QCoreApplication::processEvents();  // the timer starts the work
    // The work runs on another thread, so the flag may be read only after this wait.
    resuming.window->WaitForResumeWork();
    // The core handled a device removal: listener slot 2.
    EXPECT_TRUE(resuming.window->IsFlagSet(CMainFrame::kDeviceConnection));
}

// The login manager's PrepareForSleep on the bus suspends the cameras and,
// after the sleep, resumes them (a bus of the test's own stands in for the
// system bus).
TEST(MainFramePowerEvents, TheLoginManagersSleepSignalSuspendsAndResumes) {
    // Spawned as the end-to-end tests spawn their programs (see
    // EmulatorProcess: ThreadSanitizer cannot follow QProcess's start).
    TarvexTest::EmulatorProcess daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
    // Without the daemon there is no bus to test on, and the test is skipped and not failed.
    if (!daemon.Started()) GTEST_SKIP() << "no dbus-daemon here";
    // The daemon was told to print its address on descriptor 1, its standard output, so the first
    // line is what clients connect to.
    const QString address = QString::fromStdString(daemon.ReadLine(std::chrono::seconds(30))).trimmed();
    ASSERT_FALSE(address.isEmpty());
    {
        // The window lives in this inner scope so that it has let go of the bus before the daemon
        // is stopped below.
        WindowFixture fixture{kEnvironment.Path(), [&](CMainFrameSeams& seams) {
                                  seams.resumeDelay_ms = 0;
                                  // Points the window at the test's own bus, so the system's real
                                  // sleep signals play no part.
                                  seams.powerEventsBus = address;
                              }};
        fixture.noBuses.SetSleepForTesting([](int) {});
        CMainFrame& window = *fixture.window;
        ASSERT_TRUE(window.WatchesPowerEvents());
        CameraLibrary::CameraManager& cameras = *window.Core().CameraManager();
        // A second connection under its own name plays the login manager; the window has its own
        // connection to the same bus.
        QDBusConnection login = QDBusConnection::connectToBus(address, QStringLiteral("test-login-manager"));
        ASSERT_TRUE(login.isConnected());
        // The service name has to be owned by this connection before it sends, so that its signals
        // come from the login manager as far as the window can tell.
        ASSERT_TRUE(login.registerService(QStringLiteral("org.freedesktop.login1")));
        const auto announce = [&](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            // An assertion inside a lambda leaves only the lambda, so after a failed send the test
            // goes on and the waits below report it too.
            ASSERT_TRUE(login.send(signal));
        };
        announce(true);
        // The signal travels through the daemon and reaches the window by its event loop, hence
        // the wait and not a direct check.
        EXPECT_TRUE(WaitUntil([&] { return cameras.IsSuspended(); }));
        announce(false);
        EXPECT_TRUE(WaitUntil([&] { return !cameras.IsSuspended(); }));
        // The resume's device scan follows, off the GUI thread: the core
        // handles a device removal (listener slot 2).
        EXPECT_TRUE(WaitUntil([&] {
            // Repeated on each round of the wait, because the resume work may not have been
            // started yet when the first round looks for it.
            window.WaitForResumeWork();
            return window.IsFlagSet(CMainFrame::kDeviceConnection);
        }));
        // The test's connection is closed by its name, while the daemon still runs.
        QDBusConnection::disconnectFromBus(QStringLiteral("test-login-manager"));
    }
    EXPECT_TRUE(daemon.Stop());
}

// ---- commands ----

TEST_F(MainFrame, MenusToolbarAndShortcutsComeFromTheCommandTable) {
    // The commands are looked up by id, so a shortcut that moved to another command would be
    // noticed here.
    const std::vector<std::pair<int, QString>> shortcuts = {{57600, "Ctrl+N"}, {57601, "Ctrl+O"}, {57603, "Ctrl+S"},
                                                            {57643, "Ctrl+Z"}, {57644, "Ctrl+Y"}, {42063, "Ctrl+R"}};
    for (const auto& [id, keys] : shortcuts) {
        QAction* action = window.CommandAction(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->shortcut(), QKeySequence(keys)) << id;
    }
    QStringList menus;
    for (QAction* menu : window.menuBar()->actions()) menus << menu->text();
    // The titles are compared with their ampersands and in order, so a changed shortcut letter or
    // a menu in another place fails too.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Tools", "&Community", "&Help"}));
    QStringList toolbar;
    for (QAction* action : window.Toolbar()->actions()) {
        if (!action->isSeparator()) toolbar << action->text();
    }
    // Separators are actions as well and were left out above, so this is the number of real
    // commands.
    EXPECT_EQ(toolbar.size(), 20);
    EXPECT_EQ(toolbar.first(), QStringLiteral("&New"));
    EXPECT_EQ(toolbar.last(), QStringLiteral("Dockable Viewport &3"));
    // These ids have no button on the toolbar. Several of them are still commands elsewhere:
    // 41909, 41915 and 41916 delete from the timeline, and the Quick Start sends 42029, 42070 and
    // 42072.
    for (int removed : {37000, 37002, 37003, 37004, 41909, 41915, 41916, 42029, 42070, 42071, 42072})
        EXPECT_EQ(window.Toolbar()->CommandAction(removed), nullptr) << removed;
    EXPECT_FALSE(window.CommandAction(57601)->toolTip().isEmpty());
}

// Every toolbar command shows its own drawing at the toolbar's size and at
// twice it, and the menu item of that command shows the same icon.
TEST_F(MainFrame, EveryToolbarCommandHasItsOwnIcon) {
    EXPECT_EQ(window.Toolbar()->iconSize(), QSize(20, 20));
    // Holds the pixels of each icon. Two commands with the same drawing would make one entry, and
    // the count at the end would fall below 20.
    QSet<QByteArray> images;
    for (QAction* action : window.Toolbar()->actions()) {
        if (action->isSeparator()) continue;
        const int id = action->data().toInt();
        ASSERT_FALSE(action->icon().isNull()) << id;
        EXPECT_TRUE(QFile::exists(CommandIconPath(id))) << id;
        const QImage normal = action->icon().pixmap(QSize(20, 20), 1.0).toImage();
        // With a device pixel ratio of 2 a 20 x 20 icon must give 40 x 40 real pixels, so the icon
        // is drawn for that size and not left at the small one.
        EXPECT_EQ(action->icon().pixmap(QSize(20, 20), 2.0).size(), QSize(40, 40)) << id;
        // This constructor copies the bytes, so the set stays valid after the image has gone at
        // the end of the round.
        images.insert(QByteArray(reinterpret_cast<const char*>(normal.constBits()), normal.sizeInBytes()));
        EXPECT_FALSE(action->toolTip().isEmpty()) << id;
    }
    EXPECT_EQ(images.size(), 20);
}

TEST_F(MainFrame, TheWindowCarriesTheProgramIcon) {
    const QImage icon = window.windowIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(icon.isNull());
    // The marker spheres are white on the dark plate, the corner is clear.
    EXPECT_EQ(icon.pixel(20, 18) & 0xFFFFFF, 0xFFFFFFu);
    // Brightness runs from 0 to 255, so a value below 80 is clearly dark without fixing the exact
    // colour of the plate.
    EXPECT_LT(qGray(icon.pixel(32, 8)), 80);
    // An alpha of 0 is fully transparent, which leaves the corner outside the plate clear.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
}

TEST_F(MainFrame, ACommandGoesToTheDecoderFirstThenToItsHandler) {
    std::vector<QString> seen;
    window.Router().SetHandler(41901, [&] { seen.push_back("handler"); });
    // The decoder sees each command first, and its answer decides: true means that it has taken
    // the command, false passes it on to the handler.
    window.Router().SetDecoder([&](int id) {
        seen.push_back(QStringLiteral("decoder %1").arg(id));
        return id == 45000;
    });
    EXPECT_TRUE(window.Router().Route(41901));
    // There is no handler for 45000; the route succeeds because the decoder takes it.
    EXPECT_TRUE(window.Router().Route(45000));
    EXPECT_FALSE(window.Router().Route(39999));  // no handler
    // 41901 passes the decoder and reaches its handler, 45000 stops at the decoder, and 39999 is
    // offered to it and then finds no handler.
    EXPECT_EQ(seen, (std::vector<QString>{"decoder 41901", "handler", "decoder 45000", "decoder 39999"}));
}

// The timeline deletion commands stop playback, then delete the current
// take's data (marker keys and 2D frames) in their range. The time manager
// (the pause, the bounds that the take's change sets) is called with no
// frame-processing lock held, since the time manager's lock comes first. The
// frame worker is stopped, its passes taking that lock; the bounds are set
// apart from the take's so that the change shows; a playing clock is so slow
// that it moves no frame meanwhile.
TEST_F(MainFrame, TimelineDeletionsDeleteTheirRangeOutsideTheFrameProcessingLock) {
    struct Case {
        const char* name;
        int id;
        // Whether the command is given during playback, to show that it stops the clock itself.
        bool play;
        MoCapCore::FrameRange left;  // the marker keys' and the 2D frames' range afterwards
    };
    // The first frame lies after the last, which is how a range without frames is written.
    const MoCapCore::FrameRange none(INT_MAX, INT_MIN);
    // The data covers frames 0 to 9 and the current frame is 4. Both partial deletions take the
    // current frame with them: "before" leaves 5 to 9 and "after" leaves 0 to 3.
    const Case cases[] = {
        {"Clear Timeline", 41909, true, none},
        {"Delete Before Current Position", 41915, false, {5, 9}},
        {"Delete After Current Position", 41916, true, {0, 3}},
    };
    window.FrameWorker().Stop();
    ASSERT_FALSE(window.FrameWorker().IsRunning());
    cAppCore& core = window.Core();
    MoCapCore::TimeManager& time = *core.TimeManager();
    MoCapCore::TakeManager& takes = *core.TakeManager();
    time.Pause(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument makes the new take the current one, which is the take that the
        // commands work on. Each row thus has data of its own.
        MoCapCore::Take* take = takes.CreateTake(c.name, true);
        ASSERT_EQ(takes.CurrentTake(), take);
        cTimelineTrack* track = take->Timeline()->AddTrack();
        // At 100 frames a second, a 2D frame with the time f / 100 s is frame f, the same number
        // as the marker's key. That is why one expected range serves for both.
        track->SetFrameRate(100.0);
        auto* marker = new MoCapCore::RealMarker(MoCapCore::NewUID(), true);
        ASSERT_TRUE(take->GetScene()->AddNode(marker));
        for (int f = 0; f < 10; ++f) {
            auto frame = std::make_unique<cTimelineFrame>(1);
            frame->SetTime(f / 100.0);
            auto record = std::make_unique<CameraLibrary::FrameData>();
            record->SetCameraSerial(103);
            const unsigned char objects[CameraLibrary::FrameData::kCompressedObjectBytes] = {1, 2, 3};
            record->SetObjects(objects, 1, 3);
            // The record and then the frame are handed over by move, so the track owns them and
            // the pointers here are empty afterwards.
            frame->AddRecord(std::move(record));
            track->AddFrame(std::move(frame));
            marker->SetPositionKey(f, MoCapCore::Vector3<float>(0.1f * f, 1.0f, 0.0f));
        }
        // Much wider than the take's own 0 to 9, so that the bounds have to change when the take
        // does.
        time.SetFrameBounds({0, 500}, true);
        time.SetCurrentFrame(4, false);
        if (c.play) {
            // 60 frames a second at a hundredth of the speed are 0.6 frames a second, or about 1.7
            // s for one frame: the current frame is still 4 when the command runs.
            time.SetFramePeriod(1.0 / 60.0);
            time.SetPlaybackSpeed(0.01);
            time.PlayForward();
            ASSERT_EQ(time.GetMode(), MoCapCore::TimeManager::kModePlayingForward);
        }
        // Set up only now, so that it records the calls made by the command and not those of the
        // preparation above.
        FrameLockOrderWatch watch(core);
        ASSERT_TRUE(window.Router().Route(c.id));
        // Paused in all the rows, whether the clock was running before or not.
        EXPECT_EQ(time.GetMode(), MoCapCore::TimeManager::kModePaused);
        const cTimelineFrameRange frames = take->Timeline()->FrameRange();
        // An empty range is asked for as such, because the first and last frame of an empty
        // timeline are not a pair to compare with.
        if (c.left.IsEmpty()) {
            EXPECT_TRUE(take->FrameRange().IsEmpty());
            EXPECT_TRUE(take->Timeline()->IsEmpty());
        } else {
            EXPECT_EQ(take->FrameRange(), c.left);
            EXPECT_EQ(frames.first, c.left.first);
            EXPECT_EQ(frames.last, c.left.last);
        }
        // Checked first, since a command that never called the time manager would pass the next
        // check without showing anything.
        EXPECT_FALSE(watch.seen.empty()) << "the command called the time manager";
        // The text after the check is put together only when it fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(watch.reversed.empty()) << "under the frame-processing lock: " << watch.reversed.front();
    }
}

// ---- closing ----

TEST_F(MainFrame, CancelInTheSaveQuestionKeepsEverythingRunning) {
    // A modified session makes the project modified, which is what brings up the question on
    // closing.
    window.Core().TakeManager()->CreateSessionWithNewID("Session", true, true)->SetModified(true);
    ASSERT_TRUE(window.Core().TakeManager()->IsModified());
    window.show();
    fixture.asker.answers.push_back({MessageBoxResult::kCancel});
    // close() answers false when the window refuses to go.
    EXPECT_FALSE(window.close());
    ASSERT_EQ(fixture.asker.asked.size(), 1u);
    EXPECT_EQ(fixture.asker.asked[0].content, QStringLiteral("Save changes to project?"));
    EXPECT_EQ(fixture.asker.asked[0].windowTitle, QStringLiteral("Save Project"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.IsClosing());
    EXPECT_TRUE(window.FrameWorker().IsRunning());
    // The tick count shows that the window is still at work: it goes up after the cancelled close
    // and must stand still after the real one.
    const std::uint32_t ticks = window.TickCount();
    fixture.Ticks(1);
    EXPECT_EQ(window.TickCount(), ticks + 1);

    // No: the worker stops and the core goes; later ticks and notifications do
    // nothing.
    fixture.asker.answers.push_back({MessageBoxResult::kNo});
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.IsClosing());
    EXPECT_FALSE(window.FrameWorker().IsRunning());
    // Notifications may still come from other threads after the close, when the core is gone, so
    // they have to be ignored and not followed.
    window.OnFrameGroupReady();
    window.OnCameraSettingsChanged();
    fixture.Ticks(2);
    // The count from before the close, plus the one tick made after the cancel: the two ticks just
    // made were not counted.
    EXPECT_EQ(window.TickCount(), ticks + 1);
    QSettings stored(fixture.profilePath, ZelProfile::Format());
    // The layout and the toolbars are written on closing, also when the project itself is not
    // saved.
    EXPECT_FALSE(stored.value(QStringLiteral("Settings/PersistLayout")).toByteArray().isEmpty());
    EXPECT_FALSE(stored.value(QStringLiteral("Settings/CommandBars")).toByteArray().isEmpty());
}

TEST_F(MainFrame, AnUnmodifiedProjectClosesWithoutAQuestion) {
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(fixture.asker.asked.empty());
    EXPECT_FALSE(window.FrameWorker().IsRunning());
}

// ---- geometry and settings ----

struct GeometryCase {
    const char* name;
    // The area available on the screen; its origin need not be zero, and the result is placed
    // relative to it.
    QRect screen;
    QRect expected;
};

class WindowGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(WindowGeometry, IsCentredAndFitsTheScreen) {
    EXPECT_EQ(CMainFrame::InitialGeometry(GetParam().screen), GetParam().expected);
}

// The window is 1600 x 900 and centred if it fits: on 1920 x 1080 that leaves 320 / 2 = 160 and
// 180 / 2 = 90. If either side is too small, both sides take the screen less 30 on each edge, so
// 1500 x 1200 starting at x = 100 gives 1440 x 1140 at (130, 30).
INSTANTIATE_TEST_SUITE_P(Screens, WindowGeometry,
                         ::testing::Values(GeometryCase{"Small", {0, 0, 1366, 768}, {30, 30, 1306, 708}},
                                           GeometryCase{"Large", {0, 0, 1920, 1080}, {160, 90, 1600, 900}},
                                           GeometryCase{"Exact", {0, 0, 1600, 900}, {0, 0, 1600, 900}},
                                           GeometryCase{"NarrowOnly", {100, 0, 1500, 1200}, {130, 30, 1440, 1140}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProfileCase {
    const char* name;
    // The text of the profile as it stands in the file, so that broken contents can be tried as
    // well.
    const char* contents;
    bool quickStart;
    bool checkNews;
};

class ProfileValues : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileValues, UnreadableValuesTakeTheirDefaults) {
    // The rows share one path; opening it with Truncate removes what the row before wrote.
    const QString path = QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("profile-values.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(GetParam().contents);
    // Closing writes the contents out before the settings object reads the file.
    file.close();
    WindowFixture fixture(kEnvironment.Path(), [&](CMainFrameSeams& seams) {
        // The seams take a plain pointer, so the settings must outlive the window. The static
        // keeps them beyond this lambda, and they are replaced only when the next row sets up its
        // window, after the previous one has gone.
        static std::unique_ptr<QSettings> profile;
        profile = std::make_unique<QSettings>(path, ZelProfile::Format());
        seams.profile = profile.get();
    });
    EXPECT_EQ(fixture.window->QuickStartFlag(), GetParam().quickStart);
    EXPECT_EQ(fixture.window->CheckNewsFlag(), GetParam().checkNews);
    // The menu item has to show the flag as it was read, also when it fell back to the default.
    EXPECT_EQ(fixture.window->CommandAction(41924)->isChecked(), GetParam().checkNews);
}

// Only a readable number counts: 0 switches a flag off, while a missing key, an empty value or
// words leave it at its default, which is true for both.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileValues,
    ::testing::Values(ProfileCase{"Missing", "", true, true},
                      ProfileCase{"Off", "[Settings]\nQuickStart=0\nCheckNews=0\n", false, false},
                      ProfileCase{"NotNumbers", "[Settings]\nQuickStart=yes please\nCheckNews=\n", true, true},
                      ProfileCase{"Garbage", "\x01\x02[[[Settings\n=\nQuickStart\n", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrame, ARecentFileThatIsGoneIsRemovedOnlyOnYes) {
    // The latest file added goes to the top, so "two" becomes the first entry and "one" the
    // second.
    window.AddToRecentFileList(QStringLiteral("/nonexistent/one.qpj"));
    window.AddToRecentFileList(QStringLiteral("/nonexistent/two.qpj"));
    fixture.asker.answers.push_back({MessageBoxResult::kNo});
    // The file does not exist, so the question comes up; on No the entry stays and the same
    // command can be given again.
    window.Router().Route(57617);  // the second entry: one.qpj
    EXPECT_EQ(window.RecentFiles().size(), 2);
    EXPECT_EQ(fixture.asker.asked.back().content,
              QStringLiteral("The file can not be found. Do you want to remove the reference to it from the Recent List?"));
    fixture.asker.answers.push_back({MessageBoxResult::kYes});
    window.Router().Route(57617);
    EXPECT_EQ(window.RecentFiles(), QStringList{QStringLiteral("/nonexistent/two.qpj")});
    window.WriteRecentFileList();
    QSettings stored(fixture.profilePath, ZelProfile::Format());
    // The list is stored by position, starting at File1. With one entry left there must be no
    // File2.
    EXPECT_EQ(stored.value(QStringLiteral("Recent File List/File1")).toString(), QStringLiteral("/nonexistent/two.qpj"));
    EXPECT_FALSE(stored.contains(QStringLiteral("Recent File List/File2")));
}

}  // namespace

namespace {

// Closing while frames arrive: camera frames keep coming from a thread of
// their own (as a camera's reader thread delivers them) and wake the frame
// worker through the core's frame-group notification. The close stops the
// worker first; the views are let go next (here the frames stop, as the
// core's cameras stop when it goes); the core goes last. Under
// ThreadSanitizer this is the shutdown's race check.
class FrameFeed : public IMainFrameViews {
public:
    // With no scene shown the window has no reason to render, so the test needs no drawing at all.
    bool AnySceneShown() override { return false; }
    void RenderScene() override {}
    void UpdateCameraPreviews() override {}
    // Called by the window while it closes. The state of the worker and the core is noted before
    // the frames are stopped, so it is taken while frames are still coming, which is the case in
    // question.
    void Release() override {
        workerStoppedFirst = window && !window->FrameWorker().IsRunning();
        // Reading the camera count needs a core that still exists, and the full number shows that
        // its cameras have not been taken down either.
        coreAliveAtRelease = window && window->Core().CameraCount() == kCameras;
        StopFrames();
    }

    void StartFrames(std::vector<TarvexTest::AppTestCamera*> devices, std::shared_ptr<SyntheticScene::Scene> scene) {
        // The thread has its own copies of the device list and of the shared pointer, so the scene
        // lives as long as the thread uses it. The devices are plain pointers: the thread has to
        // end before the core lets them go.
        mFeeder = std::thread([this, devices, scene] {
            for (int f = 0; !mStop.load(); ++f) {
                // The scene's frames repeat after 100, while the frame number passed on with them
                // keeps counting up.
                const std::vector<SyntheticScene::CameraFrame> frame = scene->Frame(f % 100);
                for (std::size_t c = 0; c < devices.size(); ++c)
                    TarvexTest::InjectSceneFrame(*devices[c], frame[c], f, scene->FrameTime(f % 100));
                // Stored after all the cameras have delivered, so the number counts complete
                // frames.
                framesSent.store(f + 1);
                // A camera's pace, so that the worker keeps up.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void StopFrames() {
        mStop = true;
        // A thread can be joined only once; the check makes a second call, or one without a
        // started thread, do nothing.
        if (mFeeder.joinable()) mFeeder.join();
    }

    static constexpr int kCameras = 4;
    // Set by the test once the window exists; null until then, which Release allows for.
    CMainFrame* window = nullptr;
    bool workerStoppedFirst = false;
    bool coreAliveAtRelease = false;
    // Atomic because the feeding thread writes it while the test reads it. The two flags above are
    // written during the close and read after it.
    std::atomic<int> framesSent{0};

private:
    // The closing thread sets it while the feeder reads it in its loop.
    std::atomic<bool> mStop{false};
    std::thread mFeeder;
};

TEST(MainFrameShutdown, ClosingWhileFramesArriveStopsTheWorkerBeforeTheCoreGoes) {
    namespace S = SyntheticScene;
    auto scene = std::make_shared<S::Scene>(9, 100.0);
    scene->AddCameraRing(FrameFeed::kCameras, 4.0, 2.0, {0, 1, 0}, 2000);
    scene->AddRandomMarkers(6, {0, 1, 0}, {0.6, 0.3, 0.6}, 0.15);
    // Declared before the fixture and so destroyed after it: the window keeps a pointer to these
    // views.
    FrameFeed feed;
    std::vector<TarvexTest::AppTestCamera*> devices;
    WindowFixture fixture{kEnvironment.Path(), [&](CMainFrameSeams& seams) {
                              seams.views = &feed;
                              cAppCore& core = *seams.core;
                              // Threading in the groups is switched off before any camera is
                              // added, which leaves the reconstruction to the frame worker whose
                              // stopping is tested.
                              core.SetGroupThreadingEnabled(false);
                              for (const S::SyntheticCamera& sceneCamera : scene->Cameras()) {
                                  // The cameras are added in the seam hook, so they are part of
                                  // the core by the time the window starts its work. The new
                                  // device is handed to the core as a raw pointer and not deleted
                                  // here.
                                  TrackerCamera* camera = core.AddCameraDevice(
                                      new TarvexTest::AppTestCamera(sceneCamera.Serial(), 11, true), true);
                                  camera->SetCameraModel(sceneCamera.Model());
                                  // The cast holds because the device was created as an
                                  // AppTestCamera just above.
                                  devices.push_back(static_cast<TarvexTest::AppTestCamera*>(camera->Device()));
                              }
                              SyncGroup* group = core.CameraGroupAt(0);
                              SyncGroupSettings settings = group->GetSettings();
                              settings.enabled = 1;
                              group->ApplySettings(settings);
                          }};
    CMainFrame& window = *fixture.window;
    // Set before the frames start and before the close, since Release looks at the window through
    // it.
    feed.window = &window;
    window.show();
    feed.StartFrames(devices, scene);
    // Ticks run while the worker reconstructs, until live markers come (and
    // the worker has counted the pass that made them: it counts a pass at its end).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((window.Core().FrameMarkers().empty() || window.FrameWorker().Passes() == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        // The clock goes on by 0.02 s for each tick, so work that depends on the time passed also
        // gets its turn during the loop.
        fixture.now += 0.02;
        fixture.Ticks(1);
        QCoreApplication::processEvents();
    }
    // Without markers the closing would not meet a worker that has really reconstructed; the
    // number of frames in the message tells whether the feed or the worker was at fault.
    ASSERT_FALSE(window.Core().FrameMarkers().empty()) << feed.framesSent.load() << " frames sent";
    EXPECT_GT(window.FrameWorker().Passes(), 0u);
    const int sentBeforeClose = feed.framesSent.load();
    // The feeder is still running here; it is stopped by Release, in the middle of the close.
    EXPECT_TRUE(window.close());
    EXPECT_GT(feed.framesSent.load(), 0);
    EXPECT_GE(feed.framesSent.load(), sentBeforeClose);
    EXPECT_TRUE(feed.workerStoppedFirst);
    EXPECT_TRUE(feed.coreAliveAtRelease);
    EXPECT_FALSE(window.FrameWorker().IsRunning());
}

}  // namespace
