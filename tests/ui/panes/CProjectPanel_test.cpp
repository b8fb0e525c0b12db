/*
 * Builds a project panel over a core holding two sessions of takes and checks what its tree shows
 * and how it reacts to selection, clicks, mode changes and edits made directly in the core. Tests
 * that need a panel create the fixture first, add extra core objects either before MakePanel, so
 * the first build lists them, or after it, to see the panel catch up. A change in the core reaches
 * the rows only through a refresh, a rebuild or the applying of pending changes, which the tests
 * call by hand. A rebuild replaces the row objects, so rows are looked up again afterwards or
 * compared by ID.
 */
#include "ui/panes/CProjectPanel.h"

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/LabelGroup.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/TestRigidBody.h"
#include "tests/ui/panes/ProjectPanelTestSupport.h"
#include "ui/panes/CProjectPropGroup.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CSSplitter.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAbstractItemView>
#include <QAction>

#include <gtest/gtest.h>

namespace {

using ProjectTest::ProjectFixture;
using R = CProjectRecord;
namespace K = ProjectKind;
namespace L = ProjectLook;

// The captions of a record's children.
QStringList ChildCaptions(const CZelReportRecord* record) {
    // A null record ends the loop before its first pass, so a missing row gives an empty list and
    // a failed comparison instead of a crash.
    QStringList captions;
    for (int i = 0; record && i < record->ChildCount(); ++i) captions << record->Child(i)->Caption(0);
    return captions;
}

cTrackable* AddRigidBody(cAppCore& core, int id, const char* name) { return TarvexTest::AddTestRigidBody(core, id, name); }

TEST(CProjectPanel, ReportListsGroupsSessionsTakesAndTheirDataLook) {
    ProjectFixture f;
    f.MakePanel();
    CProjectRecord* assets = f.panel->AssetsGroup();
    CProjectRecord* takes = f.panel->TakesGroup();
    ASSERT_TRUE(assets && takes);
    EXPECT_EQ(assets->Caption(0), QStringLiteral("Assets (Live)"));
    // The placeholder is a real child row, so the group has one child even without assets.
    EXPECT_EQ(ChildCaptions(assets), QStringList{QStringLiteral("No assets defined.")});
    EXPECT_FALSE(f.panel->IsExpanded(assets)) << "only the no-assets row: collapsed";
    EXPECT_TRUE(f.panel->IsExpanded(takes));
    EXPECT_EQ(ChildCaptions(takes), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    // Whole lists are compared, so the order of the takes counts as well as their names.
    EXPECT_EQ(ChildCaptions(f.Row(f.alpha)), (QStringList{"Empty", "Flat", "Clean", "Gappy", "Joints"}));

    // Icons and tool tips by data, as a table.
    struct Case {
        // The four numbers are the image indices expected in the 2D, 3D, joint and status columns
        // of the take's row.
        MoCapCore::Take* take;
        int pt2, pt3, jnt, status;
        QString statusTip;
    };
    // The status tip follows the best data a take has: Flat has only 2D and gets the 2D text,
    // while Clean has 2D and 3D and gets the complete text. Gappy is the one case with a status
    // image, and Empty has no tip at all.
    const Case cases[] = {
        {f.empty, L::k2DDim, L::k3DDim, L::kJointDim, L::kBlank, QString()},
        {f.flat, L::k2DBright, L::k3DDim, L::kJointDim, L::kBlank, QStringLiteral("2D data present (May have gaps)")},
        {f.clean, L::k2DBright, L::k3DBright, L::kJointDim, L::kBlank, QStringLiteral("Data is complete (No gaps)")},
        {f.gappy, L::k2DDim, L::k3DBright, L::kJointDim, L::kGaps, QStringLiteral("Data has gaps")},
        {f.joints, L::k2DDim, L::k3DBright, L::kJointBright, L::kBlank, QStringLiteral("Data is complete (No gaps)")},
    };
    for (const Case& c : cases) {
        CProjectTakeRecord* row = f.Row(c.take);
        ASSERT_NE(row, nullptr);
        SCOPED_TRACE(c.take->Name());
        EXPECT_EQ(row->ImageOf(R::kPT2), c.pt2);
        EXPECT_EQ(row->ImageOf(R::kPT3), c.pt3);
        EXPECT_EQ(row->ImageOf(R::kJNT), c.jnt);
        EXPECT_EQ(row->ImageOf(R::kStatus), c.status);
        EXPECT_EQ(row->ToolTipOf(R::kStatus), c.statusTip);
        EXPECT_EQ(row->Data(R::kName, Qt::ToolTipRole).toString(), QString::fromStdString(c.take->Name()));
        EXPECT_EQ(row->Data(R::kPT3, Qt::ToolTipRole).toString(), QStringLiteral("3D Points"));
    }
    // Current session and take in the current colour, the current empty take
    // with its own page image; others plain.
    EXPECT_EQ(f.Row(f.alpha)->TextColor(0), QColor::fromRgb(L::kCurrentText));
    // Beta is not the current session, so it keeps the plain colour that Alpha gives up.
    EXPECT_EQ(f.Row(f.beta)->TextColor(0), QColor::fromRgb(L::kNormalText));
    EXPECT_EQ(f.Row(f.empty)->TextColor(0), QColor::fromRgb(L::kCurrentText));
    EXPECT_EQ(f.Row(f.empty)->StateImage(), L::kPageCurrentEmpty);
    EXPECT_EQ(f.Row(f.flat)->StateImage(), L::kPageDark);
    EXPECT_EQ(f.Row(f.alpha)->StateImage(), L::kFolderCurrent);
    EXPECT_EQ(assets->TextColor(0), QColor::fromRgb(L::kGroupText));

    // The gap image turns to its selected look on a selected row.
    f.panel->SelectRecords({f.Row(f.gappy)});
    EXPECT_TRUE(f.Row(f.gappy)->RowSelected());
    // Both pixmaps are turned into images because QImage compares by content, while QPixmap has no
    // such comparison.
    EXPECT_EQ(f.Row(f.gappy)->Data(R::kStatus, Qt::DecorationRole).value<QPixmap>().toImage(),
              L::ProjectImage(L::kGapsSelected).toImage());
    PaneTest::SaveScreenshot(*f.panel, QStringLiteral("ProjectPanelLive"));
}

TEST(CProjectPanel, RecordsLookTheirObjectUpAndKeepTheirStateWhenItGoes) {
    ProjectFixture f;
    f.MakePanel();
    CProjectTakeRecord* row = f.Row(f.gappy);
    // Establishes that the lookup works while the take exists, so the null further down can only
    // come from its removal.
    ASSERT_EQ(row->GetTake(), f.gappy);
    // The record holds no copy: a change shows after an update.
    ProjectTest::AddMarker(*f.empty, "D", {0, 1, 2});
    ASSERT_TRUE(f.empty->HasMarkerData());
    // The row still shows the image of its last update, although the take already has marker data;
    // the refresh on the next line makes it read the take again.
    EXPECT_EQ(f.Row(f.empty)->ImageOf(R::kPT3), L::k3DDim);
    f.panel->RefreshRecordStates();
    EXPECT_EQ(f.Row(f.empty)->ImageOf(R::kPT3), L::k3DBright);
    // A removed take: lookups give null and Update leaves the last state.
    const MoCapCore::UID id = f.gappy->ID();
    // The ID is read before this call because f.gappy must not be used once the take is removed.
    ASSERT_TRUE(f.core->TakeManager()->RemoveTake(id, false));
    EXPECT_EQ(row->GetTake(), nullptr);
    EXPECT_EQ(row->Object(), nullptr);
    row->Update();
    // The update found no take, so the gaps image set earlier is still there rather than a blank.
    EXPECT_EQ(row->ImageOf(R::kStatus), L::kGaps);
}

TEST(CProjectPanel, IdNumbersRoundTripForAssetsAndLabelGroups) {
    // The values cover zero, a negative number and both sides of the 16-bit limits: 32767 is the
    // largest signed 16-bit value and 70000 does not fit in 16 bits at all, yet each must come
    // back unchanged.
    for (int number : {0, 1, 31, 32767, -5, 70000}) {
        EXPECT_EQ(CProjectRecord::IDToNumber(MoCapCore::UID(0, number)), number) << number;
    }
    // Marker-set records carry the legacy label ID of kind 1.
    PaneTest::CoreFixture fixture;
    CProjectMarkerSetRecord set(*fixture.core, QStringLiteral("S"));
    const MoCapCore::UID legacy = set.NumberToID(12345);
    EXPECT_TRUE(MoCapCore::IsLegacyID(legacy));
    EXPECT_EQ(CProjectRecord::IDToNumber(legacy), 12345);
}

TEST(CProjectPanel, RebuildKeepsCollapsedCaptionsAndSelectionById) {
    ProjectFixture f;
    f.MakePanel();
    // Beta is collapsed while one of the two rows selected next lies under it, so the selection
    // has to survive in a hidden row too.
    f.panel->SetExpanded(f.Row(f.beta), false);
    f.panel->SelectRecords({f.Row(f.clean), f.Row(f.other)});
    f.panel->RebuildProjectTree();
    EXPECT_FALSE(f.panel->IsExpanded(f.Row(f.beta)));
    EXPECT_TRUE(f.panel->IsExpanded(f.Row(f.alpha)));
    QList<CProjectRecord*> selected = f.panel->GetSelectedRecords();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0]->ID(), f.clean->ID());
    EXPECT_EQ(selected[1]->ID(), f.other->ID());
    // Every row with a collapsed caption stays collapsed: a second session
    // named like the collapsed one too; a new one is expanded.
    MoCapCore::Session* twin = f.core->TakeManager()->CreateSession("Beta", MoCapCore::NewUID(), false, false);
    MoCapCore::Session* fresh = f.core->TakeManager()->CreateSession("Gamma", MoCapCore::NewUID(), false, false);
    // CreateTake adds to the current session, so each new session is made current before it gets
    // its one take.
    f.core->TakeManager()->SetCurrentSession(twin);
    f.core->TakeManager()->CreateTake("T", false);
    f.core->TakeManager()->SetCurrentSession(fresh);
    f.core->TakeManager()->CreateTake("U", false);
    f.panel->RebuildProjectTree();
    EXPECT_FALSE(f.panel->IsExpanded(f.Row(twin)));
    EXPECT_TRUE(f.panel->IsExpanded(f.Row(fresh)));
}

