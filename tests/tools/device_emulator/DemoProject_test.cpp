// The emulator's project, opened by the program's core as the program opens
// it: the cameras it names run at the scene's frame rate.

#include "tools/device_emulator/DemoProject.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "camera/CameraManager.h"
#include "camera/devices/CameraRev11.h"
#include "core/cSerializer.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/support/TempFolder.h"
#include "tools/device_emulator/DemoScene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>
#include <string>

namespace {

namespace E = TarvexEmulator;

const TarvexTest::AppTestEnvironment kEnvironment;

// The program's side: a core with cameras of the scene's serials (each set
// up by prepare), which has opened the scene's project as the program does.
struct OpenedProject {
    std::unique_ptr<CameraLibrary::CameraManager> noBuses;
    std::unique_ptr<cAppCore> core;
};

OpenedProject OpenProject(const E::EmulatorScene& scene,
                          const std::function<void(CameraLibrary::Camera&)>& prepare = {}) {
    TarvexTest::TempFolder folder{"demo-project"};
    const std::string path = folder.Path() + "/demo.qpj";
    std::string error;
    EXPECT_TRUE(E::WriteEmulatorProject(scene, path, &error)) << error;
    OpenedProject opened;
    opened.noBuses = std::make_unique<CameraLibrary::CameraManager>(std::vector<CameraLibrary::InputManager*>{});
    opened.core.reset(new cAppCore());
    cAppCore* core = opened.core.get();
    for (const SyntheticScene::SyntheticCamera& camera : scene.scene->Cameras()) {
        auto* device = new TarvexTest::AppTestCamera(camera.Serial(), 11, true, 832, 832);
        if (prepare) prepare(*device);
        core->AddCameraDevice(device, true);
    }
    Core::cSerializer in(1024);
    EXPECT_TRUE(in.LoadFile(path.c_str()));
    Fennick::Project project(*core);
    EXPECT_EQ(project.Read(in), Fennick::Project::kDone);
    EXPECT_EQ(core->CameraCount(), static_cast<int>(scene.scene->Cameras().size()));
    return opened;
}

TEST(DemoProject, SetsTheCamerasToTheScenesFrameRate) {
    // 100 Hz is also the rate a camera starts at: 240 Hz shows the project's.
    for (const int rate : {240, 100}) {
        SCOPED_TRACE(rate);
        E::EmulatorSceneOptions options;
        options.cameras = 3;
        options.frameRate_hz = rate;
        const OpenedProject opened = OpenProject(E::MakeDemoEmulatorScene(options));
        cAppCore* core = opened.core.get();
        for (int i = 0; i < core->CameraCount(); ++i)
            EXPECT_EQ(core->CameraAt(i)->Device()->FrameRate(), rate) << "camera " << i;
    }
}

// The project keeps the exposure, threshold and LED intensity an emulated
// camera's revision starts with in the program: the scene's spots are drawn
// for that threshold, and at 0 every lit pixel of a spot counts and spots
// near each other join. The cameras start elsewhere here, so that only what
// the project gives them can bring them there.
TEST(DemoProject, GivesTheCamerasTheSettingsTheirRevisionStartsWith) {
    CameraLibrary::CameraRev11 reference;
    E::EmulatorSceneOptions options;
    options.cameras = 2;
    const OpenedProject opened = OpenProject(E::MakeDemoEmulatorScene(options), [](CameraLibrary::Camera& device) {
        device.SetExposure(90);
        device.SetThreshold(90);
        device.SetIntensity(5);
    });
    cAppCore* core = opened.core.get();
    for (int i = 0; i < core->CameraCount(); ++i) {
        CameraLibrary::Camera& device = *core->CameraAt(i)->Device();
        EXPECT_EQ(device.Exposure(), reference.Exposure()) << "camera " << i;
        EXPECT_EQ(device.Threshold(), reference.Threshold()) << "camera " << i;
        EXPECT_EQ(device.Intensity(), reference.Intensity()) << "camera " << i;
    }
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The emulator writes its project at every start (a newer scene replaces its
// own older project), but a project the user saved over, or one it never
// wrote, survives the next start as it is.
TEST(DemoProject, ARestartKeepsAProjectTheUserSavedOver) {
    TarvexTest::TempFolder folder{"demo-refresh"};
    const std::string path = folder.Path() + "/demo.qpj";
    E::EmulatorSceneOptions three, four;
    three.cameras = 3;
    four.cameras = 4;
    const E::EmulatorScene first = E::MakeDemoEmulatorScene(three), second = E::MakeDemoEmulatorScene(four);
    std::string error;

    ASSERT_EQ(E::RefreshEmulatorProject(first, path, &error), E::ProjectRefresh::kWritten) << error;
    const std::string written = FileBytes(path);
    ASSERT_FALSE(written.empty());
    ASSERT_EQ(E::RefreshEmulatorProject(second, path, &error), E::ProjectRefresh::kWritten) << error;
    const std::string rewritten = FileBytes(path);
    EXPECT_NE(rewritten, written);

    const std::string saved = rewritten + "the user's changes";
    WriteBytes(path, saved);
    EXPECT_EQ(E::RefreshEmulatorProject(first, path, &error), E::ProjectRefresh::kKept);
    EXPECT_EQ(FileBytes(path), saved);

    // A project the emulator never wrote (no fingerprint beside it).
    const std::string other = folder.Path() + "/mine.qpj";
    WriteBytes(other, written);
    EXPECT_EQ(E::RefreshEmulatorProject(second, other, &error), E::ProjectRefresh::kKept);
    EXPECT_EQ(FileBytes(other), written);

    // Removed, it is written anew.
    std::remove(path.c_str());
    EXPECT_EQ(E::RefreshEmulatorProject(first, path, &error), E::ProjectRefresh::kWritten) << error;
    EXPECT_FALSE(FileBytes(path).empty());

    error.clear();
    EXPECT_EQ(E::RefreshEmulatorProject(first, folder.Path() + "/missing/demo.qpj", &error),
              E::ProjectRefresh::kFailed);
    EXPECT_FALSE(error.empty());
}

}  // namespace
