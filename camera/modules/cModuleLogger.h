#pragma once

#include "camera/cCameraModule.h"
#include "core/cLock.h"

#include <cstdio>
#include <string>

// Logs a camera's data and communication as text: a header with the camera's
// name and device path and a hex dump of the first tapped buffer, then one
// line per tapped buffer (seconds since the file was opened, byte count),
// with a hex dump for command-pipe and outgoing buffers. The file is opened
// (replaced) on the first tapped buffer; when it cannot be opened nothing is
// written. The camera's data tap must be on for buffers to arrive.
//
// The three taps come from different threads (data reader, command reader,
// command thread); mLock guards the file.

namespace CameraLibrary {

class cModuleLogger final : public cCameraModule {
public:
    explicit cModuleLogger(const char* path);
    // Closes the file under the lock.
    ~cModuleLogger();
    cModuleLogger(const cModuleLogger&) = delete;
    cModuleLogger& operator=(const cModuleLogger&) = delete;

    void DrawOnImage(Camera* camera, Frame* frame, Bitmap* image) override;
    void OnIncomingData(Camera* camera, const unsigned char* bytes, int length) override;
    void OnIncomingCommandData(Camera* camera, const unsigned char* bytes, int length) override;
    void OnOutgoingData(Camera* camera, const unsigned char* bytes, int length) override;

private:
    void Write(Camera* camera, const char* title, bool dump, const unsigned char* bytes,
               int length);
    void HexDump(const unsigned char* bytes, int length);

    Core::cLock mLock;
    std::string mPath;
    std::FILE* mFile = nullptr;  // guarded by mLock
    bool mOpenTried = false;     // guarded by mLock
    double mOpenTime = 0;        // guarded by mLock
};

}  // namespace CameraLibrary
