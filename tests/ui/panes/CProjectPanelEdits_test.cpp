// Renames in the project report and the paste of take names.

#include "ui/panes/CProjectPanel.h"

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "tests/app/TestRigidBody.h"
#include "tests/ui/panes/ProjectPanelTestSupport.h"

#include <QAbstractItemModel>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using ProjectTest::ProjectFixture;
namespace fs = std::filesystem;

// Answers a test puts in asker.answers before the edit that raises the question.
constexpr int kYes = 6, kNo = 7;

// An in-place edit of a row's name, as the report's editor commits it.
void Edit(CProjectPanel& panel, CProjectRecord* record, const QString& text) {
    QAbstractItemModel* model = panel.Report()->model();
    // The cast relies on the report's model being a CZelReportModel. Column 0 holds the name.
    const QModelIndex index = static_cast<CZelReportModel*>(model)->IndexOf(record, 0);
    // True means the edit was handled, not that the name was taken: the tests also send names that
    // are turned down, and setData must still return true. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_TRUE(model->setData(index, text, Qt::EditRole));
}

// The path ends in a slash, so callers append session and file names directly.
std::string ProjectFolder(ProjectFixture& f) { return f.folders.Path() + "/project/"; }

// Names come in the session's own order, so comparing the list checks positions as well.
QStringList SessionTakes(MoCapCore::Session* session) {
    QStringList names;
    for (MoCapCore::Take* take : session->Takes()) names << QString::fromStdString(take->Name());
    return names;
}

TEST(CProjectPanelEdits, SessionRenameMovesItsFolder) {
    ProjectFixture f;
    // The path is set before the rename because a project without a file is not saved, and the
    // save count below would stay 0.
    f.host.projectPath = "/somewhere/project.qpj";
    f.MakePanel();
    ASSERT_TRUE(fs::is_directory(ProjectFolder(f) + "Alpha"));
    // As many take files as takes: no question.
    Edit(*f.panel, f.Row(f.alpha), QStringLiteral("Walks"));
    EXPECT_TRUE(f.asker.asked.empty());
    EXPECT_EQ(f.alpha->Name(), "Walks");
    EXPECT_TRUE(fs::is_directory(ProjectFolder(f) + "Walks"));
    EXPECT_FALSE(fs::exists(ProjectFolder(f) + "Alpha"));
    // The take files must travel with the folder, not only the folder's name change.
    EXPECT_TRUE(fs::exists(ProjectFolder(f) + "Walks/Clean.tak"));
    EXPECT_EQ(f.Row(f.alpha)->Caption(0), QStringLiteral("Walks"));
    EXPECT_EQ(f.host.saves, 1);
}

TEST(CProjectPanelEdits, StrayTakeFilesAskBeforeTheFolderMoves) {
    ProjectFixture f;
    f.MakePanel();
    // One file more than the session has takes is what brings up the question.
    std::ofstream(ProjectFolder(f) + "Beta/stray.tak") << "not in the project";
    f.asker.answers = {kNo};
    Edit(*f.panel, f.Row(f.beta), QStringLiteral("Gamma"));
    // Stops here if nothing was asked, as the next check reads the last message.
    ASSERT_EQ(f.asker.asked.size(), 1u);
    EXPECT_EQ(f.LastAsked(),
              QStringLiteral("This Session folder contains additional Take files not referenced by this project.  "
                             "Renaming the folder could break other project references.\nProceeed with folder rename?"));
    EXPECT_EQ(f.beta->Name(), "Beta");
    // The typed text must not stay in the row after a No.
    EXPECT_EQ(f.Row(f.beta)->Caption(0), QStringLiteral("Beta"));
    EXPECT_TRUE(fs::is_directory(ProjectFolder(f) + "Beta"));
    EXPECT_EQ(f.host.saves, 0) << "a project without a file is not saved";
    f.asker.answers = {kYes};
    // The same edit is repeated with Yes, so only the answer differs from the first try.
    Edit(*f.panel, f.Row(f.beta), QStringLiteral("Gamma"));
    EXPECT_EQ(f.beta->Name(), "Gamma");
    // The stray file goes along, since the folder is renamed as a whole.
    EXPECT_TRUE(fs::exists(ProjectFolder(f) + "Gamma/stray.tak"));
}

