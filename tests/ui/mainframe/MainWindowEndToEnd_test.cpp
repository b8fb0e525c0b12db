// The program as scripts/run.sh starts it without a camera: the device
// emulator films the demo scene on a loopback subnet and writes the scene's
// project, the program is pointed at that subnet through
// TARVEX_NETWORK_ADAPTERS and started with the project on its command line.
// Without a click, the project opens once the cameras have settled: the
// cameras carry the scene's exact calibration, their group reconstructs, the
// rigid body is tracked and the walking subject's skeleton solved, and the 3D
// view shows them moving. Its pictures go to the screenshots folder.

#include "tools/device_emulator/DemoScene.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "camera/CameraManager.h"
#include "app/core/LockScope.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/C3DView.h"
#include "skeleton/CPose.h"
#include "skeleton/CSkeleton.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/mainframe/EndToEndSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/CTarvexApp.h"
#include "ui/view/CDXViewWnd.h"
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

// What the run checks against: the scene the emulator films and the project
// it wrote. Set by the test before the program starts (the start-up hook is
// a plain function).
struct StartedRun {
    TarvexEmulator::EmulatorScene demo;
    QString project;
    ScriptedAsker* asker = nullptr;
};
StartedRun* gRun = nullptr;

// What the core shows now, read under the locks its frame threads take.
struct CoreState {
    int markers = 0;
    int rigidBodies = 0;
    bool bodyTracked = false;
    Eigen::Vector3f bodyPosition = Eigen::Vector3f::Zero();
    int skeletons = 0;
    int solvedBones = 0;
    Eigen::Vector3f hip = Eigen::Vector3f::Zero();
    std::vector<Eigen::Vector3f> markerPositions;
};

CoreState ReadCoreState(CMainFrame& window) {
    cAppCore& core = window.Core();
    CoreState state;
    for (int i = 0; i < window.MarkerCount(0); ++i) {
        int id = 0;
        float p[3], size = 0;
        if (window.GetMarker(0, i, &id, p, &size)) state.markerPositions.emplace_back(p[0], p[1], p[2]);
    }
    state.markers = static_cast<int>(state.markerPositions.size());
    core.LockFrameProcessing();
    {
        cLockScope solve(core.ResidualMarkerListener()->LockObject());
        cTrackableEngine& engine = *core.TrackableEngine();
        state.rigidBodies = engine.TrackableCount();
        if (state.rigidBodies > 0) {
            const cTrackableFrameState& body = engine.Trackable(0)->CurrentState();
            state.bodyTracked = body.tracked;
            state.bodyPosition = Eigen::Vector3f(body.x, body.y, body.z);
        }
    }
    state.skeletons = core.SkeletonCount();
    if (state.skeletons > 0) {
        SkeletonSolver::CSkeleton& skeleton = *core.SkeletonAt(0);
        {
            cLockScope bones(skeleton.skeletonLock);
            state.solvedBones = skeleton.TrackedBoneCount(false);
        }
        SkeletonSolver::CPose pose;
        skeleton.SolvedPose()->CopyTo(pose);
        if (const SkeletonSolver::CTransform* hip = pose.FindTransform(1))
            state.hip = Eigen::Vector3f(hip->position.x, hip->position.y, hip->position.z);
    }
    core.UnlockFrameProcessing();
    return state;
}

