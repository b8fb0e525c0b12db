// The project panel's commands on sessions, takes and assets, against take
// states, with the files on disk checked.

#include "ui/panes/CProjectPanel.h"

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/LabelGroup.h"
#include "reconstruction/cTrackable.h"
#include "tests/app/FrameLockOrderWatch.h"
#include "tests/app/RecordingTakeWriter.h"
#include "tests/app/TestRigidBody.h"
#include "tests/ui/panes/ProjectPanelTestSupport.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using ProjectTest::ProjectFixture;
namespace K = ProjectKind;

constexpr int kOk = 1, kCancel = 2, kYes = 6, kNo = 7;

std::string FileOf(MoCapCore::Take* take) { return MoCapCore::ToSystemPath(take->FilePath().FullPath()); }
bool Exists(const std::string& path) { return std::filesystem::exists(path); }

QStringList SessionTakes(MoCapCore::Session* session) {
    QStringList names;
    for (MoCapCore::Take* take : session->Takes()) names << QString::fromStdString(take->Name());
    return names;
}

TEST(CProjectPanelCommands, RemoveSessionRefusesSessionsWithTakesAndTheLastSession) {
    ProjectFixture f;
    f.MakePanel();
    MoCapCore::TakeManager& takes = *f.core->TakeManager();
    // A session with takes: refused, and the toolbar button says why.
    f.panel->SelectRecords({f.Row(f.alpha)});
    EXPECT_FALSE(f.panel->IsCommandEnabled(CProjectPanel::kRemoveSession));
    EXPECT_EQ(f.panel->Toolbar()->CommandAction(CProjectPanel::kRemoveSession)->toolTip(),
              QStringLiteral("Remove Session (Session must not contain any Takes)"));
    f.panel->OnRemoveSession();
    EXPECT_EQ(f.LastAsked(),
              QStringLiteral("Unable to remove session.  Please remove all takes from this session before removing."));
    EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Remove Session"));
    EXPECT_EQ(takes.SessionCount(), 2);
    // An empty session goes.
    MoCapCore::Session* spare = takes.CreateSession("Spare", MoCapCore::NewUID(), false, false);
    f.panel->RebuildProjectTree();
    f.panel->SelectRecords({f.Row(spare)});
    EXPECT_TRUE(f.panel->IsCommandEnabled(CProjectPanel::kRemoveSession));
    const std::size_t asked = f.asker.asked.size();
    f.panel->OnRemoveSession();
    EXPECT_EQ(takes.SessionCount(), 2);
    EXPECT_EQ(takes.FindSessionByName("Spare"), nullptr);
    EXPECT_EQ(f.asker.asked.size(), asked);
}

TEST(CProjectPanelCommands, RemoveSessionKeepsTheProjectsOnlySession) {
    PaneTest::CoreFixture fixture;
    fixture.core->TakeManager()->Reset();
    ProjectTest::RecordingHost host;
    CProjectPanel panel(*fixture.core, fixture.asker, host);
    auto* only = static_cast<CProjectRecord*>(panel.TakesGroup()->Child(0));
    ASSERT_EQ(only->Kind(), K::kSession);
    panel.SelectRecords({only});
    panel.OnRemoveSession();
    ASSERT_FALSE(fixture.asker.asked.empty());
    EXPECT_EQ(fixture.asker.asked.back().content,
              QStringLiteral("Unable to remove session.  Project must contain at least one session."));
    EXPECT_EQ(fixture.core->TakeManager()->SessionCount(), 1);
}

