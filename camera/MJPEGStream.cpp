/*
 * Rebuilds a complete JPEG stream from a headerless packet and decodes it into a frame. The
 * builder copies a constant header into its work buffer, patches the size and, where the quality
 * asks for it, the quantisation table there, then appends the packet, the padding and the end
 * marker. The frame step passes that buffer to the caller's decoder and marks the image written
 * only when decoding succeeds.
 */
#include "camera/MJPEGStream.h"

#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/JPEGQuantTables.h"

#include <cstring>
#include <new>

namespace CameraLibrary {

namespace {

// The header template, segment by segment.
constexpr unsigned char kHeader[kMJPEGHeaderSize] = {
    // SOI
    0xFF, 0xD8,
    // APP0, length 16: "JFIF", version 1.1, no density units, density 1 x 1,
    // no thumbnail
    0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
    0x00, 0x00,
    // DQT, length 67: table 0, 8-bit; the standard luminance table halved,
    // zigzag order
    0xFF, 0xDB, 0x00, 0x43, 0x00,
    8, 5, 6, 7, 6, 5, 8, 7, 6, 7, 9, 8, 8, 9, 12, 20, 13, 12, 11, 11, 12, 24, 17, 18, 14, 20, 29,
    25, 30, 30, 28, 25, 28, 27, 32, 36, 46, 39, 32, 34, 43, 34, 27, 28, 40, 54, 40, 43, 47, 49,
    51, 52, 51, 31, 38, 56, 60, 56, 50, 60, 46, 50, 51, 49,
    // SOF0, length 11: precision 8, height 480, width 640, one component
    // (id 1, sampling 1 x 1, table 0)
    0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x01, 0x01, 0x11, 0x00,
    // DHT, length 31: DC table 0, the standard luminance DC table
    0xFF, 0xC4, 0x00, 0x1F, 0x00,
    0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // DHT, length 181: AC table 0, the standard luminance AC table
    0xFF, 0xC4, 0x00, 0xB5, 0x10,
    0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
    0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
    0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
    0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
    // SOS, length 8: one component (id 1, tables 0/0), spectral selection
    // 0..63, approximation 0
    0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};

// Positions of the patched fields: SOI (2), APP0 (18) and the DQT's five leading bytes put the
// table at 25; its 64 bytes and five more of SOF0 put the height at 94. They must move with any
// change to the segments before them.
constexpr int kQuantOffset = 25;
constexpr int kHeightOffset = 94;
constexpr int kWidthOffset = 96;

bool HasThreeQualityClasses(int revision) {
    return revision == 11 || revision == 21 || revision >= 26;
}

}  // namespace

const unsigned char* MJPEGHeaderTemplate() {
    return kHeader;
}

const unsigned char* SelectMJPEGQuantTable(int quality, int revision) {
    if (HasThreeQualityClasses(revision)) {
        if (quality <= 25) return JPEGQuantTableLow();
        if (quality <= 50) return JPEGQuantTableMedium();
        // Quality 51..75 keeps the template's halved table, which lies between the 35 and 65
        // percent ones.
        if (quality <= 75) return nullptr;
        return JPEGQuantTableHigh();
    }
    // Here the same quality can mean another table: 60 gives the high table at revision 20, but
    // the template's at revision 26.
    return quality > 50 ? JPEGQuantTableHigh() : nullptr;
}

void PatchMJPEGHeader(unsigned char* header, int quality, int revision, int width, int height) {
    if (const unsigned char* table = SelectMJPEGQuantTable(quality, revision)) {
        const unsigned char* zigzag = JPEGZigzagIndex();
        // The table is in natural order and the header in zigzag order. Entry 8 (row 1, column 0)
        // has zigzag index 2, so it lands at offset 27.
        for (int i = 0; i < 64; ++i) header[kQuantOffset + zigzag[i]] = table[i];
    }
    // JPEG stores sizes high byte first: a height of 480 becomes 0x01, 0xE0.
    header[kHeightOffset] = static_cast<unsigned char>(height >> 8);
    header[kHeightOffset + 1] = static_cast<unsigned char>(height);
    header[kWidthOffset] = static_cast<unsigned char>(width >> 8);
    header[kWidthOffset + 1] = static_cast<unsigned char>(width);
}

cMJPEGStreamBuilder::cMJPEGStreamBuilder()
    : mBuffer(new unsigned char[kInitialCapacity]), mCapacity(kInitialCapacity) {
    std::memcpy(mHeader, kHeader, sizeof(mHeader));
}

int cMJPEGStreamBuilder::Build(const unsigned char* data, int length, int quality, int revision,
                               int width, int height, int padding) {
    // A null pointer is accepted only together with a length of zero.
    if ((!data && length > 0) || length < 0 || padding < 0) return 0;
    if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF) return 0;
    // Summed in 64 bits, so a length or padding near the int limit is refused below instead of
    // wrapping to a small number.
    const long long needed = static_cast<long long>(length) + kMJPEGStreamOverhead + padding;
    if (needed > kMaxCapacity) return 0;
    if (needed > mCapacity) {
        // Grows by whole steps: 100000 bytes of data without padding need 100330, so a 65536-byte
        // buffer becomes 131072.
        int capacity = mCapacity;
        while (capacity < needed) capacity += kGrowStep;
        if (capacity > kMaxCapacity) capacity = kMaxCapacity;
        // The old contents are not copied, because the whole stream is written anew below. If the
        // allocation fails, the old buffer and capacity stay in use. A successful growth
        // invalidates pointers obtained earlier from Stream().
        std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[capacity]);
        if (!grown) return 0;
        mBuffer = std::move(grown);
        mCapacity = capacity;
    }
    unsigned char* out = mBuffer.get();
    // Starts from the unpatched header each time. Otherwise a table patched for one frame would
    // remain for a later frame whose quality selects none.
    std::memcpy(out, mHeader, kMJPEGHeaderSize);
    PatchMJPEGHeader(out, quality, revision, width, height);
    if (length > 0) std::memcpy(out + kMJPEGHeaderSize, data, length);
    int size = kMJPEGHeaderSize + length;
    std::memset(out + size, 0, padding);
    size += padding;
    // The end-of-image marker; its two bytes are already counted in kMJPEGStreamOverhead.
    out[size++] = 0xFF;
    out[size++] = 0xD9;
    return size;
}

bool DecodeMJPEGPacketIntoFrame(cMJPEGStreamBuilder& builder, Camera* camera,
                                const unsigned char* bytes, int length, Frame* frame, int width,
                                int height, int padding, MJPEGStreamDecoder decode,
                                void* context) {
    if (!frame) return false;
    const long long pixels = static_cast<long long>(width) * height;
    // Without a camera, revision 0 falls under the two-way choice, so only a quality above 50
    // replaces the table. Build also checks the width and height before the image is allocated
    // from them.
    const int size = builder.Build(bytes, length, frame->MJPEGQuality(),
                                   camera ? camera->Revision() : 0, width, height, padding);
    if (size > 0) frame->AllocateImage(static_cast<int>(pixels), false);
    // The decoder runs only if the frame really holds width x height bytes, so an allocation that
    // failed or came out at another size ends in the failure path.
    if (size > 0 && frame->ImageData() && frame->ImageDataSize() == pixels &&
        decode(context, builder.Stream(), size, frame->ImageData(), frame->ImageDataSize())) {
        frame->MarkImageWritten();
        return true;
    }
    frame->ClearImage();
    return false;
}

}  // namespace CameraLibrary
