/*
 * Turns measured figures into the texts, colours, icons and tooltips of the status bar's panes,
 * without touching any window. ComputeStatusBar builds the whole list afresh from one set of
 * figures, and ComputeModePane builds the mode pane on its own. No state is kept between calls, so
 * an event's icon ages only when the caller computes the bar again with a new age.
 */
#include "ui/mainframe/StatusBarTexts.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace {

// Output beyond 255 characters is cut, and the text is still terminated. The arguments must match
// the format's types exactly, as nothing converts them here.
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return buffer;
}

// Works in one pass over the source, so the ampersands it adds are not escaped again: "a<b"
// becomes "a&lt;b".
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\n': out += "<br>"; break;
            default: out += c;
        }
    }
    return out;
}

CStatusPaneState PaneOf(int id) {
    CStatusPaneState pane;
    pane.id = id;
    return pane;
}

constexpr const char* kFooter = "Click icon for more details.";

// An icon pane that shows its event's state when there is one.
void ApplyEvent(CStatusPaneState& pane, const std::optional<CStatusEventView>& event, int recentIcon,
                int oldIcon, const char* title) {
    // Without an event the pane keeps the icon and tooltip the caller gave it.
    if (!event) return;
    // An age of exactly 0.5 s already counts as old.
    pane.icon = event->age_s < 0.5 ? recentIcon : oldIcon;
    pane.tooltip = MarkupTooltip(title, event->text, kFooter);
}

}  // namespace

std::string MarkupTooltip(const std::string& title, const std::string& text, const std::string& footer) {
    // Title and text are escaped before the tags are put round them, so a "<" in an event's text
    // is shown and not read as markup.
    std::string markup = "<b>" + Escape(title) + "</b><br>" + Escape(text);
    if (!footer.empty()) markup += "<br><i>" + Escape(footer) + "</i>";
    return markup;
}

