/*
 * Turns MJPEG packets into grayscale frame images through one TurboJPEG handle, made in the
 * constructor and kept until destruction. OnPacket hands the packet to the shared MJPEG helper
 * together with a callback, which leads back to DecodeStream to decode the assembled stream.
 */
#include "camera/modules/cModuleIPPDecompressor.h"

#include <turbojpeg.h>

namespace CameraLibrary {

namespace {
constexpr int kPaddedSide = 832;
constexpr int kPadding = 8;
}  // namespace

cModuleIPPDecompressor::cModuleIPPDecompressor() : mHandle(tjInitDecompress()) {}

cModuleIPPDecompressor::~cModuleIPPDecompressor() {
    if (mHandle) tjDestroy(static_cast<tjhandle>(mHandle));
}

bool cModuleIPPDecompressor::DecodeStream(const unsigned char* stream, int size,
                                          unsigned char* out, int capacity) {
    // The handle is null when TurboJPEG could not create it; decoding then fails here for each
    // stream.
    if (!mHandle || !stream || size <= 0 || !out || capacity <= 0) return false;
    auto handle = static_cast<tjhandle>(mHandle);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, stream, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0)
        return false;
    // The product is formed in 64 bits because header sizes can exceed an int: 65535 x 65535 is
    // 4294836225.
    if (width <= 0 || height <= 0 ||
        static_cast<long long>(width) * height > static_cast<long long>(capacity))
        return false;
    // The row step equals the width, so rows are packed without gaps and fill exactly the bytes
    // checked above.
    if (tjDecompress2(handle, stream, static_cast<unsigned long>(size), out, width, width, height,
                      TJPF_GRAY, 0) != 0) {
        return tjGetErrorCode(handle) == TJERR_WARNING;
    }
    return true;
}

bool cModuleIPPDecompressor::OnPacket(Camera* camera, const unsigned char* bytes, int length,
                                      Frame* frame, int width, int height) {
    // DecodeStream takes no lock itself, so a direct call must not overlap OnPacket on the same
    // module.
    std::lock_guard<std::mutex> lock(mMutex);
    const int padding = (width == kPaddedSide && height == kPaddedSide) ? kPadding : 0;
    DecodeMJPEGPacketIntoFrame(
        mBuilder, camera, bytes, length, frame, width, height, padding,
        [](void* self, const unsigned char* stream, int size, unsigned char* out, int capacity) {
            return static_cast<cModuleIPPDecompressor*>(self)->DecodeStream(stream, size, out,
                                                                            capacity);
        },
        this);
    return true;
}

}  // namespace CameraLibrary
