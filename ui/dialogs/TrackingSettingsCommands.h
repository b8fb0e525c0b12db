#pragma once

// The commands of a camera menu's "Tracking" pop-up that open a settings
// dialog: 41934 "Linear Tracking...", 41935 "Trefoil Tracking..." and 41936
// "Projection Tracking...". Each shows its dialog modally (through the
// window's dialog runner) for the camera of the kept menu record; with no
// record, or when the record's camera is gone, it does nothing. GUI thread.

class CMainFrame;

namespace TrackingSettingsCommands {

constexpr int kLinearTracking = 41934;
constexpr int kTrefoilTracking = 41935;
constexpr int kProjectionTracking = 41936;

// Installs the three commands on every main window made from now on.
void Register();
// Installs them on frame's command router.
void Install(CMainFrame& frame);

}  // namespace TrackingSettingsCommands
