// The timeline pane on a headless core: transport and keys during playback
// of a take, the view-range operations and the readout, both layouts with
// their heights and control places, the dock's limits, the graph area with
// its views and marker commands, and screenshots of it all.

#include "tests/ui/timeline/TimelinePaneFixture.h"

#include "app/cameras/SyncGroup.h"

#include "app/takes/LabelWarehouse.h"
#include "tests/app/RecordingTakeWriter.h"
#include "mocapcore/LabelGroup.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/timeline/CRangeCtrl.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using namespace TimelineTest;
using MoCapCore::FrameRange;
using MoCapCore::TimeManager;

// A paused take of frames 0..600 shown in the edit layout.
struct EditFixture : PaneFixture {
    explicit EditFixture(bool scope = false) : PaneFixture(scope) {
        Time().Pause(false);
        Time().SetFrameBounds(FrameRange(0, 600), true);
        Pump();
        pane->resize(1000, 90);
        pane->ProcessPendingUpdates(true);
    }
    QToolButton* Button(int id) { return qobject_cast<QToolButton*>(pane->Control(id)); }
};

TEST(TimelinePane, TransportButtonsAndSpeedList) {
    EditFixture f;
    ASSERT_TRUE(f.pane->EditMode());
    f.Button(1106)->click();
    EXPECT_EQ(f.Time().CurrentFrame(), 1);
    f.Button(1107)->click();
    EXPECT_EQ(f.Time().CurrentFrame(), 600);
    f.Button(1102)->click();
    EXPECT_EQ(f.Time().CurrentFrame(), 599);
    f.Button(1085)->click();
    EXPECT_EQ(f.Time().CurrentFrame(), 0);
    f.Button(1105)->click();
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModePlayingForward);
    f.Pump();
    f.pane->UpdateCaption();
    EXPECT_TRUE(f.Button(1105)->isChecked());
    f.Button(1105)->click();
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModePaused);
    f.Button(1104)->click();
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModePlayingReverse);
    f.Pump();
    f.pane->UpdateCaption();
    EXPECT_TRUE(f.Button(1104)->isChecked());
    EXPECT_FALSE(f.Button(1105)->isChecked());
    f.Button(1104)->click();
    EXPECT_EQ(f.Time().GetMode(), TimeManager::kModePaused);
    const bool looping = f.Time().IsLooping();
    f.Button(1108)->click();
    EXPECT_EQ(f.Time().IsLooping(), !looping);
    const double speeds[] = {0.1, 0.25, 0.5, 1, 2, 4, 10};
    for (int i = 0; i < 7; ++i) {
        f.pane->SpeedList()->setCurrentIndex(i);
        EXPECT_DOUBLE_EQ(f.Time().PlaybackSpeed(), speeds[i]) << i;
        EXPECT_DOUBLE_EQ(CMFCTimelineToolsDialog::SpeedForIndex(i), speeds[i]);
    }
    for (int index : {-1, 7, 100}) EXPECT_DOUBLE_EQ(CMFCTimelineToolsDialog::SpeedForIndex(index), 1.0);
}

TEST(TimelinePane, KeysStepTheFrameAndFitTheView) {
    EditFixture f;
    f.Time().SetCurrentFrame(100, true);
    for (const auto& [key, frame] : std::vector<std::pair<int, int>>{
             {Qt::Key_Right, 101}, {Qt::Key_Left, 100}, {Qt::Key_Up, 110}, {Qt::Key_Down, 100}}) {
        Key(*f.pane, key);
        EXPECT_EQ(f.Time().CurrentFrame(), frame);
    }
    TimelineViewState& view = f.pane->ViewState();
    view.viewFirst = 100;
    view.viewLast = 200;
    Key(*f.pane, Qt::Key_A);
    EXPECT_EQ(view.viewFirst, 0);
    EXPECT_EQ(view.viewLast, 600);
    // F: to the selection when it is at least 2 frames long.
    f.Time().SelectRange(FrameRange(300, 300), true);
    f.Pump();
    Key(*f.pane, Qt::Key_F);
    EXPECT_EQ(view.viewFirst, 0);
    f.Time().SelectRange(FrameRange(300, 350), true);
    f.Pump();
    f.pane->SetLockToCentre(true);
    Key(*f.pane, Qt::Key_F);
    EXPECT_EQ(view.viewFirst, 300);
    EXPECT_EQ(view.viewLast, 350);
    EXPECT_EQ(f.Time().CurrentFrame(), 325);
}

