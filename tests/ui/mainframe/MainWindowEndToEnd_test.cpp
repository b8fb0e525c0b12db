// The program as scripts/run.sh starts it without a camera: the device
// emulator films the demo scene on a loopback subnet, the program is pointed
// at that subnet through TARVEX_NETWORK_ADAPTERS, and its main window runs on
// its timer (under Xvfb) until the status bar shows the cameras' rate and the
// core has live markers. The window's picture goes to the screenshots folder.

#include "tools/device_emulator/DemoScene.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "core/cCalibrationData.h"
#include "tests/app/AppTestCameras.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/ZelProfile.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QOpenGLWidget>
#include <QRegularExpression>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

extern char** environ;

namespace {

using namespace TarvexTest;
namespace S = SyntheticScene;

const MainFrameTestEnvironment kEnvironment;

// The demo scene's calibration, written by a core of its own whose cameras
// carry the scene cameras' models (no buses: made before the program's
// camera manager exists).
void WriteSceneCalibration(const S::Scene& scene, cCalibrationData& data) {
    CameraLibrary::CameraManager noBuses{{}};
    std::unique_ptr<cAppCore> core(new cAppCore());
    for (const S::SyntheticCamera& sceneCamera : scene.Cameras()) {
        const S::Intrinsics& lens = sceneCamera.GetIntrinsics();
        TrackerCamera* camera = core->AddCameraDevice(
            new AppTestCamera(sceneCamera.Serial(), 11, true, lens.width, lens.height), true);
        ASSERT_NE(camera, nullptr);
        camera->SetCameraModel(sceneCamera.Model());
    }
    SyncGroup* group = core->CameraGroupAt(0);
    SyncGroupSettings settings = group->GetSettings();
    settings.enabled = 1;
    settings.residual = 2.0;
    group->ApplySettings(settings);
    core->WriteCalibrationData(data);
}

// The device emulator as a child program, its output on a pipe. Started with
// posix_spawn, not QProcess: QProcess starts a child with clone(CLONE_VM |
// CLONE_VFORK), which ThreadSanitizer's clone handling takes for a fork: the
// child's after-fork reset lands in the test's own memory, wiping its thread
// history (false reports afterwards) and refusing its next thread.
class EmulatorProcess {
public:
    explicit EmulatorProcess(std::vector<std::string> arguments) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        mOut = out[0];
    }
    ~EmulatorProcess() {
        Stop();
        if (mOut >= 0) ::close(mOut);
    }
    bool Started() const { return mPid > 0; }
    // The next line the program writes (without its end), or what came before
    // the time-out or the end of its output.
    std::string ReadLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{mOut, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return line;
            char c = 0;
            if (::read(mOut, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }
    // Asks the program to end and waits for it; true when it was reaped.
    bool Stop() {
        if (mPid <= 0) return true;
        ::kill(mPid, SIGTERM);
        int status = 0;
        const bool reaped = ::waitpid(mPid, &status, 0) == mPid;
        mPid = -1;
        return reaped;
    }

private:
    pid_t mPid = -1;
    int mOut = -1;
};

// Runs the window's event loop until done() holds; false after the time-out.
bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
    }
    return done();
}

