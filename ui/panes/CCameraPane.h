#pragma once

// The docking pane in which the user sees every camera group with its
// cameras, picks cameras or a group, and changes their settings: a header
// (toolbar with the preset chooser, the picture of the selected model with
// the selection's name, four vertical quick sliders for frame rate, exposure,
// threshold and LED intensity), the camera report (one group row per camera
// group with its camera rows below) and, below a splitter, the properties
// pane with the camera settings grid. Every change is sent at once to the
// cameras through the core, the groups, the TrackerCameras and the devices,
// and the report is then refreshed from the cameras.
//
// Threads: GUI thread only, except OnStatusEvent (any thread), which only
// sets an atomic flag that UpdateCameraRecords consumes. The groups' camera
// lists and the cameras' settings are read and changed under the core's
// device-list lock (the frame worker's device rescan changes them under it);
// a move between groups takes the frame-processing lock first. No question
// to the user or menu is shown while either lock is held.

#include "app/core/StatusEventManager.h"
#include "app/cameras/SyncGroupSettings.h"
#include "ui/panes/CCameraReportRecord.h"
#include "ui/widgets/CZelReportControl.h"
#include "ui/widgets/CustomDrawReportInterface.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;
class CGradientLabel;
class CSSplitter;
class CZelPropertyGrid;
class CZelPropertyGridItem;
class CZelSliderCtrl;
class CZelToolbar;
class IAsker;
class SyncGroup;
class TrackerCamera;
class cAppCore;
namespace CameraLibrary {
class Camera;
}

// The lower pane: caption "Properties", the selection's title and the grid.
class CPropGroup : public QWidget {
    Q_OBJECT
public:
    explicit CPropGroup(QWidget* parent);
    CZelPropertyGrid* Grid() const { return mGrid; }
    CGradientLabel* Caption() const { return mCaption; }
    QLabel* Title() const { return mTitle; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CGradientLabel* mCaption;
    QLabel* mTitle;
    CZelPropertyGrid* mGrid;
};

class CCameraPane : public QWidget,
                    public CZelReportOwnerPane,
                    public CustomDrawReportInterface,
                    public Fennick::IStatusEventListener {
    Q_OBJECT
public:
    // Control and command ids.
    enum : int {
        kFpsSlider = 111,
        kExpSlider = 112,
        kThrSlider = 113,
        kLedSlider = 114,
        kSplitterId = 115,
        kReportId = 116,
        kToggleProperties = 104,
        kAddGroup = 106,
        kRemoveGroup = 107,
        kPresetControl = 193,
        kMenuTracking = 117,
        kMenuAiming = 118,
        kMenuReference = 119,
        kMenuCustom = 120,
        kMenuReconstruction = 42110,
    };
    // Grid category ids.
    enum : int { kCameraSettings = 1267, kDisplayOptions = 1268, kAdvanced = 1269, kBlockRegions = 1270 };
    static constexpr const char* kCaption = "Camera Panel";

    // Runs a context menu at a global position and answers the chosen
    // command (0 for none); tests give their own.
    using MenuRunner = std::function<int(QMenu& menu, const QPoint& globalPosition)>;

    // Registers with the core's status event manager (which must outlive the
    // pane: the manager keeps its listeners), builds the header, the report
    // and the grid, starts timer 1 and rebuilds the camera list.
    CCameraPane(cAppCore& core, IAsker& asker, QWidget* parent = nullptr);
    ~CCameraPane() override;

    // ---- called by the main window ----
    void RebuildCameraList();
    void RefreshAll();
    void SelectRecordsOfSelectedCameras();
    void UpdateCameraRecords();
    void SetLowerPaneHeight(int height);
    void Relayout() override;

    // ---- the selection ----
    struct Selection {
        std::vector<TrackerCamera*> cameras;  // the core's selected cameras
        SyncGroup* group = nullptr;           // a selected group row (no cameras selected)
        int groupIndex = -1;
        bool Empty() const { return cameras.empty() && !group; }
    };
    Selection CollectSelection() const;
    // The cameras of the selected rows (a group row gives all its cameras).
    std::vector<TrackerCamera*> CollectSelectedCameras() const;
    SyncGroup* GroupOfCamera(const TrackerCamera* camera) const;
    int GroupIndexOf(const SyncGroup* group) const;
    CCameraReportRecord* CurrentRecord() const;
    int ModelImageIndex(TrackerCamera* camera) const;
    static int ModelImageIndexFor(int revision, int variant);

    // ---- record values ----
    void RefreshRecordValues();
    void UpdateCameraRecordValues(TrackerCamera& camera);
    void UpdateGroupRecordValues();
    void UpdateStatusItem(TrackerCamera& camera);
    // Writes every record into its cells and repaints the report.
    void PopulateReport();
    void UpdateQuickControls();

    // ---- settings grid ----
    void RebuildSettingsGrid();
    void OnSettingsItemChanged(CZelPropertyGridItem* item);
    // The tally of video types (0..100) that the grid shows: the most frequent
    // (lowest on a tie), -1 when not every camera has it; 6 refined by the
    // last MJPEG camera's quality.
    static int SharedVideoType(const std::vector<std::pair<int, int>>& typeAndQuality, bool fineChoices);

    // ---- actions ----
    int SetFrameRateForSelection(int value);
    int SetExposureForSelection(int value);
    int SetThresholdForSelection(int value);
    int SetIntensityForSelection(int value);
    void SetEnabledForSelection(bool enabled);
    void SetReconstructionForSelection(bool on);
    void SetTrackingModeForSelection(int mode, int videoType);
    void ApplyPreset(int preset);
    void OnPresetSelected(int index);
    // A slider released at its position (the slider's own value).
    void OnSliderMoved(int sliderId);
    void OnRecordValueChanged(CCameraReportRecord* record, int column);
    void OnModeButtonClick(CCameraReportRecord* record, bool shiftHeld);
    // False when the drag is refused.
    bool OnBeginDrag(const QList<CCameraReportRecord*>& records);
    // Moves the dropped camera records under the target group record.
    void OnRecordsDropped(const QList<CCameraReportRecord*>& records, CCameraReportRecord* target);
    void ShowRecordContextMenu(CCameraReportRecord* clicked, const QPoint& globalPosition);
    void OnRecordDoubleClick();
    void OnAddCameraGroup();
    void OnRemoveCameraGroup();
    void OnToggleProperties();

    // ---- CustomDrawReportInterface ----
    int GetRowHeight(const QFontMetrics&, const CZelReportRecord&) override { return 18; }
    // Group rows: the name spans the following columns on the upper line, the
    // other cells go 20 pixels lower; camera rows are the paint manager's.
    bool DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args, const CZelReportItemMetrics& metrics,
                         int flags) override;

