#pragma once

// Builds calibration engines from the synthetic wand rig: cameras with the
// rig's lenses (or perturbed ones) and one raw sample per camera and frame.

#include "calibration/cWandCalibrationEngine.h"
#include "tools/synthetic_scene/WandRig.h"

#include <atomic>
#include <memory>
#include <vector>

namespace WandFixture {

// A solver clock that advances `step` seconds at each reading (about two
// readings a pass of the global phases), so that the stall period of six
// seconds stands for the same work in every build, however slow or loaded.
// `readings`, when given, counts the readings: a test bounds its waits by the
// solver's work with it rather than by the wall clock.
inline cSolverClock StepClock(double step, std::shared_ptr<std::atomic<long>> readings = nullptr) {
    return [step, readings, count = 0.0]() mutable {
        if (readings) readings->fetch_add(1);
        return step * ++count;
    };
}

// The step of the first variant's end-to-end runs: a stall period of 200
// readings, about 60 % of what an optimised build does in six seconds here.
constexpr double kSolverClockStep = 0.03;

// 8 cameras on a 3 m ring at 2 m height around a 2.8 x 1.6 x 2.8 m volume
// whose centre is 1 m high (the wand reaches most of every image, but not its
// corners); a 0.5 m wand at 120 Hz.
inline SyntheticScene::WandRig EightCameraRig(std::uint64_t seed = 7, int cameras = 8) {
    SyntheticScene::WandRig rig(seed, 0.5, 0.175, 120.0, {0, 1, 0}, {1.4, 0.8, 1.4});
    SyntheticScene::WandCamera lens;
    lens.fx = lens.fy = 1100.0;
    lens.cx = 652.0;
    lens.cy = 505.0;
    lens.k1 = 0.08;
    lens.k2 = -0.03;
    rig.AddCameraRing(cameras, 3.0, 2.0, lens);
    return rig;
}

inline cLensRecord LensOf(const SyntheticScene::WandCamera& c) {
    cLensRecord lens;
    lens.cx = c.cx;
    lens.cy = c.cy;
    lens.fx = c.fx;
    lens.fy = c.fy;
    lens.k1 = c.k1;
    lens.k2 = c.k2;
    lens.k3 = c.k3;
    lens.imagerWidth = 0.0061;
    lens.imagerHeight = 0.0049;
    lens.imageWidth = c.width;
    lens.imageHeight = c.height;
    return lens;
}

// A sample of one camera at one frame from the rig's observation.
inline std::unique_ptr<cWandSample> MakeSample(const SyntheticScene::WandRig& rig, int camera, int frame,
                                              double noise_px) {
    auto sample = std::make_unique<cWandSample>();
    sample->frameCounter = frame;
    sample->frameId = frame;
    const auto objects = rig.Observe(camera, frame, noise_px, 20.0, false);
    if (objects.size() == 3) {
        sample->valid = 1;
        for (int k = 0; k < 3; ++k) {
            sample->image[k][0] = objects[k].x;
            sample->image[k][1] = objects[k].y;
        }
    }
    return sample;
}

// Adds the rig's cameras to the engine with the given lenses (the rig's own
// when empty) and identity poses, then frames [0, frames) of samples, every
// step-th frame, solving the wand depth of each.
inline void Fill(cWandCalibrationEngine& engine, const SyntheticScene::WandRig& rig, int frames,
                 int step, double noise_px, const std::vector<cLensRecord>& lenses = {}) {
    const auto& cameras = rig.Cameras();
    for (size_t i = 0; i < cameras.size(); ++i) {
        const cLensRecord lens = lenses.empty() ? LensOf(cameras[i]) : lenses[i];
        engine.AddCalibrationCamera(
            std::make_unique<cCalibrationCamera>(cameras[i].serial, static_cast<int>(i) + 1, lens));
    }
    for (int frame = 0; frame < frames; frame += step)
        for (int i = 0; i < engine.CameraCount(); ++i) {
            auto sample = MakeSample(rig, i, frame, noise_px);
            engine.Camera(i).SolveWandDepth(*sample, engine.Settings());
            engine.Camera(i).AddRawSample(std::move(sample), engine.Settings().maxRawSamples);
        }
}

// Puts every engine camera at the rig's true pose.
inline void SetTruePoses(cWandCalibrationEngine& engine, const SyntheticScene::WandRig& rig) {
    for (int i = 0; i < engine.CameraCount(); ++i) {
        engine.Camera(i).position = rig.Cameras()[i].position;
        engine.Camera(i).orientation = rig.Cameras()[i].orientation;
    }
}

// Every camera's lens 4 % off in focal length, 8 pixels off in principal
// point and without distortion: a start the solver has to recover from.
inline std::vector<cLensRecord> PerturbedLenses(const SyntheticScene::WandRig& rig) {
    std::vector<cLensRecord> lenses;
    for (const auto& camera : rig.Cameras()) {
        cLensRecord lens = LensOf(camera);
        lens.fx *= 1.04;
        lens.fy *= 1.04;
        lens.cx += 8.0;
        lens.cy -= 8.0;
        lens.k1 = lens.k2 = lens.k3 = 0.0;
        lenses.push_back(lens);
    }
    return lenses;
}

}  // namespace WandFixture
