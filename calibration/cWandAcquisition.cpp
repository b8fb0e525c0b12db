// Wand acquisition of the first calibration variant: frame groups to wand
// samples, and the hand-over of results to and from the cameras through the
// module interface.

#include "app/cModuleInterface.h"
#include "calibration/cWandCalibrationEngine.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/modules/cLinearWandSelector.h"
#include "core/cLensDistortion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Video types while wanding: object mode for revisions 26, 29 and 30,
// precision mode for all others.
constexpr int kObjectVideoType = 2;
constexpr int kPrecisionVideoType = 4;

int WandingVideoType(int revision) {
    return (revision == 26 || revision == 29 || revision == 30) ? kObjectVideoType : kPrecisionVideoType;
}

// The camera model's built-in lens: principal point and focal length of the
// model with no distortion. A device without one leaves the lens as it is.
void DefaultLensModel(CameraLibrary::Camera& device, Core::cLensDistortion& lens) {
    CameraLibrary::LensParameters model;
    device.DefaultLensParameters(model);
    if (!(model.focalLength > 0.0)) return;
    lens.enabled = true;
    lens.cx = model.centerX;
    lens.cy = model.centerY;
    lens.fx = lens.fy = model.focalLength;
    lens.k1 = lens.k2 = lens.k3 = 0.0;
}

// A stored calibration's lens (focal lengths made positive) and pose
// (orientation row by row) as the engine keeps them.
void TakeStoredLens(const Core::cLensDistortion& stored, cLensRecord& lens) {
    lens.cx = stored.cx;
    lens.cy = stored.cy;
    lens.fx = std::fabs(stored.fx);
    lens.fy = std::fabs(stored.fy);
    lens.k1 = stored.k1;
    lens.k2 = stored.k2;
    lens.k3 = stored.k3;
}

void TakeStoredPose(const float position[3], const float orientation[9], cCalibrationCamera& camera) {
    for (int k = 0; k < 3; ++k) camera.position[k] = position[k];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) camera.orientation(r, c) = orientation[r * 3 + c];
}

}  // namespace

// ---------------------------------------------------------------------------
// One camera

std::unique_ptr<cCalibrationCamera> cCalibrationCamera::FromFrame(CameraLibrary::Frame& frame,
                                                                   const cCalibrationSettings& settings) {
    CameraLibrary::Camera& device = *frame.Camera();
    cModuleInterface& modules = *cModuleInterface::Instance();

    const int savedVideoType = device.VideoType();
    const int wandingType = WandingVideoType(device.Revision());
    if (savedVideoType != wandingType) {
        device.SetVideoType(wandingType);
        modules.NotifyCameraSettingsChanged();
    }

    Core::cLensDistortion stored;
    float position[3] = {0, 0, 0};
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const bool calibrated = modules.GetCameraCalibration(&device, stored, position, orientation);
    if (!calibrated) {
        for (float& p : position) p = 0.0f;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(identity, identity + 9, orientation);
        DefaultLensModel(device, stored);
    } else if ((settings.lensType >= 0 || settings.lensType == -2) && settings.calibrationType == 0) {
        DefaultLensModel(device, stored);
    }

    cLensRecord lens;
    TakeStoredLens(stored, lens);
    lens.imagerWidth = device.ImagerWidthMillimeters() / 1000.0;
    lens.imagerHeight = device.ImagerHeightMillimeters() / 1000.0;
    lens.imageWidth = device.ImageWidth();
    lens.imageHeight = device.ImageHeight();

    auto camera = std::make_unique<cCalibrationCamera>(device.Serial(), device.CameraID(), lens, &device,
                                                       device.Revision());
    camera->savedVideoType = savedVideoType;
    TakeStoredPose(position, orientation, *camera);
    return camera;
}

