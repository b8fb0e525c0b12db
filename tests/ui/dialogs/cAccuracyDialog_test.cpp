/*
 * Checks the calibration pages: the accuracy page, which compares the distance between two live
 * markers with a typed wand length, and the texts, reset and pictures of the others.
 * ShowLiveMarkers puts points into the core's live list, from which the accuracy page reads them.
 * Its results are checked first through BuildResultsMarkup, which can be called directly, and then
 * through UpdateResultsMarkup, which depends on visibility and on a clock that the test moves by
 * hand.
 */
#include "ui/dialogs/cAccuracyDialog.h"

#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/CPaneDialog.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <climits>

namespace {

using DialogTest::CoreWithTakes;
using Point = MoCapCore::Vector3<float>;

// Replaces the live markers: clears the old ones, fills in one marker per point with an ID of its
// own, then commits them as one frame. Without the clearing, the row with two markers would still
// see the three before it.
void ShowLiveMarkers(cAppCore& core, const std::vector<Point>& points) {
    MoCapCore::ActiveMarkerList& live = *core.ActiveMarkerList();
    live.ClearLiveMarkers();
    for (std::size_t i = 0; i < points.size(); ++i) {
        MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
        marker->SetID(MoCapCore::UID(0x66, static_cast<std::int64_t>(100 + i)));
        marker->SetPositionKey(INT_MIN, points[i]);
    }
    live.CommitLiveFrame();
}

TEST(CalibrationPages, AccuracyMeasuresTheWandBetweenTwoMarkers) {
    CoreWithTakes fixture;
    cAccuracyDialog page(*fixture.core);
    EXPECT_EQ(page.WandLength().text(), QStringLiteral("250"));
    struct Row {
        const char* name;
        std::vector<Point> markers;
        const char* wand;
        std::vector<const char*> shown;
    };
    // Positions are in metres and the wand length in millimetres. In row "two" the markers are
    // 0.2525 m apart, so 252.5 mm is measured, and the error is 2.5 / 250 = 1.0 %. The angle
    // brackets in the expected texts tie them to a whole piece of text, so "11.0 %" would not pass
    // for "1.0 %". An empty or zero length gives no base for a percentage, so the page asks for
    // one even with two markers in view.
    const std::vector<Row> rows = {
        {"one", {Point(0, 0, 0)}, "250", {"Need 2 Markers In View"}},
        {"three",
         {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)},
         "250",
         {"Need 2 Markers In View"}},
        {"two",
         {Point(0.1f, 1, 0), Point(0.1f, 1, 0.2525f)},
         "250",
         {">252.5 mm<", ">1.0 %<", ">Measured<", ">Error<"}},
        {"emptyLength", {Point(0, 0, 0), Point(0, 0, 0.25f)}, "", {"Enter Wand Length"}},
        {"zeroLength", {Point(0, 0, 0), Point(0, 0, 0.25f)}, "0", {"Enter Wand Length"}},
    };
    for (const Row& row : rows) {
        ShowLiveMarkers(*fixture.core, row.markers);
        page.WandLength().setText(QString::fromLatin1(row.wand));
        const QString markup = page.BuildResultsMarkup();
        for (const char* text : row.shown)
            EXPECT_TRUE(markup.contains(QString::fromLatin1(text)))
                << row.name << ": " << markup.toStdString();
    }
    // The tick: not while hidden, at most every 0.05 s.
    page.ResetWandLength();
    ShowLiveMarkers(*fixture.core, {Point(0, 0, 0), Point(0.3f, 0, 0)});
    double now = 2.0;
    // The lambda holds now by reference, so adding to now moves the page's time without any
    // waiting.
    page.SetClock([&now] { return now; });
    page.UpdateResultsMarkup();
    EXPECT_TRUE(page.Results().Markup().isEmpty());
    page.resize(300, 420);
    page.show();
    now += 1.0;
    page.UpdateResultsMarkup();
    EXPECT_TRUE(page.Results().Markup().contains(QStringLiteral(">20.0 %<")));
    EXPECT_FALSE(page.Results().ShowsPlainText());
    EXPECT_GT(DialogTest::MarkerPixels(page.Picture()), 40);
    // One marker would change the text, but only 0.01 s has passed since the last update, so the
    // old result must stay.
    ShowLiveMarkers(*fixture.core, {Point(0, 0, 0)});
    now += 0.01;
    page.UpdateResultsMarkup();
    EXPECT_TRUE(page.Results().Markup().contains(QStringLiteral(">20.0 %<")));
    // Taken before the next tick, while the page still shows a measured result.
    DialogTest::SaveScreenshot(page, QStringLiteral("calibration-accuracy"));
    // Now 0.06 s after the last update, past the 0.05 s limit.
    now += 0.05;
    page.UpdateResultsMarkup();
    EXPECT_TRUE(page.Results().Markup().contains(QStringLiteral("Need 2 Markers In View")));
}

TEST(CalibrationPages, CalibrationPageShowsItsTextsAndResets) {
    CPaneDialog page;
    ASSERT_EQ(page.Output().count(), 4);
    EXPECT_EQ(page.Output().item(0)->text(), QStringLiteral("Single Marker Calibration Engine"));
    EXPECT_EQ(page.Output().item(3)->text(), QStringLiteral("Ready"));
    ASSERT_EQ(page.Grid().Root().ChildCount(), 1);
    EXPECT_EQ(page.Grid().Root().Child(0)->Caption(), QStringLiteral("Calibration Options"));
    for (int id : {CPaneDialog::kReset, CPaneDialog::kCalculate, CPaneDialog::kApplyResult})
        EXPECT_FALSE(page.Control(id)->isEnabled()) << id;
    // Enabled by hand so that Reset has something to undo.
    page.Control(CPaneDialog::kApplyResult)->setEnabled(true);
    page.Reset();
    EXPECT_FALSE(page.Control(CPaneDialog::kApplyResult)->isEnabled());
    // Still one child: Reset must not add the options group a second time.
    EXPECT_EQ(page.Grid().Root().ChildCount(), 1);
    EXPECT_TRUE(page.StatusText().isEmpty());
    page.resize(300, 420);
    page.show();
    DialogTest::SaveScreenshot(page, QStringLiteral("calibration"));
    cGroundPlaneDialog ground;
    EXPECT_TRUE(ground.Picture().Markup().contains(QStringLiteral("<Image Source='12'/>")));
    ground.resize(300, 420);
    ground.show();
    // The markup only names the picture; the orange pixels show that it was really drawn.
    EXPECT_GT(DialogTest::MarkerPixels(ground.Picture()), 40);
    DialogTest::SaveScreenshot(ground, QStringLiteral("calibration-ground-plane"));
}

}  // namespace
