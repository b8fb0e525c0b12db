#pragma once

// The user's display preferences (`cDisplaySettings`: what the 2D camera views
// and the 3D view draw, in which colours, sizes and rates) and application
// preferences (`cApplicationSettings`: mouse bindings, navigation, recording
// choices, camera-button actions, status-ring colours, networking).
//
// Each record loads itself from the persistent settings store
// (core/cPersistentSettings.h) when it is built and saves itself there when it
// is destroyed, as the data value "displaysettings" or "applicationsettings".
// The same binary form also sits inside older project files.
//
// In memory every flag is an int32 holding 0 or 1 and is written as true only
// when it is exactly 1; colours are packed 0x00BBGGRR values. A record built
// with a snapshot keeps a second copy of its values that follows every load and
// save, against which the user interface compares the current values.
//
// Stream: the format byte, the fields in the order of the structs below (each
// only from the format noted beside it, when later than 1), then the end tag
// 4660 (int32). Reading skips the fields of formats later than the stream's
// format byte (they keep their values) and doesn't check the end tag; a stream
// cut short reads zeros for the missing fields.
//
// Threads: none inside; the records are used from the user-interface thread.

#include "core/cSerializer.h"

#include <cstdint>
#include <memory>

struct cDisplayValues {
    std::int32_t ShowMarkerCentroids = 0;   // 2D: object centroids
    std::int32_t ShowObjectFilter = 1;      // 2D: object filter
    std::int32_t ShowMarkerRoundness = 0;   // 2D: object circularity
    std::int32_t ShowDistortionMap = 0;     // 2D: distortion map
    std::int32_t UncontrolledFlag5 = 0;     // a display flag without a control of its own
    std::int32_t ShowObjectNumbers = 0;     // 2D: object index numbers at the centroids
    std::int32_t ShowBasicCameraInfo = 1;   // 2D: camera info overlay
    std::int32_t ShowMarkerBoundaries = 0;  // 2D: object extents
    std::int32_t ShowWandTrail = 1;         // 2D: linear-wand trail
    std::int32_t ShowCameraLabels = 1;      // 3D: camera names
    std::int32_t UncontrolledFlag11 = 0;    // a display flag without a control of its own
    std::int32_t SolidCameras = 1;          // 3D: solid cameras
    double PaneGap = 12;                    // 2D multi-camera: pixels between panes
    double LodThreshold = 40;               // 2D multi-camera: level-of-detail threshold
    double TextSize = 60;                   // 3D: text size, percent
    std::int32_t CameraDisplayMode = 1;     // 3D: 0 black, 1 camera number
    // 2D multi-camera: 0 automatic level of detail, 1 frame buffer, 2 marker centres.
    std::int32_t MultiCameraDisplayMode = 0;
    double RasterPriority = 1.0;            // 2D multi-camera
    double VisualFpsTarget = 65;            // Hz
    double GridTransparency = 100;          // 3D, percent
    double GridSize = 30;                   // 3D
    double VideoOverlayFps = 30;            // 3D: video overlay display rate
    double UntrackedRayTransparency = 100;  // percent
    double TrackedRayTransparency = 80;     // percent
    double MissingRayTransparency = 100;    // percent
    double MissingRayThreshold = 10;        // pixels
    std::int32_t ShowTrackedRays = 1;
    std::int32_t ShowUntrackedRays = 0;
    std::int32_t ShowMissingRays = 0;
    double DistortionOverlayTransparency = 10;  // percent
    double DistortionOverlayResolution = 40;    // columns
    std::int32_t ShowAsPredistortion = 0;       // distortion map
    std::int32_t ShowReticles = 0;              // 2D: camera reticle
    std::int32_t ShowVerboseCameraInfo = 0;     // 2D
    std::int32_t ShowCameraHealthInfo = 0;      // 2D
    std::int32_t ShowMarkerCoordinates = 0;     // 2D: object coordinates
    std::int32_t ShowMarkerAspectRatio = 0;     // 2D: object aspect ratio
    std::int32_t ShowMarkerSize = 0;            // 2D: object size
    std::int32_t ShowMarkerHistory = 1;         // 3D
    std::int32_t SelectedHistoryOnly = 1;       // 3D: history of selected markers only
    std::int32_t BackprojectMarkers = 1;        // 2D
    std::int32_t ShowMarkerLabels = 0;          // 3D
    std::int32_t PixelInspection = 0;           // 2D
    std::int32_t ShowMarkerLabel = 0;           // 2D: object label
    std::int32_t ShowLogo = 0;                  // 3D
    std::int32_t FogEffect = 1;                 // 3D
    std::uint32_t DistortionOverlayColor = 0x66FFCC;
    std::uint32_t Background2DColor = 0x3C3C3C;
    std::uint32_t Background3DColor = 0x000000;
    std::uint32_t TrackedRayColor = 0x00FF00;
    std::uint32_t UntrackedRayColor = 0x0000FF;
    std::uint32_t MissingRayColor = 0x00FFFF;
    std::uint32_t GridColor = 0xFFFFFF;        // 3D
    std::int32_t MarkerDiameterMode = 0;       // 3D: 0 calculate, 1 set; format 2
    double MarkerDiameterMm = 12;              // 3D; format 2
    std::uint32_t MaximumDisplayedRays = 512;  // format 3
    std::int32_t ShowMarkerCount = 0;          // 3D; format 4
    std::int32_t UndistortVideoOverlay = 1;    // 3D; format 5

