/*
 * Drives a live camera pane on top of a test core and checks that its rows, sliders, presets,
 * menus, drag and drop and settings grid agree with the cameras behind them. A typical test adds
 * cameras, calls MakePane, selects a record, calls the pane's handlers directly in place of mouse
 * input, and reads the result from both the row and the device. Questions and menus are answered
 * by the fixture, so no test waits for a user. Camera data is shared with other threads under the
 * core's device-list lock, and two tests exercise the pane against that lock.
 */
#include "ui/panes/CCameraPane.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "camera/SyncSettings.h"
#include "core/cLockScope.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelSliderCtrl.h"
#include "ui/widgets/CZelToolbar.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

namespace {

using R = CCameraReportRecord;

struct PaneFixture : PaneTest::CoreFixture {
    std::unique_ptr<CCameraPane> pane;
    int menuAnswer = 0;
    QStringList menuTexts;

    // Tests add their cameras first and call this afterwards, so the pane starts with rows for
    // them. The core has to exist by then, since the pane is given a reference to it.
    void MakePane() {
        pane = std::make_unique<CCameraPane>(*core, asker);
        // Takes the place of a popup menu, which would wait for a click. It notes the entries'
        // texts for the test and returns menuAnswer as the chosen command, so menuAnswer has to be
        // set before the menu is opened. A separator shows up in menuTexts as an empty string.
        pane->SetMenuRunner([this](QMenu& menu, const QPoint&) {
            menuTexts.clear();
            for (QAction* action : menu.actions()) menuTexts << action->text();
            return menuAnswer;
        });
        pane->resize(420, 700);
        pane->show();
    }
    ~PaneFixture() {
        // Without this body the pane, a member of the derived struct, would be destroyed before
        // the core in the base. The explicit resets turn that round, so each test also covers a
        // pane that outlives its core.
        core.reset();
        pane.reset();
    }
    // A row's record under the group of index g, by camera serial.
    R* Camera(TrackerCamera* camera) { return pane->CameraRecord(camera->Device()->UID()); }
};

TEST(CCameraPane, ListsGroupsAndCamerasWithTheirValues) {
    PaneFixture f;
    TrackerCamera* a = f.AddCamera(12, 10);
    TrackerCamera* b = f.AddCamera(12, 2);
    a->Device()->SetExposure(77);
    f.MakePane();

    R* tracking = f.pane->GroupRecord(0);
    R* reference = f.pane->GroupRecord(1);
    ASSERT_TRUE(tracking && reference);
    // The caption holds the group's name, its number of cameras and a mark for the master group.
    // Both cameras start in group 0, so group 1 reports 0.
    EXPECT_EQ(tracking->Caption(R::kName), QStringLiteral("Tracking (2) (Master)"));
    EXPECT_EQ(reference->Caption(R::kName), QStringLiteral("Reference (0)"));
    ASSERT_EQ(tracking->ChildCount(), 2);
    // Ordered by the number the camera reports, then by id.
    auto* first = static_cast<R*>(tracking->Child(0));
    auto* second = static_cast<R*>(tracking->Child(1));
    // The numbers are assigned on other threads, so the test can't know which camera comes first.
    // It accepts either a strict order or two equal captions.
    EXPECT_TRUE(R::NameLess(*first, *second) || first->Caption(R::kName) == second->Caption(R::kName));
    EXPECT_EQ(f.Camera(a)->Caption(R::kExp), QStringLiteral("77"));
    // The cameras differ in exposure only: the group shows "- -" in all four
    // number columns and its mode is mixed.
    for (int column : {R::kFps, R::kExp, R::kThr, R::kLed})
        EXPECT_EQ(tracking->Caption(column), QStringLiteral("- -")) << column;
    EXPECT_EQ(tracking->current.mode, 2);
    // Groups and cameras are told apart by kind: camera uid 1 is no group.
    EXPECT_EQ(f.pane->CameraRecord(R::kGroupIdBase), nullptr);
    // Rev 12 model picture once a camera is selected.
    f.pane->SelectRecord(f.Camera(a));
    EXPECT_TRUE(a->IsSelected());
    EXPECT_EQ(f.pane->ImageIndex(), 1);
    EXPECT_FALSE(f.pane->NothingSelected());
    PaneTest::SaveScreenshot(*f.pane, QStringLiteral("CameraPane"));
}

// The Name column shows the number a camera reports, also when the number
// comes after the rows were built (Ethernet cameras are numbered once they
// are initialised); the rows follow the new numbers' order.
// The toolbar's three command buttons are 30 x 22 pixels; the preset label
// and control beside them keep their own sizes.
TEST(CCameraPane, ToolbarButtonsAreThirtyByTwentyTwo) {
    PaneFixture f;
    f.MakePane();
    CZelToolbar& toolbar = f.pane->Toolbar();
    QStringList sized;
    for (QAction* action : toolbar.actions()) {
        QWidget* control = toolbar.widgetForAction(action);
        // Separators and actions without a widget have no size to check.
        if (action->isSeparator() || !control) continue;
        if (control->size() == QSize(30, 22)) sized << action->toolTip();
    }
    // Comparing the whole list checks the order of the buttons as well, and fails if some other
    // control also turns out 30 x 22.
    EXPECT_EQ(sized, (QStringList{QStringLiteral("Show properties"), QStringLiteral("Create camera group"),
                                  QStringLiteral("Delete camera group")}));
    auto* preset = toolbar.findChild<QToolButton*>(QStringLiteral("193"));
    ASSERT_NE(preset, nullptr);
    // A lower bound instead of an exact width, because the preset control keeps its own size; it
    // only must not shrink to that of the command buttons.
    EXPECT_GE(preset->width(), 60);
}

TEST(CCameraPane, NameColumnFollowsTheNumbersTheCamerasReport) {
    PaneFixture f;
    TrackerCamera* a = f.AddCamera(11, 21);
    TrackerCamera* b = f.AddCamera(11, 22);
    // The manager's own numbering runs on the cameras' command threads.
    ASSERT_TRUE(TarvexTest::Eventually([&] { return a->Device()->CameraID() != 0 && b->Device()->CameraID() != 0; }));
    // Set to 0 only after both automatic numbers have arrived. A number arriving later would
    // replace the 0 and spoil the captions checked below.
    a->Device()->ApplyCameraID(0);
    b->Device()->ApplyCameraID(0);
    f.MakePane();
    EXPECT_EQ(f.Camera(a)->Caption(R::kName), QStringLiteral("0"));
    a->Device()->ApplyCameraID(2);
    b->Device()->ApplyCameraID(1);
    // ApplyCameraID changes the device only; this call brings the rows up to date and sorts them
    // again.
    f.pane->UpdateCameraRecords();
    EXPECT_EQ(f.Camera(a)->Caption(R::kName), QStringLiteral("2"));
    EXPECT_EQ(f.Camera(b)->Caption(R::kName), QStringLiteral("1"));
    R* tracking = f.pane->GroupRecord(0);
    ASSERT_EQ(tracking->ChildCount(), 2);
    // Camera a was added first, but b now reports 1 and a reports 2, so b's row moves to the top.
    EXPECT_EQ(tracking->Child(0), f.Camera(b));
}

TEST(CCameraPane, ModelPictureByRevision) {
    struct Case {
        int revision, variant, index;
    };
    // Revision 7 appears twice because its variant matters: 0 gives picture 6 and 2 gives picture
    // 7. Revision 9 gives index 0.
    for (const Case& c : {Case{7, 0, 6}, Case{7, 2, 7}, Case{11, 0, 2}, Case{12, 0, 1}, Case{14, 0, 8}, Case{16, 0, 4},
                          Case{17, 0, 5}, Case{21, 0, 3}, Case{26, 0, 9}, Case{30, 0, 10}, Case{9, 0, 0}}) {
        EXPECT_EQ(CCameraPane::ModelImageIndexFor(c.revision, c.variant), c.index) << c.revision;
    }
}

TEST(CCameraPane, GroupSelectionIsExclusive) {
    PaneFixture f;
    TrackerCamera* a = f.AddCamera(12, 1);
    TrackerCamera* b = f.AddCamera(12, 2);
    f.MakePane();
    // Selecting a group also makes it the core's current group, so the selection has an effect
    // outside the pane.
    f.pane->SelectRecord(f.pane->GroupRecord(0));
    EXPECT_EQ(f.core->CurrentCameraGroupIndex(), 0);
    // Adding a camera to a selected group is refused.
    f.pane->SelectRecord(f.Camera(a), true);
    ASSERT_EQ(f.pane->Report().selectionModel()->selectedRows().size(), 1);
    EXPECT_FALSE(a->IsSelected());
    // Several cameras may be selected together; a group is not added to them.
    f.pane->SelectRecord(f.Camera(a));
    // With true as second argument the record is added to the selection; without it, as in the
    // line above, it replaces what was selected, here the group.
    f.pane->SelectRecord(f.Camera(b), true);
    EXPECT_TRUE(a->IsSelected() && b->IsSelected());
    f.pane->SelectRecord(f.pane->GroupRecord(1), true);
    EXPECT_EQ(f.pane->Report().selectionModel()->selectedRows().size(), 2);
    // With several cameras selected, the label shows the full name of the first one followed by
    // ",...".
    EXPECT_EQ(f.pane->CameraLabel().Text(), f.Camera(a)->current.fullName + QStringLiteral(",..."));
}

TEST(CCameraPane, SystemGroupsAndGroupsWithCamerasAreNotRemoved) {
    PaneFixture f;
    f.AddCamera(12, 1);
    f.MakePane();
    // Indexes 0 and 1 are the system groups, Tracking and Reference. The refusal is the same with
    // a camera in the group (0) and with none (1).
    for (int index : {0, 1}) {
        f.pane->SelectRecord(f.pane->GroupRecord(index));
        f.pane->OnRemoveCameraGroup();
        ASSERT_FALSE(f.asker.asked.empty());
        EXPECT_EQ(f.asker.asked.back().content, QStringLiteral("System groups cannot be removed."));
        EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Camera Panel"));
    }
    EXPECT_EQ(f.core->CameraGroupCount(), 2);
    // A new group goes to the end and is named by its position: index 2 becomes "Group3". It has
    // no cameras and isn't a system group, so it can be removed again.
    f.pane->OnAddCameraGroup();
    ASSERT_EQ(f.core->CameraGroupCount(), 3);
    ASSERT_NE(f.pane->GroupRecord(2), nullptr);
    EXPECT_EQ(f.pane->GroupRecord(2)->Caption(R::kName), QStringLiteral("Group3 (0)"));
    f.pane->SelectRecord(f.pane->GroupRecord(2));
    f.pane->OnRemoveCameraGroup();
    EXPECT_EQ(f.core->CameraGroupCount(), 2);
    EXPECT_EQ(f.pane->GroupRecord(2), nullptr);
}

// The frame-rate slider snaps: a group whose maximum is 100 takes 25, 50 or
// 100; revisions 14, 16 and 17 take 30, 60 or 120.
TEST(CCameraPane, FpsColumnShowsTheDeliveredRate) {
    struct Case {
        int revision, rate, decimation;
        const char* shown;
    };
    // Decimation 1, 3 and 7 keep every other, fourth and eighth frame.
    for (const Case& c : {Case{12, 100, 0, "100"}, Case{12, 100, 1, "50"}, Case{12, 100, 3, "25"},
                          Case{12, 50, 7, "6"}, Case{21, 120, 1, "60"}}) {
        PaneFixture f;
        TrackerCamera* camera = f.AddCamera(c.revision, 5);
        CameraLibrary::Camera& device = *camera->Device();
        device.SetFrameRate(c.rate);
        device.SetFrameDecimation(c.decimation);
        // The device takes these settings asynchronously. The pane must not be built before they
        // are in place, or its row could show the old rate.
        ASSERT_TRUE(TarvexTest::Eventually(
            [&] { return device.FrameRate() == c.rate && device.FrameDecimation() == c.decimation; }))
            << c.revision << " " << device.FrameRate() << " " << device.FrameDecimation();
        f.MakePane();
        f.pane->RefreshAll();
        // The delivered rate is the frame rate divided by decimation + 1, shown as a whole number:
        // 100 / (1 + 1) is 50, 100 / (3 + 1) is 25, and 50 / (7 + 1) is 6.25, shown as "6".
        EXPECT_EQ(f.Camera(camera)->Caption(R::kFps), QString::fromLatin1(c.shown))
            << c.revision << " at decimation " << c.decimation;
    }
}

TEST(CCameraPane, FrameRateSliderSnaps) {
    struct Case {
        int revision, moveTo, applied;
    };
    // Revision 12 snaps 60 to 50, 30 to 25 and 90 to 100. Revision 16 snaps 50 to 60 and 31 to 30;
    // 90 lies midway between 60 and 120 and goes to the higher one.
    for (const Case& c : {Case{12, 60, 50}, Case{12, 30, 25}, Case{12, 90, 100}, Case{16, 90, 120}, Case{16, 50, 60},
                          Case{16, 31, 30}}) {
        PaneFixture f;
        TrackerCamera* camera = f.AddCamera(c.revision, 5);
        f.MakePane();
        f.pane->SelectRecord(f.Camera(camera));
        CZelSliderCtrl& slider = f.pane->Slider(CCameraPane::kFpsSlider);
        ASSERT_TRUE(slider.isEnabled()) << c.revision;
        // The slider runs upside down, so a rate sits at maximum + minimum - rate. On a range of
        // 25 to 100, for instance, a rate of 60 would be position 65. The same formula turns a
        // position back into a rate below.
        slider.setValue(slider.maximum() + slider.minimum() - c.moveTo);
        f.pane->OnSliderMoved(CCameraPane::kFpsSlider);
        EXPECT_EQ(camera->Device()->FrameRate(), c.applied) << c.revision << " moved to " << c.moveTo;
        // The slider itself has to jump to the snapped rate; otherwise its position and the camera
        // would disagree after a move.
        EXPECT_EQ(slider.maximum() + slider.minimum() - slider.value(), c.applied);
        EXPECT_EQ(f.Camera(camera)->Caption(R::kFps), QString::number(c.applied));
    }
}

TEST(CCameraPane, InPlaceEditsReachTheCamerasClamped) {
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(12, 3);
    f.MakePane();
    R* record = f.Camera(camera);
    f.pane->SelectRecord(record);
    // Writing through the model with EditRole takes the path of a cell editor without opening one.
    // setData returns true even when the value is adjusted: 99 for the LED column is accepted and
    // becomes 15.
    CZelReportModel& model = f.pane->Report().Model();
    ASSERT_TRUE(model.setData(model.IndexOf(record, R::kThr), QStringLiteral("120"), Qt::EditRole));
    EXPECT_EQ(camera->Threshold(), 120);
    ASSERT_TRUE(model.setData(model.IndexOf(record, R::kLed), QStringLiteral("99"), Qt::EditRole));
    EXPECT_EQ(camera->Intensity(), 15);  // clamped to the range
    EXPECT_EQ(record->Caption(R::kLed), QStringLiteral("15"));
    ASSERT_TRUE(model.setData(model.IndexOf(record, R::kExp), QStringLiteral("0"), Qt::EditRole));
    EXPECT_EQ(camera->Device()->Exposure(), 1);  // at least 1
    // Unchecking Enabled disables the camera; the row reads it back.
    ASSERT_TRUE(model.setData(model.IndexOf(record, R::kEnabled), Qt::Unchecked, Qt::CheckStateRole));
    // An unchecked row isn't just a display state: it switches the camera's reconstruction mode,
    // and the row then shows what the camera reports.
    EXPECT_EQ(camera->ReconstructionMode(), TrackerCamera::kDisabled);
    EXPECT_EQ(record->current.enabled, 0);
}

TEST(CCameraPane, ModToggleSwitchesBetweenTrackingAndReference) {
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(12, 3);
    f.MakePane();
    R* record = f.Camera(camera);
    ASSERT_EQ(record->current.mode, 1);
    f.pane->OnModeButtonClick(record, false);
    // The record is looked up again by camera, so the checks don't depend on the old pointer still
    // being valid after the click.
    record = f.Camera(camera);
    EXPECT_TRUE(camera->IsSelected());
    EXPECT_EQ(camera->Device()->VideoType(), 6);  // the remembered image type
    EXPECT_EQ(record->current.mode, 0);
    // The button state runs opposite to the mode: mode 0, with video type 6, gives state 1. The
    // second click returns the camera to mode 1 and video type 4.
    EXPECT_EQ(record->ModButtonState(), 1);
    f.pane->OnModeButtonClick(record, false);
    EXPECT_EQ(camera->Device()->VideoType(), 4);
    EXPECT_EQ(f.Camera(camera)->current.mode, 1);
}

TEST(CCameraPane, CustomPresetRestoresTheValuesSavedWhenLeavingIt) {
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(12, 3);
    f.MakePane();
    f.pane->SelectRecord(f.Camera(camera));
    // Custom has to be the active preset before the values change, because they are saved at the
    // moment it is left.
    f.pane->OnPresetSelected(CameraPreset::kCustom);
    camera->Device()->SetExposure(123);
    camera->SetThreshold(150);
    // Exposure and threshold were set on the camera directly, not through the pane, so the pane is
    // refreshed before the preset changes.
    f.pane->RefreshAll();
    f.pane->OnPresetSelected(CameraPreset::kAiming);
    EXPECT_EQ(f.pane->PresetControl().text(), QStringLiteral("Aiming"));
    // Aiming overwrites the camera with values of its own: exposure 60, rate 25, video type 6.
    // That is what makes the return to 123, 150 and type 4 below proof of a restore and not of
    // values left untouched.
    EXPECT_EQ(camera->Device()->Exposure(), 60);
    EXPECT_EQ(camera->Device()->FrameRate(), 25);
    EXPECT_EQ(camera->Device()->VideoType(), 6);
    f.pane->OnPresetSelected(CameraPreset::kCustom);
    EXPECT_EQ(camera->Device()->Exposure(), 123);
    EXPECT_EQ(camera->Threshold(), 150);
    EXPECT_EQ(camera->Device()->VideoType(), 4);
}

TEST(CCameraPane, ContextMenuOffersPresetsAndReconstruction) {
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(12, 3);
    f.MakePane();
    f.pane->SelectRecord(f.Camera(camera));
    f.menuAnswer = CCameraPane::kMenuReconstruction;
    f.pane->ShowRecordContextMenu(f.Camera(camera), {});
    // The empty string is the separator between the four presets and the reconstruction entry.
    EXPECT_EQ(f.menuTexts, (QStringList{QStringLiteral("Tracking"), QStringLiteral("Reference"),
                                        QStringLiteral("Aiming"), QStringLiteral("Custom"), QString(),
                                        QStringLiteral("Real-Time Reconstruction")}));
    EXPECT_EQ(camera->ReconstructionMode(), TrackerCamera::kTrackingOnly);
    EXPECT_EQ(f.Camera(camera)->ReconIcon(), 12);
    f.menuAnswer = CCameraPane::kMenuReference;
    f.pane->ShowRecordContextMenu(f.Camera(camera), {});
    // Choosing Reference from the menu applies that preset to the selected camera; its exposure of
    // 300 is the value the Reference group hands out in the drop test as well.
    EXPECT_EQ(camera->Device()->Exposure(), 300);
}

TEST(CCameraPane, DropMovesCamerasAndExternalSyncRefusesIt) {
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(12, 3);
    f.MakePane();
    // The Reference group holds settings: the moved camera takes them.
    f.pane->OnRecordsDropped({f.Camera(camera)}, f.pane->GroupRecord(1));
    EXPECT_EQ(camera->Group(), f.core->CameraGroupAt(1));
    EXPECT_EQ(f.pane->GroupRecord(1)->ChildCount(), 1);
    EXPECT_EQ(camera->Device()->VideoType(), 6);
    EXPECT_EQ(camera->Device()->Exposure(), 300);

    CameraLibrary::SyncSettings sync;
    f.core->CameraManager()->GetSyncSettings(&sync);
    // The record is read, changed and written back whole, so that Mode is the only setting that
    // differs.
    sync.Mode = 1;
    f.core->CameraManager()->SetSyncSettings(sync);
    f.pane->OnRecordsDropped({f.Camera(camera)}, f.pane->GroupRecord(0));
    // The refused drop leaves the camera in group 1, where the first drop put it.
    EXPECT_EQ(camera->Group(), f.core->CameraGroupAt(1));
    ASSERT_FALSE(f.asker.asked.empty());
    EXPECT_EQ(f.asker.asked.back().content,
              QStringLiteral("Cameras may only belong to a single sync group when external sync is present."));
    EXPECT_EQ(f.Camera(camera)->Caption(R::kFps), QStringLiteral("ext"));
}

// A header click sorts the groups, and the cameras of every group, on that
// column; the order holds through refreshes. A drag clears the
// order so that rows stay put; a drop sorts by Name again.
TEST(CCameraPane, HeaderClicksSortTheCamerasOfEachGroup) {
    PaneFixture f;
    TrackerCamera* a = f.AddCamera(12, 1);
    TrackerCamera* b = f.AddCamera(12, 2);
    TrackerCamera* c = f.AddCamera(12, 3);
    a->Device()->SetExposure(300);
    b->Device()->SetExposure(77);
    c->Device()->SetExposure(150);
    f.MakePane();
    CZelReportControl& report = f.pane->Report();
    // Reads the exposures in the order of the rows, so the result is the sort order on screen. If
    // the group is missing it returns an empty list, which fails the comparison instead of
    // crashing.
    const auto order = [&] {
        std::vector<int> exposures;
        const CZelReportRecord* tracking = f.pane->GroupRecord(0);
        for (int i = 0; tracking && i < tracking->ChildCount(); ++i)
            exposures.push_back(static_cast<const R*>(tracking->Child(i))->NumberValue(R::kExp));
        return exposures;
    };
    EXPECT_EQ(report.SortColumn(), R::kName);
    // A first click on a column sorts it ascending and a second one reverses it. The refresh
    // between the clicks must not bring back the order by name.
    WidgetProbe::ClickHeaderSection(*report.header(), R::kExp);
    EXPECT_EQ(order(), (std::vector<int>{77, 150, 300}));
    f.pane->RefreshAll();
    EXPECT_EQ(order(), (std::vector<int>{77, 150, 300}));
    WidgetProbe::ClickHeaderSection(*report.header(), R::kExp);
    EXPECT_EQ(order(), (std::vector<int>{300, 150, 77}));

    // Name, twice: by the numbers the cameras report, then the other way.
    WidgetProbe::ClickHeaderSection(*report.header(), R::kName);
    WidgetProbe::ClickHeaderSection(*report.header(), R::kName);
    const CZelReportRecord* tracking = f.pane->GroupRecord(0);
    ASSERT_EQ(tracking->ChildCount(), 3);
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(R::NameLess(*static_cast<const R*>(tracking->Child(i)), *static_cast<const R*>(tracking->Child(i - 1))));
    }
    // Descending order applies to the groups too, so Reference (index 1) now stands above Tracking
    // (index 0).
    EXPECT_EQ(report.Model().Root().Child(0), f.pane->GroupRecord(1));

