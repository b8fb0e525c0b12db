// The camera context menu, the device menu and the camera commands.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/modules/cModuleConsole.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/MenuItems.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QWidgetAction>

namespace {

using MenuItems::AddItem;
using MenuItems::AddLabel;
using MenuItems::AddPopup;
using MenuItems::AddSlider;
using MenuItems::LabelName;

// Video types.
constexpr int kSegment = 0, kGrayscale = 1, kObject = 2, kInterleaved = 3, kPrecision = 4, kBitPacked = 5,
              kMJPEG = 6, kRawImage = 7;

// The device's revision decides which items appear and how they are worded, and the current type
// and decimation decide the check mark. An id has the same meaning in every branch, because the
// handlers in RegisterCameraCommands do not look at the revision.
void AddVideoTypeMenu(QMenu& menu, CameraLibrary::Camera& device) {
    QMenu* video = AddPopup(menu, QStringLiteral("Video Type"));
    const int revision = device.Revision();
    const int type = device.VideoType();
    const int decimation = device.GrayscaleDecimation();
    const bool mjpeg = device.IsMJPEGAvailable();
    if (revision == 11 || revision == 26 || revision == 30) {
        AddItem(*video, 37807, QStringLiteral("Segment Mode"), true, type == kSegment);
        AddItem(*video, 36791, QStringLiteral("Object Mode"), true, type == kObject);
        // Of the three revisions in this branch, just 11 is offered Precision Mode.
        if (revision == 11) AddItem(*video, 36792, QStringLiteral("Precision Mode"), true, type == kPrecision);
        AddItem(*video, 36793, QStringLiteral("Grayscale Mode"), true, type == kGrayscale);
        if (mjpeg) AddItem(*video, 41979, QStringLiteral("MJPEG Mode"), true, type == kMJPEG);
    } else if (revision == 21) {
        AddItem(*video, 37807, QStringLiteral("Segment Mode"), true, type == kSegment);
        AddItem(*video, 36791, QStringLiteral("Object Mode"), true, type == kObject);
        AddItem(*video, 36792, QStringLiteral("Precision Mode"), true, type == kPrecision);
        // The check mark needs decimation 0 as well as the grayscale type, which matches what
        // command 36793 sets.
        AddItem(*video, 36793, QStringLiteral("1280x1024 Grayscale Mode"), true,
                type == kGrayscale && decimation == 0);
        // Listed without asking IsMJPEGAvailable, unlike in the first and last branches. The
        // branch for revisions 9 and 18 has no MJPEG item.
        AddItem(*video, 41979, QStringLiteral("MJPEG Grayscale Mode"), true, type == kMJPEG);
    } else if (revision == 9 || revision == 18) {
        AddItem(*video, 37807, QStringLiteral("Segment Mode"), true, type == kSegment);
        if (revision == 18) AddItem(*video, 36791, QStringLiteral("Object Mode"), true, type == kObject);
        AddItem(*video, 36792, QStringLiteral("Precision Mode"), true, type == kPrecision);
        AddItem(*video, 41942, QStringLiteral("Bit Packed Mode"), true, type == kBitPacked);
        AddItem(*video, 41943, QStringLiteral("Interleaved Grayscale Mode"), true, type == kInterleaved);
    } else {
        AddItem(*video, 37807, QStringLiteral("Segment Mode"), true, type == kSegment);
        if (revision != 16) AddItem(*video, 36791, QStringLiteral("Object Mode"), true, type == kObject);
        AddItem(*video, 36792, QStringLiteral("Precision Mode"), true, type == kPrecision);
        // The three quality items share one video type and differ in decimation: 0, 2 or 4. Both
        // values must be compared, or all three would be checked whenever the camera is in
        // grayscale.
        AddItem(*video, 36793, QStringLiteral("Grayscale Mode: High Quality"), true,
                type == kGrayscale && decimation == 0);
        AddItem(*video, 36799, QStringLiteral("Grayscale Mode: Medium Quality"), true,
                type == kGrayscale && decimation == 2);
        AddItem(*video, 37800, QStringLiteral("Grayscale Mode: Low Quality"), true,
                type == kGrayscale && decimation == 4);
        if (mjpeg) AddItem(*video, 41979, QStringLiteral("MJPEG Grayscale Mode"), true, type == kMJPEG);
    }
}

// With an external frame rate the clock speed items are greyed, while the decimation items can
// still be chosen. The camera menu leaves this popup out for devices with an absolute frame rate.
void AddFrameRateMenu(QMenu& menu, CameraLibrary::Camera& device, bool external) {
    QMenu* rate = AddPopup(menu, QStringLiteral("Frame Rate"));
    const int revision = device.Revision();
    const float effective = CMainFrameMenus::EffectiveFrameRate(revision, device.FrameRate(), device.NativeFrameRate(),
                                                                device.FrameDecimation());
    AddLabel(*rate, QString::asprintf("Effective Frame Rate: %.1f FPS", static_cast<double>(effective)), false,
             QStringLiteral("effectiveFrameRate"));
    // The clock items below treat the frame rate as a percentage. Revision 21 does not fit that,
    // since EffectiveFrameRate takes its value as the rate itself; camera bars are not offered
    // these items either.
    if (!device.IsCameraBar() && revision != 21) {
        AddLabel(*rate, QStringLiteral("Imager Clock Speed"), true);
        const int value = device.FrameRate();
        AddItem(*rate, 41931, QStringLiteral("100% (Full Speed)"), true, value == 100, !external);
        AddItem(*rate, 41932, QStringLiteral("50% (Half Speed)"), true, value == 50, !external);
        AddItem(*rate, 41933, QStringLiteral("25% (Quarter Speed)"), true, value == 25, !external);
        AddLabel(*rate, QStringLiteral("Decimation"), false);
    }
    // The value is the number of frames skipped after each one kept. 0 keeps every frame, 1 every
    // second, 3 every fourth and 7 every eighth, so the divisor is the value plus one.
    const int decimation = device.FrameDecimation();
    AddItem(*rate, 41926, QStringLiteral("Capture Every Frame"), true, decimation == 0);
    AddItem(*rate, 41927, QStringLiteral("Capture Every Other Frame"), true, decimation == 1);
    AddItem(*rate, 41928, QStringLiteral("Capture Every Fourth Frame"), true, decimation == 3);
    AddItem(*rate, 41929, QStringLiteral("Capture Every Eighth Frame"), true, decimation == 7);
}

}  // namespace

