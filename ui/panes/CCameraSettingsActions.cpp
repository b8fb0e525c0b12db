// The camera pane's operations that change camera settings: the quick
// sliders, the in-place edits, the MOD toggle, the presets and moving cameras
// between groups. Each clamps the value to the current record's range, sends
// it at once and refreshes the pane.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/CoreScopes.h"
#include "app/core/LockScope.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/SyncSettings.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/panes/CCameraPane.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CZelSliderCtrl.h"
#include "core/cRefusal.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// Falls back to a default-constructed SyncSettings when the core has no camera manager, so callers
// need no null check of their own but cannot tell that case from settings that were really read.
CameraLibrary::SyncSettings ReadSync(cAppCore& core) {
    CameraLibrary::SyncSettings sync;
    if (CameraLibrary::CameraManager* manager = core.CameraManager()) manager->GetSyncSettings(&sync);
    return sync;
}

// Yields 0 for a null camera or one without a device, so a comparison such as Revision(first) ==
// 21 simply fails and callers need no separate check.
int Revision(TrackerCamera* camera) { return camera && camera->Device() ? camera->Device()->Revision() : 0; }

}  // namespace

// ---- settings calls ----

int CCameraPane::SetFrameRateForSelection(int v) {
    // Returns the rate after clamping and snapping, which may differ from the one asked for, so
    // that OnSliderMoved can move its slider to it. Without a record or a selection the value
    // comes back unchanged. Other methods here call this one with the device-list lock already
    // held, so that lock has to be one the same thread can take again.
    cLockScope devices(mCore.DeviceListLock());
    CCameraReportRecord* R = CurrentRecord();
    const Selection selection = CollectSelection();
    if (!R || selection.Empty()) return v;
    // Mode 1 is tracking and uses the plain frame-rate range; other modes use the image range. The
    // upper bound is raised to at least the lower one, because std::clamp is undefined when its
    // bounds are reversed: 50 and 30 become 50 and 50.
    const bool image = R->current.mode != 1;
    v = std::clamp(v, image ? R->current.minImageFrameRate : R->current.minFrameRate,
                   std::max(image ? R->current.minImageFrameRate : R->current.minFrameRate,
                            image ? R->current.maxImageFrameRate : R->current.maxFrameRate));
    R->current.frameRate = v;
    // When single cameras are selected, the group of the first one takes the rate, so its
    // unselected members change too. The selected cameras are set one by one only when that first
    // camera has no group.
    SyncGroup* group = selection.group;
    if (!group) {
        group = GroupOfCamera(selection.cameras.front());
        if (!group) {
            for (TrackerCamera* camera : selection.cameras) camera->Device()->SetFrameRate(v);
        }
    }
    if (group) {
        TrackerCamera* first = group->CameraCount() > 0 ? group->Camera(0) : nullptr;
        // A group without cameras still takes the rate; there is just no first camera whose
        // revision could call for special treatment.
        if (!first) {
            group->SetFrameRate(v);
        } else if (Revision(first) == 21) {
            // With a revision 21 camera at the head of the group, the rate goes to every camera
            // group of the core, not just to the selected one.
            for (int g = 0; g < mCore.CameraGroupCount(); ++g) {
                if (SyncGroup* each = mCore.CameraGroupAt(g)) each->SetFrameRate(v);
            }
        } else {
            // Revision 14 gets one of three rates: up to 40 becomes 25, 41 to 80 becomes 50 and
            // anything above becomes 100. A request for 60 is thus sent, and returned, as 50.
            if (Revision(first) == 14) v = v > 80 ? 100 : v <= 40 ? 25 : 50;
            group->SetFrameRate(v);
        }
    }
    const std::vector<TrackerCamera*> rows = CollectSelectedCameras();
    if (!rows.empty()) {
        // The refresh has to come before maxExposure is read, because the longest exposure can
        // change with the frame rate. The slider's range, its caption and the cameras then follow
        // the new limit.
        RefreshRecordValues();
        const int maxExposure = R->current.maxExposure;
        CZelSliderCtrl& exposure = Slider(kExpSlider);
        {
            // setRange may move the slider's value to fit the new range. Blocking the signals
            // keeps that from arriving as a user's move and setting the exposure again.
            const QSignalBlocker block(&exposure);
            exposure.setRange(0, std::max(0, maxExposure));
        }
        RangeCaption(1002).setText(QString::number(maxExposure));
        // Exposures over the new limit are lowered to it and shorter ones stay: with a limit of
        // 480, a camera at 600 goes to 480 and one at 300 is left alone.
        for (TrackerCamera* camera : rows) {
            if (camera->Device() && camera->Device()->Exposure() > maxExposure) camera->Device()->SetExposure(maxExposure);
        }
        SetSliderPosition(kExpSlider, std::min(R->current.exposure, maxExposure));
    }
    mCore.NotifyCameraSettingsChangedOnly();
    return v;
}

