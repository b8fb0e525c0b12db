#pragma once

// One line of the camera library's own diagnostics (refused devices, a bus that
// cannot start). Written to standard error with a "camera: " prefix; any thread.

namespace CameraLibrary {

void LibraryLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace CameraLibrary
