// Drag and drop in the project report: assets onto the current take, takes
// between sessions, refusals, and the selection kept across the drop.

#include "ui/panes/CProjectPanel.h"

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/LabelGroup.h"
#include "reconstruction/cTrackable.h"
#include "tests/app/TestRigidBody.h"
#include "tests/ui/panes/ProjectPanelTestSupport.h"
#include "ui/widgets/CZelReportControl.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QIODevice>
#include <QMimeData>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using ProjectTest::ProjectFixture;
namespace K = ProjectKind;

// The rigid body and the marker set are added before MakePanel, so the tree has rows for both as
// soon as a test starts. The tests mostly go through Drag, which plays the whole sequence. Those
// that need one step alone, or a drag that ends without a drop, call the panel's handlers
// directly.
struct DragFixture : ProjectFixture {
    cTrackable* body = nullptr;
    MoCapCore::LabelGroup* group = nullptr;
    DragFixture() {
        body = TarvexTest::AddTestRigidBody(*core, 4, "Wand");
        group = new MoCapCore::LabelGroup("Hands");
        // The fixture never deletes the group. It keeps the plain pointer only to ask for the
        // GroupNumber later.
        core->LabelWarehouse()->AddGroup(group);
        MakePanel();
    }
    // Rows are found by position, the rigid body first and the marker set second. Both helpers
    // look the row up at each call, so no test holds a record across a rebuild of the tree.
    CProjectRecord* BodyRow() const { return static_cast<CProjectRecord*>(panel->AssetsGroup()->Child(0)); }
    CProjectRecord* SetRow() const { return static_cast<CProjectRecord*>(panel->AssetsGroup()->Child(1)); }
    // A whole drag: begin, the data through the panel's format, drop on
    // target, completion.
    bool Drag(const QList<CProjectRecord*>& records, CProjectRecord* target) {
        // False can mean a refused start as well as a refused drop, which is why tests expecting
        // false also check the message, or that there was none.
        if (!panel->OnReportBeginDrag(records)) return false;
        std::unique_ptr<QMimeData> mime(panel->MakeDragData(records));
        // The list is decoded from the data and compared in order, so a record lost or moved in
        // the round trip shows up here, before the drop uses it.
        const QList<CProjectRecord*> carried = panel->RecordsInDrag(mime.get());
        EXPECT_EQ(carried, records);
        const bool accepted = panel->OnReportDrop(carried, target);
        // Completion runs after a refused drop too, because it ends the drag that
        // OnReportBeginDrag opened. The drop's answer is therefore kept in a variable first.
        panel->OnReportDropCompleted(true);
        return accepted;
    }
};

TEST(CProjectPanelDrag, AssetsGoOntoTheCurrentTakeOnly) {
    DragFixture f;
    // The current take Empty: both are added and the take's row expanded.
    EXPECT_TRUE(f.Drag({f.BodyRow(), f.SetRow()}, f.Row(f.empty)));
    EXPECT_EQ(f.empty->RigidBodyCount(), 1);
    EXPECT_EQ(f.empty->MarkerSetCount(), 1);
    EXPECT_TRUE(f.body->Settings().enabled);
    EXPECT_TRUE(f.core->IsAssetActive(Fennick::kAssetKindMarkerSet, f.group->GroupNumber()))
        << "a dropped marker set is switched on";
    EXPECT_TRUE(f.panel->IsExpanded(f.Row(f.empty)));
    EXPECT_TRUE(f.asker.asked.empty());
    // Another take, or a session row: refused with the same message.
    for (CProjectRecord* target : {static_cast<CProjectRecord*>(f.Row(f.flat)), static_cast<CProjectRecord*>(f.Row(f.alpha))}) {
        // Both targets give the same text, so without clearing, the message from the first pass
        // could satisfy the check in the second.
        f.asker.asked.clear();
        EXPECT_FALSE(f.Drag({f.BodyRow()}, target));
        EXPECT_EQ(f.LastAsked(), QStringLiteral("Assets may only be added to the currently active take"));
        EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Add Asset to Take"));
    }
    // The refusal must leave the take untouched, not just show a message.
    EXPECT_EQ(f.flat->RigidBodyCount(), 0);
    // A group row: refused without a message.
    f.asker.asked.clear();
    EXPECT_FALSE(f.Drag({f.BodyRow()}, f.panel->TakesGroup()));
    EXPECT_TRUE(f.asker.asked.empty());
}

