#pragma once

// The program's one main window: the host of every pane, the receiver of the
// application core's notifications, the owner of the update tick and the
// frame worker. It builds its menus, toolbar and layout buttons from the
// command table, its panes as docks of the docking pane manager, and its
// status bar; each tick consumes the notifications' dirty flags in a fixed
// order, refreshes the panes, renders the views under the core's device-list
// lock and, at most every 16th tick and 0.05 s, rewrites the status bar.
//
// Threads: everything here runs on the GUI thread except the listener
// operations (any core thread: they set atomic dirty flags, signal the frame
// worker or post their work to the GUI thread) and the status-event listener
// (posts its icon change). Closing stops the frame worker, then deletes the
// core (whose threads are the only ones that call in) before the window goes.

#include "app/core/StatusEventManager.h"
#include "app/core/cAppCoreListener.h"
#include "core/RateMeters.h"
#include "mocapcore/UID.h"
#include "render/CDXApp.h"
#include "ui/mainframe/CFrameWorker.h"
#include "ui/mainframe/CommandTable.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/StatusBarTexts.h"
#include "ui/widgets/TaskMessageBox.h"

#include <QHash>
#include <QMainWindow>
#include <QCursor>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSettings;
class QDragEnterEvent;
class QDropEvent;
class cAppCore;
class CMFCTimelineToolsDialog;
class CMainFrameMenus;
class CMainFrameOptionGrids;
class CMainFramePaneGrids;
class CExportDialogBase;
class CNewsDlg;
class CServerRequest;
class cSubmitFeedbackDialog;
class QNetworkAccessManager;
class QUrl;
class CVoiceCountDown;
class CZelDockingPaneManager;
class CZelToolbar;
namespace Fennick {
class Project;
}

// The pane work the tick and the small commands run, implemented by the
// panes (until they exist, by nothing). GUI thread.
class IMainFramePanes {
public:
    enum class Action {
        // Per-tick refreshes, in their order.
        kAccuracyResultsMarkup,
        kRigidBodyListMarkup,
        kTrackablesTelemetryMarkup,
        kFrameInformation,
        kTimelinePendingUpdates,
        kProjectPendingChanges,
        kStatusLog,
        kCameraRecords,
        // The dirty flags' work.
        kRebuildDeviceTree,  // argument: the device connection flag
        kRebuildCameraList,
        kTimelineCaption,
        kClearCalibrationOptions,
        kRebuildProjectTree,
        kRebuildDisplayOptionGrids,
        kUpdateAssetCheckStates,
        kRefreshSyncGroupPane,
        kRefresh3DDisplayOptionGrid,
        kReloadSyncDialogSettings,
        kRefreshCameraPane,
        kRebuildSyncSettingsGrid,
        kClearRigidBodyProperties,
        kRefreshTrackableProperties,
        kSelectRecordsOfSelectedCameras,
        // The layouts: the calibration pane shows its first page; the camera
        // pane's lower part takes a third of its height, the project panel's
        // 0.45 of its height.
        kSelectFirstCalibrationPage,
        kCameraPaneLowerPart,
        kProjectPanelLowerPart,
        // Undo and redo.
        kTimelineProcessAllUpdates,
        kProjectRefreshPropertyPage,
        // After a take file was opened (or failed to open): the project
        // panel's page and take rows.
        kProjectRefreshAll,
        // After a core reset: the calibration pages start over.
        kResetCalibrationPanes,
        // After a core reset or a project load: the streaming page reads the core.
        kReloadStreamingSettings,
        // At the close, before the renderer's engine goes: the panes' own
        // 3D views let go of it.
        kReleaseViews,
        // At the close, before the core goes: the panes that watch it let go.
        kReleaseCore,
        // The panes' own 3D views: paused while the window moves or is
        // sized, drawn again once it rests.
        kSuspendPreviews,
        kResumePreviews,
        // The renderer's device callbacks, for the panes' own renderables.
        kPreviewDeviceCreated,
        kPreviewDeviceLost,
        kPreviewDeviceDestroyed,
    };
    virtual ~IMainFramePanes() = default;
    virtual void Run(Action action, bool argument) = 0;

