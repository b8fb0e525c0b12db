// The camera view with eight emulated cameras that film a scene of still
// markers on a loopback subnet of the test's own: "Block Visible Markers"
// from the view's command reaches every emulated camera as a blocking mask,
// and the markers it blocked disappear from the cameras' frames; "Clear
// Blocking" brings them back; the rectangle tool masks one camera. The
// view's picture goes to the screenshots folder.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/modules/cModuleSync.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "app/takes/cTimeline.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "tests/app/EmulatedSceneCameras.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/view/CameraViewPoints.h"
#include "tests/ui/view/ViewTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"
#include "ui/view/CCubeView.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

constexpr int kCameras = 8;
constexpr int kObjectVideo = 2;

// Eight cameras on a ring 4 m around (0, 1, 0), 2 m up, and three markers
// that stand still near its centre (a moving marker would leave the blocks
// it was seen on).
std::shared_ptr<S::Scene> StillMarkerScene() {
    auto scene = std::make_shared<S::Scene>(45, 100.0);
    scene->AddCameraRing(kCameras, 4.0, 2.0, {0, 1, 0}, 1000,
                         E::EmulatedCameraIntrinsics(S::LensModel::Division),
                         E::EmulatedCameraIntrinsics(S::LensModel::Polynomial));
    for (const Eigen::Vector3d& centre :
         {Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(0.3, 1.2, 0.1), Eigen::Vector3d(-0.25, 0.9, -0.2)}) {
        S::MarkerTrack track;
        track.centre = centre;
        scene->AddMarker(track);
    }
    return scene;
}

class CameraViewsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        TarvexTest::UseTestPorts();
        scene = StillMarkerScene();
        const std::string subnet = TarvexTest::TestSubnet(45);
        CameraLibrary::SetNetworkAdapterSource([subnet] {
            return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
        });
        E::SceneCameraRigOptions options;
        options.subnet = subnet;
        rig = std::make_unique<E::SceneCameraRig>(scene, options);
        ASSERT_TRUE(rig->Start());
        ethernet = CameraLibrary::InputManagerEthernet::Instance();
        cameras = std::make_unique<CameraLibrary::CameraManager>(
            std::vector<CameraLibrary::InputManager*>{ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        core = std::make_unique<cAppCore>();
        TarvexTest::UseSceneCameras(*core, *scene);
        if (HasFatalFailure()) return;
        core->StartAllDevices();
        view = std::make_unique<CCubeView>(*core);
        view->resize(960, 480);
        view->show();
    }
    void TearDown() override {
        view.reset();
        core.reset();
        if (rig) rig->Kill();
        cameras.reset();
        CameraLibrary::InputManagerEthernet::Destroy();
        CameraLibrary::SetNetworkAdapterSource({});
    }

    // What the main window's tick does for the camera views: the frames go
    // through the core, the views' images and masks follow, the view paints.
    void Tick() {
        // Every frame group waiting (drawing eight cells takes a while under
        // the sanitizers: one group per tick would fall behind the cameras).
        for (int i = 0; i < 1000 && core->ProcessPendingFrames(true, true); ++i) {
        }
        core->RefreshCameraViewBitmaps();
        view->Render();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    bool TickUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            Tick();
            if (done()) return true;
        }
        return done();
    }

    TrackerCamera& Camera(int i) {
        TrackerCamera* camera = core->CameraBySerial(rig->Serial(i));
        EXPECT_NE(camera, nullptr) << "camera " << i << " left the core";
        return camera ? *camera : *core->CameraAt(0);
    }
    // Objects in camera i's latest frame, -1 without a frame or camera.
    int Objects(int i) {
        if (core->CameraBySerial(rig->Serial(i)) == nullptr) return -2;
        CameraLibrary::Frame* frame = Camera(i).AcquireLatestFrame();
        if (frame == nullptr) return -1;
        const int count = frame->ObjectCount();
        frame->Release();
        return count;
    }
    std::string FrameText(int i) {
        CameraLibrary::Frame* frame = Camera(i).AcquireLatestFrame();
        if (frame == nullptr) return "none";
        const std::string text = "type " + std::to_string(frame->FrameType()) + " id " + std::to_string(frame->FrameID());
        frame->Release();
        return text;
    }
    // The view's point of pixel (x, y) of camera i's image (832 x 832).
    QPoint At(int i, double x, double y) { return ViewTest::CameraImagePoint(*core, *view, Camera(i), x, y); }
    void Send(QEvent::Type type, Qt::MouseButton button, QPoint at) {
        QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    bool Every(const std::function<bool(int)>& holds) {
        for (int i = 0; i < kCameras; ++i)
            if (!holds(i)) return false;
        return true;
    }
    std::string Counts() {
        std::string text;
        for (int i = 0; i < kCameras; ++i)
            text += std::to_string(Objects(i)) + " objects, " + std::to_string(rig->Emulator(i).MaskedPixelCount()) +
                    " masked pixels, " + std::to_string(rig->Emulator(i).CountCommands(16)) + " mask commands, " +
                    (Camera(i).IsBlockingVisibleMarkers() ? "blocking" : "idle") + ", video " +
                    std::to_string(Camera(i).Device()->VideoType()) + ", emulator video " +
                    std::to_string(rig->Emulator(i).VideoCode()) + " sent " + std::to_string(rig->Emulator(i).FramesSent()) +
                    " frame " + FrameText(i) + "; ";
        return text;
    }

    ViewTest::UserFolders folders;
    std::shared_ptr<S::Scene> scene;
    std::unique_ptr<E::SceneCameraRig> rig;
    CameraLibrary::InputManagerEthernet* ethernet = nullptr;
    std::unique_ptr<CameraLibrary::CameraManager> cameras;
    std::unique_ptr<cAppCore> core;
    std::unique_ptr<CCubeView> view;
};