TEST(CProjectPanelDrag, TrajectorizedCurrentTakeTakesMarkerSetsButNoRigidBodies) {
    DragFixture f;
    f.core->TakeManager()->SetCurrentTakeByID(f.clean->ID());
    // The current take was changed behind the panel's back, so the tree is rebuilt by hand before
    // its rows are used.
    f.panel->RebuildProjectTree();
    // Clean is the current take now, so the rule about the active take cannot be what refuses this
    // drop.
    EXPECT_FALSE(f.Drag({f.BodyRow()}, f.Row(f.clean)));
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Cannot add skeleton or rigid body assets to an already trajectorized take."));
    EXPECT_EQ(f.clean->RigidBodyCount(), 0);
    // The same take accepts the marker set, which shows that the refusal depends on the kind of
    // asset.
    EXPECT_TRUE(f.Drag({f.SetRow()}, f.Row(f.clean)));
    EXPECT_EQ(f.clean->MarkerSetCount(), 1);
}

TEST(CProjectPanelDrag, TakesMoveBetweenSessionsButTheCurrentOneStays) {
    DragFixture f;
    const std::string folder = f.folders.Path() + "/project/";
    // Without this the later check that the file has left Alpha would also pass if it had never
    // been there.
    ASSERT_TRUE(std::filesystem::exists(folder + "Alpha/Flat.tak"));
    // The selection has to be set before the drag, since the start of the drag is when it is
    // noted.
    f.panel->SelectRecords({f.Row(f.empty), f.Row(f.flat)});
    EXPECT_TRUE(f.Drag({f.Row(f.empty), f.Row(f.flat)}, f.Row(f.beta)));
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Unable to move take.  Active takes may not be moved."));
    EXPECT_EQ(f.asker.asked.back().windowTitle, QStringLiteral("Move Take"));
    EXPECT_EQ(f.empty->GetSession(), f.alpha);
    EXPECT_EQ(f.flat->GetSession(), f.beta);
    EXPECT_EQ(f.beta->Takes().back(), f.flat) << "appended to the session";
    EXPECT_TRUE(std::filesystem::exists(folder + "Beta/Flat.tak"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Alpha/Flat.tak"));
    // The rows selected when the drag began are selected again by ID.
    QList<MoCapCore::UID> ids;
    for (CProjectRecord* record : f.panel->GetSelectedRecords()) ids << record->ID();
    // The comparison is ordered: Empty, which stayed, must come back ahead of Flat, which moved.
    EXPECT_EQ(ids, (QList<MoCapCore::UID>{f.empty->ID(), f.flat->ID()}));
    EXPECT_EQ(f.Row(f.flat)->Parent(), f.Row(f.beta));

    // Dropped on a take: after it in its session. A failed move is reported.
    EXPECT_TRUE(f.Drag({f.Row(f.gappy)}, f.Row(f.other)));
    // Other is at index 0 and Flat was appended last, so index 1 puts Gappy between them and not
    // at the end.
    EXPECT_EQ(f.beta->Takes()[1], f.gappy);
    std::filesystem::create_directories(folder + "Alpha");
    // The temporary stream closes at the end of the statement, so the blocking file is on disk
    // before the drag starts.
    std::ofstream(folder + "Alpha/Gappy.tak") << "already there";
    EXPECT_FALSE(f.Drag({f.Row(f.gappy)}, f.Row(f.alpha)));
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Unable to move take.  Please confirm take file and folder permissions are "
                                            "correct and the take file does not already exist in target folder."));
    // A failed move leaves the take in the session it came from.
    EXPECT_EQ(f.gappy->GetSession(), f.beta);
}

// This is the reverse order of the test above, where the refused take came first. Both expect
// true, so the answer must not depend on the last take handled; one successful move is enough.
TEST(CProjectPanelDrag, ACurrentTakeSkippedAfterAMovedOneLeavesTheDropAccepted) {
    DragFixture f;
    // Flat moves first; the current take Empty is skipped with its message.
    EXPECT_TRUE(f.Drag({f.Row(f.flat), f.Row(f.empty)}, f.Row(f.beta)));
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Unable to move take.  Active takes may not be moved."));
    EXPECT_EQ(f.flat->GetSession(), f.beta);
    EXPECT_EQ(f.empty->GetSession(), f.alpha);
}

TEST(CProjectPanelDrag, ARefusedDropStillRestoresTheSelectionOfTheDragStart) {
    DragFixture f;
    f.panel->SelectRecords({f.Row(f.flat)});
    // The steps are called one by one because Drag reports completion with true, and this drag has
    // to end with false.
    ASSERT_TRUE(f.panel->OnReportBeginDrag({f.Row(f.flat)}));
    // Onto a group row: refused, and the drag ends without a drop.
    EXPECT_FALSE(f.panel->OnReportDrop({f.Row(f.flat)}, f.panel->TakesGroup()));
    f.panel->OnReportDropCompleted(false);
    // Another row is selected after the drag has ended. The rebuild still brings back Flat, so the
    // selection noted at the start wins over this later one.
    f.panel->SelectRecords({f.Row(f.gappy)});
    f.panel->RebuildProjectTree();
    ASSERT_EQ(f.panel->GetSelectedRecords().size(), 1);
    EXPECT_EQ(f.panel->GetSelectedRecords()[0]->ID(), f.flat->ID());
}