// The handlers and callbacks registered here capture this object by pointer, so it has to stay
// alive for as long as the frame or its router can call them.
CMainFrameMenus::CMainFrameMenus(CMainFrame& frame) : mFrame(frame), mCore(frame.Core()) {
    RegisterCameraCommands();
    RegisterViewCommands();
    RegisterSuperUserCommands();
    RegisterFileCommands();
    RegisterSmallCommands();
    RegisterClubTrackerCommand();
    // ".cal" files opened by their extension load here.
    mFrame.SetCalibrationFileLoader([this](const QString& path) { LoadCalibrationFromPath(path); });
    mFrame.Router().SetDecoder([this](int id) {
        // Label ids go to the labelling command when one is registered; an id
        // no "Label Marker" menu issued goes on to the command table.
        int asset = 0, label = 0;
        // The comma expression drops whatever the label handler returns: once it was called, the
        // id counts as dealt with. With no handler installed, or an id that does not decode, the
        // result is false.
        return DecodeLabelCommand(id, &asset, &label) && mLabelHandler && (mLabelHandler(asset, label), true);
    });
}

CMainFrameMenus::~CMainFrameMenus() = default;

// ---- the kept record ----

void CMainFrameMenus::KeepContextMenu(const CContextMenuTarget& target) {
    ReleaseContextMenu();
    mKept = target;
}

// After this MenuCamera finds no camera, and the commands registered through OnCamera do nothing
// until another target is kept.
void CMainFrameMenus::ReleaseContextMenu() { mKept.reset(); }

// The target is kept before the menu opens, because sliders act while it is open and look up their
// camera through it. It is not released when the menu closes, so camera commands that arrive later
// still apply to this target until it is replaced or released.
void CMainFrameMenus::ShowContextMenu(QMenu& menu, const CContextMenuTarget& target, const QPoint& at) {
    KeepContextMenu(target);
    if (menu.actions().isEmpty()) return;
    // An installed runner takes the place of the modal exec and returns the chosen action itself.
    // In both cases null means that the menu was closed without a choice.
    QAction* chosen = mRunner ? mRunner(menu, at) : menu.exec(at);
    if (!chosen) return;
    // An action without data converts to 0, so 0 is used for "no command" and is not routed.
    const int id = chosen->data().toInt();
    if (id != 0) mFrame.Router().Route(id);
}

// The kept record holds an id and not a pointer, so the camera is looked up anew on each call. An
// id of 0 stands for no camera.
TrackerCamera* CMainFrameMenus::MenuCamera() const {
    if (!mKept || mKept->cameraID == 0) return nullptr;
    TrackerCamera* camera = mCore.CameraByID(mKept->cameraID);
    // A camera without a device is treated as no camera. Callers depend on this and dereference
    // Device() without a test of their own.
    return camera && camera->Device() ? camera : nullptr;
}