    // The renderer's per-view drawing, asked of the panes before the window
    // draws its own: after the renderables' first pass, after their overlays,
    // and the view's texts. True when a pane drew that view (a pane's own
    // preview), and the window then leaves its own drawing out.
    enum class ViewStage { kRender, kOverlay, kText };
    virtual bool DrawView(ViewStage stage, CDXEngine* engine, CDXView* view) { return false; }
    // True while a pane shows a 3D view of its own that the tick renders.
    virtual bool ShowsScene() { return false; }
};

// The views the tick renders: the renderer's engine and the viewports
// implement it (until they exist, nothing renders). GUI thread, called with
// the core's device-list lock held.
class IMainFrameViews {
public:
    virtual ~IMainFrameViews() = default;
    // True when a visible viewport shows a 3D view (or the skeleton preview
    // shows the scene).
    virtual bool AnySceneShown() = 0;
    // One engine pass for every visible 3D view.
    virtual void RenderScene() = 0;
    // The camera previews of the visible viewports that show one.
    virtual void UpdateCameraPreviews() = 0;
    // Before the core goes: the engine and the view windows let go.
    virtual void Release() = 0;
    // The view types a layout asks of viewports 0 to 3.
    virtual void ApplyViewTypes(const std::array<int, 4>& types) {}
    // Viewport i (0 the main one) writes its caption again.
    virtual void RefreshCaption(int viewport) {}
    // Every visible viewport that shows a 3D view frames the scene's cameras.
    virtual void FrameScene() {}
};

// What the window is built with. Every member may stay empty: the window then
// uses the real thing (the process-wide core, the modal dialogs, the user's
// settings file, the steady clock).
struct CMainFrameSeams {
    cAppCore* core = nullptr;
    bool ownsCore = false;  // a given core is deleted at the close too
    IAsker* asker = nullptr;
    IFileDialogs* fileDialogs = nullptr;
    QSettings* profile = nullptr;
    IMainFramePanes* panes = nullptr;
    IMainFrameViews* views = nullptr;
    std::function<double()> clock;  // seconds
    std::function<bool()> startupComplete;
    std::function<CStatusFigures()> statusFigures;
    // Opens a file by its extension (the start-up file, recent files).
    std::function<void(const QString&)> openFile;
    // Saves the project to a path (empty: ask for one): 0 saved, 2 cancelled.
    std::function<int(const QString&)> saveProject;
    bool runTimer = true;  // false: tests run the ticks themselves
    int resumeDelay_ms = 2000;  // after a power resume, before the device scan
    // The D-Bus address whose login manager announces suspend and resume;
    // empty: the system bus.
    QString powerEventsBus;
    int frameWorkerWait_ms = CFrameWorker::kWaitMilliseconds;
    // Without views given: the renderer's engine and main view (tests that
    // need no drawing leave it off).
    bool createEngine = true;
    // The countdown voice on the default audio output (silent without one).
    bool createVoice = true;
};

class CMainFrame : public QMainWindow, public cAppCoreListener, public CDXApp {
    Q_OBJECT
public:
    // Dirty flags, in the order of their table.
    enum Flag : int {
        kCameras,
        kDeviceConnection,
        kCameraGroups,
        kCameraSettings,
        kCameraStateRefresh,
        kAssets,
        kTime,
        kCurrentTake,
        kRigidBodySettings,
        kSelectedRigidBody,
        kRigidBodyPanes,
        kCameraSelection,
        kOverlay,
        kSyncSettings,
        kCameraState,
        kTakes,
        kSessions,
        kSkeletonSelection,
        kFlagCount
    };
    static constexpr int kInitialUpdateRate = 65;
    // The version of the docks' saved layout, in the profile and in projects.
    static constexpr int kPaneLayoutVersion = 2;
    static constexpr const char* kProductName = "Tarvex";
    // The program's icon (icon 102), which the window carries.
    static constexpr const char* kWindowIconResource = ":/icons/102";