// Returns the exposure after clamping, which OnSliderMoved compares with the slider. Cameras under
// automatic exposure control are passed over, so the returned value need not be the one they use.
int CCameraPane::SetExposureForSelection(int v) {
    cLockScope devices(mCore.DeviceListLock());
    CCameraReportRecord* R = CurrentRecord();
    const Selection selection = CollectSelection();
    if (!R || selection.Empty()) return v;
    v = std::clamp(v, R->current.minExposure, std::max(R->current.minExposure, R->current.maxExposure));
    // Zero is not sent: a range that starts at 0 lets 0 through the clamp, and this raises it to
    // 1. Coming after the clamp, it holds whatever the record's range is.
    v = std::max(v, 1);
    if (selection.group) {
        SyncGroup* group = selection.group;
        long long rates = 0;
        for (int c = 0; c < group->CameraCount(); ++c) {
            CameraLibrary::Camera* device = group->Camera(c)->Device();
            if (!device) continue;
            if (!device->AEC()) device->SetExposure(v);
            // Summed for the mean below, also for cameras whose exposure was left to the automatic
            // control. Rates of 120, 120 and 60 give 300 / 3 = 100; the integer division drops a
            // fraction.
            rates += device->FrameRate();
        }
        if (CameraLibrary::CameraManager* manager = mCore.CameraManager()) {
            // The settings are read, changed and written back as a whole, so that fields other
            // than the group exposure and frame rate, such as Mode, keep their values.
            CameraLibrary::SyncSettings sync = ReadSync(mCore);
            sync.GroupExposure = v;
            // The mean frame rate of an empty group is left as it was.
            if (group->CameraCount() > 0) sync.GroupFrameRate = static_cast<std::int32_t>(rates / group->CameraCount());
            manager->SetSyncSettings(sync);
        }
    } else {
        for (TrackerCamera* camera : selection.cameras) {
            if (camera->Device() && !camera->Device()->AEC()) camera->Device()->SetExposure(v);
        }
    }
    return v;
}

// A selected group takes precedence over single cameras, and its members are reached through the
// group. The range of the one current record serves for the whole selection, and the clamped value
// is returned.
int CCameraPane::SetThresholdForSelection(int v) {
    cLockScope devices(mCore.DeviceListLock());
    CCameraReportRecord* R = CurrentRecord();
    const Selection selection = CollectSelection();
    if (!R || selection.Empty()) return v;
    v = std::clamp(v, R->current.minThreshold, std::max(R->current.minThreshold, R->current.maxThreshold));
    if (selection.group) {
        for (int c = 0; c < selection.group->CameraCount(); ++c) selection.group->Camera(c)->SetThreshold(v);
    } else {
        for (TrackerCamera* camera : selection.cameras) camera->SetThreshold(v);
    }
    return v;
}

