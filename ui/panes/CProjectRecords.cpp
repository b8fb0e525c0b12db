/*
 * Supplies the rows of the project tree and of the marker lists with their icons, check marks,
 * colors, fonts and tooltips. A record holds an ID and looks its object up again on each call of
 * Object or a typed getter, so callers have to check for null. Update reads the object's state
 * into members such as mImages, mTips and mChecked, and Data answers the view from them. The icons
 * of sessions and takes are the exception: Data works them out at each draw, so they follow a
 * change of the current session or take without an Update.
 */
#include "ui/panes/CProjectRecords.h"

#include "app/core/cAppCore.h"
#include "app/takes/LabelWarehouse.h"
#include "mocapcore/Channel.h"
#include "mocapcore/INode.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"
#include "ui/panes/ProjectPaneCore.h"

#include <QPainter>

namespace {

// Loads a strip on first use and keeps it for the life of the program. A failed load is kept too,
// as a null image, and is not tried again. The reference points into the hash and may not survive
// a later insertion, so use it at once, as Cut does.
const QImage& Strip(const QString& path) {
    static QHash<QString, QImage> strips;
    auto it = strips.find(path);
    if (it == strips.end()) it = strips.insert(path, QImage(path));
    return *it;
}

// Cells lie side by side from the left: index 2 at width 26 covers x 52 to 77 and needs a strip at
// least 78 wide. An index outside the strip, or a strip that did not load, gives a null pixmap.
QPixmap Cut(const QString& path, int width, int index) {
    const QImage& strip = Strip(path);
    if (index < 0 || strip.isNull() || (index + 1) * width > strip.width()) return {};
    return QPixmap::fromImage(strip.copy(index * width, 0, width, strip.height()));
}

QFont RecordFont(int points) {
    QFont font(QStringLiteral("Segoe UI"));
    // Without an exact match Qt would substitute a font of its own choice, so Arial is named
    // instead.
    if (!QFontInfo(font).exactMatch()) font = QFont(QStringLiteral("Arial"));
    font.setPointSize(points);
    font.setWeight(QFont::Normal);
    return font;
}

MoCapCore::TakeManager& Takes(cAppCore& core) { return *core.TakeManager(); }

}  // namespace

namespace ProjectLook {

QPixmap ProjectImage(int index) { return Cut(QStringLiteral(":/panes/234.png"), 26, index); }
QPixmap MarkerImage(int index) { return Cut(QStringLiteral(":/panes/267.png"), 16, index); }

}  // namespace ProjectLook

// ---- base ----

CProjectRecord::CProjectRecord(cAppCore& core, const QString& caption)
    : CProjectRecord(core, ProjectKind::kText, 0, caption) {}

CProjectRecord::CProjectRecord(cAppCore& core, int kind, int indent, const QString& caption)
    : CProjectBaseRecord(QVector<QString>(kColumnCount)), mCore(core), mKind(kind), mIndent(indent) {
    SetCaption(kName, caption);
}

CProjectRecord::~CProjectRecord() = default;

// A legacy ID yields the value stored in it; for others the low 32 bits of id.low are read as a
// signed number, so 0x100000005 becomes 5 and 0xFFFFFFFF becomes -1. IDs that differ only in the
// dropped bits share a number.
int CProjectRecord::IDToNumber(const MoCapCore::UID& id) {
    if (MoCapCore::IsLegacyID(id)) return MoCapCore::LegacyIDValue(id);
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(id.low) & 0xFFFFFFFFu);
}

// Marker set rows override this, because their numbers turn into legacy IDs.
MoCapCore::UID CProjectRecord::NumberToID(int number) const { return MoCapCore::UID(0, number); }

// A lock outweighs mNameEditable, and the base class can still refuse.
bool CProjectRecord::IsEditable(int column) const {
    return column == kName && mNameEditable && !mLocked && CZelReportRecord::IsEditable(column);
}

// The indent is painted into the icon as transparent pixels on its left: indent 20 and an icon 26
// wide make a pixmap 46 wide. A missing icon is returned as null, without padding.
QPixmap CProjectRecord::IndentedImage(int image) const {
    const QPixmap icon = ProjectLook::ProjectImage(image);
    if (icon.isNull()) return icon;
    QPixmap padded(mIndent + icon.width(), icon.height());
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.drawPixmap(mIndent, 0, icon);
    return padded;
}

