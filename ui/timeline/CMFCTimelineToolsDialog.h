#pragma once

// The timeline pane: the user's control over time and recording, docked in
// the main window's "Timeline" pane (4021).
//
// Edit layout (time manager paused or playing a take): the graph editor's
// toolbar and graphs when the editor is open, the time ruler, the range
// slider and a row with the transport buttons, the timecode readout, the
// view's start and end frames, loop, lock-to-centre, the speed list and the
// editor button. Live layout (live or recording): Live and Edit, the take
// name, Next, Again, the readout, Record with its delay and spoken
// countdown, and the live statistics graph when the "Scope" display setting
// is on.
//
// Threads: the data-model and status-event callbacks may come from any
// thread. On the GUI thread they act as described; from any other thread
// the whole callback is queued to the GUI thread (the statistics sample of a
// live frame is written at once, under the ring's lock). The main window's
// tick calls ProcessPendingUpdates, which applies the dirty flags.

#include "app/cameras/SyncGroup.h"
#include "app/core/StatusEventManager.h"
#include "core/Timecode.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/UID.h"
#include "ui/timeline/CGLWnd.h"
#include "ui/timeline/CTimelineCtrl.h"
#include "ui/timeline/TimelineViewState.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class cAppCore;
class CGradientLabel;
class CRangeCtrl;
class CZelToolbar;
class QComboBox;
class QDockWidget;
class QLineEdit;
class QScrollBar;
class QSpinBox;
class QTimer;
class QToolButton;
namespace MoCapCore {
class Scene;
class Session;
class Take;
class TakeManager;
class TimeManager;
}  // namespace MoCapCore

// What the pane asks of the main window.
class ITimelineHost {
public:
    virtual ~ITimelineHost() = default;
    // Hands a countdown step to the countdown voice.
    virtual void SpeakCountdown(int count) = 0;
    // True when the project has a file or the user declined to save it.
    virtual bool ConfirmProjectSaved() = 0;
    // The project's file path, empty before it was first saved.
    virtual std::string ProjectFilePath() = 0;
    // A modal message box; the pressed button's code.
    virtual int TaskMessageBox(const QString& text, const QString& caption, unsigned type) = 0;
};

// What the pane is built with; every member may stay empty (the core's own
// camera group 0, cameras and the steady clock are used then).
struct CTimelineSeams {
    std::function<double()> clock;  // seconds
    // Camera group 0's last telemetry; false when the group or its telemetry is missing.
    std::function<bool(SyncGroupTelemetry&)> telemetry;
    std::function<int()> realCameraCount;
    // Tracks the marker menu at the cursor: the chosen command, 0 for none.
    // Entries are {command, text, enabled}.
    struct MenuEntry {
        int command;
        QString text;
        bool enabled;
    };
    std::function<int(const std::vector<MenuEntry>&)> trackMenu;
    bool runTimers = true;  // false: the test calls OnRecordTimer itself
};