// Works like SetThresholdForSelection with the record's intensity range: if that range is 0 to 15,
// a request for 20 sends 15 to each selected camera and returns 15.
int CCameraPane::SetIntensityForSelection(int v) {
    cLockScope devices(mCore.DeviceListLock());
    CCameraReportRecord* R = CurrentRecord();
    const Selection selection = CollectSelection();
    if (!R || selection.Empty()) return v;
    v = std::clamp(v, R->current.minIntensity, std::max(R->current.minIntensity, R->current.maxIntensity));
    if (selection.group) {
        for (int c = 0; c < selection.group->CameraCount(); ++c) selection.group->Camera(c)->SetIntensity(v);
    } else {
        for (TrackerCamera* camera : selection.cameras) camera->SetIntensity(v);
    }
    return v;
}

// Enabling puts the cameras into kReconstruction whatever they were in before, so one that was in
// kTrackingOnly does not return there after being disabled and enabled. The core is not notified
// here; OnRecordValueChanged does that after the call.
void CCameraPane::SetEnabledForSelection(bool enabled) {
    cLockScope devices(mCore.DeviceListLock());
    const Selection selection = CollectSelection();
    std::vector<TrackerCamera*> cameras = selection.cameras;
    if (selection.group) {
        for (int c = 0; c < selection.group->CameraCount(); ++c) cameras.push_back(selection.group->Camera(c));
    }
    for (TrackerCamera* camera : cameras)
        camera->SetReconstructionMode(enabled ? TrackerCamera::kReconstruction : TrackerCamera::kDisabled);
    RefreshRecordValues();
    PopulateReport();
}

// Turning reconstruction off leaves the cameras in kTrackingOnly, where SetEnabledForSelection
// would disable them. The core is notified here because the context menu that calls this does not
// do it.
void CCameraPane::SetReconstructionForSelection(bool on) {
    cLockScope devices(mCore.DeviceListLock());
    const Selection selection = CollectSelection();
    std::vector<TrackerCamera*> cameras = selection.cameras;
    if (selection.group) {
        for (int c = 0; c < selection.group->CameraCount(); ++c) cameras.push_back(selection.group->Camera(c));
    }
    for (TrackerCamera* camera : cameras)
        camera->SetReconstructionMode(on ? TrackerCamera::kReconstruction : TrackerCamera::kTrackingOnly);
    mCore.NotifyCameraSettingsChanged();
    RefreshRecordValues();
    PopulateReport();
}

