// Drag and drop inside the project report: assets onto the current take,
// takes between sessions. The drag carries the records' kinds and IDs under
// the panel's own format and token; drops of anything else are refused.

#include "ui/panes/CProjectPanel.h"

#include "app/core/cAppCore.h"
#include "app/takes/LabelWarehouse.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/ProjectDragData.h"

#include <QMimeData>

#include <vector>

namespace {

namespace K = ProjectKind;
namespace T = MessageBoxType;

// Carries rows of the project report through a drag and drop. At the start the dragged rows are
// checked and the selection is saved; their kinds and IDs then travel as mime data and are
// resolved back to live records by lookup. The drop branches on the first record's kind: assets
// are added to the current take under the frame lock, takes are moved one after another. The drop
// only sets flags, and the tree is rebuilt once the report says the drop is complete.
bool IsAssetKind(int kind) { return kind == K::kRigidBody || kind == K::kSkeleton || kind == K::kMarkerSet; }

}  // namespace

// Only kind and ID are written, no pointers, so the payload stays valid if the report's rows are
// replaced during the drag. The object is created without a parent and passes to the caller.
QMimeData* CProjectPanel::MakeDragData(const QList<CProjectRecord*>& records) const {
    std::vector<ProjectDragData::Record> dragged;
    for (CProjectRecord* record : records)
        dragged.push_back({qint32(record->Kind()), qint64(record->ID().high), qint64(record->ID().low)});
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kDragMimeType), ProjectDragData::Write(mDragToken, dragged));
    return mime;
}

// Gives the records in dragged order, without duplicates. A missing format or a payload that Read
// rejects for this panel's token gives an empty list, which the callers treat as a refusal.
QList<CProjectRecord*> CProjectPanel::RecordsInDrag(const QMimeData* mime) const {
    QList<CProjectRecord*> records;
    if (!mime || !mime->hasFormat(QString::fromLatin1(kDragMimeType))) return records;
    std::vector<ProjectDragData::Record> dragged;
    if (!ProjectDragData::Read(mime->data(QString::fromLatin1(kDragMimeType)), mDragToken, &dragged)) return {};
    for (const ProjectDragData::Record& entry : dragged) {
        // The ID is rebuilt from the same two halves that MakeDragData stored. A zero ID matches
        // no record, so rows without an identity cannot be mistaken for one another, and a row
        // that has since vanished simply drops out.
        const MoCapCore::UID id(entry.high, entry.low);
        CProjectRecord* record = FirstRecordWhere(
            [&](CProjectRecord& r) { return r.Kind() == entry.kind && r.ID() == id && !id.IsZero(); });
        if (record && !records.contains(record)) records.append(record);
    }
    return records;
}

bool CProjectPanel::OnReportBeginDrag(const QList<CProjectRecord*>& records) {
    // Nothing may be dragged while the panel is busy. Below, a single row that is neither an asset
    // nor a take refuses the whole drag.
    if (IsBusy() || records.isEmpty()) return false;
    bool assetDrag = false;
    for (CProjectRecord* record : records) {
        const int kind = record->Kind();
        if (!IsAssetKind(kind) && kind != K::kTake) return false;
        assetDrag = IsAssetKind(kind);
    }
    // Assets are added to a take (a copy), takes are moved: the report shows
    // the drop of each its own way.
    mReport->SetAssetDragMode(assetDrag);
    SaveSelection();
    mKeepSavedSelection = true;
    return true;
}

bool CProjectPanel::OnReportDragOver(const QMimeData* mime) const { return !RecordsInDrag(mime).isEmpty(); }

