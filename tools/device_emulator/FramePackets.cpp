/*
 * Turns round spots into the bytes a camera puts on the network. DrawBlob paints spots into a grey
 * image, the packet functions scan that image, or take the spots directly for object packets, and
 * append a payload to the block made by Header, and Fragment then cuts the result into datagrams.
 * SpotImage keeps the touched columns of each row between frames, so Draw must run before its
 * packets are built. Grayscale rows and telemetry have layouts of their own and bypass Header and
 * Fragment. ReadStatusRing works the other way round and parses a packet sent to the device.
 */
#include "tools/device_emulator/FramePackets.h"

#include "camera/JPEGQuantTables.h"
#include "camera/MJPEGStream.h"
#include "tools/device_emulator/PacketBytes.h"
#include "tools/synthetic_scene/BallImage.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace TarvexEmulator {

namespace {

constexpr int kHeaderSize = 36;
// Payload position in the second and later fragments. It costs 24 bytes of each such datagram, so
// with the default limit of 1400 bytes one carries 1376 payload bytes.
constexpr int kContinuationOffset = 24;
constexpr int kGrayscaleOffset = 22;

void Append16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
// Copies the bit pattern with memcpy, because reading a float through an integer pointer is
// undefined behaviour. The shifts fix the byte order whatever the host's is: 1.0f is 0x3F800000
// and goes out as 00 00 80 3F.
void AppendFloat(Bytes& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// The 64-bit time stamp goes out as two 32-bit words, low word first. Bytes 2 to 17 stay zero.
Bytes Header(uint16_t code, const FrameHeader& header) {
    Bytes packet(kHeaderSize, 0);
    Put16(packet, 0, code);
    Put32(packet, 20, static_cast<uint32_t>(header.frameCounter));
    Put32(packet, 24, static_cast<uint32_t>(header.timeStamp));
    Put32(packet, 28, static_cast<uint32_t>(header.timeStamp >> 32));
    Put32(packet, 32, header.timeStampFrequency);
    // Bit 14 of the fragment word travels in the header; Fragment adds index
    // and last flag.
    if (header.timeStampValid) Put16(packet, 18, 0x4000);
    return packet;
}

}  // namespace

namespace {

struct PixelBox {
    int x0, x1, y0, y1;  // inclusive; empty when x0 > x1 or y0 > y1
};

// Draws one blob into the image; returns the pixels it may have changed.
PixelBox DrawBlob(uint8_t* image, int width, int height, const Blob& blob) {
    // The reported box has to cover whatever DrawBallDisc changes, since SpotImage::Draw later
    // clears just the columns and rows reported here.
    if (blob.disc) {
        const SyntheticScene::BallDisc disc{blob.x, blob.y, blob.radius, static_cast<double>(blob.peak)};
        PixelBox box;
        SyntheticScene::BallDiscBounds(width, height, disc, box.x0, box.x1, box.y0, box.y1);
        SyntheticScene::DrawBallDisc(image, width, height, disc);
        return box;
    }
    // Radius 3 gives a reach of 4.5, so a spot at x = 10 covers columns 5 to 15. Clipping to the
    // image leaves x0 > x1 or y0 > y1 for a spot wholly outside, and the loops then do nothing.
    const float reach = blob.radius * 1.5f;
    const int x0 = std::max(0, static_cast<int>(std::floor(blob.x - reach)));
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(blob.x + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(blob.y - reach)));
    const int y1 = std::min(height - 1, static_cast<int>(std::ceil(blob.y + reach)));
    for (int y = y0; y <= y1; ++y) {
        // Only the pixels of the row inside the reach can brighten: beyond
        // it the spot's value is 0.
        const double dy = y - blob.y;
        // Rounding outwards can include a row just beyond the reach: with reach 4.5 and dy = -5
        // the difference is -4.75. Clamping it to 0 keeps sqrt from returning NaN.
        const double halfWidth = std::sqrt(std::max(0.0, double(reach) * reach - dy * dy));
        const int first = std::max(x0, static_cast<int>(std::floor(blob.x - halfWidth)));
        const int last = std::min(x1, static_cast<int>(std::ceil(blob.x + halfWidth)));
        for (int x = first; x <= last; ++x) {
            const float d = std::hypot(x - blob.x, y - blob.y);
            // With peak 255 and reach 4.5, a pixel 2.25 from the centre gets 127.5, which lround
            // turns into 128.
            const float v = blob.peak * std::max(0.0f, 1.0f - d / reach);
            uint8_t& pixel = image[static_cast<size_t>(y) * width + x];
            // Keeping the brighter value lets overlapping spots merge without one darkening the
            // other.
            pixel = std::max<uint8_t>(pixel, static_cast<uint8_t>(std::lround(v)));
        }
    }
    return {x0, x1, y0, y1};
}

// The runs of one row above threshold (segment packets): x..end inclusive,
// looked for in columns first..last (every pixel outside is 0).
void AppendSegmentRow(Bytes& packet, const uint8_t* row, int y, int first, int last, int width,
                      int threshold) {
    // The row word is held back until the first run, so a row without runs adds no bytes. With
    // threshold 100, row 7 holding 0 120 130 0 200 becomes 0x8007, 1, 2, 4, 4. Bit 15 tells a row
    // word from a column, which requires rows and columns below 0x8000.
    bool rowWritten = false;
    for (int x = first; x <= last;) {
        if (row[x] <= threshold) {
            ++x;
            continue;
        }
        // The end is searched up to the image width rather than last. Pixels past last are 0, so
        // with a threshold of 0 or more the run still stops there.
        int end = x;
        while (end + 1 < width && row[end + 1] > threshold) ++end;
        if (!rowWritten) {
            Append16(packet, 0x8000 | y);
            rowWritten = true;
        }
        Append16(packet, x);
        Append16(packet, end);
        x = end + 1;
    }
}

// One record per run of non-zero pixels of one row (precision packets),
// looked for in columns first..last (every pixel outside is 0).
void AppendPrecisionRow(Bytes& packet, const uint8_t* row, int y, int first, int last, int width) {
    // The closing 0 is unambiguous because a run holds no zero pixel. Row 3 holding 0 9 40 0 gives
    // the bytes 01 00 03 00 09 28 00. A run touching the right edge ends at width and gets its 0
    // as well.
    for (int x = first; x <= last;) {
        if (row[x] == 0) {
            ++x;
            continue;
        }
        Append16(packet, x);
        Append16(packet, y);
        while (x < width && row[x] != 0) packet.push_back(row[x++]);
        packet.push_back(0);
    }
}

}  // namespace

