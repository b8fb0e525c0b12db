// The status bar's texts, colours, icons and tooltips from the core's figures.

#include "ui/mainframe/StatusBarTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace C = StatusColour;
namespace I = StatusIcon;

// The bar is computed afresh on each call and the pane is copied out, because the list is a
// temporary that dies with the loop. A missing id records a failure without ending the test and
// hands back a default pane, so the caller's own comparisons run against that and may fail too;
// the "no pane" message is then the one to read first.
CStatusPaneState PaneOf(const CStatusFigures& figures, int id) {
    for (const CStatusPaneState& pane : ComputeStatusBar(figures)) {
        if (pane.id == id) return pane;
    }
    ADD_FAILURE() << "no pane " << id;
    return {};
}

// One row of the table: set changes a few fields of otherwise default figures, and text and colour
// are what the pane with that id must then show.
struct TextCase {
    const char* name;
    std::function<void(CStatusFigures&)> set;
    int pane;
    // Compared whole, so spacing counts: the camera texts end in a blank, and the point cloud's
    // residual form has no brackets around its rate.
    std::string text;
    std::uint32_t colour;
};

class StatusTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatusTexts, AreFormattedAndColoured) {
    CStatusFigures figures;
    // Switched on before the row's own changes, because the skeleton pane is absent without a
    // solver and PaneOf would fail for its rows. A row may still switch it off again.
    figures.hasSkeletonSolver = true;
    GetParam().set(figures);
    const CStatusPaneState pane = PaneOf(figures, GetParam().pane);
    EXPECT_EQ(pane.text, GetParam().text);
    EXPECT_EQ(pane.colour, GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(
    Panes, StatusTexts,
    ::testing::Values(
        TextCase{"CamerasRounded", [](auto& f) { f.cameraRate_hz = 99.5; }, kPaneCameras, "Cameras: 100 fps ",
                 C::kLightGrey},
        TextCase{"CamerasMeasured", [](auto& f) { f.cameraRate_hz = 119.987; f.cameraRateMeasured = true; },
                 kPaneCameras, "Cameras: 119.99 fps ", C::kLightGrey},
        TextCase{"DataKilobytes", [](auto& f) { f.dataRate_bytesPerSecond = 512000; }, kPaneData,
                 "Data: 500.0 KB/s", C::kLightGrey},
        TextCase{"DataMegabytes", [](auto& f) { f.dataRate_bytesPerSecond = 2000000; }, kPaneData,
                 "Data: 1.9 MB/s", C::kLightGrey},
        TextCase{"DataTooMuch", [](auto& f) { f.dataRate_bytesPerSecond = 40000000; }, kPaneData,
                 "Data: 38.1 MB/s", C::kRed},
        TextCase{"PointCloudNoResidual", [](auto& f) { f.pointCloudTime_s = 0.0042; f.pointCloudRate_hz = 99.7; },
                 kPanePointCloud, "Point Cloud: 4.2ms (99 fps)", C::kLightGrey},
        TextCase{"PointCloudSlowIsYellow",
                 [](auto& f) { f.cameraRate_hz = 120; f.pointCloudRate_hz = 100; f.pointCloudTime_s = 0.001; },
                 kPanePointCloud, "Point Cloud: 1.0ms (100 fps)", C::kYellow},
        TextCase{"PointCloudResidual",
                 [](auto& f) { f.pointCloudTime_s = 0.0031; f.residual_mPerRay = 0.00125; f.pointCloudRate_hz = 120; },
                 kPanePointCloud, "Point Cloud: 3.1ms (Residual 1.25 mm/ray) 120 fps", C::kLightGrey},
        TextCase{"ResidualMarkers", [](auto& f) { f.residual_mPerRay = 0.0071; f.residualMarkerCount = 4; },
                 kPanePointCloud, "4 Marker Residual: 7.10 mm/ray", C::kRed},
        TextCase{"SkeletonRed", [](auto& f) { f.cameraRate_hz = 120; f.solveRate_hz = 99; f.solveDuration_s = 0.002; },
                 kPaneSkeleton, "Skeleton: 2.0ms (99.0 fps)", C::kRed},
        TextCase{"SkeletonYellow", [](auto& f) { f.cameraRate_hz = 120; f.solveRate_hz = 110; },
                 kPaneSkeleton, "Skeleton: 0.0ms (110.0 fps)", C::kYellow},
        TextCase{"SkeletonGrey", [](auto& f) { f.cameraRate_hz = 120; f.solveRate_hz = 118; },
                 kPaneSkeleton, "Skeleton: 0.0ms (118.0 fps)", C::kLightGrey},
        TextCase{"RigidBodiesOnly",
                 [](auto& f) { f.cameraRate_hz = 100; f.solveRate_hz = 100; f.rigidBodyCount = 2; f.solveDuration_s = 0.0005; },
                 kPaneSkeleton, "RigidBody: 0.5ms (100.0 fps)", C::kLightGrey},
        TextCase{"LatencyAboveAFrameIsRed", [](auto& f) { f.cameraRate_hz = 120; f.latency_ms = 8.4; }, kPaneLatency,
                 "Latency: 8.4 ms", C::kRed},
        TextCase{"LatencyWithinAFrame", [](auto& f) { f.cameraRate_hz = 120; f.latency_ms = 8.3; }, kPaneLatency,
                 "Latency: 8.3 ms", C::kLightGrey},
        TextCase{"NoCameraRateNeverRed", [](auto& f) { f.latency_ms = 500; f.solveRate_hz = 3; }, kPaneLatency,
                 "Latency: 500.0 ms", C::kLightGrey},
        TextCase{"Display", [](auto& f) { f.displayRate_hz = 64.5; }, kPaneDisplay, "Display: 65 fps", C::kLightGrey}),
    [](const auto& info) { return std::string(info.param.name); });

// The first loop would also pass on an empty bar, so the second half fixes the number of panes
// with a solver. A pane added to the bar or taken from it changes that count of 10.
TEST(StatusBarPanes, TheSkeletonPaneIsLeftOutWithoutASolver) {
    CStatusFigures figures;
    for (const CStatusPaneState& pane : ComputeStatusBar(figures)) EXPECT_NE(pane.id, kPaneSkeleton);
    figures.hasSkeletonSolver = true;
    EXPECT_EQ(ComputeStatusBar(figures).size(), 10u);
}

// Like TextCase, but for panes that speak through an icon; the tooltip is rich text and is
// compared with its markup.
struct IconCase {
    const char* name;
    std::function<void(CStatusFigures&)> set;
    int pane;
    int icon;
    std::string tooltip;
};

class StatusIcons : public ::testing::TestWithParam<IconCase> {};

// No solver is switched on here, since none of the rows asks for the skeleton pane.
TEST_P(StatusIcons, ShowTheStateAndItsTooltip) {
    CStatusFigures figures;
    GetParam().set(figures);
    const CStatusPaneState pane = PaneOf(figures, GetParam().pane);
    EXPECT_EQ(pane.icon, GetParam().icon);
    EXPECT_EQ(pane.tooltip, GetParam().tooltip);
}

// The closing line of the tooltips that report an event. The streaming tooltips use the same bold
// heading but end without it. It is a std::string so that a literal can be joined to it with +.
const std::string kFooter = "<br><i>Click icon for more details.</i>";

// An event wins over the plain state: with 3 cameras and an event the pane shows the event, not
// "Cameras OK". The number beside the event's text chooses the icon: 0.1 and 0.2 give the recent
// one, 0.5 and 9 the old one, so the change lies above 0.2 and no higher than 0.5. Event text goes
// into rich text and must be escaped, or its angle brackets would be read as tags. A detected
// client counts for nothing while streaming is off, which is why that row still expects "Not
// Streaming".
INSTANTIATE_TEST_SUITE_P(
    Icons, StatusIcons,
    ::testing::Values(
        IconCase{"NoCameras", [](auto&) {}, kPaneCameraStatus, I::kNoCameras, "No Status"},
        IconCase{"CamerasOk", [](auto& f) { f.cameraCount = 3; }, kPaneCameraStatus, I::kCamerasOk, "Cameras OK"},
        IconCase{"RecentCameraEvent", [](auto& f) { f.cameraCount = 3; f.cameraEvent = CStatusEventView{"Lost", 0.2}; },
                 kPaneCameraStatus, I::kCameraEventRecent, "<b>Camera Status</b><br>Lost" + kFooter},
        IconCase{"OldCameraEventEscaped", [](auto& f) { f.cameraEvent = CStatusEventView{"<img src=x> & \"q\"", 0.5}; },
                 kPaneCameraStatus, I::kCameraEventOld,
                 "<b>Camera Status</b><br>&lt;img src=x&gt; &amp; &quot;q&quot;" + kFooter},
        IconCase{"SyncOk", [](auto& f) { f.cameraCount = 1; }, kPaneSyncStatus, I::kSyncOk, "2D OK"},
        IconCase{"SyncEvent", [](auto& f) { f.syncEvent = CStatusEventView{"No sync", 0.1}; }, kPaneSyncStatus,
                 I::kSyncEventRecent, "<b>2D Status</b><br>No sync" + kFooter},
        IconCase{"Reconstructing", [](auto& f) { f.pointCloudRate_hz = 1; }, kPaneCalibrationStatus,
                 I::kReconstructing, "No Status"},
        IconCase{"CalibrationEvent", [](auto& f) { f.calibrationEvent = CStatusEventView{"Bad", 9}; },
                 kPaneCalibrationStatus, I::kCalibrationEventOld, "<b>3D Status</b><br>Bad" + kFooter},
        IconCase{"NotStreaming", [](auto& f) { f.streamingClientDetected = true; }, kPaneStreamingStatus,
                 I::kNotStreaming, "Not Streaming"},
        IconCase{"StreamingNoClient", [](auto& f) { f.streamingEnabled = true; }, kPaneStreamingStatus,
                 I::kStreamingNoClient, "<b>Streaming Status</b><br>Streaming data.  Client not detected."},
        IconCase{"StreamingClient", [](auto& f) { f.streamingEnabled = true; f.streamingClientDetected = true; },
                 kPaneStreamingStatus, I::kStreamingClient, "<b>Streaming Status</b><br>Streaming data.  Client detected."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    int mode;
    // Changes the result for mode 1, where it turns the light red "Recording" into the olive
    // "Recording Armed". The row with mode 9 sets it too and still expects the plain edit text.
    bool armed;
    std::string text;
    std::uint32_t colour;
};

class ModePane : public ::testing::TestWithParam<ModeCase> {};

// The mode pane has a function of its own, so it is computed directly and not looked up with
// PaneOf; its id is therefore checked here as well.
TEST_P(ModePane, NamesTheModeInItsColour) {
    const CStatusPaneState pane = ComputeModePane(GetParam().mode, GetParam().armed);
    EXPECT_EQ(pane.id, kPaneMode);
    EXPECT_EQ(pane.text, GetParam().text);
    EXPECT_EQ(pane.colour, GetParam().colour);
}

// Mode 9 stands for a number outside the named ones 0 to 4: it must fall back to "Status: Edit"
// and not to an empty text.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModePane,
    ::testing::Values(ModeCase{"Live", 0, false, "Status: Live", C::kLightGrey},
                      ModeCase{"Recording", 1, false, "Status: Recording", C::kLightRed},
                      ModeCase{"RecordingArmed", 1, true, "Status: Recording Armed", C::kOlive},
                      ModeCase{"Paused", 2, false, "Status: Paused", C::kAzure},
                      ModeCase{"Playing", 3, false, "Status: Recorded Data Playback", C::kAzure},
                      ModeCase{"Backwards", 4, false, "Status: Recorded Data Backwards Playback", C::kAzure},
                      ModeCase{"Other", 9, true, "Status: Edit", C::kAzure}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
