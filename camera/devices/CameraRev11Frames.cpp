// CameraRev11: fragments, frame packets and their decoding. Everything here
// runs on the input's receive thread.

#include "camera/devices/CameraRev11.h"
#include "camera/transport/LittleEndian.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/MJPEGStream.h"
#include "camera/cCameraModule.h"
#include "camera/modules/cModuleIJGDecompressor.h"

#include <algorithm>
#include <cstring>

namespace CameraLibrary {

namespace {

// Covers the fields DecodeHeader reads: the last is the 32-bit word at offset 32, which ends at
// byte 36. Grayscale packets (0x1001) do not have this header.
constexpr int kHeaderSize = 36;
// Where the data starts in the later fragments of every packet code but 0x1001. Fragment 0 is
// appended whole, because the decoders need its header.
constexpr int kContinuationOffset = 24;
// Used twice: HandleFragment strips this many bytes from each later image fragment, and
// DecodeGrayscalePacket strips them once from the front of the joined image, where fragment 0 kept
// its own.
constexpr int kGrayscaleOffset = 22;
constexpr int kMaxImageRuns = 4000;
constexpr int kMaxRefinedObjects = 100;
// MJPEG packets: quality code at 36, scan data from 37.
constexpr int kMJPEGScanOffset = kHeaderSize + 1;


}  // namespace

// The totals live in the camera and not in a reassembler. HandleFragment passes the same
// mFragmentTotals to each image reassembler it creates, so the image counts survive when that
// reassembler is dropped.
Camera::PacketStatistics CameraRev11::LinkPacketStatistics() {
    PacketStatistics s;
    s.packetsAccepted = mFragmentTotals.accepted;
    s.packetsRejected = mFragmentTotals.rejected;
    s.aggregationSuccesses = mFragmentTotals.completed;
    s.aggregationFailures = mFragmentTotals.broken;
    s.goodDataRate = mFragmentTotals.acceptedRate.BytesPerSecond();
    s.outOfBandRate = mFragmentTotals.rejectedRate.BytesPerSecond();
    return s;
}

// Returns the raw word, flags included. HandleFragment reads the same two places and splits the
// word: the low 14 bits are the fragment index and 0x8000 marks the last fragment, so 0x8003 is
// fragment 3 and ends the packet.
int CameraRev11::FragmentWord(const unsigned char* packet) {
    return LittleEndian::Get16(packet) == 0x1001 ? LittleEndian::Get16(packet + 2)
                                                 : LittleEndian::Get16(packet + 18);
}

// Sorts fragments by packet code into two reassemblers. Code 0x1001 goes to mImageReassembler,
// which is created on demand and fills gaps with white. The other codes share mFrameReassembler,
// where a gap is not filled.
void CameraRev11::HandleFragment(unsigned char* bytes, int length) {
    const int code = LittleEndian::Get16(bytes);
    if (code != 0x1001) {
        // Any other packet code ends the image in progress: its partial data is discarded, and the
        // next 0x1001 fragment starts with a fresh reassembler.
        mImageReassembler.reset();
        if (length < 20) return;  // no fragment word
        const int word = LittleEndian::Get16(bytes + 18);
        // The mask also removes bit 0x4000, which is not part of the index: in fragment 0 the same
        // word reaches DecodeHeader, where that bit says whether the time stamp is valid.
        const int index = word & 0x3FFF;
        if (index == 0) {
            mFrameReassembler.Append(0, bytes, length);
        } else if (length > kContinuationOffset) {
            mFrameReassembler.Append(index, bytes + kContinuationOffset,
                                     length - kContinuationOffset);
        }
        // Tested apart from the append, so a last fragment with no data beyond its own header
        // still completes the packet.
        if (word & 0x8000) mFrameReassembler.Complete();
        return;
    }
    if (!mImageReassembler) {
        mImageReassembler = std::make_unique<FrameReassembler>(
            kGrayscaleBufferSize, [this](unsigned char* b, int n) { ProcessFramePacket(b, n); }, &mFragmentTotals);
    }
    const int word = LittleEndian::Get16(bytes + 2);
    const int index = word & 0x3FFF;
    if (index == 0) {
        mImageReassembler->Append(0, bytes, length);
    } else {
        // Missing rows become white rather than costing the whole image.
        static const std::vector<unsigned char> kWhiteRow(kWidth, 0xFF);
        // With fragment 5 expected and fragment 8 arriving, this appends white rows for 5, 6 and
        // 7. NextIndex() must be above 0: when fragment 0 itself was lost there is no start to
        // build on, and nothing is filled in.
        while (!mImageReassembler->IsBroken() && mImageReassembler->NextIndex() > 0 &&
               mImageReassembler->NextIndex() < index) {
            mImageReassembler->Append(mImageReassembler->NextIndex(), kWhiteRow.data(), kWidth);
        }
        if (length > kGrayscaleOffset) {
            mImageReassembler->Append(index, bytes + kGrayscaleOffset, length - kGrayscaleOffset);
        }
    }
    if (word & 0x8000) mImageReassembler->Complete();
}

// Takes one reassembled packet through the live path: filter, take a pool frame, decode, show it
// to the modules, deliver. The filters come before TakePoolFrame so that an unwanted packet never
// occupies a slot.
void CameraRev11::ProcessFramePacket(unsigned char* buffer, int length) {
    HealthMonitor().Report(kHealthReceivingFrameData, 0.5, "Receiving Frame Data");
    if (!buffer || length < 4) return;
    const int code = LittleEndian::Get16(buffer);
    // Segment and grayscale packets are dropped unless they match the current video type, for
    // example those still arriving after a switch. The other codes are not checked here.
    if (code == 0x1000 && VideoType() != kFrameSegment) return;
    if (code == 0x1001 && VideoType() != kFrameGrayscale) return;
    if (!IsStarted()) return;
    if (NoteFrameData(length) > 2.0) FlushReadyFrames();
    Frame* frame = TakePoolFrame();
    if (!frame) return;
    if (!DecodeFramePacket(frame, buffer, length)) {
        // The slot must go back on this path, since the frame is not delivered and nothing later
        // in this method would release it.
        ReleaseFrameSlot(frame);
        return;
    }
    frame->RemoveMaskedObjects();
    ShowFrameToModules(frame);
    DeliverPooledFrame(frame, buffer, length, true);
}

// The result tells only whether the packet code is known. A known packet that is too short still
// returns true, with the frame marked corrupt by its decoder where that decoder needs the 36-byte
// header, so the caller delivers it.
bool CameraRev11::DecodeFramePacket(Frame* frame, unsigned char* packet, int length) {
    if (!packet || length < 4) return false;
    switch (LittleEndian::Get16(packet)) {
        case 0x1000:
            DecodeSegmentPacket(frame, packet, length);
            return true;
        case 0x1002:
            DecodePrecisionPacket(frame, packet, length);
            return true;
        case 0x1003:
            DecodeMJPEGPacket(frame, packet, length);
            return true;
        case 0x1005:
            DecodeObjectPacket(frame, packet, length);
            return true;
        case 0x1001:
            DecodeGrayscalePacket(frame, packet, length);
            return true;
        default:
            return false;
    }
}

// A recorded packet is the one frame packet the live path decoded (a grayscale
// image reassembled from its fragments), in this camera's own layout: it is
// decoded as the live path decodes it, whatever the camera's video type now.
void CameraRev11::DecodeRecordedPacket(Frame* frame, unsigned char* packet, int length) {
    // Reached for fewer than 4 bytes or an unknown code, the cases in which no decoder has touched
    // the frame.
    if (!DecodeFramePacket(frame, packet, length)) MarkPacketDamaged(frame, length);
}

// Resets the frame, then fills in the fields common to the packets with the 36-byte header. On
// false the frame already has its type and corrupt flag, so callers just return. Whatever is
// needed from the slot's previous frame must be read before this call.
bool CameraRev11::DecodeHeader(Frame* frame, int type, const unsigned char* packet, int length) {
    frame->Reset();
    frame->SetFrameType(type);
    if (length < kHeaderSize) {
        frame->SetCorrupt(true);
        return false;
    }
    frame->SetCorrupt(false);
    frame->SetFrameID(static_cast<int32_t>(LittleEndian::Get32(packet + 20)) + DecimationCode());
    // The 64-bit time stamp is sent low word first: 5 at offset 24 and 1 at offset 28 give
    // 4294967301.
    frame->SetHardwareTimeStamp(static_cast<int64_t>(LittleEndian::Get32(packet + 24)) |
                                static_cast<int64_t>(LittleEndian::Get32(packet + 28)) << 32);
    frame->SetHardwareTimeStampFrequency(static_cast<int>(LittleEndian::Get32(packet + 32)));
    frame->SetHardwareTimeStampValid((LittleEndian::Get16(packet + 18) & 0x4000) != 0);
    return true;
}

void CameraRev11::DecodeSegmentPacket(Frame* frame, unsigned char* packet, int length) {
    if (!DecodeHeader(frame, kFrameSegment, packet, length)) return;
    DecodeSegments(frame, packet + kHeaderSize, length - kHeaderSize);
}

// The payload is a list of 16-bit words. A word with the top bit set selects the row for the runs
// after it, and the others come in pairs of first and last column, both inclusive. The words
// 0x8005, 10, 14, 20, 22 give columns 10 to 14 and 20 to 22 on row 5. Returns false when the frame
// ran out of segments, but objects are still built from those that fitted.
bool CameraRev11::DecodeSegments(Frame* frame, const unsigned char* payload, int length) {
    const int words = length / 2;
    int count = 0;
    int row = 0;
    bool overflow = false;
    for (int i = 0; i < words; ++i) {
        const int word = LittleEndian::Get16(payload + 2 * i);
        if (word & 0x8000) {
            row = word & 0x7FFF;
            continue;
        }
        // A first column with no last column after it ends the list.
        if (i + 1 >= words) break;
        const int end = LittleEndian::Get16(payload + 2 * (++i));
        // Runs outside the image (a damaged record) are dropped.
        if (end >= ImageWidth() || end < word || row >= ImageHeight()) continue;
        if (count >= Frame::kMaxSegments) {
            overflow = true;
            break;
        }
        frame->Segment(count++)->Set(word, row, end);
    }
    frame->SetSegmentCount(count);
    if (overflow) HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
    BuildObjectsFromSegments(frame);
    FinishObjects(frame);
    return !overflow;
}

void CameraRev11::DecodeObjectPacket(Frame* frame, unsigned char* packet, int length) {
    if (!DecodeHeader(frame, kFrameObject, packet, length)) return;
    DecodeObjects(frame, packet + kHeaderSize, length - kHeaderSize);
}

void CameraRev11::DecodeObjects(Frame* frame, unsigned char* payload, int length) {
    // Only whole 20-byte records count: 50 bytes hold two objects and the remaining 10 are
    // ignored. The max() keeps a negative length from giving a negative count.
    const int count = std::min(std::max(length, 0) / 20, Frame::kMaxObjects);
    FrameObject* objects = frame->Object(0);
    for (int i = 0; i < count; ++i) {
        const unsigned char* record = payload + 20 * i;
        float x, y, roundness;
        // Copied with memcpy because a record in the byte buffer need not be aligned for a float.
        std::memcpy(&x, record, 4);
        std::memcpy(&y, record + 4, 4);
        std::memcpy(&roundness, record + 8, 4);
        const int32_t area255 = static_cast<int32_t>(LittleEndian::Get32(record + 12));
        FrameObject& object = objects[i];
        object.Reset();
        // The area arrives scaled by 255, so 2550 on the wire is an area of 10.
        object.SetCentroid(x, y, area255 / 255.0f, 512);
        object.SetRoundness(roundness);
    }
    frame->SetObjectCount(count);
}

// Does not use DecodeHeader, as this packet has another layout. No frame number is read from it,
// so the ID is 0.
void CameraRev11::DecodeGrayscalePacket(Frame* frame, unsigned char* packet, int length) {
    frame->Reset();
    frame->SetFrameType(kFrameGrayscale);
    frame->SetFrameID(0);
    frame->SetCorrupt(false);
    // For a packet shorter than 22 bytes the min() keeps the pointer within the packet and the
    // max() makes the length 0, which gives an all-white image.
    DecodeGrayscale(frame, packet + std::min(length, kGrayscaleOffset),
                    std::max(length - kGrayscaleOffset, 0));
}

void CameraRev11::DecodeGrayscale(Frame* frame, const unsigned char* payload, int length) {
    const int size = kWidth * kHeight;
    frame->AllocateImage(kWidth, kHeight, false);
    unsigned char* image = frame->ImageData();
    if (!image) return;
    // Rows the device never sent (a lost last fragment) read as white, like
    // lost rows inside the image.
    const int copied = std::min(std::max(length, 0), size);
    std::memcpy(image, payload, static_cast<size_t>(copied));
    std::memset(image + copied, 0xFF, static_cast<size_t>(size - copied));
    frame->SetImageData(image);
}

// Precision packets carry a threshold byte and then records of column, row, pixel values and a
// closing 0. The values are written into the image, and stretches above the threshold become
// segments. With threshold 200, a record at column 10, row 4 with values 150, 210, 220, 180 fills
// columns 10 to 13 and gives one segment, 11 to 12. Clearing only the recorded runs of the slot's
// last frame avoids wiping the whole image each time.
void CameraRev11::DecodePrecisionPacket(Frame* frame, unsigned char* packet, int length) {
    const int slot = frame->PoolIndex();
    SlotRuns* previous = (slot >= 0 && slot < kFramePoolSize) ? &mSlotRuns[slot] : nullptr;
    const int width = ImageWidth(), height = ImageHeight();
    const int size = width * height;
    // This has to come before DecodeHeader, which resets the frame: the type and corrupt flag
    // tested here still describe the frame that last used the slot.
    if (frame->ImageData() && frame->ImageDataSize() == size) {
        unsigned char* image = frame->ImageData();
        // The runs tell what is in the image only while the slot still holds
        // the precision frame that wrote them: a grayscale or MJPEG frame
        // decoded into the slot since has filled the whole image.
        if (previous && previous->valid && frame->FrameType() == kFramePrecision &&
            !frame->IsCorrupt()) {
            for (const ImageRun& run : previous->runs) {
                std::memset(image + run.row * width + run.start, 0, static_cast<size_t>(run.length));
            }
        } else if (!frame->IsImageBlank()) {
            std::memset(image, 0, static_cast<size_t>(size));
        }
    }
    // The record stays invalid until the decode gets to its end. After an early return, the next
    // precision frame in this slot therefore does not rely on it and considers the whole image
    // instead.
    if (previous) {
        previous->runs.clear();
        previous->valid = false;
    }
    if (!DecodeHeader(frame, kFramePrecision, packet, length)) return;
    frame->AllocateImage(size, true);
    unsigned char* image = frame->ImageData();
    if (!image || length < kHeaderSize + 1) {
        frame->SetSegmentCount(0);
        frame->SetObjectCount(0);
        return;
    }
    const int threshold = packet[kHeaderSize];
    int offset = kHeaderSize + 1;
    int segments = 0;
    bool overflow = false;
    bool wroteImage = false;
    // A record needs four bytes for its column and row before any value can be read.
    while (offset + 4 <= length && !overflow) {
        const int column = LittleEndian::Get16(packet + offset);
        const int row = LittleEndian::Get16(packet + offset + 2);
        offset += 4;
        if (column >= width || row >= height) break;  // the rest is not trusted
        int x = column;
        int runStart = -1;
        const int recordStart = x;
        while (offset < length && packet[offset] != 0) {
            const unsigned char value = packet[offset++];
            // x stops at width while offset moves on, so the surplus values are consumed up to the
            // closing 0 and the next record is found in the right place.
            if (x >= width) continue;  // values past the row end are skipped
            image[row * width + x] = value;
            wroteImage = true;
            if (value > threshold) {
                if (runStart < 0) runStart = x;
            } else if (runStart >= 0) {
                if (segments >= Frame::kMaxSegments) {
                    overflow = true;
                    break;
                }
                frame->Segment(segments++)->Set(runStart, row, x - 1);
                runStart = -1;
            }
            ++x;
        }
        // A stretch still above the threshold when the record ends has no darker pixel to close
        // it, so it is closed here at the last column written.
        if (runStart >= 0 && !overflow) {
            if (segments >= Frame::kMaxSegments) {
                overflow = true;
            } else {
                frame->Segment(segments++)->Set(runStart, row, x - 1);
            }
        }
        if (previous && static_cast<int>(previous->runs.size()) < kMaxImageRuns && x > recordStart) {
            previous->runs.push_back({static_cast<int16_t>(row), static_cast<int16_t>(recordStart),
                                      static_cast<int16_t>(std::min(x, width) - recordStart)});
        }
        ++offset;  // the terminating 0
    }
    if (wroteImage) frame->SetImageData(image);
    if (previous) previous->valid = true;
    frame->SetSegmentCount(segments);
    if (overflow) HealthMonitor().Report(kHealthSegmentOverflow, 1.0, "Segment Overflow");
    BuildObjectsFromSegments(frame);
    FinishObjects(frame);
    RefinePrecisionObjects(frame, threshold);
}

// Recomputes the centre of small objects from pixel brightness, so that dim edge pixels, which the
// segments leave out, also pull on it. Each pixel is weighted by mResponse of its value: weights
// 10 at column 100 and 30 at column 101 give sumW 40 and sumX 4030, a centre at 100.75.
void CameraRev11::RefinePrecisionObjects(Frame* frame, int threshold) {
    const unsigned char* image = frame->ImageData();
    const int width = ImageWidth(), height = ImageHeight();
    if (!image || frame->ImageDataSize() != width * height) return;
    int refined = 0;
    for (int i = 0; i < frame->ObjectCount() && refined < kMaxRefinedObjects; ++i) {
        FrameObject* object = frame->Object(i);
        // Large objects keep the moments built from their segments and do not use up the limit of
        // kMaxRefinedObjects.
        if (object->Area() >= 1024) continue;
        ++refined;
        object->ComputeBounds();
        // The box is widened to take in the dim edge, but kept at least two pixels inside the
        // image, because the test below reads two pixels to every side. In a 640-pixel row the
        // last x is 637 and the furthest read is column 639.
        const int left = std::max(object->Left() - 2, 2);
        const int top = std::max(object->Top() - 2, 2);
        const int right = std::min(object->Right() + 3, width - 3);
        const int bottom = std::min(object->Bottom() + 3, height - 3);
        uint64_t sumW = 0, sumX = 0, sumY = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const int value = image[y * width + x];
                if (value == 0) continue;
                // A pixel counts when it is above the threshold itself or has a pixel at or above
                // it in the 5 x 5 block around it. This leaves out faint pixels that are not next
                // to the bright part.
                bool counts = value > threshold;
                for (int dy = -2; dy <= 2 && !counts; ++dy) {
                    for (int dx = -2; dx <= 2 && !counts; ++dx) {
                        counts = image[(y + dy) * width + (x + dx)] >= threshold;
                    }
                }
                if (!counts) continue;
                const uint64_t w = static_cast<uint64_t>(mResponse[value]);
                sumW += w;
                sumX += w * static_cast<uint64_t>(x);
                sumY += w * static_cast<uint64_t>(y);
            }
        }
        // With no weight there is no centre to compute, so the object keeps its earlier moments.
        if (sumW == 0) continue;
        object->SetMoments(static_cast<uint32_t>(sumX), static_cast<uint32_t>(sumY),
                           static_cast<int32_t>(sumW));
    }
}