TEST(TimelinePane, KeysReachThePaneBeforeItsControlsButNotFromItsTextBoxes) {
    EditFixture f;
    struct Case {
        int control;
        int key;
        int frame;
    };
    // The speed list (1117) would take the arrows itself; the take-name,
    // start and end boxes (1119, 1086, 1112) keep them.
    const Case cases[] = {{1117, Qt::Key_Up, 110}, {1117, Qt::Key_Down, 90}, {1105, Qt::Key_Right, 101},
                          {1119, Qt::Key_Right, 100}, {1086, Qt::Key_Up, 100}, {1112, Qt::Key_Down, 100}};
    for (const Case& c : cases) {
        f.Time().SetCurrentFrame(100, true);
        f.pane->SpeedList()->setCurrentIndex(3);
        Key(*f.pane->Control(c.control), c.key);
        EXPECT_EQ(f.Time().CurrentFrame(), c.frame) << c.control << " " << c.key;
        EXPECT_EQ(f.pane->SpeedList()->currentIndex(), 3) << c.control;
    }
}

TEST(TimelinePane, ViewRangeOperations) {
    EditFixture f;
    TimelineViewState& view = f.pane->ViewState();
    EXPECT_EQ(f.pane->SetViewLast(5), 600);  // below the absolute minimum of 10
    EXPECT_EQ(f.pane->SetViewLast(700), 600);
    EXPECT_EQ(f.pane->SetViewLast(400), 400);
    EXPECT_EQ(f.pane->SetViewFirst(-1), 0);
    EXPECT_EQ(f.pane->SetViewFirst(100), 100);
    // The start box: text that is no number reads as 0; a start after the end
    // pushes the end 10 frames past it.
    auto* start = qobject_cast<QLineEdit*>(f.pane->Control(1086));
    auto* end = qobject_cast<QLineEdit*>(f.pane->Control(1112));
    start->setText(QStringLiteral("abc"));
    emit start->returnPressed();
    EXPECT_EQ(view.viewFirst, 0);
    start->setText(QStringLiteral("450"));
    emit start->returnPressed();
    EXPECT_EQ(view.viewFirst, 450);
    EXPECT_EQ(view.viewLast, 460);
    EXPECT_EQ(end->text(), QStringLiteral("460"));
    end->setText(QStringLiteral("9999"));
    emit end->returnPressed();
    EXPECT_EQ(view.viewLast, 460);
    EXPECT_EQ(end->text(), QStringLiteral("460"));
    // Lock to centre keeps the current frame in the middle, inside the take.
    view.viewFirst = 100;
    view.viewLast = 201;
    view.currentFrame = 580;
    f.pane->RecentreView();
    EXPECT_EQ(view.viewFirst, 499);
    EXPECT_EQ(view.viewLast, 600);
    view.currentFrame = 10;
    f.pane->RecentreView();
    EXPECT_EQ(view.viewFirst, 0);
    EXPECT_EQ(view.viewLast, 101);
    // The whole take and back (the range slider's double-click).
    view.viewFirst = 200;
    view.viewLast = 300;
    f.pane->OnCommand(TimelineCommand::kShowWholeTake);
    EXPECT_EQ(view.viewFirst, 0);
    EXPECT_EQ(view.viewLast, 600);
    EXPECT_EQ(view.previousViewFirst, 200);
    EXPECT_EQ(view.previousViewLast, 300);
    // With the lock, a view change moves the current frame to its middle.
    f.pane->SetLockToCentre(true);
    view.viewFirst = 200;
    view.viewLast = 300;
    f.pane->OnCommand(TimelineCommand::kViewChanged);
    EXPECT_EQ(f.Time().CurrentFrame(), 250);
}

TEST(TimelinePane, ViewEndStaysWhenTheTakeIsShorterThanTen) {
    EditFixture f;
    f.Time().SetFrameBounds(FrameRange(0, 8), true);
    f.Pump();
    TimelineViewState& view = f.pane->ViewState();
    view.viewFirst = 3;
    view.viewLast = 6;
    for (int frame : {4, 8, 9, 10}) EXPECT_EQ(f.pane->SetViewLast(frame), 6);
    Key(*f.pane, Qt::Key_A);
    EXPECT_EQ(view.viewFirst, 0);
}

struct ReadoutCase {
    int frame, rate;
    const char* text;
};