int PointCloudRate(CMainFrame& window) {
    static const QRegularExpression rate(QStringLiteral("(\\d+) fps"));
    const QRegularExpressionMatch match = rate.match(window.StatusPane(kPanePointCloud)->text());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The start-up hook: everything is checked on the shown window, whose
// start-up file is pending, before the message loop would run.
void CheckTheCalibratedStart(CMainFrame& window) {
    StartedRun& run = *gRun;
    const S::Scene& scene = *run.demo.scene;
    cAppCore& core = window.Core();
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(window.IsStartupFilePending());

    // The project opens by itself once the cameras have settled.
    const std::string project = run.project.toStdString();
    ASSERT_TRUE(RunUntil([&] { return window.Project().Path() == project; }, std::chrono::seconds(120)))
        << "cameras " << core.CameraCount() << ", start-up complete " << core.IsStartupComplete()
        << ", pending " << window.IsStartupFilePending() << ", project " << window.Project().Path() << ", dialogs " << run.asker->asked.size()
        << (run.asker->asked.empty() ? std::string() : ": " + run.asker->asked.front().content.toStdString());
    EXPECT_TRUE(run.asker->asked.empty()) << "a dialog showed: "
                                          << run.asker->asked.front().mainInstruction.toStdString() << " "
                                          << run.asker->asked.front().content.toStdString();
    // Every camera carries its scene camera's calibration, exactly; the
    // group reconstructs.
    {
    // A scope: a failed assertion leaves it, and the lock with it.
    Core::cLockScope devices(core.DeviceListLock());
    ASSERT_EQ(core.CameraCount(), TarvexEmulator::kDemoSceneCameras);
    for (const S::SyntheticCamera& sceneCamera : scene.Cameras()) {
        SCOPED_TRACE(sceneCamera.Serial());
        TrackerCamera* camera = core.CameraBySerial(sceneCamera.Serial());
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(camera->CameraModel(), nullptr);
        const Core::CameraModel& model = *camera->CameraModel();
        const Core::CameraModel& truth = sceneCamera.Model();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(model.position[k], truth.position[k]);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(model.rotation[k], truth.rotation[k]);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(model.intrinsicBlock[k], truth.intrinsicBlock[k]);
        EXPECT_EQ(model.lensCoefficient, truth.lensCoefficient);
        EXPECT_EQ(model.k1, truth.k1);
        EXPECT_EQ(model.k2, truth.k2);
        EXPECT_EQ(model.k3, truth.k3);
    }
    }
    SyncGroup* group = core.CameraGroupAt(0);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->HasReconstruction());

    // Markers reconstructed, the rigid body tracked where the scene moves it,
    // the skeleton solved on the walking subject, a point-cloud rate.
    const int sceneMarkers = scene.MarkerCount();
    const S::WalkParameters& walk = run.demo.walkers.front().walk;
    Eigen::Vector3d bodyStart = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& marker : run.demo.rigidBodyAtStart) bodyStart += marker;
    const Eigen::Vector3f bodyCentre = (bodyStart / double(run.demo.rigidBodyAtStart.size())).cast<float>();
    CoreState state;
    std::string seen;
    const auto describe = [&] {
        const float hipRadius = Eigen::Vector2f(state.hip.x() - float(walk.center.x()),
                                                state.hip.z() - float(walk.center.z()))
                                    .norm();
        seen = std::to_string(state.markers) + " markers of " + std::to_string(sceneMarkers) + "; rigid body " +
               (state.bodyTracked ? "tracked" : "not tracked") + " at " +
               std::to_string(state.bodyPosition.x()) + ", " + std::to_string(state.bodyPosition.y()) + ", " +
               std::to_string(state.bodyPosition.z()) + "; " + std::to_string(state.solvedBones) +
               " bones solved, hip " + std::to_string(hipRadius) + " m from the circle's centre at height " +
               std::to_string(state.hip.y()) + "; point cloud " + std::to_string(PointCloudRate(window)) + " fps";
        return hipRadius;
    };
    const auto bodyTracked = [&] {
        return state.rigidBodies == 1 && state.bodyTracked && (state.bodyPosition - bodyCentre).norm() < 0.3f;
    };
    const auto skeletonSolved = [&] {
        const float hipRadius = describe();
        return state.skeletons == 1 && state.solvedBones >= 12 && std::abs(hipRadius - float(walk.radius_m)) < 0.3f &&
               state.hip.y() > 0.6f && state.hip.y() < 1.3f;
    };
    // Each is seen on its own: a slow (sanitized) build loses a frame group
    // now and then, and with it a body or the skeleton for a frame.
    const struct {
        const char* what;
        std::function<bool()> holds;
    } expectations[] = {
        {"markers reconstructed", [&] { return state.markers >= sceneMarkers * 3 / 4; }},
        {"a point-cloud rate", [&] { return PointCloudRate(window) > 0; }},
        {"the rigid body tracked", bodyTracked},
        {"the skeleton solved", skeletonSolved},
    };
    for (const auto& expectation : expectations) {
        EXPECT_TRUE(RunUntil(
            [&] {
                state = ReadCoreState(window);
                describe();
                return expectation.holds();
            },
            std::chrono::seconds(60)))
            << expectation.what << ": " << seen;
    }
    std::printf("The live scene was complete %.1f s after the window showed: %s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count(), seen.c_str());

    QDir().mkpath(TarvexTest::TestOutputDir());
    const QDir screenshots(TarvexTest::TestOutputDir());
    // The offscreen platform (the ThreadSanitizer run) has no OpenGL view.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        core.DisplaySettings().Background3DColor = 0x402010;  // 0x00BBGGRR
        core.DisplaySettings().FogEffect = 0;
        auto* view = window.findChild<CDXViewWnd*>(QStringLiteral("Perspective View"));
        ASSERT_NE(view, nullptr);
        const int ticks = static_cast<int>(window.TickCount());
        ASSERT_TRUE(RunUntil([&] { return static_cast<int>(window.TickCount()) >= ticks + 4; },
                             std::chrono::seconds(30)));
        // What the view draws where the core has its markers, its rigid body
        // and the skeleton's hip, in two pictures half a second apart.
        QImage pictures[2];
        for (int shot = 0; shot < 2; ++shot) {
            if (shot == 1) {
                const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                RunUntil([&] { return std::chrono::steady_clock::now() >= later; }, std::chrono::seconds(5));
            }
            // A picture of a frame in which both are tracked and the view
            // shows what the core holds. The core's state is read just before
            // the view's last drawn frame is taken, and under load the
            // walker's hands and feet can move more than the probe's 3 px in
            // between: another frame is taken then.
            const C3DView& camera = view->Camera();
            int inView = 0, drawn = 0;
            std::optional<bool> bodyDrawn, hipDrawn;
            for (int attempt = 0; attempt < 50; ++attempt) {
                state = ReadCoreState(window);
                pictures[shot] = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
                inView = drawn = 0;
                for (const Eigen::Vector3f& marker : state.markerPositions) {
                    const std::optional<bool> near = DrawnNear(pictures[shot], camera, marker, 3);
                    inView += near.has_value();
                    drawn += near.value_or(false);
                }
                bodyDrawn = DrawnNear(pictures[shot], camera, state.bodyPosition, 3);
                hipDrawn = DrawnNear(pictures[shot], camera, state.hip, 3);
                if (bodyTracked() && skeletonSolved() && inView >= state.markers / 2 && drawn >= inView * 3 / 4 &&
                    bodyDrawn == std::optional<bool>(true) && hipDrawn == std::optional<bool>(true)) {
                    break;
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            const QImage& picture = pictures[shot];
            EXPECT_TRUE(picture.save(screenshots.filePath(QStringLiteral("calibrated-live-view-%1.png").arg(shot + 1))));
            EXPECT_GE(inView, state.markers / 2) << "the live markers lie in the view";
            EXPECT_GE(drawn, inView * 3 / 4) << drawn << " of " << inView << " markers in view are drawn";
            EXPECT_EQ(bodyDrawn, std::optional<bool>(true)) << "the rigid body's axes are drawn at its pivot";
            EXPECT_EQ(hipDrawn, std::optional<bool>(true)) << "the skeleton is drawn at its hip";
        }
        ASSERT_EQ(pictures[0].size(), pictures[1].size());
        int changed = 0;
        for (int y = 0; y < pictures[0].height(); ++y)
            for (int x = 0; x < pictures[0].width(); ++x) changed += pictures[0].pixel(x, y) != pictures[1].pixel(x, y);
        EXPECT_GT(changed, pictures[0].width() * pictures[0].height() / 1000)
            << "the scene moves between two pictures half a second apart";
    }
    EXPECT_TRUE(window.grab().save(screenshots.filePath(QStringLiteral("calibrated-main-window.png"))));

    // A take recorded now holds what was seen: markers, the rigid body and
    // the skeleton among its assets.
    core.TimeManager()->StartRecording();
    auto* take = dynamic_cast<cTake*>(core.TakeManager()->CurrentTake());
    ASSERT_NE(take, nullptr);
    const auto recordedFrames = [&] {
        core.LockFrameProcessing();
        const cTimelineFrameRange range = take->Timeline()->FrameRange();
        core.UnlockFrameProcessing();
        return range.IsEmpty() ? 0 : range.last - range.first + 1;
    };
    EXPECT_TRUE(RunUntil([&] { return recordedFrames() >= 100; }, std::chrono::seconds(60))) << recordedFrames();
    core.TimeManager()->GoLive();
    EXPECT_TRUE(take->HasMarkerData());
    ASSERT_EQ(core.TrackableEngine()->TrackableCount(), 1);
    EXPECT_EQ(take->RigidBodyIDs(), std::vector<std::int32_t>{core.TrackableEngine()->Trackable(0)->ID()});
    EXPECT_EQ(take->SkeletonCount(), 1);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.FrameWorker().IsRunning());
}

