#include "ui/view/CCubeViewControl.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/cBlockControlMask.h"
#include "tests/ui/view/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A 640 x 480 camera without hardware with a mask of 8-pixel blocks (80 x 60).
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

constexpr int kWidth = 1400;
constexpr int kHeight = 600;

class CCubeViewControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        control.SetClock([this] { return now; });
        control.SetClientSize(kWidth, kHeight);
    }

    TrackerCamera* Add(int syncIndex) {
        auto* camera = new TrackerCamera(*core, new MaskCamera(100 + core->CameraCount()));
        core->AddCamera(camera, true);
        camera->SetSyncIndex(syncIndex);
        core->UpdateMaxCameraResolution();
        return camera;
    }
    std::vector<int> Order() {
        std::vector<int> order;
        for (int i = 0; i < core->CameraCount(); ++i) order.push_back(control.DisplayOrder()[i]);
        return order;
    }
    // The window point of camera pixel (x, y) in display slot n (640 x 480
    // cameras fill their cells), on a copy of the view's grid: its layout
    // size stays from its last dirty layout.
    QPoint At(int n, double x, double y) {
        cCameraViewGrid probe = control.Grid();
        core->LoadCameraGrid(probe, kWidth, kHeight, control.PanX(), control.PanY(), control.Zoom());
        double l, t, r, b;
        probe.CellRect(n, l, t, r, b);
        const double zoom = probe.zoom;
        return QPoint(static_cast<int>(std::lround(l + x * zoom)), static_cast<int>(std::lround(t + y * zoom)));
    }
    int Caption() {
        cCameraViewGrid probe = control.Grid();
        core->LoadCameraGrid(probe, kWidth, kHeight, control.PanX(), control.PanY(), control.Zoom());
        return probe.CaptionHeight();
    }
    std::vector<unsigned char> Mask(TrackerCamera* camera) {
        std::vector<unsigned char> mask(80 * 60);
        camera->Device()->GetBlockingMask(mask.data(), static_cast<int>(mask.size()));
        return mask;
    }
    int Blocked(TrackerCamera* camera) {
        int count = 0;
        for (unsigned char b : Mask(camera)) count += b != 0;
        return count;
    }
    void Click(CCubeViewControl::Button button, QPoint p, double held) {
        control.ButtonDown(button, p.x(), p.y());
        now += held;
        control.ButtonUp(button, p.x(), p.y());
    }
    void Drag(QPoint from, QPoint to) {
        control.ButtonDown(CCubeViewControl::kLeft, from.x(), from.y());
        control.MouseMove(from.x(), from.y());
        control.MouseMove(to.x(), to.y());
        control.ButtonUp(CCubeViewControl::kLeft, to.x(), to.y());
    }

    ViewTest::UserFolders folders;
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    CCubeViewControl control{*core};
    double now = 10.0;
};

TEST_F(CCubeViewControlTest, DisplayOrderFollowsTheSyncChainAndIsKeptWhileValid) {
    Add(3);
    Add(1);
    Add(2);
    Add(1);
    control.UpdateDisplayOrder();
    EXPECT_EQ(Order(), (std::vector<int>{1, 3, 2, 0}));  // equal positions keep the core's order
    EXPECT_TRUE(control.DisplayOrderValid());
    core->CameraAt(0)->SetSyncIndex(0);
    EXPECT_FALSE(control.DisplayOrderValid());
    control.UpdateDisplayOrder();
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 3, 2}));
    // An unknown position comes first, and the order is never valid with it.
    core->CameraAt(2)->SetSyncIndex(-1);
    control.UpdateDisplayOrder();
    EXPECT_EQ(Order(), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_FALSE(control.DisplayOrderValid());
    Add(5);  // a new camera re-sorts
    EXPECT_FALSE(control.DisplayOrderValid());
    control.UpdateDisplayOrder();
    EXPECT_EQ(Order(), (std::vector<int>{2, 0, 1, 3, 4}));
}

TEST_F(CCubeViewControlTest, OnlyAQuickPressIsAClick) {
    struct Case {
        CCubeViewControl::Button button;
        double held;
        bool click;
    };
    core->ApplicationSettings().CameraViewLeftButton = 1;
    for (const Case& c : {Case{CCubeViewControl::kLeft, 0.1, true}, Case{CCubeViewControl::kLeft, 0.2199, true},
                          Case{CCubeViewControl::kLeft, 0.2201, false}, Case{CCubeViewControl::kRight, 0.05, true},
                          Case{CCubeViewControl::kRight, 0.5, false}}) {
        now = 10.0;
        Click(c.button, QPoint(5, 5), c.held);
        const bool pending = c.button == CCubeViewControl::kLeft ? control.TakePendingLeftClick()
                                                                  : control.TakePendingRightClick();
        EXPECT_EQ(pending, c.click) << c.held;
        EXPECT_FALSE(control.TakePendingLeftClick());  // taken once
        EXPECT_FALSE(control.TakePendingRightClick());
    }
}

