// The property pages of the project panel's lower pane: one page for the
// record selected in the project report.

#include "ui/panes/CProjectPanel.h"
#include "ui/panes/ProjectPaneCore.h"

#include "app/core/cAppCore.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "ui/panes/CProjectPropGroup.h"
#include "ui/panes/ProjectNames.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"
#include "ui/widgets/CZelTabView.h"

#include <climits>
#include <cmath>
#include <utility>

namespace {

namespace K = ProjectKind;
using Item = CZelPropertyGridItem;

using ProjectPaneCore::ToQ;

// strnlen stops at the field's size, so a field filled to its last byte with no terminator is not
// read past its end.
QString FieldText(const char* field, std::size_t size) { return QString::fromUtf8(field, static_cast<int>(strnlen(field, size))); }

using ProjectPaneCore::InEditMode;

}  // namespace

// Picks the page by the kind of the selected record. A project asset and its counterpart in a take
// share one method, which looks at Kind() again to tell them apart. No selection, or a kind
// without a case, gives the project page.
void CProjectPanel::UpdatePropertyPage() {
    if (!mPropGroup || !mPropGroup->Grid() || mRebuildPending) return;
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    // With several records selected the last page stays up, items and ids included. An edit made
    // there goes through OnPropertyValueChanged, which applies a name or comment to all the
    // selected skeletons.
    if (selected.size() > 1) return;
    CProjectRecord* record = selected.isEmpty() ? nullptr : selected.first();
    // -1 stands for an empty selection and matches no case, so it ends in the default branch.
    switch (record ? record->Kind() : -1) {
    case K::kSession: ShowSessionPage(record); break;
    case K::kRigidBody:
    case K::kTakeRigidBody: ShowRigidBodyPage(record); break;
    case K::kSkeleton:
    case K::kTakeSkeleton: ShowSkeletonPage(record); break;
    case K::kTake: ShowTakePage(record); break;
    case K::kMarkerSet:
    case K::kTakeMarkerSet: ShowMarkerSetPage(record); break;
    default: ShowProjectPage(); break;
    }
}

// The second argument of ShowPages is true for the pages that fill the grid. The third is the
// caption for the marker view, empty for pages that do not call RebuildMarkerView.
void CProjectPanel::ShowProjectPage() {
    const std::string path = mHost.ProjectFilePath();
    mPropGroup->ShowPages(QStringLiteral("Project : %1").arg(path.empty() ? QStringLiteral("None") : ToQ(path)), true,
                          QString());
    // The scope is held by a local object, so the refill lasts until the method returns, on every
    // path out of it.
    CZelPropertyGrid::RefillScope refill(*mPropGroup->Grid());
    mPropGroup->Grid()->RemoveAll();
    // The map is keyed by item pointer and has to be emptied together with the grid. A leftover
    // entry could otherwise give a new item at a reused address the id of an old one.
    mGridItemIds.clear();
    mPropGroup->Grid()->AddCategory(QStringLiteral("Category1"));
}

void CProjectPanel::ShowSessionPage(CProjectRecord* record) {
    // The cast is unchecked and relies on UpdatePropertyPage calling this method for kSession
    // records only.
    MoCapCore::Session* session = static_cast<CProjectSessionRecord*>(record)->GetSession();
    if (!session) return;
    mPropGroup->ShowPages(QStringLiteral("Session : %1").arg(record->Caption(0)), true, QString());
    CZelPropertyGrid& grid = *mPropGroup->Grid();
    CZelPropertyGrid::RefillScope refill(grid);
    grid.RemoveAll();
    mGridItemIds.clear();
    Item* category = grid.AddCategory(QStringLiteral("Category1"));
    Item* path = grid.AddItem(Item::Kind::Text, QStringLiteral("Path"), category);
    path->SetValueText(ToQ(MoCapCore::ToSystemPath(session->FolderPath().DirectoryString())));
    path->SetReadOnly(true);
    grid.SetItemExpanded(category, true);
}

