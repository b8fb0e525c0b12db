#pragma once

// The docked project panel: a toolbar above a splitter that holds the project
// report (assets of the project or of the current take, then the sessions
// with their takes and each take's assets) and the lower pane with the
// property pages and the markers view. The report is rebuilt whole from the
// data model (the rows keep kind and ID only), keeping the captions of
// collapsed rows, the selection (by ID, at most 100 rows) and a rename target
// that is opened for editing. The commands of the toolbar, the context menus
// and the keys work on the report's selection.
//
// Threads: GUI thread. The scene and label-warehouse notifications may come
// from any thread and only set atomic flags, which ApplyPendingChanges (the
// main window's tick) consumes; the take-manager, take and time-manager
// notifications change the report at once and are checked to arrive on the
// GUI thread (any other thread's call is queued to it).

#include "app/takes/LabelWarehouse.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/UID.h"
#include "ui/panes/CProjectRecords.h"
#include "ui/widgets/CZelReportControl.h"
#include "ui/widgets/CustomDrawReportInterface.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QMenu;
class QMimeData;
class CGradientLabel;
class CProgressDialog;
class CProjectPropGroup;
class CSSplitter;
class CZelPropertyGridItem;
class CZelToolbar;
class IAsker;
class cAppCore;

// What the panel asks of the main window.
class IProjectPanelHost {
public:
    virtual ~IProjectPanelHost() = default;
    // True when the project has a file or the user declined saving earlier;
    // otherwise asks "It is recommended you save a project file before
    // proceeding.".
    virtual bool ConfirmProjectSaved() = 0;
    // The project file's path, empty before the project has one.
    virtual std::string ProjectFilePath() = 0;
    // Saves the project to its file path.
    virtual void SaveProject() = 0;
    // Runs one of the main window's commands (open, save, skeletons pane,
    // rigid-body properties, skeleton export).
    virtual void RunCommand(int id) = 0;
    // The main window's per-take exports (each asks for its own file).
    virtual void ExportTrackingData(const MoCapCore::UID& takeID) = 0;
    virtual void ExportVideo(const MoCapCore::UID& takeID) = 0;
    // Shows a pop-up menu at a screen point and answers the chosen entry's
    // command id (the action's data), 0 for none.
    virtual int RunMenu(QMenu& menu, const QPoint& globalPosition) = 0;
    // Opens the desktop's file manager on the folder of path with the file
    // selected.
    virtual void ShowFileLocation(const QString& path) = 0;
    // Appends the main window's "Label Marker" pop-up to menu and returns
    // it; null when the window offers none.
    virtual QMenu* AddLabelMarkerMenu(QMenu&) { return nullptr; }
    // True, with the asset number and label index, for an id of the last
    // "Label Marker" pop-up; false for every other id.
    virtual bool DecodeLabelCommand(int, int*, int*) { return false; }
};

class CProjectReport;