TEST_F(CCubeViewControlTest, WheelZoomsAboutTheCursorInWholeSteps) {
    control.FitView();
    ASSERT_TRUE(control.FitMode());
    control.Wheel(60, 800, 300);  // less than a step
    EXPECT_EQ(control.Zoom(), 1.0f);
    EXPECT_TRUE(control.FitMode());
    control.Wheel(240, 800, 300);  // two steps about (100, 0) from the centre
    EXPECT_FLOAT_EQ(control.Zoom(), 1.44f);
    EXPECT_NEAR(control.PanX(), -44.0, 1e-3);  // (0 - 100) x 1.2 + 100, twice
    EXPECT_FLOAT_EQ(control.PanY(), 0.0f);
    EXPECT_FALSE(control.FitMode());
    control.Wheel(-120, -5, 300);  // outside: about the window centre
    EXPECT_FLOAT_EQ(control.Zoom(), 1.2f);
    EXPECT_NEAR(control.PanX(), -44.0 / 1.2, 1e-3);
    // The zoom stops at the end of its range.
    for (int i = 0; i < 100; ++i) control.Wheel(1200, 700, 300);
    EXPECT_LE(control.Zoom(), cCameraViewGrid::kMaxZoom);
    EXPECT_GT(control.Zoom(), cCameraViewGrid::kMaxZoom / 1.2);
    EXPECT_TRUE(std::isfinite(control.PanX()));
}

// The first Fit frames the selected cameras; a second with the same
// selection, or one with nothing selected, frames them all.
TEST_F(CCubeViewControlTest, FitFramesTheSelectionFirstAndEverythingOnTheSecondPress) {
    for (int i = 0; i < 4; ++i) Add(i + 1);
    control.UpdateDisplayOrder();
    control.ApplyFit();  // the first frame fits once: nothing selected, all
    EXPECT_TRUE(control.FittedCameras().empty());
    const float all = control.Zoom();
    EXPECT_LT(all, 1.0f);

    core->SelectCamera(2, true);
    control.FitView();
    control.ApplyFit();
    ASSERT_EQ(control.FittedCameras().size(), 1u);
    EXPECT_EQ(control.FittedCameras()[0], core->CameraAt(2));
    const float one = control.Zoom();
    EXPECT_GT(one, all);
    // Its cell now sits in the window's middle.
    const QPoint centre = At(2, 320, 240);
    EXPECT_NEAR(centre.x(), kWidth / 2, 3);
    EXPECT_NEAR(centre.y(), kHeight / 2 + Caption() * control.Zoom() / 2, 4);

    control.FitView();
    control.ApplyFit();
    EXPECT_NEAR(control.Zoom(), all, 0.01);
    EXPECT_TRUE(control.FittedCameras().empty());

    // A camera's show-in-view request (its button) fits that camera.
    core->DeselectAllCameras();
    control.SetZoom(1.0f);
    core->CameraAt(1)->SetSelected(true);
    core->CameraAt(1)->RequestShowInView(true);
    control.ApplyFit();
    EXPECT_NEAR(control.Zoom(), one, 0.01);
    EXPECT_FALSE(core->CameraAt(1)->ShowInViewRequested());
}

TEST_F(CCubeViewControlTest, ClicksSelectCellsAndTheCaptionZoneOpensTheMenu) {
    for (int i = 0; i < 3; ++i) Add(i + 1);
    control.UpdateDisplayOrder();
    control.SetZoom(0.6f);
    const int caption = Caption();
    EXPECT_EQ(control.HandleLeftClick(At(1, 100, 100).x(), At(1, 100, 100).y(), false, false), -1);
    EXPECT_TRUE(core->IsCameraSelected(1));
    control.HandleLeftClick(At(0, 100, 100).x(), At(0, 100, 100).y(), false, true);  // shift adds
    EXPECT_TRUE(core->IsCameraSelected(0));
    EXPECT_TRUE(core->IsCameraSelected(1));
    control.HandleLeftClick(At(1, 5, 5).x(), At(1, 5, 5).y(), true, false);  // ctrl toggles off
    EXPECT_FALSE(core->IsCameraSelected(1));
    // The caption band (left part) selects too; its right end is the menu zone.
    control.HandleLeftClick(At(2, 40, -caption / 2.0).x(), At(2, 40, -caption / 2.0).y(), false, false);
    EXPECT_TRUE(core->IsCameraSelected(2));
    EXPECT_FALSE(core->IsCameraSelected(0));
    const QPoint zone = At(1, 640 - caption * 0.5, -caption / 2.0);
    EXPECT_EQ(control.HandleLeftClick(zone.x(), zone.y(), false, false), 1);
    EXPECT_TRUE(core->IsCameraSelected(2));  // unchanged
    EXPECT_FALSE(core->IsCameraSelected(1));
    // Empty space deselects all.
    EXPECT_EQ(control.HandleLeftClick(2, 2, false, false), -1);
    EXPECT_EQ(core->SelectedCameraCount(), 0);

    // Right click: the camera alone and its menu; the caption band's left
    // part is no image for it; empty space deselects and opens nothing.
    core->SelectCamera(0, true);
    EXPECT_EQ(control.HandleRightClick(At(2, 300, 300).x(), At(2, 300, 300).y()), 2);
    EXPECT_TRUE(core->IsCameraSelected(2));
    EXPECT_FALSE(core->IsCameraSelected(0));
    EXPECT_EQ(control.HandleRightClick(At(0, 40, -caption / 2.0).x(), At(0, 40, -caption / 2.0).y()), -1);
    EXPECT_EQ(core->SelectedCameraCount(), 0);
}

