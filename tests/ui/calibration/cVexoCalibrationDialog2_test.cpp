/*
 * Tests the second calibration dialog, partly on results the test writes itself and partly on a
 * wanding run replayed from disk. PublishResults puts an engine with known figures into the
 * module's holder, so that panel texts, report and log lines can be checked to the last digit
 * without a real solve. The markup functions are tested directly at their limits. The replay test
 * records a run through the core, saves it as a timeline and loads it into a fresh engine.
 */
#include "ui/calibration/cVexoCalibrationDialog2.h"

#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "calibration/cCalibrationModule2.h"
#include "core/cPersistentSettings.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/calibration/CalibrationPaneFixture.h"
#include "ui/calibration/CCalibrationPane.h"
#include "ui/calibration/CalibrationMarkup.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelTabView.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using namespace CalibrationPaneTest;

// An engine whose published results the test writes.
class PublishedEngine2 : public cWandCalibrationEngine2 {
public:
    using cWandCalibrationEngine2::cWandCalibrationEngine2;
    // Gives write access to the protected display data without taking the display lock, so use it
    // only while no solver is running.
    cCalibrationDisplay2& Published() { return *mDisplay; }
};

// Eight published cameras of serials 501.., the worst (camera 503) at
// 0.31 pixels; the solver stopped in state 4, so that a restart ends at once.
PublishedEngine2& PublishResults(cModuleVexoCalibration2& module, int publishedState) {
    // The engine's own state and the published one are set apart: SetState fixes where a restarted
    // solver begins, while publishedState is what the dialog sees and what each test varies.
    auto engine = std::make_unique<PublishedEngine2>(&module.Holder().settings);
    PublishedEngine2& e = *engine;
    e.SetState(kStateRefineInitial);
    cCalibrationDisplay2& d = e.Published();
    d.cameraCount = 8;
    for (int i = 0; i < 8; ++i) {
        cCameraDisplay2& c = d.cameras[i];
        c.serial = 501 + i;
        c.residualCount = 120 + i;
        // The errors run 0.10, 0.11, 0.31, 0.13 up to 0.17. The worst camera sits third, so
        // neither taking the first nor the last row would find it.
        c.meanError = i == 2 ? 0.31f : 0.1f + 0.01f * static_cast<float>(i);
        c.spread = 0.05f;
        c.focalX_mm = c.focalY_mm = 5.5f;
        c.colour = 0x00FF00;
    }
    // The overall figures are set independently of the rows: the eight camera errors average about
    // 0.159, not 0.15. A text showing 0.150 therefore comes from this field.
    d.meanError = 0.15;
    d.spreadFigure = 0.07;
    d.meanWandError = 0.75;
    d.wandErrorSpread = 0.2;
    d.level = 2;
    d.state = publishedState;
    // The holder takes ownership and its previous engine is dropped. The move does not relocate
    // the object, so e stays valid until the holder's engine is replaced or reset.
    module.Holder().engine = std::move(engine);
    return e;
}

TEST(CalibrationMarkup2, ReadyLineAndReportAdviceAtTheirLimits) {
    struct Ready {
        double meanError, wandError;
        bool ready;
    };
    // Both limits are inclusive and both must hold: 0.2 pixels with 1.5 for the wand is ready,
    // while 0.2001 or 1.5001 alone is enough to fail.
    for (const Ready& r : {Ready{0.2, 1.5, true}, Ready{0.2001, 1.5, false}, Ready{0.1, 1.5001, false},
                           Ready{0.05, 0.3, true}}) {
        cCalibrationPanelSnapshot s;
        s.meanError = r.meanError;
        s.meanWandError = r.wandError;
        s.engineState = kStateInitialPosition;  // any state from 3 on
        EXPECT_EQ(CalibrationMarkup2::ReadyToApply(s), r.ready) << r.meanError << " " << r.wandError;
        EXPECT_EQ(CalibrationMarkup2::ResultView(s, 0).find("Ready to Apply") != std::string::npos, r.ready);
        // The height has to follow the text: 146 without the ready line, 166 with it.
        EXPECT_EQ(CalibrationMarkup2::ResultContentHeight(s), 146 + (r.ready ? 20 : 0));
    }

    struct Advice {
        int level;
        double meanError;
        const char* footerStart;
    };
    // The level is decisive before the error: at level 2 even 0.01 pixels gets the advice on best
    // results. At level 3 the limit of 0.12 is inclusive, and 0.1201 already advises letting the
    // calculation continue.
    for (const Advice& a : {Advice{3, 0.12, "Camera Calibration Result Summary"},
                            Advice{3, 0.1201, "Allowing the calculation to continue"},
                            Advice{2, 0.01, "The best calibration results"}}) {
        cCalibrationPanelSnapshot s;
        s.holderLevel = a.level;
        s.meanError = a.meanError;
        const std::string footer = CalibrationMarkup2::BuildReport(s).footer;
        // rfind with position 0 can match only at the start, so this is a "begins with" test.
        EXPECT_EQ(footer.rfind(a.footerStart, 0), 0u) << a.level << " " << a.meanError << ": " << footer;
    }
    // Elapsed seconds, then the wand error, each with three decimals and closed by a newline.
    EXPECT_EQ(CalibrationMarkup2::MeasurementLine(3.1, 0.75), "3.100,0.750\n");
}

