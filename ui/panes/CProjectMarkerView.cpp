// The markers view of the project panel's lower pane: the marker and label
// lists of the selected project record, the marker commands (add, remove,
// paste of label names), renames, the context menu and labelling by drag and
// drop.

#include "ui/panes/CProjectPropGroup.h"
#include "ui/panes/ProjectPaneCore.h"

#include "app/core/cAppCore.h"
#include "app/takes/LabelWarehouse.h"
#include "mocapcore/INode.h"
#include "mocapcore/Label.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/CProjectMarkerReport.h"
#include "ui/panes/CProjectPanel.h"
#include "ui/panes/CProjectRecords.h"
#include "ui/panes/ProjectNames.h"
#include "ui/widgets/CZelReportControl.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <vector>

namespace {

namespace K = ProjectKind;
namespace T = MessageBoxType;

using ProjectPaneCore::ToQ;

// Null when there is no take manager or no current take; callers test for both at once.
MoCapCore::Take* CurrentTake(cAppCore& core) {
    return core.TakeManager() ? core.TakeManager()->CurrentTake() : nullptr;
}

// The current take's scene node with that ID, or null.
MoCapCore::INode* CurrentTakeNode(cAppCore& core, const MoCapCore::UID& id) {
    MoCapCore::Take* take = CurrentTake(core);
    return take && take->GetScene() ? take->GetScene()->FindNode(id) : nullptr;
}

using ProjectPaneCore::InEditMode;

// The records of the selected rows, in the order of the selection model. A row whose record is not
// a CProjectRecord is left out.
QList<CProjectRecord*> SelectedRows(CZelReportControl& report) {
    QList<CProjectRecord*> rows;
    for (const QModelIndex& index : report.selectionModel()->selectedRows(0)) {
        if (auto* record = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(index))) rows << record;
    }
    return rows;
}

}  // namespace

// ---- the marker report control ----

CProjectMarkerReport::CProjectMarkerReport(CProjectPropGroup& pane, QWidget* parent)
    : CZelReportControl(parent), mPane(pane) {}

// Runs one drag from start to end. Once OnMarkerBeginDrag has agreed, OnMarkerDragCompleted must
// follow, because RebuildMarkerView does nothing while the drag flag is set.
void CProjectMarkerReport::startDrag(Qt::DropActions supportedActions) {
    QList<CProjectRecord*> records = SelectedRows(*this);
    if (records.isEmpty() || !mPane.OnMarkerBeginDrag(records)) return;
    QDrag drag(this);
    drag.setMimeData(mPane.MakeMarkerDragData());
    ExecDrag(drag, supportedActions);
    mPane.OnMarkerDragCompleted();
}

// Entering is judged by the same test as moving, so the cursor is right from the first row on.
void CProjectMarkerReport::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void CProjectMarkerReport::dragMoveEvent(QDragMoveEvent* event) {
    // Off the rows indexAt gives an invalid index. A null target is refused by OnMarkerDragOver.
    auto* target = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(indexAt(event->position().toPoint())));
    if (!mPane.IsOwnMarkerDrag(event->mimeData()) || !mPane.OnMarkerDragOver(target)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void CProjectMarkerReport::dropEvent(QDropEvent* event) {
    auto* target = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(indexAt(event->position().toPoint())));
    // The order matters: the labelling in OnMarkerDrop runs last, after the drag has proved to be
    // the pane's own and the target fit for it.
    if (mPane.IsOwnMarkerDrag(event->mimeData()) && mPane.OnMarkerDragOver(target) && mPane.OnMarkerDrop(target)) {
        // Reported as a copy, since the drop labels markers and takes no rows out of the source
        // report.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CProjectMarkerReport::mousePressEvent(QMouseEvent* event) {
    // The pane hears of the press before the base class handles it, so the other report's
    // selection is cleared before this one's changes.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        mPane.OnMarkerPress(this, event->modifiers() & Qt::ControlModifier);
    CZelReportControl::mousePressEvent(event);
}

void CProjectMarkerReport::mouseReleaseEvent(QMouseEvent* event) {
    // Tested before the base class handles the release, so that the answer is about the rows as
    // the user saw them. The right button needs no row: its menu also opens over empty space.
    const bool onRow = indexAt(event->position().toPoint()).isValid();
    CZelReportControl::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && onRow) mPane.OnMarkerRelease();
    if (event->button() == Qt::RightButton) mPane.ShowMarkerContextMenu();
}

// ---- rebuild ----