    WidgetProbe::ClickHeaderSection(*report.header(), R::kExp);
    bool refuse = false;
    // The pane answers through the pointer. A refused drag starts nothing, so the sort by exposure
    // stays in place.
    emit report.BeginDragQuery({f.pane->GroupRecord(0)}, &refuse);
    EXPECT_TRUE(refuse);
    EXPECT_EQ(report.SortColumn(), R::kExp);
    // refuse is still true from the group drag, so the check below also proves that the handler
    // writes false and doesn't just leave the flag alone. A sort column of -1 means no sorting.
    emit report.BeginDragQuery({f.Camera(a)}, &refuse);
    EXPECT_FALSE(refuse);
    EXPECT_EQ(report.SortColumn(), -1);
    f.pane->OnRecordsDropped({f.Camera(a)}, f.pane->GroupRecord(1));
    EXPECT_EQ(report.SortColumn(), R::kName);
    EXPECT_TRUE(report.SortAscending());
    EXPECT_EQ(report.Model().Root().Child(0), f.pane->GroupRecord(0));
}

TEST(CCameraPane, DroppingOntoAGroupWithoutSettingsGivesItTheCamerasValues) {
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(12, 3);
    f.MakePane();
    f.pane->OnAddCameraGroup();
    // Set after the group was made, so that 222 can only come from the camera. A group without
    // settings takes over those of the dropped camera, the reverse of a drop onto Reference, which
    // imposes its own.
    camera->Device()->SetExposure(222);
    f.pane->RefreshAll();
    f.pane->OnRecordsDropped({f.Camera(camera)}, f.pane->GroupRecord(2));
    EXPECT_EQ(camera->Group(), f.core->CameraGroupAt(2));
    EXPECT_EQ(camera->Device()->Exposure(), 222);
    EXPECT_TRUE(f.pane->GroupRecord(2)->current.holdsGroupSettings);
    EXPECT_EQ(f.pane->GroupRecord(2)->current.exposure, 222);
    // Groups and camera-bar imagers are not dragged.
    EXPECT_FALSE(f.pane->OnBeginDrag({f.pane->GroupRecord(0)}));
    // OnBeginDrag returns true when the drag may go ahead, the opposite sense of the refuse flag
    // that BeginDragQuery fills.
    EXPECT_TRUE(f.pane->OnBeginDrag({f.Camera(camera)}));
}