TEST(MainWindowEndToEnd, StartsCalibratedOnTheEmulatorsSceneWithItsAssetsTrackedAndMoving) {
    StartedRun run;
    run.demo = TarvexEmulator::MakeDemoEmulatorScene();
    run.project = QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("demo.qpj"));

    // What scripts/run.sh does: the emulator on a loopback subnet writing the
    // scene's project, and the program told to look there and to open it.
    UseTestPorts();
    const std::string subnet = TestSubnet(11);
    EmulatorProcess emulator({TarvexTest::TestPath("TARVEX_DEVICE_EMULATOR"), "--scene", subnet, "--rate", "100",
                              "--project", run.project.toStdString()});
    ASSERT_TRUE(emulator.Started());
    ASSERT_EQ(emulator.ReadLine(std::chrono::seconds(60)), "ready");
    ::setenv("TARVEX_NETWORK_ADAPTERS", ("emulator=" + subnet + ".10/255.255.255.0").c_str(), 1);

    ScriptedAsker asker;
    asker.answers.push_back({MessageBoxResult::kNo});  // the save question at the close, if any
    run.asker = &asker;
    QSettings profile(QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("e2e.ini")),
                      ZelProfile::Format());
    CStartupSeams seams;
    seams.asker = &asker;
    seams.profile = &profile;
    seams.onShown = CheckTheCalibratedStart;
    seams.runLoop = false;
    gRun = &run;
    EXPECT_EQ(RunTarvex(*qApp, {QStringLiteral("tarvex"), run.project}, seams), 0);
    gRun = nullptr;
    EXPECT_TRUE(emulator.Stop());
    ::setenv("TARVEX_NETWORK_ADAPTERS", "none", 1);
}

}  // namespace