TEST(CProjectPanelCommands, CloseAndDeleteTakesAsTheAnswersSay) {
    ProjectFixture f;
    f.MakePanel();
    const std::string flatFile = FileOf(f.flat), cleanFile = FileOf(f.clean);
    ASSERT_TRUE(Exists(flatFile) && Exists(cleanFile));

    // Close with No: nothing; with Yes: out of the session, file kept.
    f.panel->SelectRecords({f.Row(f.flat)});
    f.asker.answers = {kNo};
    f.panel->OnCloseTakes();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Close selected take(s)?"));
    EXPECT_TRUE(SessionTakes(f.alpha).contains(QStringLiteral("Flat")));
    f.asker.answers = {kYes};
    f.panel->OnCloseTakes();
    EXPECT_FALSE(SessionTakes(f.alpha).contains(QStringLiteral("Flat")));
    EXPECT_TRUE(Exists(flatFile));
    EXPECT_TRUE(f.panel->IsRebuildPending());
    f.panel->RebuildProjectTree();

    // Close asks even when no take is selected, and changes nothing.
    f.panel->SelectRecords({f.Row(f.beta)});
    f.asker.answers = {kYes};
    f.panel->OnCloseTakes();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Close selected take(s)?"));
    EXPECT_EQ(f.beta->TakeCount(), 1);

    // Delete permanently: one record names the file; two records ask for all.
    struct Case {
        QList<CProjectRecord*> selection;
        QString question;
    };
    f.panel->RebuildProjectTree();
    f.panel->SelectRecords({f.Row(f.clean), f.Row(f.beta)});
    f.asker.answers = {kNo};
    f.panel->OnDeleteTakesPermanently();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Delete all selected Takes permanently from disk?"));
    f.panel->SelectRecords({f.Row(f.clean)});
    f.asker.answers = {kYes};
    f.panel->OnDeleteTakesPermanently();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Delete 'Clean.tak' permanently from disk?"));
    EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Confirm Take Deletion"));
    EXPECT_FALSE(SessionTakes(f.alpha).contains(QStringLiteral("Clean")));
    EXPECT_FALSE(Exists(cleanFile));
}

// Closing the current take whose unsaved data cannot be written as it is let
// go (a folder where its file goes) keeps it in its session with its data,
// and the user is told; the neighbour is current.
TEST(CProjectPanelCommands, ATakeThatCannotBeSavedIsNotClosed) {
    ProjectFixture f;
    MoCapCore::TakeManager& takes = *f.core->TakeManager();
    ASSERT_TRUE(takes.SetCurrentTakeByID(f.clean->ID()));
    ProjectTest::AddMarker(*f.clean, "Unsaved", {0, 1, 2});
    const std::string file = FileOf(f.clean);
    ASSERT_TRUE(std::filesystem::remove(file));
    std::filesystem::create_directories(file);
    f.MakePanel();
    f.panel->SelectRecords({f.Row(f.clean)});
    f.asker.answers = {kYes, kOk};
    f.panel->OnCloseTakes();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Unable to close take(s): Clean"));
    EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Confirm Take Closing"));
    EXPECT_TRUE(SessionTakes(f.alpha).contains(QStringLiteral("Clean")));
    EXPECT_EQ(takes.CurrentTake(), f.flat);
    ASSERT_EQ(takes.FindTakeByID(f.clean->ID()), f.clean);
    EXPECT_FALSE(f.clean->IsUnloaded());
    EXPECT_EQ(f.clean->GetScene()->Nodes().size(), 2u);
}

TEST(CProjectPanelCommands, ArchiveCopiesIntoTheArchiveSessionThenClearsTheSource2DData) {
    ProjectFixture f;
    f.MakePanel();
    MoCapCore::TakeManager& takes = *f.core->TakeManager();
    f.panel->SelectRecords({f.Row(f.clean)});
    f.asker.answers = {kOk};
    f.panel->OnArchiveTakes();
    MoCapCore::Session* archive = takes.FindSessionByName("Archive");
    ASSERT_NE(archive, nullptr);
    MoCapCore::Take* copy = archive->FindTakeByName("Clean-archive");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(Exists(FileOf(copy)));
    EXPECT_EQ(takes.CurrentSession(), f.alpha) << "the archive session does not become current";
    EXPECT_FALSE(f.clean->HasCameraData());
    EXPECT_TRUE(f.clean->HasMarkerData());
    // The archive holds what the source had.
    ASSERT_TRUE(copy->Load(false));
    EXPECT_TRUE(copy->HasCameraData());
    EXPECT_TRUE(copy->HasMarkerData());

    // Refusals: a take without 3D data, and a take archived before.
    ProjectTest::Add2DData(*f.clean, 4);
    f.panel->RebuildProjectTree();
    f.panel->SelectRecords({f.Row(f.flat), f.Row(f.clean)});
    f.asker.answers = {kOk};
    f.panel->OnArchiveTakes();
    const QStringList asked = f.AskedTexts();
    EXPECT_TRUE(asked.contains(QStringLiteral("Flat must contain both 2D and 3D data in order to be archived. Cannot archive.")));
    EXPECT_EQ(asked.back(), QStringLiteral("Clean is already an archived take. Cannot archive."));
    EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Archiving Failed"));
    EXPECT_TRUE(f.clean->HasCameraData()) << "a refused take keeps its data";
    EXPECT_TRUE(f.flat->HasCameraData());
    int archives = 0;
    for (MoCapCore::Session* s : takes.Sessions()) archives += s->Name() == "Archive";
    EXPECT_EQ(archives, 1);
}

