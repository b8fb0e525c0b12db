#pragma once

#include "camera/MJPEGStream.h"
#include "camera/cCameraModule.h"

#include <mutex>

// A camera frame module that decodes MJPEG packets with libjpeg into the
// frame's 8-bit grayscale image. It fills only the packet slot and consumes
// every packet it is offered; an image that cannot be decoded is cleared
// (zeroed), never left from an earlier frame.

namespace CameraLibrary {

class cModuleIJGDecompressor final : public cCameraModule {
public:
    cModuleIJGDecompressor() = default;
    cModuleIJGDecompressor(const cModuleIJGDecompressor&) = delete;
    cModuleIJGDecompressor& operator=(const cModuleIJGDecompressor&) = delete;
    ~cModuleIJGDecompressor() = default;

    // Builds the JPEG stream for the packet (quality from the frame, revision
    // from the camera; 0 without a camera) and decodes it into the frame's
    // image, sized to width x height. Always true.
    bool OnPacket(Camera* camera, const unsigned char* bytes, int length, Frame* frame,
                  int width, int height) override;

    // Decodes a complete JPEG stream into out, a grayscale image of capacity
    // bytes (rows of the stream's width). A colour stream, a stream larger
    // than the image and other header problems are printed to standard output
    // and refused. False on any failure; out may then hold part of an image.
    static bool DecodeStream(const unsigned char* stream, int size, unsigned char* out,
                             int capacity);

    int WorkBufferCapacity() const { return mBuilder.Capacity(); }

private:
    std::mutex mMutex;  // guards mBuilder (a module may serve several cameras)
    cMJPEGStreamBuilder mBuilder;
};

}  // namespace CameraLibrary
