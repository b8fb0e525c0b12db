/*
 * Tests presence by opening the file without reading its contents; each call probes anew and
 * replaces the kept answer.
 */
#include "camera/cCameraLibraryStartupSettings.h"

#include <cstdio>

namespace CameraLibrary {

bool cCameraLibraryStartupSettings::CheckRev15BitstreamFile() {
    std::FILE* file = std::fopen("camerarev15.bit", "rb");
    mRev15BitstreamFile = file != nullptr;
    if (file) std::fclose(file);
    return mRev15BitstreamFile;
}

}  // namespace CameraLibrary