TEST(TimelinePane, ReadoutShowsFramesWithinTheSecond) {
    for (const ReadoutCase& c : {ReadoutCase{0, 120, "0:00:00:000"}, ReadoutCase{119, 120, "0:00:00:119"},
                                 ReadoutCase{120 * 61 + 5, 120, "0:01:01:005"},
                                 ReadoutCase{30 * 3600 * 2 + 30 * 61, 30, "2:01:01:000"},
                                 ReadoutCase{77, 0, "0:00:00:077"}, ReadoutCase{5, -3, "0:00:00:005"}})
        EXPECT_EQ(CMFCTimelineToolsDialog::FormatTimecode(c.frame, c.rate).toStdString(), c.text) << c.frame;
    EditFixture f;
    f.Time().SetCurrentFrame(250, true);
    f.Pump();
    f.pane->ProcessPendingUpdates(false);
    auto* label = qobject_cast<CGradientLabel*>(f.pane->Control(1113));
    EXPECT_EQ(label->Text(), QStringLiteral("0:00:02:010"));
    EXPECT_EQ(qobject_cast<CGradientLabel*>(f.pane->Control(1114))->Text(), QStringLiteral("250"));
}

// The frame worker moves the clock to each recorded frame; its changes reach
// the pane through the GUI thread's queue. Recording stopped on the GUI thread
// before the queue ran: the counter still ends on the last recorded frame,
// and a frame chosen on the GUI thread is not undone by an older queued one.
TEST(TimelinePane, CounterEndsOnTheLastRecordedFrameWhenTheStopOvertakesTheQueue) {
    PaneFixture f;
    f.Time().StartRecording();
    f.Time().SetFramePeriod(0.01);
    f.Pump();
    f.pane->ProcessPendingUpdates(true);
    std::thread worker([&] {
        for (int last : {100, 300, 585}) {
            f.Time().SetFrameBounds(FrameRange(0, last), true);
            f.Time().GoToEnd();
        }
    });
    worker.join();
    f.Time().GoLive();
    f.Pump();
    f.pane->ProcessPendingUpdates(false);
    EXPECT_EQ(qobject_cast<CGradientLabel*>(f.pane->Control(1114))->Text().toStdString(), "585");
    EXPECT_EQ(qobject_cast<CGradientLabel*>(f.pane->Control(1113))->Text().toStdString(), "0:00:05:085");

    f.Time().Pause(false);
    f.Pump();
    std::thread player([&] { f.Time().SetCurrentFrame(200, false); });
    player.join();
    f.Time().SetCurrentFrame(40, false);
    f.Pump();
    f.pane->ProcessPendingUpdates(false);
    EXPECT_EQ(qobject_cast<CGradientLabel*>(f.pane->Control(1114))->Text().toStdString(), "40");
}

TEST(TimelinePane, LayoutsHeightsAndPlaces) {
    PaneFixture f;
    ASSERT_FALSE(f.pane->EditMode());
    f.pane->resize(1000, 60);
    f.pane->ApplyModeLayout();
    EXPECT_EQ(f.heights.back(), 60);
    struct Place {
        int id, x, y;
    };
    // Live layout without the scope: y = 11, buttons at 18.
    for (const Place& p : {Place{1118, 10, 18}, Place{1123, 63, 18}, Place{1122, 140, 23}, Place{1119, 180, 21},
                           Place{1008, 365, 18}, Place{1120, 428, 18}, Place{1121, 730, 12}, Place{1222, 770, 23},
                           Place{1220, 830, 21}, Place{1113, 535, 13}, Place{1114, 575, 32}}) {
        EXPECT_EQ(f.pane->Control(p.id)->pos(), QPoint(p.x, p.y)) << p.id;
        EXPECT_FALSE(f.pane->Control(p.id)->isHidden()) << p.id;
    }
    EXPECT_EQ(f.pane->ReadoutBox(), QRect(QPoint(510, 10), QPoint(699, 49)));
    for (int id : {1085, 1105, 1117, 1086, 1111, 1013}) EXPECT_TRUE(f.pane->Control(id)->isHidden()) << id;
    EXPECT_EQ(f.pane->Control(1118)->property("image").toInt(), 230);

    // Edit layout: the ruler at 0, the slider at 20, the row at y = 40.
    f.Time().Pause(false);
    f.Pump();
    f.pane->ProcessPendingUpdates(false);
    EXPECT_EQ(f.heights.back(), 90);
    f.pane->resize(1000, 90);
    for (const Place& p : {Place{1085, 240, 46}, Place{1102, 275, 46}, Place{1104, 310, 46}, Place{1105, 345, 46},
                           Place{1106, 380, 46}, Place{1107, 415, 46}, Place{1086, 710, 42}, Place{1112, 710, 59},
                           Place{1108, 765, 48}, Place{1109, 800, 48}, Place{1117, 839, 52}, Place{1118, 10, 47},
                           Place{1113, 535, 42}})
        EXPECT_EQ(f.pane->Control(p.id)->pos(), QPoint(p.x, p.y)) << p.id;
    EXPECT_EQ(f.pane->Ruler()->geometry(), QRect(0, 0, 1000, 20));
    EXPECT_EQ(f.pane->RangeSlider()->geometry(), QRect(0, 20, 1000, 10));
    EXPECT_EQ(f.pane->Control(1111)->pos(), QPoint(1000 - 80 - 10, 46));
    for (int id : {1121, 1119, 1220}) EXPECT_TRUE(f.pane->Control(id)->isHidden()) << id;
    EXPECT_EQ(f.pane->Control(1123)->property("image").toInt(), 229);
    EXPECT_EQ(f.pane->Control(1118)->property("image").toInt(), 322);
    // Playing does not redo the layout; going live does.
    const std::size_t requests = f.heights.size();
    f.Time().PlayForward();
    f.Pump();
    f.Time().Pause(false);
    f.Pump();
    f.pane->ProcessPendingUpdates(false);
    EXPECT_EQ(f.heights.size(), requests);
}