TEST_F(CCubeViewControlTest, RectangleAndEllipseToolsPaintTheBlocksTheyCover) {
    TrackerCamera* camera = Add(1);
    control.UpdateDisplayOrder();
    control.SetZoom(1.0f);
    core->ApplicationSettings().CameraViewLeftButton = 3;
    control.SetMaskTool(CCubeViewControl::kRectangle);
    // Pixels 100..163 x 80..119: blocks 12..20 x 10..14 (the end pixel and
    // the half pixel added to the end point reach into the next block).
    Drag(At(0, 100.2, 80.2), At(0, 163.2, 119.2));
    const std::vector<unsigned char> mask = Mask(camera);
    int count = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            if (mask[y * 80 + x]) {
                ++count;
                EXPECT_TRUE(x >= 12 && x <= 20 && y >= 10 && y <= 14) << x << ", " << y;
            }
    EXPECT_EQ(count, 9 * 5);
    EXPECT_FALSE(camera->MaskChanged());  // committed when the edit ended

    camera->ClearBlockingMask();
    control.SetMaskTool(CCubeViewControl::kEllipse);
    Drag(At(0, 200.2, 200.2), At(0, 200.2, 300.2));  // zero width: nothing
    EXPECT_EQ(Blocked(camera), 0);
    Drag(At(0, 320.2, 240.2), At(0, 479.2, 399.2));  // a circle 160 across
    EXPECT_GT(Blocked(camera), 250);
    EXPECT_LT(Blocked(camera), 20 * 20);
    const std::vector<unsigned char> circle = Mask(camera);
    EXPECT_TRUE(circle[40 * 80 + 50]);   // centre (400, 320)
    EXPECT_FALSE(circle[31 * 80 + 41]);  // corner (330, 250)

    camera->ClearBlockingMask();
    control.SetMaskTool(CCubeViewControl::kRectangle);
    Drag(At(0, 100.2, 100.2), At(0, 100.2, 100.2));  // zero size: the one block
    EXPECT_EQ(Blocked(camera), 1);
    Drag(QPoint(1, 1), At(0, 300, 300));  // starting outside every image: nothing
    EXPECT_EQ(Blocked(camera), 1);
}

TEST_F(CCubeViewControlTest, BrushTogglesByItsFirstBlockAndStrokesAreCapped) {
    TrackerCamera* camera = Add(1);
    control.UpdateDisplayOrder();
    control.SetZoom(1.0f);
    core->ApplicationSettings().CameraViewLeftButton = 3;
    control.SetMaskTool(CCubeViewControl::kBrush);
    Drag(At(0, 4, 4), At(0, 100, 4));  // row 0, blocks 0..12
    EXPECT_EQ(Blocked(camera), 13);
    Drag(At(0, 20, 4), At(0, 40, 4));  // starts on a blocked block: clears
    EXPECT_EQ(Blocked(camera), 13 - 4);  // blocks 2..5
    EXPECT_FALSE(camera->MaskChanged());

    // A video type 1 camera is not edited.
    camera->Device()->SetVideoType(1);
    Drag(At(0, 4, 100), At(0, 100, 100));
    EXPECT_EQ(Blocked(camera), 9);
    camera->Device()->SetVideoType(2);

    // A stroke of 3000 window pixels in one move paints only its first 2000.
    camera->ClearBlockingMask();
    control.SetZoom(8.0f);
    control.SetPan(0, 0);
    const QPoint from = At(0, 0.5, 200.5);
    control.ButtonDown(CCubeViewControl::kLeft, from.x(), from.y());
    control.MouseMove(from.x() + 3000, from.y());
    control.ButtonUp(CCubeViewControl::kLeft, from.x() + 3000, from.y());
    // 2000 window pixels at zoom 8 are 250 image pixels: blocks 0..31.
    const std::vector<unsigned char> mask = Mask(camera);
    EXPECT_TRUE(mask[25 * 80 + 31]);
    EXPECT_FALSE(mask[25 * 80 + 32]);
}

}  // namespace
