#pragma once

#include "core/Timecode.h"

#include <cstdint>

namespace CameraLibrary {

// The synchronisation telemetry and hardware time stamp that travel with one
// camera frame, kept alike by a decoded Frame and by its stored FrameData.
// Flag bit 0: the telemetry values and the sync input are present; bit 1: the
// timecode is present.
struct FrameTelemetry {
    uint8_t flags = 0;
    int timecode = 0;  // packed word, low byte first: frames, seconds, minutes, hours
    int subframe = 0;
    uint8_t timecodeFlag = 0;  // drop-frame flag
    int values[6] = {};
    int64_t hardwareTimeStamp = 0;
    int hardwareTickRate = 0;  // ticks per second
    bool hardwareTimeStampValid = false;
    int syncInputValue = 0;
    int syncInputPeriod = 0;
    bool syncInputPresent = false;

    // The unpacked timecode; valid only when flag bits 0 and 1 are both set,
    // else all zero and not valid.
    CameraLibrary::Timecode Timecode() const;
    // Telemetry value i, 0 for i outside 0..5.
    int Value(int i) const { return (i >= 0 && i < 6) ? values[i] : 0; }
};

}  // namespace CameraLibrary
