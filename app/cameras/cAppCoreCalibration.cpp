// cAppCore: applying and writing the calibration of the camera system, the
// core's calibration snapshot and the calibration timeline of a wanding run.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "core/cRefusal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Copies a camera record through its stream form; false when the record
// cannot be written (a record without its mask rectangle count).
bool CopyCameraRecord(const cCameraRecord& from, cCameraRecord& to) {
    // Write runs before Read, so a record that cannot be written leaves the target as it was. The
    // catch turns a throw from either step into false.
    try {
        Core::cSerializer stream(1024);
        from.Write(stream);
        stream.Rewind();
        return to.Read(cCalibrationData::kVersion, stream);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Works on the connected cameras only: a record whose serial number matches none of them is
// skipped. Afterwards the snapshot is brought up to date with the data.
void cAppCore::ApplyCalibrationData(cCalibrationData& data, bool calibrationOnly) {
    ApplyCalibration(data, calibrationOnly, false);
}

// A take may name cameras that are not connected, so virtual ones are created for them. The
// snapshot is left alone, because it describes the live system and not the take.
void cAppCore::ApplyTakeCalibrationData(cCalibrationData& data) { ApplyCalibration(data, false, true); }

// Makes the tests that can refuse the data without changing anything, and reports a refusal by
// throwing. The caller must hold the frame processing lock, as ApplyCalibration does, so that the
// answer still holds when the apply starts.
void cAppCore::CheckCalibrationData(const cCalibrationData& data) const {
    const int cameras = data.cameraCount.IsSet() ? data.cameraCount.Get() : 0;
    const int groups = data.groupCount.IsSet() ? data.groupCount.Get() : 0;
    if (cameras < 1 || cameras > cCalibrationData::kMaxCameras || groups < 1 ||
        groups > cCalibrationData::kMaxGroups)
        return;
    // The apply first adds the groups the data has beyond the core's.
    const int groupCount = std::max(mGroupCount, groups);
    for (int i = 0; i < cameras; ++i) {
        const cCameraRecord& record = data.Camera(i);
        if (!record.serialNumber.IsSet()) continue;
        const int serial = record.serialNumber.Get();
        const TrackerCamera* camera = nullptr;
        // Records are matched by serial number, not by position, so the data may list the cameras
        // in another order than the core does.
        for (int c = 0; c < mCameraCount; ++c)
            if (mCameras[c]->Device() && mCameras[c]->Device()->Serial() == serial) camera = mCameras[c];
        if (camera == nullptr) continue;
        if (record.imageWidth.IsSet() && record.imageHeight.IsSet() &&
            (record.imageWidth.Get() != camera->Device()->ImageWidth() ||
             record.imageHeight.Get() != camera->Device()->ImageHeight()))
            throw Core::cRefusal("Camera device physical resolution mismatch");
        if (!record.cameraGroupIndex.IsSet()) continue;
        const int index = record.cameraGroupIndex.Get();
        // With 2 groups in the core and 3 in the data groupCount is 3, so index 2 passes although
        // that group does not exist yet. Index -1, which WriteCalibrationData stores for a camera
        // without a group, passes only if the camera has no group now.
        if (index < 0 || index >= groupCount) {
            // No group there: only a camera of no group stays where it is.
            if (camera->Group() != nullptr)
                throw Core::cRefusal("Unable to move camera to sync group (sync group out of range)");
        } else if (camera->Group() == nullptr) {
            throw Core::cRefusal("Camera not associated with a sync group");
        }
    }
}

// Runs in fixed phases: check everything, add groups, find or create and place the cameras, send
// the settings in parallel, apply the group records, then update the snapshot. The frame
// processing lock is held throughout, and each way out after taking it must release it by hand.
void cAppCore::ApplyCalibration(cCalibrationData& data, bool calibrationOnly, bool fromTake) {
    const int cameras = data.cameraCount.IsSet() ? data.cameraCount.Get() : 0;
    const int groups = data.groupCount.IsSet() ? data.groupCount.Get() : 0;
    // Unset counts read as 0, so data without cameras or groups ends here quietly: no exception,
    // no lock taken and no listener told.
    if (cameras < 1 || cameras > cCalibrationData::kMaxCameras || groups < 1 ||
        groups > cCalibrationData::kMaxGroups)
        return;
    LockFrameProcessing();
    try {
        // A record the connected cameras refuse changes nothing at all.
        CheckCalibrationData(data);
    } catch (...) {
        UnlockFrameProcessing();
        throw;
    }
    // The pairs point into data and at the core's cameras, and the workers use both. Neither may
    // go away before the threads are joined.
    std::vector<std::pair<const cCameraRecord*, TrackerCamera*>> stored;
    std::vector<std::thread> workers;
    // Needed on both the normal and the failing path, since destroying a std::thread that was not
    // joined ends the program. Clearing the list makes a second call harmless, for instance when a
    // group record throws after the first one.
    auto finish = [&] {
        for (std::thread& worker : workers) worker.join();
        workers.clear();
    };
    try {
        // Stops early when AddCameraGroup returns null, so the core can end up with fewer groups
        // than the data. The loop over the group records is therefore bounded by both counts.
        while (mGroupCount < groups && AddCameraGroup(nullptr) != nullptr) {
        }
        for (int i = 0; i < cameras; ++i) {
            const cCameraRecord& record = data.Camera(i);
            if (!record.serialNumber.IsSet()) continue;
            const int serial = record.serialNumber.Get();
            TrackerCamera* camera = nullptr;
            for (int c = 0; c < mCameraCount; ++c)
                if (mCameras[c]->Device() && mCameras[c]->Device()->Serial() == serial) camera = mCameras[c];
            if (camera == nullptr && fromTake) {
                const int revision = record.hardwareRevision.IsSet() ? record.hardwareRevision.Get() : 0;
                camera = CreateVirtualCamera(revision, serial);
            }
            if (camera == nullptr) continue;
            // CheckCalibrationData passes over serial numbers it finds no camera for, so a virtual
            // camera created just above has its image size compared here for the first time.
            if (record.imageWidth.IsSet() && record.imageHeight.IsSet() &&
                (record.imageWidth.Get() != camera->Device()->ImageWidth() ||
                 record.imageHeight.Get() != camera->Device()->ImageHeight()))
                throw Core::cRefusal("Camera device physical resolution mismatch");
            if (record.cameraGroupIndex.IsSet()) {
                const int index = record.cameraGroupIndex.Get();
                if (CameraGroupAt(index) != camera->Group()) MoveCameraToGroup(camera, index);
            }
            stored.emplace_back(&record, camera);
        }
        // The settings go on only once every camera is in place: adding a
        // camera reads the placement of those before it, which a worker would
        // be writing.
        const bool onlyCalibration = calibrationOnly && !fromTake;
        // One thread per matched record. The lambda copies the two pointers and the flag, because
        // the loop's entry is gone before the thread may run.
        for (const auto& entry : stored)
            workers.emplace_back([record = entry.first, camera = entry.second, onlyCalibration] {
                ApplyStoredCameraSettings(*record, *camera, onlyCalibration);
            });
        finish();
        // The group records go on after the join, so no worker is still changing a camera while
        // its group is being set.
        for (int g = 0; g < groups && g < mGroupCount; ++g) ApplyCameraGroupRecord(*mGroups[g], data.Group(g));
    } catch (...) {
        finish();
        UnlockFrameProcessing();
        throw;
    }
    // The snapshot follows only a calibration that applied whole.
    if (!fromTake) {
        // Camera records are merged by serial number: one the snapshot does not hold is not added,
        // and snapshot cameras the data does not name keep their values. A camera that is not
        // connected is updated too if the snapshot lists it.
        for (int i = 0; i < cameras; ++i) {
            const cCameraRecord& record = data.Camera(i);
            if (!record.serialNumber.IsSet()) continue;
            const int snapshotCount = mCalibration->cameraCount.IsSet() ? mCalibration->cameraCount.Get() : 0;
            for (int s = 0; s < snapshotCount && s < cCalibrationData::kMaxCameras; ++s) {
                cCameraRecord& target = mCalibration->Camera(s);
                if (target.serialNumber.IsSet() && target.serialNumber.Get() == record.serialNumber.Get())
                    CopyCameraRecord(record, target);
            }
        }
        // Groups are copied by index, unlike the cameras. If the snapshot had 3 groups and the
        // data has 2, the third record keeps its content but is no longer counted.
        for (int g = 0; g < groups; ++g) mCalibration->Group(g).CopyFrom(data.Group(g));
        mCalibration->groupCount.Set(groups);
    }
    // Once for the whole system, after all workers have finished, since the numbering depends on
    // where every camera stands.
    RenumberCamerasByAngle();
    UnlockFrameProcessing();
    // Raised after the unlock, so listeners do not run under the lock taken here. A refused
    // calibration never gets this far.
    Raise([](cAppCoreListener& l) {
        l.OnCameraSettingsChanged();
        l.OnCameraStateChanged();
    });
}

void cAppCore::WriteCalibrationData(cCalibrationData& data) {
    data.cameraCount.Set(mCameraCount);
    data.groupCount.Set(mGroupCount);
    for (int i = 0; i < mCameraCount && i < cCalibrationData::kMaxCameras; ++i) {
        TrackerCamera& camera = *mCameras[i];
        CameraLibrary::Camera* device = camera.Device();
        // The slot keeps whatever data held before, yet it still counts in cameraCount.
        if (device == nullptr) continue;
        cCameraRecord& r = data.Camera(i);
        r.serialNumber.Set(device->Serial());
        r.hardwareRevision.Set(device->Revision());
        r.hardwareType.Set(device->HardwareType());
        int groupIndex = -1;
        for (int g = 0; g < mGroupCount; ++g)
            if (mGroups[g] == camera.Group()) groupIndex = g;
        r.cameraGroupIndex.Set(groupIndex);
        r.cameraId.Set(device->CameraID());
        r.imageWidth.Set(device->ImageWidth());
        r.imageHeight.Set(device->ImageHeight());
        r.exposure.Set(device->Exposure());
        // Threshold and intensity come from the TrackerCamera, not the device. A disabled camera's
        // device is sent 255 and 0, and reading those back would lose the user's values.
        r.threshold.Set(camera.Threshold());
        r.illuminationIntensity.Set(camera.Intensity());
        r.continuousIllumination.Set(device->ContinuousIR());
        r.quietMode.Set(device->QuietMode());
        r.videoType.Set(device->VideoType());
        r.frameRate.Set(device->FrameRate());
        r.mjpegQuality.Set(device->MJPEGQuality());
        r.irFilter.Set(device->IRFilter());
        r.automaticGainControl.Set(device->AGC());
        r.automaticExposureControl.Set(device->AEC());
        r.highPowerIllumination.Set(device->HighPowerMode());
        r.viewRotationDegrees.Set(camera.ViewRotation());
        r.imagerGain.Set(device->ImagerGain());
        r.contributesToReconstruction.Set(camera.ContributesToReconstruction());
        r.enabled.Set(camera.IsEnabled());
        r.frameDecimation.Set(device->FrameDecimation());
        r.grayscaleDecimation.Set(device->GrayscaleDecimation());
        // The count must be set even when there are no rectangles, because a record without it
        // cannot be written to a stream. The mask itself travels as the image below.
        r.maskRectangleCount.Set(0);
        const int maskWidth = device->BlockingMaskWidth(), maskHeight = device->BlockingMaskHeight();
        const int blockSize = device->BlockingMaskGridSize();
        if (maskWidth > 0 && maskHeight > 0 && blockSize > 0) {
            Core::cSerializer encoded(1024);
            device->SaveBlockingMask(encoded);
            r.maskImage.Set(maskWidth, maskHeight, blockSize, blockSize, encoded);
        }
        const CameraCalibration c = camera.Calibration();
        // Two forms exist: 1 stores lens and pose as separate values, 0 stores the camera model as
        // one block. A reader has to look at calibrationForm first to know which fields were
        // filled.
        if (camera.HasUncalibratedLens()) {
            r.calibrationForm.Set(1);
            r.principalPointX.Set(c.cx);
            r.principalPointY.Set(c.cy);
            r.focalLengthX.Set(c.fx);
            r.focalLengthY.Set(c.fy);
            r.radialK1.Set(c.k[0]);
            r.radialK2.Set(c.k[1]);
            r.radialK3.Set(c.k[2]);
            r.tangentialP1.Set(c.p[0]);
            r.tangentialP2.Set(c.p[1]);
            r.positionX.Set(c.position[0]);
            r.positionY.Set(c.position[1]);
            r.positionZ.Set(c.position[2]);
            for (int k = 0; k < 9; ++k) r.orientation[k].Set(c.orientation[k]);
        } else {
            r.calibrationForm.Set(0);
            Core::cCameraCalibrationBlock block;
            // A plain byte copy, so the block's layout must match the start of Core::CameraModel;
            // change the two types together. CameraModel() must not be null here, which it is
            // until a calibration or model is set.
            std::memcpy(static_cast<void*>(&block), camera.CameraModel(), sizeof block);
            r.cameraModel.Set(block);
        }
    }
    WriteCameraGroupRecords(data);
}

// Rewrites the snapshot from the cameras' present state, whereas ApplyCalibration merges given
// records into it.
void cAppCore::SaveCalibrationSnapshot() { WriteCalibrationData(*mCalibration); }

void cAppCore::NotifyCalibrationApplied() {
    // Listeners run first and the snapshot is taken last, so it includes what they and the
    // renumbering change.
    Raise([](cAppCoreListener& l) { l.OnCalibrationApplied(); });
    RenumberCamerasByAngle();
    SaveCalibrationSnapshot();
}

void cAppCore::NotifyGroundPlaneApplied() {
    Raise([](cAppCoreListener& l) { l.OnGroundPlaneApplied(); });
    SaveCalibrationSnapshot();
}

void cAppCore::ClearCalibrationTimeline() {
    std::lock_guard<std::mutex> guard(mCalibrationTimelineMutex);
    // The next AddCalibrationTimelineFrame then builds a new timeline with its own start time.
    mCalibrationTimeline.reset();
}

void cAppCore::AddCalibrationTimelineFrame(double time, int count, CameraLibrary::Frame** frames) {
    std::lock_guard<std::mutex> guard(mCalibrationTimelineMutex);
    // The first frame creates the timeline and fixes its zero: frames at 12.5 and 12.75 are stored
    // at 0 and 0.25.
    if (!mCalibrationTimeline) {
        mCalibrationTimeline = std::make_unique<cTimeline>();
        mCalibrationTimeline->AddTrack();
        mCalibrationTimelineStart = time;
    }
    auto frame = std::make_unique<cTimelineFrame>(count);
    CameraLibrary::FrameData::Options options;
    options.recordObjects = true;
    options.compress = true;
    // Entries may be null, for a camera that delivered nothing; they are skipped.
    for (int i = 0; i < count; ++i)
        if (frames[i]) frame->AddFrame(*frames[i], options);
    frame->SetTime(time - mCalibrationTimelineStart);
    mCalibrationTimeline->TrackAt(0)->AddFrame(std::move(frame));
}

int cAppCore::CalibrationTimelineFrameCount() {
    // The lock is needed even for reading, as another thread may be adding a frame or resetting
    // the timeline. Without a timeline the count is 0.
    std::lock_guard<std::mutex> guard(mCalibrationTimelineMutex);
    return mCalibrationTimeline ? mCalibrationTimeline->FrameCount() : 0;
}
