#pragma once

// Frame packets of the Ethernet cameras as a device sends them: a frame is
// rendered from round bright spots, encoded in one of the packet kinds and cut
// into UDP fragments. Shared by the device emulator, the tests, the fuzz
// targets and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TarvexEmulator {

using Bytes = std::vector<uint8_t>;

enum PacketCode : uint16_t {
    kSegmentCode = 0x1000,
    kGrayscaleCode = 0x1001,
    kPrecisionCode = 0x1002,
    kMJPEGCode = 0x1003,
    kObjectCode = 0x1005,
};

// One bright round spot in the image (pixels).
struct Blob {
    float x = 0;
    float y = 0;
    float radius = 3;
    uint8_t peak = 255;
    // A ball: a uniform disc of brightness peak with an exactly anti-aliased
    // edge at radius, instead of the marker's linear fall-off.
    bool disc = false;
};

// What the 36-byte header of a frame packet carries.
struct FrameHeader {
    int32_t frameCounter = 0;
    uint64_t timeStamp = 0;
    uint32_t timeStampFrequency = 0;
    bool timeStampValid = false;
};

// A width x height grey image (row-major) of the blobs on black; each blob
// falls off linearly from its peak at the centre to 0 at 1.5 radii, each disc
// blob is drawn as a ball (SyntheticScene::DrawBallDisc).
Bytes RenderImage(const std::vector<Blob>& blobs, int width, int height);

// An image of blobs kept from frame to frame: drawing clears only what the
// last blobs drew, and the packets below read only the rows and columns the
// blobs cover, so a frame of a few spots costs their pixels rather than the
// whole image. Its packets are byte for byte those of RenderImage's image.
class SpotImage {
public:
    SpotImage(int width, int height);
    // The image becomes that of RenderImage (blobs, width, height).
    void Draw(const std::vector<Blob>& blobs);
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    const Bytes& Pixels() const { return mPixels; }
    const uint8_t* Row(int y) const { return &mPixels[static_cast<std::size_t>(y) * mWidth]; }

private:
    friend Bytes SegmentPacket(const SpotImage&, int, const FrameHeader&);
    friend Bytes PrecisionPacket(const SpotImage&, int, const FrameHeader&);
    int mWidth, mHeight;
    Bytes mPixels;
    // Row y's non-zero pixels all lie in columns mFirst[y]..mLast[y]; rows
    // outside mTop..mBottom are black.
    std::vector<int> mFirst, mLast;
    int mTop = 0, mBottom = -1;
};

// Whole (reassembled) packets: the 36-byte header, then the payload.
// Segment: runs of pixels above threshold, row by row.
Bytes SegmentPacket(const Bytes& image, int width, int height, int threshold,
                    const FrameHeader& header);
// The same packets of a spot image.
Bytes SegmentPacket(const SpotImage& image, int threshold, const FrameHeader& header);
Bytes PrecisionPacket(const SpotImage& image, int threshold, const FrameHeader& header);
// Object: one 20-byte record per blob (x, y, roundness 1, area * 255, 0).
Bytes ObjectPacket(const std::vector<Blob>& blobs, const FrameHeader& header);
// Precision: threshold byte, then per row one record for every run of
// non-zero pixels: column, row, grey values, 0.
Bytes PrecisionPacket(const Bytes& image, int width, int height, int threshold,
                      const FrameHeader& header);
// MJPEG: quality code (0..3), then the scan data.
Bytes MJPEGPacket(const Bytes& scanData, int qualityCode, const FrameHeader& header);
// What a camera in MJPEG mode sends of a grey image: the entropy-coded data of
// a baseline grayscale JPEG (standard Huffman tables, the given quantisation
// table in natural order), without header and end marker.
Bytes MJPEGScanData(const Bytes& image, int width, int height, const uint8_t quantTable[64]);
// The quantisation table (natural order) a revision 11 camera encodes with at
// a quality code (0..3): the one the host puts into the header it completes.
const uint8_t* MJPEGQuantTableForCode(int qualityCode);

// One telemetry packet of the synchronisation device (code 0x3000, 80 bytes,
// never fragmented).
struct TelemetryRecord {
    int32_t frameId = 0;
    uint64_t timeStamp = 0;
    uint32_t timeStampFrequency = 0;
    bool timeStampValid = false;
    bool bit3 = false;             // offset 20
    bool timecodePresent = false;  // offset 24
    uint32_t timecode = 0;         // packed: frames, seconds, minutes, hours from the low byte
    uint32_t subframeWord = 0;     // bits 0-7 sub-frame, bit 31 a time code flag
    int32_t values[6] = {};
    bool bit2 = false;             // offset 60
    uint32_t syncInputPeriod = 0;
    uint32_t syncInputValue = 0;
    bool syncInputPresent = false;
};
constexpr uint16_t kTelemetryCode = 0x3000;
constexpr int kTelemetryPacketSize = 80;
Bytes TelemetryPacket(const TelemetryRecord& record);

// The status ring as a device reads it from a ring packet (code 45): the two
// palette values of each colour channel and each light's code (0 dark, 2 the
// first palette value, 3 the second).
struct StatusRing {
    uint32_t palette[3][2] = {};
    uint8_t codes[16][3] = {};
};
// False when the packet is not an 80-byte ring packet.
bool ReadStatusRing(const Bytes& packet, StatusRing& out);

// Cuts a whole packet of any code but grayscale into fragments: the first
// carries the header and the start of the payload, each later one repeats the
// code and the fragment word (offset 18) and carries payload from offset 24.
// Bit 15 marks the last fragment, bit 14 a valid time stamp.
std::vector<Bytes> Fragment(const Bytes& packet, int maxDatagram = 1400);

// Grayscale fragments: one image row each, fragment word at offset 2, image
// bytes from offset 22.
std::vector<Bytes> GrayscaleFragments(const Bytes& image, int width, int height);

}  // namespace TarvexEmulator
