// A whole calibration done in the main window as a user does it: the device
// emulator's wand scene on a loopback subnet (cameras without calibration, a
// three-marker wand waved through the volume, then three markers on the
// floor), the Calibrate layout, "Start Wanding", "Calculate", "Apply Result"
// with the report's "Apply", and "Set Ground Plane", every button found by
// its text and clicked. The cameras and the floor are then compared with the
// scene's true rig. Each step's picture goes to the screenshots folder.

#include "tools/device_emulator/SceneCameras.h"
#include "tools/device_emulator/WandScene.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "calibration/cCalibrationModule.h"
#include "camera/CameraManager.h"
#include "tests/calibration/WandFixture.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/dialogs/CDialogPanes.h"
#include "ui/dialogs/TrackingSettingsCommands.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/modules/ModulePanes.h"
#include "ui/panes/CDevicePanes.h"
#include "ui/panes/CProjectPanes.h"
#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/CZelTabView.h"
#include "ui/widgets/ZelProfile.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TarvexTest;
namespace E = TarvexEmulator;
namespace S = SyntheticScene;

const MainFrameTestEnvironment kEnvironment;
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// Runs the window's event loop until done() holds; false after the time-out.
bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
    }
    return done();
}

// The visible push or tool button of the window (or of a dialog) with that
// text; null when there is none.
QAbstractButton* ButtonWithText(QWidget& top, const QString& text) {
    for (QAbstractButton* button : top.findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible()) return button;
    return nullptr;
}

void Click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

QString ScreenshotPath(const QString& name) {
    const QString folder = TestOutputDir() + QStringLiteral("/ui/calibration");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Answers the window's modal dialogs as a user would: the button of the
// script for the dialog's title is clicked once it shows, after its picture
// is taken. Dialogs without a script are cancelled and kept as unexpected.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::map<QString, QString> script) : mScript(std::move(script)) {
        QObject::connect(&mTimer, &QTimer::timeout, [this] { Answer(); });
        mTimer.start(50);
    }
    std::vector<QString> seen, unexpected;

private:
    void Answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        const QString title = modal->windowTitle();
        const auto entry = mScript.find(title);
        QAbstractButton* button = nullptr;
        if (entry != mScript.end()) {
            button = ButtonWithText(*modal, entry->second);
        } else {
            for (const QString& cancel : {QStringLiteral("Cancel"), QStringLiteral("&No"),
                                          QStringLiteral("No"), QStringLiteral("OK")})
                if (!button) button = ButtonWithText(*modal, cancel);
        }
        if (!button) return;  // not laid out yet
        seen.push_back(title);
        if (entry == mScript.end()) unexpected.push_back(title);
        modal->grab().save(
            ScreenshotPath(QStringLiteral("calibration-dialog-%1-%2")
                               .arg(seen.size())
                               .arg(title.toLower().replace(QLatin1Char(' '), QLatin1Char('-')))));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::map<QString, QString> mScript;
    QTimer mTimer;
};

// The applied cameras against the scene's: after the rigid alignment (no
// scale) of the camera centres that fits them best when `align`, else as they
// stand.
struct Deviation {
    double worstCentre_m = 0.0;
    double worstAngle_deg = 0.0;
};

