/*
 * Tests the first calibration dialog on the real module and core. The shorter tests check which
 * rows the settings grid shows, how edits travel to the holder and the persistent settings, and
 * the panel's column widths and scroll arithmetic. The last test takes one run from wand selection
 * through wanding, solving, cancelling and refining to the applied result. Its steps build on each
 * other: each scripted answer must be in place before the call that asks, and the solver's
 * progress is awaited before the next report is opened.
 */
#include "ui/calibration/cVexoCalibrationDialog.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cModuleInterface.h"
#include "calibration/cCalibrationModule.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/calibration/WandFixture.h"
#include "tests/calibration/WandFrames.h"
#include "tests/ui/calibration/CalibrationPaneFixture.h"
#include "ui/calibration/CCalibrationPane.h"
#include "ui/calibration/cVexoGroundPlaneDialog.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelTabView.h"

#include <QFontMetrics>
#include <QTextDocument>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using namespace CalibrationPaneTest;

TEST_F(CalibrationDialogTest, WithoutAdvancedModeTheGridHoldsTheWandOptionsAlone) {
    core->AddCameraDevice(new TarvexTest::AppTestCamera(301, 11), true);
    MakePane(false);
    EXPECT_EQ(Captions(dialog->Grid()->Root()), QStringList{"Wand Options"});
    const CZelPropertyGridItem* wand = dialog->Row("KalvWand");
    ASSERT_NE(wand, nullptr);
    EXPECT_EQ(ChoiceTexts(wand), (QStringList{"Large (500mm)", "Medium (400mm)", "Small (250mm)", "Custom"}));
    // The two lengths are children of the wand row and not categories of their own, so they are
    // listed from that row.
    EXPECT_EQ(Captions(*wand), (QStringList{"Wand Length (mm)", "Center Distance (mm)"}));
    // Large is the preset in force at first: 500 mm long with a center distance of 175 mm. Preset
    // lengths can be read but not edited.
    EXPECT_DOUBLE_EQ(dialog->Row("Wand Length (mm)")->Number(), 500.0);
    EXPECT_DOUBLE_EQ(dialog->Row("Center Distance (mm)")->Number(), 175.0);
    EXPECT_TRUE(dialog->Row("Wand Length (mm)")->IsReadOnly());
    module->UpdateUI();  // the tick, now that the pane shows
    EXPECT_EQ(Markup(), CalibrationMarkup::ReadyPanel());
    SaveScreenshot(*tabs, "calibration-ready");
}

TEST_F(CalibrationDialogTest, AdvancedModeAddsEveryRowAndRebuildingKeepsWhatWasExpanded) {
    core->AddCameraDevice(new TarvexTest::AppTestCamera(301, 11), true);
    MakePane(true);
    EXPECT_EQ(Captions(dialog->Grid()->Root()), (QStringList{"Wand Options", "Advanced"}));
    CZelPropertyGridItem* advanced = dialog->Row("Advanced");
    // Collapsed to begin with, so an expanded row after the rebuild below can only have been
    // carried over.
    EXPECT_FALSE(advanced->IsExpanded());
    EXPECT_EQ(Captions(*advanced),
              (QStringList{"Data Acquisition", "Display Options", "Wand Acquisition", "Calibration Type",
                           "Desired Quality", "Solver Scope", "Lens Type", "Lens History", "Single Focal",
                           "Lock Principal Point", "Wand Constraint", "3rd Order Intrinsics", "Solver Threading",
                           "Solver Priority", "Apply Result"}));
    EXPECT_EQ(ChoiceTexts(dialog->Row("Solver Scope")),
              (QStringList{"All", "Extrinisc + Focal", "Extrinsic Only", "Intrinsic Only"}));
    EXPECT_EQ(Captions(*dialog->Row("Projection Error")),
              (QStringList{"Residual Error (mm)", "Wand Error (mm)", "Sample Spacing"}));
    QStringList groups;
    // The expected names are built from the core's own group count, numbered from 1, so the test
    // does not assume how many groups exist.
    for (int g = 0; g < core->CameraGroupCount(); ++g) groups << QStringLiteral("Group #%1").arg(g + 1);
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(ChoiceTexts(dialog->Row("Camera Group")), groups);

    dialog->Grid()->SetItemExpanded(advanced, true);
    dialog->Grid()->SetItemExpanded(dialog->Row("Display Options"), true);
    dialog->BuildSettingsGrid();
    // The rows are looked up again by caption, because pointers taken before the rebuild, such as
    // advanced, may no longer be valid.
    EXPECT_TRUE(dialog->Row("Advanced")->IsExpanded());
    EXPECT_TRUE(dialog->Row("Display Options")->IsExpanded());
    // Never expanded, so it must stay closed: the rebuild restores each row's state and does not
    // simply open everything.
    EXPECT_FALSE(dialog->Row("Data Acquisition")->IsExpanded());
    SaveScreenshot(*tabs, "calibration-advanced-grid");
}