// Wraps an action so that it runs with the menu's camera and its device, both looked up when the
// command arrives and not at registration. The action is copied into the handler, so the caller's
// temporary lambda may go; without a camera the command has no effect.
void CMainFrameMenus::OnCamera(int id, const std::function<void(TrackerCamera&, CameraLibrary::Camera&)>& action) {
    mFrame.Router().SetHandler(id, [this, action] {
        if (TrackerCamera* camera = MenuCamera()) action(*camera, *camera->Device());
    });
}

// ---- the camera menu ----

float CMainFrameMenus::EffectiveFrameRate(int revision, int frameRate, int nativeRate, int decimation) {
    // Decimation counts skipped frames, so 1, 3 and 7 divide the rate by 2, 4 and 8.
    const float divisor = decimation == 1 ? 2.0f : decimation == 3 ? 4.0f : decimation == 7 ? 8.0f : 1.0f;
    // For revision 21 the frame rate is already in frames per second, and the native rate plays no
    // part: 120 with decimation 1 gives 60.
    if (revision == 21) return static_cast<float>(frameRate) / divisor;
    // For other revisions the frame rate is a percentage of the native rate. A native rate of 100
    // at 50 percent with decimation 1 gives 100 * 0.5 / 2 = 25 frames per second.
    return static_cast<float>(nativeRate) * (static_cast<float>(frameRate) / 100.0f) / divisor;
}

// True for Ethernet devices. In the camera menu this removes the Frame Rate popup and the blocking
// mask switch, and selects the four-level MJPEG quality popup when MJPEG is available.
bool CMainFrameMenus::UsesAbsoluteFrameRate(CameraLibrary::Camera& device) { return device.IsEthernet(); }

