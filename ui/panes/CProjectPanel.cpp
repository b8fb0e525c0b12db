/*
 * Shows a project as a tree of two top-level groups, assets and takes, with a toolbar above and a
 * property pane below. RebuildProjectTree makes the rows from the core's objects. Mouse events
 * pass through the report control to the panel's handlers, and selection changes are carried from
 * the rows to the rigid bodies and skeletons. Observer calls either move themselves to the panel's
 * thread or leave a mark for later work. The flags mRebuilding, mRebuildPending and
 * mSelectCurrentTake tie these paths together, so the order in which they are set and cleared
 * matters.
 */
#include "ui/panes/CProjectPanel.h"
#include "ui/panes/ProjectPaneCore.h"

#include "app/core/cAppCore.h"
#include "mocapcore/LabelGroup.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/CProgressDialog.h"
#include "ui/panes/CProjectPropGroup.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CSSplitter.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>

namespace {

namespace K = ProjectKind;

// Live and recording count as one group. RebuildProjectTree titles the assets group by it, and
// OnModeChanged rebuilds only when the group changes, so going from live to recording alone causes
// no rebuild.
bool IsLiveGroup(int mode) {
    return mode == MoCapCore::TimeManager::kModeLive || mode == MoCapCore::TimeManager::kModeRecording;
}

using ProjectPaneCore::ToQ;

}  // namespace

// ---- the report control of the panel ----

// The project report: the kit's report with the panel's drag format (the
// records' kinds and IDs under the panel's token), its mouse events passed to
// the panel's handlers, and check-box and edit changes reported as value
// changes.
class CProjectReport : public CZelReportControl {
public:
    explicit CProjectReport(CProjectPanel& panel) : CZelReportControl(&panel), mPanel(panel) {}
    // QAbstractItemView keeps state() protected, so the panel needs this accessor to tell whether
    // a cell editor is open.
    bool Editing() const { return state() == EditingState; }
    // Assets are added to the take as a copy; takes move.
    Qt::DropAction DropAction() const { return AssetDragMode() ? Qt::CopyAction : Qt::MoveAction; }

protected:
    // The drag ends before a QDrag exists if nothing is selected or the panel refuses the records.
    // Afterwards the panel is told true for any result but Qt::IgnoreAction.
    void startDrag(Qt::DropActions supportedActions) override {
        const QList<CProjectRecord*> records = mPanel.GetSelectedRecords();
        if (records.isEmpty() || !mPanel.OnReportBeginDrag(records)) return;
        QDrag drag(this);
        drag.setMimeData(mPanel.MakeDragData(records));
        const Qt::DropAction result = ExecDrag(drag, supportedActions);
        mPanel.OnReportDropCompleted(result != Qt::IgnoreAction);
    }
    // Qt sends move events only to a widget that accepted the enter event, so both must pass the
    // same test.
    void dragEnterEvent(QDragEnterEvent* event) override { dragMoveEvent(event); }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (!mPanel.OnReportDragOver(event->mimeData())) {
            event->ignore();
            return;
        }
        // The action is set explicitly and confirmed with accept(), because acceptProposedAction()
        // would put the source's proposal in its place.
        event->setDropAction(DropAction());
        event->accept();
    }
    // The records are read back from the mime data, and an empty list refuses the drop. The target
    // is null when the drop does not land on a project record, so OnReportDrop has to cope with
    // that.
    void dropEvent(QDropEvent* event) override {
        const QList<CProjectRecord*> records = mPanel.RecordsInDrag(event->mimeData());
        auto* target = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(indexAt(event->position().toPoint())));
        if (!records.isEmpty() && mPanel.OnReportDrop(records, target)) {
            event->setDropAction(DropAction());
            event->accept();
        } else {
            event->ignore();
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        mPressIndex = indexAt(event->position().toPoint());
        // The state button in front of a session's or take's name.
        if (event->button() == Qt::LeftButton && mPressIndex.isValid() && mPressIndex.column() == 0) {
            auto* record = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(mPressIndex));
            if (record && (record->Kind() == K::kSession || record->Kind() == K::kTake)) {
                // The x position is measured from the left edge of the cell. The button covers 26
                // pixels starting 24 after the indent: with an indent of 20, x from 44 to 69 hits
                // it and 70 does not.
                const int x = event->position().toPoint().x() - visualRect(mPressIndex).left();
                const int left = record->Indent() + 24;
                if (x >= left && x < left + 26) {
                    // The base handles the press before the subtree opens or closes. Clearing
                    // mPressIndex afterwards keeps the matching release from also counting as a
                    // click, which could start a rename or toggle the row back.
                    CZelReportControl::mousePressEvent(event);
                    mPanel.OnReportItemButtonClick(record);
                    mPressIndex = {};
                    return;
                }
            }
        }
        CZelReportControl::mousePressEvent(event);
    }
    // A click is a left press and release on the same cell; releasing over another cell does
    // nothing here.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        CZelReportControl::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && index.isValid() && index == mPressIndex) {
            auto* record = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(index));
            if (record) {
                // The two visualRect terms cancel, leaving the viewport x plus the start of column
                // 0 minus the start of the clicked column. With column 0 at 0, a click at 70 in it
                // gives 70, and a click at 240 in a column starting at 236 gives 4.
                mPanel.OnReportClick(record, index.column(),
                                     event->position().toPoint().x() - visualRect(index).left() + columnViewportPosition(0) -
                                         columnViewportPosition(index.column()) + visualRect(index).left());
            }
        }
        // The menu follows the selection and not the cell under the cursor, so no index is passed.
        if (event->button() == Qt::RightButton) mPanel.OnReportRightClick();
    }
    // A project record takes the double click entirely. The base handler is left out for it, so
    // its own reaction to a double click does not mix with the panel's.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (auto* record = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(index))) {
            mPanel.OnReportDoubleClick(record);
            event->accept();
            return;
        }
        CZelReportControl::mouseDoubleClickEvent(event);
    }