TEST(CProjectPanelEdits, TakeRenameMovesItsFileAndShowsTheNameItGot) {
    ProjectFixture f;
    f.MakePanel();
    struct Case {
        QString typed;
        std::string name;
    };
    // The cases run on the same take one after another, so each rename starts from the name the
    // one before it left.
    const Case cases[] = {{QStringLiteral("Clean Walk"), "Clean Walk"}, {QStringLiteral("a/b"), "a_b"},
                          {QStringLiteral("Flat"), "Flat 2"}};
    for (const Case& c : cases) {
        Edit(*f.panel, f.Row(f.clean), c.typed);
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_NE(f.clean->Name(), "Clean");
        // The caption is compared with the take's name and not with the typed text, because the
        // name may have been adjusted on the way.
        EXPECT_EQ(f.Row(f.clean)->Caption(0), QString::fromStdString(f.clean->Name()));
        EXPECT_TRUE(fs::exists(ProjectFolder(f) + "Alpha/" + f.clean->Name() + ".tak"));
    }
    // The original file must be gone, so the renames moved it and did not copy it.
    EXPECT_FALSE(fs::exists(ProjectFolder(f) + "Alpha/Clean.tak"));
    // A name that cannot be made valid leaves the take as it was.
    const std::string before = f.clean->Name();
    // Only dots and spaces: the edit is handled, but both the name and the caption stay as the
    // last case left them.
    Edit(*f.panel, f.Row(f.clean), QStringLiteral("  ..  "));
    EXPECT_EQ(f.clean->Name(), before);
    EXPECT_EQ(f.Row(f.clean)->Caption(0), QString::fromStdString(before));
}