void CProjectPanel::ShowTakePage(CProjectRecord* record) {
    mPropGroup->ShowPages(QStringLiteral("Take : %1").arg(record->Caption(0)), true, QStringLiteral("Marker Data"));
    MoCapCore::Take* take = static_cast<CProjectTakeRecord*>(record)->GetTake();
    if (!take) {
        // A record without a take keeps its title but loses the marker caption set just above, and
        // the grid is left untouched.
        mPropGroup->ShowPages(QStringLiteral("Take : %1").arg(record->Caption(0)), true, QString());
        return;
    }
    CZelPropertyGrid& grid = *mPropGroup->Grid();
    CZelPropertyGrid::RefillScope refill(grid);
    grid.RemoveAll();
    mGridItemIds.clear();
    Item* category = grid.AddCategory(QStringLiteral("Category1"));
    const auto add = [&](const QString& caption, const QString& value) {
        Item* item = grid.AddItem(Item::Kind::Text, caption, category);
        item->SetValueText(value);
        item->SetReadOnly(true);
    };
    add(QStringLiteral("Name"), ToQ(take->Name()));
    add(QStringLiteral("File"), ToQ(MoCapCore::ToSystemPath(take->FilePath().FullPath())));
    QStringList assets;
    for (int i = 0; i < take->RigidBodyCount(); ++i) assets << ToQ(take->RigidBodyName(i));
    for (int i = 0; i < take->SkeletonCount(); ++i) assets << ToQ(take->SkeletonName(i));
    add(QStringLiteral("Assets"), assets.join(QStringLiteral(", ")));
    // Both ranges are fetched in one callback, so time and frames come from the same read of the
    // take instead of two separate ones.
    const auto [times, frames] = mCore.ReadTakeSteady(take, [take] {
        return std::make_pair(take->TimeRange(), take->FrameRange());
    });
    // An empty time range shows "--" and a duration of 0.00 secs. A range from 1.5 to 4 shows
    // "1.50 - 4.00" and 2.50 secs.
    const bool emptyTime = times.IsEmpty();
    add(QStringLiteral("Time Range"), emptyTime ? QStringLiteral("--")
                                                : QString::asprintf("%3.2f - %3.2f", times.Start, times.End));
    add(QStringLiteral("Duration"), QString::asprintf("%3.2f secs", emptyTime ? 0.0 : times.End - times.Start));
    // Both ends count, so frames 10 to 19 make 10. The cast comes before the subtraction, which
    // keeps a range that spans nearly all of int from overflowing; the result is then capped at
    // INT_MAX for display.
    const long long count = frames.IsEmpty() ? 0 : static_cast<long long>(frames.last) - frames.first + 1;
    add(QStringLiteral("Frames"), QString::number(std::min<long long>(count, INT_MAX)));
    grid.SetItemExpanded(category, true);
    if (InEditMode(mCore)) mPropGroup->Tabs()->setCurrentIndex(1);
    mPropGroup->RebuildMarkerView(record);
}

// The grid is not refilled here, so its items and mGridItemIds stay as the previous page left
// them.
void CProjectPanel::ShowMarkerSetPage(CProjectRecord* record) {
    mPropGroup->ShowPages(QStringLiteral("MarkerSet : %1").arg(record->Caption(0)), false,
                          record->Kind() == K::kMarkerSet ? QStringLiteral("Marker Set") : QStringLiteral("Marker Data"));
    mPropGroup->RebuildMarkerView(record);
}

void CProjectPanel::ShowRigidBodyPage(CProjectRecord* record) {
    // The kind decides both the title and the marker caption: "Marker Data" for a body in a take,
    // "Marker Set" for a project asset.
    const bool ofTake = record->Kind() == K::kTakeRigidBody;
    mPropGroup->ShowPages((ofTake ? QStringLiteral("Take Rigid Body : %1") : QStringLiteral("Rigid Body : %1")).arg(record->Caption(0)),
                          false, ofTake ? QStringLiteral("Marker Data") : QStringLiteral("Marker Set"));
    mPropGroup->RebuildMarkerView(record);
}