TEST_F(CameraViewsEndToEnd, BlockVisibleMarkersMasksTheEmulatedCamerasAndClearBlockingFreesThem) {
    const int markers = static_cast<int>(scene->Markers().size());
    ASSERT_TRUE(TickUntil([&] { return Every([&](int i) { return Objects(i) == markers; }); })) << Counts();

    ASSERT_TRUE(view->HandleViewportCommand(300));  // "Block Visible Markers"
    EXPECT_TRUE(Every([&](int i) { return Camera(i).IsBlockingVisibleMarkers(); }));
    // After more than a second and 50 frames each camera loads what it saw
    // into the device; the GUI tick reloads the mask image and puts the
    // object video back.
    ASSERT_TRUE(TickUntil([&] {
        return Every([&](int i) {
            return !Camera(i).IsBlockingVisibleMarkers() && rig->Emulator(i).MaskedPixelCount() > 0 &&
                   Camera(i).Device()->VideoType() == kObjectVideo && Objects(i) == 0;
        });
    })) << Counts();

    const int frame = rig->Emulator(0).FramesSent();
    for (int i = 0; i < kCameras; ++i) {
        E::DeviceEmulator& device = rig->Emulator(i);
        // The device blocks each spot of the scene it sees, and has left
        // spots out of the frames it sent.
        const std::vector<E::Blob> spots = E::SceneBlobs(*scene, i, frame);
        ASSERT_EQ(static_cast<int>(spots.size()), markers) << "camera " << i;
        for (const E::Blob& spot : spots) {
            EXPECT_TRUE(device.IsMaskBlocked(static_cast<int>(spot.x), static_cast<int>(spot.y)))
                << "camera " << i << " spot at " << spot.x << ", " << spot.y;
            // The view's mask image shows the same blocks (one per pixel on
            // these cameras).
            EXPECT_NE(Camera(i).MaskImage()->At(static_cast<int>(spot.x), static_cast<int>(spot.y)), 0)
                << "camera " << i;
        }
        EXPECT_GT(device.MaskedSpots(), 0) << "camera " << i;
        // A mask, not the whole picture: a pixel far from the spots is free.
        EXPECT_FALSE(device.IsMaskBlocked(2, 2)) << "camera " << i;
    }

    QDir().mkpath(TarvexTest::TestOutputDir());
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_TRUE(view->grabFramebuffer().save(TarvexTest::TestOutputDir() + QStringLiteral("/camera-views-blocked.png")));

    ASSERT_TRUE(view->HandleViewportCommand(301));  // "Clear Blocking"
    EXPECT_TRUE(TickUntil([&] {
        return Every([&](int i) { return rig->Emulator(i).MaskedPixelCount() == 0 && Objects(i) == markers; });
    })) << Counts();
    EXPECT_TRUE(Every([&](int i) { return Camera(i).MaskImage()->At(416, 416) == 0; }));

    // The rectangle tool, dragged with the mouse over the first camera's
    // spots, masks that camera alone.
    core->ApplicationSettings().CameraViewLeftButton = 3;
    view->SetMaskTool(CCubeViewControl::kRectangle);
    const std::vector<E::Blob> spots = E::SceneBlobs(*scene, 0, rig->Emulator(0).FramesSent());
    float left = 832, top = 832, right = 0, bottom = 0;
    for (const E::Blob& spot : spots) {
        left = std::min(left, spot.x - 20), top = std::min(top, spot.y - 20);
        right = std::max(right, spot.x + 20), bottom = std::max(bottom, spot.y + 20);
    }
    const QPoint from = At(0, left, top), to = At(0, right, bottom);
    // The shape starts with the first move after the press.
    for (auto [type, button, at] : {std::tuple{QEvent::MouseMove, Qt::NoButton, from},
                                    std::tuple{QEvent::MouseButtonPress, Qt::LeftButton, from},
                                    std::tuple{QEvent::MouseMove, Qt::NoButton, from},
                                    std::tuple{QEvent::MouseMove, Qt::NoButton, to},
                                    std::tuple{QEvent::MouseButtonRelease, Qt::LeftButton, to}}) {
        Send(type, button, at);
        view->grabFramebuffer();
    }
    EXPECT_TRUE(TickUntil([&] { return rig->Emulator(0).MaskedPixelCount() > 0 && Objects(0) == 0; })) << Counts();
    for (const E::Blob& spot : spots)
        EXPECT_TRUE(rig->Emulator(0).IsMaskBlocked(static_cast<int>(spot.x), static_cast<int>(spot.y)));
    for (int i = 1; i < kCameras; ++i) {
        EXPECT_EQ(rig->Emulator(i).MaskedPixelCount(), 0) << "camera " << i;
        EXPECT_EQ(Objects(i), markers) << "camera " << i;
    }
}