TEST_F(CalibrationDialog2Test, EveryCategoryShowsAndQualityIsTheUsersChoice) {
    core->AddCameraDevice(new TarvexTest::AppTestCamera(301, 11), true);
    MakePane(false);  // no advanced mode: every category all the same
    EXPECT_EQ(Captions(dialog->Grid()->Root()), (QStringList{"Wand Options", "Data Acquisition", "Display Options",
                                                             "Advanced Options", "Wand Acquisition"}));
    const CZelPropertyGridItem* quality = dialog->Row("Quality");
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(ChoiceTexts(quality), (QStringList{"Low (faster)", "Medium", "Very High", "2x Very High"}));
    EXPECT_EQ(quality->ChoiceValue(), 2);
    // The same camera revision, 11, offers three lens choices in the first variant's dialog; here
    // there is a single one.
    EXPECT_EQ(ChoiceTexts(dialog->Row("Lens Type")), QStringList{"Calculated"});
    EXPECT_EQ(ChoiceTexts(dialog->Row("Solver Thread")),
              (QStringList{"Highest Priority", "High Priority", "Normal Priority"}));
    ASSERT_NE(dialog->Row("Min Object Roundness"), nullptr);
    module->UpdateUI();
    EXPECT_EQ(Markup(), CalibrationMarkup2::ReadyPanel());
    EXPECT_NE(Markup().find("#aaffaa"), std::string::npos);
    SaveScreenshot(*tabs, "calibration2-ready");

    // The user's level reaches the holder and survives Start Wanding.
    Choose("Quality", 1);
    EXPECT_EQ(module->Holder().settings.level, 1);
    // A definite wand type, so that Start Wanding does not stop to ask for one.
    module->Holder().settings.wandType = 0;
    dialog->OnStartWanding();
    ASSERT_NE(Engine(), nullptr);
    EXPECT_EQ(module->Holder().settings.level, 1);
    EXPECT_FALSE(Enabled(cVexoCalibrationDialog2::kCalculate));
    EXPECT_TRUE(Enabled(cVexoCalibrationDialog2::kLoadWanding));

    // Level 2 is "Very High" in the grid and "High" in the panel.
    dialog->OnReset();
    PublishResults(*module, kStateGlobalInitial);
    ForcePanel();
    // The closing "<" pins the end of the name, so a longer quality name beginning with High would
    // not pass.
    EXPECT_NE(Markup().find("Overall Quality: High<"), std::string::npos) << Markup();
    EXPECT_EQ(dialog->Row("Quality")->Choices()[2].text, "Very High");
    // The rows rate in pixels, with the spread column and the focal to 0.001.
    EXPECT_NE(Markup().find(">StdD<"), std::string::npos);
    EXPECT_NE(Markup().find(">5.500</TextBlock>"), std::string::npos);
    EXPECT_NE(Markup().find(">Overall Result: "), std::string::npos);
    SaveScreenshot(*tabs, "calibration2-solving");
}