    // Makes a set of panes for a new window (the program's own panes register
    // one factory each before the window is made).
    using PaneFactory = std::function<std::unique_ptr<IMainFramePanes>(CMainFrame&)>;
    static void RegisterPaneFactory(PaneFactory factory);

    explicit CMainFrame(CMainFrameSeams seams = {});
    // Shuts down as a close would (without asking) when no close did.
    ~CMainFrame() override;

    // The process-wide main window, null before construction and after
    // destruction.
    static CMainFrame* GetMainFrame();
    static bool HasMainFrame() { return GetMainFrame() != nullptr; }

    // The window's rectangle for a screen of that size: 1600 x 900, or the
    // screen less 60 each way when it is smaller; centred.
    static QRect InitialGeometry(const QRect& screen);

    cAppCore& Core() const { return *mCore; }
    // The asker every modal question of the window goes through.
    IAsker& Asker() const { return *mAsker; }
    // The window's profile (the user's settings file, or the test's).
    QSettings& Profile() const { return *mProfile; }
    // Adds a set of panes that the tick's pane work reaches too (after the
    // seams' panes). The window owns it; it goes after the core.
    void AddPanes(std::unique_ptr<IMainFramePanes> panes);
    CCommandRouter& Router() { return mRouter; }
    const CCommandTable& Commands() const { return mCommands; }
    // The action of command id (menu, toolbar or layout button), or null.
    QAction* CommandAction(int id) const;
    QDockWidget* Pane(int id) const { return mPanes.value(id); }
    CZelToolbar* Toolbar() const { return mToolbar; }

    // The timeline pane in docking pane 4021 (null after the close).
    CMFCTimelineToolsDialog* Timeline() const { return mTimeline; }
    // Hands a countdown step to the countdown voice, when it exists.
    void SpeakCountdown(int count);
    // True when the project has a file, or after the user saved it when asked;
    // false when the user declined (not asked again in this run).
    bool ConfirmProjectSaved();
    // The project file's path, empty while the project has none.
    std::string ProjectFilePath() const;

    // ---- message boxes ----
    int TaskMessageBox(const QString& text, const QString& caption, unsigned type);
    int ShowMessage(const QString& text, unsigned type);
    void ShowQuickStart();

    // ---- the update tick ----
    void OnUpdateTick();
    void SetUpdateRate(int rate);
    int UpdateRate() const { return mUpdateRate; }
    int TimerInterval() const { return mTimer.interval(); }
    int TimerArmCount() const { return mTimerArms; }
    std::uint32_t TickCount() const { return mTickCount; }
    void UpdateStatusBar();
    void UpdateStatusPane();
    // The display frame rate the tick measured last (every 16th tick).
    double DisplayRate() const { return mDisplayRate; }
    // A status-bar pane's label (text and icon panes), or null.
    QLabel* StatusPane(int id) const { return mStatusPanes.value(id); }
    bool IsFlagSet(Flag flag) const { return mFlags[flag].load(); }

    // ---- start-up file ----
    // Remembers path to be opened once start-up is complete; an empty path
    // lets the first tick consider the Quick Start. True when a file was taken.
    bool SetStartupFile(const QString& path);
    bool IsStartupFilePending() const { return !mStartupFile.isEmpty(); }

    // ---- recent files (the profile's list of 4) ----
    void AddToRecentFileList(const QString& path);
    QStringList RecentFiles() const { return mRecentFiles; }
    void WriteRecentFileList();

    // ---- power events (logind's PrepareForSleep on the system bus) ----
    static constexpr int kPowerSuspend = 4;
    static constexpr int kPowerResume = 7;
    bool OnPowerBroadcast(int event);
    // Whether the window listens to the bus's sleep signal.
    bool WatchesPowerEvents() const { return mWatchesPowerEvents; }
    // Ends when the resume work started by a power resume has finished.
    void WaitForResumeWork();

    // True from the close on (the tick does nothing any more).
    bool IsClosing() const { return mClosing; }
    bool QuickStartFlag() const { return mQuickStart; }
    bool CheckNewsFlag() const { return mCheckNews; }
    // Asks to save (Yes/No/Cancel); false when the caller must not go on.
    bool PromptSaveChanges();