TEST_F(CalibrationDialogTest, LensChoicesFollowTheFirstCameraOfTheGroup) {
    struct Case {
        int revision;  // 0: no camera
        QStringList choices;
    };
    const QStringList autoOnly{"Auto Select"};
    const QStringList standard{"Auto Select", "5.5mm (Standard)", "8.0mm"};
    // Revision 26 has a lens list of its own, while 21, 11 and 30 share the standard one. Revision
    // 13 offers nothing beyond the automatic choice, the same as having no camera at all.
    const Case cases[] = {{26, {"Auto Select", "12mm"}}, {21, standard}, {11, standard}, {30, standard},
                          {13, autoOnly},                {0, autoOnly}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        if (c.revision != 0) core->AddCameraDevice(new TarvexTest::AppTestCamera(400 + c.revision, c.revision), true);
        // A group index beyond the groups is clamped to the last one.
        if (c.revision == 0) module->Holder().settings.cameraGroup = 40;
        MakePane(true);
        EXPECT_EQ(ChoiceTexts(dialog->Row("Lens Type")), c.choices);
        if (c.revision == 0) { EXPECT_EQ(dialog->Settings().cameraGroup, core->CameraGroupCount() - 1); }
        // Each case needs a fresh core, because a camera left from the previous case would still
        // be the first of the group. The closing SetUp also gives the framework's own TearDown a
        // core to delete.
        TearDown();
        SetUp();
    }
}

TEST_F(CalibrationDialogTest, GridEditsReachTheHolderAndThePersistentSettings) {
    core->AddCameraDevice(new TarvexTest::AppTestCamera(301, 11), true);
    MakePane(true);
    cModuleInterface& app = *cModuleInterface::Instance();
    // A reference to the holder's settings, so each check below sees the edits made up to that
    // point.
    const cCalibrationSettings& live = module->Holder().settings;

    Choose("KalvWand", 2);  // Small: the preset wins, read-only
    EXPECT_EQ(live.wandType, 2);
    // Small brings both of its lengths along: 250 mm and 87.5 mm replace the 500 and 175 of the
    // large wand.
    EXPECT_DOUBLE_EQ(dialog->Row("Wand Length (mm)")->Number(), 250.0);
    EXPECT_DOUBLE_EQ(dialog->Row("Center Distance (mm)")->Number(), 87.5);
    EXPECT_TRUE(dialog->Row("Wand Length (mm)")->IsReadOnly());
    int stored = -1;
    // Reads the value back through the application's settings, which shows that the edit was
    // stored and not merely held in memory.
    ASSERT_TRUE(app.GetIntSetting("KalvWandType", stored));
    EXPECT_EQ(stored, 2);

    Choose("KalvWand", 3);  // Custom: editable, typed values kept
    EXPECT_FALSE(dialog->Row("Wand Length (mm)")->IsReadOnly());
    // The wand row stays open after the change of type, so the lengths that have just become
    // editable remain in view.
    EXPECT_TRUE(dialog->Row("KalvWand")->IsExpanded());
    Type("Wand Length (mm)", 612.0);
    Type("Center Distance (mm)", 200.0);
    // Typed in millimeters but held in meters: 612 becomes 0.612, and the stored setting uses
    // meters too.
    EXPECT_DOUBLE_EQ(live.wandLength, 0.612);
    EXPECT_DOUBLE_EQ(live.centerOffset, 0.2);
    double length = 0.0;
    ASSERT_TRUE(app.GetDoubleSetting("KalvWandLength", length));
    EXPECT_DOUBLE_EQ(length, 0.612);

    Choose("Solver Threading", 0);
    ASSERT_TRUE(app.GetIntSetting("CalibrationConcurrency", stored));
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(live.concurrency, 0);

    // The wand and threading edits so far have not raised this flag; the display option edited
    // next does.
    EXPECT_EQ(live.displayChanged, 0);
    Type("Sample Spacing", 50.0);  // the slider stops at 10
    // The typed 50 is limited to 10 before it reaches the holder, so an out-of-range entry is
    // never passed on.
    EXPECT_EQ(live.sampleSpacing, 10);
    EXPECT_EQ(live.displayChanged, 1);
    EXPECT_EQ(live.settingsChanged, 1);
    Choose("Desired Quality", 1);
    EXPECT_EQ(live.desiredQuality, 1);
    SaveScreenshot(*tabs, "calibration-custom-wand");
}

