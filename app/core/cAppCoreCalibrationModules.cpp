// cAppCore: what the core does with the calibration modules, and the
// calibration timeline's file form.

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cCalibrationModuleHooks.h"
#include "app/takes/cTimeline.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameData.h"
#include "core/cSerializer.h"
#include "mocapcore/TimeManager.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kWandCalibrationModuleType = 7;
// The second wand-calibration variant, the only one that takes a replay.
constexpr int kWandCalibration2ModuleType = 16;

}  // namespace

void cAppCore::ResetCalibrationModuleState() {
    if (cApplicationModule* module = ModuleByID(kWandCalibrationModuleType)) {
        if (auto* hooks = dynamic_cast<cCalibrationModuleHooks*>(module)) hooks->ClearPendingResult();
    }
}

bool cAppCore::WriteCalibrationTimeline(Core::cSerializer& serializer) {
    std::lock_guard<std::mutex> guard(mCalibrationTimelineMutex);
    if (!mCalibrationTimeline) return false;
    mCalibrationTimeline->Write(serializer);
    return true;
}

void cAppCore::ReplayCalibrationTimeline(int moduleType, const char* path) {
    cApplicationModule* module = ModuleByID(moduleType);
    if (module == nullptr || moduleType != kWandCalibration2ModuleType) return;
    Core::cSerializer stream(16);
    if (path == nullptr || !stream.LoadFile(path) || stream.Size() == 0) return;
    std::unique_ptr<cTimeline> timeline;
    try {
        timeline = cTimeline::FromSerializer(stream);
    } catch (const std::exception&) {
        return;  // an unreadable timeline ends the replay silently
    }
    if (!timeline || timeline->TrackCount() < 1) return;
    mTimeManager->Pause(true);

    cTimelineTrack& track = *timeline->TrackAt(0);
    // A virtual camera may carry a serial other than the recorded one (an
    // imager's index bits are dropped): the cameras made here are kept by the
    // recorded serial, so that each is made once.
    std::map<int, TrackerCamera*> made;
    for (int f = 0; f < track.FrameCount(); ++f) {
        const cTimelineFrame* recorded = track.FrameAt(f);
        if (recorded == nullptr) continue;
        std::vector<std::unique_ptr<CameraLibrary::Frame>> decoded;
        for (int i = 0; i < recorded->Count(); ++i) {
            CameraLibrary::FrameData* data = recorded->FrameAt(i);
            if (data == nullptr || data->IsSyncTelemetry()) continue;
            TrackerCamera* camera = CameraBySerial(data->CameraSerial());
            if (camera == nullptr) {
                auto known = made.find(data->CameraSerial());
                camera = known != made.end() ? known->second
                                             : CreateVirtualCamera(data->CameraRevision(), data->CameraSerial());
                made[data->CameraSerial()] = camera;
            }
            if (camera == nullptr || camera->Device() == nullptr) continue;
            decoded.emplace_back(camera->Device()->DecodeFrame(*data));
            if (!decoded.back()) decoded.pop_back();
        }
        std::vector<CameraLibrary::Frame*> frames;
        for (const auto& frame : decoded) frames.push_back(frame.get());
        module->OnFrameGroup(f, 0, static_cast<int>(frames.size()), frames.data());
    }
}
