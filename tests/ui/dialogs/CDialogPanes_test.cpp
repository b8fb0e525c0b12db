#include "ui/dialogs/CDialogPanes.h"

#include "app/outputs/cStreamingService.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "tests/ui/panes/PanesWindow.h"
#include "ui/dialogs/CEditToolsPanel.h"
#include "ui/dialogs/CPaneDialog.h"
#include "ui/dialogs/cAccuracyDialog.h"
#include "ui/dialogs/cFrameTelemetryDialog.h"
#include "ui/dialogs/cJointRecorderDialog.h"
#include "ui/dialogs/cSkeletonDialog.h"
#include "ui/dialogs/cStreamingDialog.h"
#include "ui/dialogs/cTrackablesDialog.h"
#include "ui/dialogs/cTrackablesOrientationDialog.h"
#include "ui/dialogs/cTrackablesTelemetryDialog.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"
#include "ui/widgets/ZelProfile.h"
#include "skeleton/CSkeleton.h"

#include <QDockWidget>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// A main window on a core of its own (no voice) with the dialog pages added;
// the pages' clocks advance a second per call so that every tick finds their
// read-outs due.
struct WindowFixture : PaneTest::PanesWindow<CDialogPanes> {
    double now = 0.0;
    // preset: writes settings into the profile before the window reads it.
    explicit WindowFixture(const std::function<void(QSettings&)>& preset = {}) : PanesWindow({preset, false}) {
        auto clock = [this] { return now += 1.0; };
        panes->Trackables()->SetClock(clock);
        panes->Telemetry()->SetClock(clock);
        panes->Accuracy()->SetClock(clock);
        panes->FrameTelemetry()->SetClock(clock);
    }
    // The pages' clocks read `now` until the window is gone.
    ~WindowFixture() { window.reset(); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) window->OnUpdateTick();
    }
    QDockWidget* Dock(int id) const { return window->Pane(id); }
};

QStringList TabTexts(const QTabWidget& tabs) {
    QStringList texts;
    for (int i = 0; i < tabs.count(); ++i) texts << tabs.tabText(i);
    return texts;
}

TEST(CDialogPanes, PagesSitInTheirDocksAndTheViewCommandsShowThem) {
    WindowFixture f;
    const struct {
        int dock;
        QWidget* page;
    } placed[] = {
        {CDialogPanes::kEditToolsDock, f.panes->EditTools()},
        {CDialogPanes::kRigidBodiesDock, f.panes->Trackables()},
        {CDialogPanes::kRigidBodiesDock, f.panes->Orientation()},
        {CDialogPanes::kRigidBodiesDock, f.panes->Telemetry()},
        {CDialogPanes::kRigidBodyPropertiesDock, f.panes->RigidBodyProperties()},
        {CDialogPanes::kCalibrationDock, f.panes->Calibration()},
        {CDialogPanes::kCalibrationDock, f.panes->Accuracy()},
        {CDialogPanes::kStreamingDock, f.panes->Streaming()},
        {CDialogPanes::kFrameInformationDock, f.panes->FrameTelemetry()},
        {CDialogPanes::kSkeletonDock, f.panes->Skeleton()},
        {CDialogPanes::kJointRecorderDock, f.panes->JointRecorder()},
    };
    for (const auto& entry : placed) {
        ASSERT_NE(f.Dock(entry.dock), nullptr) << entry.dock;
        EXPECT_TRUE(f.Dock(entry.dock)->isAncestorOf(entry.page)) << entry.dock;
    }
    EXPECT_EQ(TabTexts(*f.panes->RigidBodyTabs()),
              (QStringList{QStringLiteral("Rigid Bodies"), QStringLiteral("Orientation"),
                           QStringLiteral("Real-Time Info")}));
    EXPECT_EQ(TabTexts(*f.panes->CalibrationTabs()),
              (QStringList{QStringLiteral("Calibration"), QStringLiteral("Ground Plane"),
                           QStringLiteral("Accuracy")}));

    // The View menu's commands bring the closed panes up with their page.
    const struct {
        int command;
        int dock;
    } views[] = {{CEditToolsPanel::kShowCommand, CDialogPanes::kEditToolsDock},
                 {32794, CDialogPanes::kRigidBodiesDock},
                 {32800, CDialogPanes::kStreamingDock}};
    f.window->resize(1400, 900);
    f.window->show();
    for (const auto& view : views) {
        f.Dock(view.dock)->hide();
        EXPECT_TRUE(f.window->Router().Route(view.command)) << view.command;
        EXPECT_TRUE(f.Dock(view.dock)->isVisible()) << view.command;
    }
    EXPECT_TRUE(f.panes->EditTools()->isVisible());
    EXPECT_TRUE(f.panes->Streaming()->isVisible());
    // The edit tools pane keeps its limits: 200 x 200 to 300 x 2000.
    const QWidget* content = f.panes->EditTools()->parentWidget();
    EXPECT_EQ(content->minimumSize(), QSize(200, 200));
    EXPECT_EQ(content->maximumSize(), QSize(300, 2000));
    f.Ticks(1);
    PaneTest::SaveScreenshot(*f.window, QStringLiteral("MainWindowDialogPanes"));
}