// Captions, check marks and enabled states are read once, while the menu is built. Item choices
// come back as routed ids, but sliders call OnSliderMoved directly while the menu is open. That
// finds the camera through the kept target, so building the menu is not enough: ShowContextMenu
// has to keep the target first.
void CMainFrameMenus::BuildCameraContextMenu(QMenu& menu, TrackerCamera& camera) {
    CameraLibrary::Camera* devicePointer = camera.Device();
    if (!devicePointer) return;
    CameraLibrary::Camera& device = *devicePointer;
    const bool superUser = SuperUserMode::IsOn();
    const bool external = mCore.CameraManager()->IsFrameRateExternal();
    const int revision = device.Revision();
    const bool absolute = UsesAbsoluteFrameRate(device);
    const int uid = device.UID();

    AddLabel(menu, QStringLiteral("Camera %1").arg(camera.DisplayNumber()), true, QStringLiteral("cameraTitle"));
    AddItem(menu, 42110, QStringLiteral("Real-Time Reconstruction"), true, camera.ReconstructionMode() == 0);
    AddVideoTypeMenu(menu, device);
    if (!absolute) AddFrameRateMenu(menu, device, external);

    QMenu* mask = AddPopup(menu, QStringLiteral("Hardware Mask"));
    AddItem(*mask, 36795, QStringLiteral("Block Visible Markers"));
    AddItem(*mask, 36796, QStringLiteral("Clear Blocking"));

    QMenu* settings = AddPopup(menu, QStringLiteral("Settings"));
    const bool automatic = device.AEC();
    // There are three cases. With neither automatic nor external control the exposure gets a
    // slider; with an external frame rate it is shown as a group value without one, even if
    // automatic exposure is on; otherwise it is automatic and can be switched off.
    if (!automatic && !external) {
        AddLabel(*settings, QStringLiteral("Exposure: (%1)").arg(device.Exposure()), false, LabelName(kExposureSlider));
        AddSlider(*settings, kExposureSlider, device.MinimumExposure(), device.MaximumExposure(), device.Exposure(),
                  [this](int id, int position) { return OnSliderMoved(id, position); });
    } else if (external) {
        AddLabel(*settings, QStringLiteral("Group Exposure: (%1)").arg(device.Exposure()), false,
                 LabelName(kExposureSlider));
    } else {
        AddLabel(*settings, QStringLiteral("Exposure: (Automatic)"), false, LabelName(kExposureSlider));
        // The id is that of the AEC switch. In this branch automatic exposure is on, so choosing
        // the item turns it off.
        AddItem(*settings, 41985, QStringLiteral("Disable Automatic Exposure"));
    }
    // The text that OnSliderMoved returns uses the same wording as the labels added here, and each
    // label is named after its slider's id.
    auto moved = [this](int id, int position) { return OnSliderMoved(id, position); };
    AddLabel(*settings, QStringLiteral("Threshold: (%1)").arg(camera.Threshold()), false, LabelName(kThresholdSlider));
    AddSlider(*settings, kThresholdSlider, 3, 250, camera.Threshold(), moved);
    // Intensity is greyed just for revision 21 with a hub type other than 2. A revision 11 device
    // keeps it enabled whatever its hub type.
    const bool intensityEnabled = !(revision == 21 && device.HubType() != 2);
    AddLabel(*settings, QStringLiteral("Intensity: (%1)").arg(camera.Intensity()), false, LabelName(kIntensitySlider))
        ->setEnabled(intensityEnabled);
    AddSlider(*settings, kIntensitySlider, 0, 15, camera.Intensity(), moved)->setEnabled(intensityEnabled);
    // The heading appears when at least one of the three features exists, so that it does not
    // stand over nothing. The IR filter's own item comes further down, after the MJPEG and power
    // items.
    if (device.IsAECAvailable() || device.IsAGCAvailable() || device.IsIRFilterAvailable())
        AddLabel(*settings, QStringLiteral("Advanced Settings"), true);
    if (device.IsAGCAvailable()) AddItem(*settings, 41984, QStringLiteral("Automatic Gain Control"), true, device.AGC());
    if (device.IsAECAvailable())
        AddItem(*settings, 41985, QStringLiteral("Automatic Exposure Control"), true, device.AEC());
    if (device.IsMJPEGAvailable()) {
        // Devices with an absolute frame rate and revision 21 choose among four quality levels.
        // The others get a single switch between high and standard quality.
        if (absolute || revision == 21) {
            const int level = device.MJPEGQualityLevel();
            // The popup's caption shows the current level. A level other than 0, 1 or 2 is
            // captioned as high quality, while the check mark below needs exactly 3.
            const QString caption = level == 0   ? QStringLiteral("Minimum Quality MJPEG")
                                    : level == 1 ? QStringLiteral("Low Quality MJPEG")
                                    : level == 2 ? QStringLiteral("Standard Quality MJPEG")
                                                 : QStringLiteral("High Quality MJPEG");
            QMenu* quality = AddPopup(*settings, caption);
            AddItem(*quality, 42006, QStringLiteral("High Quality"), true, level == 3);
            AddItem(*quality, 42007, QStringLiteral("Standard Quality"), true, level == 2);
            AddItem(*quality, 42008, QStringLiteral("Low Quality"), true, level == 1);
            AddItem(*quality, 42009, QStringLiteral("Minimum Quality"), true, level == 0);
        } else {
            // Anything above 50 counts as high quality, the same limit that command 41986 uses
            // when it switches between 50 and 100.
            AddItem(*settings, 41986, QStringLiteral("High Quality MJPEG"), true, device.MJPEGQuality() > 50);
        }
    }
    // The item is worded the other way round from the device's setting, so it is checked when
    // continuous IR is off.
    if (device.IsContinuousIRAvailable() && revision != 26 && revision != 30)
        AddItem(*settings, 42020, QStringLiteral("Strobed IR"), true, !device.ContinuousIR());
    // Two separate conditions: the item is listed when the device has the mode, and can be chosen
    // only when the device may use it at present.
    if (device.IsHighPowerModeAvailable())
        AddItem(*settings, 41991, QStringLiteral("High Power Mode"), true, device.HighPowerMode(),
                device.CanUseHighPowerMode());
    if (!absolute)
        AddItem(*settings, 41997, QStringLiteral("Enable Blocking Mask"), true, device.IsBlockingMaskEnabled());
    if (device.IsIRFilterAvailable()) AddItem(*settings, 41975, QStringLiteral("IR Spectrum Only"), true, device.IRFilter());

    QMenu* tracking = AddPopup(menu, QStringLiteral("Tracking"));
    // Items whose handler may be registered elsewhere or not at all are greyed instead of doing
    // nothing when chosen. The test is made while the menu is built, so a handler registered later
    // shows in the next menu.
    const auto routed = [this](int id) { return mFrame.Router().HasHandler(id); };
    if (superUser) {
        AddItem(*tracking, 41934, QStringLiteral("Linear Tracking..."), true, camera.LinearWandTrackingEnabled(),
                routed(41934));
        AddItem(*tracking, 41966, QStringLiteral("POSIT Tracking"), true, camera.POSITTrackingEnabled());
    }
    AddItem(*tracking, 41935, QStringLiteral("Trefoil Tracking..."), true, camera.TrefoilTrackingEnabled(),
            routed(41935));
    AddItem(*tracking, 41936, QStringLiteral("Projection Tracking..."), true, camera.ProjectionTrackingEnabled(),
            routed(41936));

    QMenu* projection = AddPopup(menu, QStringLiteral("Projection"));
    // The setting is kept in this class by device UID, not in the camera, which is why the check
    // mark comes from FrameImageProjection.
    AddItem(*projection, 37812, QStringLiteral("Frame Image Projection"), true, FrameImageProjection(uid));

    QMenu* orientation = AddPopup(menu, QStringLiteral("Orientation"));
    const int angle = static_cast<int>(camera.ViewRotation());
    AddLabel(*orientation, QStringLiteral("Angle: (%1)").arg(angle), false, LabelName(kAngleSlider));
    // One slider step is 5 degrees, so -36 to 36 covers -180 to 180. A view at 47 degrees is
    // labelled 47 but puts the slider at 9, and one step up from there sets 50.
    AddSlider(*orientation, kAngleSlider, -36, 36, angle / 5, moved);
    AddItem(*orientation, 41974, QStringLiteral("Calculated Orientation"));
    AddItem(*orientation, 41912, QStringLiteral("Clear Orientation"));

    if (superUser) {
        QMenu* lens = AddPopup(menu, QStringLiteral("Lens Inspection"));
        AddItem(*lens, 42096, QStringLiteral("Lens Visual"), true, mCore.LensVisualEnabled());
        // The lens visual belongs to the core and not to one camera. Its slider is enabled only
        // while the visual is on.
        AddSlider(*lens, kLensVisualSlider, 10, 190, mCore.LensVisualLevel(), moved)
            ->setEnabled(mCore.LensVisualEnabled());

        QMenu* super = AddPopup(menu, QStringLiteral("Super User"));
        if (device.IsCameraBar()) {
            // Saving and loading the device's calibration is offered on the imager with index 0
            // alone, while the other two camera bar items appear on each imager.
            if (device.ImagerIndex() == 0) {
                AddItem(*super, 42012, QStringLiteral("Save Calibration To Device"));
                AddItem(*super, 42013, QStringLiteral("Load Calibration From Device"));
            }
            AddItem(*super, 42014, QStringLiteral("Reorient Rodel Device"));
            AddItem(*super, 42022, QStringLiteral("Load Calibration Starting Point"), false, false, routed(42022));
        }
        if (device.InputType() == 4) {
            AddItem(*super, 42001, QStringLiteral("Hard Reset"));
            AddItem(*super, 42002, QStringLiteral("Soft Reset"));
            AddItem(*super, 42000, QStringLiteral("Flash Firmware..."), false, false, routed(42000));
        }
        // An existing console is shown checked, with its port. Without one the item can be chosen
        // only if a handler for it is registered.
        if (CameraLibrary::cModuleConsole* console = camera.ConsoleModule()) {
            AddItem(*super, 41941, QStringLiteral("Camera Debug Console (Port: %1)").arg(console->Port()), true, true);
        } else {
            AddItem(*super, 41941, QStringLiteral("Camera Debug Console"), false, false, routed(41941));
        }
        // Start and Stop are enabled by opposite conditions, so one of the two can be chosen at a
        // time.
        AddItem(*super, 42004, QStringLiteral("Start Camera"), false, false, !device.IsStarted());
        AddItem(*super, 42005, QStringLiteral("Stop Camera"), false, false, device.IsStarted());
    }

    QMenu* diagnostics = AddPopup(menu, QStringLiteral("Diagnostics"));
    AddItem(*diagnostics, 42095, QStringLiteral("Frame Delivery Overlay"), true, camera.FrameDeliveryOverlay());
    AddItem(menu, 42011, QStringLiteral("Show Field of View"), true, camera.ShowFieldOfView());
    AddItem(menu, 37811, QStringLiteral("Save View As Image..."), false, false, routed(37811));
    AddItem(menu, 36797, QStringLiteral("Identify"));
}

