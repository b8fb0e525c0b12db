// The skeleton page without its preview: the chooser's finger gating by the
// cameras' window sizes and the alternates of "CustomMarkerSet", the count of
// the subject's markers, creating a skeleton from a synthetic subject in the
// calibration pose (name and comment, failure texts), the live fit and what
// hiding the page stops.

#include "ui/dialogs/cSkeletonDialog.h"

#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/support/LiveMarkers.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "tools/synthetic_scene/Subject.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Point = MoCapCore::Vector3<float>;

class SkeletonDialogTest : public ::testing::Test {
protected:
    SkeletonDialogTest() {
        fixture.AddTake("Subject", 10, 120.0);
        page.show();
    }
    ~SkeletonDialogTest() override { page.DestroyPreview(); }

    // One live frame of markers, the first `selected` of them selected.
    void ShowLiveMarkers(const std::vector<Point>& points, int selected = 0) {
        TarvexTest::ShowLiveMarkers(*core.ActiveMarkerList(), points, selected);
    }
    static std::vector<Point> SubjectPoints(int code) {
        return TarvexTest::SubjectMarkerPositions(SyntheticScene::Subject(code));
    }
    // Chooses the entry of that text as the user would.
    void Choose(const QString& text) {
        QComboBox& chooser = page.Chooser();
        const int index = chooser.findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        chooser.setCurrentIndex(index);
        emit chooser.activated(index);
    }
    QStringList Entries() const {
        QStringList texts;
        for (int i = 0; i < page.Chooser().count(); ++i) texts << page.Chooser().itemText(i);
        return texts;
    }
    QRadioButton& Radio(int id) { return *page.ControlAs<QRadioButton>(id); }

    DialogTest::CoreWithTakes fixture;
    cAppCore& core = *fixture.core;
    cSkeletonDialog page{core, fixture.asker, nullptr, false};
};

const QString kFingers = QStringLiteral("    Baseline + Hinged Toe + Fingers (49)");

TEST_F(SkeletonDialogTest, FingerTemplatesFollowTheCamerasWindowsAndAlternatesComeWithTheNextCheck) {
    EXPECT_EQ(Entries().first(), QStringLiteral("Choose Markerset..."));
    EXPECT_EQ(Entries()[1], QStringLiteral("Tarvex Markersets"));
    EXPECT_FALSE(Entries().contains(kFingers));
    page.SetCustomMarkerSets(QStringLiteral(" wk58 ,, qj59 ,"));
    EXPECT_EQ(page.Alternates().count, 2);
    // Not refilled until the camera check runs.
    EXPECT_FALSE(Entries().contains(QStringLiteral("Alternate Markersets")));

    // No camera: no finger templates; the alternates that need none appear.
    page.OnCameraCheckTimer();
    EXPECT_FALSE(Entries().contains(kFingers));
    EXPECT_TRUE(Entries().contains(QStringLiteral("Alternate Markersets")));
    EXPECT_TRUE(Entries().contains(QStringLiteral("    Alternate Markerset WK (58)")));
    EXPECT_FALSE(Entries().contains(QStringLiteral("    Alternate Markerset QJ & Fingers (59)")));

    // A choice survives checks that change nothing.
    Choose(QStringLiteral("    Baseline (36)"));
    page.OnCameraCheckTimer();
    EXPECT_EQ(page.SelectedCode(), 36);

    // An 832 x 832 camera is too small; a 1664 x 1088 one brings the fingers
    // and puts the chooser back on its first line.
    ASSERT_NE(core.CreateVirtualCamera(11, 101), nullptr);
    page.OnCameraCheckTimer();
    EXPECT_FALSE(Entries().contains(kFingers));
    EXPECT_EQ(page.SelectedCode(), 36);
    ASSERT_NE(core.CreateVirtualCamera(30, 102), nullptr);
    page.OnCameraCheckTimer();
    EXPECT_TRUE(Entries().contains(kFingers));
    EXPECT_TRUE(Entries().contains(QStringLiteral("    Alternate Markerset QJ & Fingers (59)")));
    EXPECT_EQ(page.Chooser().currentIndex(), 0);
    EXPECT_EQ(page.SelectedCode(), 0);
}

TEST_F(SkeletonDialogTest, ChoosingATemplateFillsTheTableAndRunsTheCountOnlyWhileOneIsChosen) {
    Choose(QStringLiteral("    Baseline (37)"));
    EXPECT_EQ(page.NeededCount(), 37);
    EXPECT_TRUE(page.TimerRunning(cSkeletonDialog::kMarkerCountTimer));
    Choose(QStringLiteral("Legacy Markersets"));  // a heading: no template
    EXPECT_EQ(page.NeededCount(), 0);
    EXPECT_FALSE(page.TimerRunning(cSkeletonDialog::kMarkerCountTimer));
    page.OnMarkerCountTimer();
    EXPECT_EQ(page.DetectedCount(), 0);
}

