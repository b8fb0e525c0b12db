// libFuzzer target: arbitrary scan data through both MJPEG decoder modules.
// The first four bytes choose the image size (1..256 each way) and the
// frame's MJPEG quality; the rest is the packet. AddressSanitizer catches a
// decoder that writes past the width x height image.

#include "camera/Frame.h"
#include "camera/modules/cModuleIJGDecompressor.h"
#include "camera/modules/cModuleIPPDecompressor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static CameraLibrary::cModuleIJGDecompressor ijg;
    static CameraLibrary::cModuleIPPDecompressor ipp;
    static auto frame = std::make_unique<CameraLibrary::Frame>();
    const int width = data[0] + 1;
    const int height = data[1] + 1;
    frame->SetMJPEGQuality(data[2]);
    const int length = static_cast<int>(size - 4);
    ijg.OnPacket(nullptr, data + 4, length, frame.get(), width, height);
    if (frame->ImageDataSize() != width * height) std::abort();
    ipp.OnPacket(nullptr, data + 4, length, frame.get(), width, height);
    if (frame->ImageDataSize() != width * height) std::abort();
    return 0;
}