// The panes come in a fixed order, but the solver's pane is left out when there is no solver; find
// a pane by its id and not by its position.
std::vector<CStatusPaneState> ComputeStatusBar(const CStatusFigures& f) {
    namespace C = StatusColour;
    namespace I = StatusIcon;
    std::vector<CStatusPaneState> panes;
    const double camera = f.cameraRate_hz;

    CStatusPaneState cameras = PaneOf(kPaneCameras);
    // A measured rate keeps two decimals; otherwise it is rounded to a whole number, 119.7 giving
    // 120.
    cameras.text = f.cameraRateMeasured ? Format("Cameras: %.2f fps ", camera)
                                        : Format("Cameras: %d fps ", static_cast<int>(camera + 0.5));
    panes.push_back(cameras);

    CStatusPaneState data = PaneOf(kPaneData);
    double rate = f.dataRate_bytesPerSecond / 1024.0;
    // The unit changes at 1000 although the divisor is 1024: 1000 KB/s is still shown as KB, while
    // 1100 KB/s becomes 1.1 MB/s.
    if (rate > 1000.0) {
        data.text = Format("Data: %3.1f MB/s", rate / 1024.0);
    } else {
        data.text = Format("Data: %3.1f KB/s", rate);
    }
    // The limit is in plain bytes, so red begins just above a displayed 28.6 MB/s.
    data.colour = f.dataRate_bytesPerSecond > 30000000.0 ? C::kRed : C::kLightGrey;
    panes.push_back(data);

    CStatusPaneState cloud = PaneOf(kPanePointCloud);
    // The residual is held in metres and shown in millimetres: 0.0012 reads 1.20 mm/ray. A marker
    // count other than 0 replaces the time and rate with the residual of those markers.
    if (f.residual_mPerRay > 0.0) {
        cloud.text = f.residualMarkerCount == 0
                         ? Format("Point Cloud: %.1fms (Residual %.2f mm/ray) %d fps", f.pointCloudTime_s * 1000.0,
                                  f.residual_mPerRay * 1000.0, static_cast<int>(f.pointCloudRate_hz))
                         : Format("%d Marker Residual: %.2f mm/ray", f.residualMarkerCount,
                                  f.residual_mPerRay * 1000.0);
    } else {
        cloud.text = Format("Point Cloud: %.1fms (%d fps)", f.pointCloudTime_s * 1000.0,
                            static_cast<int>(f.pointCloudRate_hz));
    }
    // At 120 camera fps this turns yellow below 115. A rate of 0 is left uncoloured.
    if (f.pointCloudRate_hz > 0.0 && f.pointCloudRate_hz < camera - 5.0) cloud.colour = C::kYellow;
    // Tested last so that a residual above 6 mm/ray wins over the yellow of a slow rate.
    if (f.residual_mPerRay * 1000.0 > 6.0) cloud.colour = C::kRed;
    panes.push_back(cloud);

    if (f.hasSkeletonSolver) {
        CStatusPaneState solve = PaneOf(kPaneSkeleton);
        // Only rigid bodies without any skeleton change the label; with both kinds, or neither, it
        // reads Skeleton. Both formats must take the same two doubles.
        const char* format = f.skeletonCount == 0 && f.rigidBodyCount > 0 ? "RigidBody: %.1fms (%.1f fps)"
                                                                          : "Skeleton: %.1fms (%.1f fps)";
        solve.text = Format(format, f.solveDuration_s * 1000.0, f.solveRate_hz);
        if (f.solveRate_hz > 0.0) {
            // The stricter limit comes first: at 120 camera fps, a solve rate below about 100 is
            // red and one from there up to 114 is yellow.
            if (f.solveRate_hz < 0.8333 * camera) {
                solve.colour = C::kRed;
            } else if (f.solveRate_hz < 0.95 * camera) {
                solve.colour = C::kYellow;
            }
        }
        panes.push_back(solve);
    }

    CStatusPaneState latency = PaneOf(kPaneLatency);
    latency.text = Format("Latency: %.1f ms", f.latency_ms);
    // Latency is held against one camera frame, 8.33 ms at 120 fps. Infinity stands in when there
    // is no camera rate, which avoids a division by zero and keeps the pane from turning red.
    const double period_ms = camera > 0.0 ? 1000.0 / camera : std::numeric_limits<double>::infinity();
    latency.colour = f.latency_ms > period_ms ? C::kRed : C::kLightGrey;
    panes.push_back(latency);

    CStatusPaneState display = PaneOf(kPaneDisplay);
    display.text = Format("Display: %d fps", static_cast<int>(f.displayRate_hz + 0.5));
    panes.push_back(display);

    CStatusPaneState cameraStatus{kPaneCameraStatus, "", C::kLightGrey, I::kNoCameras, "No Status"};
    if (f.cameraCount > 0) {
        cameraStatus.icon = I::kCamerasOk;
        cameraStatus.tooltip = "Cameras OK";
    }
    // Applied last, so an event replaces the camera icon and tooltip even when no cameras are
    // present.
    ApplyEvent(cameraStatus, f.cameraEvent, I::kCameraEventRecent, I::kCameraEventOld, "Camera Status");
    panes.push_back(cameraStatus);

    CStatusPaneState sync{kPaneSyncStatus, "", C::kLightGrey, I::kNoSync, "No Status"};
    if (f.cameraCount > 0) {
        sync.icon = I::kSyncOk;
        sync.tooltip = "2D OK";
    }
    ApplyEvent(sync, f.syncEvent, I::kSyncEventRecent, I::kSyncEventOld, "2D Status");
    panes.push_back(sync);

    CStatusPaneState calibration{kPaneCalibrationStatus, "", C::kLightGrey, I::kNoCalibration, "No Status"};
    if (f.pointCloudRate_hz > 0.0) calibration.icon = I::kReconstructing;
    ApplyEvent(calibration, f.calibrationEvent, I::kCalibrationEventRecent, I::kCalibrationEventOld, "3D Status");
    panes.push_back(calibration);

    CStatusPaneState streaming{kPaneStreamingStatus, "", C::kLightGrey, I::kNotStreaming, "Not Streaming"};
    if (f.streamingEnabled) {
        // Client detection counts only while streaming is enabled; otherwise the pane keeps its
        // initial state.
        const bool client = f.streamingClientDetected;
        streaming.icon = client ? I::kStreamingClient : I::kStreamingNoClient;
        streaming.tooltip = MarkupTooltip(
            "Streaming Status", client ? "Streaming data.  Client detected." : "Streaming data.  Client not detected.",
            "");
    }
    panes.push_back(streaming);
    return panes;
}

// The armed flag matters in mode 1 alone. Modes that set no colour of their own stay azure, and a
// number outside 0 to 4 reads as Edit.
CStatusPaneState ComputeModePane(int mode, bool recordingArmed) {
    namespace C = StatusColour;
    CStatusPaneState pane = PaneOf(kPaneMode);
    pane.colour = C::kAzure;
    switch (mode) {
        case 0:
            pane.text = "Status: Live";
            pane.colour = C::kLightGrey;
            break;
        case 1:
            pane.text = recordingArmed ? "Status: Recording Armed" : "Status: Recording";
            pane.colour = recordingArmed ? C::kOlive : C::kLightRed;
            break;
        case 2: pane.text = "Status: Paused"; break;
        case 3: pane.text = "Status: Recorded Data Playback"; break;
        case 4: pane.text = "Status: Recorded Data Backwards Playback"; break;
        default: pane.text = "Status: Edit";
    }
    return pane;
}