TEST_F(SkeletonDialogTest, TheDetectedCountTakesTheSelectionElseNarrowsBoxesAroundTheSubject) {
    Choose(QStringLiteral("    Baseline (37)"));
    // 37 markers within 1.5 m of the origin up to 2 m high, 23 five metres
    // or more out along x.
    std::vector<Point> points;
    for (int i = 0; i < 37; ++i) points.emplace_back(-1.4f + 0.075f * i, 0.05f * (i % 40), 0.3f);
    for (int i = 0; i < 23; ++i) points.emplace_back(5.0f + 0.1f * i, 1.0f, 0.0f);
    ShowLiveMarkers(points);
    page.OnMarkerCountTimer();
    EXPECT_EQ(page.DetectedCount(), 37);

    // Too few inside the inner boxes: the count of the last box that held
    // enough stays (the far markers are all outside the first box).
    std::vector<Point> spread(points.begin(), points.begin() + 30);
    for (int i = 0; i < 20; ++i) spread.emplace_back(3.2f, 1.0f, 0.1f * i);
    ShowLiveMarkers(spread);
    page.OnMarkerCountTimer();
    EXPECT_EQ(page.DetectedCount(), 50);

    // A selection counts whatever the boxes would.
    ShowLiveMarkers(points, 12);
    page.OnMarkerCountTimer();
    EXPECT_EQ(page.DetectedCount(), 12);
}

TEST_F(SkeletonDialogTest, CreateMakesTheSkeletonWithItsNameAndCommentAndDoesNothingWithoutATemplate) {
    ShowLiveMarkers(SubjectPoints(36));
    page.OnCreateSkeleton();  // "Choose Markerset..."
    Choose(QStringLiteral("Legacy Markersets"));
    page.OnCreateSkeleton();
    EXPECT_EQ(core.SkeletonCount(), 0);
    EXPECT_TRUE(fixture.asker.asked.empty());

    Choose(QStringLiteral("    Baseline (36)"));
    page.ControlAs<QLineEdit>(cSkeletonDialog::kName)->setText(QStringLiteral("Actor"));
    page.ControlAs<QPlainTextEdit>(cSkeletonDialog::kComment)->setPlainText(QStringLiteral("first take"));
    page.OnCreateSkeleton();
    ASSERT_EQ(core.SkeletonCount(), 1);
    const SkeletonSolver::CSkeleton& skeleton = *core.SkeletonAt(0);
    EXPECT_EQ(skeleton.typeCode, 36);
    EXPECT_EQ(skeleton.trackMarkers.GetSize(), 36);
    EXPECT_STREQ(skeleton.name, "Actor");
    EXPECT_STREQ(skeleton.comment, "first take");
    EXPECT_EQ(page.FailureCode(), 0);
    EXPECT_TRUE(fixture.asker.asked.empty());
}

TEST_F(SkeletonDialogTest, LongNamesAreCutOnACharacterBoundaryAndAnEmptyNameKeepsTheDefault) {
    ShowLiveMarkers(SubjectPoints(36));
    Choose(QStringLiteral("    Baseline (36)"));
    // 47 ASCII bytes, then a two-byte character that would end past byte 49.
    const QString name = QString(47, QLatin1Char('a')) + QChar(0x00E9) + QStringLiteral("xyz");
    page.ControlAs<QLineEdit>(cSkeletonDialog::kName)->setText(name);
    page.OnCreateSkeleton();
    ASSERT_EQ(core.SkeletonCount(), 1);
    EXPECT_EQ(std::string(core.SkeletonAt(0)->name), std::string(47, 'a'));

    page.ControlAs<QLineEdit>(cSkeletonDialog::kName)->clear();
    page.OnCreateSkeleton();
    ASSERT_EQ(core.SkeletonCount(), 2);
    const SkeletonSolver::CSkeleton& unnamed = *core.SkeletonAt(1);
    EXPECT_EQ(std::string(unnamed.name), "Skeleton" + std::to_string(unnamed.ID()));
}

TEST_F(SkeletonDialogTest, AFailedCreateShowsTheCreatorsTextAndKeepsTheCodeUntilTheNextChoice) {
    // Too few markers for the template.
    std::vector<Point> few = SubjectPoints(36);
    few.resize(20);
    ShowLiveMarkers(few);
    Choose(QStringLiteral("    Baseline + Hinged Toe (41)"));
    page.OnCreateSkeleton();
    EXPECT_EQ(core.SkeletonCount(), 0);
    ASSERT_EQ(fixture.asker.asked.size(), 1u);
    const int code = page.FailureCode();
    EXPECT_LT(code, 0);
    EXPECT_EQ(fixture.asker.asked[0].content, SkeletonTemplates::FailureMessage(code));
    EXPECT_TRUE(fixture.asker.asked[0].windowTitle.isEmpty());
    EXPECT_EQ(fixture.asker.asked[0].commonButtons, 0);

    Choose(QStringLiteral("    Baseline (37)"));
    EXPECT_EQ(page.FailureCode(), 0);
}

