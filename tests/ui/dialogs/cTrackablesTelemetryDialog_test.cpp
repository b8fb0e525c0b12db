/*
 * Exercises two pages about the selected rigid body: one that moves or turns its pivot, and one
 * that reports its live state as markup. The pivot tests type values into the grids, click the
 * apply and undo buttons, and compare the template with a copy taken beforehand; one of them does
 * so while another thread reads that template. The telemetry test feeds solved frames to the core
 * and looks for the matching text, then steps a fake clock to check how often the page refreshes.
 */
#include "ui/dialogs/cTrackablesTelemetryDialog.h"

#include "core/DisplaySettings.h"
#include "tests/ui/LiveSolveThread.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/cTrackablesOrientationDialog.h"
#include "ui/widgets/CZelPropertyGridDescription.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using DialogTest::AddSceneRigidBody;
using DialogTest::CoreWithTakes;

// Counts the notice that the pivot buttons raise, which the tests compare before and after a
// click.
struct SelectionListener : cAppCoreListener {
    int selected = 0;
    void OnSelectedTrackableChanged() override { ++selected; }
};

// Copies the markers by value, so the result stays as a snapshot while the buttons change the
// rigid body's own template.
std::vector<TrackableFrameMarker> Template(cTrackable& body) {
    std::vector<TrackableFrameMarker> markers;
    for (int i = 0; i < body.TemplateCount(); ++i) markers.push_back(*body.TemplateMarker(i));
    return markers;
}

// The comparison allows 1e-5 per coordinate, since applying and undoing a change in floating point
// need not return the exact bits.
void ExpectSameTemplate(const std::vector<TrackableFrameMarker>& a,
                        const std::vector<TrackableFrameMarker>& b) {
    // A size mismatch returns here, before the loop could index past the end of the shorter list.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-5f) << i;
        EXPECT_NEAR(a[i].y, b[i].y, 1e-5f) << i;
        EXPECT_NEAR(a[i].z, b[i].z, 1e-5f) << i;
    }
}

class RigidBodyTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.core->SetListener(&listener);
        fixture.core->ApplicationSettings().RightHandedSystem = 0;
    }
    void TearDown() override { fixture.core->SetListener(nullptr); }
    void SetValue(cTrackablesOrientationDialog& page, int index, double value) {
        CZelPropertyGridItem* item = page.ValueItem(index);
        item->SetValueText(QString::number(value));
        // Indices 0 to 2 are translation rows and 3 to 5 rotation rows, and the signal must come
        // from the grid that owns the item. emit expands to nothing, so the parentheses simply
        // choose the grid on which ValueChanged is called.
        emit(index < 3 ? page.TranslationGrid() : page.RotationGrid()).ValueChanged(item);
    }

    CoreWithTakes fixture;
    SelectionListener listener;
};

TEST_F(RigidBodyTabsTest, PivotTranslationAppliesAndUndoes) {
    cTrackable* body = AddSceneRigidBody(*fixture.core, 3, "Wand", true);
    const auto before = Template(*body);
    cTrackablesOrientationDialog page(*fixture.core, fixture.asker);
    EXPECT_EQ(page.ValueItem(0)->Caption(), QStringLiteral("X (meters)"));
    EXPECT_EQ(page.ValueItem(5)->Caption(), QStringLiteral("Roll (degrees)"));
    SetValue(page, 0, 0.01);
    SetValue(page, 2, -0.02);
    // Taken after the values are typed, so that the check below measures the click alone.
    const int notices = listener.selected;
    page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kApplyTranslation)->click();
    // The pivot moves by (X, Y, Z): the markers move by the opposite.
    EXPECT_NEAR(body->TemplateMarker(0)->x, before[0].x - 0.01f, 1e-6f);
    // The typed Z is -0.02, so the opposite move adds 0.02 to the marker's z, while X of 0.01
    // takes 0.01 from its x.
    EXPECT_NEAR(body->TemplateMarker(0)->z, before[0].z + 0.02f, 1e-6f);
    EXPECT_EQ(listener.selected, notices + 1);
    page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kUndoTranslation)->click();
    ExpectSameTemplate(Template(*body), before);

    // A turn about one axis and its undo.
    SetValue(page, 3, 30.0);
    page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kApplyRotation)->click();
    const auto turned = Template(*body);
    // Proves that the turn did move marker 1, by more than 1 mm in x and z together. Without this,
    // an apply that did nothing would let the undo check pass.
    EXPECT_GT(std::abs(turned[1].x - before[1].x) + std::abs(turned[1].z - before[1].z), 1e-3f);
    page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kUndoRotation)->click();
    ExpectSameTemplate(Template(*body), before);
    // With a rigid body selected, none of these clicks may raise an error dialog.
    EXPECT_TRUE(fixture.asker.asked.empty());
    page.resize(300, 420);
    page.show();
    DialogTest::SaveScreenshot(page, QStringLiteral("rigid-body-orientation"));
}

