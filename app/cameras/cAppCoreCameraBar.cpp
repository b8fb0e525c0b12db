// cAppCore: the calibration a multi-imager camera bar keeps in its own storage.

#include "app/cameras/CameraCalibration.h"
#include "app/core/LockScope.h"
#include "app/takes/Project.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr char kCalibrationFile[] = "calibration.cal";
constexpr char kCalibrationText[] = "calibration.txt";
constexpr int kLoadAttempts = 8;

void AppendLine(std::string& text, const char* format, double value) {
    char line[96];
    std::snprintf(line, sizeof(line), format, value);
    text += line;
}

// One imager's block of "calibration.txt".
void AppendImagerBlock(std::string& text, TrackerCamera& camera) {
    const CameraCalibration c = camera.Calibration();
    const unsigned serial = static_cast<unsigned>(camera.Device()->Serial());
    char line[96];
    std::snprintf(line, sizeof(line), "Imager,%d\n", static_cast<int>(serial >> 30));
    text += line;
    AppendLine(text, "PrinX,%f\n", c.cx);
    AppendLine(text, "PrinY,%f\n", c.cy);
    AppendLine(text, "FocalX,%f\n", c.fx);
    AppendLine(text, "FocalY,%f\n", c.fy);
    AppendLine(text, "Coef0,%f\n", c.k[0]);
    AppendLine(text, "Coef1,%f\n", c.k[1]);
    AppendLine(text, "Coef2,%f\n", c.k[2]);
    AppendLine(text, "Tang0,%f\n", c.p[0]);
    AppendLine(text, "Tang1,%f\n", c.p[1]);
    AppendLine(text, "PosX,%f\n", c.position[0]);
    AppendLine(text, "PosY,%f\n", c.position[1]);
    AppendLine(text, "PosZ,%f\n", c.position[2]);
    for (int i = 0; i < 9; ++i) {
        std::snprintf(line, sizeof(line), "Orient,%d,%f\n", i, static_cast<double>(c.orientation[i]));
        text += line;
    }
    text += "\n";
}

}  // namespace

bool cAppCore::SaveCalibrationToCameraBar(TrackerCamera* camera) {
    CameraLibrary::Camera* device = camera ? camera->Device() : nullptr;
    if (!device) return false;
    // The bar's storage holds a few kilobytes and an import from it takes
    // only lenses and poses: the record goes without the cameras' masks (no
    // rectangles, no mask image), while the masks themselves stay on the
    // cameras untouched.
    Core::cSerializer record;
    try {
        auto data = std::make_unique<cCalibrationData>();
        WriteCalibrationData(*data);
        for (int i = 0; i < cCalibrationData::kMaxCameras; ++i) {
            cCameraRecord& cameraRecord = data->Camera(i);
            cameraRecord.maskRectangleCount.Set(0);
            cameraRecord.maskImage = Core::cMaskImageProperty();
        }
        data->Write(record);
    } catch (const std::exception&) {
        return false;  // nothing reaches the device
    }
    if (!device->WriteStorageFile(kCalibrationFile, record)) return false;

    std::string text;
    for (int i = 0; i < CameraCount(); ++i) {
        TrackerCamera* imager = CameraAt(i);
        if (imager && imager->Device() && imager->Device()->IsMultiImager())
            AppendImagerBlock(text, *imager);
    }
    Core::cSerializer textFile;
    textFile.WriteBytes(text.data(), static_cast<int>(text.size()));
    return device->WriteStorageFile(kCalibrationText, textFile);
}

bool cAppCore::LoadCalibrationFromCameraBar(TrackerCamera* camera) {
    CameraLibrary::Camera* device = camera ? camera->Device() : nullptr;
    if (!device) return false;
    cLockScope frames(mFrameProcessingLock);
    bool loaded = false;
    for (int attempt = 0; attempt < kLoadAttempts && !loaded; ++attempt) {
        Core::cSerializer record;
        if (device->ReadStorageFile(kCalibrationFile, record) <= 0) continue;
        try {
            Fennick::Project project(*this);
            loaded = project.ImportCalibration(record) == Fennick::Project::kDone;
        } catch (const std::exception&) {
            loaded = false;
        }
    }
    if (loaded) {
        // The frame worker puts the snapshot back on every camera after a
        // rescan: it has to hold what the bar brought.
        SaveCalibrationSnapshot();
        Core::cSerializer text;
        if (device->ReadStorageFile(kCalibrationText, text) == 0) SaveCalibrationToCameraBar(camera);
    }
    if (SyncGroup* group = camera->Group()) group->RebuildReconstruction(0);
    return loaded;
}
