// Fennick::Project: the rigid-body file, the calibration file and the
// calibration imports of the camera bars.

#include "app/takes/Project.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/core/cAppCore.h"
#include "app/outputs/cStreamableTrackable.h"
#include "camera/Camera.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "core/cRefusal.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Fennick {

namespace {

// The fewest bytes a rigid-body record can take: version, marker count, asset
// ID and end word around an empty template and settings block.
constexpr int kMinRigidBodyRecordBytes = 1 + 2 + 4 + 4;

// The camera-bar import compares these two revisions both with the connected devices and with the
// file's records. Any other revision is left out of its counts and its matching.
constexpr int kRevisionTernilImager = 16;
constexpr int kRevisionPaironImager = 17;

// Takes the top two bits of the serial, giving 0 to 3. The cast to unsigned comes first because a
// serial with its highest bit set is negative as an int: 0x80000005 gives 2. Serials that differ
// only in the lower 30 bits give the same index.
int ImagerIndex(int serial) { return static_cast<int>((static_cast<std::uint32_t>(serial) >> 30) & 3u); }

// An unset revision reads as 0, which equals neither imager revision, so the checked import passes
// over such a record.
int Revision(const cCameraRecord& record) {
    return record.hardwareRevision.IsSet() ? record.hardwareRevision.Get() : 0;
}

// An unset form reads as 0, the form the checked import refuses; ImportCalibration then looks for
// a camera model block instead.
int Form(const cCameraRecord& record) { return record.calibrationForm.IsSet() ? record.calibrationForm.Get() : 0; }

double ValueOr(const Core::cProperty<double>& property, double fallback) {
    return property.IsSet() ? property.Get() : fallback;
}

// The camera's calibration with the record's lens and pose values put in;
// values the record leaves unset keep the camera's, the tangential
// coefficients become 0.
CameraCalibration WithRecordValues(const CameraCalibration& current, const cCameraRecord& r) {
    // Starts from a copy, so anything in the camera's calibration that is not assigned below is
    // carried over unchanged.
    CameraCalibration c = current;
    c.cx = ValueOr(r.principalPointX, c.cx);
    c.cy = ValueOr(r.principalPointY, c.cy);
    c.fx = ValueOr(r.focalLengthX, c.fx);
    c.fy = ValueOr(r.focalLengthY, c.fy);
    c.k[0] = ValueOr(r.radialK1, c.k[0]);
    c.k[1] = ValueOr(r.radialK2, c.k[1]);
    c.k[2] = ValueOr(r.radialK3, c.k[2]);
    c.p[0] = ValueOr(r.tangentialP1, 0.0);
    c.p[1] = ValueOr(r.tangentialP2, 0.0);
    // The record holds doubles and the pose is kept in floats, so a recorded value is narrowed
    // here. The fallback is a float widened to double and narrowed back, which leaves it exactly
    // as it was.
    c.position[0] = static_cast<float>(ValueOr(r.positionX, c.position[0]));
    c.position[1] = static_cast<float>(ValueOr(r.positionY, c.position[1]));
    c.position[2] = static_cast<float>(ValueOr(r.positionZ, c.position[2]));
    for (int i = 0; i < 9; ++i) c.orientation[i] = static_cast<float>(ValueOr(r.orientation[i], c.orientation[i]));
    return c;
}

}  // namespace

Project::Project(cAppCore& core) : mCore(core) {}

Project::~Project() = default;

// ---------------------------------------------------------------------------
// Rigid-body files

int Project::LoadRigidBodiesFile(const char* path) {
    Core::cSerializer stream(16);
    if (!stream.LoadFile(path)) return kFileFailed;
    return ReadRigidBodies(stream);
}