std::unique_ptr<cWandSample> cCalibrationCamera::ProcessFrame(CameraLibrary::Frame& frame, int frameCounter,
                                                              const cCalibrationSettings& settings) {
    const int objects = std::clamp(frame.ObjectCount(), 0, CameraLibrary::Frame::kMaxObjects);
    const bool blocking = settings.stationaryMarkers == 1;
    if (blocking) {
        stationaryPoints.BeginFrame(frame.TimeStamp());
        for (int i = 0; i < objects; ++i) stationaryPoints.Observe(frame.Object(i)->X(), frame.Object(i)->Y());
        stationaryPoints.EndFrame();
    }

    candidates->NextFrame();
    auto unblocked = [&](CameraLibrary::FrameObject& object) {
        return !blocking || !stationaryPoints.IsNearActivePoint(object.X(), object.Y());
    };
    unblockedObjects = 0;
    for (int i = 0; i < objects; ++i)
        if (unblocked(*frame.Object(i))) ++unblockedObjects;

    const double width = lens.imageWidth, height = lens.imageHeight, border = settings.imagerBorder;
    int added = 0;
    for (int i = 0; i < objects && added < 4 && unblockedObjects <= 5; ++i) {
        CameraLibrary::FrameObject& object = *frame.Object(i);
        if (!unblocked(object)) continue;
        const double x = object.X(), y = object.Y(), area = object.Area();
        if (object.Roundness() < settings.minCircularity) continue;
        if (!(x > border && y > border && x < width - border && y < height - border)) continue;
        if (!(area > settings.minObjectSize && area < settings.maxObjectSize)) continue;
        candidates->AddObject(object.X(), object.Y(), object.Area(), object.Width(), object.Height());
        ++added;
    }

    auto& selector = static_cast<Core::cLinearWandSelector&>(*candidates->Selector());
    selector.SetRatioTolerance(static_cast<float>(settings.wandLength));
    selector.SetLineTolerance(static_cast<float>(settings.centerOffset));
    selector.SetMaxDistance(static_cast<float>(settings.minFeatureSize));
    candidates->Select();

    auto sample = std::make_unique<cWandSample>();
    sample->frameCounter = frameCounter;
    sample->frameId = frame.FrameID();
    if (selector.SelectedCount() < 3) return sample;
    for (int k = 0; k < 3; ++k) {
        const CameraLibrary::MarkerCandidate* marker = selector.Selected(k);
        if (marker == nullptr) return sample;
        sample->image[k][0] = marker->x;
        sample->image[k][1] = marker->y;
    }
    sample->valid = 1;
    SolveWandDepth(*sample, settings);

    // A further bright object inside the ellipse around the wand, or a crowded
    // frame, makes the wand ambiguous.
    const double* first = sample->image[0];
    const double* second = sample->image[2];
    const double length = std::hypot(second[0] - first[0], second[1] - first[1]);
    int inside = 0;
    for (int i = 0; i < objects; ++i) {
        const double x = frame.Object(i)->X(), y = frame.Object(i)->Y();
        const double d1 = std::hypot(x - first[0], y - first[1]);
        const double d2 = std::hypot(x - second[0], y - second[1]);
        if (d1 > 0.1 && d2 > 0.1 && (d1 + d2) / length < 1.2) ++inside;
    }
    if (inside > 1 || objects > 10) sample->valid = 0;
    return sample;
}

// ---------------------------------------------------------------------------
// The engine

int cWandCalibrationEngine::SufficiencyFor(int fewestValidSamples) {
    if (fewestValidSamples <= 0) return -2;
    if (fewestValidSamples < 100) return -1;
    return std::min(fewestValidSamples / 100 - 1, 3);
}

void cWandCalibrationEngine::AddCamera(CameraLibrary::Frame& frame) {
    if (!AddCalibrationCamera(cCalibrationCamera::FromFrame(frame, *mSettings))) return;
    if (mSettings->calibrationType != 1 && mSettings->calibrationType != 2) ApplyLensPreset(0, -1);
}

