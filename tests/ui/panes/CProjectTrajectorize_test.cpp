// Trajectorizing from the project panel: the questions, the caption of a
// highlighted range, Cancel with the take's data put back, the commands off
// while the progress dialog pumps events, the current take restored.

#include "ui/panes/CProjectPanel.h"

#include "tests/ui/panes/ProjectPanelTestSupport.h"
#include "ui/panes/CProgressDialog.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

using ProjectTest::ProjectFixture;

constexpr int kYes = 6, kNo = 7;

int MarkerKeys(MoCapCore::Take& take) {
    int keys = 0;
    MoCapCore::MarkerList markers;
    take.GetScene()->GetMarkers(markers);
    for (MoCapCore::RealMarker* marker : markers) keys += marker->PositionChannel()->KeyCount();
    return keys;
}

TEST(CProjectTrajectorize, NothingSelectedOrEverythingSkippedLeavesTakesAsTheyWere) {
    ProjectFixture f;
    f.core->TakeManager()->SetCurrentTakeByID(f.clean->ID());
    f.MakePanel();
    f.panel->SelectRecords({});
    f.panel->OnTrajectorize();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Please select a take to trajectorize first."));
    EXPECT_FALSE(f.panel->Progress()->isVisible());
    // No to the overwrite question: every selected take is trajectorized, so
    // nothing is processed, and the current take is current again.
    const int keys = MarkerKeys(*f.clean);
    ASSERT_GT(keys, 0);
    f.panel->SelectRecords({f.Row(f.clean)});
    f.asker.answers = {kNo};
    f.panel->OnTrajectorize();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("One or more take is already partially or fully trajectorized.\n\n"
                                            "Potentially overwrite previous trajectorized data?"));
    EXPECT_EQ(MarkerKeys(*f.clean), keys);
    EXPECT_EQ(f.core->TakeManager()->CurrentTake(), f.clean);
    EXPECT_FALSE(f.panel->Progress()->isVisible());
}

TEST(CProjectTrajectorize, HighlightedRangeNamesItsFramesInTheCaption) {
    ProjectFixture f;
    f.MakePanel();
    f.core->TimeManager()->SelectRange(MoCapCore::FrameRange(100, 200), true);
    f.panel->SelectRecords({f.Row(f.flat)});
    f.panel->OnTrajectorize();
    EXPECT_EQ(f.panel->Progress()->BaseCaption(), QStringLiteral("Trajectorizing frames 100 to 200 of Flat"));
    EXPECT_EQ(f.panel->Progress()->MessageText()->text(), QStringLiteral("Flat"));
    EXPECT_EQ(f.core->TakeManager()->CurrentTake(), f.empty) << "the previous take is current again";
    EXPECT_TRUE(f.asker.asked.empty());
}

TEST(CProjectTrajectorize, CancelPutsTheTakesDataBackAndCommandsWaitMeanwhile) {
    ProjectFixture f;
    f.core->TakeManager()->SetCurrentTakeByID(f.clean->ID());
    ProjectTest::Add2DData(*f.clean, 400);
    f.MakePanel();
    const int keys = MarkerKeys(*f.clean);
    ASSERT_GT(keys, 0);
    f.panel->SelectRecords({f.Row(f.clean), f.Row(f.flat)});
    f.asker.answers = {kYes};
    bool busyWhilePumping = false, createRefused = false;
    const int takesBefore = f.alpha->TakeCount();
    // The first event the progress dialog pumps presses Cancel.
    QTimer::singleShot(0, f.panel.get(), [&] {
        busyWhilePumping = f.panel->IsBusy() && !f.panel->IsCommandEnabled(CProjectPanel::kCreateEmptyTake);
        f.panel->RunCommand(CProjectPanel::kCreateEmptyTake);
        createRefused = f.alpha->TakeCount() == takesBefore;
        f.panel->Progress()->OnCancel();
    });
    f.panel->OnTrajectorize();
    EXPECT_TRUE(busyWhilePumping);
    EXPECT_TRUE(createRefused);
    EXPECT_TRUE(f.clean->HasMarkerData());
    EXPECT_EQ(MarkerKeys(*f.clean), keys) << "the cancelled take has its 3D data back";
    EXPECT_FALSE(f.flat->HasMarkerData()) << "the takes after the cancelled one are untouched";
    EXPECT_EQ(f.core->TakeManager()->CurrentTake(), f.clean);
    EXPECT_FALSE(f.panel->IsBusy());
}

}  // namespace
