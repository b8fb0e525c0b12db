#include "tools/device_emulator/DemoScene.h"

#include "tools/device_emulator/SceneCameras.h"
#include "tools/device_emulator/WandScene.h"

#include <functional>
#include <stdexcept>
#include <utility>

namespace TarvexEmulator {

namespace {

namespace S = SyntheticScene;

// The volume lies in front of the 3D view's first view (the eye at (0,
// 0.5, -2) looking along +z): what moves in it is seen before any click.
const Eigen::Vector3d kVolumeCentre(0.0, 1.0, 2.0);
// The free markers and the rigid body on the view's left, the walking
// subject on its right, apart enough that the subject's markers are never
// taken for the others.
const Eigen::Vector3d kLooseMarkersCentre(-1.0, 0.8, 2.0);
const Eigen::Vector3d kWalkCentre(0.9, 0.0, 2.2);

// The ring of cameras round the volume.
std::shared_ptr<S::Scene> CameraRing(const EmulatorSceneOptions& options) {
    auto scene = std::make_shared<S::Scene>(23, options.frameRate_hz);
    scene->AddCameraRing(options.cameras, 4.5, 2.4, kVolumeCentre, 1000,
                         EmulatedCameraIntrinsics(S::LensModel::Division),
                         EmulatedCameraIntrinsics(S::LensModel::Polynomial));
    return scene;
}

// The spots' smallest radius: a spot falls off linearly from 255 at its
// centre to 0 at 1.5 radii, and its pixel nearest to the centre (at most
// 0.71 px off it) must stay above the cameras' threshold of 200 (the
// program's starting threshold, which the project keeps): 1.5 r (1 - 200 /
// 255) > 0.71 px needs r > 2.19 px. Drawn at 3 px (the default) each marker
// lights 4.5 px round it and two markers 9 px apart touch.
constexpr float kDemoSpotRadius_px = 2.25f;

// A subject wearing the 37-marker template, standing in the calibration pose
// for a second (its arms stretched out across the circle's radius), then
// walking round a circle of 0.55 m, stopping in the calibration pose for 2 s
// of every 12 (as a subject is asked to when a skeleton is to take hold of
// it: one first seen mid-walk can hold the wrong markers until then). Its
// wrist markers stand 9 cm apart rather than 6, 13 px or more at the
// cameras' distance.
S::WalkingSubject DemoWalker() {
    S::WalkingSubject walker;
    walker.templateCode = -37;
    walker.dimensions.handMarkerSpread = 1.5;
    walker.walk.center = kWalkCentre;
    walker.walk.radius_m = 0.55;
    walker.walk.startAngle_deg = 0.0;
    walker.walk.speed_mps = 0.5;
    walker.walk.stride_hz = 0.6;
    walker.walk.startStill_s = 1.0;
    walker.walk.stillEvery_s = 12.0;
    walker.walk.stillFor_s = 2.0;
    return walker;
}

struct NamedScene {
    const char* name;
    EmulatorScene (*make)(const EmulatorSceneOptions&);
};

const NamedScene kScenes[] = {
    {"demo", MakeDemoEmulatorScene},
    {"wand", MakeWandEmulatorScene},
};

}  // namespace

EmulatorScene MakeDemoEmulatorScene(const EmulatorSceneOptions& options) {
    EmulatorScene result;
    result.name = "demo";
    result.scene = CameraRing(options);
    S::Scene& scene = *result.scene;
    S::Random random(5);
    S::RigidBodyTrack body;
    // Markers 6 cm apart or more: apart in every camera's image, never one
    // blob.
    body.templateMarkers = S::MakeRigidTemplate(random, kDemoSceneBodyMarkers, 0.15, 0.06);
    body.path.centre = kLooseMarkersCentre + Eigen::Vector3d(0.0, 0.65, 0.0);
    body.path.amplitude = Eigen::Vector3d(0.1, 0.04, 0.1);
    body.path.phase = Eigen::Vector3d(0.0, 0.0, 1.5708);
    body.path.frequency_hz = 0.15;
    body.angleAmplitude_deg = Eigen::Vector3d(60.0, 15.0, 10.0);
    body.anglePhase = Eigen::Vector3d(0.0, 1.0, 2.0);
    body.angleFrequency_hz = 0.1;
    scene.AddRigidBody(body);
    if (body.templateMarkers.empty()) throw std::logic_error("no rigid body template of that size");
    result.rigidBodyAtStart = body.MarkersAt(0.0);
    scene.AddRandomMarkers(kDemoSceneFreeMarkers, kLooseMarkersCentre, {0.35, 0.3, 0.35}, 0.12);
    result.walkers.push_back(DemoWalker());
    if (!options.walkerStops) result.walkers.back().walk.stillEvery_s = result.walkers.back().walk.stillFor_s = 0.0;
    result.minimumSpotRadius_px = kDemoSpotRadius_px;
    for (const S::WalkingSubject& walker : result.walkers) S::AddWalkingSubject(scene, walker);
    return result;
}

std::shared_ptr<SyntheticScene::Scene> MakeDemoScene(std::vector<Eigen::Vector3d>* bodyMarkers) {
    EmulatorScene demo = MakeDemoEmulatorScene();
    if (bodyMarkers) *bodyMarkers = demo.rigidBodyAtStart;
    return demo.scene;
}

std::optional<EmulatorScene> MakeEmulatorScene(const std::string& name, const EmulatorSceneOptions& options) {
    for (const NamedScene& entry : kScenes)
        if (name == entry.name) return entry.make(options);
    return std::nullopt;
}

std::vector<std::string> EmulatorSceneNames() {
    std::vector<std::string> names;
    for (const NamedScene& entry : kScenes) names.emplace_back(entry.name);
    return names;
}

}  // namespace TarvexEmulator