class CProjectPanel : public QWidget,
                      public CustomDrawReportInterface,
                      public MoCapCore::ISceneObserver,
                      public MoCapCore::Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>,
                      public MoCapCore::ITakeManagerObserver,
                      public MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver>,
                      public MoCapCore::ITakeObserver,
                      public MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>,
                      public MoCapCore::ITimeManagerObserver,
                      public MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver>,
                      public Fennick::ILabelWarehouseObserver,
                      public MoCapCore::Observer<Fennick::LabelWarehouse, Fennick::ILabelWarehouseObserver> {
    Q_OBJECT
public:
    // Control and command ids.
    enum : int {
        kReportId = 138,
        kSplitterId = 115,
        kToggleProperties = 104,
        kOpenProject = 126,
        kSaveProjectCommand = 127,
        kCreateSession = 128,
        kRemoveSession = 129,
        kMakeSessionCurrent = 130,
        kCreateEmptyTake = 131,
        kDeletePermanently = 132,
        kTrajectorize = 133,
        kTrajectorizeAll = 134,
        kDuplicate = 135,
        kCloseAssets = 139,
        kShowFileLocation = 140,
        kMakeTakeCurrent = 141,
        kRenameTake = 142,
        kDeleteTrajectorizedData = 143,
        kArchive = 144,
        kCloseTakes = 154,
        kAddAssetsToTake = 158,
        kRemoveAssetsFromTake = 159,
        kCreateRigidBody = 160,
        kCreateSkeleton = 161,
        kCreateMarkerSet = 162,
        kRenameSession = 318,
        kAssetSettings = 319,
        kExportTrackingData = 320,
        kExportVideo = 323,
        kRecordJointAngles = 355,
        kRecordJointAnglesAll = 356,
        kDeleteJointAngleData = 357,
        kExportSkeleton = 360,
    };
    // The main window's commands the panel forwards.
    enum : int {
        kMainOpenProject = 57601,
        kMainSaveProject = 57603,
        kMainShowSkeletons = 42035,
        kMainRigidBodyProperties = 32794,
        kMainExportSkeletons = 42036,
    };
    // Property-grid items the change handler knows.
    enum : int { kSkeletonNameItem = 1095, kSkeletonCommentItem = 1097, kTPoseIntervalItem = 1136 };
    static constexpr int kMaxSavedSelection = 100;  // also the most records a drag carries
    // The private drag format: the panel's token, then (kind, ID) per record.
    static constexpr const char* kDragMimeType = "application/x-tarvex-project-records";

    CProjectPanel(cAppCore& core, IAsker& asker, IProjectPanelHost& host, QWidget* parent = nullptr);
    ~CProjectPanel() override;

    // ---- called by the main window ----
    void ApplyPendingChanges();
    void RebuildProjectTree();
    void UpdateAssetCheckStates();
    void RefreshPropertyPage() { UpdatePropertyPage(); }
    void RefreshAll();
    void SetLowerPaneHeight(int height);

    // ---- used by the panel's parts ----
    void RefreshReportRows();
    void RefreshRecordStates();
    void UpdatePropertyPage();
    QList<CProjectRecord*> GetSelectedRecords() const;
    std::vector<MoCapCore::Take*> GetSelectedTakes() const;
    void SelectCurrentTakeRow();
    CProjectTakeRecord* AddTakeRecord(MoCapCore::Take* take);
    void BuildContextMenu(CProjectRecord* record, bool keep);
    void ShowContextMenu();
    // Runs a command of the toolbar, the menus or the keys.
    void RunCommand(int id);
    // Whether the toolbar's command is enabled now (129 needs an empty
    // session first; everything is off while a long command runs).
    bool IsCommandEnabled(int id) const;

    // ---- commands ----
    void OnToggleProperties();
    void OnCreateSession();
    void OnRemoveSession();
    void OnMakeSessionCurrent();
    void OnCreateEmptyTake();
    void OnMakeTakeCurrent();
    void OnRenameSelected();
    void OnCloseTakes();
    void OnDeleteTakesPermanently();
    void OnShowFileLocation();
    void OnDeleteTrajectorizedData();
    void OnDeleteJointAngleData();
    void OnArchiveTakes();
    void OnExportTrackingData();
    void OnExportVideo();
    void OnCloseAssets();
    void OnAddAssetsToTake();
    void OnRemoveAssetsFromTake();
    void OnAssetSettings();
    void OnCreateRigidBody();
    void OnCreateSkeleton();
    void OnCreateMarkerSet();

    // ---- report events (also reached by tests) ----
    void OnReportSelChanged();
    void OnReportClick(CProjectRecord* record, int column, int x);
    void OnReportDoubleClick(CProjectRecord* record);
    void OnReportRightClick();
    void OnReportItemButtonClick(CProjectRecord* record);
    // A finished in-place edit or a toggled check box of a row.
    void OnReportValueChanged(CProjectRecord* record, int column);
    // Keys that reach the panel: true when consumed.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

    // ---- observer operations ----
    void OnNodesChanged(MoCapCore::Scene*) override { mNodesFlag = true; }
    void OnNodeChanged(MoCapCore::Scene*) override { mNodesFlag = true; }
    void OnSelectionChanged(MoCapCore::Scene*) override { mSceneSelectionFlag = true; }
    void OnNodeValuesChanged(MoCapCore::Scene*) override { mNodeValuesFlag = true; }
    void OnCurrentTakeChanged(MoCapCore::TakeManager* manager) override;
    void OnTakesChanged(MoCapCore::TakeManager* manager) override;
    void OnSessionsChanged(MoCapCore::TakeManager* manager) override;
    void OnTakeDataChanged(MoCapCore::Take* take) override;
    void OnModeChanged(MoCapCore::TimeManager* manager, int previousMode) override;
    void OnLabelsChanged(Fennick::LabelWarehouse*) override { mLabelsFlag = true; }

    // ---- CustomDrawReportInterface ----
    int GetRowHeight(const QFontMetrics&, const CZelReportRecord&) override { return 18; }
    bool DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args, const CZelReportItemMetrics& metrics,
                         int flags) override;

    // ---- state read by tests and the other parts ----
    CZelReportControl* Report() const;
    CZelToolbar* Toolbar() const { return mToolbar; }
    CSSplitter* Splitter() const { return mSplitter; }
    CProjectPropGroup* PropGroup() const { return mPropGroup; }
    CProgressDialog* Progress() const { return mProgress; }
    QMenu* ContextMenu() const { return mContextMenu; }
    CProjectSessionRecord* SessionRecord(const MoCapCore::UID& id) const;
    CProjectTakeRecord* TakeRecord(const MoCapCore::UID& id) const;
    // The top-level group rows.
    CProjectRecord* AssetsGroup() const;
    CProjectRecord* TakesGroup() const;
    bool IsRebuildPending() const { return mRebuildPending; }
    void SetRebuildPending() { mRebuildPending = true; }
    void SetSkipRebuild() { mSkipRebuild = true; }
    void SetRenameTarget(void* object) { mRenameTarget = object; }
    void* RenameTarget() const { return mRenameTarget; }
    // True while a long command's progress dialog pumps events: the panel's
    // commands are off then.
    bool IsBusy() const { return mBusy > 0; }
    // Expands or collapses a record's row.
    void SetExpanded(CZelReportRecord* record, bool expanded);
    bool IsExpanded(CZelReportRecord* record) const;
    // Selects exactly these records (tests and the rebuild's restore).
    void SelectRecords(const QList<CProjectRecord*>& records);
    // The record whose row is being edited in place now, or null.
    CProjectRecord* EditingRecord() const;

    // ---- property pages ----
    void ShowProjectPage();
    void ShowSessionPage(CProjectRecord* record);
    void ShowTakePage(CProjectRecord* record);
    void ShowMarkerSetPage(CProjectRecord* record);
    void ShowRigidBodyPage(CProjectRecord* record);
    void ShowSkeletonPage(CProjectRecord* record);
    // A value of the lower pane's property grid changed.
    void OnPropertyValueChanged(CZelPropertyGridItem* item);

    // ---- drag and drop ----
    bool OnReportBeginDrag(const QList<CProjectRecord*>& records);
    bool OnReportDragOver(const QMimeData* mime) const;
    bool OnReportDrop(const QList<CProjectRecord*>& records, CProjectRecord* target);
    void OnReportDropCompleted(bool dropped);
    QMimeData* MakeDragData(const QList<CProjectRecord*>& records) const;
    // The records a drag of mime names, in order; none for data that did not
    // come from this panel.
    QList<CProjectRecord*> RecordsInDrag(const QMimeData* mime) const;

    // ---- renames and pastes ----
    // Ctrl+V: empty takes named by the clipboard's text.
    void PasteTakeNames();
    void PasteTakeNamesFrom(const QString& text);

    // ---- trajectorizing ----
    void OnTrajectorize();
    void OnTrajectorizeAllTakes();
    void OnRecordJointAngles();
    void OnRecordJointAnglesAllTakes();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CProjectReport;
    friend class CProjectPropGroup;
    // While a long command's progress dialog pumps events, the panel's
    // commands stay off until it ends.
    class BusyScope {
    public:
        explicit BusyScope(CProjectPanel& panel) : mPanel(panel) {
            ++mPanel.mBusy;
            mPanel.UpdateToolbarStates();
        }
        ~BusyScope() {
            --mPanel.mBusy;
            mPanel.UpdateToolbarStates();
        }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CProjectPanel& mPanel;
    };

    void CreateReportColumns();
    void BuildToolbar();
    void Relayout();
    void ForEachRecord(const std::function<void(CProjectRecord&)>& fn) const;
    CProjectRecord* FirstRecordWhere(const std::function<bool(CProjectRecord&)>& test) const;
    void SaveSelection();
    void RestoreSelection();
    void StartRename(CProjectRecord* record);
    void UpdateToolbarStates();
    bool Ask(const QString& text, const QString& caption, unsigned type, int yes);
    // Why trajectorizing take made no 3D marker (finished: the run ended
    // without failing).
    QString WhyNoMarkers(const MoCapCore::Take& take, bool finished) const;
    int Message(const QString& text, const QString& caption, unsigned type);
    void MarkSelectedRows();
    bool OnGuiThread(std::function<void()> call);
    void ApplyAssetSwitch(CProjectRecord& record);
    void RenameSession(CProjectSessionRecord& record);
    // Closes the selected takes (deleting their files too when asked) under
    // frame processing; the takes that refused are named in the failure text
    // ("%1"), shown with caption.
    void RemoveSelectedTakes(const QList<CProjectRecord*>& selected, bool deleteFiles, const QString& failure,
                             const QString& caption);
    // The trajectorizing and joint-angle runs (CProjectTrajectorize.cpp).
    void RunTrajectorize(const std::vector<MoCapCore::Take*>& takes, const MoCapCore::FrameRange& range, bool all);
    void RunJointAngles(const std::vector<MoCapCore::Take*>& takes, bool all);

    cAppCore& mCore;
    IAsker& mAsker;
    IProjectPanelHost& mHost;

    CZelToolbar* mToolbar = nullptr;
    CGradientLabel* mCaption = nullptr;
    CProjectReport* mReport = nullptr;
    std::map<MoCapCore::UID, CProjectSessionRecord*> mSessionMap;
    std::map<MoCapCore::UID, CProjectTakeRecord*> mTakeMap;
    CProgressDialog* mProgress = nullptr;
    CProjectPropGroup* mPropGroup = nullptr;
    CSSplitter* mSplitter = nullptr;
    QStringList mExpandList;
    std::vector<MoCapCore::UID> mSavedSelection;
    QMenu* mContextMenu = nullptr;

    bool mRebuildPending = true;
    bool mSkipRebuild = false;
    bool mRebuilding = false;
    bool mKeepSavedSelection = false;
    bool mAssetsDropped = false;
    bool mSelectCurrentTake = false;
    bool mApplyingEdit = false;
    std::atomic<bool> mSceneSelectionFlag{false};
    std::atomic<bool> mNodeValuesFlag{false};
    std::atomic<bool> mNodesFlag{false};
    std::atomic<bool> mLabelsFlag{false};
    void* mRenameTarget = nullptr;
    int mBusy = 0;
    quint64 mDragToken;
    // The identifiers of the property grid's items (0 for none).
    std::map<const CZelPropertyGridItem*, int> mGridItemIds;
};