TEST(CProjectPanelCommands, ArchiveThatCannotBeSavedIsReportedAndTheSourceStaysWhole) {
    ProjectFixture f;
    f.MakePanel();
    // A file where the archive session's folder would go.
    std::ofstream(f.folders.Path() + "/project/Archive") << "in the way";
    f.panel->SelectRecords({f.Row(f.clean)});
    f.asker.answers = {kOk};
    f.panel->OnArchiveTakes();
    EXPECT_EQ(f.LastAsked(),
              QStringLiteral("Clean could not be saved into the archive session. The take was left unchanged."));
    EXPECT_TRUE(f.clean->HasCameraData());
    EXPECT_TRUE(f.clean->HasMarkerData());
    MoCapCore::Session* archive = f.core->TakeManager()->FindSessionByName("Archive");
    EXPECT_TRUE(!archive || archive->FindTakeByName("Clean-archive") == nullptr);
}

// The commands that change takes inside a held batch of the take manager call
// the time manager (its pause, and the rate and bounds that the held current
// take sets) with no lock of the core held, the time manager's clock running
// or set apart from the takes' so that every such call shows.
TEST(CProjectPanelCommands, DataCommandsCallTheTimeManagerOutsideTheFrameProcessingLock) {
    struct Case {
        const char* name;
        std::function<MoCapCore::Take*(ProjectTest::ProjectFixture&)> prepare;  // the take to select
        bool play;
        void (CProjectPanel::*command)();
        std::function<bool(ProjectTest::ProjectFixture&)> done;
    };
    // What an export does with the take manager (the exporters' current-take
    // scope): its take is current for its time, in a batch it begins and ends.
    const auto exportLike = [](ProjectTest::ProjectFixture& f, const MoCapCore::UID& id) {
        MoCapCore::TakeManager& takes = *f.core->TakeManager();
        const MoCapCore::Take* previous = takes.CurrentTake();
        const MoCapCore::UID previousID = previous ? previous->ID() : MoCapCore::UID();
        takes.BeginUpdate();
        takes.SetCurrentTakeByID(id);
        if (previous != nullptr) takes.SetCurrentTakeByID(previousID);
        takes.EndUpdate();
    };
    const auto archived = [](ProjectTest::ProjectFixture& f) {
        MoCapCore::Session* archive = f.core->TakeManager()->FindSessionByName("Archive");
        return archive && archive->FindTakeByName("Clean-archive") && !f.clean->HasCameraData();
    };
    const Case cases[] = {
        // The current take's 2D data cleared: the core sets the bounds again.
        {"archive the current take",
         [](ProjectTest::ProjectFixture& f) {
             f.core->TakeManager()->SetCurrentTakeByID(f.clean->ID());
             return f.clean;
         },
         false, &CProjectPanel::OnArchiveTakes, archived},
        // The copy becomes the current take of the current, empty session
        // "Archive": the held current take goes out at the end.
        {"archive into the current archive session",
         [](ProjectTest::ProjectFixture& f) {
             f.core->TakeManager()->CreateSessionWithNewID("Archive", true, false);
             return f.clean;
         },
         false, &CProjectPanel::OnArchiveTakes, archived},
        // Playing: the core pauses the clock; the held current take follows.
        {"delete the trajectorized data of another take while playing",
         [](ProjectTest::ProjectFixture& f) { return f.gappy; }, true, &CProjectPanel::OnDeleteTrajectorizedData,
         [](ProjectTest::ProjectFixture& f) {
             return !f.gappy->HasMarkerData() && f.core->TimeManager()->GetMode() == MoCapCore::TimeManager::kModePaused;
         }},
        {"delete the joint angle data of another take",
         [](ProjectTest::ProjectFixture& f) { return f.joints; }, false, &CProjectPanel::OnDeleteJointAngleData,
         [](ProjectTest::ProjectFixture& f) { return !f.joints->HasSkeletonData() && f.joints->HasMarkerData(); }},
        // An export makes its take current for its time and ends the take
        // manager's batch: the held current take pauses the clock and sets
        // the rate and bounds of the take current again.
        {"export the tracking data of another take while playing",
         [exportLike](ProjectTest::ProjectFixture& f) {
             f.core->TakeManager()->SetCurrentTakeByID(f.clean->ID());
             f.host.onExport = [&f, exportLike](const MoCapCore::UID& id) { exportLike(f, id); };
             return f.gappy;
         },
         true, &CProjectPanel::OnExportTrackingData,
         [](ProjectTest::ProjectFixture& f) {
             return f.host.exports.size() == 1 && f.host.exports[0] == f.gappy->ID() &&
                    f.core->TakeManager()->CurrentTake() == f.clean &&
                    f.core->TimeManager()->GetMode() == MoCapCore::TimeManager::kModePaused;
         }},
        {"export the video of another take",
         [exportLike](ProjectTest::ProjectFixture& f) {
             f.core->TakeManager()->SetCurrentTakeByID(f.gappy->ID());
             f.host.onExport = [&f, exportLike](const MoCapCore::UID& id) { exportLike(f, id); };
             return f.clean;
         },
         false, &CProjectPanel::OnExportVideo,
         [](ProjectTest::ProjectFixture& f) {
             return f.host.videoExports.size() == 1 && f.host.videoExports[0] == f.clean->ID() &&
                    f.core->TakeManager()->CurrentTake() == f.gappy;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTest::ProjectFixture f;
        f.MakePanel();
        MoCapCore::Take* take = c.prepare(f);
        // Bounds apart from every take's, which the core's bounds change; a
        // clock that plays so slowly that it moves no frame meanwhile.
        MoCapCore::TimeManager& time = *f.core->TimeManager();
        time.SetFrameBounds({0, 500}, true);
        if (c.play) {
            time.SetFramePeriod(1.0 / 60.0);
            time.SetPlaybackSpeed(0.01);
            time.PlayForward();
        }
        f.panel->RebuildProjectTree();
        f.panel->SelectRecords({f.Row(take)});
        f.asker.answers = {kOk};
        TarvexTest::FrameLockOrderWatch watch(*f.core);
        (f.panel.get()->*c.command)();
        EXPECT_TRUE(c.done(f));
        EXPECT_FALSE(watch.seen.empty()) << "the command called the time manager";
        EXPECT_TRUE(watch.reversed.empty()) << "under the frame-processing lock: " << watch.reversed.front();
        time.Pause(false);
    }
}

TEST(CProjectPanelCommands, AssetsOnATrajectorizedCurrentTake) {
    ProjectFixture f;
    cTrackable* body = TarvexTest::AddTestRigidBody(*f.core, 4, "Wand");
    auto* group = new MoCapCore::LabelGroup("Hands");
    f.core->LabelWarehouse()->AddGroup(group);
    f.core->TakeManager()->SetCurrentTakeByID(f.clean->ID());
    f.MakePanel();
    CProjectRecord* assets = f.panel->AssetsGroup();
    ASSERT_EQ(assets->ChildCount(), 2);
    auto* bodyRow = static_cast<CProjectRecord*>(assets->Child(0));
    auto* setRow = static_cast<CProjectRecord*>(assets->Child(1));
    f.panel->SelectRecords({bodyRow, setRow});
    f.panel->OnAddAssetsToTake();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Cannot add skeleton or rigid body assets to an already trajectorized take."));
    EXPECT_EQ(f.clean->RigidBodyCount(), 0);
    ASSERT_EQ(f.clean->MarkerSetCount(), 1);
    EXPECT_EQ(f.clean->MarkerSet(0), group);
    // The menu of the rigid body offers adding and removing disabled here.
    f.panel->BuildContextMenu(static_cast<CProjectRecord*>(f.panel->AssetsGroup()->Child(0)), false);
    f.panel->ShowContextMenu();
    EXPECT_EQ(f.host.menuTexts, (QStringList{"Settings", "Close Rigid Body\tDel", "Add Asset to Current Take",
                                             "Remove Asset from Current Take"}));
    EXPECT_EQ(f.host.menuEnabled, (QList<bool>{true, true, false, false}));

    // Closing an asset the current, non-empty take lists is refused.
    f.core->TakeManager()->SetCurrentTakeByID(f.empty->ID());
    f.empty->AddRigidBody(body);
    ProjectTest::AddMarker(*f.empty, "M", {0, 1});
    f.panel->RebuildProjectTree();
    f.panel->SelectRecords({static_cast<CProjectRecord*>(f.panel->AssetsGroup()->Child(0))});
    f.asker.answers = {kYes};
    f.panel->OnCloseAssets();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Wand is part of the current take.  Close or change the current take before "
                                            "removing this asset from the project."));
    EXPECT_EQ(f.core->TrackableByID(4), body);
}