TEST(CDialogPanes, TheSkeletonPagesTakeTheProfilesMarkerSetsAndTheSkeletonSelection) {
    WindowFixture f([](QSettings& profile) { profile.setValue(QStringLiteral("Settings/CustomMarkerSet"), "JW55"); });
    cSkeletonDialog& skeleton = *f.panes->Skeleton();
    EXPECT_EQ(skeleton.PreviewWindow(), nullptr);  // no renderer in this window
    EXPECT_EQ(skeleton.Alternates().count, 1);
    EXPECT_TRUE(skeleton.Alternates().enabled[SkeletonChooser::kJW55]);

    // A bone selected in a 3D view: the next tick rebuilds the joint grid.
    auto* body = new SkeletonSolver::CSkeleton(7);
    body->CreateBones(36, 1.8f);
    ASSERT_TRUE(f.core->AddSkeleton(body));
    int thigh = 0;
    while (body->bones[thigh]->typeId != SkeletonTemplates::kLThigh) ++thigh;
    f.core->SelectSkeletonBone(0, thigh);
    f.Ticks(1);
    CZelPropertyGrid& grid = f.panes->JointRecorder()->Grid();
    QStringList categories;
    for (int i = 0; i < grid.Root().ChildCount(); ++i) categories << grid.Root().Child(i)->Caption();
    EXPECT_TRUE(categories.contains(QStringLiteral("LThigh Joint Settings"))) << categories.join('|').toStdString();

    f.window->resize(1400, 900);
    f.window->show();
    f.Dock(CDialogPanes::kSkeletonDock)->show();
    f.Dock(CDialogPanes::kJointRecorderDock)->show();
    EXPECT_TRUE(skeleton.isVisible());
    EXPECT_TRUE(f.panes->JointRecorder()->isVisible());
    f.Ticks(1);
    PaneTest::SaveScreenshot(*f.window, QStringLiteral("MainWindowSkeletonPanes"));
}

TEST(CDialogPanes, TheTickRefreshesTheRigidBodyPagesAndTheReadouts) {
    WindowFixture f;
    f.window->resize(1400, 900);
    f.window->show();
    // The window opens in the Calibrate layout, the rigid-body pane closed.
    f.Dock(CDialogPanes::kFrameInformationDock)->show();
    f.Dock(CDialogPanes::kRigidBodiesDock)->show();
    f.Ticks(1);
    EXPECT_NE(f.panes->Trackables()->FindItem(QStringLiteral("   Select rigid body to adjust properties")), nullptr);
    EXPECT_TRUE(f.panes->Trackables()->Summary().Markup().contains(QStringLiteral("Defined Rigid Bodies: 0")));
    EXPECT_TRUE(f.panes->FrameTelemetry()->Markup().Markup().isEmpty() == false);

    // A selected rigid body (selected as the 3D view selects it): its
    // settings reach the grid at the next tick, the summary counts it.
    cTrackable* body = DialogTest::AddSceneRigidBody(*f.core, 1, "Wand Head", true);
    body->SetSelected(true);
    f.Ticks(1);
    CZelPropertyGridItem* name = f.panes->Trackables()->FindItem(QStringLiteral("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->ValueText(), QStringLiteral("Wand Head"));
    EXPECT_TRUE(f.panes->Trackables()->Summary().Markup().contains(QStringLiteral("Defined Rigid Bodies: 1")));
    EXPECT_TRUE(f.panes->FrameTelemetry()->Markup().Markup().contains(QStringLiteral("Wand Head")));

    // The telemetry tab refreshes while it is the tab shown.
    f.panes->RigidBodyTabs()->setCurrentWidget(f.panes->Telemetry());
    const QString before = f.panes->Telemetry()->Markup().Markup();
    f.Ticks(1);
    EXPECT_NE(f.panes->Telemetry()->Markup().Markup(), before);
    EXPECT_TRUE(f.panes->Telemetry()->Markup().Markup().contains(QStringLiteral("Wand Head")));

    // Deselecting empties the grid again.
    body->SetSelected(false);
    f.core->SetSelectedTrackable(-1);
    f.Ticks(1);
    EXPECT_EQ(f.panes->Trackables()->FindItem(QStringLiteral("Name")), nullptr);
    PaneTest::SaveScreenshot(*f.window, QStringLiteral("MainWindowRigidBodyPages"));
}

TEST(CDialogPanes, ResetAndProjectLoadReloadTheStreamingAndCalibrationPages) {
    WindowFixture f;
    f.core->Streaming().Reset();
    f.panes->Accuracy()->WandLength().setText(QStringLiteral("400"));
    f.core->Streaming().SetStreamingCommandPort(4100);
    // Loading a project refreshes the streaming page only.
    f.window->RefreshAllPanes();
    EXPECT_EQ(f.panes->Streaming()->FindItem(QStringLiteral("Command Port"))->ValueText(), QStringLiteral("4100"));
    EXPECT_EQ(f.panes->Accuracy()->WandLength().text(), QStringLiteral("400"));
    // A core reset reloads it and puts the calibration pages back.
    f.core->Streaming().SetStreamingCommandPort(4200);
    f.window->ResetPanes();
    EXPECT_EQ(f.panes->Streaming()->FindItem(QStringLiteral("Command Port"))->ValueText(), QStringLiteral("4200"));
    EXPECT_EQ(f.panes->Accuracy()->WandLength().text(),
              QString::number(cAccuracyDialog::kDefaultWandLength_mm));
    f.core->Streaming().Reset();
}

}  // namespace
