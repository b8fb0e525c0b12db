/*
 * Ties three menu commands to modal settings dialogs. Register leaves a factory with the main
 * window class, the factory calls Install for its window, and the handlers set there look the
 * camera up afresh on each invocation.
 */
#include "ui/dialogs/TrackingSettingsCommands.h"

#include "app/core/cAppCore.h"
#include "ui/dialogs/CLinearTrackSettings.h"
#include "ui/dialogs/CTrefoilTrackSettings.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/CMainFrameMenus.h"

namespace TrackingSettingsCommands {

namespace {

// The kept menu's camera id when the core still holds that camera, else 0.
int MenuCameraID(CMainFrame& frame) {
    const CContextMenuTarget* kept = frame.Menus().KeptMenu();
    // An id of 0 doubles as "no camera" for the caller, so a record holding 0 is turned away too.
    if (!kept || kept->cameraID == 0 || !frame.Core().CameraByID(kept->cameraID)) return 0;
    return kept->cameraID;
}

template <typename Dialog>
void ShowFor(CMainFrame& frame) {
    const int id = MenuCameraID(frame);
    if (id == 0) return;
    Dialog dialog(frame.Core(), &frame);
    // Set before OnInitDialog, so the initialisation can already use the camera.
    dialog.SetCameraID(id);
    dialog.OnInitDialog();
    frame.Menus().RunDialog(dialog);
}

}  // namespace

void Install(CMainFrame& frame) {
    CCommandRouter& router = frame.Router();
    router.SetHandler(kLinearTracking, [&frame] { ShowFor<CLinearTrackSettings>(frame); });
    router.SetHandler(kTrefoilTracking, [&frame] { ShowFor<CTrefoilTrackSettings>(frame); });
    router.SetHandler(kProjectionTracking, [&frame] { ShowFor<CProjectionTrackSettings>(frame); });
}

void Register() {
    CMainFrame::RegisterPaneFactory([](CMainFrame& frame) -> std::unique_ptr<IMainFramePanes> {
        Install(frame);
        // No pane to hand over: the factory serves only to reach the new window.
        return nullptr;
    });
}

}  // namespace TrackingSettingsCommands
