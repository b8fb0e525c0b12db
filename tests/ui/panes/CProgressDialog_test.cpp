/*
 * Drives the progress dialog through its life: SetTexts gives the caption, Begin shows the dialog
 * and clears the last run, and reports move the bar and add a percentage to the caption.
 * Cancelling hides the dialog and raises a flag that the running operation polls through the
 * cProgressSink interface. The dialog redraws its caption only when the whole percent changes,
 * which most of the table cases rest on.
 */
#include "ui/panes/CProgressDialog.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>
#include "tests/support/TestPaths.h"

namespace {

struct ProgressCase {
    const char* name;
    std::vector<float> reports;
    int bar;                // the bar after the reports
    const char* caption;    // the caption after the reports
};

class ProgressRules : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressRules, BarAndCaptionFollowTheWholePercent) {
    const ProgressCase& c = GetParam();
    // Declared before the dialog so that it is destroyed after it; a Qt parent destroyed first
    // would try to delete its child, which lives on the stack here.
    QWidget owner;
    CProgressDialog dialog(&owner);
    dialog.SetTexts(QStringLiteral("Trajectorizing Take 1"), QStringLiteral("Take 1"));
    dialog.Begin();
    for (float fraction : c.reports) dialog.OnProgress(fraction);
    EXPECT_EQ(dialog.ProgressBar()->value(), c.bar);
    EXPECT_EQ(dialog.LastShownPercent(), c.bar);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
    dialog.hide();
}

// The bar truncates while the caption rounds to one decimal, so 0.4999 gives 49 on the bar but
// 50.0% in the caption. A report of 0.004 is still whole percent 0, the value Begin left, so no
// percentage appears.
INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressRules,
    ::testing::Values(
        ProgressCase{"BelowOnePercentChangesNothing", {0.004f}, 0, "Trajectorizing Take 1"},
        ProgressCase{"FirstPercentShowsTheExactFraction", {0.004f, 0.013f}, 1, "Trajectorizing Take 1 (1.3%)"},
        ProgressCase{"WholeDoneShowsHundred", {1.0f}, 100, "Trajectorizing Take 1 (100.0%)"},
        // Within one whole percent the caption keeps the fraction it showed first.
        ProgressCase{"SamePercentLeavesTheCaption", {0.251f, 0.259f}, 25, "Trajectorizing Take 1 (25.1%)"},
        ProgressCase{"TruncatedTowardZero", {0.4999f}, 49, "Trajectorizing Take 1 (50.0%)"},
        // A not-a-number fraction (a 0/0 of a caller) leaves the dialog alone.
        ProgressCase{"NotANumberIgnored", {0.5f, std::numeric_limits<float>::quiet_NaN()}, 50,
                     "Trajectorizing Take 1 (50.0%)"}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST(CProgressDialog, StartsHiddenWithTheMessageKeptInTheHiddenText) {
    QWidget owner;
    CProgressDialog dialog(&owner);
    EXPECT_FALSE(dialog.isVisible());
    dialog.SetTexts(QStringLiteral("Recording Joint Angles"), QStringLiteral("Take 7"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Recording Joint Angles"));
    EXPECT_EQ(dialog.MessageText()->text(), QStringLiteral("Take 7"));
    // isHidden is true only for a widget hidden in its own right; isVisible would be false here
    // anyway, as the dialog is not shown yet.
    EXPECT_TRUE(dialog.MessageText()->isHidden());
    EXPECT_EQ(dialog.ProgressBar()->minimum(), 0);
    EXPECT_EQ(dialog.ProgressBar()->maximum(), 100);
}

TEST(CProgressDialog, CancelHidesAndKeepsTheBarUntilTheNextBegin) {
    QWidget owner;
    CProgressDialog dialog(&owner);
    dialog.SetTexts(QStringLiteral("Step"), QString());
    dialog.Begin();
    EXPECT_TRUE(dialog.isVisible());
    dialog.OnProgress(0.42f);
    dialog.CancelButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_EQ(dialog.ProgressBar()->value(), 42);

    // Begin must undo all that the cancelled run left: the flag, the bar at 42 and the percentage
    // in the caption.
    dialog.Begin();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsCancelled());
    EXPECT_EQ(dialog.ProgressBar()->value(), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Step"));
    dialog.hide();
}

// A long operation on the GUI thread: the click that a user makes while it
// runs is handled inside the progress report that follows, so the operation
// sees the flag and stops early.
TEST(CProgressDialog, CancelClickedWhileTheOperationRunsStopsIt) {
    QWidget owner;
    CProgressDialog dialog(&owner);
    dialog.SetTexts(QStringLiteral("Trajectorizing"), QString());
    dialog.Begin();
    // A zero timer fires only when events are processed, and nothing but the progress reports does
    // that here. If a report stopped handling events, the loop would run all 100 steps.
    QTimer::singleShot(0, dialog.CancelButton(), &QPushButton::click);
    int steps = 0;
    cProgressSink& sink = dialog;  // as the core sees it
    for (; steps < 100 && !sink.IsCancelled(); ++steps) sink.SetProgress(steps / 100.0);
    EXPECT_TRUE(sink.IsCancelled());
    // A bound, not an exact count, since the click may arrive in the first report or a slightly
    // later one.
    EXPECT_LT(steps, 5);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(CProgressDialog, Screenshot) {
    QWidget owner;
    CProgressDialog dialog(&owner);
    dialog.SetTexts(QStringLiteral("Trajectorizing Take 2"), QString());
    dialog.Begin();
    dialog.OnProgress(0.637f);
    const QImage image = dialog.grab().toImage();
    // QImage::save does not create missing folders.
    QDir().mkpath(TarvexTest::TestOutputDir());
    EXPECT_TRUE(image.save(TarvexTest::TestOutputDir() + QStringLiteral("/ProgressDialog.png")));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trajectorizing Take 2 (63.7%)"));
    dialog.hide();
}

}  // namespace