TEST(TimelinePane, DockLimitsAndTheEditorsStoredHeight) {
    EditFixture f;
    QMainWindow window;
    auto* dock = new QDockWidget(QStringLiteral("Timeline"), &window);
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->setWidget(f.pane.release());
    auto* pane = qobject_cast<CMFCTimelineToolsDialog*>(dock->widget());
    pane->SetDockingPane(dock);
    EXPECT_EQ(pane->minimumHeight(), 90);
    EXPECT_EQ(pane->maximumHeight(), 90);
    pane->ShowEditor(true);
    EXPECT_EQ(f.heights.back(), 300);  // never sized yet
    EXPECT_EQ(pane->maximumHeight(), 1000);
    pane->setMinimumHeight(90);
    pane->resize(1000, 420);
    pane->ShowEditor(false);
    EXPECT_EQ(pane->EditorRect().height(), 420);
    EXPECT_EQ(pane->maximumHeight(), 90);
    pane->ShowEditor(true);
    EXPECT_EQ(f.heights.back(), 420);
    f.pane.reset(pane);  // the fixture deletes it before the core
    dock->setWidget(nullptr);
    pane->setParent(nullptr);
}

// The editor opened while the pane is still short (before its dock grows to
// the height asked for): the graphs get no height, not a negative one, and the
// ruler and slider stay below the toolbar; once the pane grows, the graphs
// take the room above them.
TEST(TimelinePane, ShortPaneWithTheEditorGivesTheGraphsNoHeightAndKeepsTheRulerBelowTheToolbar) {
    EditFixture f;
    f.pane->ShowEditor(true);
    f.pane->resize(1000, 90);
    f.pane->ProcessPendingUpdates(true);
    const int toolbarBottom = f.pane->Toolbar()->geometry().bottom();
    ASSERT_GT(toolbarBottom, 0);
    EXPECT_EQ(f.pane->GraphArea().height(), 0);
    EXPECT_GT(f.pane->Ruler()->geometry().top(), toolbarBottom);
    EXPECT_EQ(f.pane->RangeSlider()->geometry().top(), f.pane->Ruler()->geometry().bottom() + 1);
    f.pane->resize(1000, 400);
    f.pane->ProcessPendingUpdates(true);
    EXPECT_EQ(f.pane->GraphArea(), QRect(QPoint(0, toolbarBottom + 1), QPoint(999, 400 - 89 - 1)));
    EXPECT_EQ(f.pane->Ruler()->geometry().top(), 400 - 89);
}

TEST(TimelinePane, CaptionNamesATakeWithData) {
    EditFixture f;
    QDockWidget dock;
    f.pane->SetDockingPane(&dock);
    f.Takes().CreateTake("Walk", true);
    f.Pump();
    f.pane->UpdateCaption();
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Timeline"));
    f.AddMarker("a");
    f.pane->UpdateCaption();
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Timeline  -  Walk"));
    f.pane->SetDockingPane(nullptr);
}