// The report's grids have columns of fixed widths; their words and figures
// are written in the panel's font and must fit (in the window's default font
// "Exceptional" lost its last letters and read as "Exception").
TEST_F(CalibrationDialogTest, ReportWordsFitTheirColumnsInThePanelFont) {
    MakePane(false);
    // Measured with the panel's own font, so a change of that font is tested against the fixed
    // widths as well.
    const QFontMetrics metrics(dialog->Panel()->font());
    struct Case {
        const char* text;
        int width;  // the column's width, less the header cells' borders
    };
    const Case cases[] = {
        {"Exceptional", 60}, {"Excellent", 60}, {"Estimating", 60}, {"Quality", 58},
        {"Cam", 32},         {"Samp", 32},      {"Focal", 32},      {"MeanEr", 40},
        {"PixelEr", 40},     {"StdD", 34},      {"Camera", 58},     {"Samples", 53},
        {"Spread", 68},      {"0.123", 42},     {"5.73", 34},       {"1007", 34},
    };
    // A word exactly as wide as its column still passes; one pixel more fails and names the word.
    for (const Case& c : cases)
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(c.text)), c.width) << c.text;
}

TEST_F(CalibrationDialogTest, PanelScrollOffsetMovesTheContentByThePositionShareOfTheOverflow) {
    MakePane(false);
    struct Case {
        int position, available, content, offset;
        bool enabled;
    };
    // The offset is the overflow times position / 1000, negated. With 300 in 200 the overflow is
    // 100, so position 500 gives -50. With 301 it is 101, and position 333 gives 33.6, cut to -33
    // and not rounded to -34. Equal heights leave no overflow: the offset is 0 and the bar is
    // disabled.
    const Case cases[] = {{0, 200, 300, 0, true},    {500, 200, 300, -50, true}, {1000, 200, 300, -100, true},
                          {333, 200, 301, -33, true}, {700, 300, 300, 0, false}};
    for (const Case& c : cases) {
        // A case without overflow disables the bar, so it is enabled again to keep each case
        // independent of what went before.
        dialog->ScrollBar()->setEnabled(true);
        dialog->OnVScroll(0, c.position);
        EXPECT_EQ(dialog->PanelScrollOffset(c.available, c.content), c.offset) << c.position;
        EXPECT_EQ(dialog->ScrollBar()->isEnabled(), c.enabled);
        if (!c.enabled) {
            // The bar goes back to 0 from 700, so no old position remains once the content fits.
            EXPECT_EQ(dialog->ScrollBar()->value(), 0);
        }
    }
    // The bar stands at 0 after the last case, so if 900 were taken over, the check below would
    // show it.
    dialog->OnVScroll(8, 900);  // the end of a scroll is ignored
    EXPECT_EQ(dialog->ScrollBar()->value(), 0);
}