QVariant CProjectRecord::Data(int column, int role) const {
    // Keeps the indexing of mTips and mImages below within bounds.
    if (column < 0 || column >= kColumnCount) return {};
    switch (role) {
    case Qt::ForegroundRole: return TextColor(column);
    case Qt::FontRole: return CellFont(column);
    // An invalid variant, unlike an empty string, tells the view that there is no tooltip.
    case Qt::ToolTipRole: return mTips[column].isEmpty() ? QVariant() : QVariant(mTips[column]);
    case Qt::DecorationRole:
        // A negative number means that the cell has no icon.
        if (mImages[column] < 0) return {};
        return column == kName ? IndentedImage(mImages[column]) : ProjectLook::ProjectImage(mImages[column]);
    default: return {};
    }
}

QColor CProjectRecord::TextColor(int) const {
    if (!mNameEditable || mLocked) return QColor::fromRgb(ProjectLook::kNotEditableText);
    return QColor::fromRgb(ProjectLook::kNormalText);
}

QFont CProjectRecord::CellFont(int) const { return RecordFont(9); }

int CProjectRecord::NameOffset() const { return mIndent - 8; }

// ---- groups and sessions ----

CProjectGroupRecord::CProjectGroupRecord(cAppCore& core, int kind, const QString& caption)
    : CProjectGroupRecord(core, kind, 20, caption) {}

CProjectGroupRecord::CProjectGroupRecord(cAppCore& core, int kind, int indent, const QString& caption)
    : CProjectRecord(core, kind, indent, caption) {}

// The two headings, assets and takes, have a color of their own, whether or not they can be
// edited; other kinds follow the base rule.
QColor CProjectGroupRecord::TextColor(int column) const {
    if (mKind == ProjectKind::kAssetsGroup || mKind == ProjectKind::kTakesGroup) {
        return QColor::fromRgb(ProjectLook::kGroupText);
    }
    return CProjectRecord::TextColor(column);
}

QFont CProjectGroupRecord::CellFont(int column) const {
    if (mKind == ProjectKind::kAssetsGroup || mKind == ProjectKind::kTakesGroup) return RecordFont(10);
    return CProjectRecord::CellFont(column);
}

// A session, with indent 10, gets 15; a group with the default indent of 20 gets 12.
int CProjectGroupRecord::NameOffset() const {
    return mKind == ProjectKind::kSession ? mIndent + 5 : mIndent - 8;
}

CProjectSessionRecord::CProjectSessionRecord(cAppCore& core, const QString& caption)
    : CProjectGroupRecord(core, ProjectKind::kSession, 10, caption) {
    mImages[kName] = ProjectLook::kFolder;
}

void* CProjectSessionRecord::Object() const { return GetSession(); }

MoCapCore::Session* CProjectSessionRecord::GetSession() const { return Takes(mCore).FindSessionByID(mID); }

// A session that can't be found counts as not current. The null test comes first, so that a
// missing session does not match a missing current session.
int CProjectSessionRecord::StateImage() const {
    MoCapCore::Session* session = GetSession();
    return session && session == Takes(mCore).CurrentSession() ? ProjectLook::kFolderCurrent
                                                               : ProjectLook::kFolderDark;
}

void CProjectSessionRecord::Update() { mImages[kName] = StateImage(); }

QVariant CProjectSessionRecord::Data(int column, int role) const {
    // The state button follows the current session on every draw.
    if (role == Qt::DecorationRole && column == kName) return IndentedImage(StateImage());
    return CProjectRecord::Data(column, role);
}

QColor CProjectSessionRecord::TextColor(int column) const {
    MoCapCore::Session* session = GetSession();
    if (column == kName && session && session == Takes(mCore).CurrentSession()) {
        return QColor::fromRgb(ProjectLook::kCurrentText);
    }
    return CProjectRecord::TextColor(column);
}

QFont CProjectSessionRecord::CellFont(int column) const { return CProjectRecord::CellFont(column); }

// ---- assets of the project ----

CProjectAssetRecord::CProjectAssetRecord(cAppCore& core, int kind, int image, const QString& caption)
    : CProjectRecord(core, kind, 20, caption), mAssetImage(image) {
    mImages[kName] = image;
    mTips[kName] = QStringLiteral("Toggle tracking");
}

// True in edit mode. The Update methods below then take the check mark from the current take and
// not from the live asset.
bool CProjectAssetRecord::Playback() const { return ProjectPaneCore::InEditMode(mCore); }