    // ---- core notifications (any thread) ----
    void OnCamerasRefresh() override { SetFlag(kCameras); }
    void OnDeviceListChanged() override { SetFlag(kCameras); }
    void OnDeviceConnectionChanged() override { SetFlag(kDeviceConnection); }
    void OnCameraGroupsChanged() override {
        SetFlag(kCameraGroups);
        SetFlag(kCameras);
    }
    void OnCameraSettingsChanged() override { SetFlag(kCameraSettings); }
    void OnCameraStateRefresh() override { SetFlag(kCameraStateRefresh); }
    void OnAssetsChanged() override { SetFlag(kAssets); }
    void OnTimeChanged() override { SetFlag(kTime); }
    void OnCurrentTakeChanged() override { SetFlag(kCurrentTake); }
    void OnRigidBodySettingsChanged() override { SetFlag(kRigidBodySettings); }
    void OnSelectedTrackableChanged() override { SetFlag(kSelectedRigidBody); }
    void OnRigidBodyPanesRefresh() override { SetFlag(kRigidBodyPanes); }
    void OnCameraSelectionChanged() override { SetFlag(kCameraSelection); }
    void OnOverlayOptionChanged(unsigned char) override { SetFlag(kOverlay); }
    void OnFrameGroupReady() override { mWorker.SignalFrameGroup(); }
    void OnSyncSettingsChanged() override { SetFlag(kSyncSettings); }
    void OnShowReconstructionPane() override;
    void OnCalibrationTimelineReady() override;
    void OnCalibrationResult(void* result) override;
    void OnGroundPlaneApplied() override;
    void OnDirectConnectedCameraRejected() override;
    void OnCameraStateChanged() override { SetFlag(kCameraState); }
    void OnTakesChanged() override { SetFlag(kTakes); }
    void OnSessionsChanged() override { SetFlag(kSessions); }
    void OnSkeletonSelectionChanged() override { SetFlag(kSkeletonSelection); }