CProjectRecord* CProjectPropGroup::SingleProjectRecord() const {
    // Null when nothing or more than one record is selected, so the commands built on this do
    // nothing for a multiple selection.
    if (!mOwner) return nullptr;
    const QList<CProjectRecord*> selected = mOwner->GetSelectedRecords();
    return selected.size() == 1 ? selected.first() : nullptr;
}

// A marker counts as identified when the core finds an owner for its ID; which owner it is does
// not matter here.
bool CProjectPropGroup::IsMarkerIdentified(const MoCapCore::INode* node) const {
    if (!node || !mOwner) return false;
    MoCapCore::UID owner;
    return mOwner->mCore.FindMarkerOwner(node->ID(), owner);
}

// Empties both reports and fills them again for one project record, by default the single selected
// one. The record's kind picks the source of the rows: the label warehouse, a rigid body's
// template, a skeleton's track markers or the current take's scene. The view mode is adjusted on
// the way, and PresentMarkerView finishes the work with captions, drag settings and the
// unidentified markers.
void CProjectPropGroup::RebuildMarkerView(CProjectRecord* record) {
    // During a drag the rows must stay, because OnMarkerDrop reads the selection of report 2 when
    // the drop arrives.
    if (mDragging || !mOwner) return;
    if (!record) record = SingleProjectRecord();
    // With no single record the old rows stay, as the reports are cleared further down.
    if (!record) return;
    cAppCore& core = mOwner->mCore;
    ClearMarkerReports();

    CZelReportModel& rows1 = mReport1->Model();
    CZelReportModel& rows2 = mReport2->Model();
    // A hint is a plain CProjectRecord and goes into no map, so SelectedMarkerRecords passes over
    // it and the marker commands do not act on it.
    const auto addHint = [&](CZelReportModel& model, const QString& text) {
        model.AddRecord(std::make_unique<CProjectRecord>(core, text));
    };
    // A row in report 1 or 2 for an ID, mapped in that report's map.
    const auto addRow = [&](int report, const QString& name, const MoCapCore::UID& id, bool editable) {
        auto row = std::make_unique<CProjectMarkerRecord>(core, name);
        row->SetID(id);
        row->SetNameEditable(editable);
        // The model takes ownership of the row in the next step. The map keeps this bare pointer,
        // which is good only as long as the model holds the row.
        CProjectMarkerRecord* added = row.get();
        (report == 1 ? rows1 : rows2).AddRecord(std::move(row));
        (report == 1 ? mMap1 : mMap2)[id] = added;
        return added;
    };
    // A label row linked to its marker of the current take, or shown without
    // data under the label's own ID.
    const auto addLabelRow = [&](const QString& name, const MoCapCore::Label& label) {
        if (MoCapCore::INode* node = CurrentTakeNode(core, label.ID())) {
            addRow(1, name, node->ID(), false);
        } else {
            CProjectMarkerRecord* row = addRow(1, name, label.ID(), false);
            // Such a row has no scene node. It carries the label's index as its tag and can still
            // take a drop, because OnMarkerDragOver also accepts labels.
            row->SetNoData(true);
            row->SetTag(label.Index());
        }
    };

    const int kind = record->Kind();
    const int number = CProjectRecord::IDToNumber(record->ID());
    Fennick::LabelWarehouse* warehouse = core.LabelWarehouse();
    // Stays true for the asset kinds; the take kinds replace it with what the take really has.
    bool showsMarkerData = true;
    switch (kind) {
    case K::kMarkerSet: {
        mMode = kAssetList;
        std::vector<MoCapCore::Label> labels;
        // If the group is missing, the list stays empty and the hint below appears, just as for a
        // group without labels.
        if (warehouse && warehouse->FindGroupByID(number)) warehouse->ListLabels(Fennick::kAssetKindMarkerSet, number, labels);
        for (const MoCapCore::Label& label : labels) {
            CProjectMarkerRecord* row = addRow(1, ToQ(label.Name()), label.ID(), true);
            // The tag is what PresentMarkerView searches to open the editor on a newly added
            // label.
            row->SetTag(label.Index());
        }
        if (labels.empty())
            addHint(rows1, QStringLiteral("To add marker, Right-Click or press Insert or CTRL-V to paste"));
        break;
    }
    case K::kRigidBody: {
        mMode = kAssetList;
        if (cTrackable* body = core.TrackableByID(number)) {
            for (int m = 0; m < body->TemplateCount(); ++m) {
                char name[32] = {};
                body->FormatMarkerName(m, name, sizeof name);
                addRow(1, QString::fromUtf8(name), body->TemplateMarker(m)->label, false);
            }
        }
        break;
    }
    case K::kSkeleton: {
        mMode = kAssetList;
        if (SkeletonSolver::CSkeleton* skeleton = core.SkeletonByID(number)) {
            // Held while the track markers are read, and released before PresentMarkerView runs.
            SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
            for (int m = 0; m < skeleton->trackMarkers.GetSize(); ++m) {
                char name[128] = {};
                skeleton->trackMarkers[m]->GetName(name, sizeof name);
                addRow(1, QString::fromUtf8(name),
                       MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindSkeleton, skeleton->trackMarkers[m]->id), false);
            }
        }
        break;
    }
    case K::kTake:
    case K::kTakeRigidBody:
    case K::kTakeSkeleton:
    case K::kTakeMarkerSet: {
        // The kind decides the cast: a take record is used directly, while an asset inside a take
        // leads to the take that holds it.
        CProjectTakeRecord* takeRecord = kind == K::kTake ? static_cast<CProjectTakeRecord*>(record)
                                                          : static_cast<CProjectTakeAssetRecord*>(record)->TakeRecord();
        MoCapCore::Take* take = takeRecord ? takeRecord->GetTake() : nullptr;
        MoCapCore::Take* current = CurrentTake(core);
        const bool isCurrent = take && take == current;
        // Only the current take is asked for its data; for another take the test stops at
        // isCurrent and the flag becomes false.
        showsMarkerData = isCurrent && core.ReadTakeSteady(take, [take] { return take->HasMarkerData(); });
        // The three tests run from the most general to the most specific, and the first that fails
        // gives the one hint shown. The mode is left as it is in these cases.
        if (!InEditMode(core)) {
            addHint(rows1, QStringLiteral(" Switch to Edit Mode to see Marker Data."));
            break;
        }
        if (!isCurrent) {
            addHint(rows1, QStringLiteral(" Make this take current to see Marker Data."));
            break;
        }
        if (!showsMarkerData) {
            addHint(rows1, QStringLiteral(" Trajectorize take to see Marker Data."));
            break;
        }
        MoCapCore::Scene& scene = *take->GetScene();
        if (kind == K::kTake) {
            // An asset list makes no sense for a take, so that mode, left by an asset record,
            // becomes the label view. A choice of two columns made in the menu is kept.
            if (mMode == kAssetList) mMode = kLabelView;
            if (mMode == kLabelView) {
                std::vector<MoCapCore::Label> assets;
                if (warehouse) warehouse->ListAssets(assets);
                for (const MoCapCore::Label& asset : assets) {
                    const int assetNumber = asset.GroupNumber();
                    // A take may name the asset by its plain number or by a legacy marker ID, and
                    // either form counts. Assets in neither form are skipped.
                    if (!take->ContainsAsset(MoCapCore::UID(0, assetNumber)) &&
                        !take->ContainsAsset(MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindMarker, assetNumber)))
                        continue;
                    std::vector<MoCapCore::Label> labels;
                    warehouse->ListLabels(asset.Kind(), assetNumber, labels);
                    for (const MoCapCore::Label& label : labels)
                        addLabelRow(QStringLiteral("%1-%2").arg(ToQ(asset.GroupName()), ToQ(label.Name())), label);
                }
            } else {
                MoCapCore::MarkerList markers;
                scene.GetMarkers(markers);
                // An odd marker goes to the second report: of 5 markers, 2 go to report 1 and 3 to
                // report 2.
                const std::size_t half = markers.size() / 2;
                for (std::size_t i = 0; i < markers.size(); ++i)
                    addRow(i < half ? 1 : 2, ToQ(markers[i]->Name()), markers[i]->ID(), true);
            }
        } else if (kind == K::kTakeMarkerSet) {
            if (mMode == kAssetList) mMode = kLabelView;
            std::vector<MoCapCore::Label> labels;
            if (warehouse && warehouse->FindGroupByID(number)) warehouse->ListLabels(Fennick::kAssetKindMarkerSet, number, labels);
            for (const MoCapCore::Label& label : labels) addLabelRow(ToQ(label.Name()), label);
            if (labels.empty()) addHint(rows1, QStringLiteral("No markers defined for this markerset"));
        } else if (kind == K::kTakeRigidBody) {
            if (mMode == kAssetList) mMode = kLabelView;
            if (cTrackable* body = core.TrackableByID(number)) {
                for (int m = 0; m < body->TemplateCount(); ++m) {
                    const MoCapCore::UID id = body->TemplateMarker(m)->label;
                    // A template marker found in the scene is shown under the scene's name.
                    // Otherwise the row takes the name that the body formats, under the template's
                    // own ID.
                    if (MoCapCore::INode* node = scene.FindNode(id)) {
                        addRow(1, ToQ(node->Name()), node->ID(), false);
                    } else {
                        char name[32] = {};
                        body->FormatMarkerName(m, name, sizeof name);
                        addRow(1, QString::fromUtf8(name), id, false);
                    }
                }
            }
        } else {
            // Skeletons start in two columns, unlike the other kinds of a take, which start in the
            // label view.
            if (mMode == kAssetList) mMode = kTwoColumns;
            // Collected first, because the split into two reports needs the number of markers that
            // are really in the scene.
            std::vector<std::pair<QString, MoCapCore::UID>> found;
            if (SkeletonSolver::CSkeleton* skeleton = core.SkeletonByID(number)) {
                SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
                for (int m = 0; m < skeleton->trackMarkers.GetSize(); ++m) {
                    const MoCapCore::UID id =
                        MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindSkeleton, skeleton->trackMarkers[m]->id);
                    if (!scene.FindNode(id)) continue;
                    char name[128] = {};
                    skeleton->trackMarkers[m]->GetName(name, sizeof name);
                    found.emplace_back(QString::fromUtf8(name), id);
                }
            }
            // With 41 markers found, two columns give 20 rows to report 1 and 21 to report 2. In
            // the label view all of them go to report 1, and report 2 is left to the unidentified
            // markers.
            const std::size_t half = found.size() / 2;
            for (std::size_t i = 0; i < found.size(); ++i)
                addRow(mMode == kTwoColumns && i >= half ? 2 : 1, found[i].first, found[i].second, false);
        }
        break;
    }
    default:
        if (InEditMode(core)) addHint(rows1, QStringLiteral(" Make this take current to see Marker Data."));
        break;
    }
    PresentMarkerView(showsMarkerData);
}