private:
    CProjectPanel& mPanel;
    // The cell under the latest press, compared with the cell under the release. It is invalid
    // after a press outside the cells or on a state button.
    QModelIndex mPressIndex;
};

// ---- creation ----

CProjectPanel::CProjectPanel(cAppCore& core, IAsker& asker, IProjectPanelHost& host, QWidget* parent)
    : QWidget(parent), mCore(core), mAsker(asker), mHost(host),
      mDragToken(QRandomGenerator::global()->generate64()) {
    setObjectName(QStringLiteral("ProjectPanel"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(35, 35, 35));
    setPalette(palette);

    BuildToolbar();
    mContextMenu = new QMenu(this);
    mCaption = new CGradientLabel(QStringLiteral("Project ( Farthingmop )"), this);
    mCaption->hide();

    mReport = new CProjectReport(*this);
    mReport->setObjectName(QString::number(kReportId));
    mReport->SetPaintManager(std::make_unique<CXTPCustomDrawReportPaintManager>(this));
    CreateReportColumns();
    // Both child widgets are filtered, so the panel's keys work whichever of the two has the
    // focus.
    mReport->installEventFilter(this);
    mToolbar->installEventFilter(this);

    mProgress = new CProgressDialog(this);
    mPropGroup = new CProjectPropGroup(this);
    mPropGroup->SetOwner(this);
    connect(mPropGroup->Grid(), &CZelPropertyGrid::ValueChanged, this,
            [this](CZelPropertyGridItem* item) { OnPropertyValueChanged(item); });

    // The splitter is given the report and the property group as its panes, so both must exist by
    // now.
    mSplitter = new CSSplitter(this);
    mSplitter->setObjectName(QString::number(kSplitterId));
    mSplitter->Create(CSSplitter::HorizontalBar, QRect(0, 0, 300, 300), this, mReport, mPropGroup, kSplitterId, 30, 30);
    mSplitter->SetLiveResize(true);
    mSplitter->SetSplitPosition(50);

    // This connection belongs to the current selection model. QAbstractItemView::setModel installs
    // a new one, so giving the report another model later would mean connecting again.
    connect(mReport->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnReportSelChanged(); });
    connect(&mReport->Model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& index) {
        // Cell changes made while mApplyingEdit is set stop here and do not come back as user
        // edits.
        if (mApplyingEdit) return;
        if (auto* record = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(index))) {
            OnReportValueChanged(record, index.column());
        }
    });

    // The flag marks the rows as out of date until RebuildProjectTree clears it.
    mRebuildPending = true;
    RebuildProjectTree();
    UpdatePropertyPage();

    // The managers and the label warehouse are joined last, when the widgets and rows their
    // notifications work on exist.
    mCore.TakeManager()->AddObserver(static_cast<MoCapCore::ITakeManagerObserver*>(this));
    // The time manager's thread notifies while the clock runs: the panel joins
    // and leaves it under its lock.
    mCore.TimeManager()->AddObserverLocked(static_cast<MoCapCore::ITimeManagerObserver*>(this));
    mCore.LabelWarehouse()->AddObserver(static_cast<Fennick::ILabelWarehouseObserver*>(this));
}

CProjectPanel::~CProjectPanel() {
    mExpandList.clear();
    // Observers go first: nothing may call into a half-destroyed panel.
    // The time manager leaves under its lock, as it joined (the core may be
    // gone already, its time manager with it: then the list is empty).
    using TimeObserver = MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver>;
    // The loop walks a copy, since leaving a manager may change the list it came from.
    for (MoCapCore::TimeManager* time : std::vector<MoCapCore::TimeManager*>(TimeObserver::Subjects()))
        time->RemoveObserverLocked(static_cast<MoCapCore::ITimeManagerObserver*>(this));
    MoCapCore::Observer<Fennick::LabelWarehouse, Fennick::ILabelWarehouseObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>::DetachAll();
}

void CProjectPanel::BuildToolbar() {
    mToolbar = new CZelToolbar(this);
    mToolbar->setIconSize(QSize(16, 16));
    mToolbar->SetButtonSize(QSize(30, 22));
    // One row per button, in toolbar order. The separator goes in front of its button, and the
    // icon number becomes a resource path: 260 gives ":/panes/260.png".
    struct Button {
        int command, icon;
        const char* tip;
        bool separator;
    };
    static constexpr Button kButtons[] = {
        {kCreateSession, 260, "Create Session", false},
        {kRemoveSession, 261, "Remove Session", false},
        {kCreateEmptyTake, 263, "Create Empty Take", true},
        {kCloseTakes, 264, "Close Take", false},
        {kTrajectorize, 266, "Trajectorize", false},
        {kTrajectorizeAll, 257, "Trajectorize All", false},
        {kCreateRigidBody, 368, "Create Rigid Body", true},
        {kCreateSkeleton, 369, "Create Skeleton", false},
        {kCreateMarkerSet, 367, "Create Marker Set", false},
    };
    for (const Button& button : kButtons) {
        if (button.separator) mToolbar->addSeparator();
        QAction* action = mToolbar->AddCommand(button.command, QIcon(QStringLiteral(":/panes/%1.png").arg(button.icon)),
                                               QString::fromLatin1(button.tip));
        action->setToolTip(QString::fromLatin1(button.tip));
        const int id = button.command;
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    }
    // "Show properties" as a toggle of the toolbar: checked while the lower
    // pane shows.
    QAction* toggle = mToolbar->AddCommand(kToggleProperties, QIcon(QStringLiteral(":/panes/216.png")),
                                           QStringLiteral("Show properties"));
    toggle->setCheckable(true);
    toggle->setChecked(true);
    connect(toggle, &QAction::triggered, this, [this] { OnToggleProperties(); });
}

