// The markers view of the project panel's lower pane: what it lists for each
// kind of record and mode, its hint rows, the label commands (add, paste,
// remove, rename), the context menu and labelling by drag and drop.

#include "ui/panes/CProjectPropGroup.h"

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/UndoStack.h"
#include "reconstruction/cTrackable.h"
#include "tests/app/TestRigidBody.h"
#include "tests/ui/panes/ProjectPanelTestSupport.h"
#include "ui/panes/CProjectMarkerReport.h"
#include "ui/widgets/CZelTabView.h"

#include <QMimeData>

#include <QImage>

#include <gtest/gtest.h>

namespace {

using ProjectTest::ProjectFixture;

// The caption of the last message box.
QString Title(const ProjectFixture& f) { return f.asker.asked.empty() ? QString() : f.asker.asked.back().windowTitle; }

// Lists of texts read as one line in failure messages.
std::string Joined(const QStringList& texts) { return texts.join(QStringLiteral(" | ")).toStdString(); }
namespace K = ProjectKind;

QStringList Texts(CZelReportControl* report) {
    QStringList texts;
    const CZelReportRecord& root = report->Model().Root();
    for (int i = 0; i < root.ChildCount(); ++i) texts << root.Child(i)->Caption(0);
    return texts;
}

CProjectRecord* RowNamed(CZelReportControl* report, const QString& text) {
    const CZelReportRecord& root = report->Model().Root();
    for (int i = 0; i < root.ChildCount(); ++i) {
        if (root.Child(i)->Caption(0) == text) return dynamic_cast<CProjectRecord*>(root.Child(i));
    }
    return nullptr;
}

void SelectRows(CZelReportControl* report, const QList<CProjectRecord*>& rows) {
    report->clearSelection();
    for (CProjectRecord* row : rows) {
        report->selectionModel()->select(report->Model().IndexOf(row),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QStringList LabelNames(const MoCapCore::LabelGroup& group) {
    QStringList names;
    for (const MoCapCore::Label& label : group.Labels()) names << QString::fromStdString(label.Name());
    return names;
}

// The project: a rigid body "Wand" (4 markers), marker sets "Hands" (Left,
// Right) and "Blank" (no labels). The take Clean is current, lists Hands,
// and holds its marker A, a marker carrying the label Left and a stray S.
struct MarkerFixture : ProjectFixture {
    MoCapCore::LabelGroup* hands = nullptr;
    MoCapCore::LabelGroup* blank = nullptr;
    // Node pointers hold only until another take is made current (the take
    // is saved and loaded again then); the IDs stay.
    MoCapCore::RealMarker* left = nullptr;
    MoCapCore::RealMarker* stray = nullptr;
    MoCapCore::UID leftID, strayID;

    MarkerFixture() {
        // Current first: making a saved take current loads it from its file.
        core->TakeManager()->SetCurrentTakeByID(clean->ID());
        TarvexTest::AddTestRigidBody(*core, 4, "Wand");
        hands = new MoCapCore::LabelGroup("Hands");
        hands->AddLabel("Left");
        hands->AddLabel("Right");
        blank = new MoCapCore::LabelGroup("Blank");
        core->LabelWarehouse()->AddGroup(hands);
        core->LabelWarehouse()->AddGroup(blank);
        clean->AddMarkerSet(hands);
        left = new MoCapCore::RealMarker(hands->Labels()[0].ID(), true);
        left->SetPositionKey(0, MoCapCore::Vector3<float>(0, 1, 0));
        clean->GetScene()->AddNode(left);
        left->SetName("Hands-Left");
        stray = ProjectTest::AddMarker(*clean, "S", {0, 1, 2});
        leftID = left->ID();
        strayID = stray->ID();
        SetMode(MoCapCore::TimeManager::kModePaused);
        host.labelAsset = hands->GroupNumber();
        MakePanel();
        panel->SetLowerPaneHeight(330);
    }
    CProjectPropGroup& Pane() const { return *panel->PropGroup(); }
    CZelReportControl* R1() const { return Pane().Report1(); }
    CZelReportControl* R2() const { return Pane().Report2(); }
    CProjectRecord* Asset(int kind, const QString& name) const {
        CZelReportRecord* group = panel->AssetsGroup();
        for (int i = 0; i < group->ChildCount(); ++i) {
            auto* record = static_cast<CProjectRecord*>(group->Child(i));
            if (record->Kind() == kind && record->Caption(0) == name) return record;
        }
        return nullptr;
    }
    CProjectRecord* TakeAsset(MoCapCore::Take* take, int kind) const {
        CProjectTakeRecord* row = Row(take);
        for (int i = 0; row && i < row->ChildCount(); ++i) {
            auto* record = static_cast<CProjectRecord*>(row->Child(i));
            if (record->Kind() == kind) return record;
        }
        return nullptr;
    }
    void Select(CProjectRecord* record) {
        ASSERT_NE(record, nullptr);
        panel->SelectRecords({record});
    }
};

TEST(CProjectMarkerView, ListsAndHintsFollowTheRecordTheModeAndTheTake) {
    MarkerFixture f;
    const QString labelled = QStringLiteral("Hands-Left");
    struct Step {
        const char* what;
        std::function<void()> act;
        int mode;
        QStringList report1, report2;
        bool report2Shown;
    };
    const Step steps[] = {
        {"take in edit mode, from the asset list: label view", [&] { f.Select(f.Row(f.clean)); },
         CProjectPropGroup::kLabelView, {labelled, "Hands-Right"}, {"A", "S"}, true},
        {"the take's marker set keeps label view", [&] { f.Select(f.TakeAsset(f.clean, K::kTakeMarkerSet)); },
         CProjectPropGroup::kLabelView, {"Left", "Right"}, {"A", "S"}, true},
        {"a project marker set: the asset list of editable labels", [&] { f.Select(f.Asset(K::kMarkerSet, "Hands")); },
         CProjectPropGroup::kAssetList, {"Left", "Right"}, {}, false},
        {"an empty marker set: the hint row", [&] { f.Select(f.Asset(K::kMarkerSet, "Blank")); },
         CProjectPropGroup::kAssetList, {"To add marker, Right-Click or press Insert or CTRL-V to paste"}, {}, false},
        {"a project rigid body: its template markers", [&] { f.Select(f.Asset(K::kRigidBody, "Wand")); },
         CProjectPropGroup::kAssetList, {"Marker 1", "Marker 2", "Marker 3", "Marker 4"}, {}, false},
        // A hint leaves the mode as it was.
        {"a take that is not current", [&] { f.Select(f.Row(f.gappy)); }, CProjectPropGroup::kAssetList,
         {" Make this take current to see Marker Data."}, {}, false},
        {"the current take without 3D data",
         [&] {
             f.core->TakeManager()->SetCurrentTakeByID(f.flat->ID());
             f.Select(f.Row(f.flat));
         },
         CProjectPropGroup::kAssetList, {" Trajectorize take to see Marker Data."}, {}, false},
        // (making Clean current selects its row, which may change the mode)
        {"any take while live",
         [&] {
             f.core->TakeManager()->SetCurrentTakeByID(f.clean->ID());
             f.SetMode(MoCapCore::TimeManager::kModeLive);
             f.Select(f.Row(f.clean));
         },
         -1, {" Switch to Edit Mode to see Marker Data."}, {}, false},
        {"in label view a hint leaves report 2 shown, empty",
         [&] {
             f.SetMode(MoCapCore::TimeManager::kModePaused);
             f.Select(f.Row(f.clean));
             f.Select(f.Row(f.gappy));
         },
         CProjectPropGroup::kLabelView, {" Make this take current to see Marker Data."}, {""}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(Joined(Texts(f.R1())), Joined(step.report1));
        if (step.mode < 0) continue;
        EXPECT_EQ(f.Pane().ViewMode(), step.mode);
        EXPECT_EQ(Joined(Texts(f.R2())), Joined(step.report2));
        EXPECT_EQ(f.R2()->isVisibleTo(&f.Pane()), step.report2Shown);
    }
    // The label without a marker in the take is flagged; the labelled
    // marker's row stands for the marker node.
    f.SetMode(MoCapCore::TimeManager::kModePaused);
    f.Select(f.Row(f.clean));
    auto* right = static_cast<CProjectMarkerRecord*>(RowNamed(f.R1(), "Hands-Right"));
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(right->NoData());
    EXPECT_EQ(right->ID(), f.hands->Labels()[1].ID());
    EXPECT_EQ(static_cast<CProjectMarkerRecord*>(RowNamed(f.R1(), labelled))->Object(),
              f.clean->GetScene()->FindNode(f.leftID));
    EXPECT_EQ(f.R1()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("  Identified"));
    EXPECT_EQ(f.R2()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral(" Unidentified"));
    PaneTest::SaveScreenshot(f.Pane(), QStringLiteral("ProjectMarkerLabelView"));
    // The rule between the lists: its columns up to where report 2 begins.
    {
        QWidget* viewport = f.R1()->parentWidget();
        ASSERT_TRUE(f.R2()->isVisibleTo(&f.Pane()));
        const QImage page = viewport->grab().toImage();
        const int x0 = f.R1()->geometry().right() + 1;
        const int y = f.R1()->geometry().center().y();
        const QRgb expected[] = {0x3C3C3C, 0x323232, 0x6E6E6E, 0x323232};
        ASSERT_EQ(f.R2()->geometry().left(), x0 + 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(page.pixel(x0 + i, y) & 0xFFFFFF, expected[i]) << "column " << i;
    }

    // Every marker identified: the hint in report 2.
    f.clean->GetScene()->RemoveNode(f.strayID);
    for (MoCapCore::INode* node : f.clean->GetScene()->Nodes()) {
        if (node->Name() == "A") f.clean->GetScene()->RemoveNode(node->ID());
    }
    f.Select(f.Row(f.clean));
    EXPECT_EQ(Texts(f.R2()), QStringList{" No Unidentified markers"});
}

TEST(CProjectMarkerView, TakeSkeletonStartsTheTwoColumnListAndLabelViewToggles) {
    MarkerFixture f;
    // From the asset list a take's marker set gives label view; the "Label
    // View" command then goes to the two-column list and back.
    f.Select(f.Asset(K::kMarkerSet, "Hands"));
    ASSERT_EQ(f.Pane().ViewMode(), CProjectPropGroup::kAssetList);
    f.Select(f.Row(f.clean));
    f.Pane().RunMarkerCommand(CProjectPropGroup::kLabelViewCommand);
    EXPECT_EQ(f.Pane().ViewMode(), CProjectPropGroup::kTwoColumns);
    // The take's three markers split: the first half in report 1.
    EXPECT_EQ(Texts(f.R1()).size() + Texts(f.R2()).size(), 3);
    EXPECT_EQ(Texts(f.R1()).size(), 1);
    EXPECT_TRUE(f.R1()->isHeaderHidden());
    f.Pane().RunMarkerCommand(CProjectPropGroup::kLabelViewCommand);
    EXPECT_EQ(f.Pane().ViewMode(), CProjectPropGroup::kLabelView);
    // A take's skeleton from the asset list gives the two-column list.
    SkeletonSolver::CSkeleton* skeleton = new SkeletonSolver::CSkeleton(9);
    skeleton->SetName("Walker");
    f.core->AddSkeleton(skeleton);
    f.panel->RebuildProjectTree();
    f.Select(f.Asset(K::kMarkerSet, "Hands"));
    f.Select(f.TakeAsset(f.clean, K::kTakeSkeleton));
    EXPECT_EQ(f.Pane().ViewMode(), CProjectPropGroup::kTwoColumns);
}

TEST(CProjectMarkerView, AddAndPasteLabelsOfAMarkerSet) {
    MarkerFixture f;
    f.Select(f.Asset(K::kMarkerSet, "Blank"));
    // A click on the hint row of the empty set adds "Marker" and opens it.
    f.Pane().OnMarkerRelease();
    EXPECT_EQ(LabelNames(*f.blank), QStringList{"Marker"});
    EXPECT_EQ(Texts(f.R1()), QStringList{"Marker"});
    EXPECT_TRUE(static_cast<CProjectMarkerReport*>(f.R1())->Editing());
    EXPECT_EQ(f.Pane().PendingEdit(), -1);
    // Once the set has labels a click adds nothing; Insert does, unique.
    f.Pane().OnMarkerRelease();
    EXPECT_EQ(f.blank->Labels().size(), 1u);
    EXPECT_TRUE(f.Pane().HandleMarkerKey(Qt::Key_Insert, Qt::NoModifier));
    ASSERT_EQ(f.blank->Labels().size(), 2u);
    EXPECT_NE(f.blank->Labels()[1].Name(), "Marker");

    // Paste: three names in order; a token that makes no valid name is
    // reported and the rest are still added.
    f.Select(f.Asset(K::kMarkerSet, "Hands"));
    f.Pane().PasteMarkerNamesFrom(QStringLiteral("Back,Knee\r\n..\nElbow"));
    EXPECT_EQ(LabelNames(*f.hands), (QStringList{"Left", "Right", "Back", "Knee", "Elbow"}));
    ASSERT_EQ(f.asker.asked.size(), 1u);
    EXPECT_TRUE(f.LastAsked().startsWith(
        QStringLiteral("The following pasted text cannot be converted to a valid take name and will be skipped : ")));
    EXPECT_EQ(Title(f), QStringLiteral("Paste Take"));
    EXPECT_EQ(Texts(f.R1()).last(), QStringLiteral("Elbow"));

    // Without exactly one marker-set record nothing is added.
    f.Select(f.Row(f.clean));
    f.Pane().AddMarker();
    f.Pane().PasteMarkerNamesFrom(QStringLiteral("Toe"));
    EXPECT_EQ(f.hands->Labels().size(), 5u);
    EXPECT_EQ(f.blank->Labels().size(), 2u);
}

TEST(CProjectMarkerView, RenameMarkersAndLabels) {
    MarkerFixture f;
    f.Select(f.Row(f.clean));
    // A marker without a label takes the new name.
    CProjectRecord* s = RowNamed(f.R2(), "S");
    ASSERT_NE(s, nullptr);
    f.R2()->Model().setData(f.R2()->Model().IndexOf(s), QStringLiteral("Shin"));
    EXPECT_EQ(f.stray->Name(), "Shin");
    EXPECT_TRUE(f.asker.asked.empty());
    // A labelled marker refuses; the row shows its name again.
    f.Pane().RunMarkerCommand(CProjectPropGroup::kLabelViewCommand);  // two columns: the take's markers
    CZelReportControl* report = nullptr;
    CProjectRecord* left = nullptr;
    for (CZelReportControl* r : {f.R1(), f.R2()}) {
        for (int i = 0; i < r->Model().Root().ChildCount(); ++i) {
            auto* row = static_cast<CProjectRecord*>(r->Model().Root().Child(i));
            if (row->ID() == f.leftID) report = r, left = row;
        }
    }
    ASSERT_NE(left, nullptr);
    const QString name = left->Caption(0);
    report->Model().setData(report->Model().IndexOf(left), QStringLiteral("Wrist"));
    EXPECT_EQ(f.LastAsked(), QStringLiteral("Markers with assigned labels cannot be relabeled"));
    EXPECT_EQ(Title(f), QStringLiteral("Marker Label"));
    EXPECT_EQ(left->Caption(0), name);
    EXPECT_EQ(QString::fromStdString(f.left->Name()), name);
    // A label of a marker set is renamed in its group.
    f.Select(f.Asset(K::kMarkerSet, "Hands"));
    CProjectRecord* right = RowNamed(f.R1(), "Right");
    ASSERT_NE(right, nullptr);
    f.R1()->Model().setData(f.R1()->Model().IndexOf(right), QStringLiteral("Thumb"));
    EXPECT_EQ(LabelNames(*f.hands), (QStringList{"Left", "Thumb"}));
}

TEST(CProjectMarkerView, RemoveLabelsAndMarkers) {
    MarkerFixture f;
    MoCapCore::UndoStack& undo = *MoCapCore::UndoStack::Instance();
    // The asset list removes the selected label from its set.
    f.Select(f.Asset(K::kMarkerSet, "Hands"));
    SelectRows(f.R1(), {RowNamed(f.R1(), "Right")});
    EXPECT_TRUE(f.Pane().HandleMarkerKey(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_EQ(LabelNames(*f.hands), QStringList{"Left"});
    EXPECT_EQ(Texts(f.R1()), QStringList{"Left"});

    // In label view a label (here: a marker that carries one) is refused
    // with the sharing message, and nothing is removed.
    f.Select(f.Row(f.clean));
    const std::size_t nodes = f.clean->GetScene()->Nodes().size();
    SelectRows(f.R1(), {RowNamed(f.R1(), "Hands-Left")});
    f.Pane().RemoveMarkers();
    EXPECT_EQ(f.LastAsked(), QStringLiteral("This label may be shared with other takes.  To remove this label select "
                                            "the MarkerSet definition in the assets panel and remove."));
    EXPECT_EQ(Title(f), QStringLiteral("Remove Marker"));
    EXPECT_EQ(f.clean->GetScene()->Nodes().size(), nodes);
    EXPECT_NE(f.clean->GetScene()->FindNode(f.left->ID()), nullptr);

    // An unidentified marker goes, in one undo step that brings it back.
    const MoCapCore::UID strayID = f.stray->ID();
    f.R1()->clearSelection();
    SelectRows(f.R2(), {RowNamed(f.R2(), "S")});
    f.Pane().RemoveMarkers();
    EXPECT_EQ(f.clean->GetScene()->FindNode(strayID), nullptr);
    EXPECT_EQ(Texts(f.R2()), QStringList{"A"});
    EXPECT_EQ(undo.UndoName(), "Delete Marker(s)");
    ASSERT_TRUE(undo.Undo());
    EXPECT_NE(f.clean->GetScene()->FindNode(strayID), nullptr);
}

TEST(CProjectMarkerView, ContextMenuFollowsTheSelection) {
    MarkerFixture f;
    struct Case {
        const char* what;
        std::function<void()> select;
        QStringList texts;
        QList<bool> enabled;
    };
    const Case cases[] = {
        {"empty marker set", [&] { f.Select(f.Asset(K::kMarkerSet, "Blank")); },
         {"Add Marker (Insert, Ctrl+V)"}, {true}},
        {"label of a marker set",
         [&] {
             f.Select(f.Asset(K::kMarkerSet, "Hands"));
             SelectRows(f.R1(), {RowNamed(f.R1(), "Left")});
         },
         {"Add Marker (Insert, Ctrl+V)", "Remove Marker\tDel", "Label Marker"}, {true, true, false}},
        {"rigid body: nothing to add, no label view", [&] { f.Select(f.Asset(K::kRigidBody, "Wand")); }, {}, {}},
        {"an unidentified marker of the take",
         [&] {
             // (the scene still has the label's marker selected from the
             // case before: its row is selected in report 1)
             f.Select(f.Row(f.clean));
             f.R1()->clearSelection();
             SelectRows(f.R2(), {RowNamed(f.R2(), "S")});
         },
         {"Remove Marker\tDel", "Label Marker", "Label View"}, {true, true, true}},
        {"an identified marker of the take",
         [&] {
             f.R2()->clearSelection();
             SelectRows(f.R1(), {RowNamed(f.R1(), "Hands-Left")});
         },
         {"Remove Marker\tDel", "Label Marker", "Label View"}, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int menusBefore = f.host.menus;
        c.select();
        f.Pane().ShowMarkerContextMenu();
        if (c.texts.isEmpty()) {
            EXPECT_EQ(f.host.menus, menusBefore) << "an empty menu is not shown";
            continue;
        }
        EXPECT_EQ(f.host.menuTexts, c.texts);
        EXPECT_EQ(f.host.menuEnabled, c.enabled);
    }
    // "Label View" is checked in label view.
    const QList<QAction*> actions = f.Pane().MarkerMenu()->actions();
    EXPECT_TRUE(actions.last()->isChecked());

    // A "Label Marker" entry labels the selected marker with the set's first
    // label (it merges into the marker that carries it).
    f.Select(f.Row(f.clean));
    SelectRows(f.R2(), {RowNamed(f.R2(), "S")});
    const MoCapCore::UID strayID = f.stray->ID();
    f.core->TakeManager()->CurrentTake()->GetScene()->ClearSelection();
    f.Pane().OnMarkerSelectionChanged();
    f.host.menuAnswer = 4001;
    f.Pane().ShowMarkerContextMenu();
    EXPECT_EQ(f.clean->GetScene()->FindNode(strayID), nullptr);
    EXPECT_EQ(Texts(f.R2()), QStringList{"A"});
}

TEST(CProjectMarkerView, SelectionGoesBothWaysBetweenRowsAndScene) {
    MarkerFixture f;
    f.Select(f.Row(f.clean));
    MoCapCore::Scene& scene = *f.clean->GetScene();
    SelectRows(f.R2(), {RowNamed(f.R2(), "S")});
    ASSERT_EQ(scene.SelectedNodes().size(), 1u);
    EXPECT_EQ(scene.SelectedNodes()[0], f.stray);
    // A press in one report clears the other's selection unless Ctrl is held.
    SelectRows(f.R1(), {RowNamed(f.R1(), "Hands-Left")});
    f.Pane().OnMarkerPress(f.R1(), true);
    EXPECT_FALSE(f.R2()->selectionModel()->selectedRows().isEmpty());
    f.Pane().OnMarkerPress(f.R1(), false);
    EXPECT_TRUE(f.R2()->selectionModel()->selectedRows().isEmpty());
    // The scene's selection shows in the rows.
    scene.ClearSelection();
    scene.Select(f.left);
    f.panel->ApplyPendingChanges();
    const QList<CProjectMarkerRecord*> selected = f.Pane().SelectedMarkerRecords();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0]->ID(), f.left->ID());
}

TEST(CProjectMarkerView, LabellingByDropIsOneUndoStep) {
    MarkerFixture f;
    MoCapCore::UndoStack& undo = *MoCapCore::UndoStack::Instance();
    const MoCapCore::UID strayID = f.stray->ID();
    // Dragging is for label view's marker rows only.
    f.Select(f.Asset(K::kMarkerSet, "Hands"));
    EXPECT_FALSE(f.Pane().OnMarkerBeginDrag({RowNamed(f.R1(), "Left")}));
    f.Select(f.Row(f.clean));
    CProjectRecord* hint = nullptr;
    {
        f.Select(f.Row(f.flat));
        hint = static_cast<CProjectRecord*>(f.R1()->Model().Root().Child(0));
        EXPECT_FALSE(f.Pane().OnMarkerBeginDrag({hint})) << "a hint row is no marker";
        f.Select(f.Row(f.clean));
    }
    CProjectRecord* a = RowNamed(f.R2(), "A");
    CProjectRecord* s = RowNamed(f.R2(), "S");
    CProjectRecord* right = RowNamed(f.R1(), "Hands-Right");
    ASSERT_TRUE(a && s && right);
    SelectRows(f.R2(), {a, s});
    ASSERT_TRUE(f.Pane().OnMarkerBeginDrag({a, s}));
    // Rebuilds wait for the end of the drag.
    f.Pane().RebuildMarkerView(f.Row(f.clean));
    EXPECT_EQ(RowNamed(f.R2(), "A"), a);
    // Targets: labels and markers of the take; drags from elsewhere refused.
    EXPECT_TRUE(f.Pane().OnMarkerDragOver(right));
    EXPECT_TRUE(f.Pane().OnMarkerDragOver(RowNamed(f.R1(), "Hands-Left")));
    EXPECT_FALSE(f.Pane().OnMarkerDragOver(nullptr));
    QMimeData foreign;
    foreign.setText(QStringLiteral("A"));
    EXPECT_FALSE(f.Pane().IsOwnMarkerDrag(&foreign));
    std::unique_ptr<QMimeData> own(f.Pane().MakeMarkerDragData());
    EXPECT_TRUE(f.Pane().IsOwnMarkerDrag(own.get()));

    const std::size_t nodes = f.clean->GetScene()->Nodes().size();
    ASSERT_TRUE(f.Pane().OnMarkerDrop(right));
    f.Pane().OnMarkerDragCompleted();
    EXPECT_FALSE(f.Pane().IsDragging());
    // Both markers now carry "Right": the first took it, the second merged.
    MoCapCore::INode* labelled = f.clean->GetScene()->FindNode(f.hands->Labels()[1].ID());
    ASSERT_NE(labelled, nullptr);
    EXPECT_EQ(labelled->Name(), "Hands-Right");
    EXPECT_EQ(f.clean->GetScene()->Nodes().size(), nodes - 1);
    EXPECT_EQ(undo.UndoName(), "Label Marker(s)");
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(f.clean->GetScene()->Nodes().size(), nodes);
    EXPECT_EQ(f.clean->GetScene()->FindNode(f.hands->Labels()[1].ID()), nullptr);
    EXPECT_NE(f.clean->GetScene()->FindNode(strayID), nullptr);
}

}  // namespace