    // ---- the renderer's callbacks (GUI thread; read the core at each call) ----
    static constexpr int kRenderableCount = 15;
    int RenderableCount() override { return kRenderableCount; }
    CRenderable* CreateRenderable(int index) override;
    bool SelectionCenter(float point[3]) override;
    void BackgroundColor(float rgba[4]) override;
    // Passed on to the panes' own 3D views (the skeleton page's preview).
    void OnDeviceCreated(void* device) override;
    void OnDeviceReset(void* device, bool ignored) override;
    void OnDeviceLost() override;
    void OnDeviceDestroyed() override;
    bool FogEffect(CDXView* view) override;
    void GridColor(float rgba[4]) override;
    int GridSize() override;
    bool RightHandedSystem() override;
    int MarkerGroupCount() override { return 1; }
    int MarkerCount(int group) override;
    bool GetMarker(int group, int index, int* id, float position[3], float* size) override;
    void CameraGroupMarkerColor(float rgba[4], int group) override;
    int SelectedMarkerCount() override;
    bool GetSelectedMarker(int index, int* id, float position[3], float* size) override;
    bool MarkerGroupVisible(int group) override;
    bool ShowMarkerLabels() override;
    bool MarkerLabel(bool selectedOnly, int index, char* buffer, int size) override;
    int SkeletonCount() override;
    SkeletonSolver::CSkeleton* GetSkeleton(int index) override;
    int SelectedSkeletonCount() override;
    SkeletonSolver::CSkeleton* GetSelectedSkeleton(int index) override;
    bool ShowLogo(CDXView* view) override;
    int LogoTextureId() override { return 240; }
    int LiveStatusTextureId() override { return 243; }
    int RecordingStatusTextureId() override { return 241; }
    int EditStatusTextureId() override { return 242; }
    // The badge (1 live, 2 recording, 3 edit) and the recording border.
    int StatusImageState(CDXView* view) override;
    bool ViewBorderColor(CDXView* view, float rgba[4]) override;
    float VideoOverlayFps() override;
    bool UndistortVideoOverlay() override;
    void Select(int type, int part, int index, int element) override;
    void Deselect(int type, int part, int index, int element) override;
    bool IsSelected(int type, int part, int index, int element) override;
    bool AxisRightHanded(int, int, int) override { return RightHandedSystem(); }
    // Views, overlays and hooks of the 3D views (CMainFrameRenderer.cpp).
    bool ShowGrid(CDXView* view) override;
    bool ShowsCameraVideo(CDXView* view) override;
    // The camera video under a camera view: the latest frame's grey image
    // into the texture (made again when the image size changes), and the
    // vertex places of the video fitted to the view's height, through the
    // camera's lens when undistort is set.
    bool UpdateCameraVideoTexture(CDXView* view, int* width, int* height, CDXTexture** texture) override;
    bool MapCameraVideoVertices(CDXView* view, bool undistort, void* vertices, int count) override;
    // Video textures uploaded for the camera of that device id.
    int VideoTextureUpdates(int cameraUid) const { return mVideoTextureUpdates.value(cameraUid); }
    // Camera group 0's capture volume and coverage grid.
    bool CaptureVolumeBounds(float bounds[6], float rgba[4]) override;
    void CaptureVolumeDisplay(CRenderable* volume) override;
    void DrawCoverageGrid(CRenderable* volume) override;
    // Loads the OBJ model at path into the 3D views' rigid-body renderable,
    // 0.3 m tall (the rigid-body page asks when a body's model file changes);
    // a file that does not load leaves the renderable as it was or empty.
    void LoadRigidBodyModel(const QString& path);
    int SelectedSkeletonMarkerCount() override;
    void Render(CDXEngine* engine, CDXView* view) override;
    void RenderOverlay(CDXEngine* engine, CDXView* view) override;
    void DrawViewText(CDXEngine* engine, CDXView* view) override;
    // The cursors 375 (pan), 376 (rotate) and 377 (zoom), or 378 for all
    // three while the view follows a camera or a rigid body.
    const QCursor* PanCursor(C3DView* camera, bool starting) override;
    const QCursor* RotateCursor(C3DView* camera, bool starting) override;
    const QCursor* ZoomCursor(C3DView* camera, bool starting) override;
    // One text over a 3D view: engine font index (CDXEngine::Font), the
    // rectangle in view pixels, the format flags and the 0xAARRGGBB colour.
    struct ViewText {
        QString text;
        int font;
        QRect rect;
        unsigned format;
        unsigned argb;
    };
    // The texts DrawViewText draws over a view of that size, in order;
    // charWidth is the 32-pixel font's character width (the timecode's cells).
    std::vector<ViewText> ViewTexts(int width, int height, int charWidth = 16);
    // The "Show Markers" display flag of skeleton index (false when there is
    // none); setting it with index -1 sets every skeleton's.
    bool AssignedMarkersShown(int index);
    void ShowAssignedMarkers(int index, bool value);

    // The frame worker (tests and the benchmark watch its passes).
    CFrameWorker& FrameWorker() { return mWorker; }

    // ---- project files (CMainFrameProject.cpp) ----
    static constexpr const char* kProjectFilter = "Kalvior Project (*.qpj)|*.qpj|";
    Fennick::Project& Project() const { return *mProject; }
    IFileDialogs& FileDialogs() const { return *mFileDialogs; }
    // Opens one file by the extension that ends its path (".qpj", ".tak",
    // ".tim", ".cal", ".tra", ".skl"); anything else does nothing.
    void OpenFileByExtension(const QString& path);
    // Opens every path, the projects among them first.
    void OpenFiles(const QStringList& paths);
    // Asks to save changes, then reads and checks the whole file before the
    // core is stopped: a file that fails a check changes nothing.
    void LoadProject(const QString& path);
    // 1 saved, 0 not saved (the failure was shown), 2 cancelled by the user.
    // An empty path asks for one.
    int SaveProjectTo(const QString& path);
    void OnFileOpen();
    void OnSaveProject();
    void OnSaveProjectAs();
    // A new project (after the save question), or with resetDefaults every
    // persistent setting cleared too (after its warning). False when the user
    // stopped it.
    bool NewProject(bool resetDefaults);
    // The path with the extension appended unless its lower-cased end is it.
    static QString EnsureExtension(const QString& path, const QString& extension);
    // True when no such file exists or the user chose "Save File".
    bool ConfirmOverwrite(const QString& path);
    // The path's folder becomes the take manager's data folder and, when it
    // exists, the current data folder.
    void SetDataFolderFromPath(const QString& path);
    // ---- panes (CMainFrameLayouts.cpp) ----
    // After a new project or reset: the core panes rebuilt, the calibration
    // panes reset, the option grids and camera-group settings rebuilt.
    void ResetPanes();
    // After a project load and the option switches: every pane refreshed.
    void RefreshAllPanes();