    // ---- IStatusEventListener (any thread) ----
    void OnStatusEvent(Fennick::StatusEventManager*, const Fennick::StatusEvent&) override { mStatusDirty = true; }
    // Timer 1.
    void OnTimer() { mStatusDirty = true; }
    bool StatusDirty() const { return mStatusDirty.load(); }

    // ---- parts (tests, screenshots) ----
    CZelReportControl& Report() const { return *mReport; }
    CZelPropertyGrid& Grid() const;
    CPropGroup& PropGroup() const { return *mPropGroup; }
    CZelSliderCtrl& Slider(int id) const;
    QLabel& RangeCaption(int id) const;
    CGradientLabel& CameraLabel() const { return *mCameraLabel; }
    CZelToolbar& Toolbar() const { return *mToolbar; }
    CSSplitter& Splitter() const { return *mSplitter; }
    QToolButton& PresetControl() const { return *mPresetControl; }
    // The record of a camera (by unique id) or a group (by index), or null.
    CCameraReportRecord* CameraRecord(int uid) const;
    CCameraReportRecord* GroupRecord(int index) const;
    // The report row of a record selected alone or added to the selection.
    void SelectRecord(CCameraReportRecord* record, bool add = false);
    int ImageIndex() const { return mImageIndex; }
    bool NothingSelected() const { return mNothingSelected; }
    const SyncGroupSettings& GroupSettings() const { return mGroupSettings; }
    // The grid item of a caption (first match), or null.
    CZelPropertyGridItem* FindGridItem(const QString& caption) const;
    bool CategoryExpanded(int id) const;
    void SetMenuRunner(MenuRunner runner) { mMenuRunner = std::move(runner); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    using RecordKey = std::pair<bool, int>;  // (group record, id): groups and cameras never meet

    void BuildHeader();
    void BuildReport();
    void OnSelectionChanged();
    void FillPresetValues(TrackerCamera& camera, int preset, CameraPresetSettings& block) const;
    CCameraReportRecord* RecordOf(const TrackerCamera& camera) const;
    CCameraReportRecord* GroupRecordOfCamera(const TrackerCamera& camera) const;
    std::vector<CCameraReportRecord*> SelectedRecords() const;
    bool IsIntensityAdjustable() const;
    void ReselectIds(const std::vector<RecordKey>& keys);
    int MessageBox(const QString& text, unsigned type);
    int AskMjpegFrameRate();
    void SetSliderPosition(int id, int value);
    int SliderValue(int id) const;
    void SetCategoryExpandedFlag(CZelPropertyGridItem* category, int id);

    cAppCore& mCore;
    IAsker& mAsker;
    MenuRunner mMenuRunner;

    CZelToolbar* mToolbar = nullptr;
    QToolButton* mPresetControl = nullptr;
    QMenu* mPresetMenu = nullptr;
    std::array<QImage, 20> mModelImages;
    QImage mGhostImage;
    QRect mImageRect{15, 34, 106, 106};
    int mImageIndex = 0;
    int mLastImageIndex = 0;
    CGradientLabel* mCameraLabel = nullptr;
    std::array<QLabel*, 4> mValueCaptions{};
    std::array<QLabel*, 4> mRangeCaptions{};
    std::array<CZelSliderCtrl*, 4> mSliders{};
    CZelReportControl* mReport = nullptr;
    std::map<RecordKey, CCameraReportRecord*> mRecords;
    CPropGroup* mPropGroup = nullptr;
    SyncGroupSettings mGroupSettings;
    CSSplitter* mSplitter = nullptr;
    bool mNothingSelected = true;
    bool mReferenceDefaultsReady = false;
    CameraPresetSettings mReferenceDefaults;
    std::array<bool, 4> mCategoryExpanded{true, false, false, false};
    std::atomic<bool> mStatusDirty{false};
    QTimer mTimer;
    bool mInSelectionChange = false;
    QList<CZelReportRecord*> mLastSelection;

    // The grid items whose change needs code (cleared by every rebuild).
    CZelPropertyGridItem* mAecItem = nullptr;
    CZelPropertyGridItem* mAgcItem = nullptr;
    CZelPropertyGridItem* mGainItem = nullptr;
    CZelPropertyGridItem* mFilterItem = nullptr;
    CZelPropertyGridItem* mVideoTypeItem = nullptr;
    CZelPropertyGridItem* mIlluminationItem = nullptr;
    CZelPropertyGridItem* mPowerItem = nullptr;
    CZelPropertyGridItem* mFanItem = nullptr;
    // The items bound to fields of mGroupSettings, written back before an apply.
    std::vector<std::pair<CZelPropertyGridItem*, std::function<void(CZelPropertyGridItem&)>>> mBoundItems;
    std::array<CZelPropertyGridItem*, 4> mCategories{};
};
