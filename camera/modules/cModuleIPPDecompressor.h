#pragma once

#include "camera/MJPEGStream.h"
#include "camera/cCameraModule.h"

#include <mutex>

// The second MJPEG decoder module, on the TurboJPEG interface of
// libjpeg-turbo: the same stream as cModuleIJGDecompressor (with eight zero
// bytes before the end marker for 832 x 832 images), decoded to 8-bit
// grayscale rows with a step of the decoded width. It consumes every packet
// it is offered; an image that cannot be decoded is cleared.

namespace CameraLibrary {

class cModuleIPPDecompressor final : public cCameraModule {
public:
    cModuleIPPDecompressor();
    ~cModuleIPPDecompressor();
    cModuleIPPDecompressor(const cModuleIPPDecompressor&) = delete;
    cModuleIPPDecompressor& operator=(const cModuleIPPDecompressor&) = delete;

    bool OnPacket(Camera* camera, const unsigned char* bytes, int length, Frame* frame,
                  int width, int height) override;

    // Decodes a complete JPEG stream into out (capacity bytes): reads the
    // header, refuses an image larger than the capacity, decodes to grayscale.
    // Corrupt entropy data that the decoder fills in is no failure (as with
    // libjpeg); TurboJPEG also reports a fatal error that follows such a
    // warning as a warning, so that case keeps the decoder's image too.
    bool DecodeStream(const unsigned char* stream, int size, unsigned char* out, int capacity);

    int WorkBufferCapacity() const { return mBuilder.Capacity(); }

private:
    std::mutex mMutex;  // guards mBuilder and mHandle
    cMJPEGStreamBuilder mBuilder;
    void* mHandle = nullptr;  // TurboJPEG decompressor
};

}  // namespace CameraLibrary