// A take recorded with the cameras in the video type they start in (the
// precision objects of these cameras, recorded as the cameras' own packets)
// plays back into the views: in edit mode the take's cameras show the frames
// recorded, each marker a spot at its place in the picture.
TEST_F(CameraViewsEndToEnd, APlayedTakeShowsItsRecordedFramesInTheCameraViews) {
    const int markers = static_cast<int>(scene->Markers().size());
    for (int i = 0; i < kCameras; ++i) Camera(i).Device()->SetVideoType(CameraLibrary::kFramePrecision);
    ASSERT_TRUE(TickUntil([&] {
        return Every([&](int i) {
            return Camera(i).Device()->VideoType() == CameraLibrary::kFramePrecision &&
                   Camera(i).Device()->IsCommandQueueEmpty() && Objects(i) == markers;
        });
    })) << Counts();

    MoCapCore::TimeManager& time = *core->TimeManager();
    time.StartRecording();
    MoCapCore::Take* take = core->TakeManager()->CurrentTake();
    ASSERT_NE(take, nullptr);
    ASSERT_TRUE(TickUntil([&] { return take->Timeline()->FrameCount() >= 40; }));
    time.GoLive();
    time.Pause(false);
    ASSERT_EQ(time.GetMode(), MoCapCore::TimeManager::kModePaused);
    ASSERT_EQ(core->CameraCount(), kCameras) << "the take's cameras";
    // A frame group that held every camera (a loaded machine sends some out
    // without one).
    const cTimelineTrack& track = *take->Timeline()->TrackAt(0);
    int shown = -1;
    for (int i = 5; i < track.FrameCount() && shown < 0; ++i)
        if (track.FrameAtIndex(i)->Count() == kCameras) shown = track.FrameRange().first + i;
    ASSERT_GE(shown, 0);
    time.SetCurrentFrame(shown, false);
    EXPECT_TRUE(TickUntil([&] { return Every([&](int i) { return Objects(i) == markers; }); })) << Counts();

    // A spot is lit pixels within a few pixels of where the camera saw the
    // marker; the picture between the spots is dark.
    const QImage picture = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ViewTest::SaveScreenshot(picture, QStringLiteral("camera-views-playback"));
    const double ratio = view->devicePixelRatioF();
    auto lit = [&](QPoint at) {
        int count = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (!picture.rect().contains(p)) continue;
                const QRgb c = picture.pixel(p);
                count += std::max({qRed(c), qGreen(c), qBlue(c)}) > 120;
            }
        return count;
    };
    for (int i = 0; i < kCameras; ++i) {
        for (const E::Blob& spot : E::SceneBlobs(*scene, i, 0))
            EXPECT_GT(lit(At(i, spot.x, spot.y) * ratio), 0) << "camera " << i << " spot at " << spot.x << ", " << spot.y;
        EXPECT_EQ(lit(At(i, 30, 30) * ratio), 0) << "camera " << i;
    }

    // Playing on, the cameras keep showing the take's frames.
    time.PlayForward();
    const int before = time.CurrentFrame();
    EXPECT_TRUE(TickUntil([&] {
        return time.CurrentFrame() != before && Every([&](int i) { return Objects(i) == markers; });
    })) << Counts();
    time.Pause(false);
    time.GoLive();
}

