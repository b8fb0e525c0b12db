#pragma once

#include <memory>

// Turns the entropy-coded data of a camera's MJPEG frame (a baseline
// grayscale JPEG sent without its header) back into a complete JPEG stream:
// a fixed 328-byte header patched for the image size and the quantisation
// table of the frame's quality, then the data, then an end-of-image marker.

namespace CameraLibrary {

class Camera;
class Frame;

constexpr int kMJPEGHeaderSize = 328;
// Header plus end-of-image marker.
constexpr int kMJPEGStreamOverhead = kMJPEGHeaderSize + 2;

// The header template: SOI, APP0 (JFIF 1.1), DQT (table 0 at offsets 25..88,
// zigzag order: the standard luminance table halved), SOF0 (height at 94-95,
// width at 96-97, big-endian; 480 x 640), the standard DC and AC luminance
// Huffman tables, SOS.
const unsigned char* MJPEGHeaderTemplate();

// The quantisation table (natural order) that replaces the template's for a
// frame of MJPEG quality q from a camera of the given hardware revision, or
// null when the template's own table stays. Revisions 11, 21 and 26 upward
// have three classes (<= 25 low, 26..50 medium, 76 up high); the others only
// the high table above 50.
const unsigned char* SelectMJPEGQuantTable(int quality, int revision);

// Patches a header in place: the selected table (when there is one) and the
// image size. Sizes are not checked here.
void PatchMJPEGHeader(unsigned char* header, int quality, int revision, int width, int height);

// Builds streams into a reused work buffer that starts at 64 KiB and grows in
// 64 KiB steps, never beyond 2 MiB. Not thread-safe: one decoder owns one.
class cMJPEGStreamBuilder {
public:
    static constexpr int kInitialCapacity = 64 * 1024;
    static constexpr int kGrowStep = 64 * 1024;
    static constexpr int kMaxCapacity = 2 * 1024 * 1024;

    cMJPEGStreamBuilder();
    cMJPEGStreamBuilder(const cMJPEGStreamBuilder&) = delete;
    cMJPEGStreamBuilder& operator=(const cMJPEGStreamBuilder&) = delete;

    // Header + data + padding zero bytes + FF D9 into the work buffer. Returns
    // the stream's size, or 0 (nothing built) when the data is missing, the
    // size is not a valid JPEG size (1..65535 each way), or the stream would
    // not fit in 2 MiB.
    int Build(const unsigned char* data, int length, int quality, int revision, int width,
              int height, int padding = 0);

    const unsigned char* Stream() const { return mBuffer.get(); }
    int Capacity() const { return mCapacity; }

private:
    unsigned char mHeader[kMJPEGHeaderSize];
    std::unique_ptr<unsigned char[]> mBuffer;
    int mCapacity = 0;
};

// Decodes a complete stream into out (capacity bytes); false on failure.
using MJPEGStreamDecoder = bool (*)(void* context, const unsigned char* stream, int size,
                                    unsigned char* out, int capacity);

// The frame step the MJPEG decoder modules share: builds the stream for the
// packet (quality from the frame, revision from the camera, 0 without one),
// sizes the frame's image to width x height and decodes into it. On any
// failure the image is cleared, so no earlier picture passes for this frame's.
// Returns whether an image was decoded.
bool DecodeMJPEGPacketIntoFrame(cMJPEGStreamBuilder& builder, Camera* camera,
                                const unsigned char* bytes, int length, Frame* frame, int width,
                                int height, int padding, MJPEGStreamDecoder decode,
                                void* context);

}  // namespace CameraLibrary