int Project::ReadRigidBodies(Core::cSerializer& serializer) {
    // Twelve bytes are the two magic words and the count, four each. A shorter stream is turned
    // away before anything is read from it.
    if (serializer.Remaining() < 12) return kDataRejected;
    // The two reads run left to right, so the first word is compared with magic A. A mismatch
    // there returns with the second word still unread.
    if (serializer.ReadInt() != kRigidBodyMagicA || serializer.ReadInt() != kRigidBodyMagicB) return kDataRejected;
    const int count = serializer.ReadInt();
    // Dividing the bytes left avoids the overflow that multiplying a huge count could cause. A
    // record takes at least 11 bytes, so with 50 bytes left 50 / 11 = 4 and a count of 5 is
    // refused. A count of 0 passes and adds nothing.
    if (count < 0 || count > serializer.Remaining() / kMinRigidBodyRecordBytes) return kDataRejected;

    // Read everything before the engine sees any of it. The engine never holds
    // more than 32, so no more than that are kept; the rest are still read, so
    // that a damaged record anywhere refuses the whole file.
    std::vector<std::unique_ptr<cTrackable>> bodies;
    bool refused = false;
    try {
        for (int i = 0; i < count; ++i) {
            // Constructing the body is what reads its record and moves the stream on to the next
            // one, so it must happen even for a body that is then dropped.
            auto body = std::make_unique<cStreamableTrackable>(serializer);
            if (static_cast<int>(bodies.size()) < cTrackableEngine::kMaxTrackables) {
                bodies.push_back(std::move(body));
            } else {
                refused = true;
            }
        }
    } catch (const std::exception&) {
        // The bodies read so far are destroyed with the vector, and the engine has not been
        // touched.
        return kDataRejected;
    }

    // MergeAssets takes ownership of the bodies and does the checks against the engine, such as
    // asset IDs already held. A single refusal turns the result into kDataRejected although the
    // accepted bodies stay.
    return MergeAssets(std::move(bodies), refused ? 1 : 0, {}) > 0 ? kDataRejected : kDone;
}

int Project::SaveRigidBodiesFile(const char* path) {
    Core::cSerializer stream(16);
    stream.WriteInt(kRigidBodyMagicA);
    stream.WriteInt(kRigidBodyMagicB);
    cTrackableEngine& engine = *mCore.TrackableEngine();
    // The count and the records are written under one hold of both locks, so the count in the file
    // matches the records after it. The locks are released in the reverse order.
    mCore.LockFrameProcessing();
    mCore.ResidualMarkerListener()->Lock();
    stream.WriteInt(engine.TrackableCount());
    for (int i = 0; i < engine.TrackableCount(); ++i) engine.Trackable(i)->Save(stream);
    mCore.ResidualMarkerListener()->Unlock();
    mCore.UnlockFrameProcessing();
    // The stream is built in memory and reaches the disk only after the locks are released, so a
    // slow disk does not hold up frame processing.
    return stream.SaveFile(path) ? kDone : kFileFailed;
}

// ---------------------------------------------------------------------------
// Calibration files

bool Project::ReadCalibrationRecord(Core::cSerializer& serializer, cCalibrationData& data) {
    // A read can fail by returning false or by throwing a standard exception; both become false
    // here, so callers have one case to test.
    try {
        return data.Read(serializer);
    } catch (const std::exception&) {
        return false;
    }
}

int Project::ReadCalibration(Core::cSerializer& serializer) {
    auto data = std::make_unique<cCalibrationData>();
    if (!ReadCalibrationRecord(serializer, *data)) return kDataRejected;
    // Applying comes before the snapshot because it throws when the cameras refuse the record; the
    // old snapshot then stays.
    mCore.ApplyCalibrationData(*data, false);
    mCore.SaveCalibrationSnapshot();
    return kDone;
}

int Project::WriteCalibration(Core::cSerializer& serializer) {
    auto data = std::make_unique<cCalibrationData>();
    try {
        mCore.WriteCalibrationData(*data);
        data->Write(serializer);
    } catch (const std::exception&) {
        return kFileFailed;
    }
    return kDone;
}