// Mode 1 switches to tracking, other values to image mode. A videoType of -1 asks for the type to
// be worked out from the records or the preset, as the MOD toggle does; ApplyPreset passes a
// definite type.
void CCameraPane::SetTrackingModeForSelection(int mode, int videoType) {
    cLockScope devices(mCore.DeviceListLock());
    CCameraReportRecord* R = CurrentRecord();
    const Selection selection = CollectSelection();
    if (!R || selection.Empty()) return;
    // The rate is brought down before the switch when it exceeds what image mode allows: at 240
    // with an image maximum of 100, a rate of 100 is requested first.
    if (mode == 0 && R->current.frameRate > R->current.maxImageFrameRate) {
        SetFrameRateForSelection(R->current.maxImageFrameRate);
    }
    if (selection.group) {
        SyncGroup* group = selection.group;
        TrackerCamera* first = group->CameraCount() > 0 ? group->Camera(0) : nullptr;
        if (!first) return;
        CCameraReportRecord* firstRecord = RecordOf(*first);
        // The preset of the group's first camera supplies the values for the whole group wherever
        // no record gives a better one: the two video types and the MJPEG quality.
        CameraPresetSettings P;
        P.id = first->Device()->UID();
        FillPresetValues(*first, firstRecord ? firstRecord->preset : 0, P);
        if (mode == 1) {
            // A definite videoType wins. For -1, a first camera on the Custom preset means the
            // current record's tracking type, and another preset means the type in P.
            int type = videoType;
            if (type == -1) {
                type = firstRecord && firstRecord->preset == CameraPreset::kCustom ? R->current.trackingVideoType
                                                                                   : P.trackingVideoType;
            }
            group->SetVideoType(type);
            // State 2 is infrared and 1 is visible, the same values as the grid's Filter Switch.
            // The first camera's revision decides for the whole group.
            if (Revision(first) == 11) group->SetIRFilter(2);
        } else {
            for (int c = 0; c < group->CameraCount(); ++c) {
                TrackerCamera* camera = group->Camera(c);
                // Image types may differ within a group, so they are set camera by camera; P only
                // steps in for a camera without a record.
                CCameraReportRecord* record = RecordOf(*camera);
                camera->SetVideoType(record ? record->current.imageVideoType : P.imageVideoType, 0);
            }
            if (Revision(first) == 11) group->SetIRFilter(1);
            // Large revision 21 groups use a lower quality: with nine cameras or more it is 25,
            // with eight it is still the preset's value.
            const int quality = Revision(first) == 21 && group->CameraCount() >= 9 ? 25 : P.mjpegQuality;
            group->SetMJPEGQuality(quality);
        }
        return;
    }
    for (TrackerCamera* camera : selection.cameras) {
        CameraLibrary::Camera* device = camera->Device();
        CCameraReportRecord* record = RecordOf(*camera);
        CCameraReportRecord* groupRecord = GroupRecordOfCamera(*camera);
        if (!device) continue;
        if (mode == 1) {
            int type = videoType;
            // For -1 the group's type comes first, but a camera whose own type differs keeps its
            // own: group 4 and camera 2 give 2. Without a group record the camera's record
            // decides, and without either the type is 4.
            if (type == -1 && groupRecord) type = groupRecord->current.trackingVideoType;
            if (record && groupRecord && record->current.trackingVideoType != groupRecord->current.trackingVideoType)
                type = record->current.trackingVideoType;
            if (type == -1) type = record ? record->current.trackingVideoType : 4;
            device->SetVideoType(type);
            if (device->Revision() == 11) device->SetIRFilter(true);
        } else {
            int type = videoType;
            // A camera without a record falls back to type 6, MJPEG. The quality follows the
            // group's record if there is one and is otherwise 100.
            if (type == -1) type = record ? record->current.imageVideoType : 6;
            device->SetVideoType(type);
            device->SetMJPEGQuality(groupRecord ? groupRecord->current.mjpegQuality : 100);
            if (device->Revision() == 11) device->SetIRFilter(false);
        }
    }
}

// ---- presets ----

void CCameraPane::ApplyPreset(int n) {
    // Custom restores values stored per camera, while the other presets compute one set of values
    // and send it through the selection setters. Both ways end by marking the cameras' records and
    // refreshing the whole pane.
    cLockScope devices(mCore.DeviceListLock());
    const std::vector<TrackerCamera*> cameras = CollectSelectedCameras();
    if (cameras.empty()) return;
    if (n == CameraPreset::kCustom) {
        TrackerCamera* first = cameras.front();
        // A revision 21 rate may have to reach all the groups, which SetFrameRateForSelection
        // takes care of; the loop below only talks to the selected cameras.
        if (Revision(first) == 21) {
            if (CCameraReportRecord* record = RecordOf(*first)) SetFrameRateForSelection(record->custom.frameRate);
        }
        for (TrackerCamera* camera : cameras) {
            CCameraReportRecord* record = RecordOf(*camera);
            CameraLibrary::Camera* device = camera->Device();
            if (!record || !device) continue;
            // Each camera has its own stored values, so they go to the devices one by one instead
            // of through the setters, which send a single value to the whole selection.
            const CameraPresetSettings& c = record->custom;
            device->SetFrameRate(c.frameRate);
            device->SetExposure(c.exposure);
            camera->SetThreshold(c.threshold);
            camera->SetIntensity(c.intensity);
            device->SetMJPEGQuality(c.mjpegQuality);
            device->SetVideoType(c.mode == 1 ? c.trackingVideoType : c.imageVideoType);
        }
    } else {
        // A camera that leaves Custom has its current values saved first, since the setters below
        // change them. One already on another preset is skipped, so preset values do not overwrite
        // its stored custom ones.
        for (TrackerCamera* camera : cameras) {
            CCameraReportRecord* record = RecordOf(*camera);
            if (record && record->preset == CameraPreset::kCustom) record->custom = record->current;
        }
        CameraPresetSettings P;
        P.id = cameras.front()->Device() ? cameras.front()->Device()->UID() : 0;
        FillPresetValues(*cameras.front(), n, P);
        // The frame rate goes first because SetExposureForSelection clamps to maxExposure, which
        // SetFrameRateForSelection has just refreshed for the new rate.
        SetFrameRateForSelection(P.frameRate);
        SetExposureForSelection(P.exposure);
        SetThresholdForSelection(P.threshold);
        SetIntensityForSelection(P.intensity);
        SetTrackingModeForSelection(P.mode, P.mode == 1 ? P.trackingVideoType : P.imageVideoType);
    }
    // Marked only now, because the saving step above needs to see the preset the camera is
    // leaving.
    for (TrackerCamera* camera : cameras) {
        if (CCameraReportRecord* record = RecordOf(*camera)) record->preset = n;
    }
    RefreshRecordValues();
    PopulateReport();
    UpdateQuickControls();
    RebuildSettingsGrid();
}