TEST(CProjectPanelCommands, CreateRigidBodyFromTooFewMarkersShowsTheCoresMessage) {
    ProjectFixture f;
    f.MakePanel();
    f.panel->OnCreateRigidBody();
    ASSERT_FALSE(f.asker.asked.empty());
    const CZelTaskDialogConfig& shown = f.asker.asked.back();
    EXPECT_EQ(shown.windowTitle, QStringLiteral("Rigid Body Creation"));
    EXPECT_EQ(shown.mainInstruction, QStringLiteral("Unable to Create Rigid Body"));
    EXPECT_EQ(shown.content, QStringLiteral("Please select at least 3 markers for rigid body creation"));
    EXPECT_EQ(f.panel->RenameTarget(), nullptr);
    // The skip flag did not stay behind: the next rebuild runs.
    f.core->TakeManager()->CreateTake("After", false);
    f.panel->RebuildProjectTree();
    EXPECT_TRUE(f.panel->TakeRecord(f.alpha->FindTakeByName("After")->ID()));
}

TEST(CProjectPanelCommands, TakeMenuEntriesFollowTheTakesData) {
    ProjectFixture f;
    f.MakePanel();
    struct Case {
        MoCapCore::Take* take;
        bool trajectorize, joints, deleteData, deleteJoints, archive;
    };
    const Case cases[] = {
        {f.flat, true, false, false, false, false},
        {f.clean, false, true, true, false, true},
        {f.joints, false, true, true, true, false},
        {f.empty, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.take->Name());
        f.panel->BuildContextMenu(f.Row(c.take), false);
        f.panel->ShowContextMenu();
        ASSERT_EQ(f.host.menuTexts.size(), 14);
        const auto enabled = [&](const char* text) { return f.host.menuEnabled[f.host.menuTexts.indexOf(QString::fromLatin1(text))]; };
        EXPECT_EQ(enabled("Trajectorize"), c.trajectorize);
        EXPECT_EQ(enabled("Record Joint Angles"), c.joints);
        EXPECT_EQ(enabled("Delete Trajectorized Data"), c.deleteData);
        EXPECT_EQ(enabled("Delete Joint Angle Data"), c.deleteJoints);
        EXPECT_EQ(enabled("Archive 2D Data"), c.archive);
        EXPECT_TRUE(enabled("Delete Permanently"));
    }
    // A chosen entry runs: Show File Location asks the host with the file.
    f.host.menuAnswer = CProjectPanel::kShowFileLocation;
    f.panel->SelectRecords({f.Row(f.clean)});
    f.panel->BuildContextMenu(f.Row(f.clean), false);
    f.panel->ShowContextMenu();
    EXPECT_EQ(f.host.shownFiles, QStringList{QString::fromStdString(FileOf(f.clean))});
}