// The live solve reads the template under the frame-processing lock while the
// buttons change it: they take that lock for the change.
TEST_F(RigidBodyTabsTest, PivotChangesWhileTheLiveSolveReadsTheTemplate) {
    cTrackable* body = AddSceneRigidBody(*fixture.core, 3, "Wand", true);
    const auto before = Template(*body);
    cTrackablesOrientationDialog page(*fixture.core, fixture.asker);
    SetValue(page, 1, 0.03);
    SetValue(page, 4, 20.0);
    TarvexTest::LiveSolveThread solve(*fixture.core, *body);
    for (int round = 0; round < 20; ++round) {
        // Waiting for a fresh read shows that the solve is running before the template changes.
        // Otherwise the clicks could all finish before the thread got going, and the two would
        // never interleave.
        ASSERT_TRUE(solve.WaitForARead());
        page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kApplyTranslation)->click();
        page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kApplyRotation)->click();
        ASSERT_TRUE(solve.WaitForARead());
        // Undone in the reverse order of the applies, because a translation and a turn do not
        // commute in general.
        page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kUndoRotation)->click();
        page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kUndoTranslation)->click();
    }
    // Any drift or half-applied change over the 20 rounds would add up and show here.
    ExpectSameTemplate(Template(*body), before);
}

TEST_F(RigidBodyTabsTest, OrientationButtonsWithoutASelectionShowTheError) {
    cTrackable* body = AddSceneRigidBody(*fixture.core, 3, "Wand", false);
    const auto before = Template(*body);
    cTrackablesOrientationDialog page(*fixture.core, fixture.asker);
    // Values other than zero, so that a button acting on the unselected rigid body would visibly
    // change its template.
    SetValue(page, 0, 0.05);
    SetValue(page, 4, 10.0);
    for (int id :
         {cTrackablesOrientationDialog::kApplyTranslation,
          cTrackablesOrientationDialog::kUndoTranslation,
          cTrackablesOrientationDialog::kApplyRotation, cTrackablesOrientationDialog::kUndoRotation,
          cTrackablesOrientationDialog::kResetOrientation})
        page.ControlAs<QPushButton>(id)->click();
    ASSERT_EQ(fixture.asker.asked.size(), 5u);
    const CZelTaskDialogConfig& shown = fixture.asker.asked[0];
    EXPECT_EQ(shown.windowTitle, QStringLiteral("Rigid Body Orientation"));
    EXPECT_EQ(shown.mainInstruction, QStringLiteral("No selected rigid body"));
    EXPECT_EQ(shown.content,
              QStringLiteral(
                  "Please select a rigid body before updating it's translation or orienation."));
    // The notice goes out for each of the five clicks, even though each one is refused.
    EXPECT_EQ(listener.selected, 5);
    ExpectSameTemplate(Template(*body), before);
}