// Recording started from another thread (a remote record command) reaches
// the pane's layout through its queue: until then the pane still shows the
// edit caption, which names the take once it holds data. The take being
// recorded is read once its writer's lock is free.
TEST(TimelinePane, CaptionReadsTheTakeBeingRecordedUnderItsWritersLock) {
    EditFixture f;
    QDockWidget dock;
    f.pane->SetDockingPane(&dock);
    f.Takes().CreateTake("Walk", true);
    f.Pump();
    std::thread remote([&] { f.Time().StartRecording(); });
    remote.join();
    MoCapCore::Take* take = f.core->TakeManager()->CurrentTake();
    ASSERT_NE(take, nullptr);
    ASSERT_EQ(take->Name(), "Walk");
    ASSERT_TRUE(f.core->IsRecordingInto(take));
    TarvexTest::ReadWhileAWriterHolds(
        *f.core, TarvexTest::WriterLock::kLiveFrame, [&] { f.AddMarker("a"); }, [&] { f.pane->UpdateCaption(); });
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Timeline  -  Walk"));
    f.Time().GoLive();
    f.Pump();
    f.pane->SetDockingPane(nullptr);
}

TEST(TimelinePane, CameraEventsWrapAtTheRingsEnd) {
    std::array<double, 500> ring{};
    CMFCTimelineToolsDialog::WriteCameraEvent(ring, 499, 3);
    EXPECT_EQ(ring[499], 3);
    EXPECT_EQ(ring[0], 3);
    CMFCTimelineToolsDialog::WriteCameraEvent(ring, 10, 4);
    EXPECT_EQ(ring[10], 4);
    EXPECT_EQ(ring[11], 4);
    CMFCTimelineToolsDialog::WriteCameraEvent(ring, 500, 9);
    CMFCTimelineToolsDialog::WriteCameraEvent(ring, -1, 9);
    for (double v : ring) EXPECT_NE(v, 9);
}

// ---- the graph area ----

TEST(TimelineGraphArea, ChannelViewShowsTheSelectedMarkers) {
    EditFixture f;
    f.Takes().CreateTake("Walk", true);
    f.Pump();
    f.AddMarker("Head", 0, 400, true);
    f.AddMarker("", 100, 300, true);
    f.AddMarker("Knee", 0, 600, false);
    f.pane->resize(1000, 400);
    f.pane->show();
    f.pane->ShowEditor(true);
    f.Pump();
    f.pane->ProcessPendingUpdates(true);
    EXPECT_EQ(f.pane->GraphMode(), CMFCTimelineToolsDialog::kChannelView);
    ASSERT_EQ(f.pane->AllSeries().size(), 6u);
    EXPECT_EQ(f.pane->AllSeries()[3]->name, "Unnamed");
    for (int axis = 0; axis < 3; ++axis) {
        CGLWnd* widget = f.pane->ComponentWidget(axis);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(widget->Graph().series.size(), 2u);
    }
    EXPECT_FALSE(f.pane->MainGraph()->isVisible());
    // Three widgets split the graph area: 400 - 26 (toolbar) - 89.
    const QRect area = f.pane->GraphArea();
    EXPECT_EQ(area.bottom() + 1, 400 - 89);
    EXPECT_EQ(f.pane->ComponentWidget(0)->height(), area.height() / 3);
    EXPECT_EQ(f.pane->ComponentWidget(2)->height(), area.height() / 3 + area.height() % 3);
    // The ruler shows the selected markers' key runs.
    EXPECT_EQ(f.pane->KeySegments().size(), 2u);
    f.pane->ComponentWidget(0)->RenderNow(true);
    SaveScreenshot(f.pane->grab().toImage(), QStringLiteral("pane-editor-channel-view"));
    EXPECT_EQ(f.pane->Toolbar()->CommandAction(169)->isEnabled(), false);
}

// The take being recorded grows on a camera group's thread under the
// live-frame lock. The key segments rebuilt while that thread holds it and
// writes show what it wrote: the take was read once the lock was free.
TEST(TimelineGraphArea, TheTakeBeingRecordedIsReadUnderTheLiveFrameLock) {
    PaneFixture f;
    f.Time().StartRecording();
    MoCapCore::Take* take = f.core->TakeManager()->CurrentTake();
    ASSERT_NE(take, nullptr);
    ASSERT_TRUE(f.core->IsRecordingInto(take));
    auto* marker = new MoCapCore::RealMarker(MoCapCore::NewUID(), true);
    for (int i = 0; i < 10; ++i) marker->SetPositionKey(i, MoCapCore::Vector3<float>(0, 1, 0));
    take->GetScene()->AddNode(marker);
    marker->SetSelected(true);
    f.pane->OnTakeContentChanged(take);
    ASSERT_EQ(f.pane->KeySegments().size(), 1u);
    TarvexTest::ReadWhileAWriterHolds(
        *f.core, TarvexTest::WriterLock::kLiveFrame,
        [&] {
            for (int i = 20; i < 30; ++i) marker->SetPositionKey(i, MoCapCore::Vector3<float>(0, 1, 0));
        },
        [&] { f.pane->OnTakeContentChanged(take); });
    EXPECT_EQ(f.pane->KeySegments().size(), 2u);
    f.Time().GoLive();
    EXPECT_FALSE(f.core->IsRecordingInto(take));
}