void CameraRev11::DecodeMJPEGPacket(Frame* frame, unsigned char* packet, int length) {
    if (!DecodeHeader(frame, kFrameMJPEG, packet, length)) return;
    // DecodeHeader accepts 36 bytes, but the quality code is byte 36 and so needs a 37th.
    if (length < kMJPEGScanOffset) {
        frame->SetCorrupt(true);
        return;
    }
    static const int kQualities[4] = {25, 50, 75, 100};
    // Only the low two bits select the quality: code 2 means 75. The mask also keeps the index
    // within the table.
    frame->SetMJPEGQuality(kQualities[packet[kHeaderSize] & 3]);
    int width = kWidth, height = kHeight;
    FrameSize(kFrameMJPEG, width, height);
    frame->AllocateImage(width * height, false);
    if (KeepMJPEGPacketData()) {
        frame->SetPacketData(packet, length);
        // Not decoded until someone asks: no earlier picture may show meanwhile.
        if (frame->ImageData())
            std::memset(frame->ImageData(), 0, static_cast<size_t>(frame->ImageDataSize()));
        return;
    }
    DecodeMJPEGScan(frame, packet + kMJPEGScanOffset, length - kMJPEGScanOffset, width, height);
}

// The delayed half of DecodeMJPEGPacket, for frames that kept their packet. It does nothing when
// there is none. The size is asked for again here, so it follows the camera's MJPEG size at the
// time of this call.
void CameraRev11::DecodeMJPEGImage(Frame* frame) {
    const unsigned char* packet = frame->PacketData();
    const int length = frame->PacketDataSize();
    if (!packet || length < kMJPEGScanOffset) return;
    int width = kWidth, height = kHeight;
    FrameSize(kFrameMJPEG, width, height);
    DecodeMJPEGScan(frame, packet + kMJPEGScanOffset, length - kMJPEGScanOffset, width, height);
}