Bytes RenderImage(const std::vector<Blob>& blobs, int width, int height) {
    Bytes image(static_cast<size_t>(width) * height, 0);
    // The image is new and black, so the returned boxes are of no use here; SpotImage::Draw is the
    // caller that needs them.
    for (const Blob& blob : blobs) DrawBlob(image.data(), width, height, blob);
    return image;
}

// Each row starts with the empty range mWidth..-1, and mTop..mBottom is empty too, so packets
// built before the first Draw contain no runs.
SpotImage::SpotImage(int width, int height)
    : mWidth(width), mHeight(height), mPixels(static_cast<size_t>(width) * height, 0),
      mFirst(static_cast<size_t>(height), width), mLast(static_cast<size_t>(height), -1) {}

// Clearing relies on the ranges left by the previous call, so it has to finish before they are
// reset and before new spots are drawn. Rows outside the old mTop..mBottom already have an empty
// range and need no visit.
void SpotImage::Draw(const std::vector<Blob>& blobs) {
    for (int y = mTop; y <= mBottom; ++y) {
        // An empty range must be skipped: its length, -1 - mWidth + 1, is negative and would
        // become a huge size_t.
        if (mFirst[y] <= mLast[y])
            std::memset(&mPixels[static_cast<size_t>(y) * mWidth + mFirst[y]], 0,
                        static_cast<size_t>(mLast[y] - mFirst[y] + 1));
        mFirst[y] = mWidth;
        mLast[y] = -1;
    }
    // These extremes make the first box win both the min and the max. With no blobs the row range
    // stays empty.
    mTop = mHeight;
    mBottom = -1;
    for (const Blob& blob : blobs) {
        const PixelBox box = DrawBlob(mPixels.data(), mWidth, mHeight, blob);
        // A box that is empty only in y passes this test. Its row loop does nothing, and it can at
        // most widen mTop..mBottom by rows whose column range is empty.
        if (box.x0 > box.x1) continue;
        for (int y = box.y0; y <= box.y1; ++y) {
            // A row keeps one span for all its spots. The gap between two distant spots falls
            // inside it, which is harmless because the encoders step over zeros.
            mFirst[y] = std::min(mFirst[y], box.x0);
            mLast[y] = std::max(mLast[y], box.x1);
        }
        mTop = std::min(mTop, box.y0);
        mBottom = std::max(mBottom, box.y1);
    }
}

