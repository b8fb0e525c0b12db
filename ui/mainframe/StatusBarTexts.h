#pragma once

// What the main window's status bar shows, computed from the core's figures:
// the texts, colours, icons and tooltips of its panes. Pure functions, no Qt
// widgets; the window applies the result (CMainFrame::UpdateStatusBar).
// Colours are packed 0x00BBGGRR values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The panes, by command id, in their order on the bar.
enum StatusPaneId : int {
    kPaneMode = 41947,
    kPaneCameras = 41949,
    kPaneData = 41948,
    kPanePointCloud = 42019,
    kPaneSkeleton = 42037,
    kPaneLatency = 41980,
    kPaneDisplay = 41950,
    kPaneCameraStatus = 146,
    kPaneSyncStatus = 147,
    kPaneCalibrationStatus = 148,
    kPaneStreamingStatus = 150,
};

namespace StatusColour {
inline constexpr std::uint32_t kLightGrey = 0xEBEBEB;
inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr std::uint32_t kYellow = 0x2DD7F5;
inline constexpr std::uint32_t kLightRed = 0x5A5AFF;
inline constexpr std::uint32_t kOlive = 0x00BBBB;
inline constexpr std::uint32_t kAzure = 0xFFAF00;
}  // namespace StatusColour

// The newest status event of one kind, as the icon panes need it.
struct CStatusEventView {
    std::string text;
    double age_s = 0.0;  // camera-manager seconds since the event
};

// The core's values that the status bar reads (copied once per rewrite).
struct CStatusFigures {
    double cameraRate_hz = 0.0;
    bool cameraRateMeasured = false;  // taken from the first group's telemetry
    double dataRate_bytesPerSecond = 0.0;  // sum over the cameras
    double pointCloudTime_s = 0.0;
    double pointCloudRate_hz = 0.0;
    double residual_mPerRay = 0.0;  // mean; 0 or below: none
    int residualMarkerCount = 0;
    bool hasSkeletonSolver = false;
    double solveRate_hz = 0.0;
    double solveDuration_s = 0.0;
    int skeletonCount = 0;
    int rigidBodyCount = 0;
    double latency_ms = 0.0;
    double displayRate_hz = 0.0;
    int cameraCount = 0;
    std::optional<CStatusEventView> cameraEvent;  // kind 0
    std::optional<CStatusEventView> syncEvent;    // kind 1
    std::optional<CStatusEventView> calibrationEvent;  // kind 2
    bool streamingEnabled = false;  // the streaming server or the VRPN output
    bool streamingClientDetected = false;
};

// One pane's new state. Text panes have a text and a colour; icon panes an
// icon id and a tooltip (rich text when it is markup).
struct CStatusPaneState {
    int id = 0;
    std::string text;
    std::uint32_t colour = StatusColour::kLightGrey;
    int icon = 0;
    std::string tooltip;
};

// The panes of a rewrite, in bar order; the skeleton pane only when the core
// has a skeleton solver.
std::vector<CStatusPaneState> ComputeStatusBar(const CStatusFigures& figures);

// The mode pane for a time-manager mode (0 live, 1 record, 2 paused, 3 and 4
// playing, anything else edit); armed: the first group's sync status reports
// recording armed under the external-sync settings that allow it.
CStatusPaneState ComputeModePane(int mode, bool recordingArmed);

// The markup tooltip of an icon pane: a bold title, the text and, when not
// empty, a footer; the title, text and footer are escaped, so that a device
// name or status text is shown as written and never read as markup.
std::string MarkupTooltip(const std::string& title, const std::string& text, const std::string& footer);

// The status-bar icons: their ids and the one the pane starts with.
namespace StatusIcon {
inline constexpr int kNoCameras = 327, kCamerasOk = 330, kCameraEventRecent = 333, kCameraEventOld = 334;
inline constexpr int kNoSync = 328, kSyncOk = 329, kSyncEventRecent = 331, kSyncEventOld = 332;
inline constexpr int kNoCalibration = 336, kReconstructing = 337, kCalibrationEventRecent = 338,
                     kCalibrationEventOld = 339;
inline constexpr int kNotStreaming = 340, kStreamingClient = 341, kStreamingNoClient = 343;
}  // namespace StatusIcon