void CameraRev11::DecodeMJPEGScan(Frame* frame, const unsigned char* scan, int length, int width,
                                  int height) {
    // Modules get the scan first, and the camera's own decompressor runs only when none has taken
    // it.
    if (OfferPacketToModules(scan, length, frame, width, height)) return;
    mDecompressor->OnPacket(this, scan, length, frame, width, height);
}

int CameraRev11::MJPEGPadding() {
    int width = kWidth, height = kHeight;
    FrameSize(kFrameMJPEG, width, height);
    return width == 832 ? 8 : 0;
}

// BuildJPEG writes exactly this many bytes, so a caller can size its buffer with it. The 37 bytes
// before the scan data are taken off, and the stream overhead and padding are added.
int CameraRev11::MJPEGDataSize(Frame* frame) {
    const int length = frame ? frame->PacketDataSize() : 0;
    if (!frame || !frame->PacketData() || length < kMJPEGScanOffset) return 0;
    return length - kMJPEGScanOffset + kMJPEGStreamOverhead + MJPEGPadding();
}

// Lays out the header template, the scan data, the padding and the end marker. The header is
// patched after the copy, since the template knows nothing of this frame's quality and size.
// Returns 0 without touching the buffer when it cannot hold the whole file.
int CameraRev11::BuildJPEG(Frame* frame, unsigned char* buffer, int size) {
    const int total = MJPEGDataSize(frame);
    if (total == 0 || !buffer || size < total) return 0;
    int width = kWidth, height = kHeight;
    FrameSize(kFrameMJPEG, width, height);
    const int scanLength = frame->PacketDataSize() - kMJPEGScanOffset;
    const int padding = MJPEGPadding();
    std::memcpy(buffer, MJPEGHeaderTemplate(), kMJPEGHeaderSize);
    PatchMJPEGHeader(buffer, frame->MJPEGQuality(), Revision(), width, height);
    std::memcpy(buffer + kMJPEGHeaderSize, frame->PacketData() + kMJPEGScanOffset,
                static_cast<size_t>(scanLength));
    // 832-pixel-wide images end with eight zero bytes before the end marker
    // (as the TurboJPEG module sends them), written here rather than read
    // from beyond the kept packet.
    std::memset(buffer + kMJPEGHeaderSize + scanLength, 0, static_cast<size_t>(padding));
    // 0xFF 0xD9 is the JPEG end marker. It is placed from the end of the total, so it follows the
    // padding directly only while kMJPEGStreamOverhead equals the header size plus these two
    // bytes.
    buffer[total - 2] = 0xFF;
    buffer[total - 1] = 0xD9;
    return total;
}

}  // namespace CameraLibrary
