// Wand acquisition of the second calibration variant: its cameras as wanding
// starts, the wand in their frames, and the rule that lets a replayed wanding
// timeline arrive in any order while a group seen before is refused. The
// steps it shares with the first variant are cWandCalibrationEngineBase's.

#include "calibration/WandAcquisition.h"
#include "calibration/cWandCalibrationEngine2.h"
#include "camera/Camera.h"
#include "camera/Frame.h"

#include <algorithm>
#include <climits>

namespace {

// Video types while wanding: segment mode for revision 26, precision mode for
// all others.
int WandingVideoType2(int revision) { return revision == 26 ? 0 : 4; }

}  // namespace

std::unique_ptr<cCalibrationCamera2> cCalibrationCamera2::FromFrame(CameraLibrary::Frame& frame,
                                                                     const cCalibrationSettings2& settings) {
    CameraLibrary::Camera& device = *frame.Camera();
    const int savedVideoType = device.VideoType();
    const int wandingType = WandingVideoType2(device.Revision());
    // This variant does not tell the main window.
    if (savedVideoType != wandingType) device.SetVideoType(wandingType);

    const cStartingCalibration start = StartingCalibration(device, settings.lensType, settings.calibrationType);
    cLensModel lens = cLensModel::Default();
    TakeStoredLens(start.lens, lens);
    TakeImagerSize(device, lens);

    auto camera = std::make_unique<cCalibrationCamera2>(device.Serial(), device.CameraID(), lens, &device,
                                                        device.Revision());
    camera->savedVideoType = savedVideoType;
    TakeStoredPose(start.position, start.orientation, *camera);
    return camera;
}

std::unique_ptr<cWandSample> cCalibrationCamera2::ProcessFrame(CameraLibrary::Frame& frame, double key,
                                                               int frameCounter,
                                                               const cCalibrationSettings2& settings) {
    // Up to three candidates whatever the number of objects; no ambiguity test.
    auto sample = FindWand(frame, frameCounter, settings, 3, INT_MAX);
    sample->key = key;
    return sample;
}

void cWandCalibrationEngine2::AddFrameGroup(double key, int cameraGroup, int count, CameraLibrary::Frame** frames) {
    AddFrames(key, cameraGroup, count, frames);
}

void cWandCalibrationEngine2::AddCamera(CameraLibrary::Frame& frame) {
    if (!AddCalibrationCamera(cCalibrationCamera2::FromFrame(frame, *mSettings))) return;
    if (mSettings->calibrationType != 1 && mSettings->calibrationType != 2) ApplyLensPreset();
}

bool cWandCalibrationEngine2::HoldsKey(double key) const {
    // Every accepted group adds one sample to every known camera: the first
    // camera's list holds every key still kept.
    if (mCameras.empty()) return false;
    const auto& raw = mCameras.front()->raw;
    return std::any_of(raw.begin(), raw.end(), [&](const auto& s) { return s->key == key; });
}

bool cWandCalibrationEngine2::TakeGroup(double key, int count, CameraLibrary::Frame** frames) {
    if (!mAcceptedAny) return true;
    // A group with a key already kept is a repeat, also at or above the last
    // accepted key (a timeline replayed twice).
    if (HoldsKey(key)) return false;
    if (key >= mLastAcceptedKey) return true;
    // Below the last accepted key: refused when a known camera already holds
    // a sample of its frame's id.
    for (int i = 0; i < count; ++i) {
        const int serial = frames[i]->Camera()->Serial();
        const int frameId = frames[i]->FrameID();
        for (const auto& camera : mCameras) {
            if (camera->serial != serial) continue;
            if (std::any_of(camera->raw.begin(), camera->raw.end(),
                            [&](const auto& s) { return s->frameId == frameId; }))
                return false;
        }
    }
    return true;
}

std::unique_ptr<cWandSample> cWandCalibrationEngine2::SampleOf(int camera, CameraLibrary::Frame& frame, double key) {
    return mCameras[camera]->ProcessFrame(frame, key, mFrameGroupsReceived, *mSettings);
}

void cWandCalibrationEngine2::GroupAccepted(double key) {
    mAcceptedAny = true;
    mLastAcceptedKey = key;
}
