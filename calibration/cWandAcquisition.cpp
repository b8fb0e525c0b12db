// Wand acquisition of the first calibration variant: frame groups to wand
// samples, and the hand-over of results to and from the cameras through the
// module interface.

#include "app/core/cModuleInterface.h"
#include "calibration/WandAcquisition.h"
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

}  // namespace

cStartingCalibration StartingCalibration(CameraLibrary::Camera& device, int lensType, int calibrationType) {
    cStartingCalibration start;
    const bool calibrated =
        cModuleInterface::Instance()->GetCameraCalibration(&device, start.lens, start.position, start.orientation);
    if (!calibrated) {
        start = cStartingCalibration();
        DefaultLensModel(device, start.lens);
    } else if ((lensType >= 0 || lensType == -2) && calibrationType == 0) {
        DefaultLensModel(device, start.lens);
    }
    return start;
}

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

    const cStartingCalibration start = StartingCalibration(device, settings.lensType, settings.calibrationType);
    cLensRecord lens;
    TakeStoredLens(start.lens, lens);
    TakeImagerSize(device, lens);

    auto camera = std::make_unique<cCalibrationCamera>(device.Serial(), device.CameraID(), lens, &device,
                                                       device.Revision());
    camera->savedVideoType = savedVideoType;
    TakeStoredPose(start.position, start.orientation, *camera);
    return camera;
}

std::unique_ptr<cWandSample> cCalibrationCamera::ProcessFrame(CameraLibrary::Frame& frame, int frameCounter,
                                                              const cCalibrationSettings& settings) {
    auto sample = FindWand(frame, frameCounter, settings, 4, 5);
    if (!sample->valid) return sample;
    const int objects = std::clamp(frame.ObjectCount(), 0, CameraLibrary::Frame::kMaxObjects);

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
// The engine's hooks into the shared acquisition

void cWandCalibrationEngine::AddCamera(CameraLibrary::Frame& frame) {
    if (!AddCalibrationCamera(cCalibrationCamera::FromFrame(frame, *mSettings))) return;
    if (mSettings->calibrationType != 1 && mSettings->calibrationType != 2) ApplyLensPreset(0, -1);
}

void cWandCalibrationEngine::AddFrameGroup(int frameGroupId, int cameraGroup, int count,
                                           CameraLibrary::Frame** frames) {
    AddFrames(frameGroupId, cameraGroup, count, frames);
}

bool cWandCalibrationEngine::TakeGroup(double key, int, CameraLibrary::Frame**) {
    const int frameGroupId = static_cast<int>(key);
    if (frameGroupId < mLastFrameGroupId) return false;
    mLastFrameGroupId = frameGroupId;
    return true;
}

std::unique_ptr<cWandSample> cWandCalibrationEngine::SampleOf(int camera, CameraLibrary::Frame& frame, double) {
    return mCameras[camera]->ProcessFrame(frame, mFrameGroupsReceived, *mSettings);
}
