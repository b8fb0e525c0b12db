#pragma once

// The SMPTE timecode that camera frames and synchronisation telemetry carry.
// The first four bytes are the packed timecode word read low byte first:
// frames, seconds, minutes, hours.

#include <cstdint>

namespace CameraLibrary {

struct Timecode {
    std::uint8_t frames = 0;
    std::uint8_t seconds = 0;
    std::uint8_t minutes = 0;
    std::uint8_t hours = 0;
    std::int32_t subframe = 0;
    std::uint8_t timecodeFlag = 0;  // drop-frame flag
    std::uint8_t valid = 0;         // not 0 when the timecode is valid

    int Frames() const { return frames; }
    int Seconds() const { return seconds; }
    int Minutes() const { return minutes; }
    int Hours() const { return hours; }
    int Subframe() const { return subframe; }

    // Writes "hh:mm:ss:ff.ss" into text: hours, minutes, seconds, frames and
    // sub-frame as "%2d:%2d:%2d:%2d.%2d" when the sub-frame taken as unsigned is at
    // most 99, else as "%2d:%2d:%2d:%2d.%d", then every space becomes '0' (so
    // 1:2:3:4 sub-frame 5 gives "01:02:03:04.05"). The text is cut to size - 1
    // characters and always terminated; nothing is written for a null text or a
    // size below 1.
    static void Format(const Timecode& timecode, char* text, int size);
};

}  // namespace CameraLibrary