// The name column stretches and the other four stay fixed at 28 + 28 + 28 + 36 = 120 pixels, so a
// viewport 300 wide leaves 180 for the name.
void CProjectPanel::CreateReportColumns() {
    CZelReportModel& model = mReport->Model();
    model.SetHeaders({QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("PT2"), QStringLiteral("PT3"),
                      QStringLiteral("JNT")});
    QHeaderView* header = mReport->header();
    // By default a tree view's header stretches its last section, which would compete with the
    // name column for the spare width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const int widths[] = {180, 28, 28, 28, 36};
    for (int column = 0; column < 5; ++column) {
        mReport->setColumnWidth(column, widths[column]);
        if (column > 0) header->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    mReport->setHeaderHidden(true);
    mReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With no edit triggers, neither a click nor a key opens an editor by itself; StartRename does
    // so through an explicit edit() call.
    mReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mReport->setMouseTracking(true);
}

// ---- layout ----

void CProjectPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

// The caption gets a height of zero and takes no room. The splitter fills what the toolbar leaves,
// clamped so that a panel 20 high with a toolbar of 28 gives it 0 and not -8.
void CProjectPanel::Relayout() {
    const int W = width();
    const int H = height();
    const int T = mToolbar->sizeHint().height();
    mToolbar->setGeometry(0, 0, W, T);
    mCaption->setGeometry(0, T, W, 0);
    mSplitter->setGeometry(0, T, W, std::max(0, H - T));
}

void CProjectPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(35, 35, 35));
}

// Turns a height for the lower pane into a split position, never below 50. In a panel 600 high, a
// request for 200 gives 400, and a request for 580 gives 50 and not 20.
void CProjectPanel::SetLowerPaneHeight(int height) {
    mSplitter->SetSplitPosition(std::max(50, this->height() - height));
}

// ---- row helpers ----

CZelReportControl* CProjectPanel::Report() const { return mReport; }

// Visits parents before their children and leaves out the root. A record of another type is not
// passed to fn, but its children are still visited. The callback must not remove the record it is
// given, because the walk goes on into that record's children.
void CProjectPanel::ForEachRecord(const std::function<void(CProjectRecord&)>& fn) const {
    std::function<void(const CZelReportRecord&)> walk = [&](const CZelReportRecord& parent) {
        for (int i = 0; i < parent.ChildCount(); ++i) {
            CZelReportRecord* child = parent.Child(i);
            if (auto* record = dynamic_cast<CProjectRecord*>(child)) fn(*record);
            walk(*child);
        }
    };
    walk(mReport->Model().Root());
}

// Returns the first match in tree order, or null. The walk cannot be stopped, so it runs to the
// end, but the test is not called again after a hit.
CProjectRecord* CProjectPanel::FirstRecordWhere(const std::function<bool(CProjectRecord&)>& test) const {
    CProjectRecord* found = nullptr;
    ForEachRecord([&](CProjectRecord& record) {
        if (!found && test(record)) found = &record;
    });
    return found;
}

// Relies on RebuildProjectTree adding the assets group first and the takes group second. Both
// getters return null on a tree that lacks their group, as while it is being refilled.
CProjectRecord* CProjectPanel::AssetsGroup() const {
    const CZelReportRecord& root = mReport->Model().Root();
    return root.ChildCount() > 0 ? dynamic_cast<CProjectRecord*>(root.Child(0)) : nullptr;
}

CProjectRecord* CProjectPanel::TakesGroup() const {
    const CZelReportRecord& root = mReport->Model().Root();
    return root.ChildCount() > 1 ? dynamic_cast<CProjectRecord*>(root.Child(1)) : nullptr;
}

// The session and take maps hold plain pointers to rows in the report's model. They are cleared
// along with the rows, so a pointer from here must not be kept across a rebuild.
CProjectSessionRecord* CProjectPanel::SessionRecord(const MoCapCore::UID& id) const {
    auto it = mSessionMap.find(id);
    return it == mSessionMap.end() ? nullptr : it->second;
}

CProjectTakeRecord* CProjectPanel::TakeRecord(const MoCapCore::UID& id) const {
    auto it = mTakeMap.find(id);
    return it == mTakeMap.end() ? nullptr : it->second;
}

void CProjectPanel::SetExpanded(CZelReportRecord* record, bool expanded) {
    if (record) mReport->setExpanded(mReport->Model().IndexOf(record), expanded);
}

bool CProjectPanel::IsExpanded(CZelReportRecord* record) const {
    return record && mReport->isExpanded(mReport->Model().IndexOf(record));
}

QList<CProjectRecord*> CProjectPanel::GetSelectedRecords() const {
    QList<CProjectRecord*> records;
    if (!mReport->selectionModel()) return records;
    // Selection order: the order in which the rows were selected.
    for (const QItemSelectionRange& range : mReport->selectionModel()->selection()) {
        for (const QModelIndex& index : range.indexes()) {
            // A selected row yields one index per column, five in all, so only column 0 is
            // counted. The contains() test keeps a record single if ranges overlap.
            if (index.column() != 0) continue;
            auto* record = dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(index));
            if (record && !records.contains(record)) records.append(record);
        }
    }
    return records;
}