void CProjectPanel::ShowSkeletonPage(CProjectRecord* record) {
    const bool ofTake = record->Kind() == K::kTakeSkeleton;
    const QString caption =
        (ofTake ? QStringLiteral("Take Skeleton : %1") : QStringLiteral("Skeleton : %1")).arg(record->Caption(0));
    // A skeleton in a take gets the marker view alone. The editable rows below are built only for
    // the project's own skeleton.
    if (ofTake) {
        mPropGroup->ShowPages(caption, false, QStringLiteral("Marker Data"));
        mPropGroup->RebuildMarkerView(record);
        return;
    }
    mPropGroup->ShowPages(caption, true, QStringLiteral("Marker Set"));
    mPropGroup->Tabs()->setCurrentIndex(1);
    CZelPropertyGrid& grid = *mPropGroup->Grid();
    CZelPropertyGrid::RefillScope refill(grid);
    grid.RemoveAll();
    mGridItemIds.clear();
    Item* category = grid.AddCategory(QStringLiteral("Category1"));
    // The lookup can yield null. Name and Comment are then left out, while the solver options
    // still appear because they do not depend on the skeleton.
    SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonByID(CProjectRecord::IDToNumber(record->ID()));
    // Each item is entered in mGridItemIds, which is how OnPropertyValueChanged recognises it
    // later. Id 0 means the same there as having no entry.
    const auto add = [&](Item::Kind kind, const QString& text, int id) {
        Item* item = grid.AddItem(kind, text, category);
        mGridItemIds[item] = id;
        return item;
    };
    if (skeleton) {
        add(Item::Kind::Text, QStringLiteral("Name"), kSkeletonNameItem)
            ->SetValueText(FieldText(skeleton->name, sizeof skeleton->name));
        add(Item::Kind::Text, QStringLiteral("Comment"), kSkeletonCommentItem)
            ->SetValueText(FieldText(skeleton->comment, sizeof skeleton->comment));
    }
    if (SkeletonSolver::CSkeletonSolver* solver = mCore.SkeletonSolver()) {
        // These settings belong to the solver, so the rows show the same values whichever skeleton
        // is selected.
        const SkeletonSolver::SolverSettings& s = solver->settings;
        Item* heading = add(Item::Kind::Text, QStringLiteral("Global Tracking Options"), 0);
        heading->SetReadOnly(true);
        const auto check = [&](const char* text, int id, bool value) {
            add(Item::Kind::Check, QString::fromLatin1(text), id)->SetChecked(value);
        };
        // Shows whole numbers only, cutting the fraction toward zero: a ratio of 0.375 is passed
        // in as 37.5 and appears as 37.
        const auto number = [&](const char* text, int id, double value, bool readOnly) {
            Item* item = add(Item::Kind::Number, QString::fromLatin1(text), id);
            item->SetNumberFormat(QStringLiteral("%d"));
            item->SetNumber(std::trunc(value));
            item->SetReadOnly(readOnly);
        };
        // The ids given to these check boxes must match the cases in OnPropertyValueChanged. An id
        // without a case there leaves the box clickable but its change is dropped.
        check("Trajectorization Method 1", 1128, s.TrajectorizationMethod1);
        check("Trajectorization Method 2", 1129, s.TrajectorizationMethod2);
        check("Trajectorization Method 3", 1130, s.TrajectorizationMethod3);
        check("Marker Distance", 1131, s.MarkerDistance);
        check("Marker Distance Reverse", 1132, s.MarkerDistanceReverse);
        check("Fill Missing Markers", 1133, s.FillMissingMarkers);
        check("Find Full Markers", 1134, s.FindFullMarkers);
        check("Find T Pose Markers", 1135, s.FindTPoseMarkers);
        // The setting is held in seconds and shown in milliseconds, so 0.25 appears as 250.
        // OnPropertyValueChanged applies the inverse factor.
        number("Find T Pose Interval(msec)", kTPoseIntervalItem, s.FindTPoseInterval * 1000.0, false);
        // Items without an identifier are shown read-only: their changes do
        // not reach the solver.
        if (skeleton && SkeletonSolver::CSkeleton::HasFingers(skeleton->typeCode)) {
            Item* fix = add(Item::Kind::Check, QStringLiteral("Fix Swapped Finger Markers"), 0);
            fix->SetChecked(s.FixSwappedFingerMarkers);
            fix->SetReadOnly(true);
            number("Fix Swapped Finger Interval(msec)", 0, s.FixSwappedFingerInterval * 1000.0, true);
            // The setting is a squared distance, so the root is taken before scaling to
            // centimetres: 0.0625 gives 0.25 and then 25.
            number("Fix Swapped Finger Distance(cm)", 0, std::sqrt(s.FixSwappedFingerDistanceSquared) * 100.0, true);
        }
        number("Marker Group Gap(cm)", 0, s.MarkerGroupGap * 100.0, true);
        Item* ratio = add(Item::Kind::Check, QStringLiteral("Reset By Tracked Bone Ratio"), 0);
        ratio->SetChecked(s.ResetByTrackedBoneRatio);
        ratio->SetReadOnly(true);
        number("Reset Bone Ratio(%)", 0, s.ResetBoneRatio * 100.0, true);
        Item* history = add(Item::Kind::Check, QStringLiteral("Reset By Failed Tracking History"), 0);
        history->SetChecked(s.ResetByFailedTrackingHistory);
        history->SetReadOnly(true);
        number("Reset Failed Tracking Frames", 0, s.ResetFailedTrackingFrames, true);
        check("Filter Markers By Diameter", 1230, s.FilterMarkersByDiameter);
    }
    grid.SetItemExpanded(category, true);
    mPropGroup->RebuildMarkerView(record);
}