Bytes SegmentPacket(const Bytes& image, int width, int height, int threshold,
                    const FrameHeader& header) {
    Bytes packet = Header(kSegmentCode, header);
    for (int y = 0; y < height; ++y)
        AppendSegmentRow(packet, &image[static_cast<size_t>(y) * width], y, 0, width - 1, width, threshold);
    return packet;
}

// Skipped rows and columns are black and add no bytes in the full-image version either, as long as
// threshold is 0 or more. That is what keeps the two results identical.
Bytes SegmentPacket(const SpotImage& image, int threshold, const FrameHeader& header) {
    Bytes packet = Header(kSegmentCode, header);
    for (int y = image.mTop; y <= image.mBottom; ++y)
        AppendSegmentRow(packet, image.Row(y), y, image.mFirst[y], image.mLast[y], image.Width(), threshold);
    return packet;
}

Bytes ObjectPacket(const std::vector<Blob>& blobs, const FrameHeader& header) {
    Bytes packet = Header(kObjectCode, header);
    for (const Blob& blob : blobs) {
        AppendFloat(packet, blob.x);
        AppendFloat(packet, blob.y);
        AppendFloat(packet, 1.0f);
        // Sums the grey of a full-brightness disc whatever the blob's peak: radius 2 gives
        // 3.14159265 * 4 * 255, rounded to 3204.
        const int32_t area = static_cast<int32_t>(std::lround(3.14159265f * blob.radius *
                                                              blob.radius * 255.0f));
        for (int i = 0; i < 4; ++i) packet.push_back((area >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i) packet.push_back(0);
    }
    return packet;
}

Bytes PrecisionPacket(const Bytes& image, int width, int height, int threshold,
                      const FrameHeader& header) {
    Bytes packet = Header(kPrecisionCode, header);
    // The threshold is just reported, as its low byte. It does not filter: dimmer non-zero pixels
    // are still sent.
    packet.push_back(static_cast<uint8_t>(threshold));
    for (int y = 0; y < height; ++y)
        AppendPrecisionRow(packet, &image[static_cast<size_t>(y) * width], y, 0, width - 1, width);
    return packet;
}

Bytes PrecisionPacket(const SpotImage& image, int threshold, const FrameHeader& header) {
    Bytes packet = Header(kPrecisionCode, header);
    packet.push_back(static_cast<uint8_t>(threshold));
    for (int y = image.mTop; y <= image.mBottom; ++y)
        AppendPrecisionRow(packet, image.Row(y), y, image.mFirst[y], image.mLast[y], image.Width());
    return packet;
}

// The packet carries the quality code but no table, so scanData has to be encoded with the table
// MJPEGQuantTableForCode returns for the same code.
Bytes MJPEGPacket(const Bytes& scanData, int qualityCode, const FrameHeader& header) {
    Bytes packet = Header(kMJPEGCode, header);
    packet.push_back(static_cast<uint8_t>(qualityCode));
    packet.insert(packet.end(), scanData.begin(), scanData.end());
    return packet;
}

Bytes MJPEGScanData(const Bytes& image, int width, int height, const uint8_t quantTable[64]) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Given a null buffer and size 0, jpeg_mem_dest allocates and grows the buffer itself. Both
    // variables are final after jpeg_finish_compress, and the caller has to free the buffer.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    // Needs the input colour space set beforehand, and installs default quantisation tables, so
    // the caller's table has to be added afterwards.
    jpeg_set_defaults(&cinfo);
    unsigned int table[64];
    for (int i = 0; i < 64; ++i) table[i] = quantTable[i];
    // A scale of 100 percent leaves the entries as they are, and TRUE limits them to the baseline
    // range 1 to 255, so an entry of 0 becomes 1.
    jpeg_add_quant_table(&cinfo, 0, table, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image[static_cast<size_t>(cinfo.next_scanline) * width]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The scan starts after the SOS segment and runs to the end marker.
    Bytes scan;
    // Starts behind the two-byte start marker. The bound keeps both length bytes readable; if no
    // SOS marker turns up, the result is empty.
    for (unsigned long i = 2; i + 3 < size; ++i) {
        if (out[i] == 0xFF && out[i + 1] == 0xDA) {
            // The segment length counts its own two bytes but not the marker. One component gives
            // length 8, so a marker at 300 puts the scan at 310. The last two bytes of the file
            // are the end marker and are dropped.
            const unsigned long start = i + 2 + (out[i + 2] << 8 | out[i + 3]);
            if (start + 2 <= size) scan.assign(out + start, out + size - 2);
            break;
        }
    }
    std::free(out);
    return scan;
}

const uint8_t* MJPEGQuantTableForCode(int qualityCode) {
    static const int kQualities[4] = {25, 50, 75, 100};
    // Masking wraps codes outside 0..3: code 5 selects entry 1, quality 50.
    const int quality = kQualities[qualityCode & 3];
    if (const uint8_t* table = CameraLibrary::SelectMJPEGQuantTable(quality, 11)) return table;
    // The header template's own table, stored in zigzag order.
    static const uint8_t* templateTable = [] {
        static uint8_t natural[64];
        const uint8_t* zigzag = CameraLibrary::JPEGZigzagIndex();
        // For natural position i, zigzag[i] is the place of that entry in the stored table, whose
        // first byte sits at offset 25 of the template.
        for (int i = 0; i < 64; ++i) natural[i] = CameraLibrary::MJPEGHeaderTemplate()[25 + zigzag[i]];
        return natural;
    }();
    return templateTable;
}

// Reads bytes 0, 1, 18 and 19, so the packet must hold at least 20 bytes, and maxDatagram must
// exceed 24 or the loop makes no progress. A 3000-byte packet at 1400 splits into payload pieces
// of 1400, 1376 and 224, sent as datagrams of 1400, 1400 and 248 bytes.
std::vector<Bytes> Fragment(const Bytes& packet, int maxDatagram) {
    std::vector<Bytes> fragments;
    const uint16_t code = static_cast<uint16_t>(packet[0] | packet[1] << 8);
    const uint32_t validBit = (packet[18] | packet[19] << 8) & 0x4000;
    size_t offset = std::min(packet.size(), static_cast<size_t>(maxDatagram));
    fragments.emplace_back(packet.begin(), packet.begin() + offset);
    const size_t step = static_cast<size_t>(maxDatagram - kContinuationOffset);
    while (offset < packet.size()) {
        const size_t n = std::min(step, packet.size() - offset);
        Bytes fragment(kContinuationOffset, 0);
        Put16(fragment, 0, code);
        fragment.insert(fragment.end(), packet.begin() + offset, packet.begin() + offset + n);
        fragments.push_back(std::move(fragment));
        offset += n;
    }
    // The last fragment is known only once cutting is done. For three fragments the words are 0, 1
    // and 0x8002, plus 0x4000 on each if the stamp is valid. The index must stay below 0x4000 to
    // keep clear of the flags.
    for (size_t i = 0; i < fragments.size(); ++i) {
        uint32_t word = static_cast<uint32_t>(i) | validBit;
        if (i + 1 == fragments.size()) word |= 0x8000;
        Put16(fragments[i], 18, word);
    }
    return fragments;
}

std::vector<Bytes> GrayscaleFragments(const Bytes& image, int width, int height) {
    std::vector<Bytes> fragments;
    for (int y = 0; y < height; ++y) {
        Bytes fragment(kGrayscaleOffset, 0);
        Put16(fragment, 0, kGrayscaleCode);
        // Bit 15 marks the last row, so row 831 of 832 is sent as 0x833F.
        Put16(fragment, 2, static_cast<uint32_t>(y) | (y + 1 == height ? 0x8000 : 0));
        const uint8_t* row = &image[static_cast<size_t>(y) * width];
        fragment.insert(fragment.end(), row, row + width);
        fragments.push_back(std::move(fragment));
    }
    return fragments;
}

Bytes TelemetryPacket(const TelemetryRecord& r) {
    Bytes packet(kTelemetryPacketSize, 0);
    Put16(packet, 0, kTelemetryCode);
    Put16(packet, 2, kTelemetryPacketSize);
    Put32(packet, 4, static_cast<uint32_t>(r.frameId));
    Put32(packet, 8, static_cast<uint32_t>(r.timeStamp));
    Put32(packet, 12, static_cast<uint32_t>(r.timeStamp >> 32));
    Put32(packet, 16, r.timeStampFrequency);
    Put32(packet, 20, r.bit3 ? 1 : 0);
    Put32(packet, 24, r.timecodePresent ? 1 : 0);
    Put32(packet, 28, r.timecode);
    Put32(packet, 32, r.subframeWord);
    for (int i = 0; i < 6; ++i) Put32(packet, 36 + 4 * i, static_cast<uint32_t>(r.values[i]));
    Put32(packet, 60, r.bit2 ? 1 : 0);
    Put32(packet, 64, r.syncInputPeriod);
    Put32(packet, 68, r.syncInputValue);
    Put32(packet, 72, r.syncInputPresent ? 1 : 0);
    // Validity takes a whole word here, unlike the single bit in the fragment word of frame
    // packets.
    Put32(packet, 76, r.timeStampValid ? 1 : 0);
    return packet;
}

bool ReadStatusRing(const Bytes& packet, StatusRing& out) {
    // The size is checked first, which keeps each fixed offset below in range; the last one read
    // is 32 + 3 * 15 + 2 = 79. On failure out is left untouched.
    if (packet.size() != 80 || (packet[0] | packet[1] << 8) != 45) return false;
    auto get32 = [&](size_t at) {
        // The top byte is widened to unsigned before its shift, because a value of 0x80 or more
        // shifted by 24 does not fit a signed int.
        return static_cast<uint32_t>(packet[at] | packet[at + 1] << 8 | packet[at + 2] << 16) |
               static_cast<uint32_t>(packet[at + 3]) << 24;
    };
    for (int c = 0; c < 3; ++c) {
        out.palette[c][0] = get32(8 + 8 * c);
        out.palette[c][1] = get32(12 + 8 * c);
    }
    for (int light = 0; light < 16; ++light)
        for (int c = 0; c < 3; ++c) out.codes[light][c] = packet[32 + 3 * light + c];
    return true;
}

}  // namespace TarvexEmulator
