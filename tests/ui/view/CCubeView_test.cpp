#include "ui/view/CCubeView.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/cBlockControlMask.h"
#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "tests/ui/view/ViewTestSupport.h"
#include "ui/dialogs/CContextMenu.h"
#include "ui/view/CDXViewPort.h"
#include "ui/view/CDXViewWnd.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSlider>
#include <QWidgetAction>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ViewTest::CoreFixture;
using ViewTest::ScriptedHost;

// A 640 x 480 camera without hardware with a mask of 8-pixel blocks.
class MaskCamera : public CameraLibrary::Camera {
public:
    explicit MaskCamera(int serial) {
        mSerial = serial;
        mRevision = 11;
        SetModelName();
        SetInitialized();
        SetMask(new CameraLibrary::cBlockControlMask(nullptr, 640, 480, 8));
    }
    ~MaskCamera() override { StopCommandThread(); }
    void SetModelName() override {
        mImageWidth = 640;
        mImageHeight = 480;
        Set(0, 0, 639, 479);
        mImagerWindow.Set(0, 0, 639, 479);
    }
    const std::vector<unsigned char>& BuiltInFPGAImage() override { return mImage; }
    bool IsEthernet() override { return true; }

private:
    std::vector<unsigned char> mImage{1, 2, 3};
};