TEST(CProjectPanel, RebuildRestoresAtMostAHundredSelectedRows) {
    ProjectFixture f;
    MoCapCore::TakeManager& takes = *f.core->TakeManager();
    takes.SetCurrentSession(f.beta);
    // Made before the panel exists, so its first build lists them all. With the take Beta already
    // had, that gives 105 rows.
    for (int i = 0; i < 104; ++i) takes.CreateTake("Many " + std::to_string(i), false);
    f.MakePanel();
    QList<CProjectRecord*> rows;
    for (int i = 0; i < f.Row(f.beta)->ChildCount(); ++i) rows << static_cast<CProjectRecord*>(f.Row(f.beta)->Child(i));
    ASSERT_EQ(rows.size(), 105);
    f.panel->SelectRecords(rows);
    // The IDs are copied now because the rebuild destroys these rows. Index 99 is the hundredth
    // row, the last one expected to be selected again.
    const MoCapCore::UID first = rows.front()->ID(), hundredth = rows[99]->ID();
    f.panel->RebuildProjectTree();  // the old rows are gone
    const QList<CProjectRecord*> again = f.panel->GetSelectedRecords();
    // The first rows in order are kept: of 105 selected, indices 0 to 99 come back and 100 to 104
    // lose their selection.
    ASSERT_EQ(again.size(), CProjectPanel::kMaxSavedSelection);
    EXPECT_EQ(again.front()->ID(), first);
    EXPECT_EQ(again.back()->ID(), hundredth);
}

