#pragma once

// What one frame's solve leaves behind for a rigid body: output markers, which
// template markers were found, the raw and smoothed pose and marker qualities.
// A rigid body keeps the current and the previous one.

#include "reconstruction/TrackableFrameMarker.h"

#include <cstdint>

class cTrackableFrameState {
public:
    static constexpr int kMaxMarkers = 7;

    // Markers zeroed, nothing found, untracked, framesSinceSolved 1, every pose,
    // quality, unwrap offset and meanDeviation zero.
    cTrackableFrameState() = default;
    cTrackableFrameState(const cTrackableFrameState&) = default;
    cTrackableFrameState& operator=(const cTrackableFrameState&) = default;

    // Per template marker, after output flexibility and smoothing.
    TrackableFrameMarker outputMarkers[kMaxMarkers];
    bool found[kMaxMarkers] = {};
    bool tracked = false;
    std::int32_t framesSinceSolved = 1;
    // Raw orientation (degrees) and pivot position (metres).
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float quality[kMaxMarkers] = {};  // 0..1, 1 best
    // The reported pose.
    float smoothedYaw = 0.0f;
    float smoothedPitch = 0.0f;
    float smoothedRoll = 0.0f;
    float smoothedX = 0.0f;
    float smoothedY = 0.0f;
    float smoothedZ = 0.0f;
    // Whole turns added to the raw angles so that the smoothed series runs
    // continuously through +-180.
    double yawUnwrap = 0.0;
    double pitchUnwrap = 0.0;
    double rollUnwrap = 0.0;
    float meanDeviation = 0.0f;  // metres
    // The accepted candidate's frame-marker records.
    TrackableFrameMarker rawMarkers[kMaxMarkers];
};