    // The pane of list index (fixed panes 0..19, module panes after them),
    // or null.
    QDockWidget* PaneAt(int index) const;
    int PaneCount() const { return static_cast<int>(mPaneList.size()); }
    // The workflow layouts: 42072 Calibrate, 42071 Create, 37003 second
    // create, 42070 Capture, 42029 Edit, 37000 Calibration Layout, 37002
    // Camera Layout. They set pane placement and visibility, the viewports'
    // view types, the time mode and the sizes they name.
    void RunLayout(int command);
    // The view type a layout gave viewport 0 (main view) to 3; applied to the
    // viewports that exist.
    int RequestedViewType(int viewport) const { return mViewTypes.at(static_cast<std::size_t>(viewport)); }
    // Shows the pane, docking it first (right, the timeline at the bottom)
    // when it is closed and was never docked by a pane command.
    void EnsurePaneDocked(int index);
    // Shows a pane where it is docked; when the window cannot hold it there
    // beside the panes of its area, it becomes a tab of one of them.
    void ShowPaneInPlace(QDockWidget& pane);
    void HideAllPanes();
    // The list index of the pane of the module of that type, or -1.
    int ModulePaneIndex(int moduleType) const;
    bool IsModulePaneShown(int moduleType) const;
    void ShowModulePane(int moduleType, bool show);
    // Forces a shown pane's size (width 0 keeps the width); a value above 19
    // names a module type.
    void SetPaneSize(int indexOrType, int width, int height);
    // The list's pane tags in pane order (index for the fixed panes, module
    // type + 1000 for module panes).
    std::vector<int> PaneTags() const;

    // ---- take, rigid-body and skeleton files (CMainFrameAssets.cpp) ----
    // Each reports its failure itself.
    void LoadTake(const QString& path);
    void LoadRigidBodies(const QString& path);
    void LoadSkeletons(const QString& path);

    // The take and rigid-body open dialogs (commands 41907 and 41964).
    void OnLoadTakes();
    void OnLoadRigidBodies();
    // Labels the current take's selected trajectories with label index label
    // of the labelable asset numbered asset; false, nothing done, when no
    // such asset exists.
    bool OnLabelMarkerCommand(int asset, int label);
    // "Undo " (or "Redo ") followed by the name of what it would undo, or
    // alone when there is nothing.
    static QString UndoCaption(bool redo);

    // Loads a calibration file (the camera file commands install it).
    void SetCalibrationFileLoader(std::function<void(const QString&)> loader) {
        mCalibrationLoader = std::move(loader);
    }
    // The context menus and their commands (camera, device, view, camera
    // group, rigid body, skeleton, "Label Marker").
    CMainFrameMenus& Menus() { return *mContextMenus; }
    // The "Application Settings" pane's option grids (CMainFrameOptionGrids.cpp).
    CMainFrameOptionGrids& OptionGrids() { return *mOptionGrids; }
    // The device information (4003) and point cloud (4011) panes' grids.
    CMainFramePaneGrids& PaneGrids() { return *mPaneGrids; }

    // ---- exports (CMainFrameExports.cpp) ----
    // Each asks for the file, completes its extension, asks before
    // overwriting and reports the writer's failure; a cancelled dialog or a
    // declined overwrite writes nothing. GUI thread.
    void ExportTake();
    void ExportRigidBodies();
    void OnExportSkeletons();
    // A take id that is not found does nothing.
    void ExportVideo(const MoCapCore::UID& takeID);
    void ExportTrackingData(const MoCapCore::UID& takeID);
    // The wanding timeline of the calibration just applied.
    void SaveCalibrationTimeline();
    // Runs an export dialog modally: 1 when confirmed (tests script it).
    void SetExportDialogRunner(std::function<int(CExportDialogBase&)> runner) {
        mExportDialogRunner = std::move(runner);
    }