TEST(MainWindowEndToEnd, TheStatusBarShowsTheEmulatedCamerasAndTheCoreHasLiveMarkers) {
    const std::shared_ptr<S::Scene> scene = TarvexEmulator::MakeDemoScene();
    cCalibrationData calibration;
    WriteSceneCalibration(*scene, calibration);
    if (HasFatalFailure()) return;

    // What scripts/run.sh does: the emulator on a loopback subnet, and the
    // program told to look there.
    UseTestPorts();
    const std::string subnet = TestSubnet(11);
    EmulatorProcess emulator({TarvexTest::TestPath("TARVEX_DEVICE_EMULATOR"), "--scene", subnet, "--rate", "100"});
    ASSERT_TRUE(emulator.Started());
    ASSERT_EQ(emulator.ReadLine(std::chrono::seconds(60)), "ready");
    ::setenv("TARVEX_NETWORK_ADAPTERS", ("emulator=" + subnet + ".10/255.255.255.0").c_str(), 1);

    CameraLibrary::CameraManager::Instance();
    CZelStyle::Install(*qApp);
    ScriptedAsker asker;
    asker.answers.push_back({MessageBoxResult::kNo});  // the save question at the close, if any
    QSettings profile(
        QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("e2e.ini")),
        ZelProfile::Format());
    CMainFrameSeams seams;
    seams.asker = &asker;
    seams.profile = &profile;
    auto window = std::make_unique<CMainFrame>(seams);
    window->show();
    cAppCore& core = window->Core();

    // The cameras are discovered, settle and join the first group.
    // The frame worker adds the cameras under the device list lock.
    const auto cameraCount = [&] {
        core.LockDeviceList();
        const int count = core.CameraCount();
        core.UnlockDeviceList();
        return count;
    };
    ASSERT_TRUE(RunUntil([&] { return cameraCount() == TarvexEmulator::kDemoSceneCameras; },
                         std::chrono::seconds(120)))
        << cameraCount() << " cameras; the camera manager has "
        << CameraLibrary::CameraManager::Instance()->DeviceCount() << " devices, settled "
        << CameraLibrary::CameraManager::Instance()->AreCamerasSettled() << "; core devices "
        << core.DeviceCount() << ", start-up complete " << core.IsStartupComplete();
    core.ApplyCalibrationData(calibration, true);
    SyncGroup* group = core.CameraGroupAt(0);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->HasReconstruction());
    group->SetVideoType(2);

    const QRegularExpression camerasText(QStringLiteral("^Cameras: (\\d+) fps $"));
    auto cameraRate = [&] {
        const QRegularExpressionMatch match =
            camerasText.match(window->StatusPane(kPaneCameras)->text());
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    const int sceneMarkers = static_cast<int>(scene->Markers().size());
    auto liveMarkers = [&] { return static_cast<int>(core.FrameMarkers().size()); };
    EXPECT_TRUE(RunUntil([&] { return cameraRate() >= 50 && liveMarkers() >= sceneMarkers - 2; },
                         std::chrono::seconds(120)))
        << window->StatusPane(kPaneCameras)->text().toStdString() << ", " << liveMarkers()
        << " live markers of " << sceneMarkers;
    EXPECT_TRUE(window->StatusPane(kPaneData)->text().startsWith(QStringLiteral("Data: ")));
    // Cameras are there: the icon is the cameras' (OK, or a status event of theirs).
    EXPECT_NE(window->StatusPane(kPaneCameraStatus)->property("icon").toInt(),
              StatusIcon::kNoCameras)
        << window->StatusPane(kPaneCameraStatus)->toolTip().toStdString();
    EXPECT_GE(window->TickCount(), 16u);  // the status bar is rewritten every 16th tick

    // The renderer's callbacks answer from the core: the live markers, each
    // where the scene puts one (the scene's markers move within their
    // amplitude). On a loaded machine some frames are reconstructed from frame
    // groups that came late or without every camera, whose rays can also meet
    // off the markers (ghost markers): the check waits for a frame without
    // them, as every frame is while the machine keeps up.
    std::string offScene;
    const auto drawnAtTheScene = [&] {
        offScene.clear();
        const int drawnMarkers = window->MarkerCount(0);
        if (drawnMarkers < sceneMarkers - 2) {
            offScene = std::to_string(drawnMarkers) + " markers drawn of " + std::to_string(sceneMarkers);
            return false;
        }
        for (int i = 0; i < drawnMarkers; ++i) {
            int id = 0;
            float p[3], size = 0;
            if (!window->GetMarker(0, i, &id, p, &size)) continue;  // the list moved on meanwhile
            double nearest = 1e9;
            for (const S::MarkerTrack& track : scene->Markers()) {
                const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - track.centre;
                nearest = std::min(nearest, d.norm() - track.amplitude.norm());
            }
            if (nearest >= 0.02)
                offScene += "marker " + std::to_string(i) + " of " + std::to_string(drawnMarkers) + " at " +
                            std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
                            " is " + std::to_string(nearest) + " m off the scene's markers; ";
        }
        return offScene.empty();
    };
    EXPECT_TRUE(RunUntil(drawnAtTheScene, std::chrono::seconds(60))) << offScene;
    EXPECT_TRUE(window->MarkerGroupVisible(0));

    QDir().mkpath(TarvexTest::TestOutputDir());
    const QDir screenshots(TarvexTest::TestOutputDir());
    // The main view draws the scene over the 3D background colour (the sky
    // dome, drawn with the fog effect, would cover it). The offscreen platform
    // (the ThreadSanitizer run) has no OpenGL view to look at.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        core.DisplaySettings().Background3DColor = 0x402010;  // 0x00BBGGRR
        core.DisplaySettings().FogEffect = 0;
        auto* view = window->findChild<QOpenGLWidget*>(QStringLiteral("Perspective View"));
        ASSERT_NE(view, nullptr);
        const int ticks = static_cast<int>(window->TickCount());
        ASSERT_TRUE(RunUntil([&] { return static_cast<int>(window->TickCount()) >= ticks + 4; },
                             std::chrono::seconds(30)));
        const QImage picture = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(picture.save(screenshots.filePath(QStringLiteral("perspective-view.png"))));
        const QRgb background = qRgb(0x10, 0x20, 0x40);
        int backgroundPixels = 0, drawnPixels = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                const int distance = std::abs(qRed(c) - qRed(background)) +
                                     std::abs(qGreen(c) - qGreen(background)) +
                                     std::abs(qBlue(c) - qBlue(background));
                (distance <= 6 ? backgroundPixels : drawnPixels) += 1;
            }
        const int area = picture.width() * picture.height();
        EXPECT_GT(backgroundPixels, area / 4) << "the background is the 3D background colour";
        EXPECT_GT(drawnPixels, area / 200) << "grid, cameras and markers are drawn";
    }
    EXPECT_TRUE(window->grab().save(screenshots.filePath(QStringLiteral("main-window.png"))));

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->FrameWorker().IsRunning());
    window.reset();
    if (CameraLibrary::CameraManager* cameras = CameraLibrary::CameraManager::ExistingInstance()) {
        cameras->Shutdown();
        delete cameras;
    }
    EXPECT_TRUE(emulator.Stop());
    ::setenv("TARVEX_NETWORK_ADAPTERS", "none", 1);
}

}  // namespace
