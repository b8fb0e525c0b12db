#include "tools/device_emulator/DemoScene.h"

#include "tools/device_emulator/SceneCameras.h"
#include "tools/synthetic_scene/MarkerSets.h"

namespace TarvexEmulator {

std::shared_ptr<SyntheticScene::Scene> MakeDemoScene(std::vector<Eigen::Vector3d>* bodyMarkers) {
    namespace S = SyntheticScene;
    auto scene = std::make_shared<S::Scene>(23, 100.0);
    scene->AddCameraRing(kDemoSceneCameras, 4.0, 2.2, {0, 1, 0}, 1000, EmulatedCameraIntrinsics(S::LensModel::Division),
                         EmulatedCameraIntrinsics(S::LensModel::Polynomial));
    S::Random random(5);
    std::vector<Eigen::Vector3d> body = S::MakeRigidTemplate(random, 5, 0.08, 0.03);
    const Eigen::Vector3d centre(0.1, 1.55, -0.1);
    for (Eigen::Vector3d& point : body) point += centre;
    S::AddMarkerSet(*scene, body);
    scene->AddRandomMarkers(kDemoSceneFreeMarkers, {0, 0.9, 0}, {0.8, 0.35, 0.8}, 0.15);
    if (bodyMarkers) *bodyMarkers = body;
    return scene;
}

}  // namespace TarvexEmulator
