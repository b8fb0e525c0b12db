#pragma once

// The device panes in the main window: the camera pane in the "Cameras" dock,
// the device tree in "Devices", the camera-group settings in
// "Reconstruction" and the status log in "Status Log"; the tick's pane work
// reaches them through IMainFramePanes. The device tree's menus run here:
// the chosen command goes to the window's command router, whose handlers the
// device commands register.
//
// GUI thread only.

#include "ui/mainframe/CMainFrame.h"
#include "ui/panes/CResourcesPane.h"

class CCameraPane;
class CStatusLogPanel;
class cSyncGroupPane;

class CDevicePanes : public IMainFramePanes, public IDeviceTreeMenus {
public:
    // Dock ids of the window's panes.
    enum : int { kCamerasDock = 4010, kDevicesDock = 4006, kReconstructionDock = 4013, kStatusLogDock = 4024 };
    // Shows the reconstruction pane ("Reconstruction Properties").
    static constexpr int kShowReconstructionCommand = 32799;

    // Makes the panes inside the window's docks.
    explicit CDevicePanes(CMainFrame& frame);
    ~CDevicePanes() override;
    // Registers the factory that gives every new main window its device panes.
    static void Register();

    void Run(Action action, bool argument) override;

    void BuildCameraContextMenu(QMenu& menu, TrackerCamera& camera) override;
    void AddSuperUserMenu(QMenu& menu, CameraLibrary::Camera& device) override;
    void ShowContextMenu(QMenu& menu, const QPoint& globalPosition) override;

    CCameraPane* CameraPane() const { return mCameraPane; }
    CStatusLogPanel* StatusLog() const { return mStatusLog; }
    cSyncGroupPane* GroupPane() const { return mGroupPane; }
    CResourcesPane* DeviceTree() const { return mDeviceTree; }

private:
    CMainFrame& mFrame;
    // Owned by the docks' contents (the window).
    CCameraPane* mCameraPane = nullptr;
    CStatusLogPanel* mStatusLog = nullptr;
    cSyncGroupPane* mGroupPane = nullptr;
    CResourcesPane* mDeviceTree = nullptr;
};