TEST_F(RigidBodyTabsTest, TelemetryOfTheSelectedRigidBody) {
    cTrackablesTelemetryDialog page(*fixture.core);
    EXPECT_TRUE(page.BuildTelemetryMarkup().contains(
        QStringLiteral("<TextBlock TextAlignment='Center' Foreground='#C0C0C0' FontSize='16' "
                       "Margin='5,9,2,2'>No Selected Rigid "
                       "Body</TextBlock>")));

    std::vector<Eigen::Vector3d> points;
    cTrackable* body = AddSceneRigidBody(*fixture.core, 3, "A<b>&'c", true, &points);
    // Three of its four markers seen at (0.1, 0.2, 0.25).
    DialogTest::SolveRigidBodyAt(*fixture.core, points, Eigen::Vector3d(0.1, 0.2, 0.25), {2});
    ASSERT_TRUE(body->CurrentState().tracked);
    // Changed after the page was built, so the markup has to read the setting on every build. Z of
    // 0.25 m then shows as -250.000 mm, while X of 0.1 m stays 100.000.
    fixture.core->ApplicationSettings().RightHandedSystem = 1;
    const QString markup = page.BuildTelemetryMarkup();
    // The name sits inside a quoted attribute, where a raw apostrophe would end the value and a
    // raw "<" would break the markup.
    EXPECT_TRUE(markup.contains(QStringLiteral("Text='A&lt;b&gt;&amp;&apos;c'")))
        << markup.toStdString();
    EXPECT_TRUE(markup.contains(QStringLiteral(">Tracked</TextBlock>")));
    EXPECT_TRUE(markup.contains(QStringLiteral("(3 of 4 markers)")));
    EXPECT_TRUE(markup.contains(QStringLiteral(">-250.000</TextBlock>"))) << markup.toStdString();
    EXPECT_TRUE(markup.contains(QStringLiteral(">100.000</TextBlock>")));
    EXPECT_TRUE(markup.contains(QStringLiteral("Mean Error: ")));
    EXPECT_TRUE(markup.endsWith(QStringLiteral("</StackPanel></Border>")));

    // Lost: "Untracked" with the frames since.
    DialogTest::SolveRigidBodyAt(*fixture.core, points, Eigen::Vector3d(5, 5, 5), {0, 1, 2, 3});
    DialogTest::SolveRigidBodyAt(*fixture.core, points, Eigen::Vector3d(5, 5, 5), {0, 1, 2, 3});
    const QString lost = page.BuildTelemetryMarkup();
    EXPECT_TRUE(lost.contains(QStringLiteral(">Untracked</TextBlock>")));
    EXPECT_TRUE(lost.contains(
        QString::asprintf("(for %d frames)", body->CurrentState().framesSinceSolved)));

    // The tick: nothing while hidden; shown, at most every 0.05 s.
    double now = 1.0;
    page.SetClock([&now] { return now; });
    page.UpdateTelemetryMarkup();
    EXPECT_TRUE(page.Markup().Markup().isEmpty());
    page.resize(300, 380);
    page.show();
    page.UpdateTelemetryMarkup();
    // No frame has been solved since lost was built, so the first visible refresh must produce the
    // same text.
    EXPECT_EQ(page.Markup().Markup(), lost);
    EXPECT_FALSE(page.Markup().ShowsPlainText());
    DialogTest::SolveRigidBodyAt(*fixture.core, points, Eigen::Vector3d(0.1, 0.2, 0.25));
    now += 0.01;
    page.UpdateTelemetryMarkup();
    // The new solve is ready, but only 0.01 s have passed since the last refresh, so the old text
    // stays.
    EXPECT_EQ(page.Markup().Markup(), lost);
    now += 0.05;
    page.UpdateTelemetryMarkup();
    // At 1.06 the last refresh is 0.06 s old, past the 0.05 s limit, and the solve with all
    // markers appears.
    EXPECT_TRUE(page.Markup().Markup().contains(QStringLiteral("(4 of 4 markers)")));
    DialogTest::SaveScreenshot(page, QStringLiteral("rigid-body-real-time-info"));
}

TEST_F(RigidBodyTabsTest, TheRotationRowsExplainWhatTheyChange) {
    cTrackablesOrientationDialog page(*fixture.core, fixture.asker);
    // Needed for the checks at the end: a child of a hidden window reports isVisible() as false,
    // and the layout is settled when the page is shown.
    page.show();
    for (int i = 3; i < 6; ++i) {
        page.RotationGrid().SelectItem(page.ValueItem(i));
        EXPECT_EQ(page.RotationDescription().text(),
                  QStringLiteral("Adjusting the rotation will only affect the reported orientation of the rigid body."))
            << i;
    }
    EXPECT_TRUE(page.RotationDescription().isVisible());
    // The help text has to sit between the rotation grid and the apply button without covering
    // either.
    EXPECT_GT(page.RotationDescription().geometry().top(), page.RotationGrid().geometry().bottom());
    EXPECT_LT(page.RotationDescription().geometry().bottom(),
              page.ControlAs<QPushButton>(cTrackablesOrientationDialog::kApplyRotation)->geometry().top());
}

}  // namespace