TEST(TimelineGraphArea, TracksViewListsAtMostAThousandMarkers) {
    EditFixture f;
    f.Takes().CreateTake("Crowd", true);
    f.Pump();
    for (int i = 0; i < 1005; ++i) f.AddMarker("M" + std::to_string(i), i % 50, i % 50 + 20, i < 2);
    f.pane->resize(1000, 400);
    f.pane->show();
    f.pane->ShowEditor(true);
    f.pane->Toolbar()->CommandAction(167)->trigger();
    f.Pump();
    EXPECT_EQ(f.pane->GraphMode(), CMFCTimelineToolsDialog::kTracksView);
    EXPECT_EQ(f.pane->AllSeries().size(), 3000u);
    EXPECT_EQ(f.pane->MainGraph()->Graph().series.size(), 3000u);
    EXPECT_TRUE(f.pane->MainGraph()->Graph().laneMode);
    EXPECT_EQ(f.pane->Ruler()->LeftMargin(), 150);
    EXPECT_TRUE(f.pane->AllSeries()[0]->selected && f.pane->AllSeries()[5]->selected);
    EXPECT_FALSE(f.pane->AllSeries()[6]->selected);
    // Many lanes: the scroll bar, whose steps stop at 122.
    ASSERT_TRUE(f.pane->LaneScrollBar()->isVisible());
    EXPECT_EQ(f.pane->LaneScrollBar()->maximum(), 1000);
    for (int i = 0; i < 200; ++i) f.pane->OnLaneScroll(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(f.pane->LaneScrollBar()->value(), 122);
    f.pane->OnLaneScroll(QAbstractSlider::SliderMove, 900);
    EXPECT_EQ(f.pane->LaneScrollBar()->value(), 900);
    EXPECT_TRUE(f.pane->Toolbar()->CommandAction(168)->isEnabled());  // two selected
    EXPECT_FALSE(f.pane->Toolbar()->CommandAction(121)->isEnabled());
    f.pane->OnLaneScroll(QAbstractSlider::SliderToMinimum);
    f.pane->MainGraph()->RenderNow(true);
    SaveScreenshot(f.pane->grab().toImage(), QStringLiteral("pane-editor-tracks-view"));
}

TEST(TimelineGraphArea, MergeIsOneUndoGroupAndRemovalSparesOwnedMarkers) {
    EditFixture f;
    f.Takes().CreateTake("Walk", true);
    f.Pump();
    auto* undo = MoCapCore::UndoStack::Instance();
    // A marker set's label owns the marker of its ID.
    auto* set = new MoCapCore::LabelGroup("Body");
    set->AddLabel("Head");
    ASSERT_TRUE(f.core->LabelWarehouse()->AddGroup(set));
    f.Current().AddMarkerSet(set);
    f.AddMarker("a", 0, 10, true);
    f.AddMarker("b", 20, 30, true);
    f.AddMarker("c", 40, 50, true);
    const MoCapCore::UID ownedID = set->Labels().front().ID();
    f.AddMarker("owned", 0, 50, true, ownedID);
    f.pane->ShowEditor(true);
    f.pane->SetGraphMode(CMFCTimelineToolsDialog::kTracksView);
    f.pane->ProcessPendingUpdates(true);
    ASSERT_EQ(f.pane->SelectedMarkers().size(), 4u);
    // The menu: removal disabled while an owned marker is selected.
    f.menuChoice = 0;
    f.pane->OnCommand(TimelineCommand::kContextMenu);
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_TRUE(f.menus[0][0].enabled);
    EXPECT_FALSE(f.menus[0][2].enabled);
    // Delete removes only the markers nobody owns, as one undo group.
    const int groups = undo->GroupCount();
    Key(*f.pane, Qt::Key_Delete);
    MoCapCore::MarkerList left;
    f.Scene().GetMarkers(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->ID(), ownedID);
    EXPECT_EQ(undo->GroupCount(), groups + 1);
    EXPECT_EQ(undo->UndoName(), "Delete Marker(s)");
    ASSERT_TRUE(undo->Undo());
    left.clear();
    f.Scene().GetMarkers(left);
    EXPECT_EQ(left.size(), 4u);
    // Merge with one marker selected does nothing; with three it is one group.
    f.Scene().ClearSelection();
    left[0]->SetSelected(true);
    f.pane->ProcessPendingUpdates(true);
    const int before = undo->GroupCount();
    f.pane->MergeMarkers(true);
    EXPECT_EQ(undo->GroupCount(), before);
    for (auto* marker : left) marker->SetSelected(marker->ID() != ownedID);
    f.pane->ProcessPendingUpdates(true);
    ASSERT_EQ(f.pane->SelectedMarkers().size(), 3u);
    f.pane->MergeMarkers(false);
    EXPECT_EQ(undo->UndoName(), "Merge Marker(s)");
    MoCapCore::MarkerList merged;
    f.Scene().GetMarkers(merged);
    EXPECT_EQ(merged.size(), 2u);  // a and b merged down into c; the owned one stays
    ASSERT_TRUE(undo->Undo());  // one step takes the whole merge back
    merged.clear();
    f.Scene().GetMarkers(merged);
    EXPECT_EQ(merged.size(), 4u);
    f.pane->ShowEditor(false);
}

TEST(TimelineGraphArea, LaneClicksSelectNodes) {
    EditFixture f;
    f.Takes().CreateTake("Walk", true);
    f.Pump();
    MoCapCore::RealMarker* a = f.AddMarker("a");
    f.AddMarker("b");
    f.pane->ShowEditor(true);
    f.pane->SetGraphMode(CMFCTimelineToolsDialog::kTracksView);
    CNodeSelection select{a->ID(), true};
    f.pane->OnCommand(TimelineCommand::kNodeSelection, &select);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(f.pane->FlagSet(CMFCTimelineToolsDialog::kSeries));
    CNodeSelection clear;
    f.pane->OnCommand(TimelineCommand::kNodeSelection, &clear);
    EXPECT_FALSE(a->IsSelected());
    f.pane->ShowEditor(false);
}

TEST(TimelineGraphArea, DrawAndMoveKeysAreExclusive) {
    EditFixture f;
    f.pane->ShowEditor(true);
    CZelToolbar* bar = f.pane->Toolbar();
    bar->CommandAction(121)->trigger();
    EXPECT_TRUE(bar->CommandAction(121)->isChecked());
    EXPECT_EQ(f.pane->ComponentWidget(1)->Graph().editMode, 1);
    bar->CommandAction(156)->trigger();
    EXPECT_FALSE(bar->CommandAction(121)->isChecked());
    EXPECT_TRUE(bar->CommandAction(156)->isChecked());
    EXPECT_EQ(f.pane->MainGraph()->Graph().editMode, 2);
    bar->CommandAction(156)->trigger();
    EXPECT_EQ(f.pane->MainGraph()->Graph().editMode, 0);
    // Delete Selected Keys needs a highlighted range.
    f.pane->UpdateCommandStates();
    EXPECT_FALSE(bar->CommandAction(157)->isEnabled());
    f.Time().SelectRange(FrameRange(10, 20), true);
    f.Pump();
    EXPECT_TRUE(bar->CommandAction(157)->isEnabled());
    f.pane->ShowEditor(false);
}

// The pane dragged by its dock's caption, with the mouse, from the bottom of a
// main window to its left dock area: the drag floats it on the way, and its
// graph windows join the main window again. They draw there (the X server's
// pixels over the graphs are not all black).
TEST(TimelineGraphArea, GraphsDrawAfterThePaneIsDraggedByItsCaptionToAnotherDock) {
    EditFixture f;
    f.Takes().CreateTake("Walk", true);
    f.Pump();
    f.AddMarker("Head", 0, 600, true);
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* left = new QDockWidget(QStringLiteral("Project"), &window);
    left->setObjectName(QStringLiteral("left"));
    left->setWidget(new QWidget);
    window.addDockWidget(Qt::LeftDockWidgetArea, left);
    auto* dock = new QDockWidget(QStringLiteral("Timeline"), &window);
    dock->setObjectName(QStringLiteral("timeline"));
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    auto* pane = f.pane.release();
    dock->setWidget(pane);
    f.pane.reset(pane);  // the fixture deletes it before the core
    pane->SetDockingPane(dock);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pane->ShowEditor(true);
    window.resizeDocks({dock}, {400}, Qt::Vertical);
    for (int i = 0; i < 10; ++i) {
        f.Pump();
        pane->ProcessPendingUpdates(true);
        QTest::qWait(20);
    }
    CGLWnd* graph = pane->ComponentWidget(0);
    ASSERT_TRUE(graph->isVisible());
    ASSERT_GT(graph->height(), 20);
    const auto blackShare = [&] {
        const QPoint at = graph->mapTo(&window, QPoint(0, 0));
        const QImage image =
            window.screen()->grabWindow(window.winId(), at.x(), at.y(), graph->width(), graph->height()).toImage();
        int black = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) black += (image.pixel(x, y) & 0xffffff) == 0;
        return double(black) / std::max(1, image.width() * image.height());
    };
    ASSERT_LT(blackShare(), 0.5) << "the graph draws before the drag";

    // Press on the caption, move past the drag distance (the pane floats),
    // on to the left dock area, and let go there.
    const QPoint caption(dock->width() / 2, 6);
    QTest::mousePress(dock, Qt::LeftButton, {}, caption);
    const QPoint target = left->mapToGlobal(QPoint(left->width() / 2, left->height() / 2));
    const QPoint start = dock->mapToGlobal(caption);
    // The dock takes the mouse while it is pressed: the moves go to it, in
    // its own coordinates, which change once it floats.
    for (int step = 1; step <= 20; ++step) {
        QTest::mouseMove(dock, dock->mapFromGlobal(start + (target - start) * step / 20));
        QTest::qWait(30);
    }
    QTest::mouseRelease(dock, Qt::LeftButton, {}, dock->mapFromGlobal(target));
    for (int i = 0; i < 20; ++i) {
        f.Pump();
        pane->ProcessPendingUpdates(false);
        QTest::qWait(20);
    }
    ASSERT_FALSE(dock->isFloating());
    ASSERT_EQ(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    ASSERT_TRUE(graph->isVisible());
    EXPECT_LT(blackShare(), 0.5);
    dock->setWidget(nullptr);
    pane->setParent(nullptr);
}

TEST(TimelineGraphArea, LiveScopeAndScreenshotsOfBothLayouts) {
    PaneFixture f(true);
    f.Time().Stop();  // the test moves the frames itself
    f.pane->resize(1000, 60);
    f.pane->show();
    f.pane->ApplyModeLayout();
    f.pane->ProcessPendingUpdates(true);
    SaveScreenshot(f.pane->grab().toImage(), QStringLiteral("pane-live"));
    EXPECT_FALSE(f.pane->Control(1111)->isHidden());  // the editor button with the scope
    f.pane->resize(1000, 300);
    f.pane->ShowEditor(true);
    f.Pump();
    const int start = f.pane->RingIndex();
    for (int i = 0; i < 5; ++i) f.pane->OnCurrentFrameChanged(&f.Time());
    EXPECT_EQ(f.pane->RingIndex(), (start + 5) % CMFCTimelineToolsDialog::kRingSize);
    // The residual series samples the core's residual per ray (metres).
    std::vector<TrackableFrameMarker> points(1);
    points[0].residual = 0.0042f;
    f.core->CameraGroupAt(0)->SetMarkers(points);
    f.core->ProcessFrameGroup(0);
    f.pane->OnCurrentFrameChanged(&f.Time());
    EXPECT_NEAR(f.pane->RingSample(1, f.pane->RingIndex()), 0.0042, 1e-7);
    EXPECT_EQ(f.pane->RingIndex(), (start + 6) % CMFCTimelineToolsDialog::kRingSize);
    EXPECT_EQ(f.pane->ViewState().currentFrame, f.pane->RingIndex());
    EXPECT_EQ(f.pane->ViewState().viewLast, CMFCTimelineToolsDialog::kRingSize);
    ASSERT_EQ(f.pane->MainGraph()->Graph().series.size(), 3u);
    EXPECT_EQ(f.pane->MainGraph()->Graph().series[0]->name, "Latency");
    EXPECT_FLOAT_EQ(f.pane->MainGraph()->Graph().maxY, 10);
    f.pane->ProcessPendingUpdates(true);
    f.pane->MainGraph()->RenderNow(true);
    SaveScreenshot(f.pane->grab().toImage(), QStringLiteral("pane-live-scope"));
    f.pane->ShowEditor(false);

    EditFixture e;
    e.pane->resize(1000, 90);
    e.pane->show();
    e.pane->ProcessPendingUpdates(true);
    SaveScreenshot(e.pane->grab().toImage(), QStringLiteral("pane-edit"));
    e.pane->resize(1000, 400);
    e.pane->ShowEditor(true);
    e.pane->SetGraphMode(CMFCTimelineToolsDialog::kCurveView);
    e.pane->ProcessPendingUpdates(true);
    e.pane->MainGraph()->RenderNow(true);
    SaveScreenshot(e.pane->grab().toImage(), QStringLiteral("pane-editor-curve-view"));
    e.pane->ShowEditor(false);
}

}  // namespace