// "Frame Delivery Overlay" on one camera charts its group's recent frame
// deliveries in that camera's cell (the time axis's 0 ms tick at 0.8 of the
// image's width and height), its own deliveries in orange; another camera's
// cell shows no chart.
TEST_F(CameraViewsEndToEnd, FrameDeliveryOverlayChartsTheGroupsDeliveriesInThatCameraOnly) {
    SyncGroup* group = Camera(0).Group();
    ASSERT_NE(group, nullptr);
    std::vector<CameraLibrary::FrameDelivery> log;
    // The camera learns its place in the chain (the number the manager gave
    // its device) after its first 50 frames.
    ASSERT_TRUE(TickUntil([&] {
        group->FrameDeliveryLog(log);
        return log.size() >= 2 * kCameras && Every([&](int i) { return Objects(i) >= 0; }) &&
               Camera(0).SyncIndex() >= 1;
    })) << Counts() << " sync index " << Camera(0).SyncIndex();
    auto picture = [&] {
        Tick();
        return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    };
    const double ratio = view->devicePixelRatioF();
    // The grey of the axis within two pixels of the 0 ms tick.
    auto tick = [&](const QImage& image, int i) {
        const QPoint at = At(i, 0.8 * 832, 0.8 * 832) * ratio;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QRgb c = image.pixel(at + QPoint(dx, dy));
                if (std::abs(qRed(c) - 178) <= 30 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) return true;
            }
        return false;
    };
    EXPECT_FALSE(tick(picture(), 0));

    Camera(0).SetFrameDeliveryOverlay(true);
    const QImage on = picture();
    ViewTest::SaveScreenshot(on, QStringLiteral("camera-views-frame-delivery"));
    EXPECT_TRUE(tick(on, 0));
    EXPECT_FALSE(tick(on, 1));

    // The camera's own deliveries are the orange circles among the white:
    // with the camera selected and fitted, its cell fills the view and the
    // circles are large enough not to vanish under the lines that join them.
    for (int i = 0; i < core->CameraCount(); ++i)
        if (core->CameraAt(i) == &Camera(0)) core->SelectCamera(i, true);
    view->Control().FitView();
    Tick();
    auto orange = [&](const QImage& image, int i) {
        const QPoint from = At(i, 0, 0) * ratio, to = At(i, 832, 832) * ratio;
        int count = 0;
        for (int y = std::max(0, from.y()); y < std::min(image.height(), to.y()); ++y)
            for (int x = std::max(0, from.x()); x < std::min(image.width(), to.x()); ++x) {
                const QRgb c = image.pixel(x, y);
                count += qRed(c) > 230 && std::abs(qGreen(c) - 153) < 25 && qBlue(c) < 40;
            }
        return count;
    };
    std::string indices;
    group->FrameDeliveryLog(log);
    for (const CameraLibrary::FrameDelivery& record : log) indices += std::to_string(record.syncIndex) + " ";
    const QImage fitted = picture();
    ViewTest::SaveScreenshot(fitted, QStringLiteral("camera-views-frame-delivery-own"));
    EXPECT_GT(orange(fitted, 0), 0) << "camera 0 at sync index " << Camera(0).SyncIndex() << ", records " << indices;
}

}  // namespace