// Applies a slider's position at once and returns the new caption for its label. An empty string
// means that there is no caption to show: the lens visual slider, a missing camera or an unknown
// id.
QString CMainFrameMenus::OnSliderMoved(int id, int position) {
    // Handled before the camera lookup because the level is a setting of the core, so the slider
    // works even when no camera is found.
    if (id == kLensVisualSlider) {
        mCore.SetLensVisualLevel(position);
        return {};
    }
    TrackerCamera* camera = MenuCamera();
    if (!camera) return {};
    CameraLibrary::Camera& device = *camera->Device();
    switch (id) {
        case kFrameRateSlider:
            device.SetFrameRate(position);
            return QStringLiteral("Frame Rate: (%1 FPS)").arg(position);
        case kExposureSlider:
            device.SetExposure(position);
            mCore.NotifyCameraSettingsChanged();
            return QStringLiteral("Exposure: (%1)").arg(position);
        case kThresholdSlider:
            // Threshold and intensity are set through the tracker camera, as the menu also reads
            // them from there, while exposure is set on the device directly. All three are
            // followed by a settings notification.
            camera->SetThreshold(position);
            mCore.NotifyCameraSettingsChanged();
            return QStringLiteral("Threshold: (%1)").arg(position);
        case kIntensitySlider:
            camera->SetIntensity(position);
            mCore.NotifyCameraSettingsChanged();
            return QStringLiteral("Intensity: (%1)").arg(position);
        case kAngleSlider:
            // Turns slider steps back into degrees, the reverse of the division in the menu: step
            // 9 sets 45 degrees and step -36 sets -180.
            camera->SetViewRotation(static_cast<float>(position * 5));
            return QStringLiteral("Angle: (%1)").arg(position * 5);
        case kDistanceSlider: return QStringLiteral("Distance: %1mm").arg(position);
        default: return {};
    }
}