TEST(CProjectPanelDrag, AssetDragsShowTheCopyEffectAndTakeDragsTheMove) {
    DragFixture f;
    struct Case {
        const char* what;
        QList<CProjectRecord*> records;
        Qt::DropAction shown;
    };
    // The last case starts with a rigid body but contains a take and still shows the move, so one
    // take decides for the whole drag, wherever it stands in the list.
    const Case cases[] = {
        {"rigid body", {f.BodyRow()}, Qt::CopyAction},
        {"take", {f.Row(f.flat)}, Qt::MoveAction},
        {"marker set", {f.SetRow()}, Qt::CopyAction},
        {"take after a rigid body", {f.BodyRow(), f.Row(f.gappy)}, Qt::MoveAction},
    };
    CZelReportControl& report = *f.panel->Report();
    // visualRect gives viewport coordinates, which match the widget the events are sent to.
    const QPoint over = report.visualRect(report.Model().IndexOf(f.Row(f.empty))).center();
    for (const Case& c : cases) {
        ASSERT_TRUE(f.panel->OnReportBeginDrag(c.records)) << c.what;
        // The event only borrows this data. Declared first, it is destroyed after the event.
        std::unique_ptr<QMimeData> mime(f.panel->MakeDragData(c.records));
        // The drag offers both; the report picks by what is dragged.
        QDragEnterEvent enter(over, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        // An item view gets its drag events through its viewport, so sending them to the report
        // itself would miss that path.
        QCoreApplication::sendEvent(report.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.what;
        EXPECT_EQ(enter.dropAction(), c.shown) << c.what;
        QDragLeaveEvent leave;
        // The leave event ends this drag in the view, so the next case enters afresh.
        QCoreApplication::sendEvent(report.viewport(), &leave);
    }
}

TEST(CProjectPanelDrag, DragsStartOnlyFromAssetsAndTakes) {
    DragFixture f;
    struct Case {
        QList<CProjectRecord*> records;
        bool allowed;
    };
    f.empty->AddRigidBody(f.body);
    f.panel->RebuildProjectTree();
    auto* takeAsset = static_cast<CProjectRecord*>(f.Row(f.empty)->Child(0));
    // The last case is meant to fail because of this kind of row, so the kind is made certain
    // first.
    ASSERT_EQ(takeAsset->Kind(), K::kTakeRigidBody);
    // Assets and takes may be mixed, but a single row that cannot be dragged refuses the whole
    // list, even next to a take that could go alone.
    const Case cases[] = {
        {{f.BodyRow(), f.Row(f.flat)}, true},
        {{f.SetRow()}, true},
        {{f.Row(f.alpha)}, false},
        {{f.panel->TakesGroup()}, false},
        {{f.Row(f.flat), takeAsset}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(f.panel->OnReportBeginDrag(c.records), c.allowed) << c.records.size();
}

TEST(CProjectPanelDrag, DataFromElsewhereIsRefused) {
    DragFixture f;
    QMimeData text;
    // The text is the name of a real take, so the refusal comes from the format and not from an
    // unknown name.
    text.setText(QStringLiteral("Flat"));
    EXPECT_FALSE(f.panel->OnReportDragOver(&text));
    // The panel's format with another panel's token, or cut short.
    std::unique_ptr<QMimeData> ours(f.panel->MakeDragData({f.Row(f.flat)}));
    // The untouched data is accepted, so the refusals below come from what was changed.
    EXPECT_TRUE(f.panel->OnReportDragOver(ours.get()));
    QByteArray bytes = ours->data(QString::fromLatin1(CProjectPanel::kDragMimeType));
    QByteArray forged = bytes;
    // XOR with a nonzero value always changes the byte. Writing to it detaches the copy, so bytes
    // stays whole for the shortened case.
    forged[0] = static_cast<char>(forged[0] ^ 0x5A);
    QMimeData other;
    other.setData(QString::fromLatin1(CProjectPanel::kDragMimeType), forged);
    EXPECT_TRUE(f.panel->RecordsInDrag(&other).isEmpty());
    QMimeData cut;
    // The front with the token is intact here; only the missing end can cause the refusal.
    cut.setData(QString::fromLatin1(CProjectPanel::kDragMimeType), bytes.left(bytes.size() - 3));
    EXPECT_TRUE(f.panel->RecordsInDrag(&cut).isEmpty());
    // A second panel does not take the first one's drags.
    ProjectTest::RecordingHost host;
    CProjectPanel second(*f.core, f.asker, host);
    // Both panels share one core and the first accepts these same bytes, so the token belongs to a
    // panel and not to the project.
    EXPECT_FALSE(second.OnReportDragOver(ours.get()));
}

}  // namespace