TEST_F(SkeletonDialogTest, TheLiveFitJoinsTheSolverIsReplacedOnATemplateChangeAndGoesWithOff) {
    ShowLiveMarkers(SubjectPoints(36));
    Choose(QStringLiteral("    Baseline (36)"));
    Radio(cSkeletonDialog::kPreviewOn).click();
    EXPECT_TRUE(page.TimerRunning(cSkeletonDialog::kLivePreviewTimer));
    page.OnTimer(cSkeletonDialog::kLivePreviewTimer);
    SkeletonSolver::CSkeleton* live = page.LiveSkeleton();
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(core.SkeletonCount(), 1);
    EXPECT_EQ(core.SkeletonAt(0), live);
    EXPECT_TRUE(live->visible);
    EXPECT_FALSE(live->pickable);
    EXPECT_FALSE(live->showLabel);
    EXPECT_FLOAT_EQ(live->segmentColor[3], 0.2f);
    EXPECT_EQ(page.LiveFitMarkers().size(), 36u);
    // With a live fit the count is the skeleton's.
    page.OnMarkerCountTimer();
    EXPECT_EQ(page.DetectedCount(), 36);
    // Fitted again, not added twice.
    page.OnTimer(cSkeletonDialog::kLivePreviewTimer);
    EXPECT_EQ(core.SkeletonCount(), 1);

    // Another template: the old live skeleton goes; the new one fails to fit
    // 36 markers to 40 and stays out of the solver.
    Choose(QStringLiteral("    Baseline + Hinged Toe (40)"));
    page.OnTimer(cSkeletonDialog::kLivePreviewTimer);
    ASSERT_NE(page.LiveSkeleton(), nullptr);
    EXPECT_EQ(page.LiveSkeleton()->typeCode, 40);
    EXPECT_EQ(core.SkeletonCount(), 0);

    Choose(QStringLiteral("    Baseline (36)"));
    page.OnTimer(cSkeletonDialog::kLivePreviewTimer);
    EXPECT_EQ(core.SkeletonCount(), 1);
    Radio(cSkeletonDialog::kPreviewOff).click();
    EXPECT_FALSE(page.TimerRunning(cSkeletonDialog::kLivePreviewTimer));
    EXPECT_EQ(page.LiveSkeleton(), nullptr);
    EXPECT_EQ(core.SkeletonCount(), 0);
    EXPECT_TRUE(page.LiveFitMarkers().empty());
}

TEST_F(SkeletonDialogTest, CreateReplacesTheLiveSkeletonAndSwitchesThePreviewOff) {
    ShowLiveMarkers(SubjectPoints(36));
    Choose(QStringLiteral("    Baseline (36)"));
    Radio(cSkeletonDialog::kPreviewOn).click();
    page.OnTimer(cSkeletonDialog::kLivePreviewTimer);
    ASSERT_NE(page.LiveSkeleton(), nullptr);
    page.OnCreateSkeleton();
    EXPECT_EQ(page.LiveSkeleton(), nullptr);
    EXPECT_TRUE(Radio(cSkeletonDialog::kPreviewOff).isChecked());
    EXPECT_FALSE(page.TimerRunning(cSkeletonDialog::kLivePreviewTimer));
    ASSERT_EQ(core.SkeletonCount(), 1);
    EXPECT_TRUE(core.SkeletonAt(0)->pickable);  // the created one, not the live one
    EXPECT_TRUE(page.LiveFitMarkers().empty());
}

TEST_F(SkeletonDialogTest, HidingThePageStopsItsTimersAndThePreviewButLeavesAFittedSkeleton) {
    ShowLiveMarkers(SubjectPoints(36));
    page.OnPaintSetup();
    EXPECT_TRUE(page.TimerRunning(cSkeletonDialog::kCameraCheckTimer));
    Choose(QStringLiteral("    Baseline (36)"));
    Radio(cSkeletonDialog::kPreviewOn).click();
    page.OnTimer(cSkeletonDialog::kLivePreviewTimer);
    ASSERT_EQ(core.SkeletonCount(), 1);

    page.hide();
    page.OnTimer(cSkeletonDialog::kMarkerCountTimer);
    for (int id : {cSkeletonDialog::kCameraCheckTimer, cSkeletonDialog::kMarkerCountTimer,
                   cSkeletonDialog::kLivePreviewTimer})
        EXPECT_FALSE(page.TimerRunning(id)) << id;
    EXPECT_TRUE(Radio(cSkeletonDialog::kPreviewOff).isChecked());
    EXPECT_FALSE(Radio(cSkeletonDialog::kPreviewOn).isChecked());
    EXPECT_EQ(core.SkeletonCount(), 1);

    // Shown again, the next paint restarts the check and the count.
    page.show();
    page.OnPaintSetup();
    EXPECT_TRUE(page.TimerRunning(cSkeletonDialog::kCameraCheckTimer));
    EXPECT_TRUE(page.TimerRunning(cSkeletonDialog::kMarkerCountTimer));
    EXPECT_FALSE(page.TimerRunning(cSkeletonDialog::kLivePreviewTimer));
    DialogTest::SaveScreenshot(page, QStringLiteral("skeleton-page"));
}

}  // namespace
