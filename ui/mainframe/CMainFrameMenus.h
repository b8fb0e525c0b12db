#pragma once

// The main window's context menus and the commands behind them: the camera
// menu with its value sliders, the device (super-user) menu, the view,
// camera-group, rigid-body and "Label Marker" items, and the handlers of all
// their command ids, registered on the window's router.
//
// A view or pane that opens a menu gives a QMenu and the menu's target (the
// camera, rigid body, take or camera group it is about); ShowContextMenu
// keeps that target until the next menu replaces it, runs the menu and routes
// the chosen command, whose handler looks its target up again through the
// kept record and does nothing when it is gone. Sliders are QWidgetActions
// that apply every move to the kept record's camera while the menu is open.
//
// GUI thread only.

#include "mocapcore/UID.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class CMainFrame;
class QAction;
class cGraphic;
class QDialog;
class QMenu;
class QSlider;
class QWidget;
class TrackerCamera;
struct RigidBodyMarker;
class cAppCore;
namespace CameraLibrary {
class Camera;
}

// The target of one context menu, kept by the main window after it showed.
struct CContextMenuTarget {
    QPointer<QWidget> owner;  // the view or pane that opened the menu
    int cameraID = 0;          // CameraLibrary::Camera::UID, 0 for none
    int rigidBodyIndex = -1;
    MoCapCore::UID takeID;
    int cameraGroupIndex = -1;
};

class CMainFrameMenus {
public:
    // Command ids of the menus' value sliders.
    enum Slider : int {
        kExposureSlider = 41904,
        kThresholdSlider = 41905,
        kIntensitySlider = 41906,
        kAngleSlider = 41910,
        kLensVisualSlider = 42097,
        kFrameRateSlider = 42003,
        kDistanceSlider = 37813,
    };
    // Runs a menu at a global position; the chosen action or null.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& at)>;

    explicit CMainFrameMenus(CMainFrame& frame);
    CMainFrameMenus(const CMainFrameMenus&) = delete;
    CMainFrameMenus& operator=(const CMainFrameMenus&) = delete;
    ~CMainFrameMenus();

    // ---- the kept menu record ----
    // Keeps target (dropping the record kept before), runs the menu and routes
    // the chosen command through the window's router.
    void ShowContextMenu(QMenu& menu, const CContextMenuTarget& target, const QPoint& at);
    // Keeps target as ShowContextMenu does, without running a menu.
    void KeepContextMenu(const CContextMenuTarget& target);
    void ReleaseContextMenu();
    // The kept record, null when no menu was shown since the start.
    const CContextMenuTarget* KeptMenu() const { return mKept ? &*mKept : nullptr; }
    // Tests run menus without a pop-up.
    void SetMenuRunner(MenuRunner runner) { mRunner = std::move(runner); }
    // The file and folder dialogs of the commands; tests script the answers.
    struct FileRequest {
        enum Kind { kOpen, kOpenMany, kSave, kFolder } kind = kOpen;
        QString title;
        QString proposed;  // a name, or the folder to start in
        QString filter;    // "Description (*.ext)"
    };
    // The chosen paths; empty for Cancel.
    using FileChooser = std::function<QStringList(const FileRequest& request)>;
    void SetFileChooser(FileChooser chooser) { mFileChooser = std::move(chooser); }

    // ---- the camera, calibration and firmware file commands ----
    // Loads a calibration file for the camera system (frame processing waits
    // while it is applied); a failure is reported after the lock is left.
    void LoadCalibrationFromPath(const QString& path);
    // Asks where to save the current calibration and saves it; qualifier
    // names the result in the proposed file name ("" for the File command).
    void SaveCalibrationResult(const QString& qualifier);
    // A device name made into a file name: characters that are not allowed in
    // a file name or that could lead out of the folder become '_'.
    static QString SafeFileName(const QString& name);
    // The 24-bit grey picture of a camera's latest view: width x height bytes,
    // false when the camera has no picture of the device window's size.
    static bool ViewImagePixels(TrackerCamera& camera, int width, int height, std::vector<unsigned char>& grey);

    // The image pane's content, once the pane was shown (null before).
    cGraphic* ImagePane() const { return mGraphic; }
    // The run-time script: the profile value "Settings/RunTimeScript" (an
    // absolute path), started without a shell; false when it cannot start.
    static constexpr const char* kRunTimeScriptSetting = "Settings/RunTimeScript";
    static bool RunRunTimeScript(const QString& script);
    // The club file that "Create Club Rigid Body" writes: the profile value
    // "Settings/ClubDefinitionFile" (an absolute path), by default
    // "clubdef.club" in the user's documents folder.
    static constexpr const char* kClubDefinitionSetting = "Settings/ClubDefinitionFile";
    QString ClubDefinitionPath() const;

    // Runs the modal dialogs of the commands (About...); tests script them.
    using DialogRunner = std::function<int(QDialog& dialog)>;
    void SetDialogRunner(DialogRunner runner) { mDialogRunner = std::move(runner); }
    // Runs dialog modally through the dialog runner: its exec() result.
    int RunDialog(QDialog& dialog);

