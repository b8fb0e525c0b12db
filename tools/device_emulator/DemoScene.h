#pragma once

// The scenes the device emulator films when it stands in for a whole camera
// system (tarvex-device-emulator --scene): eight cameras on a ring round the
// volume and what moves inside it. The same seed gives the same scene, so a
// test that starts the emulator knows the cameras' poses and the markers'
// paths.
//
// Every scene takes the number of cameras on its ring and its frame rate
// (EmulatorSceneOptions): eight at 100 Hz unless told otherwise, and as many
// as 24 at 240 Hz for a large system.
//
// The demo scene ("demo"): free markers moving through the volume, a rigid
// body of five markers above them, turning as it drifts, and a subject
// wearing a marker-set template walking round them on a circle. Its cameras
// draw the markers as spots as small as still shows each one above the
// cameras' threshold, so that markers a few centimetres apart (the subject's
// wrists) stay apart in most views. Its project
// (DemoProject.h) calibrates the cameras exactly and defines the rigid body
// and the subject's skeleton as assets.
//
// The wand scene ("wand", WandScene.h): uncalibrated cameras, a wand waved
// through the volume and then three markers on the floor, for calibrating
// from the program's window.
//
// Scenes are chosen by name (EmulatorSceneNames); a new one is one more row
// in the table of DemoScene.cpp.
//
// Test infrastructure only; never part of the program.

#include "tools/synthetic_scene/SyntheticScene.h"
#include "tools/synthetic_scene/Walk.h"

#include <Eigen/Core>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TarvexEmulator {

inline constexpr int kDemoSceneCameras = 8;
inline constexpr int kDemoSceneFreeMarkers = 10;
inline constexpr int kDemoSceneBodyMarkers = 5;

// How many cameras a scene's ring holds and the rate its frames are taken
// at (frame k of a scene is its time k / frameRate_hz).
struct EmulatorSceneOptions {
    int cameras = kDemoSceneCameras;
    double frameRate_hz = 100.0;
    // The demo walker stops in the calibration pose now and then; without
    // the stops it walks on after its first stand.
    bool walkerStops = true;
};

// A scene and what its project defines besides the cameras' calibration.
struct EmulatorScene {
    std::string name;
    std::shared_ptr<SyntheticScene::Scene> scene;
    // Whether the project calibrates the cameras (a scene for calibrating
    // them starts without).
    bool calibrated = true;
    // The rigid body's markers in their place at time 0 (empty: none); the
    // project's rigid body is made from them as a user makes one from
    // selected markers.
    std::vector<Eigen::Vector3d> rigidBodyAtStart;
    // Walking subjects; each gets a skeleton of its template made from its
    // markers at time 0 (standing in the calibration pose).
    std::vector<SyntheticScene::WalkingSubject> walkers;
    // The smallest radius the cameras draw a marker's spot with (a far
    // marker projects to less); SceneBlobs.
    float minimumSpotRadius_px = 3.0f;
};

// The demo scene, with what its project defines.
EmulatorScene MakeDemoEmulatorScene(const EmulatorSceneOptions& options = {});
// The demo scene alone; bodyMarkers (when not null) receives the rigid
// body's markers at time 0.
std::shared_ptr<SyntheticScene::Scene> MakeDemoScene(std::vector<Eigen::Vector3d>* bodyMarkers = nullptr);

// The scene of that name; none for an unknown name.
std::optional<EmulatorScene> MakeEmulatorScene(const std::string& name, const EmulatorSceneOptions& options = {});
// The names MakeEmulatorScene knows, the default first.
std::vector<std::string> EmulatorSceneNames();

}  // namespace TarvexEmulator