TEST(CProjectPanelEdits, RigidBodyNamesAreCutToTheirFieldAndSameTextOnlySwitchesTracking) {
    ProjectFixture f;
    cTrackable* body = TarvexTest::AddTestRigidBody(*f.core, 4, "Wand");
    f.MakePanel();
    auto* row = static_cast<CProjectTrackableRecord*>(f.panel->AssetsGroup()->Child(0));
    // Unchecked with the same name: only tracking changes.
    QAbstractItemModel* model = f.panel->Report()->model();
    ASSERT_TRUE(model->setData(static_cast<CZelReportModel*>(model)->IndexOf(row, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(body->Settings().enabled);
    EXPECT_EQ(body->Settings().Name(), "Wand");
    // The row is fetched again because the change may have rebuilt the tree, which would leave the
    // old pointer stale.
    row = static_cast<CProjectTrackableRecord*>(f.panel->AssetsGroup()->Child(0));
    // 30 ASCII bytes and an 'é' would need 32: the 'é' goes.
    const QString longName = QString(30, QLatin1Char('w')) + QChar(0xE9) + QStringLiteral("xyz");
    Edit(*f.panel, row, longName);
    // In UTF-8 the 'é' takes two bytes and is dropped whole, never split. The x after it would fit
    // in one byte but goes too, so what is stored is a plain prefix of the typed name.
    EXPECT_EQ(body->Settings().Name(), std::string(30, 'w'));
    EXPECT_EQ(static_cast<CProjectRecord*>(f.panel->AssetsGroup()->Child(0))->Caption(0), QString(30, QLatin1Char('w')))
        << "the rebuilt row shows the stored name";
}

// The record of the given kind among the assets rows.
CProjectAssetRecord* AssetRow(CProjectPanel& panel, int kind) {
    CZelReportRecord* assets = panel.AssetsGroup();
    for (int i = 0; i < assets->ChildCount(); ++i) {
        auto* row = static_cast<CProjectRecord*>(assets->Child(i));
        // The cast is unchecked and holds only for kinds whose rows are asset records, as the two
        // kinds passed in this file are. The first match wins.
        if (row->Kind() == kind) return static_cast<CProjectAssetRecord*>(row);
    }
    return nullptr;
}

TEST(CProjectPanelEdits, TrackingSwitchesOfSkeletonsAndMarkerSetsDecideWhatNewRecordingsHold) {
    struct Case {
        const char* name;
        int kind;
        // One kind finds the row in the panel, the other names the asset to the core.
        int coreKind;
        // Called after MakePanel, because the marker set case creates its set through the panel.
        std::function<int(ProjectFixture&)> add;  // adds the asset, returns its id
        std::function<bool(MoCapCore::Take&)> listed;
    };
    const Case cases[] = {
        {"skeleton", ProjectKind::kSkeleton, Fennick::kAssetKindSkeleton,
         [](ProjectFixture& f) {
             // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda has to
             // return an int.
             EXPECT_TRUE(f.core->AddSkeleton(new SkeletonSolver::CSkeleton(6)));
             return 6;
         },
         [](MoCapCore::Take& take) { return take.SkeletonCount() > 0; }},
        {"marker set", ProjectKind::kMarkerSet, Fennick::kAssetKindMarkerSet,
         [](ProjectFixture& f) {
             f.panel->OnCreateMarkerSet();
             // Taking group 0 relies on the new set being the only group in a fresh fixture.
             return f.core->LabelWarehouse()->GroupAt(0)->GroupNumber();
         },
         [](MoCapCore::Take& take) { return take.MarkerSetCount() > 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own project, so the skeleton of the first cannot appear in the takes
        // of the second.
        ProjectFixture f;
        f.MakePanel();
        const int id = c.add(f);
        f.panel->RebuildProjectTree();
        EXPECT_TRUE(f.core->IsAssetActive(c.coreKind, id)) << "a new asset tracks";
        CProjectAssetRecord* row = AssetRow(*f.panel, c.kind);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->Checked());

        QAbstractItemModel* model = f.panel->Report()->model();
        // The row is looked up at every toggle, because the rebuild in between may have replaced
        // the record.
        const auto toggle = [&](Qt::CheckState state) {
            ASSERT_TRUE(model->setData(static_cast<CZelReportModel*>(model)->IndexOf(AssetRow(*f.panel, c.kind), 0),
                                       state, Qt::CheckStateRole));
        };
        toggle(Qt::Unchecked);
        EXPECT_FALSE(f.core->IsAssetActive(c.coreKind, id));
        // The take is made after the switch, so its contents show the flag as it stands when a
        // recording would start.
        MoCapCore::Take* off = f.core->TakeManager()->CreateTake("Off", false);
        f.core->AddActiveAssetsToTake(off);
        EXPECT_FALSE(c.listed(*off)) << "a switched-off asset is left out of new recordings";
        // The live box shows the core's flag after a rebuild.
        f.panel->RebuildProjectTree();
        EXPECT_FALSE(AssetRow(*f.panel, c.kind)->Checked());

        // Switching back on shows that the flag is read afresh for each new take and that being
        // off once leaves nothing behind.
        toggle(Qt::Checked);
        EXPECT_TRUE(f.core->IsAssetActive(c.coreKind, id));
        MoCapCore::Take* on = f.core->TakeManager()->CreateTake("On", false);
        f.core->AddActiveAssetsToTake(on);
        EXPECT_TRUE(c.listed(*on));
        f.panel->RebuildProjectTree();
        EXPECT_TRUE(AssetRow(*f.panel, c.kind)->Checked());
    }
}

TEST(CProjectPanelEdits, PasteMakesTakesInOrderTheFirstCurrentAndSaves) {
    ProjectFixture f;
    f.host.projectPath = "/somewhere/project.qpj";
    f.MakePanel();
    // Line ends of both styles and the comma separate names, and the trailing newline adds no
    // empty one. Of the five names, CON is skipped as it is a reserved device name on Windows, and
    // Flat is already in the session and becomes "Flat (2)".
    f.panel->PasteTakeNamesFrom(QStringLiteral("Walk\r\nRun,CON\nJump\nFlat\n"));
    // One confirmation covers the whole paste, not one per name.
    EXPECT_EQ(f.host.confirmations, 1);
    EXPECT_EQ(SessionTakes(f.alpha),
              (QStringList{"Empty", "Flat", "Clean", "Gappy", "Joints", "Walk", "Run", "Jump", "Flat (2)"}));
    // The first pasted take stays current, although three more are made after it.
    EXPECT_EQ(f.core->TakeManager()->CurrentTake()->Name(), "Walk");
    // Four new takes cause a single save.
    EXPECT_EQ(f.host.saves, 1);
    ASSERT_EQ(f.asker.asked.size(), 1u);
    EXPECT_EQ(f.LastAsked(),
              QStringLiteral("The following pasted text cannot be converted to a valid take name and will be skipped : CON"));
    EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Paste Take"));
    // The takes exist already, but their rows appear only with the rebuild, so the test runs it by
    // hand before looking for one.
    EXPECT_TRUE(f.panel->IsRebuildPending());
    f.panel->RebuildProjectTree();
    EXPECT_NE(f.panel->TakeRecord(f.alpha->FindTakeByName("Jump")->ID()), nullptr);
    // While recording nothing is made.
    f.SetMode(MoCapCore::TimeManager::kModeRecording);
    // The name is valid and unused, so only the recording mode can keep this take from being made.
    f.panel->PasteTakeNamesFrom(QStringLiteral("Late"));
    EXPECT_EQ(f.alpha->FindTakeByName("Late"), nullptr);
}

}  // namespace
