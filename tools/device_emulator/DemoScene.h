#pragma once

// The scene the device emulator films when it stands in for a whole camera
// system (tarvex-device-emulator --scene): eight cameras on a ring round the
// volume, free markers moving through it and a rigid body of five markers
// above them. The same seed gives the same scene, so a test that starts the
// emulator knows the cameras' poses and the markers' paths.
//
// Test infrastructure only; never part of the program.

#include "tools/synthetic_scene/SyntheticScene.h"

#include <memory>
#include <vector>

namespace TarvexEmulator {

inline constexpr int kDemoSceneCameras = 8;
inline constexpr int kDemoSceneFreeMarkers = 10;

// The demo scene; bodyMarkers (when not null) receives the rigid body's
// markers at their places.
std::shared_ptr<SyntheticScene::Scene> MakeDemoScene(std::vector<Eigen::Vector3d>* bodyMarkers = nullptr);

}  // namespace TarvexEmulator
