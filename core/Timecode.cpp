/*
 * Lays a timecode out in fixed-width fields by letting snprintf pad with spaces, then turning each
 * space into a zero.
 */
#include "core/Timecode.h"

#include <cstdio>
#include <cstring>

namespace CameraLibrary {

void Timecode::Format(const Timecode& timecode, char* text, int size) {
    if (text == nullptr || size < 1) {
        return;
    }
    // The cast also sends negative sub-frames to the unpadded form: -5 becomes 4294967291, far
    // above 99.
    const char* format = static_cast<std::uint32_t>(timecode.subframe) <= 99 ? "%2d:%2d:%2d:%2d.%2d"
                                                                             : "%2d:%2d:%2d:%2d.%d";
    std::snprintf(text, static_cast<std::size_t>(size), format, timecode.Hours(),
                  timecode.Minutes(), timecode.Seconds(), timecode.Frames(), timecode.Subframe());
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == ' ') {
            *c = '0';
        }
    }
}

}  // namespace CameraLibrary