QVariant CProjectAssetRecord::Data(int column, int role) const {
    if (column == kName && role == Qt::CheckStateRole) return mChecked ? Qt::Checked : Qt::Unchecked;
    return CProjectRecord::Data(column, role);
}

// Changes the stored mark alone and leaves the asset itself untouched, so the next Update that
// finds the asset replaces the mark with the asset's own state. False means refused: another
// column, or a locked row.
bool CProjectAssetRecord::SetCheckState(int column, bool checked) {
    if (column != kName || mLocked) return false;
    mChecked = checked;
    return true;
}

// For the name the lock alone decides; unlike in the base rule, mNameEditable has no say.
QColor CProjectAssetRecord::TextColor(int column) const {
    if (column == kName) {
        return QColor::fromRgb(mLocked ? ProjectLook::kNotEditableText : ProjectLook::kNormalText);
    }
    return CProjectRecord::TextColor(column);
}

CProjectTrackableRecord::CProjectTrackableRecord(cAppCore& core, const QString& caption)
    : CProjectAssetRecord(core, ProjectKind::kRigidBody, ProjectLook::kRigidBodyImage, caption) {}

void* CProjectTrackableRecord::Object() const { return Trackable(); }

cTrackable* CProjectTrackableRecord::Trackable() const { return mCore.TrackableByID(IDToNumber(mID)); }

// In edit mode the row is ticked if the current take lists the body, and locked if it does not.
// Without a current take the loop doesn't run, so the row ends up unticked and locked. Otherwise
// the tick follows the body's enabled setting. When the body can't be found, the row keeps its
// last state.
void CProjectTrackableRecord::Update() {
    cTrackable* body = Trackable();
    if (!body) return;
    if (Playback()) {
        MoCapCore::Take* take = Takes(mCore).CurrentTake();
        bool listed = false;
        for (int i = 0; take && i < take->RigidBodyCount(); ++i) {
            listed = listed || take->RigidBodyID(i) == MoCapCore::UID(0, body->ID());
        }
        mChecked = listed;
        if (!listed) mLocked = true;
    } else {
        mChecked = body->Settings().enabled;
    }
}

CProjectSkeletonRecord::CProjectSkeletonRecord(cAppCore& core, const QString& caption)
    : CProjectAssetRecord(core, ProjectKind::kSkeleton, ProjectLook::kSkeletonImage, caption) {}

void* CProjectSkeletonRecord::Object() const { return Skeleton(); }

SkeletonSolver::CSkeleton* CProjectSkeletonRecord::Skeleton() const { return mCore.SkeletonByID(IDToNumber(mID)); }

// Edit mode needs no skeleton object, since the take's list is compared with mID directly; a row
// whose skeleton is gone is still updated there. Outside it a missing skeleton leaves the tick as
// it was.
void CProjectSkeletonRecord::Update() {
    SkeletonSolver::CSkeleton* skeleton = Skeleton();
    if (Playback()) {
        MoCapCore::Take* take = Takes(mCore).CurrentTake();
        bool listed = false;
        for (int i = 0; take && i < take->SkeletonCount(); ++i) listed = listed || take->SkeletonID(i) == mID;
        mChecked = listed;
        if (!listed) mLocked = true;
    } else if (skeleton) {
        mChecked = skeleton->IsReady();
    }
}

CProjectMarkerSetRecord::CProjectMarkerSetRecord(cAppCore& core, const QString& caption)
    : CProjectAssetRecord(core, ProjectKind::kMarkerSet, ProjectLook::kMarkerSetImage, caption) {
    SetNameEditable(true);
}

void* CProjectMarkerSetRecord::Object() const { return Group(); }

MoCapCore::LabelGroup* CProjectMarkerSetRecord::Group() const { return mCore.LabelSetByID(IDToNumber(mID)); }

MoCapCore::UID CProjectMarkerSetRecord::NumberToID(int number) const {
    return MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindMarker, number);
}

void CProjectMarkerSetRecord::Update() {
    MoCapCore::LabelGroup* group = Group();
    if (!group) return;
    if (Playback()) {
        MoCapCore::Take* take = Takes(mCore).CurrentTake();
        bool listed = false;
        for (int i = 0; take && i < take->MarkerSetCount(); ++i) {
            // Compared by number, so a legacy ID and a plain ID that carry the same number match.
            listed = listed || IDToNumber(take->MarkerSetID(i)) == group->GroupNumber();
        }
        mChecked = listed;
        if (!listed) mLocked = true;
    } else {
        mChecked = mCore.IsAssetActive(Fennick::kAssetKindMarkerSet, group->GroupNumber());
    }
}