// Keeps the selection order and drops rows whose take can no longer be found.
std::vector<MoCapCore::Take*> CProjectPanel::GetSelectedTakes() const {
    std::vector<MoCapCore::Take*> takes;
    for (CProjectRecord* record : GetSelectedRecords()) {
        if (record->Kind() != K::kTake) continue;
        if (auto* take = static_cast<CProjectTakeRecord*>(record)->GetTake()) takes.push_back(take);
    }
    return takes;
}

// Outside a rebuild, clearing a selection and each select() that changes it run
// OnReportSelChanged, so selecting two records over an old selection can run it three times.
void CProjectPanel::SelectRecords(const QList<CProjectRecord*>& records) {
    QItemSelectionModel* selection = mReport->selectionModel();
    selection->clearSelection();
    for (CProjectRecord* record : records) {
        selection->select(mReport->Model().IndexOf(record), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The current index stands for the edited cell because StartRename makes it current before opening
// the editor.
CProjectRecord* CProjectPanel::EditingRecord() const {
    if (!mReport->Editing()) return nullptr;
    return dynamic_cast<CProjectRecord*>(CZelReportModel::RecordAt(mReport->currentIndex()));
}

// Writes the flag on every record and not just on the selected ones, which also removes the mark
// from rows that have lost the selection.
void CProjectPanel::MarkSelectedRows() {
    QSet<CProjectRecord*> selected;
    for (CProjectRecord* record : GetSelectedRecords()) selected.insert(record);
    ForEachRecord([&](CProjectRecord& record) { record.SetRowSelected(selected.contains(&record)); });
}

void CProjectPanel::StartRename(CProjectRecord* record) {
    if (!record) return;
    const QModelIndex index = mReport->Model().IndexOf(record, CProjectRecord::kName);
    // The cell becomes current before the editor opens. Making it current can change the
    // selection, and OnReportSelChanged then gives the focus to the report, which would take it
    // from an open editor.
    mReport->setCurrentIndex(index);
    mReport->edit(index);
}

// ---- rebuild ----

void CProjectPanel::SaveSelection() {
    // IDs are stored, not record pointers, because the rebuild destroys the records. Rows beyond
    // kMaxSavedSelection are dropped, in selection order.
    mSavedSelection.clear();
    for (CProjectRecord* record : GetSelectedRecords()) {
        if (static_cast<int>(mSavedSelection.size()) >= kMaxSavedSelection) break;
        mSavedSelection.push_back(record->ID());
    }
}

// Adds to the selection without clearing it, and skips IDs that no longer have a row.
void CProjectPanel::RestoreSelection() {
    QItemSelectionModel* selection = mReport->selectionModel();
    for (const MoCapCore::UID& id : mSavedSelection) {
        CProjectRecord* record = FirstRecordWhere([&](CProjectRecord& r) { return r.ID() == id; });
        if (!record) continue;
        selection->select(mReport->Model().IndexOf(record), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // OnReportSelChanged does nothing during a rebuild, so the rigid body's own flag has to be
        // set here.
        if (record->Kind() == K::kRigidBody) {
            if (cTrackable* body = mCore.TrackableByID(CProjectRecord::IDToNumber(id))) body->SetSelected(true);
        }
    }
}

// Replaces all rows and carries over the selection, the collapsed rows and a waiting rename.
// Record pointers obtained before the call are invalid after it.
void CProjectPanel::RebuildProjectTree() {
    // The skip works once: it swallows a single rebuild and clears itself, leaving mRebuildPending
    // as it was.
    if (mSkipRebuild) {
        mSkipRebuild = false;
        return;
    }
    // While this is set, OnReportSelChanged returns at once, so clearing and restoring the rows
    // does not deselect the bodies and skeletons.
    mRebuilding = true;
    // With mKeepSavedSelection set, the IDs already in mSavedSelection are restored in place of
    // the present selection. The flag holds for one rebuild.
    if (!mKeepSavedSelection) SaveSelection();

    // Collapsed rows are remembered by caption, as the records themselves go away. Rows with equal
    // captions therefore share one state, and a renamed row comes back expanded.
    QStringList collapsed;
    ForEachRecord([&](CProjectRecord& record) {
        if (!IsExpanded(&record)) collapsed << record.Caption(CProjectRecord::kName);
    });

    mReport->clearSelection();
    mReport->Model().RemoveAll();
    // The maps point into the rows just removed, so they must be emptied before anything looks up
    // a session or take.
    mSessionMap.clear();
    mTakeMap.clear();
    mPropGroup->ClearMarkerReports();

    CZelReportModel& model = mReport->Model();
    const bool live = IsLiveGroup(mCore.TimeManager()->GetMode());
    // This group has to be the first child of the root, because AssetsGroup reads position 0.
    auto* assets = static_cast<CProjectRecord*>(model.AddRecord(std::make_unique<CProjectGroupRecord>(
        mCore, K::kAssetsGroup, live ? QStringLiteral("Assets (Live)") : QStringLiteral("Assets (Current Take)"))));
    // Decides two things below: whether the placeholder row is added and whether the group is
    // opened.
    bool anyAsset = false;
    if (cTrackableEngine* engine = mCore.TrackableEngine()) {
        for (int i = 0; i < engine->TrackableCount(); ++i) {
            cTrackable* body = mCore.TrackableAt(i);
            if (!body) continue;
            auto record = std::make_unique<CProjectTrackableRecord>(mCore, ToQ(body->Settings().Name()));
            record->SetID(record->NumberToID(body->ID()));
            record->SetNameEditable(true);
            model.AddRecord(std::move(record), assets);
            anyAsset = true;
        }
    }
    for (int i = 0; i < mCore.SkeletonCount(); ++i) {
        SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i);
        if (!skeleton) continue;
        // The name is a fixed-size array, and strnlen stops at its end even if no terminator is
        // found.
        auto record = std::make_unique<CProjectSkeletonRecord>(
            mCore, QString::fromUtf8(skeleton->name, static_cast<int>(strnlen(skeleton->name, sizeof skeleton->name))));
        record->SetID(record->NumberToID(skeleton->ID()));
        record->SetNameEditable(true);
        model.AddRecord(std::move(record), assets);
        anyAsset = true;
    }
    std::vector<MoCapCore::Label> list;
    mCore.LabelWarehouse()->ListAssets(list);
    for (const MoCapCore::Label& asset : list) {
        // Only marker sets are taken from the label list; rigid bodies and skeletons have their
        // rows from the loops above. These rows are not made name-editable here.
        if (asset.Kind() != Fennick::kAssetKindMarkerSet) continue;
        auto record = std::make_unique<CProjectMarkerSetRecord>(mCore, ToQ(asset.GroupName()));
        record->SetID(record->NumberToID(asset.GroupNumber()));
        model.AddRecord(std::move(record), assets);
        anyAsset = true;
    }
    // The placeholder is a plain record without an ID or an editable name.
    if (!anyAsset) model.AddRecord(std::make_unique<CProjectRecord>(mCore, QStringLiteral("No assets defined.")), assets);

    auto* takes = static_cast<CProjectRecord*>(
        model.AddRecord(std::make_unique<CProjectGroupRecord>(mCore, K::kTakesGroup, QStringLiteral("Takes"))));
    MoCapCore::TakeManager& manager = *mCore.TakeManager();
    // All sessions get their rows before any take does, because AddTakeRecord finds a take's
    // parent through mSessionMap.
    for (MoCapCore::Session* session : manager.Sessions()) {
        auto record = std::make_unique<CProjectSessionRecord>(mCore, ToQ(session->Name()));
        record->SetID(session->ID());
        record->SetNameEditable(true);
        mSessionMap[session->ID()] = static_cast<CProjectSessionRecord*>(model.AddRecord(std::move(record), takes));
    }
    for (MoCapCore::Session* session : manager.Sessions()) {
        for (MoCapCore::Take* take : session->Takes()) AddTakeRecord(take);
    }
    // Must be cleared before RefreshReportRows, which otherwise returns without updating the new
    // rows.
    mRebuildPending = false;
    RefreshReportRows();

    // Everything is opened first, then the remembered captions are closed again. A caption in
    // mExpandList overrides this: a row that was collapsed and is listed there stays open.
    mReport->expandAll();
    ForEachRecord([&](CProjectRecord& record) {
        const QString caption = record.Caption(CProjectRecord::kName);
        const bool collapse = collapsed.contains(caption) && !mExpandList.contains(caption);
        SetExpanded(&record, !collapse);
    });
    mExpandList.clear();
    // The groups do not follow their remembered state: assets opens only if it has a real asset,
    // and takes is opened each time.
    SetExpanded(assets, anyAsset);
    SetExpanded(takes, true);

    RestoreSelection();
    mKeepSavedSelection = false;
    // The flag is cleared after the call, so even if SelectCurrentTakeRow finds no row and sets it
    // again, one rebuild makes one attempt.
    if (mSelectCurrentTake) {
        SelectCurrentTakeRow();
        mSelectCurrentTake = false;
    }
    // These two calls do by hand what OnReportSelChanged would have done had it not been held off
    // by mRebuilding.
    MarkSelectedRows();
    UpdatePropertyPage();
    // The target is compared by address and cleared before use, so it serves one rebuild even if
    // no row matches. The row is selected alone before its editor opens.
    if (mRenameTarget) {
        void* target = mRenameTarget;
        mRenameTarget = nullptr;
        if (CProjectRecord* record = FirstRecordWhere([&](CProjectRecord& r) { return r.Object() == target; })) {
            SelectRecords({record});
            UpdatePropertyPage();
            StartRename(record);
        }
    }
    mRebuilding = false;
}

// Adds a take's row with its asset rows, enters it in mTakeMap and observes the take. Returns null
// for a null take. The session lookup gives a null parent if the session has no row.
CProjectTakeRecord* CProjectPanel::AddTakeRecord(MoCapCore::Take* take) {
    if (!take) return nullptr;
    CProjectSessionRecord* session = SessionRecord(take->SessionID());
    auto owned = std::make_unique<CProjectTakeRecord>(mCore, ToQ(take->Name()));
    owned->SetID(take->ID());
    owned->SetNameEditable(true);
    auto* record =
        static_cast<CProjectTakeRecord*>(mReport->Model().AddRecord(std::move(owned), session));
    mTakeMap[take->ID()] = record;
    take->AddObserver(static_cast<MoCapCore::ITakeObserver*>(this));
    // An asset that the take names but cannot supply as an object still gets a row with its name,
    // only without an ID.
    auto addAsset = [&](int kind, const std::string& name, const MoCapCore::UID& id, bool exists) {
        auto asset = std::make_unique<CProjectTakeAssetRecord>(mCore, ToQ(name));
        asset->SetKind(kind);
        if (exists) asset->SetID(id);
        mReport->Model().AddRecord(std::move(asset), record);
    };
    for (int i = 0; i < take->RigidBodyCount(); ++i) {
        addAsset(K::kTakeRigidBody, take->RigidBodyName(i), take->RigidBodyID(i), take->RigidBody(i) != nullptr);
    }
    for (int i = 0; i < take->SkeletonCount(); ++i) {
        addAsset(K::kTakeSkeleton, take->SkeletonName(i), take->SkeletonID(i), take->Skeleton(i) != nullptr);
    }
    for (int i = 0; i < take->MarkerSetCount(); ++i) {
        addAsset(K::kTakeMarkerSet, take->MarkerSetName(i), take->MarkerSetID(i), take->MarkerSet(i) != nullptr);
    }
    return record;
}

void CProjectPanel::RefreshReportRows() {
    // The mode is set even when a rebuild is pending. RebuildProjectTree comes through here too,
    // which is why OnModeChanged has to set NoSelection a second time after its rebuild.
    mReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows marked as out of date may stand for takes that have changed or gone, so they are left
    // alone until the rebuild.
    if (mRebuildPending) return;
    RefreshRecordStates();
    mReport->viewport()->update();
}

void CProjectPanel::RefreshRecordStates() {
    ForEachRecord([](CProjectRecord& record) { record.Update(); });
    mPropGroup->RefreshMarkerRows();
}

void CProjectPanel::RefreshAll() {
    UpdatePropertyPage();
    RefreshReportRows();
    update();
}

void CProjectPanel::SelectCurrentTakeRow() {
    MoCapCore::Take* take = mCore.TakeManager()->CurrentTake();
    CProjectTakeRecord* record = take ? TakeRecord(take->ID()) : nullptr;
    // Without a current take, or without a row for it yet, the wish is noted and the next rebuild
    // carries it out.
    if (!record) {
        mSelectCurrentTake = true;
        return;
    }
    SelectRecords({record});
}

// ---- pending changes and observers ----

void CProjectPanel::ApplyPendingChanges() {
    // exchange(false) reads and clears a flag in one step, so a change reported while the work
    // runs sets it again for the next call and is not lost. This touches widgets and so belongs on
    // the GUI thread.
    if (mSceneSelectionFlag.exchange(false)) mPropGroup->SyncMarkerSelection();
    if (mNodeValuesFlag.exchange(false)) {
        RefreshRecordStates();
        mReport->viewport()->update();
        mPropGroup->Report1()->viewport()->update();
        mPropGroup->Report2()->viewport()->update();
    }
    if (mNodesFlag.exchange(false)) UpdatePropertyPage();
    // The rebuild comes last, since it replaces the rows that the steps before it work on.
    if (mLabelsFlag.exchange(false)) RebuildProjectTree();
}

// Returns true if the caller is already on the panel's thread. Otherwise it queues the call there
// and returns false, and the caller must then return at once. The queued call usually enters the
// same method again, where this test passes.
bool CProjectPanel::OnGuiThread(std::function<void()> call) {
    if (QThread::currentThread() == thread()) return true;
    // The panel may be destroyed before the queued call runs; the QPointer is then null and the
    // call is dropped.
    QPointer<CProjectPanel> self(this);
    QMetaObject::invokeMethod(this, [self, call = std::move(call)] {
        if (self) call();
    }, Qt::QueuedConnection);
    return false;
}

void CProjectPanel::OnCurrentTakeChanged(MoCapCore::TakeManager* manager) {
    if (!OnGuiThread([this, manager] { OnCurrentTakeChanged(manager); })) return;
    SelectCurrentTakeRow();
    // Drops the panel from all observed takes and scenes, not just the previous current ones, then
    // joins the new current take and its scene.
    MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>::DetachAll();
    MoCapCore::Take* take = manager->CurrentTake();
    if (take) {
        take->AddObserver(static_cast<MoCapCore::ITakeObserver*>(this));
        if (take->GetScene()) take->GetScene()->AddObserver(static_cast<MoCapCore::ISceneObserver*>(this));
        // For a take with content the tree is rebuilt, and AddTakeRecord then joins the listed
        // takes again after the DetachAll above.
        if (!mCore.ReadTakeSteady(take, [take] { return take->IsEmpty(); })) RebuildProjectTree();
    }
    RefreshAll();
}

// Only marks the rows as out of date and touches no widget, so it does not go through OnGuiThread.
// Until the next rebuild, RefreshReportRows leaves the rows as they are.
void CProjectPanel::OnTakesChanged(MoCapCore::TakeManager*) { mRebuildPending = true; }

void CProjectPanel::OnSessionsChanged(MoCapCore::TakeManager* manager) {
    if (!OnGuiThread([this, manager] { OnSessionsChanged(manager); })) return;
    // Compares counts only: with three sessions and three mapped rows nothing is rebuilt, even if
    // a session's name has changed.
    if (manager->SessionCount() != static_cast<int>(mSessionMap.size())) RebuildProjectTree();
}

void CProjectPanel::OnTakeDataChanged(MoCapCore::Take* take) {
    // The queued call carries the take's ID and not its pointer, because the take may be closed
    // before the call runs. If the ID is no longer found, the notice is dropped.
    if (!OnGuiThread([this, id = take->ID()] {
            if (MoCapCore::Take* again = mCore.TakeManager()->FindTakeByID(id)) OnTakeDataChanged(again);
        })) {
        return;
    }
    CProjectTakeRecord* record = TakeRecord(take->ID());
    // A take that arrived since the last rebuild gets its row here, and its parent is opened so
    // that the row shows.
    if (!record) {
        record = AddTakeRecord(take);
        if (record && record->Parent()) SetExpanded(record->Parent(), true);
    }
    // Asset rows are filled in only when the take has none; existing ones are not compared with
    // the take. Names and IDs come from the objects themselves, so an entry without an object gets
    // no row here.
    if (record && record->ChildCount() == 0) {
        for (int i = 0; i < take->RigidBodyCount(); ++i) {
            cTrackable* body = take->RigidBody(i);
            if (!body) continue;
            auto asset = std::make_unique<CProjectTakeAssetRecord>(mCore, ToQ(body->Settings().Name()));
            asset->SetKind(K::kTakeRigidBody);
            asset->SetID(asset->NumberToID(body->ID()));
            mReport->Model().AddRecord(std::move(asset), record);
        }
        for (int i = 0; i < take->SkeletonCount(); ++i) {
            SkeletonSolver::CSkeleton* skeleton = take->Skeleton(i);
            if (!skeleton) continue;
            auto asset = std::make_unique<CProjectTakeAssetRecord>(
                mCore, QString::fromUtf8(skeleton->name, static_cast<int>(strnlen(skeleton->name, sizeof skeleton->name))));
            asset->SetKind(K::kTakeSkeleton);
            asset->SetID(asset->NumberToID(skeleton->ID()));
            mReport->Model().AddRecord(std::move(asset), record);
        }
    }
    RefreshReportRows();
    // With several rows selected the property page is left as it is.
    if (record && !mRebuildPending && GetSelectedRecords().size() <= 1) UpdatePropertyPage();
    SelectCurrentTakeRow();
}

void CProjectPanel::OnModeChanged(MoCapCore::TimeManager* manager, int previousMode) {
    if (!OnGuiThread([this, manager, previousMode] { OnModeChanged(manager, previousMode); })) return;
    const int mode = manager->GetMode();
    if (mode == MoCapCore::TimeManager::kModeRecording) {
        // The selection is cleared before selecting is switched off, so no row stays selected
        // during recording.
        mReport->clearSelection();
        mReport->setSelectionMode(QAbstractItemView::NoSelection);
        mToolbar->setEnabled(false);
    } else {
        mReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
        mToolbar->setEnabled(true);
    }
    // Switching between live and recording keeps the rows; entering or leaving that pair changes
    // the assets group's title and rebuilds.
    if (IsLiveGroup(mode) != IsLiveGroup(previousMode)) RebuildProjectTree();
    // In record mode the rebuild's restore must not select again.
    if (mode == MoCapCore::TimeManager::kModeRecording) mReport->setSelectionMode(QAbstractItemView::NoSelection);
}

// ---- selection and mouse ----

void CProjectPanel::OnReportSelChanged() {
    // A rebuild marks the rows and updates the property page itself once its rows are complete.
    if (mRebuilding) return;
    MarkSelectedRows();
    // Becomes true if a body was selected before or is selected now. Deselecting the last body
    // therefore still tells the listener, although no body is selected at the end.
    bool bodySelected = false;
    cTrackableEngine* engine = mCore.TrackableEngine();
    for (int i = 0; engine && i < engine->TrackableCount(); ++i) {
        if (cTrackable* body = mCore.TrackableAt(i)) {
            bodySelected = bodySelected || body->IsSelected();
            body->SetSelected(false);
        }
    }
    for (int i = 0; i < mCore.SkeletonCount(); ++i) {
        if (SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i)) {
            skeleton->ClearBoneSelection();
            skeleton->selected = false;
        }
    }
    // Everything was deselected above, so after this loop the bodies and skeletons match the
    // selected rows. Rows of other kinds select nothing in the scene.
    for (CProjectRecord* record : GetSelectedRecords()) {
        if (record->Kind() == K::kRigidBody) {
            if (cTrackable* body = static_cast<CProjectTrackableRecord*>(record)->Trackable()) {
                body->SetSelected(true);
                bodySelected = true;
            }
        } else if (record->Kind() == K::kSkeleton) {
            if (SkeletonSolver::CSkeleton* skeleton = static_cast<CProjectSkeletonRecord*>(record)->Skeleton()) {
                skeleton->SelectBoneByID(1);
                skeleton->selected = true;
            }
        }
    }
    if (cAppCoreListener* listener = mCore.Listener()) {
        if (bodySelected) listener->OnSelectedTrackableChanged();
        listener->OnSkeletonSelectionChanged();
    }
    UpdatePropertyPage();
    mReport->setFocus();
    UpdateToolbarStates();
    mReport->viewport()->update();
}

// Works in the opposite direction to OnReportSelChanged: the wanted state of a row is read from
// its body or skeleton. Rows of other kinds are left alone.
void CProjectPanel::UpdateAssetCheckStates() {
    QItemSelectionModel* selection = mReport->selectionModel();
    ForEachRecord([&](CProjectRecord& record) {
        bool want = false;
        if (record.Kind() == K::kRigidBody) {
            cTrackable* body = static_cast<CProjectTrackableRecord&>(record).Trackable();
            want = body && body->IsSelected();
        } else if (record.Kind() == K::kSkeleton) {
            SkeletonSolver::CSkeleton* skeleton = static_cast<CProjectSkeletonRecord&>(record).Skeleton();
            want = skeleton && skeleton->selected;
        } else {
            return;
        }
        const QModelIndex index = mReport->Model().IndexOf(&record);
        // A row already in the wanted state is not touched and so sends no selection signal.
        if (selection->isSelected(index) != want) {
            selection->select(index, (want ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                         QItemSelectionModel::Rows);
        }
    });
}

// A click on a group row toggles it in any column. On a session or take, the name column is split
// by x: left of the edge toggles the row, from the edge on it starts a rename.
void CProjectPanel::OnReportClick(CProjectRecord* record, int column, int x) {
    if (!record) return;
    const int kind = record->Kind();
    if (kind == K::kAssetsGroup || kind == K::kTakesGroup) {
        SetExpanded(record, !IsExpanded(record));
    } else if ((kind == K::kSession || kind == K::kTake) && column == CProjectRecord::kName) {
        // Takes sit one level deeper, so their edge lies further right. A click at 45 renames a
        // session but toggles a take.
        const int edge = kind == K::kSession ? 40 : 60;
        if (x >= edge) {
            if (record->IsEditable(CProjectRecord::kName)) StartRename(record);
        } else {
            SetExpanded(record, !IsExpanded(record));
        }
    } else if (kind == K::kTake && column == CProjectRecord::kPT3) {
        if (static_cast<CProjectTakeRecord*>(record)->GetTake()) {
            BuildContextMenu(record, false);
            ShowContextMenu();
        }
    }
}

// The new state is read once from the clicked record and given to its whole subtree, so children
// that were partly open all end up the same.
void CProjectPanel::OnReportItemButtonClick(CProjectRecord* record) {
    if (!record) return;
    const bool expand = !IsExpanded(record);
    std::function<void(CZelReportRecord*)> apply = [&](CZelReportRecord* r) {
        SetExpanded(r, expand);
        for (int i = 0; i < r->ChildCount(); ++i) apply(r->Child(i));
    };
    apply(record);
}

void CProjectPanel::OnReportDoubleClick(CProjectRecord* record) {
    if (!record || IsBusy()) return;
    if (record->Kind() == K::kSession) {
        mCore.TakeManager()->SetCurrentSessionByID(record->ID());
        RefreshReportRows();
    } else if (record->Kind() == K::kTake) {
        // OnMakeTakeCurrent is given no record, so the clicked take is first made the only
        // selected one.
        SelectRecords({record});
        OnMakeTakeCurrent();
    }
}

void CProjectPanel::OnReportRightClick() {
    const QList<CProjectRecord*> selected = GetSelectedRecords();
    if (selected.isEmpty()) return;
    // With several rows selected, the menu is built for the one that comes first in
    // GetSelectedRecords.
    BuildContextMenu(selected.first(), false);
    ShowContextMenu();
}

// Returns true if it has drawn the text. False, for other columns and other record types, leaves
// the drawing to the caller.
bool CProjectPanel::DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args,
                                    const CZelReportItemMetrics& metrics, int flags) {
    const auto* record = dynamic_cast<const CProjectRecord*>(args.record);
    if (!record || args.column != CProjectRecord::kName) return false;
    QRect rect = args.rect;
    // Rows with an image carry their indent in front of it; the others move
    // their text by it.
    const bool hasImage = record->Data(CProjectRecord::kName, Qt::DecorationRole).isValid();
    // A negative offset counts as 0, so the text never starts left of its cell.
    if (!hasImage) rect.setLeft(rect.left() + std::max(0, record->NameOffset()));
    painter.save();
    painter.setFont(metrics.font);
    painter.setPen(metrics.foreground);
    painter.drawText(rect, flags, metrics.text);
    painter.restore();
    return true;
}

// ---- keys ----

bool CProjectPanel::eventFilter(QObject* watched, QEvent* event) {
    // While a cell is being edited the panel takes no keys, so Delete and Ctrl+V stay with the
    // editor. A key that HandleKey uses goes no further.
    if ((watched == mReport || watched == mToolbar) && event->type() == QEvent::KeyPress &&
        !mReport->Editing()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (HandleKey(key->key(), key->modifiers())) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true if the key was used, false to let it pass on. While the panel is busy no key is
// used.
bool CProjectPanel::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (IsBusy()) return false;
    if (key == Qt::Key_V && (modifiers & Qt::ControlModifier)) {
        PasteTakeNames();
        return true;
    }
    if (key == Qt::Key_Insert) {
        OnCreateEmptyTake();
        return true;
    }
    if (key != Qt::Key_Delete) return false;
    // The kinds in the selection are collected first and acted on after the loop, because the
    // actions can change the rows and with them the selection being read.
    bool closeAssets = false, removeSessions = false, deleteTakes = false, closeTakes = false;
    for (CProjectRecord* record : GetSelectedRecords()) {
        switch (record->Kind()) {
        case K::kRigidBody:
        case K::kSkeleton:
        case K::kMarkerSet: closeAssets = true; break;
        case K::kSession: removeSessions = true; break;
        case K::kTake:
            // Ctrl changes only what happens to takes. It is the same for the whole loop, so
            // deleteTakes and closeTakes are not both set by one key press.
            if (modifiers & Qt::ControlModifier) {
                deleteTakes = true;
            } else {
                closeTakes = true;
            }
            break;
        default: break;
        }
    }
    if (closeAssets) OnCloseAssets();
    if (deleteTakes) {
        OnDeleteTakesPermanently();
    } else if (closeTakes) {
        OnCloseTakes();
    }
    // Sessions come last, after the takes. With a take and a session selected, plain Delete closes
    // the take and then removes the session.
    if (removeSessions) OnRemoveSession();
    return closeAssets || removeSessions || deleteTakes || closeTakes;
}

// ---- messages ----

int CProjectPanel::Message(const QString& text, const QString& caption, unsigned type) {
    // The dialog is asked for with the top-level window, not the panel, as its parent.
    return mAsker.AskTaskDialog(TaskMessageBoxConfig(text, caption, type), window(), nullptr);
}

bool CProjectPanel::Ask(const QString& text, const QString& caption, unsigned type, int yes) {
    // Any answer other than the given code counts as no.
    return Message(text, caption, type) == yes;
}