// ---- the device menu ----

void CMainFrameMenus::AddSuperUserMenu(QMenu& menu, CameraLibrary::Camera& device) {
    AddLabel(menu, QString::fromLocal8Bit(device.Name()), true, QStringLiteral("deviceTitle"));
    // The title above is shown to everyone. The console item below is for super users, and for
    // others no console record is looked up or closed.
    if (!SuperUserMode::IsOn()) return;
    QMenu* super = AddPopup(menu, QStringLiteral("Super User"));
    CameraConsoleHandle* record = mCore.DeviceByID(device.UID());
    // A device without a record is treated like one without a console. Building the menu also has
    // an effect here, because CloseIfIdle is called on the record before the item's caption is
    // chosen.
    if (CameraLibrary::cModuleConsole* console = record ? record->CloseIfIdle() : nullptr) {
        AddItem(*super, 41990, QStringLiteral("Camera Debug Console (Port: %1)").arg(console->Port()), true, true);
    } else {
        // Choosing the item needs both a record for the device and a registered handler, so it is
        // greyed when either is absent.
        AddItem(*super, 41990, QStringLiteral("Camera Debug Console"), false, false,
                record && mFrame.Router().HasHandler(41990));
    }
}

// ---- the camera commands ----

void CMainFrameMenus::SetVideoType(int type, int decimation, bool notify) {
    // These commands are set on the router directly and not through OnCamera, so the menu camera
    // is looked up here. Without one nothing changes and nobody is notified.
    if (TrackerCamera* camera = MenuCamera()) {
        camera->SetVideoType(type, decimation);
        if (notify) mCore.NotifyCameraSettingsChanged();
    }
}

// Switches the camera to MJPEG. In a sync group of interface kind 2 that needs a rate of 125 or
// less, so a faster camera first brings up a question, and agreeing slows the whole group. The
// camera must have a device, which OnCamera has checked.
void CMainFrameMenus::SetMJPEGVideo(TrackerCamera& camera) {
    CameraLibrary::Camera& device = *camera.Device();
    SyncGroup* group = camera.Group();
    // The limit itself is allowed: 125 goes straight on without a question, 126 asks.
    if (group && group->InterfaceKind() == 2 && device.FrameRate() > 125) {
        QFile file(QString::fromLatin1(kTaskDialogResource));
        CZelTaskDialogConfig config;
        QString error;
        if (!file.open(QIODevice::ReadOnly) ||
            !CZelTaskDialog::ReadDefinition(file, QStringLiteral("MJPEGFrameRate"), &config, &error)) {
            qCritical("The MJPEG frame-rate warning cannot be read: %s", qPrintable(error));
            // If the question cannot be shown, the command ends here. Neither the rate nor the
            // video type changes without the user's answer.
            return;
        }
        // Only the button with id 102 stops the change, and it does so before anything was set.
        // Any other answer continues.
        if (mFrame.Asker().AskTaskDialog(config, &mFrame, nullptr) == 102) return;  // "Revert"
        // The rate is lowered for every member with a device, not just the camera the command was
        // given for, so the group keeps a common rate. This comes before the switch to MJPEG
        // below.
        for (int i = 0; i < group->CameraCount(); ++i) {
            if (TrackerCamera* member = group->Camera(i); member && member->Device())
                member->Device()->SetFrameRate(125);
        }
    }
    camera.SetVideoType(kMJPEG, 0);
    mCore.NotifyCameraSettingsChangedOnly();
    mCore.NotifyCameraSettingsChanged();
}

// Updates the window directly instead of notifying through the core. The strobed IR and high power
// commands use this route.
void CMainFrameMenus::NotifySettingsOfWindow() { mFrame.OnCameraSettingsChanged(); }