    // Graph settings, not part of the stream; they always start at these values.
    std::int32_t GraphColorScheme = 0;  // 0 dark, 1 light
    std::uint32_t GraphBackgroundColor = 0x202020;
    std::int32_t GraphScope = 0;

    bool operator==(const cDisplayValues&) const = default;
};

// What both records share: loading from the store when built, saving there
// when destroyed, the stream, and the snapshot. Values is the record's plain
// values; the record (cDisplaySettings, cApplicationSettings) names its format,
// end tag and store name.
template <typename Values>
class cSettingsRecord : public Values {
public:
    cSettingsRecord(const cSettingsRecord&) = delete;
    cSettingsRecord& operator=(const cSettingsRecord&) = delete;

    // Writes the stream, then copies the current values into the snapshot.
    void Write(Core::cSerializer& serializer);
    // Reads the stream (see above), then copies the current values into the
    // snapshot.
    void Read(Core::cSerializer& serializer);
    // Copies the current values into the snapshot (nothing without one).
    void UpdateSnapshot() {
        if (mSnapshot) *mSnapshot = *this;
    }
    // The snapshot, or null when the record has none.
    const Values* Snapshot() const { return mSnapshot.get(); }

protected:
    // Every field at its default; then the record stored under the record's
    // store name, when there is one, is read. With withSnapshot the snapshot
    // then receives a copy of the current values.
    explicit cSettingsRecord(bool withSnapshot);
    // Writes the record and stores it under the store name (a failure to store
    // is lost: a destructor can't report it).
    ~cSettingsRecord();

private:
    std::unique_ptr<Values> mSnapshot;
};

class cDisplaySettings : public cSettingsRecord<cDisplayValues> {
public:
    static constexpr int kFormat = 5;
    static constexpr std::int32_t kEndTag = 4660;
    static constexpr const char* kStoreName = "displaysettings";

    // See cSettingsRecord.
    explicit cDisplaySettings(bool withSnapshot) : cSettingsRecord(withSnapshot) {}
};

struct cApplicationValues {
    // 3D view buttons: 0 select, 1 pan view, 2 rotate view.
    std::int32_t ViewportLeftButton = 0;
    std::int32_t ViewportRightButton = 2;
    std::int32_t ViewportMiddleButton = 1;
    // 2D view buttons: 1 pan view, 3 draw mask.
    std::int32_t CameraViewLeftButton = 3;
    std::int32_t CameraViewMiddleButton = 1;
    std::int32_t InvertPan = 0;
    std::int32_t InvertRotate = 0;
    double PanSensitivity = 100;
    double RotateSensitivity = 100;
    double Setting10 = 16000;  // an application setting kept with the record
    // (two retired values, written as the double 100 and true, stand here)
    std::int32_t RightHandedSystem = 1;
    std::int32_t RealtimeReconstructionWhileRecording = 1;
    std::int32_t RecordPacketAndGrayscale = 1;
    std::int32_t Setting16 = 1;  // an application setting kept with the record
    std::int32_t ZoomToMouse = 1;
    std::int32_t TrackSelectedMarkers = 1;
    // Four application settings kept with the record.
    std::int32_t Setting19 = 0;
    std::int32_t Setting20 = 0;
    std::int32_t Setting21 = 2;
    std::int32_t Setting22 = 4;
    std::int32_t SwitchToMjpeg = 1;  // camera button
    std::int32_t BoostExposure = 1;  // camera button
    std::int32_t ActiveMarkerLabeling = 0;
    std::uint32_t LiveColor = 0x40200;    // camera status ring
    std::uint32_t RecordingColor = 10;    // camera status ring
    std::uint32_t PlaybackColor = 0;      // camera status ring
    std::uint32_t SelectionColor = 7730;  // camera status ring
    // (a retired value, written as false, stands here)
    // Format 2. Its stored value is read and discarded: after reading a stream
    // of format 2 or later it is 1.
    std::int32_t ShowAdvancedSettings = 1;
    std::int32_t AimingCrosshairs = 1;  // camera button; format 3
    std::int32_t LldpDetection = 0;     // 0 automatic, 1 override; format 4

    bool operator==(const cApplicationValues&) const = default;
};

class cApplicationSettings : public cSettingsRecord<cApplicationValues> {
public:
    static constexpr int kFormat = 4;
    static constexpr std::int32_t kEndTag = 4660;
    static constexpr const char* kStoreName = "applicationsettings";

    // See cSettingsRecord.
    explicit cApplicationSettings(bool withSnapshot) : cSettingsRecord(withSnapshot) {}
};