// A camera view and a 3-D view (core profile) side by side in one window,
// as the main window's viewports hold them.
class CubeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1000, 300);
        ASSERT_TRUE(engine->Create(&window));
        view3d.setParent(&window);
        view3d.setGeometry(0, 0, 400, 300);
        cube.setParent(&window);
        cube.setGeometry(400, 0, 600, 300);
        cube.Control().SetClock([this] { return now; });
        cube.showMenu = [this](QMenu* menu, QPoint) { shown = menu; };
        window.show();
    }
    void TearDown() override {
        cube.setParent(nullptr);
        view3d.setParent(nullptr);
    }

    TrackerCamera* AddCamera(int serial, int syncIndex) {
        auto* camera = new TrackerCamera(core, new MaskCamera(serial));
        core.AddCamera(camera, true);
        camera->SetSyncIndex(syncIndex);
        core.UpdateMaxCameraResolution();
        return camera;
    }
    void Send(QEvent::Type type, Qt::MouseButton button, QPoint at) { Send(cube, type, button, at); }
    static void Send(CCubeView& view, QEvent::Type type, Qt::MouseButton button, QPoint at) {
        QMouseEvent event(type, QPointF(at), QPointF(view.mapToGlobal(at)), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
    void Click(Qt::MouseButton button, QPoint at) { Click(cube, button, at); }
    void Click(CCubeView& view, Qt::MouseButton button, QPoint at) {
        Send(view, QEvent::MouseMove, Qt::NoButton, at);
        Send(view, QEvent::MouseButtonPress, button, at);
        now += 0.1;
        Send(view, QEvent::MouseButtonRelease, button, at);
    }
    // A widget point of camera pixel (x, y) in display slot n.
    QPoint At(int n, double x, double y) { return At(cube, n, x, y); }
    QPoint At(CCubeView& view, int n, double x, double y) {
        CCubeViewControl& control = view.Control();
        cCameraViewGrid probe = control.Grid();  // its layout size stays from its last dirty layout
        core.LoadCameraGrid(probe, control.Width(), control.Height(), control.PanX(), control.PanY(), control.Zoom());
        double l, t, r, b;
        probe.CellRect(n, l, t, r, b);
        const double s = probe.ImageFitScale(640, 480);
        const double ratio = view.devicePixelRatioF();
        return QPoint(static_cast<int>((l + probe.zoom * ((probe.ImageWidth() - 640 * s) / 2 + x * s)) / ratio),
                      static_cast<int>((t + probe.zoom * ((probe.ImageHeight() - 480 * s) / 2 + y * s)) / ratio));
    }

    CoreFixture fixture;
    cAppCore& core = *fixture.core;
    ScriptedHost host;
    CDXApp app;
    QWidget window;
    std::unique_ptr<CDXEngine> engine = std::make_unique<CDXEngine>();
    CDXViewWnd view3d{core, host.Host()};
    CCubeView cube{core};
    QMenu* shown = nullptr;
    double now = 5.0;
};

// Both kinds of context in one window: the 3-D view keeps its core profile,
// the camera view gets a compatibility context and draws the cameras.
TEST_F(CubeViewTest, LivesBesideACoreProfileViewAndDrawsTheCameraGrid) {
    for (int i = 0; i < 3; ++i) AddCamera(200 + i, i + 1);
    cube.SetViewType(CCubeViewControl::kCameraGridViewType);
    EXPECT_TRUE(cube.isVisible());
    view3d.grabFramebuffer();
    EXPECT_TRUE(view3d.BindView());
    const QImage picture = cube.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(cube.CanDraw());
    EXPECT_NE(cube.context()->format().profile(), QSurfaceFormat::CoreProfile);
    EXPECT_EQ(view3d.context()->format().profile(), QSurfaceFormat::CoreProfile);
    EXPECT_TRUE(cube.context()->shareGroup() == view3d.context()->shareGroup());
    ViewTest::SaveScreenshot(window.grab().toImage(), QStringLiteral("camera-view-beside-3d-view"));
    ViewTest::SaveScreenshot(picture, QStringLiteral("camera-view"));
    // The cameras do not fit at zoom 1: fit mode, all three cells in the view.
    EXPECT_TRUE(cube.Control().FitMode());
    for (int n = 0; n < 3; ++n) {
        const QPoint p = At(n, 320, 240);
        ASSERT_TRUE(picture.rect().contains(p * cube.devicePixelRatioF())) << n;
        EXPECT_EQ(qGray(picture.pixel(p * cube.devicePixelRatioF())), 0) << n;  // no frame: black
    }
    EXPECT_EQ(picture.pixel(2, 2), qRgb(60, 60, 60));

    // Any other view type hides it.
    cube.SetViewType(0);
    EXPECT_FALSE(cube.isVisible());
}

TEST_F(CubeViewTest, ClicksSelectAndTheRightButtonOpensTheCamerasMenu) {
    for (int i = 0; i < 2; ++i) AddCamera(300 + i, i + 1);
    cube.SetViewType(CCubeViewControl::kCameraGridViewType);
    cube.grabFramebuffer();
    Click(Qt::LeftButton, At(1, 100, 100));
    cube.grabFramebuffer();  // the click is handled with the next frame
    EXPECT_TRUE(core.IsCameraSelected(1));
    EXPECT_EQ(shown, nullptr);

    Click(Qt::RightButton, At(0, 200, 200));
    cube.grabFramebuffer();
    EXPECT_TRUE(core.IsCameraSelected(0));
    EXPECT_FALSE(core.IsCameraSelected(1));
    ASSERT_NE(shown, nullptr);
    QStringList items;
    for (QAction* action : shown->actions()) items << action->text();
    EXPECT_TRUE(items.contains(QStringLiteral("Clear Blocking")));
    EXPECT_TRUE(items.contains(QStringLiteral("Block Visible Markers")));

    // A press held too long is no click.
    shown = nullptr;
    Send(QEvent::MouseButtonPress, Qt::RightButton, At(1, 200, 200));
    now += 0.3;
    Send(QEvent::MouseButtonRelease, Qt::RightButton, At(1, 200, 200));
    cube.grabFramebuffer();
    EXPECT_EQ(shown, nullptr);
    EXPECT_TRUE(core.IsCameraSelected(0));
}

// "Lens Inspection" holds the lens visual's check item and its level slider
// (10 to 190), which works only while the lens visual is on.
TEST_F(CubeViewTest, TheLensLevelSliderIsUsableWhileTheLensVisualIsOn) {
    AddCamera(350, 1);
    cube.SetViewType(CCubeViewControl::kCameraGridViewType);
    cube.grabFramebuffer();
    Click(Qt::RightButton, At(0, 200, 200));
    cube.grabFramebuffer();
    ASSERT_NE(shown, nullptr);
    QMenu* lens = nullptr;
    for (QAction* action : shown->actions())
        if (action->text() == QStringLiteral("Lens Inspection")) lens = action->menu();
    ASSERT_NE(lens, nullptr);
    QAction* visual = lens->actions().value(0);
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->text(), QStringLiteral("Lens Visual"));
    // The slider item's widget (not parented before the menu shows it).
    auto slider = [](QMenu* menu) -> QSlider* {
        auto* item = menu->findChild<QWidgetAction*>(QStringLiteral("slider42097"));
        return item ? qobject_cast<QSlider*>(item->defaultWidget()) : nullptr;
    }(lens);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), 10);
    EXPECT_EQ(slider->maximum(), 190);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_FALSE(slider->isEnabled());

    visual->trigger();
    EXPECT_TRUE(core.LensVisualEnabled());
    EXPECT_TRUE(slider->isEnabled());
    slider->setValue(150);
    EXPECT_EQ(core.LensVisualLevel(), 150);
    visual->trigger();
    EXPECT_FALSE(core.LensVisualEnabled());
    EXPECT_FALSE(slider->isEnabled());

    // The next menu starts at the level set.
    shown = nullptr;
    now += 1;
    Click(Qt::RightButton, At(0, 200, 200));
    cube.grabFramebuffer();
    ASSERT_NE(shown, nullptr);
    auto* again = shown->findChild<QWidgetAction*>(QStringLiteral("slider42097"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qobject_cast<QSlider*>(again->defaultWidget())->value(), 150);
}