void CMainFrameMenus::RegisterCameraCommands() {
    CCommandRouter& router = mFrame.Router();
    OnCamera(42110, [this](TrackerCamera& camera, CameraLibrary::Camera&) {
        // Mode 0 is the one that the menu shows as checked. It switches to 1, and any other mode
        // goes back to 0.
        camera.SetReconstructionMode(camera.ReconstructionMode() == 0 ? 1 : 0);
        mCore.NotifyCameraSettingsChanged();
    });
    // One row for each video type that needs no more than a type and a decimation. The three
    // grayscale rows differ just in decimation, and the interleaved row is the one that sends no
    // settings notification. MJPEG and the raw image have their own handlers below, as they do
    // more.
    const struct {
        int id, type, decimation;
        bool notify;
    } videoTypes[] = {{37807, kSegment, 0, true},   {36791, kObject, 0, true},    {36792, kPrecision, 0, true},
                      {36793, kGrayscale, 0, true}, {36799, kGrayscale, 2, true}, {37800, kGrayscale, 4, true},
                      {41942, kBitPacked, 0, true}, {41943, kInterleaved, 0, false}};
    for (const auto& entry : videoTypes) {
        // The values are copied because the handlers run long after this function and its local
        // table are gone; a captured reference to entry would dangle.
        const int type = entry.type, decimation = entry.decimation;
        const bool notify = entry.notify;
        router.SetHandler(entry.id, [this, type, decimation, notify] { SetVideoType(type, decimation, notify); });
    }
    OnCamera(41979, [this](TrackerCamera& camera, CameraLibrary::Camera&) { SetMJPEGVideo(camera); });
    OnCamera(42027, [this](TrackerCamera& camera, CameraLibrary::Camera&) {
        camera.SetVideoType(kRawImage, 0);
        mCore.NotifyCameraSettingsChangedOnly();
        mCore.NotifyCameraSettingsChanged();
    });
    // The rates are the percentages that the Imager Clock Speed items compare with. The copy into
    // value is needed because a name from a structured binding cannot be captured by a lambda in
    // C++17.
    for (const auto& [id, rate] : {std::pair{41931, 100}, {41932, 50}, {41933, 25}}) {
        const int value = rate;
        OnCamera(id, [this, value](TrackerCamera&, CameraLibrary::Camera& device) {
            device.SetFrameRate(value);
            mCore.NotifyCameraSettingsChanged();
        });
    }
    // A decimation of n keeps one frame in n + 1, so 3 captures every fourth frame and 15 every
    // sixteenth.
    for (const auto& [id, decimation] : {std::pair{41926, 0}, {41927, 1}, {41928, 3}, {41929, 7}, {41930, 15}}) {
        const int value = decimation;
        OnCamera(id, [value](TrackerCamera&, CameraLibrary::Camera& device) { device.SetFrameDecimation(value); });
    }
    // The width and height for blocking come from the settings of the camera's sync group, cut to
    // whole numbers. A camera outside any group has no such sizes, and the command does nothing.
    OnCamera(36795, [](TrackerCamera& camera, CameraLibrary::Camera&) {
        SyncGroup* group = camera.Group();
        if (!group) return;
        const SyncGroupSettings settings = group->GetSettings();
        camera.StartBlockVisibleMarkers(static_cast<int>(settings.blockingWidth),
                                        static_cast<int>(settings.blockingHeight));
    });
    // Under the camera's mask lock, and the mask image follows.
    OnCamera(36796, [](TrackerCamera& camera, CameraLibrary::Camera&) { camera.ClearBlockingMask(); });
    OnCamera(41984, [](TrackerCamera&, CameraLibrary::Camera& device) { device.SetAGC(!device.AGC()); });
    // Both exposure items of the Settings popup use this id: the checkable switch and "Disable
    // Automatic Exposure", which is shown while AEC is on.
    OnCamera(41985, [](TrackerCamera&, CameraLibrary::Camera& device) { device.SetAEC(!device.AEC()); });
    // The ids run from High to Minimum Quality. The percentages set here are read back by the menu
    // as levels 3 to 0.
    for (const auto& [id, quality] : {std::pair{42006, 100}, {42007, 75}, {42008, 50}, {42009, 25}}) {
        const int value = quality;
        OnCamera(id, [value](TrackerCamera&, CameraLibrary::Camera& device) { device.SetMJPEGQuality(value); });
    }
    OnCamera(41986, [](TrackerCamera&, CameraLibrary::Camera& device) {
        // A quality of exactly 50 counts as the lower setting and goes up to 100; 75 is above the
        // limit and drops to 50.
        device.SetMJPEGQuality(device.MJPEGQuality() > 50 ? 50 : 100);
    });
    OnCamera(42020, [this](TrackerCamera&, CameraLibrary::Camera& device) {
        device.SetContinuousIR(!device.ContinuousIR());
        NotifySettingsOfWindow();
    });
    OnCamera(41991, [this](TrackerCamera& camera, CameraLibrary::Camera& device) {
        // The camera moves a revision 12 device's exposure between the two
        // modes' defaults itself.
        camera.SetHighPowerMode(!device.HighPowerMode());
        NotifySettingsOfWindow();
    });
    // The camera keeps the switch for its video type's mask (object or
    // image) and gives it to the device again when the type changes.
    OnCamera(41997, [](TrackerCamera& camera, CameraLibrary::Camera&) {
        camera.SetBlockingMaskEnabled(!camera.BlockingMaskEnabled());
    });
    OnCamera(41975, [](TrackerCamera&, CameraLibrary::Camera& device) { device.SetIRFilter(!device.IRFilter()); });
    // "POSIT Tracking": the cameras carry no such module, so there is nothing
    // to toggle; the item shows its (unchecked) state.
    OnCamera(41966, [](TrackerCamera&, CameraLibrary::Camera&) {});
    OnCamera(37812, [this](TrackerCamera&, CameraLibrary::Camera& device) {
        const int uid = device.UID();
        // remove() reports whether the UID was in the set. If it was, removing it has switched the
        // projection off; if not, it is inserted, so the one line works as a toggle.
        if (!mFrameImageProjection.remove(uid)) mFrameImageProjection.insert(uid);
    });
    OnCamera(41974, [](TrackerCamera& camera, CameraLibrary::Camera&) { camera.ApplyCalculatedOrientation(); });
    for (int id : {41912, 41911})
        OnCamera(id, [](TrackerCamera& camera, CameraLibrary::Camera&) { camera.SetViewRotation(0.0f); });
    // This and the next command work on every camera of the core and do not depend on which
    // camera's menu was opened last. Null entries are skipped.
    router.SetHandler(41998, [this] {
        for (int i = 0; i < mCore.CameraCount(); ++i)
            if (TrackerCamera* camera = mCore.CameraAt(i)) camera->ApplyCalculatedOrientation();
    });
    router.SetHandler(41999, [this] {
        for (int i = 0; i < mCore.CameraCount(); ++i)
            if (TrackerCamera* camera = mCore.CameraAt(i)) camera->SetViewRotation(0.0f);
    });
    router.SetHandler(42096, [this] { mCore.SetLensVisualEnabled(!mCore.LensVisualEnabled()); });
    OnCamera(42012, [this](TrackerCamera& camera, CameraLibrary::Camera&) { mCore.SaveCalibrationToCameraBar(&camera); });
    OnCamera(42013, [this](TrackerCamera& camera, CameraLibrary::Camera&) {
        mCore.LoadCalibrationFromCameraBar(&camera);
    });
    OnCamera(42014, [this](TrackerCamera& camera, CameraLibrary::Camera&) { mCore.ReorientCameraBar(&camera); });
    OnCamera(42001, [](TrackerCamera&, CameraLibrary::Camera& device) { device.HardReset(); });
    OnCamera(42002, [](TrackerCamera&, CameraLibrary::Camera& device) { device.SoftReset(); });
    OnCamera(42004, [](TrackerCamera&, CameraLibrary::Camera& device) { device.Start(); });
    OnCamera(42005, [](TrackerCamera&, CameraLibrary::Camera& device) { device.Stop(true); });
    OnCamera(42095, [](TrackerCamera& camera, CameraLibrary::Camera&) {
        camera.SetFrameDeliveryOverlay(!camera.FrameDeliveryOverlay());
    });
    OnCamera(42011, [](TrackerCamera& camera, CameraLibrary::Camera&) {
        camera.SetShowFieldOfView(!camera.ShowFieldOfView());
    });
    OnCamera(36797, [](TrackerCamera& camera, CameraLibrary::Camera&) { camera.Identify(); });
    OnCamera(36794, [this](TrackerCamera& camera, CameraLibrary::Camera&) {
        // The question is asked only with more than one camera connected; a single camera enters
        // focus mode at once. Any answer other than OK leaves the camera as it is.
        if (mCore.CameraCount() > 1 &&
            mFrame.TaskMessageBox(QStringLiteral("It is recommended that only one camera is connected when focusing a "
                                                 "camera.  Continue?"),
                                  QStringLiteral("Camera Lens Focus Mode"),
                                  MessageBoxType::kOkCancel | MessageBoxType::kIconWarning) != MessageBoxResult::kOk)
            return;
        camera.EnterFocusMode();
    });
}