// The take's menu is built from its data: for a take being recorded, read
// once the lock another thread holds while it writes is free.
TEST(CProjectPanelCommands, TheMenuOfTheTakeBeingRecordedReadsItUnderItsWritersLocks) {
    ProjectFixture f;
    f.MakePanel();
    f.SetMode(MoCapCore::TimeManager::kModeRecording);
    MoCapCore::Take* take = f.core->TakeManager()->CurrentTake();
    ASSERT_NE(take, nullptr);
    ASSERT_TRUE(f.core->IsRecordingInto(take));
    f.panel->RebuildProjectTree();
    using TarvexTest::WriterLock;
    struct Case {
        WriterLock lock;
        std::function<void()> write;
        const char* entry;  // enabled by what was written
    };
    const Case cases[] = {
        // 2D data without markers: Trajectorize.
        {WriterLock::kFrameProcessing, [&] { ProjectTest::Add2DData(*take, 20); }, "Trajectorize"},
        {WriterLock::kLiveFrame, [&] { ProjectTest::AddMarker(*take, "Live", {0, 1, 2}); }, "Record Joint Angles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TarvexTest::WriterLockName(c.lock));
        TarvexTest::ReadWhileAWriterHolds(*f.core, c.lock, c.write, [&] {
            f.panel->BuildContextMenu(f.Row(take), false);
        });
        f.panel->ShowContextMenu();
        const int at = f.host.menuTexts.indexOf(QString::fromLatin1(c.entry));
        ASSERT_GE(at, 0);
        EXPECT_TRUE(f.host.menuEnabled[at]);
    }
    f.SetMode(MoCapCore::TimeManager::kModeLive);
}

TEST(CProjectPanelCommands, MakeCurrentGoesLiveForEmptyTakesAndPausesForRecordedOnes) {
    ProjectFixture f;
    f.MakePanel();
    f.panel->SelectRecords({f.Row(f.clean)});
    f.panel->OnMakeTakeCurrent();
    EXPECT_EQ(f.core->TakeManager()->CurrentTake(), f.clean);
    EXPECT_EQ(f.core->TimeManager()->GetMode(), MoCapCore::TimeManager::kModePaused);
    f.panel->RebuildProjectTree();
    f.panel->SelectRecords({f.Row(f.empty)});
    f.panel->OnMakeTakeCurrent();
    EXPECT_EQ(f.core->TakeManager()->CurrentTake(), f.empty);
    EXPECT_EQ(f.core->TimeManager()->GetMode(), MoCapCore::TimeManager::kModeLive);
}

TEST(CProjectPanelCommands, DeleteKeyRunsAssetsThenTakesThenSessions) {
    ProjectFixture f;
    TarvexTest::AddTestRigidBody(*f.core, 4, "Wand");
    MoCapCore::Session* spare = f.core->TakeManager()->CreateSession("Spare", MoCapCore::NewUID(), false, false);
    f.MakePanel();
    const auto select = [&] {
        f.panel->SelectRecords({f.Row(spare), static_cast<CProjectRecord*>(f.panel->AssetsGroup()->Child(0)),
                                f.Row(f.flat)});
    };
    select();
    f.asker.answers = {kNo, kNo};
    EXPECT_TRUE(f.panel->HandleKey(Qt::Key_Delete, Qt::NoModifier));
    QStringList asked = f.AskedTexts();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("Close selected asset(s)?"));
    EXPECT_EQ(asked[1], QStringLiteral("Close selected take(s)?"));
    EXPECT_EQ(f.core->TakeManager()->FindSessionByName("Spare"), nullptr) << "the empty session went last";
    f.asker.asked.clear();
    f.panel->RebuildProjectTree();
    f.panel->SelectRecords({f.Row(f.flat)});
    f.asker.answers = {kNo};
    EXPECT_TRUE(f.panel->HandleKey(Qt::Key_Delete, Qt::ControlModifier));
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Delete 'Flat.tak' permanently from disk?"));
    f.panel->SelectRecords({f.panel->TakesGroup()});
    EXPECT_FALSE(f.panel->HandleKey(Qt::Key_Delete, Qt::NoModifier)) << "nothing marked: the key passes on";
    (void)kCancel;
}

}  // namespace