TEST_F(CalibrationDialog2Test, MeasurementLogGainsALineEveryThreeSecondsInTheFinalPhase) {
    TarvexTest::TempFolder folder{"measure"};
    const std::string log = folder.PathOf("measure.csv");
    ASSERT_TRUE(cCalibrationSettings2::StorePath(*Core::cPersistentSettings::Instance(),
                                                 cCalibrationSettings2::kMeasurementLogKey, log));
    // The clock reads this local by reference, so each assignment to now moves the dialog's time.
    double now = 100.0;
    cVexoCalibrationDialog2::SetMeasurementClock([&] { return now; });
    MakePane(false);
    PublishedEngine2& engine = PublishResults(*module, kStateGlobalFinal);
    // The first refresh at 100.0 starts the count. At 102.9 only 2.9 seconds have passed; 103.1
    // writes "3.100". The next interval runs from 103.1, so 104.0 is too early, 106.2 writes
    // "6.200" and 106.3 nothing.
    for (double t : {100.0, 101.0, 102.9, 103.1, 104.0, 106.2, 106.3}) {
        now = t;
        ForcePanel();
    }
    // Another phase adds nothing.
    engine.Published().state = kStateGlobalPhase2;
    // 13.8 seconds after the last line one would be long due, so only the phase can hold it back.
    now = 120.0;
    ForcePanel();
    // Read while the pane is still alive, which also shows that the lines have reached the file
    // and are not waiting in a buffer.
    std::ifstream in(log);
    std::stringstream lines;
    lines << in.rdbuf();
    EXPECT_EQ(lines.str(), "3.100,0.750\n6.200,0.750\n");

    // A log that cannot be opened is skipped.
    ASSERT_TRUE(cCalibrationSettings2::StorePath(*Core::cPersistentSettings::Instance(),
                                                 cCalibrationSettings2::kMeasurementLogKey,
                                                 folder.PathOf("missing/measure.csv")));
    engine.Published().state = kStateGlobalFinal;
    // Far enough past the last line for a new one to be due, so the refresh has a reason to open
    // the log.
    now = 130.0;
    ForcePanel();
    // The parent folder does not exist, and the dialog must not create it either.
    EXPECT_FALSE(std::filesystem::exists(folder.PathOf("missing/measure.csv")));
    // The clock is set through the class and outlives this test, while the lambda refers to a
    // local, so it must be removed before returning.
    cVexoCalibrationDialog2::SetMeasurementClock({});
}

TEST_F(CalibrationDialog2Test, ReportAppliesRefinesAndNamesTheWorstCamera) {
    MakePane(false);
    PublishResults(*module, kStateGlobalPhase2);
    asker.answers = {cVexoCalibrationDialog2::kApplyAndRefine};
    dialog->OnApplyResult();
    ASSERT_EQ(asker.asked.size(), 1u);
    // A copy, because asked is cleared further down.
    const CZelTaskDialogConfig report = asker.asked[0];
    EXPECT_EQ(report.windowTitle, "Calibration Result Report");
    // The headline rates the worst camera, 0.31 pixels, and not the overall mean of 0.15.
    EXPECT_EQ(report.mainInstruction, "Calibration Result: " + QString(QualityNameForPixels(0.31f)));
    EXPECT_TRUE(report.content.startsWith("Calibration Quality: High\n\nOverall Reprojection       Std Dev: 0.070 "
                                          "pixels  Mean Error: 0.150 pixels ("))
        << report.content.toStdString();
    EXPECT_TRUE(report.content.contains("Worst Camera                 Std Dev: 0.050 pixels  Mean Error: 0.310"));
    EXPECT_TRUE(report.footer.startsWith("The best calibration results"));
    EXPECT_TRUE(report.footer.contains("       Camera #503:  Std Dev:0.050 pixels  Mean 2D Error:0.310 pixels ("));
    // One line for each of the eight published cameras.
    EXPECT_EQ(report.footer.count("       Camera #"), 8);
    {
        CZelTaskDialog shown(report);
        shown.show();
        SaveScreenshot(shown, "calibration2-report");
    }
    // Apply and Refine: level 3 in the grid and the holder, the run goes on.
    EXPECT_EQ(module->Holder().settings.level, 3);
    EXPECT_EQ(dialog->Row("Quality")->ChoiceValue(), 3);
    ASSERT_NE(Engine(), nullptr);
    // Apply and Refine restarts the solver on its own thread. The wait requires that a run has
    // begun and ended, since "not running" alone would also be true before the start.
    ASSERT_TRUE(Engine()->WaitFor([&] { return Engine()->SolverRuns() > 0 && !Engine()->IsSolverRunning(); }, 60.0));

    // Apply: the run ends, the result label is kept, the ground plane shows.
    asker.asked.clear();
    asker.answers = {cVexoCalibrationDialog2::kApply};
    dialog->OnApplyResult();
    ASSERT_EQ(asker.asked.size(), 1u);
    // Unlike Apply and Refine, Apply leaves no engine behind.
    EXPECT_EQ(Engine(), nullptr);
    // The label says High, the panel's name for the published level 2, although the holder's level
    // has been 3 since the refine. The quality name again rates the worst camera, while the figure
    // is the overall mean.
    EXPECT_EQ(module->PendingResult(), "High Quality " + std::string(QualityNameForPixels(0.31f)) + " (MeanErr 0.150)");
    EXPECT_EQ(tabs->currentIndex(), 1);
    // The tab is the second variant's own class, without the offset box.
    EXPECT_NE(qobject_cast<cVexoGroundPlaneDialog2*>(ground), nullptr);
    EXPECT_EQ(ground->OffsetEdit(), nullptr);
    SaveScreenshot(*tabs, "calibration2-ground-plane");

    // Outside states 4 to 7 Apply Result does nothing.
    asker.asked.clear();
    // Apply dropped the engine, so a new one is needed; otherwise a missing engine, and not the
    // state, could explain the silence.
    PublishResults(*module, kStateComplete);
    dialog->OnApplyResult();
    EXPECT_TRUE(asker.asked.empty());
}