void cWandCalibrationEngine::AddFrameGroup(int frameGroupId, int cameraGroup, int count,
                                           CameraLibrary::Frame** frames) {
    if (State() != kStateWanding || cameraGroup != mSettings->cameraGroup) return;
    // A group is only usable when every frame names its camera.
    if (frames == nullptr || count <= 0 || count > kMaxCameras) return;
    for (int i = 0; i < count; ++i)
        if (frames[i] == nullptr || frames[i]->Camera() == nullptr) return;
    if (frameGroupId < mLastFrameGroupId) return;
    mLastFrameGroupId = frameGroupId;

    cModuleInterface::Instance()->AddCalibrationTimelineFrame(frames[0]->TimeStamp(), frameGroupId, count,
                                                              frames);
    ++mFrameGroupsReceived;
    ++mDecimationCounter;
    if (mFrameGroupsReceived == 1)
        for (int i = 0; i < count; ++i)
            if (frames[i]->ObjectCount() > 3) extraMarkers.store(1);

    if (mDecimationCounter % mSettings->FrameGroupInterval() != 0) return;

    for (int i = 1; i < count; ++i)
        if (frames[i]->FrameID() != frames[0]->FrameID()) return RaiseError(kErrorSynchronization);

    auto indexOf = [&](int serial) {
        for (int k = 0; k < CameraCount(); ++k)
            if (mCameras[k]->serial == serial) return k;
        return -1;
    };
    int added = 0;
    for (int i = 0; i < count; ++i) {
        if (indexOf(frames[i]->Camera()->Serial()) >= 0) continue;
        AddCamera(*frames[i]);
        ++added;
        for (int a = 0; a < CameraCount(); ++a)
            for (int b = a + 1; b < CameraCount(); ++b) {
                CameraLibrary::Camera* da = mCameras[a]->device;
                CameraLibrary::Camera* db = mCameras[b]->device;
                if (da && db && da->CameraID() == db->CameraID()) return RaiseError(kErrorDuplicateIdentifier);
            }
    }
    for (int i = 0; i < count; ++i)
        if (frames[i]->Camera()->IsCameraBar()) return RaiseError(kErrorCameraBar);
    if (added > 0 && added < count) return RaiseError(kErrorSynchronization);
    for (const auto& camera : mCameras)
        if (camera->device && camera->device->CameraID() != camera->cameraId)
            return RaiseError(kErrorIdentifierChanged);

    for (int k = 0; k + 1 < CameraCount(); ++k)
        if (mCameras[k + 1]->cameraId < mCameras[k]->cameraId) std::swap(mCameras[k], mCameras[k + 1]);

    const int n = CameraCount();
    std::vector<std::unique_ptr<cWandSample>> samples(n);
    int valid = 0;
    for (int i = 0; i < count; ++i) {
        const int k = indexOf(frames[i]->Camera()->Serial());
        if (k < 0 || samples[k]) continue;  // a camera beyond the limit, or a repeated frame
        samples[k] = mCameras[k]->ProcessFrame(*frames[i], mFrameGroupsReceived, *mSettings);
        if (samples[k]->valid) ++valid;
    }
    int singleMarker = 0;
    for (const auto& camera : mCameras)
        if (camera->unblockedObjects == 1) ++singleMarker;
    mSingleMarker = singleMarker >= n / 2;

    if (n > 0) {
        const bool covered = !(mSettings->minCameraCoverage / 100.0 > static_cast<double>(valid) / n);
        const bool complete = std::all_of(samples.begin(), samples.end(), [](const auto& s) { return s != nullptr; });
        if (covered && !complete) return;
        if (covered) {
            const float weight = 0.5f + 0.5f * static_cast<float>(valid) / n;
            for (int k = 0; k < n; ++k) {
                samples[k]->cameraCount = valid;
                samples[k]->weight = weight;
                mCameras[k]->AddRawSample(std::move(samples[k]), mSettings->maxRawSamples);
            }
            ++mAcceptedFrameGroups;
        }
        samples.clear();

        ++mCoverageCalls;
        if (mAcceptedFrameGroups < 2000 / n || mCoverageCalls % 4 == 0) {
            const int k = mCoverageTurn++ % n;
            cCalibrationCamera& camera = *mCameras[k];
            camera.UpdateSamplePositions(false, *mSettings);
            double sumX = 0.0, sumY = 0.0, squaresX = 0.0, squaresY = 0.0;
            int m = 0;
            for (const auto& s : camera.raw) {
                if (!s->valid) continue;
                sumX += s->image[0][0];
                sumY += s->image[0][1];
                squaresX += s->image[0][0] * s->image[0][0];
                squaresY += s->image[0][1] * s->image[0][1];
                ++m;
            }
            double coverage = 0.0;
            if (m > 0) {
                double sx = 0.0, sy = 0.0;
                if (m > 1) {
                    sx = std::sqrt(std::max(0.0, (squaresX - sumX * sumX / m) / (m - 1)));
                    sy = std::sqrt(std::max(0.0, (squaresY - sumY * sumY / m) / (m - 1)));
                }
                const double w = camera.lens.imageWidth, h = camera.lens.imageHeight;
                coverage = std::min(1.0, sx / w + sy / h + 12.0 * std::sqrt(sy) / h);
            }
            mDisplayLock.Lock();
            mDisplay->cameras[k].sampleCount = m;
            mDisplay->cameras[k].serial = camera.serial;
            mDisplay->cameras[k].coverage = static_cast<float>(coverage);
            mDisplayLock.Unlock();
        }

        if (mSufficiencyTimer.Elapsed() > 1.0) {
            mSufficiencyTimer.Restart();
            int fewest = 1000;
            for (const auto& camera : mCameras) {
                const int validSamples = static_cast<int>(std::count_if(
                    camera->raw.begin(), camera->raw.end(), [](const auto& s) { return s->valid != 0; }));
                fewest = std::min(fewest, validSamples);
            }
            mDataSufficiency = SufficiencyFor(fewest);
        }
    }

    mDisplayLock.Lock();
    mDisplay->ResetSummary();
    mDisplay->sufficiency = mDataSufficiency;
    mDisplayLock.Unlock();
}