int Project::LoadCalibrationFile(const char* path) {
    // The reset comes before the load, so the pending result is gone even when the file turns out
    // to be missing.
    mCore.ResetCalibrationModuleState();
    Core::cSerializer stream(16);
    if (!stream.LoadFile(path)) return kFileFailed;
    return ReadCalibration(stream);
}

int Project::SaveCalibrationFile(const char* path) {
    Core::cSerializer stream(16);
    // The record is completed in memory first, so when it cannot be written no file is touched.
    if (WriteCalibration(stream) != kDone) return kFileFailed;
    return stream.SaveFile(path) ? kDone : kFileFailed;
}

int Project::ImportCalibrationFile(const char* path) {
    mCore.ResetCalibrationModuleState();
    Core::cSerializer stream(16);
    if (!stream.LoadFile(path)) return kFileFailed;
    return ImportCalibrationChecked(stream);
}

int Project::ImportCalibrationChecked(Core::cSerializer& serializer) {
    auto data = std::make_unique<cCalibrationData>();
    if (!ReadCalibrationRecord(serializer, *data)) return kDataRejected;
    // An unset count becomes 0 and so fails the range check below.
    const int cameras = data->cameraCount.IsSet() ? data->cameraCount.Get() : 0;
    const int groups = data->groupCount.IsSet() ? data->groupCount.Get() : 0;
    if (cameras < 1 || cameras > cCalibrationData::kMaxCameras) throw Core::cRefusal("Invalid camera count");
    if (groups < 1 || groups > cCalibrationData::kMaxGroups) throw Core::cRefusal("Invalid camera group count");

    // Each comparison below adds 1 or 0 to its tally. Cameras without a device are left out, here
    // and in the matching further down.
    int connectedTernil = 0, connectedPairon = 0, fileTernil = 0, filePairon = 0;
    for (int i = 0; i < mCore.CameraCount(); ++i) {
        CameraLibrary::Camera* device = mCore.CameraAt(i)->Device();
        if (device == nullptr) continue;
        connectedTernil += device->Revision() == kRevisionTernilImager;
        connectedPairon += device->Revision() == kRevisionPaironImager;
    }
    for (int i = 0; i < cameras; ++i) {
        fileTernil += Revision(data->Camera(i)) == kRevisionTernilImager;
        filePairon += Revision(data->Camera(i)) == kRevisionPaironImager;
    }
    if (fileTernil == 0 && filePairon == 0)
        throw Core::cRefusal("There are no Rodel imagers in the calibration file");
    if (fileTernil > 0 && fileTernil != 3)
        throw Core::cRefusal("There are Rodel Ternil imagers in the calibration file but not 3 imagers");
    if (filePairon > 0 && filePairon != 2)
        throw Core::cRefusal("There are Rodel Pairon imagers in the calibration file but not 2 imagers");
    // A kind that is not connected makes no demand on the file. With two Pairon imagers connected
    // and a file of three Ternil records, this test passes and the next one refuses, since 2
    // differs from 0.
    if (connectedTernil != 0 && connectedTernil != fileTernil)
        throw Core::cRefusal(
            "Device connected is a Ternil and there are not a matching amount of Ternil imagers in the "
            "calibration file");
    if (connectedPairon != 0 && connectedPairon != filePairon)
        throw Core::cRefusal(
            "Device connected is a Pairon and there are not a matching amount of Pairon imagers in the "
            "calibration file");

    // Every imager record is checked before the first camera changes, so that
    // a refused file leaves the bar as it was.
    struct Assignment {
        // Neither pointer owns anything: the camera belongs to the core and the record lies inside
        // data, which must outlive the list.
        TrackerCamera* camera;
        const cCameraRecord* record;
    };
    std::vector<Assignment> assignments;
    for (int i = 0; i < cameras; ++i) {
        const cCameraRecord& record = data->Camera(i);
        const int revision = Revision(record);
        if (revision != kRevisionTernilImager && revision != kRevisionPaironImager) continue;
        // Matching uses the revision and the imager index, not the whole serial, so a record made
        // on another bar of the same kind fits. An unset serial counts as imager 0.
        const int imager = record.serialNumber.IsSet() ? ImagerIndex(record.serialNumber.Get()) : 0;
        for (int c = 0; c < mCore.CameraCount(); ++c) {
            TrackerCamera* camera = mCore.CameraAt(c);
            CameraLibrary::Camera* device = camera->Device();
            if (device == nullptr || device->Revision() != revision || ImagerIndex(device->Serial()) != imager)
                continue;
            // The form is tested only once a record has found a connected camera; a form 0 record
            // without one does not stop the import.
            if (Form(record) == 0) throw Core::cRefusal("Calibration is from the Svoboda algorithm...deal breaker");
            assignments.push_back({camera, &record});
        }
    }
    mCore.LockFrameProcessing();
    for (const Assignment& a : assignments) a.camera->SetCalibration(WithRecordValues(a.camera->Calibration(), *a.record));
    // Renumbering runs once, after the last calibration is set and still under the lock.
    mCore.RenumberCamerasByAngle();
    mCore.UnlockFrameProcessing();
    return kDone;
}