// Second half of a rebuild: sets up the reports for the current mode, adds the unidentified
// markers in the label view and opens the editor for a label just added. It expects the mode and
// the rows of report 1 to be set already.
void CProjectPropGroup::PresentMarkerView(bool showsMarkerData) {
    cAppCore& core = mOwner->mCore;
    const bool labelView = mMode == kLabelView;
    // Captions first: a change of them resets the reports' views.
    const auto caption = [](CZelReportControl* report, const QString& text) {
        // Compared first, so that an unchanged caption causes no reset.
        if (report->Model().headerData(0, Qt::Horizontal).toString() != text)
            report->Model().SetHeaders({text, QString()});
    };
    caption(mReport1, labelView ? QStringLiteral("  Identified") : QStringLiteral("Name"));
    caption(mReport2, labelView ? QStringLiteral(" Unidentified") : QStringLiteral("Name"));
    // In the label view drags start in report 2, from the unidentified markers, and both reports
    // take drops. In the other modes neither report does either.
    mReport1->setDragEnabled(false);
    mReport1->setAcceptDrops(labelView);
    mReport1->setDragDropMode(labelView ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
    mReport2->setDragEnabled(labelView);
    mReport2->setAcceptDrops(labelView);
    mReport2->setDragDropMode(labelView ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
    mReport1->setHeaderHidden(!labelView);
    mReport2->setHeaderHidden(!labelView);
    mReport1->setColumnHidden(1, mMode == kAssetList);
    if (labelView) {
        MoCapCore::Take* take = CurrentTake(core);
        if (showsMarkerData && take) {
            MoCapCore::MarkerList markers;
            take->GetScene()->GetMarkers(markers);
            for (MoCapCore::RealMarker* marker : markers) {
                // Identified markers are left out here.
                if (IsMarkerIdentified(marker)) continue;
                auto row = std::make_unique<CProjectMarkerRecord>(core, ToQ(marker->Name()));
                row->SetID(marker->ID());
                row->SetNameEditable(true);
                mMap2[marker->ID()] = row.get();
                mReport2->Model().AddRecord(std::move(row));
            }
        }
        // An empty report 2 gets one plain row: the hint when there is marker data, or a blank one
        // when there is none.
        if (mReport2->Model().Root().ChildCount() == 0) {
            mReport2->Model().AddRecord(std::make_unique<CProjectRecord>(
                core, showsMarkerData ? QStringLiteral(" No Unidentified markers") : QString()));
        }
    }
    RefreshMarkerRows();
    Relayout();
    SyncMarkerSelection();
    // Holds the index of the label AddMarkerNamed has just made, or -1. The editor is opened last,
    // after the rows have been laid out and selected.
    if (mPendingEdit >= 0) {
        // The newest label with that index: appended last.
        const CZelReportRecord& root = mReport1->Model().Root();
        for (int i = root.ChildCount() - 1; i >= 0; --i) {
            auto* row = dynamic_cast<CProjectMarkerRecord*>(root.Child(i));
            if (row && row->Tag() == mPendingEdit) {
                const QModelIndex index = mReport1->Model().IndexOf(row, 0);
                mReport1->setCurrentIndex(index);
                mReport1->edit(index);
                break;
            }
        }
        // Cleared even if no row matched, so that a later rebuild does not open an editor unasked.
        mPendingEdit = -1;
    }
}

// The selected markers of report 1 come first, then those of report 2. RemoveMarkers works through
// them in this order.
QList<CProjectMarkerRecord*> CProjectPropGroup::SelectedMarkerRecords() const {
    QList<CProjectMarkerRecord*> records;
    for (CZelReportControl* report : {mReport1, mReport2}) {
        for (CProjectRecord* record : SelectedRows(*report)) {
            if (auto* marker = dynamic_cast<CProjectMarkerRecord*>(record)) records << marker;
        }
    }
    return records;
}

// ---- marker commands ----

void CProjectPropGroup::AddMarker() { AddMarkerNamed(QStringLiteral("Marker")); }

// Works only while a single marker set definition is selected, and does nothing otherwise. The new
// label is found again through its index, as names need not tell it apart: AddMarker passes the
// same name each time.
void CProjectPropGroup::AddMarkerNamed(const QString& name) {
    CProjectRecord* record = SingleProjectRecord();
    if (!record || record->Kind() != K::kMarkerSet) return;
    MoCapCore::LabelGroup* group = mOwner->mCore.LabelWarehouse()->FindGroupByID(CProjectRecord::IDToNumber(record->ID()));
    if (!group) return;
    // The limit counts UTF-8 bytes, not characters.
    group->AddLabel(ProjectNames::CutUtf8(name.toStdString(), ProjectNames::kMaxNameBytes));
    mPendingEdit = group->Labels().back().Index();
    // Clears the rows and fills them again, then puts the new label's row into edit mode through
    // mPendingEdit.
    RebuildMarkerView(record);
}

void CProjectPropGroup::PasteMarkerNames() {
    const QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) return;
    const QString text = clipboard->text();
    if (text.isEmpty()) return;
    PasteMarkerNamesFrom(text);
}

void CProjectPropGroup::PasteMarkerNamesFrom(const QString& text) {
    if (!mOwner) return;
    // Override cursors stack, so this must be matched by the restore at the end. The loop has no
    // early return that would skip it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string utf8 = text.left(static_cast<int>(ProjectNames::kMaxPasteBytes)).toStdString();
    for (const std::string& token : ProjectNames::SplitPastedNames(utf8)) {
        const ProjectNames::CleanedName cleaned = ProjectNames::CleanName(token);
        // A name that cannot be cleaned is reported and skipped; the names after it are still
        // added.
        if (cleaned.fatal) {
            mOwner->Message(QStringLiteral("The following pasted text cannot be converted to a valid take name and "
                                           "will be skipped : %1")
                                .arg(ToQ(cleaned.name)),
                            QStringLiteral("Paste Take"), T::kOk | T::kIconWarning);
            continue;
        }
        // Each name rebuilds the view and asks for its own editor, so after several names it is
        // the last one's row that is being edited.
        AddMarkerNamed(ToQ(cleaned.name));
    }
    QApplication::restoreOverrideCursor();
}

// Removes the selected rows, which may be labels of a marker set or markers of the current take's
// scene. Labels are looked up first, and an ID without a label is tried as a scene node.
void CProjectPropGroup::RemoveMarkers() {
    if (!mOwner) return;
    cAppCore& core = mOwner->mCore;
    MoCapCore::Take* take = CurrentTake(core);
    MoCapCore::Scene* scene = take ? take->GetScene() : nullptr;
    Fennick::LabelWarehouse* warehouse = core.LabelWarehouse();
    // Work from IDs: a removal may rebuild nothing now, but the rows must
    // not be read after the scene changed.
    std::vector<MoCapCore::UID> ids;
    for (CProjectMarkerRecord* record : SelectedMarkerRecords()) ids.push_back(record->ID());
    if (scene) scene->BeginUpdate();
    MoCapCore::UndoStack* undo = MoCapCore::UndoStack::Instance();
    // One undo group spans the loop, so the removals of one command are undone together. Both
    // brackets must be closed on every path, which is why the loop leaves with break and not with
    // return.
    undo->BeginGroup();
    for (const MoCapCore::UID& id : ids) {
        if (MoCapCore::Label* label = warehouse->FindLabelByID(id)) {
            // Outside the asset list a label is not removed. The first one met shows the message
            // and ends the loop, but markers removed before it stay removed.
            if (mMode != kAssetList) {
                mOwner->Message(QStringLiteral("This label may be shared with other takes.  To remove this label "
                                               "select the MarkerSet definition in the assets panel and remove."),
                                QStringLiteral("Remove Marker"), T::kOk | T::kIconWarning);
                break;
            }
            std::uint32_t upper = 0, lower = 0;
            // The upper number of a label's ID is the number of its group.
            MoCapCore::DecodeLegacyIDNumbers(id, upper, lower);
            if (MoCapCore::LabelGroup* group = warehouse->FindGroupByID(static_cast<int>(upper))) {
                // Copied first, because the label may not outlive its removal from the group.
                const std::string name = label->Name();
                group->RemoveLabel(name);
            }
            continue;
        }
        // Only a node that was really removed leads to the frame step below.
        if (scene && scene->RemoveNode(id)) {
            MoCapCore::TimeManager& time = *core.TimeManager();
            const int frame = time.CurrentFrame();
            // Steps one frame on and back again, from 120 to 121 to 120, so that two frame changes
            // follow the removal and the current frame ends up the same.
            time.SetCurrentFrame(frame + 1, true);
            time.SetCurrentFrame(frame, true);
        }
    }
    undo->EndGroup("Delete Marker(s)");
    if (scene) scene->EndUpdate();
    RebuildMarkerView();
    update();
}

// ---- report events ----

void CProjectPropGroup::OnMarkerPress(CZelReportControl* report, bool ctrlHeld) {
    // With Ctrl held the other report keeps its selection, so one selection can span both reports.
    // Without it the selection stays within the pressed report.
    if (ctrlHeld) return;
    CZelReportControl* other = report == mReport1 ? mReport2 : mReport1;
    other->clearSelection();
}

// A click on a row of a marker set without labels adds its first marker. The row clicked is then
// the hint, as there are no others.
void CProjectPropGroup::OnMarkerRelease() {
    CProjectRecord* record = SingleProjectRecord();
    if (!record || record->Kind() != K::kMarkerSet) return;
    MoCapCore::LabelGroup* group = mOwner->mCore.LabelWarehouse()->FindGroupByID(CProjectRecord::IDToNumber(record->ID()));
    if (group && group->Labels().empty()) AddMarker();
}

void CProjectPropGroup::OnMarkerSelectionChanged() {
    // While mSyncing is set, a change of the rows' selection is not written back to the scene.
    if (mSyncing || !mOwner) return;
    const QList<CProjectMarkerRecord*> records = SelectedMarkerRecords();
    const bool anyRow = !mReport1->selectionModel()->selectedRows().isEmpty() ||
                        !mReport2->selectionModel()->selectedRows().isEmpty();
    MoCapCore::Take* take = CurrentTake(mOwner->mCore);
    // With no row selected the scene's selection is left alone. A selected hint does count as a
    // row: it gives no marker records, so the scene's selection is cleared.
    if (!anyRow || !take || !take->GetScene()) return;
    MoCapCore::Scene& scene = *take->GetScene();
    // The scene's selection notification comes back as a flag; the rows
    // already show it. The nodes are selected themselves, so that the
    // scene tells its watchers (the graph editor shows their curves; a
    // node only put on the scene's list went unnoticed until the next
    // click cleared the selection).
    scene.ClearSelection();
    for (CProjectMarkerRecord* record : records) {
        // Rows without a node in the current take, such as labels without data, are passed over.
        if (MoCapCore::INode* node = scene.FindNode(record->ID())) node->SetSelected(true);
    }
}

void CProjectPropGroup::OnMarkerValueChanged(CProjectRecord* record, int column) {
    // The flag stops the change that ApplyMarkerRowEdit makes itself from being handled as another
    // edit by the user.
    if (mApplyingEdit || column != 0 || !record || record->Kind() != K::kMarker || !mOwner) return;
    cAppCore& core = mOwner->mCore;
    const std::string text = ProjectNames::CutUtf8(record->Caption(0).toStdString(), ProjectNames::kMaxNameBytes);
    // A scene node takes the new name before a label does; a label is renamed only when the
    // current take has no node with the ID.
    if (MoCapCore::INode* node = CurrentTakeNode(core, record->ID())) {
        if (!text.empty() && !node->SetName(text)) {
            mOwner->Message(QStringLiteral("Markers with assigned labels cannot be relabeled"),
                            QStringLiteral("Marker Label"), T::kOk | T::kIconWarning);
        }
        // The row gets the name the node now has. After an empty or refused name that is the old
        // one, so the edit is taken back on screen.
        ApplyMarkerRowEdit(record, ToQ(node->Name()));
        return;
    }
    if (MoCapCore::Label* label = core.LabelWarehouse()->FindLabelByID(record->ID())) {
        // An empty text leaves the label's name alone, and the row shows that name again.
        if (!text.empty()) label->SetName(text);
        ApplyMarkerRowEdit(record, ToQ(label->Name()));
    }
}

void CProjectPropGroup::ApplyMarkerRowEdit(CProjectRecord* record, const QString& text) {
    mApplyingEdit = true;
    record->SetCaption(0, text);
    mApplyingEdit = false;
    // Both reports are repainted, as the record may sit in either one.
    mReport1->viewport()->update();
    mReport2->viewport()->update();
}

// Returns true when the key was used; eventFilter then keeps it from the report. The commands
// check for themselves whether they apply to the current selection.
bool CProjectPropGroup::HandleMarkerKey(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_V && modifiers.testFlag(Qt::ControlModifier)) {
        PasteMarkerNames();
        return true;
    }
    if (key == Qt::Key_Delete) {
        RemoveMarkers();
        return true;
    }
    if (key == Qt::Key_Insert) {
        AddMarker();
        return true;
    }
    return false;
}