// Carries an edited row back to the data. The id recorded when the page was built selects the
// target: name and comment go to the selected skeletons, the rest to the solver's settings.
void CProjectPanel::OnPropertyValueChanged(CZelPropertyGridItem* item) {
    if (!item) return;
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    // With nothing selected there is no target for the edit, so the typed text is cleared.
    if (selected.isEmpty()) {
        item->SetValueText(QString());
        return;
    }
    const auto found = mGridItemIds.find(item);
    const int id = found == mGridItemIds.end() ? 0 : found->second;
    if (id == kSkeletonNameItem || id == kSkeletonCommentItem) {
        bool renamed = false;
        for (CProjectRecord* record : selected) {
            // This test also makes the cast below valid. Skeletons inside takes are of another
            // kind and are passed over.
            if (record->Kind() != K::kSkeleton) continue;
            SkeletonSolver::CSkeleton* skeleton = static_cast<CProjectSkeletonRecord*>(record)->Skeleton();
            if (!skeleton) continue;
            const std::string text = item->ValueText().toStdString();
            if (id == kSkeletonNameItem) {
                // The limit is in bytes, not characters, so a name with multibyte characters holds
                // fewer of them.
                skeleton->SetName(ProjectNames::CutUtf8(text, ProjectNames::kSkeletonNameBytes).c_str());
                // The caption is read back from the skeleton instead of the typed text, so the
                // record shows the name as it was stored after cutting.
                record->SetCaption(CProjectRecord::kName, FieldText(skeleton->name, sizeof skeleton->name));
                renamed = true;
            } else {
                skeleton->SetComment(ProjectNames::CutUtf8(text, ProjectNames::kSkeletonCommentBytes).c_str());
            }
        }
        // The rebuild waits until the loop is done, since the loop still uses the record pointers
        // in the selection. A changed comment needs no rebuild.
        if (renamed) RebuildProjectTree();
        return;
    }
    SkeletonSolver::CSkeletonSolver* solver = mCore.SkeletonSolver();
    if (!solver) return;
    // A reference, so the assignments below change the solver's own settings at once.
    SkeletonSolver::SolverSettings& s = solver->settings;
    if (item->GetKind() == Item::Kind::Check) {
        const bool on = item->Checked();
        switch (id) {
        case 1128: s.TrajectorizationMethod1 = on; break;
        case 1129: s.TrajectorizationMethod2 = on; break;
        case 1130: s.TrajectorizationMethod3 = on; break;
        case 1131: s.MarkerDistance = on; break;
        case 1132: s.MarkerDistanceReverse = on; break;
        case 1133: s.FillMissingMarkers = on; break;
        case 1134: s.FindFullMarkers = on; break;
        case 1135: s.FindTPoseMarkers = on; break;
        case 1230: s.FilterMarkersByDiameter = on; break;
        // Id 0 and ids without a case change nothing.
        default: break;
        }
    } else if (id == kTPoseIntervalItem && item->GetKind() == Item::Kind::Number) {
        // Back from milliseconds to seconds: 250 is stored as 0.25.
        s.FindTPoseInterval = static_cast<float>(item->Number() * 0.001);
    }
}