// ---- the settings grid ----

// Holds a lock on a thread of its own for a while, as the frame worker's
// device rescan holds the device-list lock while it adds cameras. released
// turns true just before the lock is given back.
class LockHeldElsewhere {
public:
    // Returns only once the other thread owns the lock, so whatever the caller does next is
    // certain to meet a held lock.
    explicit LockHeldElsewhere(Core::cLock& lock)
        : mThread([this, &lock] {
              lock.Lock();
              mHeld = true;
              // Long enough that a call which doesn't wait for the lock returns while mReleased is
              // still false.
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              // Set before Unlock, so a thread that then obtains the lock is bound to see true.
              // Set afterwards, a waiting call could finish first and look as if it had not
              // waited.
              mReleased = true;
              lock.Unlock();
          }) {
        while (!mHeld) std::this_thread::yield();
    }
    // Waits for the thread to end, which still uses the lock, so the lock has to outlive this
    // object.
    ~LockHeldElsewhere() { mThread.join(); }
    bool Released() const { return mReleased; }

private:
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mReleased{false};
    // Declared after the two flags because members are initialised in this order: the thread
    // starts at once and writes to them.
    std::thread mThread;
};

// Every way in which the pane reads the groups' camera lists and the cameras'
// settings waits for the device-list lock: the rescan changes both under it.
TEST(CCameraPane, CameraReadsWaitForTheDeviceListLock) {
    struct Case {
        const char* name;
        std::function<void(PaneFixture&, TrackerCamera*)> run;
    };
    // One entry for each way into the pane. Each runs with a fresh fixture and a selected camera,
    // so the handlers that act on the selection have something to read.
    const Case cases[] = {
        {"RebuildCameraList", [](PaneFixture& f, TrackerCamera*) { f.pane->RebuildCameraList(); }},
        {"RefreshAll", [](PaneFixture& f, TrackerCamera*) { f.pane->RefreshAll(); }},
        {"UpdateCameraRecords", [](PaneFixture& f, TrackerCamera*) { f.pane->UpdateCameraRecords(); }},
        {"SelectRecordsOfSelectedCameras",
         [](PaneFixture& f, TrackerCamera*) { f.pane->SelectRecordsOfSelectedCameras(); }},
        {"UpdateQuickControls", [](PaneFixture& f, TrackerCamera*) { f.pane->UpdateQuickControls(); }},
        {"RebuildSettingsGrid", [](PaneFixture& f, TrackerCamera*) { f.pane->RebuildSettingsGrid(); }},
        {"SelectionChange",
         [](PaneFixture& f, TrackerCamera*) { f.pane->SelectRecord(f.pane->GroupRecord(0)); }},
        {"ThresholdSlider", [](PaneFixture& f, TrackerCamera*) { f.pane->OnSliderMoved(CCameraPane::kThrSlider); }},
        {"Preset", [](PaneFixture& f, TrackerCamera*) { f.pane->OnPresetSelected(CameraPreset::kAiming); }},
        {"GridItem",
         [](PaneFixture& f, TrackerCamera*) {
             CZelPropertyGridItem* item = f.pane->FindGridItem(QStringLiteral("Video Type"));
             ASSERT_NE(item, nullptr);
             f.pane->OnSettingsItemChanged(item);
         }},
        {"ContextMenu",
         [](PaneFixture& f, TrackerCamera* camera) {
             f.menuAnswer = CCameraPane::kMenuReconstruction;
             f.pane->ShowRecordContextMenu(f.Camera(camera), {});
         }},
        {"Drop",
         [](PaneFixture& f, TrackerCamera* camera) {
             f.pane->OnRecordsDropped({f.Camera(camera)}, f.pane->GroupRecord(1));
         }},
        {"DoubleClick", [](PaneFixture& f, TrackerCamera*) { f.pane->OnRecordDoubleClick(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaneFixture f;
        TrackerCamera* camera = f.AddCamera(12, 3);
        f.MakePane();
        // The selection is made before the lock is taken, so the wait being tested belongs to the
        // call in the table and not to this preparation.
        f.pane->SelectRecord(f.Camera(camera));
        ASSERT_TRUE(camera->IsSelected());
        // Declared after f, so it is destroyed first: its thread has ended before the core, which
        // owns the lock, goes away.
        LockHeldElsewhere held(f.core->DeviceListLock());
        c.run(f, camera);
        EXPECT_TRUE(held.Released()) << "finished while another thread held the device-list lock";
    }
}

// The rescan's changes meet the pane's refreshes: cameras come and go on
// another thread, under the core's locks, while the pane rebuilds and reads
// its rows. ThreadSanitizer reports any read outside the device-list lock;
// the rows end as the core's cameras.
TEST(CCameraPane, RefreshesWhileCamerasComeAndGo) {
    PaneFixture f;
    TrackerCamera* kept = f.AddCamera(12, 3);
    f.MakePane();
    f.pane->SelectRecord(f.Camera(kept));
    std::atomic<bool> done{false};
    std::thread rescan([&] {
        for (int i = 0; i < 40; ++i) {
            // Ids 100 to 139 keep these cameras apart from the kept one, which has 3. A null
            // result skips the round.
            TrackerCamera* camera = f.core->CreateVirtualCamera(12, 100 + i);
            if (!camera) continue;
            {
                // As the rescan applies a new camera's start-up settings.
                Core::cLockScope devices(f.core->DeviceListLock());
                camera->SetThreshold(100 + i);
            }
            // The lock is already released here, which gives the pane a chance to build a row for
            // this camera before it is removed.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            f.core->RemoveCameraByID(camera->Device()->UID());
        }
        done = true;
    });
    while (!done) {
        f.pane->RebuildCameraList();
        f.pane->RefreshAll();
        // With kept selected, this also runs the path that writes a setting to a camera, not only
        // those that read.
        f.pane->OnSliderMoved(CCameraPane::kThrSlider);
        f.pane->UpdateQuickControls();
    }
    rescan.join();
    // The last camera may have been removed after the loop's final rebuild, so the rows are
    // rebuilt once more with the other thread gone. Only the kept camera may remain, still
    // selected.
    f.pane->RebuildCameraList();
    R* tracking = f.pane->GroupRecord(0);
    ASSERT_NE(tracking, nullptr);
    EXPECT_EQ(tracking->ChildCount(), 1);
    EXPECT_NE(f.Camera(kept), nullptr);
    EXPECT_TRUE(kept->IsSelected());
}

TEST(CCameraPane, SharedVideoTypeTable) {
    struct Case {
        const char* name;
        // One pair per camera: the video type, then the MJPEG quality. The quality counts for type
        // 6, where the result depends on fine as well: {6, 60} gives 107 with it and 106 without.
        // Cameras that disagree on the type, or an empty list, give -1.
        std::vector<std::pair<int, int>> cameras;
        bool fine;
        int expected;
    };
    const Case cases[] = {
        {"AllSegment", {{0, 0}, {0, 0}}, false, 0},
        {"Different", {{0, 0}, {4, 0}}, false, -1},
        {"Rev30Quality60", {{6, 60}}, true, 107},
        {"Rev12Quality60", {{6, 60}}, false, 106},
        {"FineLow", {{6, 30}}, true, 108},
        {"FineMinimum", {{6, 25}}, true, 6},
        {"FineHigh", {{6, 90}}, true, 106},
        {"CoarseLow", {{6, 50}}, false, 6},
        {"OutOfRangeNotTallied", {{4, 0}, {140, 0}}, false, -1},
        {"NoCameras", {}, false, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(CCameraPane::SharedVideoType(c.cameras, c.fine), c.expected) << c.name;
}

TEST(CCameraPane, GridItemsFollowTheSelection) {
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(12, 3);
    f.MakePane();
    f.pane->SelectRecord(f.Camera(camera));
    EXPECT_NE(f.pane->FindGridItem(QStringLiteral("Camera Settings")), nullptr);
    ASSERT_NE(f.pane->FindGridItem(QStringLiteral("Video Type")), nullptr);
    QStringList choices;
    for (const auto& choice : f.pane->FindGridItem(QStringLiteral("Video Type"))->Choices()) choices << choice.text;
    EXPECT_TRUE(choices.contains(QStringLiteral("Segment Mode")));
    EXPECT_TRUE(choices.contains(QStringLiteral("Precision Mode")));
    EXPECT_EQ(f.pane->FindGridItem(QStringLiteral("Display Options")), nullptr);
    // The title begins with the number the camera reports, followed by a space, the same number
    // that the Name column shows.
    EXPECT_TRUE(f.pane->PropGroup().Title()->text().startsWith(
        QString::number(camera->Device()->CameraID()) + QLatin1Char(' ')));

    // The empty Reference group shows only its display (and advanced) options.
    f.pane->SelectRecord(f.pane->GroupRecord(1));
    EXPECT_EQ(f.pane->FindGridItem(QStringLiteral("Camera Settings")), nullptr);
    EXPECT_NE(f.pane->FindGridItem(QStringLiteral("Display Options")), nullptr);
    EXPECT_EQ(f.pane->FindGridItem(QStringLiteral("Name"))->ValueText(), QStringLiteral("Camera Group #2"));
    PaneTest::SaveScreenshot(*f.pane, QStringLiteral("CameraPaneGroupGrid"));

    // A changed display option is applied to the group at once.
    CZelPropertyGridItem* visible = f.pane->FindGridItem(QStringLiteral("Show Volume"));
    ASSERT_NE(visible, nullptr);
    // The new state is put into the item first; the handler then reads it from there and passes it
    // to the group's settings, where showVolume holds it as 1 or 0.
    visible->SetChecked(!visible->Checked());
    f.pane->OnSettingsItemChanged(visible);
    EXPECT_EQ(f.core->CameraGroupAt(1)->GetSettings().showVolume, visible->Checked() ? 1 : 0);
}

TEST(CCameraPane, VideoTypeFromTheGridReachesTheCameras) {
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(12, 3);
    f.MakePane();
    f.pane->SelectRecord(f.Camera(camera));
    CZelPropertyGridItem* video = f.pane->FindGridItem(QStringLiteral("Video Type"));
    ASSERT_NE(video, nullptr);
    video->SetChoiceValue(0);
    f.pane->OnSettingsItemChanged(video);
    EXPECT_EQ(camera->Device()->VideoType(), 0);
    // The row remembers the new type as the one for tracking, so the change shows in the record as
    // well as on the device.
    EXPECT_EQ(f.Camera(camera)->current.trackingVideoType, 0);
}

// ---- the grid per revision ----

struct GridCase {
    const char* name;
    int revision;
    // Compared as a whole, order included, whereas present and absent name only a few items that
    // tell the revisions apart.
    QStringList videoChoices;
    QStringList present;
    QStringList absent;
};

class GridByRevision : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridByRevision, ItemsAndVideoTypeChoices) {
    const GridCase& c = GetParam();
    PaneFixture f;
    TrackerCamera* camera = f.AddCamera(c.revision, 5);
    ASSERT_NE(camera, nullptr);
    f.MakePane();
    f.pane->SelectRecord(f.Camera(camera));
    CZelPropertyGridItem* video = f.pane->FindGridItem(QStringLiteral("Video Type"));
    ASSERT_NE(video, nullptr);
    QStringList choices;
    for (const auto& choice : video->Choices()) choices << choice.text;
    EXPECT_EQ(choices, c.videoChoices);
    for (const QString& caption : c.present) EXPECT_NE(f.pane->FindGridItem(caption), nullptr) << caption.toStdString();
    for (const QString& caption : c.absent) EXPECT_EQ(f.pane->FindGridItem(caption), nullptr) << caption.toStdString();
}

// Captions shared by the cases. The raw mode is spelled out in each case because its spelling
// differs: "RAW grayscale" for revisions 11 and 26, "RAW Grayscale" for 12 and 21.
const QString kSeg = QStringLiteral("Segment Mode"), kObj = QStringLiteral("Object Mode"),
              kPrec = QStringLiteral("Precision Mode");

// The function at the end names each instance after its case, so a failure reads Rev12 and not an
// index. GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Revisions, GridByRevision,
    ::testing::Values(
        GridCase{"Rev11",
                 11,
                 {kSeg, kObj, kPrec, QStringLiteral("High Quality MJPEG"), QStringLiteral("Standard MJPEG"),
                  QStringLiteral("Low Quality MJPEG"), QStringLiteral("Minimum Quality MJPEG"),
                  QStringLiteral("RAW grayscale")},
                 {QStringLiteral("Filter Switch"), QStringLiteral("Illumination Type")},
                 {QStringLiteral("Gain")}},
        GridCase{"Rev12",
                 12,
                 {kSeg, kPrec, QStringLiteral("MJPEG Mode"), QStringLiteral("HQ MJPEG Mode"),
                  QStringLiteral("RAW Grayscale")},
                 {},
                 {QStringLiteral("Gain"), QStringLiteral("Filter Switch")}},
        GridCase{"Rev21",
                 21,
                 {kSeg, kObj, kPrec, QStringLiteral("High Quality MJPEG"), QStringLiteral("Standard MJPEG"),
                  QStringLiteral("Low Quality MJPEG"), QStringLiteral("Minimum Quality MJPEG"),
                  QStringLiteral("RAW Grayscale")},
                 {QStringLiteral("Gain")},
                 {QStringLiteral("Automatic Exposure Control")}},
        // Revision 26: no precision mode, no MJPEG, no illumination choice.
        GridCase{"Rev26", 26, {kSeg, kObj, QStringLiteral("RAW grayscale")}, {QStringLiteral("Gain")},
                 {QStringLiteral("Illumination Type"), QStringLiteral("Filter Switch")}}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(CCameraPane, GainLevelsByModel) {
    for (const auto& [revision, first, count] :
         {std::tuple{21, "Low (Short Range)", 3}, std::tuple{26, "1: Low (Short Range)", 8}}) {
        PaneFixture f;
        TrackerCamera* camera = f.AddCamera(revision, 5);
        f.MakePane();
        f.pane->SelectRecord(f.Camera(camera));
        CZelPropertyGridItem* gain = f.pane->FindGridItem(QStringLiteral("Gain"));
        ASSERT_NE(gain, nullptr) << revision;
        ASSERT_EQ(gain->Choices().size(), count);
        EXPECT_EQ(gain->Choices().front().text, QString::fromLatin1(first));
        // Gain values count from 0, so the last choice is count - 1: 2 for revision 21 and 7 for
        // revision 26.
        gain->SetChoiceValue(count - 1);
        f.pane->OnSettingsItemChanged(gain);
        EXPECT_EQ(camera->Device()->ImagerGain(), count - 1);
    }
}

// An MJPEG choice beyond the group's image frame rate asks first: "Revert"
// leaves the camera as it was, "OK" lowers the frame rate to the image maximum.
TEST(CCameraPane, MjpegFrameRateWarningRevertOrLower) {
    // 102 is the Revert button and 101 is OK. Each answer gets a fixture of its own, so the first
    // run can't affect the second.
    for (const int answer : {102, 101}) {
        PaneFixture f;
        TrackerCamera* camera = f.AddCamera(11, 5);
        f.MakePane();
        f.pane->SelectRecord(f.Camera(camera));
        SyncGroup* group = camera->Group();
        ASSERT_NE(group, nullptr);
        const int maximum = group->MaximumImageFrameRate();
        // Puts the rate above the image maximum before the type changes; that is the condition for
        // the question to appear.
        camera->Device()->SetFrameRate(maximum + 20);
        const int typeBefore = camera->Device()->VideoType();
        CZelPropertyGridItem* video = f.pane->FindGridItem(QStringLiteral("Video Type"));
        ASSERT_NE(video, nullptr);
        // The answer is queued before the change, because the pane asks while
        // OnSettingsItemChanged is still running.
        f.asker.answers = {answer};
        video->SetChoiceValue(107);
        f.pane->OnSettingsItemChanged(video);
        ASSERT_FALSE(f.asker.asked.empty());
        EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Frame Rate Warning"));
        EXPECT_EQ(f.asker.asked.back().mainInstruction, QStringLiteral("MJPEG Frame Rate"));
        if (answer == 102) {
            EXPECT_EQ(camera->Device()->FrameRate(), maximum + 20);
            // Revert has to restore the grid item too, or the grid would show an MJPEG choice that
            // the camera never took.
            EXPECT_EQ(video->ChoiceValue(), typeBefore);
            EXPECT_EQ(camera->Device()->VideoType(), typeBefore);
        } else {
            EXPECT_EQ(camera->Device()->FrameRate(), maximum);
            // Choice 107 is a grid value, not a device type: it reaches the camera as video type
            // 6.
            EXPECT_EQ(camera->Device()->VideoType(), 6);
        }
    }
}

}  // namespace