    // ---- news, feedback and updates (CMainFrameNews.cpp) ----
    // The server is the profile's "Settings/NewsServer"; without one nothing
    // is sent. The news check runs once per start, in the background.
    void StartNewsThread();
    bool IsNewsCheckRunning() const { return mNewsCheck != nullptr; }
    // Offers news of that version (Yes shows it, No stores the version).
    void OnNewsAvailable(int version);
    void OnToggleStartupNewsCheck();
    void OnCheckForUpdates();
    // Opens the server's address followed by path in the desktop's browser.
    void OpenWebLink(const QString& path);
    void ShowNews();
    void ShowFeedback();
    cSubmitFeedbackDialog* FeedbackDialog() const { return mFeedback; }
    // Opens a web page (tests record it); null: the desktop's browser.
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { mUrlOpener = std::move(opener); }
    // Shows the news window modally (tests script it).
    void SetNewsDialogRunner(std::function<void(CNewsDlg&)> runner) { mNewsDialogRunner = std::move(runner); }

    // How long the window rests after its last move or resize before the
    // panes' own 3D views draw again.
    static constexpr int kPreviewResumeDelay_ms = 200;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first show lays the window out in its first workflow layout.
    void showEvent(QShowEvent* event) override;
    // Moves and resizes suspend the panes' own 3D views until the window rests.
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    // logind's PrepareForSleep: true before the machine sleeps, false after.
    void OnPrepareForSleep(bool sleeping);

private:
    void WatchPowerEvents();
    class CoreTarget;
    class StatusEvents;
    class TimelineHost;
    class ModeWatch;

    static std::vector<PaneFactory>& PaneFactories();
    void SuspendPreviewsWhileMoving();

    void SetFlag(Flag flag) { mFlags[flag].store(true); }
    bool TakeFlag(Flag flag) { return mFlags[flag].exchange(false); }
    void RunPane(IMainFramePanes::Action action, bool argument = false);
    // True when a pane drew the view at that stage itself.
    bool PanesDrawView(IMainFramePanes::ViewStage stage, CDXEngine* engine, CDXView* view);
    void ReadProfile();
    void BuildCommandBars();
    void BuildPanes();
    void BuildTimeline();
    void BuildStatusBar();
    void RegisterHandlers();
    void ConsumeRemainingFlags();
    void RenderViews();
    CStatusFigures ReadStatusFigures();
    void ApplyStatusPane(const CStatusPaneState& state);
    void SetStatusIcon(int pane, int icon);
    void OnStatusIconClicked(int pane);
    void UpdateWindowTitle();
    void RegisterProjectCommands();
    void RegisterLayoutCommands();
    void RegisterLabellingCommands();
    void RegisterExportCommands();
    void RegisterNewsCommands();
    QNetworkAccessManager& Network();
    bool OpenUrl(const QUrl& url);
    int RunExportDialog(CExportDialogBase& dialog);
    // The pane list: the 20 fixed panes by index, then one pane per module
    // that has one.
    void BuildPaneList();
    // Opens a dockable viewport's pane at a usable size.
    void GiveViewRoom(QDockWidget& pane);
    // Whether the window's layout can place its shown panes in size.
    bool FitsWindow(const QSize& size) const;
    // The initial pane layout: the Camera layout when the defaults file asks
    // for it, else Calibrate.
    void ApplyInitialLayout();
    void OpenRecentFile(int index);
    void ShowPane(int id);
    void Undo(bool redo);
    // The Undo and Redo commands' captions and enabled states from the
    // history.
    void UpdateUndoCommands();
    // Sizes the timeline's pane for a timeline content height.
    void SetTimelineHeight(int height);
    void DeleteTakeRange(int which);
    // Stops the worker, lets the views go, stores the layouts and deletes the
    // core. Once.
    void Shutdown(bool saveLayouts);
    bool eventFilter(QObject* watched, QEvent* event) override;

