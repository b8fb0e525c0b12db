/*
 * Streams a camera's raw buffers to disk as length-prefixed records. The constructor only stores
 * the path; the first OnIncomingData call opens the file and fixes the time origin, and that call
 * and later ones append a 16-byte header and the payload.
 */
#include "camera/modules/cModuleFileOutput.h"

#include "camera/Bitmap.h"
#include "camera/Camera.h"
#include "camera/cCameraManagerServices.h"

#include <cstdint>
#include <cstring>

namespace CameraLibrary {

cModuleFileOutput::cModuleFileOutput(const char* path) : mPath(path ? path : "") {}

cModuleFileOutput::~cModuleFileOutput() {
    if (mFile) std::fclose(mFile);
}

void cModuleFileOutput::DrawOnImage(Camera* camera, Frame* frame, Bitmap* image) {
    if (!camera || !image || !camera->DrawImageStatus()) return;
    image->DrawTextSmall(image->Width() / 2 - 51, image->Height() - 20, "Recording to file",
                         0xFFFFFF);
}

void cModuleFileOutput::OnIncomingData(Camera* camera, const unsigned char* bytes, int length) {
    // The flag is set before the open is tried, so a failed open is not repeated for later
    // buffers.
    if (!mOpenTried) {
        mOpenTried = true;
        mOpenTime = CameraManagerTimeStamp();
        mFile = std::fopen(mPath.c_str(), "wb");
    }
    if (!mFile || length < 0 || (!bytes && length > 0)) return;
    unsigned char header[16];
    const uint32_t count = static_cast<uint32_t>(length);
    // Shifting the bytes out keeps the layout independent of the host's byte order: a length of
    // 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<unsigned char>(count >> (8 * i));
        header[4 + i] = 0;
    }
    const double seconds = CameraManagerTimeStamp() - mOpenTime;
    uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof(bits));
    for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    std::fwrite(header, 1, sizeof(header), mFile);
    if (length > 0) std::fwrite(bytes, 1, static_cast<size_t>(length), mFile);
}

}  // namespace CameraLibrary
