/*
 * Fills the main window's docks with the device panes and passes calls on to them. The constructor
 * makes each pane and hands it to Dock, so the pane pointers are set before Run can use them. Run
 * turns an action of the window into one call on one pane. The device tree's menu calls go the
 * other way, to the window's own menu object, with the menu's camera or device as the target.
 */
#include "ui/panes/CDevicePanes.h"

#include "ui/mainframe/CMainFrameMenus.h"
#include "ui/panes/CCameraPane.h"
#include "ui/panes/CStatusLogPanel.h"
#include "ui/panes/cSyncGroupPane.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Puts pane into the content widget of dock id (which keeps its sizes).
template <typename Pane>
Pane* Dock(CMainFrame& frame, int id, Pane* pane) {
    // The window's content widget of the dock ("pane<id>"), inside the
    // docking manager's client area.
    QDockWidget* dock = frame.Pane(id);
    // For id 4010 this looks for a child widget named "pane4010"; a missing dock gives null as
    // well.
    QWidget* content = dock ? dock->findChild<QWidget*>(QStringLiteral("pane%1").arg(id)) : nullptr;
    // A widget holds one layout at a time, so content that already has a layout counts as no place
    // for the pane.
    if (content && content->layout()) content = nullptr;
    if (!content) {
        // Without a place the pane still becomes a hidden child of the window, which then owns it.
        // The caller gets a valid pointer either way, so Run needs no null checks.
        pane->setParent(&frame);
        pane->hide();
        return pane;
    }
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
    return pane;
}

}  // namespace

CDevicePanes::CDevicePanes(CMainFrame& frame) : mFrame(frame) {
    cAppCore& core = frame.Core();
    mCameraPane = Dock(frame, kCamerasDock, new CCameraPane(core, frame.Asker()));
    mDeviceTree = Dock(frame, kDevicesDock, new CResourcesPane(core, *this));
    mGroupPane = Dock(frame, kReconstructionDock, new cSyncGroupPane(core));
    mStatusLog = Dock(frame, kStatusLogDock, new CStatusLogPanel(core, frame.Asker()));
    // A handler that is already set for this command stays in place.
    if (!frame.Router().HasHandler(kShowReconstructionCommand)) {
        // "Reconstruction Properties" shows the camera-group pane.
        frame.Router().SetHandler(kShowReconstructionCommand, [this] {
            if (QDockWidget* dock = mFrame.Pane(kReconstructionDock)) {
                dock->show();
                dock->raise();
            }
        });
    }
}

CDevicePanes::~CDevicePanes() = default;

void CDevicePanes::Register() {
    CMainFrame::RegisterPaneFactory([](CMainFrame& frame) { return std::make_unique<CDevicePanes>(frame); });
}

void CDevicePanes::Run(Action action, bool argument) {
    switch (action) {
    case Action::kStatusLog: mStatusLog->UpdateLog(); break;
    case Action::kCameraRecords: mCameraPane->UpdateCameraRecords(); break;
    case Action::kRebuildDeviceTree: mDeviceTree->RebuildDeviceTree(); break;
    case Action::kRebuildCameraList: mCameraPane->RebuildCameraList(); break;
    case Action::kRefreshCameraPane: mCameraPane->RefreshAll(); break;
    case Action::kSelectRecordsOfSelectedCameras: mCameraPane->SelectRecordsOfSelectedCameras(); break;
    case Action::kRefreshSyncGroupPane: mGroupPane->Refresh(); break;
    case Action::kRebuildSyncSettingsGrid: mGroupPane->RebuildSettingsGrid(); break;
    // Integer division: a pane 500 pixels high gets a lower part of 166.
    case Action::kCameraPaneLowerPart: mCameraPane->SetLowerPaneHeight(mCameraPane->height() / 3); break;
    default: break;
    }
    (void)argument;
}

void CDevicePanes::BuildCameraContextMenu(QMenu& menu, TrackerCamera& camera) {
    mFrame.Menus().BuildCameraContextMenu(menu, camera);
}

void CDevicePanes::AddSuperUserMenu(QMenu& menu, CameraLibrary::Camera& device) {
    mFrame.Menus().AddSuperUserMenu(menu, device);
}

void CDevicePanes::ShowContextMenu(QMenu& menu, const QPoint& globalPosition) {
    // The main window keeps the menu's camera or device as its target.
    CContextMenuTarget target;
    target.owner = mDeviceTree;
    target.cameraID = menu.property(CResourcesPane::kCameraIdProperty).toInt();
    // A property that is not set reads as 0, so the device ID stands in when the menu has no
    // camera ID.
    if (target.cameraID == 0) target.cameraID = menu.property(CResourcesPane::kDeviceIdProperty).toInt();
    mFrame.Menus().ShowContextMenu(menu, target, globalPosition);
}