TEST(CProjectPanel, SelectedRigidBodyRowSelectsItsBodyAfterRebuild) {
    ProjectFixture f;
    cTrackable* body = AddRigidBody(*f.core, 4, "Wand");
    f.MakePanel();
    CProjectRecord* assets = f.panel->AssetsGroup();
    EXPECT_TRUE(f.panel->IsExpanded(assets));
    ASSERT_EQ(ChildCaptions(assets), QStringList{QStringLiteral("Wand")});
    auto* row = static_cast<CProjectRecord*>(assets->Child(0));
    EXPECT_EQ(row->Kind(), K::kRigidBody);
    f.panel->SelectRecords({row});
    EXPECT_TRUE(body->IsSelected());
    // Clears the flag on the body itself, so the last check passes only if the rebuild sets it
    // again.
    body->SetSelected(false);
    f.panel->RebuildProjectTree();
    EXPECT_TRUE(body->IsSelected()) << "the restored rigid-body row selects its body";
}

TEST(CProjectPanel, RenameTargetRowIsSelectedAndOpenedForEditing) {
    ProjectFixture f;
    f.MakePanel();
    f.panel->SelectRecords({f.Row(f.alpha)});
    f.panel->OnCreateSession();
    // Two sessions in a row: the rename must move on to the newer one and not stay with the first.
    f.panel->OnCreateSession();
    MoCapCore::TakeManager& takes = *f.core->TakeManager();
    // Alpha and Beta plus the two new ones, which therefore sit at indices 2 and 3.
    ASSERT_EQ(takes.SessionCount(), 4);
    MoCapCore::Session* second = takes.SessionAt(3);
    EXPECT_NE(takes.SessionAt(2)->Name(), second->Name());
    CProjectRecord* editing = f.panel->EditingRecord();
    ASSERT_NE(editing, nullptr);
    EXPECT_EQ(editing->ID(), second->ID());
    // The new session replaces the earlier selection of Alpha instead of joining it.
    EXPECT_EQ(f.panel->GetSelectedRecords(), QList<CProjectRecord*>{editing});
    // The target is used up once its editor is open, so a later rebuild has nothing left to open.
    EXPECT_EQ(f.panel->RenameTarget(), nullptr);
}