// ---- takes ----

CProjectTakeRecord::CProjectTakeRecord(cAppCore& core, const QString& caption)
    : CProjectRecord(core, ProjectKind::kTake, 30, caption) {
    // Dim and blank images stand until the first Update has read the take.
    mImages[kName] = ProjectLook::kPage;
    mImages[kStatus] = ProjectLook::kBlank;
    mImages[kPT2] = ProjectLook::k2DDim;
    mImages[kPT3] = ProjectLook::k3DDim;
    mImages[kJNT] = ProjectLook::kJointDim;
    mTips[kPT2] = QStringLiteral("2D Centroids");
    mTips[kPT3] = QStringLiteral("3D Points");
    mTips[kJNT] = QStringLiteral("Skeleton Joint Angles");
}

void* CProjectTakeRecord::Object() const { return GetTake(); }

MoCapCore::Take* CProjectTakeRecord::GetTake() const { return Takes(mCore).FindTakeByID(mID); }

// Emptiness is asked for the current take alone, so drawing the other take rows does not read
// their data.
int CProjectTakeRecord::StateImage() const {
    MoCapCore::Take* take = GetTake();
    if (!take || take != Takes(mCore).CurrentTake()) return ProjectLook::kPageDark;
    const bool empty = mCore.ReadTakeSteady(take, [take] { return take->IsEmpty(); });
    return empty ? ProjectLook::kPageCurrentEmpty : ProjectLook::kPageCurrentData;
}

void CProjectTakeRecord::Update() {
    MoCapCore::Take* take = GetTake();
    if (!take) return;
    mTips[kName] = QString::fromStdString(take->Name());
    mImages[kName] = StateImage();
    struct Content {
        bool cameraData, markerData, skeletonData, gaps;
    };
    // The flags are copied out in one ReadTakeSteady call, so the icons and the tip below rest on
    // the same reading. HasGaps is asked only when there is marker data.
    const Content content = mCore.ReadTakeSteady(take, [take] {
        const bool markers = take->HasMarkerData();
        return Content{take->HasCameraData(), markers, take->HasSkeletonData(), markers && take->HasGaps()};
    });
    mImages[kPT2] = content.cameraData ? ProjectLook::k2DBright : ProjectLook::k2DDim;
    mImages[kPT3] = content.markerData ? ProjectLook::k3DBright : ProjectLook::k3DDim;
    mImages[kJNT] = content.skeletonData ? ProjectLook::kJointBright : ProjectLook::kJointDim;
    QString status;
    const bool gaps = content.gaps;
    // Marker data overrides the 2D text. Camera data alone gives the 2D tip with a blank icon;
    // with markers and gaps as well, the tip is "Data has gaps" and the icon kGaps. A take with
    // neither has no tip.
    if (content.cameraData) status = QStringLiteral("2D data present (May have gaps)");
    if (content.markerData) {
        status = gaps ? QStringLiteral("Data has gaps") : QStringLiteral("Data is complete (No gaps)");
    }
    mTips[kStatus] = status;
    mImages[kStatus] = gaps ? ProjectLook::kGaps : ProjectLook::kBlank;
}

QVariant CProjectTakeRecord::Data(int column, int role) const {
    if (role == Qt::DecorationRole && column == kName) return IndentedImage(StateImage());
    // The gap icon is picked while drawing, because the row's selection can change without an
    // Update.
    if (role == Qt::DecorationRole && column == kStatus && mImages[kStatus] != ProjectLook::kBlank) {
        return ProjectLook::ProjectImage(RowSelected() ? ProjectLook::kGapsSelected : ProjectLook::kGaps);
    }
    return CProjectRecord::Data(column, role);
}

// The order of the tests sets the priority. The current take keeps its color in the name cell even
// with a load error, while its other cells turn to the unloadable color. The base rule applies to
// the name of another take that loaded.
QColor CProjectTakeRecord::TextColor(int column) const {
    MoCapCore::Take* take = GetTake();
    if (column == kName && take && take == Takes(mCore).CurrentTake()) return QColor::fromRgb(ProjectLook::kCurrentText);
    // A take whose file could not be read is drawn darker.
    if (take && !take->LoadError().empty()) return QColor::fromRgb(ProjectLook::kUnloadableText);
    if (column != kName) return QColor::fromRgb(ProjectLook::kNormalText);
    return CProjectRecord::TextColor(column);
}