Deviation CompareCameras(cAppCore& core, const S::Scene& scene, bool align) {
    const int n = static_cast<int>(scene.Cameras().size());
    Eigen::Matrix3Xd solved(3, n), truth(3, n);
    std::vector<Eigen::Matrix3d> solvedTurn(n), trueTurn(n);
    for (int i = 0; i < n; ++i) {
        const S::SyntheticCamera& sceneCamera = scene.Cameras()[i];
        core.LockDeviceList();
        TrackerCamera* camera = core.CameraBySerial(sceneCamera.Serial());
        const CameraCalibration c = camera ? camera->Calibration() : CameraCalibration{};
        core.UnlockDeviceList();
        const Core::CameraModel& model = sceneCamera.Model();
        for (int r = 0; r < 3; ++r) {
            solved(r, i) = c.position[r];
            truth(r, i) = model.position[r];
            for (int k = 0; k < 3; ++k) {
                solvedTurn[i](r, k) = c.orientation[r * 3 + k];
                trueTurn[i](r, k) = model.rotation[r * 3 + k];
            }
        }
    }
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d ms = Eigen::Vector3d::Zero(), mt = Eigen::Vector3d::Zero();
    if (align) {
        ms = solved.rowwise().mean();
        mt = truth.rowwise().mean();
        const Eigen::Matrix3d h = (solved.colwise() - ms) * (truth.colwise() - mt).transpose();
        Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
        d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1 : 1;
        rotation = svd.matrixV() * d * svd.matrixU().transpose();
    }
    Deviation dev;
    for (int i = 0; i < n; ++i) {
        const Eigen::Vector3d centre = rotation * (solved.col(i) - ms) + mt;
        dev.worstCentre_m = std::max(dev.worstCentre_m, (centre - truth.col(i)).norm());
        const double angle =
            Eigen::AngleAxisd((rotation * solvedTurn[i]).transpose() * trueTurn[i]).angle();
        dev.worstAngle_deg = std::max(dev.worstAngle_deg, angle * kDegrees);
    }
    return dev;
}