// The index doubles as the preset number given to ApplyPreset, so the names must stay in the order
// of the CameraPreset values. An index of -1, a cleared choice for example, is ignored.
void CCameraPane::OnPresetSelected(int index) {
    if (index < 0 || index > 3) return;
    const char* names[4] = {"Tracking", "Reference", "Aiming", "Custom"};
    mPresetControl->setText(QString::fromLatin1(names[index]));
    ApplyPreset(index);
}

// ---- sliders ----

void CCameraPane::OnSliderMoved(int id) {
    cLockScope devices(mCore.DeviceListLock());
    CCameraReportRecord* R = CurrentRecord();
    if (!R) return;
    const int value = SliderValue(id);
    switch (id) {
    case kFpsSlider: {
        int v = value;
        // Records with a maximum of 100 snap to 25, 50 or 100: 37 gives 25, 60 gives 50 and 76
        // gives 100. The slider is moved to the snapped value before it is sent.
        if (R->current.maxFrameRate == 100) {
            v = v < 38 ? 25 : v <= 75 ? 50 : 100;
            SetSliderPosition(kFpsSlider, v);
        } else if (R->current.revision == 14 || R->current.revision == 16 || R->current.revision == 17) {
            // These revisions snap to 30, 60 or 120 instead: 37 gives 30, 80 gives 60 and 81 gives
            // 120.
            v = v < 38 ? 30 : v <= 80 ? 60 : 120;
            SetSliderPosition(kFpsSlider, v);
        }
        const int applied = SetFrameRateForSelection(v);
        // The setter may clamp or snap the rate further, so the slider is moved again to show what
        // was applied.
        if (applied != v) SetSliderPosition(kFpsSlider, applied);
        break;
    }
    case kExpSlider: {
        const int applied = SetExposureForSelection(value);
        if (applied != value) SetSliderPosition(kExpSlider, applied);
        break;
    }
    case kThrSlider: SetThresholdForSelection(value); break;
    case kLedSlider: SetIntensityForSelection(value); break;
    // An unknown slider changes nothing and skips the refresh below.
    default: return;
    }
    RefreshRecordValues();
    PopulateReport();
}

// ---- report edits ----

void CCameraPane::OnRecordValueChanged(CCameraReportRecord* record, int column) {
    cLockScope devices(mCore.DeviceListLock());
    if (!record) return;
    // The edited cells are read into record->current first, because the setters below take their
    // values from there. They act on the whole selection, so an edit in one row changes the other
    // selected cameras as well.
    record->ReadItems();
    switch (column) {
    case CCameraReportRecord::kEnabled: SetEnabledForSelection(record->current.enabled != 0); break;
    case CCameraReportRecord::kFps: SetFrameRateForSelection(record->current.frameRate); break;
    case CCameraReportRecord::kExp: SetExposureForSelection(record->current.exposure); break;
    case CCameraReportRecord::kThr: SetThresholdForSelection(record->current.threshold); break;
    case CCameraReportRecord::kLed: SetIntensityForSelection(record->current.intensity); break;
    default: return;
    }
    mCore.NotifyCameraSettingsChangedOnly();
    UpdateQuickControls();
    RefreshRecordValues();
    PopulateReport();
    RebuildSettingsGrid();
}