    // ---- the camera menu ----
    // Appends the camera menu of camera to menu (it does not show it).
    void BuildCameraContextMenu(QMenu& menu, TrackerCamera& camera);
    // Appends a device's items: its name and, in super-user mode, "Super User".
    void AddSuperUserMenu(QMenu& menu, CameraLibrary::Camera& device);
    // A slider of an open menu moved to position: applies it to the kept
    // record's camera (nothing when there is none) and returns the label's new
    // caption (empty for a slider without a label).
    QString OnSliderMoved(int id, int position);
    // "Effective Frame Rate" of a device: revision 21 shows rate / divisor,
    // every other model native x (rate / 100) / divisor, in single precision;
    // the divisor is 2, 4, 8 for decimation 1, 3, 7 and 1 otherwise.
    static float EffectiveFrameRate(int revision, int frameRate, int nativeRate, int decimation);
    // True when the device's frame rate is set in frames per second (the
    // Ethernet models); the menu then has no "Frame Rate" pop-up.
    static bool UsesAbsoluteFrameRate(CameraLibrary::Camera& device);

    // The per-camera display flags the camera menu switches, read by the views.
    bool FrameImageProjection(int cameraID) const { return mFrameImageProjection.contains(cameraID); }

    // ---- the other menus ----
    // Appends the "Reconstruction" (with cameras) and "Change View" pop-ups
    // and "Show Toolbar" (checked as toolbarShown).
    void AddViewAndReconstructionMenu(QMenu& menu, bool toolbarShown);
    // Appends the camera-group items of the target's camera-group index.
    void AddCameraGroupMenu(QMenu& menu, int groupIndex);
    // Appends the items of the rigid body at index.
    void AddSelectedRigidBodyMenu(QMenu& menu, int rigidBodyIndex);
    // Appends the "Label Marker" pop-up; its label items' ids are the only
    // ones DecodeLabelCommand accepts until the next such menu is built.
    QMenu* AddLabelMarkerMenu(QMenu& menu);
    // The command id of label index label of asset number asset: asset x 100 +
    // label + 4001; 0 for a label index the encoding cannot carry (99 or more)
    // or a negative number.
    static int LabelCommandId(int asset, int label);
    // True, with the asset number and label index, for an id that the last
    // "Label Marker" menu issued; false for every other id.
    bool DecodeLabelCommand(int id, int* asset, int* label) const;
    // The labelling command that a decoded label id runs (asset number, label
    // index); without one, label ids go on to the command table.
    using LabelHandler = std::function<void(int asset, int label)>;
    void SetLabelHandler(LabelHandler handler) { mLabelHandler = std::move(handler); }

    // The view commands act on the menu's owner through this (a viewport
    // implements it); without one they do nothing.
    class IViewCommands {
    public:
        virtual ~IViewCommands() = default;
        // Runs a view command (41963, 32777, 32784, 32778, 41001..41006,
        // 32786, 32787, 36788, 36789) on the view.
        virtual void RunViewCommand(int id) = 0;
    };
    // The view that owns a menu, when the owner widget is one.
    static IViewCommands* ViewOf(QWidget* owner);

private:
    // The one selected marker's rigid body and template marker (body null
    // unless exactly one marker of a rigid body is selected).
    RigidBodyMarker SelectedRigidBodyMarker();
    void RegisterCameraCommands();
    void RegisterViewCommands();
    void RegisterSuperUserCommands();
    void RegisterFileCommands();
    void RegisterSmallCommands();
    void RegisterClubTrackerCommand();
    QStringList ChooseFiles(const FileRequest& request);
    bool ConfirmOverwrite(const QString& path);
    void FlashFirmware(CameraLibrary::Camera& device);
    void SaveViewImage(TrackerCamera& camera);
    // The debug-console commands: the 50 ms a new console is given before it
    // is asked for, and the terminal program on its port (the "ShellSpawn"
    // dialog when the program does not start).
    static void WaitForConsole();
    void StartConsoleTerminal(int port);
    // The kept record's camera, or null.
    TrackerCamera* MenuCamera() const;
    void OnCamera(int id, const std::function<void(TrackerCamera&, CameraLibrary::Camera&)>& action);
    void SetVideoType(int type, int decimation, bool notify);
    void SetMJPEGVideo(TrackerCamera& camera);
    void NotifySettingsOfWindow();

    CMainFrame& mFrame;
    cAppCore& mCore;
    std::optional<CContextMenuTarget> mKept;
    MenuRunner mRunner;
    DialogRunner mDialogRunner;
    FileChooser mFileChooser;
    cGraphic* mGraphic = nullptr;  // owned by the image pane
    QSet<int> mFrameImageProjection;
    // The label ids issued by the last "Label Marker" menu.
    QHash<int, std::pair<int, int>> mLabelIds;
    LabelHandler mLabelHandler;
};