TEST(CalibrationEndToEnd, TheWindowCalibratesTheWandSceneAndSetsItsGroundPlane) {
    // Fewer cameras at a lower rate than the emulator's own wand scene, so
    // that the program keeps up under the sanitizers on a small machine.
    E::WandSceneOptions sceneOptions;
    sceneOptions.cameras = 6;
    sceneOptions.frameRate_hz = 50.0;
    sceneOptions.wandSeconds = 24.0;
    sceneOptions.floorSeconds = 12.0;
    const E::WandScene wand = E::MakeWandScene(sceneOptions);

    UseTestPorts();
    const std::string subnet = TestSubnet(17);
    E::SceneCameraRigOptions rigOptions;
    rigOptions.subnet = subnet;
    rigOptions.maxStreamRate = static_cast<int>(sceneOptions.frameRate_hz);
    E::SceneCameraRig rig(wand.scene, rigOptions);
    ASSERT_TRUE(rig.Start());
    const auto rigStart = std::chrono::steady_clock::now();
    const auto sceneFrame = [&] {
        return static_cast<int>(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - rigStart).count() *
            sceneOptions.frameRate_hz);
    };
    ::setenv("TARVEX_NETWORK_ADAPTERS", ("emulator=" + subnet + ".10/255.255.255.0").c_str(), 1);

    // The panes and module windows the program gives its main window.
    CDevicePanes::Register();
    CProjectPanes::Register();
    TrackingSettingsCommands::Register();
    CDialogPanes::Register();
    RegisterModulePanes();
    CameraLibrary::CameraManager::Instance();
    CZelStyle::Install(*qApp);
    QSettings profile(QDir(QString::fromStdString(kEnvironment.Path()))
                          .filePath(QStringLiteral("calibration.ini")),
                      ZelProfile::Format());
    CMainFrameSeams seams;
    seams.profile = &profile;  // the real dialogs, answered below
    auto window = std::make_unique<CMainFrame>(seams);
    window->resize(1600, 1000);
    window->show();
    cAppCore& core = window->Core();
    // The wand's type is asked when wanding first starts; applying the result
    // offers to save the wanding's frames, setting the ground plane to save
    // the calibration.
    ModalAnswerer answerer(std::map<QString, QString>{
        {QStringLiteral("Calibration Wand Selection"), QStringLiteral("Large (500mm)")},
        {QStringLiteral("Calibration Result Report"), QStringLiteral("&Apply")},
        {QStringLiteral("Save Calibration Wanding Timeline"), QStringLiteral("Cancel")},
        {QStringLiteral("Save Calibration Result"), QStringLiteral("Cancel")}});
    const auto started = std::chrono::steady_clock::now();
    const auto step = [&](const char* name) {
        std::printf(
            "%5.1f s: %s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            name);
    };

    // The user's steps; a failed one ends them, and the window and cameras
    // are closed after them in any case.
    [&] {
        const auto cameraCount = [&] {
            core.LockDeviceList();
            const int count = core.CameraCount();
            core.UnlockDeviceList();
            return count;
        };
        ASSERT_TRUE(RunUntil([&] { return cameraCount() == sceneOptions.cameras; },
                             std::chrono::seconds(120)))
            << cameraCount() << " cameras";
        SyncGroup* group = core.CameraGroupAt(0);
        ASSERT_NE(group, nullptr);
        step("cameras settled");

        // The Calibrate layout shows the calibration pane.
        Click(ButtonWithText(*window, QStringLiteral("Calibrate")));
        QDockWidget* pane = nullptr;
        for (QDockWidget* dock : window->findChildren<QDockWidget*>())
            if (dock->windowTitle() == QLatin1String("Camera Calibration")) pane = dock;
        ASSERT_NE(pane, nullptr);
        QAbstractButton* startWanding = nullptr;
        ASSERT_TRUE(RunUntil(
            [&] { return (startWanding = ButtonWithText(*pane, QStringLiteral("Start Wanding"))); },
            std::chrono::seconds(30)))
            << (window->grab().save(ScreenshotPath(QStringLiteral("calibration-1-layout"))),
                "no Start Wanding button");
        auto* module = dynamic_cast<cModuleVexoCalibration*>(
            core.ModuleByID(cModuleVexoCalibration::kModuleType));
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(window->grab().save(ScreenshotPath(QStringLiteral("calibration-1-layout"))));

        // The user starts wanding before the wand comes in.
        ASSERT_TRUE(
            RunUntil([&] { return !wand.ShowsWand(sceneFrame()); }, std::chrono::seconds(60)));
        step("wanding starts");
        Click(startWanding);
        ASSERT_NE(module->Holder().engine, nullptr)
            << answerer.seen.size() << " dialogs, unexpected " << answerer.unexpected.size();
        const int waveStart = wand.NextWaveStart(sceneFrame());
        QAbstractButton* calculate = ButtonWithText(*pane, QStringLiteral("Calculate"));
        ASSERT_NE(calculate, nullptr);
        EXPECT_FALSE(calculate->isEnabled());
        ASSERT_TRUE(RunUntil([&] { return sceneFrame() >= waveStart + wand.wandFrames / 2; },
                             std::chrono::seconds(120)));
        EXPECT_TRUE(window->grab().save(ScreenshotPath(QStringLiteral("calibration-2-wanding"))));
        const auto wandingReport = [&] {
            cWandCalibrationEngine& engine = *module->Holder().engine;
            std::string text = std::to_string(engine.FrameGroupsReceived()) + " frame groups, " +
                               std::to_string(engine.AcceptedFrameGroups()) + " accepted; state " +
                               std::to_string(engine.State()) + " (" +
                               cWandCalibrationEngine::ErrorText(engine.Error()) +
                               "), valid samples";
            for (int i = 0; i < engine.CameraCount(); ++i) {
                int valid = 0;
                for (const auto& sample : engine.Camera(i).raw) valid += sample->valid ? 1 : 0;
                text += " " + std::to_string(valid);
            }
            return text;
        };
        // The wand goes on through the volume until the samples suffice for a
        // quality (on a loaded machine frame groups come without some cameras
        // and are not used); wanding pauses while the floor markers lie there.
        ASSERT_TRUE(RunUntil(
            [&] { return sceneFrame() >= waveStart + wand.wandFrames && calculate->isEnabled(); },
            std::chrono::seconds(
                static_cast<int>(4 * (sceneOptions.wandSeconds + sceneOptions.floorSeconds)))))
            << "the samples suffice for no quality: " << wandingReport();
        ASSERT_TRUE(
            RunUntil([&] { return !wand.ShowsWand(sceneFrame()); }, std::chrono::seconds(120)));
        Click(startWanding);
        // The panel enables "Calculate" again at its next refresh.
        ASSERT_TRUE(RunUntil([&] { return calculate->isEnabled(); }, std::chrono::seconds(10)))
            << wandingReport();
        std::printf("wanding: %s\n", wandingReport().c_str());
        step("solving");
        // The solver's stall periods counted in its own passes, not in seconds
        // that a loaded machine stretches.
        module->Holder().engine->solverClock =
            WandFixture::StepClock(WandFixture::kSolverClockStep);
        Click(calculate);
        const auto publishedState = [&] {
            cWandCalibrationEngine& engine = *module->Holder().engine;
            engine.DisplayLock().Lock();
            const int state = engine.Display().state;
            engine.DisplayLock().Unlock();
            return state;
        };
        ASSERT_TRUE(RunUntil([&] { return publishedState() >= kStateGlobalFinal; },
                             std::chrono::seconds(600)))
            << cWandCalibrationEngine::StateName(module->Holder().engine->State());
        EXPECT_TRUE(window->grab().save(ScreenshotPath(QStringLiteral("calibration-3-solved"))));
        step("solved");

        // Apply Result: the report, and its Apply.
        Click(ButtonWithText(*pane, QStringLiteral("Apply Result")));
        step("applied");
        // (The wand's type is asked only while none is stored.)
        EXPECT_NE(std::find(answerer.seen.begin(), answerer.seen.end(),
                            QStringLiteral("Calibration Result Report")),
                  answerer.seen.end());
        EXPECT_EQ(module->Holder().engine, nullptr);
        const Deviation applied = CompareCameras(core, *wand.scene, true);
        std::printf("applied: centres within %.2f mm, orientations within %.4f deg\n",
                    applied.worstCentre_m * 1000, applied.worstAngle_deg);
        EXPECT_LT(applied.worstCentre_m, 0.005);
        EXPECT_LT(applied.worstAngle_deg, 0.2);
        EXPECT_TRUE(group->HasReconstruction());

        // The ground-plane tab is in front; the floor markers come.
        QAbstractButton* setGroundPlane = nullptr;
        ASSERT_TRUE(RunUntil(
            [&] {
                return (setGroundPlane = ButtonWithText(*pane, QStringLiteral("Set Ground Plane")));
            },
            std::chrono::seconds(10)));
        ASSERT_TRUE(RunUntil(
            [&] { return !wand.ShowsWand(sceneFrame() - 50) && group->Markers().size() == 3; },
            std::chrono::seconds(120)))
            << group->Markers().size() << " markers";
        EXPECT_TRUE(window->grab().save(ScreenshotPath(QStringLiteral("calibration-4-floor"))));
        step("floor markers");
        Click(setGroundPlane);
        EXPECT_NE(std::find(answerer.seen.begin(), answerer.seen.end(), QStringLiteral("Save Calibration Result")),
                  answerer.seen.end());
        EXPECT_TRUE(answerer.unexpected.empty())
            << (answerer.unexpected.empty() ? "" : answerer.unexpected.front().toStdString());

        const Deviation grounded = CompareCameras(core, *wand.scene, false);
        std::printf("grounded: centres within %.2f mm, orientations within %.4f deg\n",
                    grounded.worstCentre_m * 1000, grounded.worstAngle_deg);
        EXPECT_LT(grounded.worstCentre_m, 0.005);
        EXPECT_LT(grounded.worstAngle_deg, 0.2);
        // The floor markers where they lie (their centres above the floor).
        std::vector<TrackableFrameMarker> floor;
        ASSERT_TRUE(RunUntil([&] { return (floor = group->Markers()).size() == 3; },
                             std::chrono::seconds(30)));
        for (const Eigen::Vector3d& truth : wand.floorMarkers) {
            double nearest = 1e9;
            for (const TrackableFrameMarker& m : floor)
                nearest = std::min(nearest, (Eigen::Vector3d(m.x, m.y, m.z) - truth).norm());
            std::printf("floor marker at %.3f, %.3f, %.3f found within %.2f mm\n", truth.x(),
                        truth.y(), truth.z(), nearest * 1000);
            EXPECT_LT(nearest, 0.005);
        }
        EXPECT_TRUE(
            window->grab().save(ScreenshotPath(QStringLiteral("calibration-5-ground-plane"))));
    }();

    EXPECT_TRUE(window->close());
    window.reset();
    if (CameraLibrary::CameraManager* cameras = CameraLibrary::CameraManager::ExistingInstance()) {
        cameras->Shutdown();
        delete cameras;
    }
    rig.Kill();
    ::setenv("TARVEX_NETWORK_ADAPTERS", "none", 1);
}

}  // namespace
