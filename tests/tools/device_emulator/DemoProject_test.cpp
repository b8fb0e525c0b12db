// The emulator's project, opened by the program's core as the program opens
// it: the cameras it names run at the scene's frame rate.

#include "tools/device_emulator/DemoProject.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "camera/CameraManager.h"
#include "core/cSerializer.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/support/TempFolder.h"
#include "tools/device_emulator/DemoScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace E = TarvexEmulator;

const TarvexTest::AppTestEnvironment kEnvironment;

TEST(DemoProject, SetsTheCamerasToTheScenesFrameRate) {
    // 100 Hz is also the rate a camera starts at: 240 Hz shows the project's.
    for (const int rate : {240, 100}) {
        SCOPED_TRACE(rate);
        E::EmulatorSceneOptions options;
        options.cameras = 3;
        options.frameRate_hz = rate;
        const E::EmulatorScene scene = E::MakeDemoEmulatorScene(options);
        TarvexTest::TempFolder folder{"demo-project"};
        const std::string path = folder.Path() + "/demo.qpj";
        std::string error;
        ASSERT_TRUE(E::WriteEmulatorProject(scene, path, &error)) << error;

        // The program's side: its cameras of the scene's serials, at the rate
        // a camera starts at, and the project opened.
        CameraLibrary::CameraManager noBuses{{}};
        std::unique_ptr<cAppCore> core(new cAppCore());
        for (const SyntheticScene::SyntheticCamera& camera : scene.scene->Cameras())
            core->AddCameraDevice(new TarvexTest::AppTestCamera(camera.Serial(), 11, true, 832, 832), true);
        Core::cSerializer in(1024);
        ASSERT_TRUE(in.LoadFile(path.c_str()));
        Fennick::Project project(*core);
        ASSERT_EQ(project.Read(in), Fennick::Project::kDone);
        ASSERT_EQ(core->CameraCount(), 3);
        for (int i = 0; i < core->CameraCount(); ++i)
            EXPECT_EQ(core->CameraAt(i)->Device()->FrameRate(), rate) << "camera " << i;
    }
}

}  // namespace
