#pragma once

// The scene the device emulator films for calibrating its cameras from the
// program's window: cameras on a ring round the volume, which start
// uncalibrated, a three-marker wand (the large 500 mm wand, centre marker
// 175 mm from the second end) waved through the volume, and after it three
// markers lying on the floor for the ground plane. The two alternate for ever
// (wandSeconds of wand, then floorSeconds of floor markers), so that wanding
// may start whenever the user is ready and the floor markers come after each
// wave.
//
// The floor markers are the corner of a ground-plane square's L: their
// centres lie floorMarkerHeight_m above the floor (y = 0), the corner at the
// origin, the short leg along -x and the long leg along -z, so that the
// ground plane of a right-handed system, lifted by the default vertical
// offset of 55 mm, puts the calibration's origin and axes on the scene's.
//
// Test infrastructure only; never part of the program. Plain values; the
// scene is shared read-only between the emulator's threads.

#include "tools/device_emulator/DemoScene.h"
#include "tools/synthetic_scene/SyntheticScene.h"
#include "tools/synthetic_scene/WandRig.h"

#include <Eigen/Core>

#include <array>
#include <memory>

namespace TarvexEmulator {

struct WandSceneOptions {
    int cameras = 8;
    double frameRate_hz = 100.0;
    double wandSeconds = 40.0;
    double floorSeconds = 20.0;
};

inline constexpr double kWandSceneWandLength_m = 0.5;
inline constexpr double kWandSceneWandCentreOffset_m = 0.175;
inline constexpr double kWandSceneFloorMarkerHeight_m = 0.055;

struct WandScene {
    std::shared_ptr<SyntheticScene::Scene> scene;
    // The wand's path (its own cameras are not the scene's and unused).
    std::shared_ptr<const SyntheticScene::WandRig> wand;
    // Corner, end of the short leg, end of the long leg.
    std::array<Eigen::Vector3d, 3> floorMarkers;
    int wandFrames = 0;
    int floorFrames = 0;

    // Whether the scene shows the wand (else the floor markers) at a frame.
    bool ShowsWand(int frame) const;
    // The first frame at or after `frame` where a wave of the wand begins.
    int NextWaveStart(int frame) const;
};

WandScene MakeWandScene(const WandSceneOptions& options = {});
// The emulator's wand scene ("wand"): the default options but the cameras
// and the rate, its project without calibration or assets.
EmulatorScene MakeWandEmulatorScene(const EmulatorSceneOptions& options = {});

}  // namespace TarvexEmulator