int CProjectTakeRecord::NameOffset() const { return mIndent + 5; }

// ---- assets of a take ----

CProjectTakeAssetRecord::CProjectTakeAssetRecord(cAppCore& core, const QString& caption)
    : CProjectRecord(core, ProjectKind::kTakeAsset, 58, caption) {}

// Null when the row does not hang under a take row.
CProjectTakeRecord* CProjectTakeAssetRecord::TakeRecord() const { return dynamic_cast<CProjectTakeRecord*>(Parent()); }

MoCapCore::UID CProjectTakeAssetRecord::NumberToID(int number) const {
    if (mKind == ProjectKind::kTakeMarkerSet) return MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindMarker, number);
    return CProjectRecord::NumberToID(number);
}

// The type behind the pointer depends on mKind: a cTrackable, a CSkeleton or a LabelGroup, so
// check the kind before casting. A row that still has the constructor's kTakeAsset gives null. The
// zero test keeps an unset ID from being looked up as a number.
void* CProjectTakeAssetRecord::Object() const {
    if (mID.IsZero()) return nullptr;
    switch (mKind) {
    case ProjectKind::kTakeRigidBody: return mCore.TrackableByID(IDToNumber(mID));
    case ProjectKind::kTakeSkeleton: return mCore.SkeletonByID(IDToNumber(mID));
    case ProjectKind::kTakeMarkerSet: return mCore.LabelSetByID(IDToNumber(mID));
    default: return nullptr;
    }
}

QColor CProjectTakeAssetRecord::TextColor(int) const { return QColor::fromRgb(ProjectLook::kNotEditableText); }

// ---- markers of the lower pane ----

CProjectMarkerRecord::CProjectMarkerRecord(cAppCore& core, const QString& caption)
    : CProjectRecord(core, ProjectKind::kMarker, 6, caption) {
    mTips[kStatus] = QString();
}

// The node is sought in the take that is current at the time of the call, so after a change of
// take the same record may find nothing. Update casts the result straight back to INode, so it has
// to stay a pointer of that type.
void* CProjectMarkerRecord::Object() const {
    MoCapCore::Take* take = Takes(mCore).CurrentTake();
    return take && take->GetScene() ? take->GetScene()->FindNode(mID) : nullptr;
}

void CProjectMarkerRecord::Update() {
    MoCapCore::Take* take = Takes(mCore).CurrentTake();
    // While the scene is in the middle of an update the row keeps its old letter and tip.
    if (!take || !take->GetScene() || take->GetScene()->UpdateDepth() > 0) return;
    // Cleared before the node is looked up, so a marker without a node or position channel shows
    // an empty cell and not its former state.
    mGapImage = 0;
    SetCaption(1, QString());
    mTips[1].clear();
    auto* node = static_cast<MoCapCore::INode*>(Object());
    if (!node || !node->PositionChannel()) return;
    // Only gaps inside the take's frame range count: they give "G" with icon and tip, and a
    // channel without them gives "A".
    if (node->PositionChannel()->HasGapsIn(take->FrameRange())) {
        mGapImage = 1;
        SetCaption(1, QStringLiteral("G"));
        mTips[1] = QStringLiteral("Data has gaps");
    } else {
        SetCaption(1, QStringLiteral("A"));
    }
}

// The stored images of the base class are bypassed here: an icon appears in column 1 alone, and
// only with gaps. A selected row uses cell 2 of the strip, x 32 to 47, others cell 1.
QVariant CProjectMarkerRecord::Data(int column, int role) const {
    if (role == Qt::DecorationRole) {
        if (column != 1 || mGapImage == 0) return {};
        return ProjectLook::MarkerImage(RowSelected() ? 2 : 1);
    }
    return CProjectRecord::Data(column, role);
}

// The second cell has a fixed color; the name is dimmed by mNoData, not by the lock or
// mNameEditable.
QColor CProjectMarkerRecord::TextColor(int column) const {
    if (column == 1) return QColor::fromRgb(ProjectLook::kMarkerSecondCell);
    return QColor::fromRgb(mNoData ? ProjectLook::kNotEditableText : ProjectLook::kNormalText);
}