TEST(CProjectPanel, ModeChangesRebuildOnlyAcrossLiveAndPlayback) {
    ProjectFixture f;
    cTrackable* body = AddRigidBody(*f.core, 4, "Wand");
    f.MakePanel();
    // Fetches the group on every call, since a rebuild leaves an older pointer dangling.
    const auto assetsCaption = [&] { return f.panel->AssetsGroup()->Caption(0); };
    EXPECT_EQ(assetsCaption(), QStringLiteral("Assets (Live)"));
    // Kept only to compare addresses: the same group object after a mode change means that the
    // tree was not rebuilt.
    CProjectRecord* before = f.panel->AssetsGroup();
    f.panel->SelectRecords({f.Row(f.flat)});
    f.SetMode(MoCapCore::TimeManager::kModeRecording);
    EXPECT_EQ(f.panel->AssetsGroup(), before) << "live to record: no rebuild";
    EXPECT_FALSE(f.panel->Toolbar()->isEnabled());
    EXPECT_EQ(f.panel->Report()->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_TRUE(f.panel->GetSelectedRecords().isEmpty()) << "recording clears the selection";
    f.SetMode(MoCapCore::TimeManager::kModePaused);
    EXPECT_EQ(assetsCaption(), QStringLiteral("Assets (Current Take)"));
    EXPECT_TRUE(f.panel->Toolbar()->isEnabled());
    // In playback a rigid body the current take does not list is unchecked
    // and locked; back in live it shows its tracking setting again.
    auto* row = static_cast<CProjectTrackableRecord*>(f.panel->AssetsGroup()->Child(0));
    EXPECT_FALSE(row->Checked());
    EXPECT_TRUE(row->IsLocked());
    EXPECT_FALSE(row->IsEditable(0));
    EXPECT_EQ(row->TextColor(0), QColor::fromRgb(L::kNotEditableText));
    PaneTest::SaveScreenshot(*f.panel, QStringLiteral("ProjectPanelPlayback"));
    f.SetMode(MoCapCore::TimeManager::kModeLive);
    EXPECT_EQ(assetsCaption(), QStringLiteral("Assets (Live)"));
    // The rebuild on returning to live made new rows, so the row from playback must not be used
    // any more.
    row = static_cast<CProjectTrackableRecord*>(f.panel->AssetsGroup()->Child(0));
    EXPECT_EQ(row->Checked(), body->Settings().enabled);
    EXPECT_FALSE(row->IsLocked());
}

TEST(CProjectPanel, TakesChangedHoldsRefreshesUntilTheRebuild) {
    ProjectFixture f;
    f.MakePanel();
    ASSERT_FALSE(f.panel->IsRebuildPending());
    // The new take only marks the tree as out of date; its row appears with the rebuild below,
    // under Alpha, the current session.
    f.core->TakeManager()->CreateTake("Late", false);
    EXPECT_TRUE(f.panel->IsRebuildPending());
    f.panel->RebuildProjectTree();
    EXPECT_FALSE(f.panel->IsRebuildPending());
    EXPECT_TRUE(ChildCaptions(f.Row(f.alpha)).contains(QStringLiteral("Late")));
}

TEST(CProjectPanel, PendingFlagsFromOtherThreadsAreAppliedByTheTick) {
    ProjectFixture f;
    f.MakePanel();
    auto* group = new MoCapCore::LabelGroup("Hands");
    // The warehouse notifies: only a flag is set.
    std::thread([&] { f.core->LabelWarehouse()->AddGroup(group); }).join();
    // The thread has been joined, so the notification is complete and the row is absent because
    // nothing has applied it yet, not because of timing.
    EXPECT_FALSE(ChildCaptions(f.panel->AssetsGroup()).contains(QStringLiteral("Hands")));
    f.panel->ApplyPendingChanges();
    EXPECT_TRUE(ChildCaptions(f.panel->AssetsGroup()).contains(QStringLiteral("Hands")));
}

TEST(CProjectPanel, ClicksToggleOrEditByPositionAndPt3OpensTheTakeMenu) {
    ProjectFixture f;
    f.MakePanel();
    struct Case {
        int kind;
        int x;
        bool edits;
    };
    // Each pair straddles the x position where the caption begins: a session toggles at 39 and
    // edits at 40, a take toggles at 59 and edits at 60.
    const Case cases[] = {{K::kSession, 39, false}, {K::kSession, 40, true}, {K::kTake, 59, false}, {K::kTake, 60, true}};
    for (const Case& c : cases) {
        // Looked up on every pass, because an editing case ends with a rebuild that replaces the
        // rows.
        CProjectRecord* row = c.kind == K::kSession ? static_cast<CProjectRecord*>(f.Row(f.beta))
                                                    : static_cast<CProjectRecord*>(f.Row(f.flat));
        const bool expanded = f.panel->IsExpanded(row);
        f.panel->OnReportClick(row, R::kName, c.x);
        SCOPED_TRACE(c.x);
        if (c.edits) {
            EXPECT_EQ(f.panel->EditingRecord(), row);
            EXPECT_EQ(f.panel->IsExpanded(row), expanded);
            // Closes the editor so that the next case starts with no row being edited.
            f.panel->Report()->closePersistentEditor(f.panel->Report()->currentIndex());
            f.panel->RebuildProjectTree();
        } else {
            EXPECT_EQ(f.panel->EditingRecord(), nullptr);
            // A row without children has nothing to expand, so for it only the absence of an
            // editor is checked.
            if (row->ChildCount() > 0) { EXPECT_NE(f.panel->IsExpanded(row), expanded); }
        }
    }
    f.panel->OnReportClick(f.Row(f.clean), R::kPT3, 5);
    // The count covers the whole test, so it also shows that none of the clicks on the name column
    // opened a menu.
    EXPECT_EQ(f.host.menus, 1);
    EXPECT_TRUE(f.host.menuTexts.contains(QStringLiteral("Archive 2D Data")));
}

// Every command button of the toolbar is 30 x 22 pixels.
TEST(CProjectPanel, ToolbarButtonsAreThirtyByTwentyTwo) {
    ProjectFixture f;
    f.MakePanel();
    CZelToolbar* toolbar = f.panel->Toolbar();
    ASSERT_NE(toolbar, nullptr);
    int buttons = 0;
    for (QAction* action : toolbar->actions()) {
        // Separators are actions too, but they are not command buttons and have no fixed size to
        // check.
        if (action->isSeparator()) continue;
        QWidget* button = toolbar->widgetForAction(action);
        ASSERT_NE(button, nullptr) << action->toolTip().toStdString();
        EXPECT_EQ(button->size(), QSize(30, 22)) << action->toolTip().toStdString();
        ++buttons;
    }
    // Without this count the loop would also pass on a toolbar with no buttons.
    EXPECT_EQ(buttons, 10);
}

TEST(CProjectPanel, LowerPaneHeightKeepsTheBarFiftyPixelsDown) {
    ProjectFixture f;
    f.MakePanel();
    f.panel->SetLowerPaneHeight(200);
    const int free = f.panel->Splitter()->height() - 200;
    // The split position is measured from the top of the panel, so the height the panel has beyond
    // the splitter is added. With a panel of 600 and a splitter of 570, free is 370 and the bar is
    // expected at 400, give or take 2 pixels.
    EXPECT_NEAR(f.panel->Splitter()->SplitPosition(), free + (f.panel->height() - f.panel->Splitter()->height()), 2);
    f.panel->SetLowerPaneHeight(5000);
    // A lower pane of 5000 is taller than the splitter, so the bar stops at its upper limit
    // instead of going negative.
    EXPECT_EQ(f.panel->Splitter()->SplitPosition(), 50);
}

}  // namespace