bool CProjectPropGroup::eventFilter(QObject* watched, QEvent* event) {
    // Keys typed into a report's in-place editor go to the editor: it has
    // the focus then, and its events do not pass the report.
    if (event->type() == QEvent::KeyPress && (watched == mReport1 || watched == mReport2)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (HandleMarkerKey(key->key(), key->modifiers())) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- context menu ----

void CProjectPropGroup::ShowMarkerContextMenu() {
    if (!mOwner) return;
    cAppCore& core = mOwner->mCore;
    mMenu->clear();
    const QList<CProjectRecord*> selection = mOwner->GetSelectedRecords();
    // No selection and a multiple selection both give -1, which stands for no kind.
    const int single = selection.size() == 1 ? selection.first()->Kind() : -1;
    const bool report1Shown = mReport1->isVisibleTo(this);
    // The command's number travels in the action's data.
    const auto add = [&](int id, const QString& text) {
        QAction* action = mMenu->addAction(text);
        action->setData(id);
        return action;
    };
    if (report1Shown && single == K::kMarkerSet && dynamic_cast<CProjectMarkerSetRecord*>(selection.first()))
        add(kAddMarkerCommand, QStringLiteral("Add Marker (Insert, Ctrl+V)"));
    // Report 1 goes first: report 2's selection is used when report 1 has none. The first selected
    // row alone decides what the menu offers.
    QList<CProjectRecord*> first = SelectedRows(*mReport1);
    if (first.isEmpty()) first = SelectedRows(*mReport2);
    if (!first.isEmpty() && first.first()->Kind() == K::kMarker) {
        MoCapCore::INode* node = CurrentTakeNode(core, first.first()->ID());
        const bool identified = node && IsMarkerIdentified(node);
        QAction* remove = add(kRemoveMarkerCommand, QStringLiteral("Remove Marker\tDel"));
        // Removal is open to labels in a marker set's definition and to unidentified markers of
        // the current take. An identified marker keeps the entry greyed out.
        remove->setEnabled((single == K::kMarkerSet && mMode == kAssetList) || (node && !identified));
        // The host may give no label menu. Where it does, a marker that is already identified
        // cannot be labelled from it.
        if (QMenu* labels = mOwner->mHost.AddLabelMarkerMenu(*mMenu)) {
            if (node && identified) labels->setEnabled(false);
        }
    }
    if (report1Shown && single != K::kRigidBody && single != K::kSkeleton && single != K::kMarkerSet) {
        QAction* labelView = add(kLabelViewCommand, QStringLiteral("Label View"));
        labelView->setCheckable(true);
        labelView->setChecked(mMode == kLabelView);
    }
    // With no entries there is nothing to choose, so the menu is not shown.
    if (mMenu->actions().isEmpty()) return;
    const int chosen = mOwner->mHost.RunMenu(*mMenu, QCursor::pos());
    if (chosen != 0) RunMarkerCommand(chosen);
}

// Adding and removing return at once because they rebuild the view themselves. The other commands
// fall out of the switch to the rebuild and repaint below.
void CProjectPropGroup::RunMarkerCommand(int id) {
    if (!mOwner) return;
    switch (id) {
    case kAddMarkerCommand: AddMarker(); return;
    case kRemoveMarkerCommand: RemoveMarkers(); return;
    // Switches from two columns to the label view, and from any other mode to two columns.
    case kLabelViewCommand: mMode = mMode == kTwoColumns ? kLabelView : kTwoColumns; break;
    default: {
        int asset = 0, label = 0;
        // A number that the host cannot decode into an asset and a label changes nothing.
        if (!mOwner->mHost.DecodeLabelCommand(id, &asset, &label)) return;
        mOwner->mCore.LabelSelectedMarkers(asset, label);
        break;
    }
    }
    RebuildMarkerView();
    mReport1->viewport()->update();
    mReport2->viewport()->update();
    update();
}

// ---- labelling by drag and drop ----

bool CProjectPropGroup::OnMarkerBeginDrag(const QList<CProjectRecord*>& records) {
    // Labelling by drag exists in the label view alone. A single row that is not a marker, such as
    // a hint, refuses the whole drag.
    if (mMode != kLabelView || records.isEmpty()) return false;
    for (const CProjectRecord* record : records) {
        if (record->Kind() != K::kMarker) return false;
    }
    // From here until OnMarkerDragCompleted the rows are frozen: RebuildMarkerView returns at
    // once.
    mDragging = true;
    return true;
}

// A row is a fit target if its ID belongs to a node of the current take or to a label in the
// warehouse, so a label without data can be dropped on too.
bool CProjectPropGroup::OnMarkerDragOver(const CProjectRecord* target) const {
    if (!target || !mOwner || target->Kind() != K::kMarker) return false;
    return CurrentTakeNode(mOwner->mCore, target->ID()) != nullptr ||
           mOwner->mCore.LabelWarehouse()->FindLabelByID(target->ID()) != nullptr;
}

bool CProjectPropGroup::OnMarkerDrop(CProjectRecord* target) {
    if (!target || !mOwner || !OnMarkerDragOver(target)) return false;
    cAppCore& core = mOwner->mCore;
    // IDs are collected before any labelling, so the loop does not depend on the rows. The target
    // itself is left out, since a marker cannot be merged with itself.
    std::vector<MoCapCore::UID> ids;
    for (CProjectRecord* record : SelectedRows(*mReport2)) {
        if (record != target && record->Kind() == K::kMarker) ids.push_back(record->ID());
    }
    const MoCapCore::UID targetID = target->ID();
    int passed = 0;
    MoCapCore::UndoStack* undo = MoCapCore::UndoStack::Instance();
    undo->BeginGroup();
    for (const MoCapCore::UID& id : ids) {
        // Looked up anew each time: a labelling may merge the target away.
        MoCapCore::INode* targetNode = CurrentTakeNode(core, targetID);
        // The label is looked up only when the node is missing, so the operation gets exactly one
        // of the two as its target.
        const MoCapCore::Label* label = targetNode ? nullptr : core.LabelWarehouse()->FindLabelByID(targetID);
        // Once the target is neither a node nor a label, the remaining markers have nothing to go
        // to.
        if (!targetNode && !label) break;
        if (core.QueueLabelOperation(id, label, targetNode)) ++passed;
    }
    undo->EndGroup("Label Marker(s)");
    // One accepted marker is enough: with 2 of 3 queued the drop counts as done, and with none it
    // is refused.
    return passed > 0;
}

// Lets RebuildMarkerView work again.
void CProjectPropGroup::OnMarkerDragCompleted() { mDragging = false; }

// The caller takes ownership; startDrag hands the data to the QDrag.
QMimeData* CProjectPropGroup::MakeMarkerDragData() const {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kMarkerDragMimeType), QByteArray::number(mDragToken));
    return mime;
}

bool CProjectPropGroup::IsOwnMarkerDrag(const QMimeData* mime) const {
    // Data without this format reads as an empty array, which cannot equal the text of a number,
    // so foreign drags fail the test.
    return mime && mime->data(QString::fromLatin1(kMarkerDragMimeType)) == QByteArray::number(mDragToken);
}
