/*
 * Formats into a fixed stack buffer, so a message longer than 511 characters is cut, not overrun.
 */
#include "camera/LibraryLog.h"

#include <cstdarg>
#include <cstdio>

namespace CameraLibrary {

void LibraryLog(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "camera: %s\n", line);
}

}  // namespace CameraLibrary