bool CProjectPanel::OnReportDrop(const QList<CProjectRecord*>& records, CProjectRecord* target) {
    // Cleared on each drop, because OnReportDropCompleted reads it later and a value left from an
    // earlier drop would trigger a needless rebuild.
    mAssetsDropped = false;
    mKeepSavedSelection = true;
    if (records.isEmpty() || records.first()->Kind() == K::kMarker || !target) return false;
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    MoCapCore::Take* current = manager.CurrentTake();
    const int firstKind = records.first()->Kind();
    if (IsAssetKind(firstKind)) {
        void* object = target->Object();
        if (!object) return false;
        // The target row qualifies only if its object is the current take itself. As object is not
        // null here, getting past this test also proves that current is not null, which the code
        // below relies on.
        if (object != current) {
            Message(QStringLiteral("Assets may only be added to the currently active take"),
                    QStringLiteral("Add Asset to Take"), T::kOk | T::kIconInformation);
            return false;
        }
        // Marker sets are exempt: they may still be added to a take that already has marker data.
        if (firstKind != K::kMarkerSet &&
            mCore.ReadTakeSteady(current, [current] { return current->HasMarkerData(); })) {
            Message(QStringLiteral("Cannot add skeleton or rigid body assets to an already trajectorized take."),
                    QStringLiteral("Add Asset to Take"), T::kOk | T::kIconInformation);
            return false;
        }
        // The take's notifications may rebuild the report: rows are read first.
        std::vector<std::pair<int, void*>> assets;
        for (CProjectRecord* record : records) assets.emplace_back(record->Kind(), record->Object());
        const QString targetCaption = target->Caption(CProjectRecord::kName);
        {
            // The frame thread reads the current take's asset lists.
            mCore.LockFrameProcessing();
            for (const auto& [kind, object] : assets) {
                if (!object) continue;
                if (kind == K::kSkeleton) {
                    auto* skeleton = static_cast<SkeletonSolver::CSkeleton*>(object);
                    current->AddSkeleton(skeleton);
                    skeleton->enabled = true;
                    mAssetsDropped = true;
                } else if (kind == K::kRigidBody) {
                    auto* body = static_cast<cTrackable*>(object);
                    current->AddRigidBody(body);
                    // This is a local copy, so the switch takes effect only through SetSettings.
                    TrackableSettings settings = body->Settings();
                    settings.enabled = true;
                    body->SetSettings(settings);
                    mAssetsDropped = true;
                } else if (kind == K::kMarkerSet) {
                    auto* group = static_cast<MoCapCore::LabelGroup*>(object);
                    current->AddMarkerSet(group);
                    mCore.SetAssetActive(Fennick::kAssetKindMarkerSet, group->GroupNumber(), true);
                    mAssetsDropped = true;
                }
                mExpandList << targetCaption;
            }
            mCore.UnlockFrameProcessing();
        }
        return mAssetsDropped;
    }
    // Takes: into the target session (appended) or after the target take.
    MoCapCore::UID sessionID;
    MoCapCore::UID afterID;
    if (target->Kind() == K::kSession) {
        MoCapCore::Session* session = static_cast<CProjectSessionRecord*>(target)->GetSession();
        if (!session) return false;
        sessionID = session->ID();
        // In an empty session afterID keeps its default value, as there is no take to follow.
        if (!session->Takes().empty()) afterID = session->Takes().back()->ID();
    } else if (target->Kind() == K::kTake) {
        MoCapCore::Take* after = static_cast<CProjectTakeRecord*>(target)->GetTake();
        if (!after) return false;
        sessionID = after->SessionID();
        afterID = after->ID();
    } else {
        return false;
    }
    // The loop below works from IDs and looks each take up again, so it needs no record once the
    // moving starts.
    std::vector<MoCapCore::UID> ids;
    for (CProjectRecord* record : records) {
        if (record->Kind() == K::kTake) ids.push_back(record->ID());
    }
    bool lastMoved = false;
    for (const MoCapCore::UID& id : ids) {
        MoCapCore::Take* take = manager.FindTakeByID(id);
        if (!take) continue;
        // The active take is reported and skipped, and the others still move. afterID is left
        // alone, so the next take follows the last one placed.
        if (take == manager.CurrentTake()) {
            Message(QStringLiteral("Unable to move take.  Active takes may not be moved."), QStringLiteral("Move Take"),
                    T::kOk | T::kIconInformation);
            continue;
        }
        // A take cannot be placed after itself.
        if (id == afterID) continue;
        lastMoved = manager.MoveTake(id, sessionID, afterID);
        if (!lastMoved) {
            Message(QStringLiteral("Unable to move take.  Please confirm take file and folder permissions are correct and "
                                   "the take file does not already exist in target folder."),
                    QStringLiteral("Move Take"), T::kOk | T::kIconInformation);
        } else {
            // Each moved take becomes the anchor for the next, which keeps the dragged order.
            // Dropping A and C on B moves A after B, then C after A, giving B, A, C.
            afterID = id;
        }
    }
    // The rebuild waits for OnReportDropCompleted, so the rows are not replaced while the drop is
    // still being handled.
    mRebuildPending = true;
    return mAssetsDropped || lastMoved;
}

void CProjectPanel::OnReportDropCompleted(bool dropped) {
    // A refused drop keeps the selection saved at the drag's start for the
    // next rebuild, as an accepted one does.
    if (!dropped) return;
    mKeepSavedSelection = true;
    if (mAssetsDropped || mRebuildPending) RebuildProjectTree();
}