void cWandCalibrationEngine::ApplyToCameras(float residualLimit) {
    cModuleInterface& modules = *cModuleInterface::Instance();
    mDisplayLock.Lock();
    for (int i = 0; i < mDisplay->cameraCount; ++i) {
        const cCameraDisplay& published = mDisplay->cameras[i];
        if (published.device == nullptr) continue;
        Core::cLensDistortion lens;
        lens.enabled = true;
        lens.cx = published.lens.cx;
        lens.cy = published.lens.cy;
        lens.fx = published.lens.fx;
        lens.fy = published.lens.fy;
        lens.k1 = published.lens.k1;
        lens.k2 = published.lens.k2;
        lens.k3 = published.lens.k3;
        float position[3], orientation[9];
        for (int k = 0; k < 3; ++k) position[k] = static_cast<float>(published.position[k]);
        for (int k = 0; k < 9; ++k) orientation[k] = static_cast<float>(published.orientation[k]);
        modules.SetCameraCalibration(published.device, lens, position, orientation, residualLimit);
    }
    mDisplayLock.Unlock();
}

void cWandCalibrationEngine::LoadCurrentCalibration() {
    cModuleInterface& modules = *cModuleInterface::Instance();
    for (const auto& camera : mCameras) {
        if (camera->device == nullptr) continue;
        Core::cLensDistortion stored;
        float position[3], orientation[9];
        if (!modules.GetCameraCalibration(camera->device, stored, position, orientation)) continue;
        TakeStoredPose(position, orientation, *camera);
        TakeStoredLens(stored, camera->lens);
    }
}

void cWandCalibrationEngine::RestoreVideoTypes() {
    for (const auto& camera : mCameras) {
        if (camera->device == nullptr || camera->device->VideoType() == camera->savedVideoType) continue;
        camera->device->SetVideoType(camera->savedVideoType);
        cModuleInterface::Instance()->NotifyCameraSettingsChanged();
    }
}