class CMFCTimelineToolsDialog : public QWidget,
                                public MoCapCore::ITimeManagerObserver,
                                public MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver>,
                                public MoCapCore::ITakeManagerObserver,
                                public MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver>,
                                public MoCapCore::ITakeObserver,
                                public MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>,
                                public MoCapCore::ISceneObserver,
                                public MoCapCore::Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>,
                                public Fennick::IStatusEventListener {
    Q_OBJECT
public:
    static constexpr int kLiveHeight = 60;
    static constexpr int kEditHeight = 90;
    static constexpr int kRulerHeight = 20;
    static constexpr int kRangeHeight = 10;
    static constexpr int kRowHeight = 50;
    static constexpr int kRingSize = 500;
    static constexpr int kTracksViewLimit = 1000;
    static constexpr int kTimelinePaneIndex = 15;
    static constexpr int kRecordTimerMs = 10;
    // How long a record start waits for two timecode samples.
    static constexpr double kTimecodeWaitSeconds = 0.5;

    // Graph modes.
    static constexpr int kCurveView = 0;
    static constexpr int kTracksView = 1;
    static constexpr int kChannelView = 2;

    // Builds the pane and its controls and registers its observers with the
    // core's time manager, take manager and status events.
    CMFCTimelineToolsDialog(cAppCore& core, ITimelineHost* host, CTimelineSeams seams = {}, QWidget* parent = nullptr);
    ~CMFCTimelineToolsDialog() override;

    // ---- what the main window calls ----
    void ProcessPendingUpdates(bool force);
    void UpdateCaption();
    void ApplyModeLayout();
    void ShowEditor(bool open);
    int RecordCountdownSeconds() const;
    void SetDockingPane(QDockWidget* pane);
    // The height of the current layout (the dock's fixed height unless the
    // editor is open in the edit layout).
    int LayoutHeight() const;

    // ---- view range ----
    int SetViewFirst(int frame);
    int SetViewLast(int frame);
    void ApplyViewRange();
    void RecentreView();
    void ShowWholeTake();
    void UpdateReadout();
    void OnCommand(int code, const CNodeSelection* record = nullptr);

    // ---- graph area and marker commands ----
    void SetGraphMode(int mode);
    void RebuildSeries();
    void ApplyGraphAppearance();
    void RebuildKeySegments();
    void UpdateLaneScrollBar();
    void OnLaneScroll(int action, int thumb = 0);
    void ShowMarkerMenu();
    void MergeMarkers(bool up);
    void RemoveSelectedMarkers();
    void DeleteSelectedKeys();
    void ToggleDrawKeys();
    void ToggleMoveKeys();
    void UpdateCommandStates();
    QRect GraphArea() const;

    // ---- transport and recording ----
    void OnRecord();
    void OnRecordTimer();
    void OnTakeAgain();
    void OnNext();
    void OnLive();
    void OnEdit();
    MoCapCore::Take* NextEmptyTake() const;
    std::string ResolveRecordTakeName(bool& newTakeNeeded);
    void StartRecordingNow();
    void StopRecording();
    int CountRealCameras() const;
    bool TimecodeSourceReady() const;
    bool WaitingForTimecode() const { return mTimecodeWait; }
    static void AdvanceTimecode(CameraLibrary::Timecode& timecode, int rate);
    static double SpeedForIndex(int index);
    // "%01d:%02d:%02d:%03d" of frame f at rate r (frames within the second last).
    static QString FormatTimecode(int frame, int rate);
    // Writes a camera event's severity at the ring's index and the sample
    // after it (the first one after the last).
    static void WriteCameraEvent(std::array<double, 500>& ring, int index, double severity);

    // ---- state, for the main window and the tests ----
    TimelineViewState& ViewState() { return mView; }
    bool EditMode() const { return mEditMode; }
    bool EditorOpen() const { return mEditorOpen; }
    int GraphMode() const { return mGraphMode; }
    bool LockToCentre() const { return mLockToCentre; }
    void SetLockToCentre(bool on);
    bool ScopeOn() const { return mScopeOn; }
    QRect EditorRect() const { return mEditorRect; }
    QRect ReadoutBox() const { return mReadoutBox; }
    const std::string& LastRecordedTakeName() const { return mLastRecordedTakeName; }
    const CameraLibrary::Timecode& RecordTimecode() const { return mRecordTimecode; }
    const std::vector<MoCapCore::UID>& SelectedMarkers() const { return mSelectedMarkers; }
    const std::vector<KeySegment>& KeySegments() const { return mKeySegments; }
    const std::vector<std::unique_ptr<glGraphSeries>>& AllSeries() const { return mAllSeries; }
    CGLWnd* MainGraph() const { return mMainGraph; }
    CGLWnd* ComponentWidget(int axis) const { return mWidgets[static_cast<std::size_t>(axis)]; }
    CTimelineCtrl* Ruler() const { return mRuler; }
    CRangeCtrl* RangeSlider() const { return mRange; }
    CZelToolbar* Toolbar() const { return mToolbar; }
    QScrollBar* LaneScrollBar() const { return mLaneScroll; }
    QWidget* Control(int id) const;
    QLineEdit* TakeNameBox() const { return mTakeName; }
    QSpinBox* DelayBox() const { return mDelay; }
    QComboBox* SpeedList() const { return mSpeed; }
    double RingSample(int which, int index) const;
    int RingIndex() const { return mRingIndex; }
    QString CameraEventSeriesName() const;
    bool FlagSet(int flag) const { return mFlags[static_cast<std::size_t>(flag)].load(); }

    enum Flag { kSeries, kView, kRuler, kGraph, kGraphFull, kCaption, kLayout, kRange, kReadout, kFlagCount };

    // ---- observers (any thread) ----
    void OnCurrentFrameChanged(MoCapCore::TimeManager* timeManager) override;
    void OnFrameRateChanged(MoCapCore::TimeManager* timeManager) override;
    void OnFrameBoundsChanged(MoCapCore::TimeManager* timeManager) override;
    void OnSelectionRangeChanged(MoCapCore::TimeManager* timeManager) override;
    void OnModeChanged(MoCapCore::TimeManager* timeManager, int previousMode) override;
    void OnSelectedRangesChanged(MoCapCore::TimeManager* timeManager) override;
    void OnCurrentTakeChanged(MoCapCore::TakeManager* takeManager) override;
    void OnTakesChanged(MoCapCore::TakeManager* takeManager) override;
    void OnTakeInfoChanged(MoCapCore::Take* take) override;
    void OnTakeContentChanged(MoCapCore::Take* take) override;
    void OnNodesChanged(MoCapCore::Scene* scene) override;
    void OnNodeValuesChanged(MoCapCore::Scene* scene) override;
    void OnSelectionChanged(MoCapCore::Scene* scene) override;
    void OnStatusEvent(Fennick::StatusEventManager* manager, const Fennick::StatusEvent& event) override;

signals:
    // Resize the main window's docking pane paneIndex to height (width 0:
    // keep the width).
    void PaneHeightRequested(int paneIndex, int height, int width);
    // A command for the main window (42105 "Edit Tools").
    void MainFrameCommand(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pane's keys: frame steps, Delete, A (whole take) and F (the
    // selection); false for every other key.
    bool HandleKey(int key);
    void BuildControls();
    void CreateGraphWindows();
    void PlaceControls(int cx, int cy);
    void PlaceGraphs(const QRect& area);
    // Records the selected markers and, with the editor open in edit mode,
    // makes the scene's series; true when it made them.
    bool CollectSeries(MoCapCore::Scene* scene);
    void SetFlag(Flag flag) { mFlags[static_cast<std::size_t>(flag)].store(true); }
    bool TakeFlag(Flag flag, bool force);
    bool OnGuiThread() const;
    template <class Fn>
    bool QueueIfNotGui(Fn&& fn);
    void AttachToCurrentTake();
    void FillTakeNameForCurrent();
    void SetButtonImage(int id, int png);
    void ShowOnly(const std::vector<int>& ids, bool shown);
    void ApplyStartBox();
    void ApplyEndBox();
    void BuildScopeSeries();
    void RecordLiveSample();
    void ApplyCurrentFrame(int mode, int frame);
    void ApplyStatusEvent(const Fennick::StatusEvent& event);
    void FixDockHeight(int height);
    void MoveFloatingTop(int delta);
    void PollTimecode();
    double Now() const;
    std::vector<CGLWnd*> Graphs() const;

    cAppCore& mCore;
    ITimelineHost* mHost;
    CTimelineSeams mSeams;
    TimelineViewState mView;
    int mLiveFrame = 0;
    int mLiveFrameRate = 120;
    int mShownFrame = -1, mShownRate = -1;
    bool mEditMode = false;
    bool mEditorOpen = false;
    QRect mEditorRect;
    QRect mReadoutBox;
    bool mLockToCentre = false;
    std::atomic<bool> mScopeOn{false};  // read by the time manager's thread
    int mGraphMode = kChannelView;
    bool mDrawKeys = false, mMoveKeys = false;
    std::vector<std::unique_ptr<glGraphSeries>> mAllSeries;
    std::vector<glGraphSeries*> mXSeries, mYSeries, mZSeries;
    std::vector<MoCapCore::UID> mSelectedMarkers;
    std::vector<KeySegment> mKeySegments;
    // The statistics ring: written under mRingLock, copied for drawing.
    mutable std::mutex mRingLock;
    std::array<std::array<double, kRingSize>, 3> mRing{};
    int mRingIndex = 0;
    std::array<std::array<double, kRingSize>, 3> mRingCopy{};
    std::vector<std::unique_ptr<glGraphDoubleSeries>> mStatsSeries;
    bool mStatsBuilt = false;
    QString mCameraEventName = QStringLiteral("Camera Event");
    std::string mLastRecordedTakeName;
    int mCountdownSeconds = 0;
    double mCountdownStart = 0;
    CameraLibrary::Timecode mRecordTimecode{};
    CameraLibrary::Timecode mPressTimecode{};
    bool mTimecodeWait = false;
    int mTimecodeSamples = 0;
    double mTimecodeDeadline = 0;
    QDockWidget* mDock = nullptr;
    std::array<std::atomic<bool>, kFlagCount> mFlags{};
    MoCapCore::Take* mWatchedTake = nullptr;
    MoCapCore::Scene* mWatchedScene = nullptr;

    CZelToolbar* mToolbar = nullptr;
    CGLWnd* mMainGraph = nullptr;
    std::array<CGLWnd*, 3> mWidgets{};
    CTimelineCtrl* mRuler = nullptr;
    CRangeCtrl* mRange = nullptr;
    QScrollBar* mLaneScroll = nullptr;
    QLineEdit* mTakeName = nullptr;
    QLineEdit* mStartBox = nullptr;
    QLineEdit* mEndBox = nullptr;
    QSpinBox* mDelay = nullptr;
    QComboBox* mSpeed = nullptr;
    CGradientLabel* mTimecodeLabel = nullptr;
    CGradientLabel* mFrameLabel = nullptr;
    std::vector<std::pair<int, QWidget*>> mControls;
    QTimer* mRecordTimer = nullptr;
};
