#pragma once

// Cameras, scripted frames and a consumer for the frame synchroniser tests.

#include "camera/modules/FrameGroup.h"
#include "camera/modules/cModuleSync.h"
#include "tests/camera/CameraTestSupport.h"

#include <functional>
#include <memory>
#include <vector>

namespace TarvexTest {

// A camera whose synchronisation answers the test sets.
class SyncCamera : public TestCamera {
public:
    explicit SyncCamera(int serial) {
        mSerial = serial;
        SetModelName();
    }
    bool IsNotGrayscaleType(int) override { return participates; }
    bool CheckFrameSequence(int id) override { return expects ? expects(id) : true; }
    bool IsEthernet() override { return ethernet; }
    bool IsSyncDevice() override { return syncDevice; }
    int CameraID() override { return cameraID; }
    bool HasCameraID() override { return cameraID != 0; }
    int RequiredDecimation() override { return decimation; }
    void SetCameraName(const char* name) { SetName(name); }

    bool participates = true;
    std::function<bool(int)> expects;
    bool ethernet = false;
    bool syncDevice = false;
    int cameraID = 0;
    int decimation = 100;
};

// One scripted frame.
struct ScriptedFrame {
    int camera;  // position in the test's camera list
    int id;
    int type = 2;
    double arrival = 0;  // seconds on the camera-manager clock
    int64_t hardwareTicks = -1;  // >= 0: a valid hardware time stamp at 1 MHz
};

// Delivers each scripted frame through its camera (a pooled copy, offered
// to the camera's modules as a decoded frame is), with the manager's clock at
// the frame's arrival time. afterEach runs after every frame (a consumer that
// keeps up with the cameras, so that their ten pooled frames do not run out).
inline void Replay(FakeCameraManager& manager, std::vector<std::unique_ptr<SyncCamera>>& cameras,
                   const std::vector<ScriptedFrame>& script,
                   const std::function<void()>& afterEach = {}) {
    auto source = std::make_unique<CameraLibrary::Frame>();
    for (const ScriptedFrame& s : script) {
        manager.SetTime(s.arrival);
        source->Reset();
        source->SetCorrupt(false);
        source->SetFrameID(s.id);
        source->SetFrameType(s.type);
        source->SetTimeStamp(s.arrival);
        if (s.hardwareTicks >= 0) {
            source->SetHardwareTimeStamp(s.hardwareTicks);
            source->SetHardwareTimeStampFrequency(1000000);
            source->SetHardwareTimeStampValid(true);
        }
        cameras[s.camera]->InjectFrame(source.get());
        if (afterEach) afterEach();
    }
}

// What a consumer saw of one group.
struct SeenGroup {
    std::vector<int> frameIDs;
    std::vector<int> cameraIndices;
    std::vector<double> frameTimes;
    double timeStamp = 0;
    double arrivalTime = 0;
    int groupID = 0;
};

// Counts notifications and takes groups on request.
class GroupConsumer : public CameraLibrary::cModuleSyncListener {
public:
    void OnFrameGroupAvailable() override { ++notified; }

    // Takes every ready group; releases it unless keep is set.
    std::vector<SeenGroup> TakeAll(CameraLibrary::cModuleSync& sync, bool keep = false) {
        std::vector<SeenGroup> seen;
        while (CameraLibrary::FrameGroup* group = sync.NextFrameGroup()) {
            SeenGroup s;
            for (int i = 0; i < group->Count(); ++i) {
                CameraLibrary::Frame* frame = group->GetFrame(i);
                s.frameIDs.push_back(frame->FrameID());
                frame->Release();
                s.cameraIndices.push_back(group->CameraIndex(i));
                s.frameTimes.push_back(group->FrameTime(i));
            }
            s.timeStamp = group->TimeStamp();
            s.arrivalTime = group->ArrivalTime();
            s.groupID = group->FrameID();
            seen.push_back(s);
            if (keep) {
                held.push_back(group);
            } else {
                group->Release();
            }
        }
        return seen;
    }
    void ReleaseHeld() {
        for (CameraLibrary::FrameGroup* group : held) group->Release();
        held.clear();
    }

    int notified = 0;
    std::vector<CameraLibrary::FrameGroup*> held;
};

// The number of the camera's ten pooled frames that are free: injects frames
// until the pool runs dry (no module attached, so they queue as ready), then
// takes and releases them all.
inline int FreeFrameCount(SyncCamera& camera) {
    auto source = std::make_unique<CameraLibrary::Frame>();
    source->SetCorrupt(false);
    for (int i = 0; i < CameraLibrary::Camera::kFramePoolSize; ++i) camera.InjectFrame(source.get());
    std::vector<CameraLibrary::Frame*> frames;
    while (CameraLibrary::Frame* frame = camera.NextFrame()) frames.push_back(frame);
    for (CameraLibrary::Frame* frame : frames) {
        frame->Release();  // NextFrame's reference
    }
    return static_cast<int>(frames.size());
}

// Health event report count of a monitor.
inline int Reports(CameraLibrary::HealthMonitor& monitor, int code) {
    return monitor.Event(code).reportCount;
}

}  // namespace TarvexTest