int Project::ImportCalibration(Core::cSerializer& serializer) {
    auto data = std::make_unique<cCalibrationData>();
    if (!ReadCalibrationRecord(serializer, *data)) return kDataRejected;
    const int cameras = data->cameraCount.IsSet() ? data->cameraCount.Get() : 0;
    const int groups = data->groupCount.IsSet() ? data->groupCount.Get() : 0;
    if (cameras < 1 || cameras > cCalibrationData::kMaxCameras) return kDataRejected;

    mCore.LockFrameProcessing();
    for (int i = 0; i < cameras; ++i) {
        const cCameraRecord& record = data->Camera(i);
        // Without a serial there is nothing to match the record by, so it is skipped and the
        // remaining records still apply.
        if (!record.serialNumber.IsSet()) continue;
        TrackerCamera* camera = nullptr;
        for (int c = 0; c < mCore.CameraCount(); ++c) {
            CameraLibrary::Camera* device = mCore.CameraAt(c)->Device();
            // The whole serial must agree here, unlike in the checked import. The search does not
            // stop at a hit, so the last camera with that serial would be taken.
            if (device != nullptr && device->Serial() == record.serialNumber.Get()) camera = mCore.CameraAt(c);
        }
        if (camera == nullptr) continue;
        // Form 1 carries separate lens and pose values, which are merged into the camera's own.
        // Any other form needs the camera model block; without it the camera keeps what it has.
        if (Form(record) == 1) {
            camera->SetCalibration(WithRecordValues(camera->Calibration(), record));
        } else if (record.cameraModel.IsSet()) {
            Core::CameraModel model;
            // The block is copied byte for byte into the model, so a change to the size of either
            // type must stop the build here.
            static_assert(sizeof model == sizeof(Core::cCameraCalibrationBlock));
            std::memcpy(static_cast<void*>(&model), record.cameraModel.Get(), sizeof model);
            camera->SetCameraModel(model);
        }
    }
    // Stops at the smaller of the two counts: three group records and one group in the core change
    // only group 0. A count of zero or less changes none.
    for (int g = 0; g < groups && g < mCore.CameraGroupCount(); ++g) {
        const cCameraGroupRecord& record = data->Group(g);
        SyncGroup* group = mCore.CameraGroupAt(g);
        // Starts from the group's current settings, so those not assigned below survive.
        SyncGroupSettings settings = group->GetSettings();
        settings.enabled = 1;
        // Metres become millimetres: 0.0015 gives 1.5. When the record has no residual, the group
        // keeps its own.
        if (record.residualMetres.IsSet()) settings.residual = record.residualMetres.Get() * 1000.0;
        settings.minimumAngle = 2.0;
        group->ApplySettings(settings);
        mCore.NotifyCameraSettingsChangedOnly();
    }
    mCore.RenumberCamerasByAngle();
    mCore.UnlockFrameProcessing();
    return kDone;
}

}  // namespace Fennick