TEST_F(CalibrationRun2Test, LoadWandingReplaysTheStoredTimelineIntoANewEngine) {
    MakePane(false);
    module->Holder().settings.wandType = 0;
    // A wanding run recorded by the core and saved in a temporary folder.
    dialog->OnStartWanding();
    Wave(0, 240);
    // Makes sure the saved timeline has 240 groups to give back, the number expected after the
    // replay.
    ASSERT_EQ(Engine()->FrameGroupsReceived(), 240);
    TarvexTest::TempFolder folder{"wanding"};
    const std::string path = folder.PathOf("wand.tim");
    {
        // The project is gone again before the timeline is loaded, so the replay relies on the
        // file alone.
        Fennick::Project project(*core);
        ASSERT_EQ(project.SaveTimeline(path.c_str()), 0);
    }
    ASSERT_TRUE(cCalibrationSettings2::StorePath(*Core::cPersistentSettings::Instance(),
                                                 cCalibrationSettings2::kWandTimelineKey, path));

    // During wanding: the old engine goes and a new one holds the replay.
    dialog->OnReset();
    dialog->OnStartWanding();
    // A short run with other frame numbers. After loading, a count of 290 would mean that the
    // replay was added to the old engine, and 50 that nothing was replayed.
    Wave(1000, 1050);
    ASSERT_EQ(Engine()->FrameGroupsReceived(), 50);
    // The replay is finished when the call returns: the count is checked next, without waiting.
    dialog->OnLoadWanding();
    ASSERT_NE(Engine(), nullptr);
    EXPECT_EQ(Engine()->State(), kStateWanding);
    EXPECT_EQ(Engine()->FrameGroupsReceived(), 240);
    EXPECT_EQ(Engine()->CameraCount(), 8);
    EXPECT_TRUE(Enabled(cVexoCalibrationDialog2::kLoadWanding));
    EXPECT_FALSE(Enabled(cVexoCalibrationDialog2::kCalculate));
    ForcePanel();
    EXPECT_NE(Markup().find(">Wanding</TextBlock>"), std::string::npos);
    // The last camera's serial shows that the list runs through to the eighth row.
    EXPECT_NE(Markup().find(">" + std::to_string(rig.Cameras()[7].serial) + "</TextBlock>"), std::string::npos);
    SaveScreenshot(*tabs, "calibration2-wanding");

    // A missing timeline replays nothing: the new engine waits without samples.
    ASSERT_TRUE(cCalibrationSettings2::StorePath(*Core::cPersistentSettings::Instance(),
                                                 cCalibrationSettings2::kWandTimelineKey, folder.PathOf("none.tim")));
    // The engine with 240 groups is replaced even though the file is missing, so the count falls
    // to 0 and does not keep the earlier replay.
    dialog->OnLoadWanding();
    ASSERT_NE(Engine(), nullptr);
    EXPECT_EQ(Engine()->State(), kStateWanding);
    EXPECT_EQ(Engine()->FrameGroupsReceived(), 0);
}

}  // namespace
