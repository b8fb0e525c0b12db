#include "ui/panes/CDevicePanes.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "tests/ui/panes/PanesWindow.h"
#include "ui/panes/CCameraPane.h"
#include "ui/panes/CStatusLogPanel.h"
#include "ui/panes/cSyncGroupPane.h"
#include "ui/widgets/CZelPropertyGridItem.h"
#include "ui/widgets/ZelProfile.h"

#include <QDockWidget>
#include <QSettings>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// A main window on a core of its own with the device panes added.
struct WindowFixture : PaneTest::PanesWindow<CDevicePanes> {
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) window->OnUpdateTick();
    }
};

TEST(CDevicePanes, PanesSitInTheirDocksAndFollowTheTick) {
    WindowFixture f;
    EXPECT_TRUE(f.window->Pane(CDevicePanes::kCamerasDock)->isAncestorOf(f.panes->CameraPane()));
    EXPECT_TRUE(f.window->Pane(CDevicePanes::kDevicesDock)->isAncestorOf(f.panes->DeviceTree()));
    EXPECT_TRUE(f.window->Pane(CDevicePanes::kReconstructionDock)->isAncestorOf(f.panes->GroupPane()));
    EXPECT_TRUE(f.window->Pane(CDevicePanes::kStatusLogDock)->isAncestorOf(f.panes->StatusLog()));

    // A new camera reaches the camera list and the device tree at the next tick.
    TrackerCamera* camera = f.core->CreateVirtualCamera(12, 4);
    ASSERT_NE(camera, nullptr);
    f.Ticks(2);
    EXPECT_NE(f.panes->CameraPane()->CameraRecord(camera->Device()->UID()), nullptr);
    EXPECT_EQ(f.panes->DeviceTree()->CamerasRoot()->text(0), QStringLiteral("Cameras (1)"));

    // A grid change is applied and the grid rebuilt from the group by the
    // ticks that follow. (The core's device rescan, a tenth of a second after
    // the cameras settle on its own clock, may rebuild it once more.)
    const int rebuilds = f.panes->GroupPane()->RebuildCount();
    CZelPropertyGridItem* residual = f.panes->GroupPane()->FindItem(QStringLiteral("Residual (mm)"));
    ASSERT_NE(residual, nullptr);
    residual->SetNumber(8.0);
    f.panes->GroupPane()->OnGridNotify(cSyncGroupPane::kValueChanged, residual);
    f.Ticks(3);
    EXPECT_GT(f.panes->GroupPane()->RebuildCount(), rebuilds);
    EXPECT_DOUBLE_EQ(f.core->CurrentCameraGroup()->GetSettings().residual, 8.0);
    CZelPropertyGridItem* rebuilt = f.panes->GroupPane()->FindItem(QStringLiteral("Residual (mm)"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_DOUBLE_EQ(rebuilt->Number(), 8.0);

    // "Reconstruction Properties" shows the camera-group pane.
    f.window->Pane(CDevicePanes::kReconstructionDock)->hide();
    EXPECT_TRUE(f.window->Router().Route(CDevicePanes::kShowReconstructionCommand));
    EXPECT_FALSE(f.window->Pane(CDevicePanes::kReconstructionDock)->isHidden());

    f.window->resize(1400, 900);
    f.window->show();
    f.Ticks(1);
    PaneTest::SaveScreenshot(*f.window, QStringLiteral("MainWindowDevicePanes"));
}

}  // namespace