    CMainFrameSeams mSeams;
    cAppCore* mCore = nullptr;
    bool mOwnsCore = false;
    std::unique_ptr<IAsker> mOwnAsker;
    IAsker* mAsker = nullptr;
    std::unique_ptr<IFileDialogs> mOwnFileDialogs;
    IFileDialogs* mFileDialogs = nullptr;
    std::function<void(const QString&)> mCalibrationLoader;
    struct PaneSlot {
        QDockWidget* pane = nullptr;
        int tag = 0;
        bool dockedBefore = false;
        int moduleType = 0;  // module panes only
    };
    std::vector<PaneSlot> mPaneList;
    std::array<int, 4> mViewTypes{};
    std::unique_ptr<QSettings> mOwnProfile;
    std::unique_ptr<IMainFrameViews> mOwnViews;
    QSettings* mProfile = nullptr;
    std::unique_ptr<Fennick::Project> mProject;

    std::unique_ptr<CoreTarget> mCoreTarget;
    CFrameWorker mWorker;
    std::unique_ptr<StatusEvents> mStatusEvents;
    // Watches the time manager: the Tools menu is off while recording.
    std::unique_ptr<ModeWatch> mModeWatch;
    void EnableToolsMenuForMode();
    std::array<std::atomic<bool>, kFlagCount> mFlags{};

    CCommandTable mCommands;
    CCommandRouter mRouter;
    QHash<int, QAction*> mActions;
    QHash<QString, QMenu*> mMenus;
    CZelToolbar* mToolbar = nullptr;
    CZelDockingPaneManager* mPaneManager = nullptr;
    QHash<int, QDockWidget*> mPanes;
    QHash<int, QLabel*> mStatusPanes;

    QTimer mTimer;
    // Single shot: the window has rested after a move or resize.
    QTimer mPreviewResume;
    int mUpdateRate = 0;
    int mTimerArms = 0;
    std::uint32_t mTickCount = 0;
    Core::cFrameRateMeter mDisplayMeter;
    double mDisplayRate = 0.0;
    double mLastStatusRewrite = 0.0;
    double mLastTickTimeStamp = 0.0;
    bool mStartupHandled = false;
    bool mInitialLayoutApplied = false;
    bool mQuickStartConsidered = true;
    bool mClosing = false;
    bool mShutDown = false;
    bool mUpdateTitle = true;
    QString mStartupFile;

    bool mCheckNews = true;
    bool mQuickStart = true;
    bool mToolTips = true;
    QString mCustomMarkerSet;
    QStringList mRecentFiles;

    std::thread mResumeWork;
    bool mWatchesPowerEvents = false;

    std::unique_ptr<TimelineHost> mTimelineHost;
    CMFCTimelineToolsDialog* mTimeline = nullptr;  // child of dock 4021
    std::unique_ptr<CVoiceCountDown> mVoice;
    bool mProjectSaveDeclined = false;
    std::vector<std::unique_ptr<IMainFramePanes>> mOwnPanes;
    std::array<std::unique_ptr<QCursor>, 4> mViewCursors;  // 375 to 378, made on first use
    std::unique_ptr<CMainFrameMenus> mContextMenus;
    CMainFrameOptionGrids* mOptionGrids = nullptr;  // one of mOwnPanes
    std::unique_ptr<CMainFramePaneGrids> mPaneGrids;
    std::function<int(CExportDialogBase&)> mExportDialogRunner;
    QNetworkAccessManager* mNetwork = nullptr;  // child of the window, made on first use
    CServerRequest* mNewsCheck = nullptr;       // the running news check
    cSubmitFeedbackDialog* mFeedback = nullptr;  // child of the window
    std::function<bool(const QUrl&)> mUrlOpener;
    std::function<void(CNewsDlg&)> mNewsDialogRunner;
    QHash<int, int> mVideoTextureUpdates;  // by camera device id
};

// The message of a take import's result for path (empty for success).
QString TakeImportMessage(int result, const QString& path);
