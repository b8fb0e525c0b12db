/*
 * Splits the packed timecode word into its fields, one byte each, when the flags mark it as
 * present.
 */
#include "camera/FrameTelemetry.h"

namespace CameraLibrary {

CameraLibrary::Timecode FrameTelemetry::Timecode() const {
    CameraLibrary::Timecode unpacked;
    if ((flags & 3) == 3) {
        // For example, 0x0A1E0F05 unpacks to 10:30:15, frame 5.
        unpacked.frames = timecode & 0xFF;
        unpacked.seconds = (timecode >> 8) & 0xFF;
        unpacked.minutes = (timecode >> 16) & 0xFF;
        unpacked.hours = (timecode >> 24) & 0xFF;
        unpacked.subframe = subframe;
        unpacked.timecodeFlag = timecodeFlag;
        unpacked.valid = 1;
    }
    return unpacked;
}

}  // namespace CameraLibrary
