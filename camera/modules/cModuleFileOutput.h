#pragma once

#include "camera/cCameraModule.h"

#include <cstdio>
#include <string>

// Records the raw data of a camera to a file: each tapped data-pipe buffer
// becomes a record {byte count (int32), 0 (int32), seconds since the file was
// opened (float64, camera-manager clock), the bytes}, little-endian. The file
// is opened (replaced) on the first buffer; when it cannot be opened nothing
// is written. The camera's data tap must be on for buffers to arrive.
//
// Runs on the camera's data reader thread (the only writer).

namespace CameraLibrary {

class cModuleFileOutput final : public cCameraModule {
public:
    explicit cModuleFileOutput(const char* path);
    // Closes the file.
    ~cModuleFileOutput();
    cModuleFileOutput(const cModuleFileOutput&) = delete;
    cModuleFileOutput& operator=(const cModuleFileOutput&) = delete;

    // "Recording to file", when the camera draws status texts.
    void DrawOnImage(Camera* camera, Frame* frame, Bitmap* image) override;
    void OnIncomingData(Camera* camera, const unsigned char* bytes, int length) override;

private:
    std::string mPath;
    std::FILE* mFile = nullptr;
    bool mOpenTried = false;
    double mOpenTime = 0;
};

}  // namespace CameraLibrary
