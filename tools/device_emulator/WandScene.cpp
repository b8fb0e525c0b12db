#include "tools/device_emulator/WandScene.h"

#include "tools/device_emulator/SceneCameras.h"

#include <cmath>
#include <limits>

namespace TarvexEmulator {

namespace {

constexpr double kWandRingRadius_m = 4.0;
constexpr double kWandRingHeight_m = 2.2;
// The floor square's legs: the corner's neighbours at different distances,
// so that the ground plane tells them apart.
constexpr double kFloorShortLeg_m = 0.7;
constexpr double kFloorLongLeg_m = 1.0;

// Where a frame falls in the cycle of wand and floor frames.
int CyclePlace(int frame, int cycle) {
    return cycle > 0 ? ((frame % cycle) + cycle) % cycle : frame;
}

}  // namespace

bool WandScene::ShowsWand(int frame) const {
    return floorFrames <= 0 || CyclePlace(frame, wandFrames + floorFrames) < wandFrames;
}

int WandScene::NextWaveStart(int frame) const {
    const int cycle = wandFrames + floorFrames;
    if (floorFrames <= 0 || cycle <= 0) return frame;
    const int place = CyclePlace(frame, cycle);
    return place == 0 ? frame : frame + (cycle - place);
}

WandScene MakeWandScene(const WandSceneOptions& options) {
    namespace S = SyntheticScene;
    WandScene out;
    out.scene = std::make_shared<S::Scene>(31, options.frameRate_hz);
    // One lens model the calibration solves exactly (its radial polynomial
    // of the observed radius) for every camera.
    const S::Intrinsics lens = EmulatedCameraIntrinsics(S::LensModel::Polynomial);
    out.scene->AddCameraRing(options.cameras, kWandRingRadius_m, kWandRingHeight_m, {0, 1, 0}, 1000,
                             lens, lens);

    const Eigen::Vector3d centre(0.0, 1.0, 0.0);
    const Eigen::Vector3d halfSize(1.3, 0.6, 1.3);
    out.wand =
        std::make_shared<S::WandRig>(11, kWandSceneWandLength_m, kWandSceneWandCentreOffset_m,
                                     options.frameRate_hz, centre, halfSize);
    out.wandFrames = static_cast<int>(std::lround(options.wandSeconds * options.frameRate_hz));
    out.floorFrames = static_cast<int>(std::lround(options.floorSeconds * options.frameRate_hz));
    const double h = kWandSceneFloorMarkerHeight_m;
    out.floorMarkers = {Eigen::Vector3d(0, h, 0), Eigen::Vector3d(-kFloorShortLeg_m, h, 0),
                        Eigen::Vector3d(0, h, -kFloorLongLeg_m)};

    // Markers not in the scene at a moment are not finite: no camera sees
    // them.
    S::MarkerGroup group;
    group.count = 6;
    group.diameter_m = 0.016;
    // Bright discs with a sharp edge, as the cameras see markers near their
    // lights: their pixels above the threshold lie within the two pixels
    // round the core that precision mode measures a marker's shape on.
    group.saturated = true;
    // (The group holds no share of the scene itself.)
    group.positions = [wand = out.wand, markers = out.floorMarkers, wandFrames = out.wandFrames,
                       floorFrames = out.floorFrames, rate = options.frameRate_hz](double time_s) {
        const Eigen::Vector3d hidden =
            Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
        std::vector<Eigen::Vector3d> positions(6, hidden);
        const int frame = static_cast<int>(std::lround(time_s * rate));
        const int place = CyclePlace(frame, wandFrames + floorFrames);
        if (floorFrames <= 0 || place < wandFrames) {
            const S::WandPose pose = wand->PoseAt(place);
            for (int k = 0; k < 3; ++k) positions[k] = pose.marker[k];
        } else {
            for (int k = 0; k < 3; ++k) positions[3 + k] = markers[k];
        }
        return positions;
    };
    out.scene->AddMarkerGroup(std::move(group));
    return out;
}

EmulatorScene MakeWandEmulatorScene(const EmulatorSceneOptions& options) {
    EmulatorScene result;
    result.name = "wand";
    WandSceneOptions wand;
    wand.cameras = options.cameras;
    wand.frameRate_hz = options.frameRate_hz;
    result.scene = MakeWandScene(wand).scene;
    result.calibrated = false;
    return result;
}

}  // namespace TarvexEmulator