// The brush paints the camera's mask through the widget's mouse events, and
// "Clear Blocking" clears it.
TEST_F(CubeViewTest, BrushPaintsTheMaskAndClearBlockingClearsIt) {
    TrackerCamera* camera = AddCamera(400, 1);
    core.ApplicationSettings().CameraViewLeftButton = 3;
    cube.SetViewType(CCubeViewControl::kCameraGridViewType);
    cube.grabFramebuffer();
    cube.SetMaskTool(CCubeViewControl::kBrush);
    const QPoint from = At(0, 100, 100), to = At(0, 300, 100);
    Send(QEvent::MouseMove, Qt::NoButton, from);
    Send(QEvent::MouseButtonPress, Qt::LeftButton, from);
    EXPECT_EQ(cube.cursor().shape(), Qt::CrossCursor);
    Send(QEvent::MouseMove, Qt::NoButton, to);
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, to);
    EXPECT_EQ(cube.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(camera->IsMaskPixelSet(200.0f / 640, 100.0f / 480));
    const QImage painted = cube.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ViewTest::SaveScreenshot(painted, QStringLiteral("camera-view-mask-brush"));
    const QRgb tint = painted.pixel(At(0, 200, 100) * cube.devicePixelRatioF());
    EXPECT_GT(qRed(tint), 100);
    cube.ClearBlocking();
    EXPECT_FALSE(camera->IsMaskPixelSet(200.0f / 640, 100.0f / 480));
}

// The viewport's camera window is a camera view, and its camera-preview
// buttons reach it: view type, zoom, fit, the mask tools and Clear Blocking.
TEST_F(CubeViewTest, ViewportButtonsDriveTheCameraView) {
    TrackerCamera* camera = AddCamera(500, 1);
    CDXViewPort viewport(core, host.Host(), &window);
    viewport.setGeometry(0, 0, 600, 300);
    auto* cameras = qobject_cast<CCubeView*>(viewport.CameraWindow());
    ASSERT_NE(cameras, nullptr);
    viewport.OnCommand(282);  // "Multi-Camera 2D View"
    EXPECT_FALSE(viewport.Is3DViewShown());
    EXPECT_TRUE(cameras->isVisibleTo(&viewport));
    viewport.OnCommand(42075);
    EXPECT_EQ(cameras->Control().Zoom(), 2.0f);
    EXPECT_FALSE(cameras->Control().FitMode());
    viewport.OnCommand(298);
    EXPECT_TRUE(cameras->Control().FitMode());
    viewport.OnCommand(304);
    EXPECT_EQ(cameras->Control().MaskTool(), CCubeViewControl::kBrush);
    viewport.OnCommand(303);
    EXPECT_EQ(cameras->Control().MaskTool(), CCubeViewControl::kRectangle);
    camera->PaintBlockingMask(0.5f, 0.5f, true);
    viewport.OnCommand(301);
    EXPECT_FALSE(camera->IsMaskPixelSet(0.5f, 0.5f));
    viewport.OnCommand(297);  // back to the perspective view
    EXPECT_FALSE(cameras->isVisibleTo(&viewport));
}

// In a viewport whose host has the main window's camera menu, a right click
// on a camera selects it alone and hands the host a menu record naming that
// camera's device, filled with the host's camera items and view items and
// none of the view's stand-in items.
TEST_F(CubeViewTest, InAViewportTheHostsCameraMenuOpensForTheClickedCamera) {
    std::vector<TrackerCamera*> added;
    for (int i = 0; i < 2; ++i) added.push_back(AddCamera(600 + i, i + 1));
    ScriptedHost menus;
    CDXViewHost hooks = menus.Host();
    std::vector<TrackerCamera*> built;
    hooks.buildCameraContextMenu = [&built](CContextMenu& menu, TrackerCamera& camera) {
        built.push_back(&camera);
        CContextMenu::AddCommand(menu.Controls(), 36796, QStringLiteral("Clear Blocking"));
    };
    QWidget* viewMenuOwner = nullptr;
    hooks.addViewAndReconstructionMenu = [&viewMenuOwner](CContextMenu& menu, QWidget* owner) {
        viewMenuOwner = owner;
        CContextMenu::AddCommand(menu.Controls(), 33001, QStringLiteral("Change View"));
    };
    cube.hide();
    CDXViewPort viewport(core, hooks, &window);
    viewport.setGeometry(400, 0, 600, 300);
    viewport.OnCommand(282);  // "Multi-Camera 2D View"
    viewport.show();
    auto& cameras = *qobject_cast<CCubeView*>(viewport.CameraWindow());
    cameras.Control().SetClock([this] { return now; });
    cameras.grabFramebuffer();

    const int index = cameras.Control().DisplayOrder()[1];
    Click(cameras, Qt::RightButton, At(cameras, 1, 200, 200));
    cameras.grabFramebuffer();
    ASSERT_EQ(menus.menusShown, 1);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0], core.CameraAt(index));
    EXPECT_EQ(menus.shown->cameraId, core.CameraAt(index)->Device()->UID());
    EXPECT_EQ(viewMenuOwner, &viewport);
    EXPECT_TRUE(core.IsCameraSelected(index));
    EXPECT_FALSE(core.IsCameraSelected(1 - index));
    QStringList items;
    for (QAction* action : menus.shown->PopupBar()->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Clear Blocking"), QStringLiteral("Change View")}));
}

}  // namespace