TEST_F(CalibrationRunTest, WandingCalculateApplyAndGroundPlaneEndToEnd) {
    MakePane(false);
    EXPECT_TRUE(Enabled(cVexoCalibrationDialog::kStartWanding));
    EXPECT_TRUE(Enabled(cVexoCalibrationDialog::kReset));
    EXPECT_TRUE(Enabled(cVexoCalibrationDialog::kBlockVisible));
    EXPECT_FALSE(Enabled(cVexoCalibrationDialog::kCalculate));
    EXPECT_FALSE(Enabled(cVexoCalibrationDialog::kApplyResult));

    // The wand type "ask": the question chooses the large wand.
    module->Holder().settings.wandType = 4;
    asker.answers = {10};
    dialog->OnStartWanding();
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].windowTitle, "Calibration Wand Selection");
    EXPECT_EQ(asker.asked[0].buttons.size(), 4);
    // The answer replaces the "ask" value in the holder's settings.
    EXPECT_EQ(module->Holder().settings.wandType, 0);
    {
        CZelTaskDialog shown(asker.asked[0]);
        shown.show();
        SaveScreenshot(shown, "calibration-wand-selection");
    }
    ASSERT_NE(Engine(), nullptr);
    ForcePanel();
    EXPECT_NE(Markup().find(">Begin Wanding</TextBlock>"), std::string::npos);
    SaveScreenshot(*tabs, "calibration-wanding-begin");

    // The rig's stray reflections raise the extra-marker question; Continue
    // goes on wanding.
    Wave(0, 10);
    asker.asked.clear();
    // The question comes up while the panel is refreshed and not while frames arrive, so the
    // answer must be ready before ForcePanel; with an empty script it would be Cancel.
    asker.answers = {cVexoCalibrationDialog::kContinue};
    ForcePanel();
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].mainInstruction, "Extraneous visible markers in view");
    ASSERT_NE(Engine(), nullptr);
    EXPECT_EQ(Engine()->State(), kStateWanding);
    // The sufficiency is rated once a second of wanding: wave until it is.
    int frame = 10;
    // Reads the rating under the display lock. A negative value means that no rating has been made
    // yet.
    const auto sufficiency = [&] {
        Engine()->DisplayLock().Lock();
        const int level = Engine()->Display().sufficiency;
        Engine()->DisplayLock().Unlock();
        return level;
    };
    // Waves in steps of 50 from frame 10, at least until frame 610 and then on until a rating
    // appears. The cap of 20000 ends the loop if none ever does, and the assertion after it then
    // reports the failure.
    while (frame < 20000 && (frame < 600 || sufficiency() < 0)) {
        Wave(frame, frame + 50);
        frame += 50;
    }
    ASSERT_GE(sufficiency(), 0);
    ForcePanel();
    const std::string wanding = Markup();
    EXPECT_NE(wanding.find(">Wanding</TextBlock>"), std::string::npos);
    EXPECT_NE(wanding.find("Sufficient for Quality: "), std::string::npos) << wanding;
    EXPECT_NE(wanding.find(">" + std::to_string(rig.Cameras()[7].serial) + "</TextBlock>"), std::string::npos);
    EXPECT_TRUE(Enabled(cVexoCalibrationDialog::kCalculate));
    EXPECT_FALSE(dialog->Panel()->ShowsPlainText());
    SaveScreenshot(*tabs, "calibration-wanding");

    // The same button ends wanding when pressed during a run.
    dialog->OnStartWanding();  // wanding complete
    ForcePanel();
    EXPECT_NE(Markup().find("... On Standby ..."), std::string::npos);

    // Replaces the solver's clock with a stepping one. This has to happen before Calculate, which
    // starts the solver.
    Engine()->solverClock = WandFixture::StepClock(WandFixture::kSolverClockStep);
    dialog->OnCalculate();
    EXPECT_TRUE(Enabled(cVexoCalibrationDialog::kApplyResult));
    EXPECT_FALSE(Enabled(cVexoCalibrationDialog::kStartWanding));
    // An error also ends the wait, so a failed solve does not use up the full 600 seconds. The
    // wait then succeeds either way, and the next line tells the two outcomes apart.
    ASSERT_TRUE(Engine()->WaitFor(
        [&] { return PublishedState() >= kStateRefineInitial || Engine()->State() == kStateError; }, 600.0));
    ASSERT_EQ(Engine()->Error(), kErrorNone);
    ForcePanel();
    EXPECT_NE(Markup().find(">Overall Result: "), std::string::npos);
    EXPECT_NE(Markup().find("Elapsed Time:   "), std::string::npos);
    SaveScreenshot(*tabs, "calibration-solving");

    // Translating the volume while the solver runs is refused; nothing moves.
    const float before = core->CameraBySerial(rig.Cameras()[1].serial)->Calibration().position[0];
    ground->SetTranslation_mm(1000.0, 0.0, 0.0);
    // No answer is scripted: the refusal only has to be shown, and the asker replies Cancel.
    asker.asked.clear();
    ground->OnApplyTranslation();
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].mainInstruction, "Unable To Translate Capture Volume");
    // Compared exactly, because a position that was never written keeps the very same float.
    EXPECT_EQ(core->CameraBySerial(rig.Cameras()[1].serial)->Calibration().position[0], before);

    // Cancel resumes the solver; "&Apply and Refine" resumes it at the highest
    // level. Each waits until the restarted solver thread has begun its run
    // (it may already have ended it), so the next report finds the published
    // result of a solver that is no longer starting up.
    const auto restarted = [&](int runsBefore) {
        return Engine()->WaitFor([&] { return Engine()->SolverRuns() > runsBefore; }, 60.0);
    };
    // Counted before the dialog opens. Read afterwards, the count could already include the
    // restarted run, and the wait would then look for one more that never comes.
    int runs = Engine()->SolverRuns();
    asker.asked.clear();
    asker.answers = {CZelTaskDialog::IdCancel};
    dialog->OnApplyResult();
    ASSERT_EQ(asker.asked.size(), 1u);
    ASSERT_TRUE(restarted(runs));
    // Cancel leaves the quality level alone: the holder and the dialog still agree.
    EXPECT_EQ(module->Holder().settings.level, dialog->Settings().level);
    // The next report needs a published state within this range, so it is confirmed before the
    // dialog is opened again.
    ASSERT_GE(PublishedState(), kStateRefineInitial);
    ASSERT_LE(PublishedState(), kStateGlobalFinal);

    runs = Engine()->SolverRuns();
    asker.asked.clear();
    asker.answers = {cVexoCalibrationDialog::kApplyAndRefine};
    dialog->OnApplyResult();
    ASSERT_EQ(asker.asked.size(), 1u);
    // Refining raises the level in the holder and in the dialog's settings alike; if only one
    // changed, the grid and the solver would disagree.
    EXPECT_EQ(module->Holder().settings.level, 3);
    EXPECT_EQ(dialog->Settings().level, 3);
    ASSERT_TRUE(restarted(runs));
    ASSERT_NE(Engine(), nullptr);  // the run goes on: not reset
    // The refined cameras were applied already: they moved off the identity.
    const CameraCalibration refined = core->CameraBySerial(rig.Cameras()[1].serial)->Calibration();
    // At the identity pose all three coordinates are 0, so a sum of their magnitudes above 0.1
    // shows a real move whatever its direction.
    EXPECT_GT(std::fabs(refined.position[0]) + std::fabs(refined.position[1]) + std::fabs(refined.position[2]),
              0.1);

    // "&Apply" with the suggested residual.
    asker.asked.clear();
    asker.answers = {cVexoCalibrationDialog::kApply};
    dialog->OnApplyResult();
    ASSERT_EQ(asker.asked.size(), 1u);
    // Refers into asked, so it stays valid only while no further question is recorded and the list
    // is not cleared.
    const CZelTaskDialogConfig& report = asker.asked[0];
    EXPECT_EQ(report.windowTitle, "Calibration Result Report");
    EXPECT_TRUE(report.mainInstruction.startsWith("Calibration Result: ")) << report.mainInstruction.toStdString();
    EXPECT_TRUE(report.content.startsWith("Calibration Quality: ")) << report.content.toStdString();
    EXPECT_TRUE(report.footer.contains("Camera Calibration Result Summary")) << report.footer.toStdString();
    EXPECT_EQ(report.footer.count("       Camera #"), 8);
    {
        CZelTaskDialog shown(report);
        shown.show();
        const QLabel* footer = shown.findChild<QLabel*>(QStringLiteral("footer"));
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->text(), report.footer);
        // The report keeps its definition's hyperlinks, and its figures
        // their alignment.
        EXPECT_TRUE(report.flags & CZelTaskDialogConfig::EnableHyperlinks);
        const QLabel* content = shown.findChild<QLabel*>(QStringLiteral("content"));
        ASSERT_NE(content, nullptr);
        QTextDocument shownContent;
        // The label holds HTML, so it is turned back into the text a user reads. HTML normally
        // collapses runs of spaces; finding the wide gap intact shows that the columns still line
        // up.
        shownContent.setHtml(content->text());
        EXPECT_TRUE(shownContent.toPlainText().contains("Worst Camera             Mean 3D Error"))
            << shownContent.toPlainText().toStdString();
        SaveScreenshot(shown, "calibration-report");
    }
    EXPECT_EQ(Engine(), nullptr);  // reset
    EXPECT_EQ(tabs->currentIndex(), 1);
    // Only the fixed middle of the label is checked, because the quality names around it depend on
    // how well the solve went.
    EXPECT_NE(module->PendingResult().find(" Quality "), std::string::npos) << module->PendingResult();
    // The buttons are back as they were before the run, so another wanding can be started.
    EXPECT_TRUE(Enabled(cVexoCalibrationDialog::kStartWanding));
    EXPECT_FALSE(Enabled(cVexoCalibrationDialog::kCalculate));
    EXPECT_FALSE(Enabled(cVexoCalibrationDialog::kApplyResult));
    // The cameras moved off the identity pose they started at.
    const CameraCalibration applied = core->CameraBySerial(rig.Cameras()[1].serial)->Calibration();
    EXPECT_GT(std::fabs(applied.position[0]) + std::fabs(applied.position[1]) + std::fabs(applied.position[2]), 0.1);
    SaveScreenshot(*tabs, "ground-plane");
}

}  // namespace
