#pragma once

// Frame groups of the synthetic wand rig as the camera manager's test cameras
// deliver them: one test camera in the process-wide application core per rig
// camera (same serial and image size, camera id = index + 1), each frame the
// camera's objects of one rig frame with the rig frame as its id and its time
// at the rig's frame rate.

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "tests/app/AppTestCameras.h"
#include "tools/synthetic_scene/WandRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace WandFrames {

class Group {
public:
    // The group's frames as the engine takes them.
    CameraLibrary::Frame** Frames() { return mPointers.data(); }
    int Count() const { return static_cast<int>(mPointers.size()); }
    CameraLibrary::Frame& At(int i) { return *mFrames[i]; }

    // Empties the group; its frames are kept for the next (a frame is large).
    void Reset() { mPointers.clear(); }

    // A frame of device with the given objects; roundness 1.
    void Add(CameraLibrary::Camera* device, int frameId, double time,
             const std::vector<SyntheticScene::ImageObject>& objects) {
        if (mPointers.size() == mFrames.size()) mFrames.push_back(std::make_unique<CameraLibrary::Frame>());
        CameraLibrary::Frame& frame = *mFrames[mPointers.size()];
        frame.SetCamera(device);
        frame.SetFrameID(frameId);
        frame.SetTimeStamp(time);
        frame.SetFrameType(2);
        frame.SetObjectCount(static_cast<int>(objects.size()));
        for (size_t i = 0; i < objects.size(); ++i) {
            frame.Object(static_cast<int>(i))->SetCentroid(float(objects[i].x), float(objects[i].y),
                                                           float(objects[i].area), 256);
            frame.Object(static_cast<int>(i))->SetRoundness(1.0f);
        }
        mPointers.push_back(&frame);
    }

private:
    std::vector<std::unique_ptr<CameraLibrary::Frame>> mFrames;
    std::vector<CameraLibrary::Frame*> mPointers;
};

// Adds one test camera per rig camera to the core; returns their devices.
inline std::vector<TarvexTest::AppTestCamera*> AddCameras(cAppCore& core, const SyntheticScene::WandRig& rig,
                                                          int revision = 11) {
    std::vector<TarvexTest::AppTestCamera*> devices;
    for (size_t i = 0; i < rig.Cameras().size(); ++i) {
        const SyntheticScene::WandCamera& c = rig.Cameras()[i];
        auto* device = new TarvexTest::AppTestCamera(c.serial, revision, true, c.width, c.height);
        device->cameraID = static_cast<int>(i) + 1;
        core.AddCameraDevice(device, true);
        devices.push_back(device);
    }
    return devices;
}

// Stores a lens (the rig camera's own unless given) and the identity pose as
// each camera's calibration in the core.
inline void StoreLenses(cAppCore& core, const SyntheticScene::WandRig& rig,
                        const std::vector<SyntheticScene::WandCamera>& lenses = {}) {
    for (size_t i = 0; i < rig.Cameras().size(); ++i) {
        const SyntheticScene::WandCamera& c = lenses.empty() ? rig.Cameras()[i] : lenses[i];
        TrackerCamera* camera = core.CameraBySerial(rig.Cameras()[i].serial);
        CameraCalibration calibration = camera->Calibration();
        calibration.fx = c.fx;
        calibration.fy = c.fy;
        calibration.cx = c.cx;
        calibration.cy = c.cy;
        calibration.k[0] = c.k1;
        calibration.k[1] = c.k2;
        calibration.k[2] = c.k3;
        camera->SetCalibration(calibration);
    }
}

// Every camera's view of rig frame `frame`.
inline void Fill(Group& group, const SyntheticScene::WandRig& rig,
                 const std::vector<TarvexTest::AppTestCamera*>& devices, int frame, double noise_px,
                 bool reflections = true) {
    for (size_t i = 0; i < devices.size(); ++i)
        group.Add(devices[i], frame & 0xFF, frame / 120.0,
                  rig.Observe(static_cast<int>(i), frame, noise_px, 20.0, reflections));
}

// The process-wide core with one test camera per camera of a wand rig, each
// calibrated with its true lens at the identity pose, and an engine of either
// calibration variant made on first use and fed the rig's frame groups.
template <typename EngineType, typename SettingsType>
class AcquisitionFixture : public ::testing::Test {
public:
    explicit AcquisitionFixture(SyntheticScene::WandRig wandRig) : rig(std::move(wandRig)) {}
    void SetUp() override {
        core = cAppCore::Instance();
        devices = AddCameras(*core, rig);
        StoreLenses(*core, rig);
        settings.lensType = -1;  // keep each camera's stored lens
        settings.samplingSpeed = 100;
    }
    void TearDown() override {
        engine.reset();
        delete core;
    }

    EngineType& Engine() {
        if (!engine) engine = std::make_unique<EngineType>(&settings);
        return *engine;
    }
    void Feed(int frame, double noise, bool reflections) {
        group.Reset();
        Fill(group, rig, devices, frame, noise, reflections);
        Engine().AddFrameGroup(frame, 0, group.Count(), group.Frames());
    }
    // A rig frame in which the first camera sees all three markers.
    int FrameSeenByFirstCamera() const {
        for (int f = 0;; ++f)
            if (rig.Observe(0, f, 0.0, 20.0, false).size() == 3) return f;
    }

    CameraLibrary::CameraManager cameras{{}};
    cAppCore* core = nullptr;
    SyntheticScene::WandRig rig;
    std::vector<TarvexTest::AppTestCamera*> devices;
    Group group;  // reused from group to group
    SettingsType settings;
    std::unique_ptr<EngineType> engine;
};

}  // namespace WandFrames