// A plain click on a camera row selects it first, so that the toggle applies to that row; with
// Shift held the existing selection is kept and switched as a whole.
void CCameraPane::OnModeButtonClick(CCameraReportRecord* record, bool shiftHeld) {
    cLockScope devices(mCore.DeviceListLock());
    if (!record) return;
    if (!shiftHeld && !record->IsGroup()) SelectRecord(record);
    record->ReadItems();
    if (record->ModButtonEnabled()) {
        // The button state is the reverse of the mode: pressing it from 0 to 1 sets mode 0, image,
        // and pressing it back to 0 sets mode 1, tracking. The -1 leaves the video type to
        // SetTrackingModeForSelection.
        record->SetModButtonState(record->ModButtonState() == 1 ? 0 : 1);
        record->current.mode = record->ModButtonState() == 1 ? 0 : 1;
        SetTrackingModeForSelection(record->current.mode, -1);
    }
    mCore.NotifyCameraSettingsChangedOnly();
    UpdateQuickControls();
    RefreshRecordValues();
    PopulateReport();
    RebuildSettingsGrid();
}

void CCameraPane::ShowRecordContextMenu(CCameraReportRecord* clicked, const QPoint& globalPosition) {
    const std::vector<TrackerCamera*> cameras = CollectSelectedCameras();
    if (cameras.empty()) return;
    QMenu menu(this);
    const std::pair<int, const char*> presets[4] = {
        {kMenuTracking, "Tracking"}, {kMenuReference, "Reference"}, {kMenuAiming, "Aiming"}, {kMenuCustom, "Custom"}};
    for (const auto& [id, text] : presets) menu.addAction(QString::fromLatin1(text))->setData(id);
    menu.addSeparator();
    QAction* reconstruction = menu.addAction(QStringLiteral("Real-Time Reconstruction"));
    reconstruction->setData(static_cast<int>(kMenuReconstruction));
    reconstruction->setCheckable(true);
    reconstruction->setChecked(clicked ? clicked->current.reconstruction : false);
    // The menu waits for the user: the cameras are looked up again after it,
    // under the device-list lock (the rescan may have changed them).
    const int chosen = mMenuRunner(menu, globalPosition);
    cLockScope devices(mCore.DeviceListLock());
    switch (chosen) {
    case kMenuTracking: ApplyPreset(CameraPreset::kTracking); break;
    case kMenuReference: ApplyPreset(CameraPreset::kReference); break;
    case kMenuAiming: ApplyPreset(CameraPreset::kAiming); break;
    case kMenuCustom: ApplyPreset(CameraPreset::kCustom); break;
    case kMenuReconstruction: {
        const std::vector<TrackerCamera*> now = CollectSelectedCameras();
        if (now.empty()) break;
        // The new state is the opposite of the first selected camera's and goes to all of them, so
        // a mixed selection ends up uniform. Without a record for that camera, reconstruction is
        // turned on.
        CCameraReportRecord* first = RecordOf(*now.front());
        SetReconstructionForSelection(first ? !first->current.reconstruction : true);
        break;
    }
    default: break;
    }
}

// ---- moving cameras between groups ----

bool CCameraPane::OnBeginDrag(const QList<CCameraReportRecord*>& records) {
    // One group row or one multi-imager device among the dragged rows refuses the whole drag. A
    // row whose camera is no longer found does not; OnRecordsDropped skips it.
    cLockScope devices(mCore.DeviceListLock());
    for (CCameraReportRecord* record : records) {
        if (record->IsGroup()) return false;
        TrackerCamera* camera = mCore.CameraByID(record->current.id);
        if (camera && camera->Device() && camera->Device()->IsMultiImager()) return false;
    }
    return true;
}

