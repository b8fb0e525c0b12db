// Trajectorizing from the project panel: the questions, the caption of a
// highlighted range, Cancel with the take's data put back, the commands off
// while the progress dialog pumps events, the current take restored.

#include "ui/panes/CProjectPanel.h"

#include "app/takes/cTakeSolver.h"
#include "mocapcore/Label.h"
#include "skeleton/CBone.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tests/ui/panes/ProjectPanelTestSupport.h"
#include "tools/synthetic_scene/Walk.h"
#include "ui/panes/CProgressDialog.h"

#include <QLabel>
#include <QTimer>

#include <cstdlib>
#include <map>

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
}

// A run that makes no 3D marker says so and why, once for the takes it ran
// over: without camera data, or with cameras that are not calibrated (this
// core has none), there is nothing to reconstruct.
TEST(CProjectTrajectorize, ATakeThatGivesNoMarkersSaysWhy) {
    ProjectFixture f;
    f.MakePanel();
    f.panel->SelectRecords({f.Row(f.flat)});
    f.panel->OnTrajectorize();
    EXPECT_FALSE(f.flat->HasMarkerData());
    ASSERT_EQ(f.asker.asked.size(), 1u);
    EXPECT_EQ(f.LastAsked().toStdString(),
              "Trajectorizing made no 3D markers.\n\nFlat: the cameras are not calibrated (or their point cloud "
              "reconstruction is off); calibrate them or load a calibration file, then trajectorize again.");
    EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Trajectorization"));

    f.asker.asked.clear();
    f.panel->SelectRecords({f.Row(f.empty), f.Row(f.flat)});
    f.panel->OnTrajectorize();
    ASSERT_EQ(f.asker.asked.size(), 1u);
    EXPECT_EQ(f.LastAsked().toStdString(),
              "Trajectorizing made no 3D markers.\n\nEmpty: the take holds no camera data.\n"
              "Flat: the cameras are not calibrated (or their point cloud reconstruction is off); calibrate them or load a "
              "calibration file, then trajectorize again.");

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

// A take "Walk" of a synthetic walking subject: its markers labelled with
// the subject's skeleton (in the core and in the take) in every frame.
MoCapCore::Take* AddWalkTake(ProjectFixture& f, int frames) {
    constexpr int kSkeletonID = 3;
    MoCapCore::TakeManager& takes = *f.core->TakeManager();
    MoCapCore::Take* walk = takes.CreateTake("Walk", false);
    const MoCapCore::UID previous = takes.CurrentTake()->ID();
    takes.SetCurrentTakeByID(walk->ID());
    SyntheticScene::WalkingScene scene(SyntheticScene::SideBySideWalkers(1), SyntheticScene::WalkingSceneOptions());
    auto skeleton = SkeletonSolver::testing::BodySkeletonOf(kSkeletonID, scene.SubjectAt(0, 0));
    skeleton->SetName("Walker");
    EXPECT_TRUE(f.core->AddSkeleton(skeleton.release()));
    std::map<int, MoCapCore::RealMarker*> nodes;
    for (int frame = 0; frame < frames; ++frame) {
        for (const SyntheticScene::WalkMarker& m : scene.Frame(frame)) {
            if (m.subject < 0) continue;
            if (nodes.count(m.number) == 0) {
                nodes[m.number] = new MoCapCore::RealMarker(MoCapCore::Label("", "", 2, kSkeletonID, m.number).ID(), true);
                walk->GetScene()->AddNode(nodes[m.number]);
            }
            nodes[m.number]->SetPositionKey(frame, MoCapCore::Vector3<float>(static_cast<float>(m.position.x()),
                                                                            static_cast<float>(m.position.y()),
                                                                            static_cast<float>(m.position.z())));
        }
    }
    EXPECT_TRUE(walk->Save());
    takes.SetCurrentTakeByID(previous);
    return walk;
}

// The position keys of the take's joints, per joint, read with the take
// current (loaded); the current take is current again afterwards.
std::vector<int> JointKeys(ProjectFixture& f, MoCapCore::Take& take) {
    MoCapCore::TakeManager& takes = *f.core->TakeManager();
    const MoCapCore::UID previous = takes.CurrentTake()->ID();
    takes.SetCurrentTakeByID(take.ID());
    std::vector<int> keys;
    for (MoCapCore::INode* node : take.GetScene()->Nodes()) {
        if (dynamic_cast<MoCapCore::Joint*>(node)) keys.push_back(node->PositionChannel()->KeyCount());
    }
    takes.SetCurrentTakeByID(previous);
    return keys;
}

TEST(CProjectTrajectorize, JointAnglesOfASkeletonTakeAndCancelKeepsThePreviousAngles) {
    constexpr int kFrames = 24;
    ProjectFixture f;
    MoCapCore::Take* walk = AddWalkTake(f, kFrames);
    f.core->TakeSolver().settings.threads = 0;  // solved on the GUI thread: the test runs beside others
    f.MakePanel();
    ASSERT_EQ(f.core->TakeManager()->CurrentTake(), f.empty);
    f.panel->SelectRecords({f.Row(walk)});
    f.panel->OnRecordJointAngles();
    EXPECT_TRUE(f.asker.asked.empty()) << "no joint data yet: no question";
    EXPECT_EQ(f.panel->Progress()->BaseCaption(), QStringLiteral("Recording Joint Angles Walk"));
    ASSERT_TRUE(walk->HasSkeletonData());
    EXPECT_EQ(f.core->TakeManager()->CurrentTake(), f.empty) << "the previous take is current again";
    const std::vector<int> solved = JointKeys(f, *walk);
    ASSERT_EQ(static_cast<int>(solved.size()), f.core->SkeletonByID(3)->bones.GetSize());
    for (int keys : solved) EXPECT_EQ(keys, kFrames);
    EXPECT_EQ(f.Row(walk)->ImageOf(CProjectRecord::kJNT), ProjectLook::kJointBright);

    // Again, overwriting, cancelled at the first progress: the angles of the
    // first run are back.
    f.panel->SelectRecords({f.Row(walk)});
    f.asker.answers = {kYes};
    QTimer::singleShot(0, f.panel.get(), [&] { f.panel->Progress()->OnCancel(); });
    f.panel->OnRecordJointAngles();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("One or more takes already has joint angle data.\n\nOverwrite previous data?"));
    EXPECT_EQ(f.core->TakeManager()->CurrentTake(), f.empty);
    EXPECT_FALSE(f.panel->IsBusy());
    EXPECT_EQ(JointKeys(f, *walk), solved);

    // No to the question skips the take: its angles stay.
    f.panel->SelectRecords({f.Row(walk)});
    f.asker.answers = {kNo};
    f.panel->OnRecordJointAngles();
    EXPECT_EQ(JointKeys(f, *walk), solved);
}

TEST(CProjectTrajectorize, EveryRunShowsTheProgressDialogOverTheMiddleOfTheWindow) {
    ProjectFixture f;
    f.MakePanel();
    f.panel->move(140, 90);
    f.panel->SelectRecords({f.Row(f.flat)});
    const auto centredOverThePanel = [&] {
        const QPoint offset = f.panel->Progress()->frameGeometry().center() - f.panel->window()->frameGeometry().center();
        // A few pixels for the window frame, which is known only once shown.
        return std::abs(offset.x()) <= 3 && std::abs(offset.y()) <= 3;
    };
    f.panel->OnTrajectorize();
    EXPECT_TRUE(centredOverThePanel()) << f.panel->Progress()->frameGeometry().x();
    // Moved away by the user, it comes back over the window for the next run.
    f.panel->Progress()->move(0, 0);
    f.panel->OnTrajectorize();
    EXPECT_TRUE(centredOverThePanel()) << f.panel->Progress()->frameGeometry().x();
    f.panel->Progress()->move(0, 0);
    f.panel->OnRecordJointAngles();
    EXPECT_TRUE(centredOverThePanel()) << f.panel->Progress()->frameGeometry().x();
}

}  // namespace