void CCameraPane::OnRecordsDropped(const QList<CCameraReportRecord*>& records, CCameraReportRecord* target) {
    // Whatever the drop does, the report is sorted by Name again.
    mReport->SetSortOrder(CCameraReportRecord::kName, true);
    if (ReadSync(mCore).Mode != 0) {
        MessageBox(QStringLiteral("Cameras may only belong to a single sync group when external sync is present."),
                   MessageBoxType::kIconWarning);
        RebuildCameraList();  // the rows go back under their groups
        return;
    }
    if (!target || !target->IsGroup()) {
        RebuildCameraList();
        return;
    }
    // Group rows carry ids counted from kGroupIdBase, so the difference is the group's index in
    // the core.
    const int targetIndex = target->current.id - CCameraReportRecord::kGroupIdBase;
    bool moved = false;
    // The core's refusals, shown once the locks are left.
    QStringList refusals;
    {
        // A move changes the groups that frame processing walks: under both
        // locks, in their order.
        cFrameProcessingScope frames(mCore);
        cLockScope devices(mCore.DeviceListLock());
        for (CCameraReportRecord* record : records) {
            if (record->IsGroup()) continue;
            TrackerCamera* camera = mCore.CameraByID(record->current.id);
            if (!camera || !camera->Device()) continue;
            // A camera already in the target group is skipped, so dropping it there does not
            // overwrite its own settings.
            if (GroupIndexOf(GroupOfCamera(camera)) == targetIndex) continue;
            try {
                mCore.MoveCameraToGroup(camera, targetIndex);
            } catch (const std::exception& error) {
                // The core refused: its text is shown, the report stays as it was.
                refusals << QString::fromStdString(Core::UserText(error, "Unable to move camera to sync group"));
                continue;
            } catch (const char* error) {
                refusals << QString::fromLocal8Bit(error);
                continue;
            }
            moved = true;
            CameraLibrary::Camera& device = *camera->Device();
            // A group that holds settings gives them to the camera. Otherwise the first camera
            // moved gives its values to the group, and the rest of the same drop receive them: of
            // three cameras, the second and third take over the first one's.
            if (target->current.holdsGroupSettings) {
                const CameraPresetSettings& g = target->current;
                device.SetExposure(g.exposure);
                device.SetFrameRate(g.frameRate);
                camera->SetThreshold(g.threshold);
                camera->SetIntensity(g.intensity);
                if (g.mode == 1) {
                    device.SetVideoType(g.trackingVideoType);
                    if (device.Revision() == 11) device.SetIRFilter(true);
                } else {
                    device.SetVideoType(g.imageVideoType);
                    if (device.Revision() == 11) device.SetIRFilter(false);
                    const int rev = device.Revision();
                    // These revisions keep the image type of their own record, so it is sent after
                    // the group's type and replaces it.
                    if (rev == 26 || rev == 30 || rev == 7) device.SetVideoType(record->current.imageVideoType);
                    device.SetMJPEGQuality(g.mjpegQuality);
                }
            } else {
                target->current.CopyValuesFrom(record->current);
                target->current.holdsGroupSettings = true;
            }
        }
    }
    for (const QString& refusal : refusals) MessageBox(refusal, MessageBoxType::kIconWarning);
    // The rows follow the core's groups (sorted by name again).
    const CameraPresetSettings kept = target->current;
    RebuildCameraList();
    if (moved) {
        // The rebuilt row gets the group's settings back, but its names, master flag and id stay
        // as the rebuild made them, because these describe the new layout of the groups.
        if (CCameraReportRecord* again = GroupRecord(targetIndex)) {
            const QString full = again->current.fullName, shortName = again->current.shortName;
            const bool master = again->current.master;
            const int id = again->current.id;
            again->current = kept;
            again->current.fullName = full;
            again->current.shortName = shortName;
            again->current.master = master;
            again->current.id = id;
            RefreshRecordValues();
            PopulateReport();
        }
    }
}
