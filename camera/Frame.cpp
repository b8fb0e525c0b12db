/*
 * Holds the behaviour of one camera frame: copying it, recycling it, thinning out its objects,
 * measuring its focus and painting it with its overlay. The arrays are fixed, and each count says
 * how many leading entries are in use. The image and the packet copy are the two heap buffers, and
 * their sizes and flags must change together with them. Frame size, MJPEG decoding and the mask
 * are asked of the camera, with a fallback when there is none. DrawInfo decodes first, then paints
 * image, segments, objects, numbers and status text, so later layers cover earlier ones.
 */
#include "camera/Frame.h"

#include "camera/Bitmap.h"
#include "camera/Camera.h"
#include "camera/CameraLibraryInfo.h"
#include "camera/HealthMonitor.h"
#include "camera/cBlockControlBase.h"
#include "camera/NumericConversions.h"
#include "camera/cCameraManagerServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace CameraLibrary {

// The object array never moves, so this back pointer can be set once; CopyFrom sets it again after
// its raw copy.
Frame::Frame() {
    for (FrameObject& object : mObjects) object.SetFrame(this);
}

Frame::~Frame() = default;

// Only the entries below the counts are copied; those beyond them keep whatever this frame held
// before.
void Frame::CopyFrom(const Frame& other) {
    if (&other == this) return;
    // Objects, segments and merges are copied as values; their links into
    // the other frame are re-pointed to the same places in this frame.
    auto objectHere = [&](const FrameObject* p) -> FrameObject* {
        // The distance from the start of the other array is the index: a link to the other frame's
        // object 7 becomes &mObjects[7] here. Null, or a pointer outside that array, becomes null.
        if (!p) return nullptr;
        const auto i = p - other.mObjects;
        return (i >= 0 && i < kMaxObjects) ? &mObjects[i] : nullptr;
    };
    auto segmentHere = [&](const FrameSegment* p) -> FrameSegment* {
        if (!p) return nullptr;
        // A segment link may lead into either of the two segment arrays, so both are tried; the
        // index and the choice of array are kept.
        auto i = p - other.mSegments;
        if (i >= 0 && i < kMaxSegments) return &mSegments[i];
        i = p - other.mPrecisionSegments;
        if (i >= 0 && i < kMaxSegments) return &mPrecisionSegments[i];
        return nullptr;
    };
    mObjectCount = other.mObjectCount;
    for (int i = 0; i < mObjectCount; ++i) {
        const FrameObject& from = other.mObjects[i];
        FrameObject& to = mObjects[i];
        // The raw copy also brings the other frame's pointers. The four links must be rewritten
        // straight after it, or this object would lead into a frame that can be reused meanwhile.
        std::memcpy(static_cast<void*>(&to), &from, sizeof(FrameObject));
        to.mFrame = this;
        to.mFirst = segmentHere(from.mFirst);
        to.mLast = segmentHere(from.mLast);
        to.mMergedInto = objectHere(from.mMergedInto);
    }
    auto copySegments = [&](const FrameSegment* from, FrameSegment* to, int count) {
        for (int i = 0; i < count; ++i) {
            to[i] = from[i];
            to[i].next = segmentHere(from[i].next);
            to[i].object = objectHere(from[i].object);
        }
    };
    mSegmentCount = other.mSegmentCount;
    copySegments(other.mSegments, mSegments, mSegmentCount);
    mPrecisionSegmentCount = other.mPrecisionSegmentCount;
    copySegments(other.mPrecisionSegments, mPrecisionSegments, mPrecisionSegmentCount);
    mMergeCount = other.mMergeCount;
    for (int i = 0; i < mMergeCount; ++i) {
        mMerges[i].a = objectHere(other.mMerges[i].a);
        mMerges[i].b = objectHere(other.mMerges[i].b);
    }
    mFrameID = other.mFrameID;
    mCorrupt = other.mCorrupt;
    mType = other.mType;
    mCamera = other.mCamera;
    mTimeStamp = other.mTimeStamp;
    mSharpness = other.mSharpness;
    // A source without a packet passes length 0, which frees any copy this frame still held.
    SetPacketData(other.mPacketCopy.get(), other.mPacketCopy ? other.mPacketCopyLength : 0);
    // Allocating by byte count sets width and height to 0, so they are copied only afterwards, and
    // only if there is a buffer.
    AllocateImage(other.mImageSize, false);
    if (mImage && other.mImage) std::memcpy(mImage.get(), other.mImage.get(), mImageSize);
    if (mImage) mImageWidth = other.mImageWidth, mImageHeight = other.mImageHeight;
    mImageBlank = other.mImageBlank;
    mImageDecoded = other.mImageDecoded;
    mMJPEGQuality = other.mMJPEGQuality;
    mTelemetry = other.mTelemetry;
}

// The image buffer, the packet copy, the camera and the smoothed sharpness stay. A following image
// of the same size then needs no allocation, and Sharpness goes on blending across frames. Old
// telemetry values stay too, but with flags at 0 HasTelemetry is false.
void Frame::Reset() {
    mCorrupt = false;
    mMergeCount = mObjectCount = mSegmentCount = mPrecisionSegmentCount = 0;
    mFrameID = 0;
    mTelemetry.flags = 0;
    mTelemetry.timecode = mTelemetry.subframe = 0;
    mTelemetry.timecodeFlag = 0;
    mTelemetry.hardwareTimeStamp = 0;
    mTelemetry.hardwareTickRate = 0;
    mTelemetry.hardwareTimeStampValid = false;
    mType = 0;
    mImageDecoded = false;
    // This overwrites the count instead of lowering it, so nobody may hold the frame when Reset
    // runs.
    mRefCount.store(0);
    mMJPEGQuality = 0;
    mTimeStamp = CameraManagerTimeStamp();
}

void Frame::AddRef() {
    mRefCount.fetch_add(1);
}

void Frame::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
    // reference. Just one of several releasing threads sees that value and returns the slot.
    if (mRefCount.fetch_sub(1) == 1 && mCamera) mCamera->ReleaseFrameSlot(this);
}

void Frame::SetObjectCount(int count) {
    // The loops in this class use the count as their bound without a further check, so it must fit
    // the array: 2500 becomes 2000 and -1 becomes 0.
    mObjectCount = std::clamp(count, 0, kMaxObjects);
}
void Frame::SetSegmentCount(int count) {
    mSegmentCount = std::clamp(count, 0, kMaxSegments);
}
void Frame::SetMergeCount(int count) {
    mMergeCount = std::clamp(count, 0, kMaxMerges);
}
void Frame::SetPrecisionSegmentCount(int count) {
    mPrecisionSegmentCount = std::clamp(count, 0, kMaxSegments);
}

void Frame::RemoveObject(int i) {
    if (i < 0 || i >= mObjectCount) return;
    // The order of objects is not kept: removing object 1 of five puts object 4 in its place and
    // leaves four. The last object needs no move, and memcpy must not copy a range onto itself.
    if (i != mObjectCount - 1)
        std::memcpy(static_cast<void*>(&mObjects[i]), &mObjects[mObjectCount - 1],
                    sizeof(FrameObject));
    --mObjectCount;
}

void Frame::AllocateImage(int width, int height, bool zeroFill) {
    // The product is formed in 64 bits because an int could overflow before the comparison. A size
    // that is not positive or too large ends as size 0, which frees the image.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > INT32_MAX) {
        AllocateImage(0, zeroFill);
        return;
    }
    // Must run before the dimensions are stored, since the form that takes a byte count clears
    // them.
    AllocateImage(width * height, zeroFill);
    if (!mImage) return;
    mImageWidth = width;
    mImageHeight = height;
}

void Frame::AllocateImage(int size, bool zeroFill) {
    // Cleared even when the buffer is kept, because a byte count does not fix the shape: 640 x 480
    // and 480 x 640 both need 307200 bytes.
    mImageWidth = mImageHeight = 0;
    size = std::max(size, 0);
    // A kept buffer still has its old pixels, even with zeroFill; ClearImage is the call that
    // blanks it.
    if (size == mImageSize && (mImage || size == 0)) return;
    mImage.reset();
    // Set to 0 before the allocation is tried, so a failure leaves no buffer and size 0 rather
    // than an old size beside a null pointer.
    mImageSize = 0;
    mImageBlank = false;
    if (size == 0) return;
    mImage.reset(new (std::nothrow) unsigned char[size]);
    if (!mImage) return;
    mImageSize = size;
    if (zeroFill) {
        std::memset(mImage.get(), 0, size);
        mImageBlank = true;
    }
}

void Frame::SetImageData(const unsigned char* bytes) {
    // The source must hold at least mImageSize bytes; no length is passed that could be checked
    // here.
    if (mImage && bytes && mImageSize > 0) std::memcpy(mImage.get(), bytes, mImageSize);
    mImageBlank = false;
}

void Frame::ClearImage() {
    // The flag saves the memset on an image that is already zero. Code that writes through
    // ImageData must therefore call MarkImageWritten, or its pixels would survive this call.
    if (mImageBlank || mImageSize == 0 || !mImage) return;
    std::memset(mImage.get(), 0, mImageSize);
    mImageBlank = true;
}

void Frame::FreeImage() {
    mImage.reset();
    mImageSize = 0;
    mImageWidth = mImageHeight = 0;
    mImageBlank = false;
}

int Frame::ImageWidth() const {
    if (HasImageSize()) return mImageWidth;
    int width = 0, height = 0;
    if (mCamera) mCamera->FrameSize(mType, width, height);
    return width;
}

int Frame::ImageHeight() const {
    if (HasImageSize()) return mImageHeight;
    int width = 0, height = 0;
    if (mCamera) mCamera->FrameSize(mType, width, height);
    return height;
}

unsigned char* Frame::DecompressImage() {
    if (mType == kFrameMJPEG && mCamera && mCamera->KeepMJPEGPacketData() && !mImageDecoded) {
        // Set before the decoder runs, so a call of DecompressImage from within the decoding would
        // not start it again.
        mImageDecoded = true;
        mCamera->DecodeMJPEGImage(this);
    }
    return mImage.get();
}

void Frame::SetPacketData(const unsigned char* bytes, int length) {
    if (length <= 0) {
        mPacketCopy.reset();
        mPacketCopyLength = 0;
        return;
    }
    if (length > kPacketCopyCapacity) return;
    // The buffer is allocated at full capacity once, so later packets of any accepted length reuse
    // it.
    if (!mPacketCopy) mPacketCopy.reset(new (std::nothrow) unsigned char[kPacketCopyCapacity]);
    if (!mPacketCopy) return;
    if (bytes) {
        // memmove, because bytes may point into this same buffer.
        std::memmove(mPacketCopy.get(), bytes, length);
        mPacketCopyLength = length;
    }
}

int Frame::MJPEGDataSize() {
    return (mType == kFrameMJPEG && mCamera) ? mCamera->MJPEGDataSize(this) : 0;
}

int Frame::BuildJPEG(unsigned char* buffer, int size) {
    return (mType == kFrameMJPEG && mCamera) ? mCamera->BuildJPEG(this, buffer, size) : 0;
}

// The low eight bits of the word are the subframe and the top bit is the flag: 0x80000005 gives
// subframe 5 and flag 1.
void Frame::SetTimecode(int timecode, uint32_t subframeWord) {
    mTelemetry.timecode = timecode;
    mTelemetry.subframe = static_cast<int>(subframeWord & 0xFF);
    mTelemetry.timecodeFlag = static_cast<uint8_t>((subframeWord >> 31) & 1);
}

void Frame::SetTelemetryValues(int count, const int* values) {
    if (!values) return;
    // At most six values are taken; with a smaller count the remaining ones keep their old
    // contents.
    for (int i = 0; i < std::min(count, 6); ++i) mTelemetry.values[i] = values[i];
}

void Frame::SetSyncValues(int value, int period, bool present) {
    mTelemetry.syncInputValue = value;
    mTelemetry.syncInputPeriod = period;
    mTelemetry.syncInputPresent = present;
}

// A period of 1,000,000 gives 100; a period of 0 gives 0 instead of a division by zero.
float Frame::SyncInputFrequency() const {
    return mTelemetry.syncInputPeriod == 0
               ? 0.0f
               : 100000000.0f / static_cast<float>(mTelemetry.syncInputPeriod);
}

void Frame::RemoveMaskedObjects() {
    // Type 4 keeps its image although IsImageFrame leaves it out, since DrawInfo paints an image
    // for that type as well.
    if (mImage && mType != 1 && mType != 3 && mType != 4 && mType != 6) FreeImage();
    // The mask is asked once whether it can block anything at all (mostly it
    // blocks nothing), not for every object.
    cBlockControlBase* mask = mCamera ? mCamera->Mask() : nullptr;
    if (mask != nullptr && !mask->MayBlock()) mask = nullptr;
    for (int i = 0; i < mObjectCount;) {
        // The weight is tested first and || stops there, so a centre that is not finite never
        // reaches TruncToInt.
        FrameObject& object = mObjects[i];
        // The centre is a moment (finite) over the weight: it is finite unless
        // the weight is 0.
        const bool masked = object.Weight() == 0 ||
                            (mask != nullptr && mask->IsBlocked(TruncToInt(object.X()), TruncToInt(object.Y())));
        if (masked) {
            RemoveObject(i);  // the last object moved here: look at this place again
        } else {
            ++i;
        }
    }
}

// Adds up the brightness steps between neighbouring pixels, across and down, so crisp edges raise
// the sum. Each call updates the running value, so asking twice for the same frame can give two
// different results.
double Frame::Sharpness() {
    const int width = ImageWidth(), height = ImageHeight();
    // Rows times columns must equal the buffer size, or the index y * width + x could run past its
    // end.
    const bool measurable = IsImageFrame() && mImage && width > 0 && height > 0 &&
                            static_cast<int64_t>(width) * height == mImageSize;
    if (!measurable) {
        // Forgets the history as well, so the next measurable image starts from 0.
        mSharpness = 0;
        return 0;
    }
    const unsigned char* p = mImage.get();
    double s = 0;
    // A margin of ten pixels is left out on each side. x starts at 11 because the pixel to its
    // left is read too; the second loop does the same with y. Images too small for the margin give
    // no turns and a sum of 0.
    for (int y = 10; y <= height - 11; ++y)
        for (int x = 11; x <= width - 11; ++x)
            s += std::abs(p[y * width + x] - p[y * width + x - 1]);
    for (int y = 11; y <= height - 11; ++y)
        for (int x = 10; x <= width - 11; ++x)
            s += std::abs(p[y * width + x] - p[(y - 1) * width + x]);
    // With a sum of 5,000,000 and an old value of 10 this is 50 * 0.6 + 10 * 0.4 = 34, and the
    // result is 34 cubed, 39304.
    mSharpness = s / 100000.0 * 0.6 + mSharpness * 0.4;
    return mSharpness * mSharpness * mSharpness;
}

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kInfoColour = 0xFFBEBE;
constexpr uint32_t kWarningColour = 0xFF8C8C;

// Blanks at the given positions of a status line become '0'.
void ZeroBlanks(char* text, std::initializer_list<int> positions) {
    const int length = static_cast<int>(std::strlen(text));
    for (int i : positions)
        if (i < length && text[i] == ' ') text[i] = '0';
}

}  // namespace

void Frame::DrawInfo(Bitmap& bitmap) {
    if (!mCamera) {
        bitmap.Clear(0);
        return;
    }
    CameraLibrary::Camera& camera = *mCamera;
    // Must come before mImage is looked at, as this call may be what fills it.
    DecompressImage();
    // Positions count from the imager's origin, the bitmap from the frame's corner: with left at
    // 100, x 130 is drawn in column 30.
    const int left = camera.FrameLeft(), top = camera.FrameTop();

    bool drewImage = false;
    if (mType == 1 || mType == 3 || mType == 4 || mType == 6) {
        int width = 0, height = 0;
        camera.FrameSize(mType, width, height);
        if (mImage && width > 0 && height > 0 &&
            static_cast<int64_t>(width) * height == mImageSize) {
            for (int y = 0; y < height; ++y)
                bitmap.WriteRow(0, y, width - 1, mImage.get() + static_cast<int64_t>(y) * width);
            drewImage = true;
        }
    }
    // A drawn image replaces the old contents; without one, the previous picture would show
    // through under the overlay.
    if (!drewImage) bitmap.Clear(0);

    const uint32_t colour = camera.DisplayColor();
    if (mType != 4) {
        for (int i = 0; i < mSegmentCount; ++i) {
            const FrameSegment& s = mSegments[i];
            bitmap.DrawHLine(s.start - left, s.row - top, s.EndX() - left, colour);
        }
    }
    if (mType == 2) {
        for (int i = 0; i < mObjectCount; ++i) {
            FrameObject& object = mObjects[i];
            bitmap.FillCircle(TruncToInt(object.X() - left), TruncToInt(object.Y() - top),
                              TruncToInt(object.Radius()), colour);
        }
    }
    if (camera.DrawObjectNumbers()) {
        char text[16];
        for (int i = 0; i < mObjectCount; ++i) {
            FrameObject& object = mObjects[i];
            const int length = std::snprintf(text, sizeof(text), "%d", i);
            // Shifts the text by three pixels per digit to centre it on the object: a two-digit
            // number starts six pixels to the left.
            bitmap.DrawTextSmall(TruncToInt(object.X() - left - 3.0 * length),
                                 TruncToInt(object.Y() - top - 3.0), text, kWhite);
        }
    }
    if (camera.DrawImageStatus()) DrawStatus(bitmap);
    camera.DrawModulesOnImage(this, bitmap);
}

// Needs a camera; DrawInfo has already returned when there is none.
void Frame::DrawStatus(Bitmap& bitmap) {
    CameraLibrary::Camera& camera = *mCamera;
    camera.HealthMonitor().Draw(bitmap);

    char text[160];
    switch (mType) {
        case 0:
            std::snprintf(text, sizeof(text), "Segment Mode");
            break;
        case 1:
            std::snprintf(text, sizeof(text), "Grayscale Mode");
            break;
        case 2:
            std::snprintf(text, sizeof(text), "Object Mode");
            break;
        case 4:
            std::snprintf(text, sizeof(text), "Precision Mode");
            break;
        case 6:
            std::snprintf(text, sizeof(text), "MJPEG Mode");
            break;
        case 101:
            std::snprintf(text, sizeof(text), "Unknown Mode");
            break;
        // Types 3 and 5 also land here and show their number, as in "Unknown Mode (3)".
        default:
            std::snprintf(text, sizeof(text), "Unknown Mode (%d)", mType);
            break;
    }
    bitmap.DrawTextLarge(5, 5, text, kWhite);

    std::snprintf(text, sizeof(text), "Data    %3.1fKB/s", camera.DataRate() / 1000.0);
    bitmap.DrawText(16, 23, text, kInfoColour);
    std::snprintf(text, sizeof(text), "Time    %.2fs", mTimeStamp);
    bitmap.DrawText(16, 34, text, kInfoColour);
    std::snprintf(text, sizeof(text), "FrameID %3d", mFrameID);
    // Positions 8 and 9 are the first two of the three digits, so frame 7 reads 007.
    ZeroBlanks(text, {8, 9});
    bitmap.DrawText(16, 48, text, kInfoColour);
    // y is the next free row and depends on which lines the type prints. For type 0, Objects is at
    // 59, Segment at 70, Merge at 81 and the warnings start at 103; for type 1 they start at 59.
    int y = 59;
    if (mType != 1) {
        std::snprintf(text, sizeof(text), "Objects %3d", mObjectCount);
        ZeroBlanks(text, {8, 9});
        bitmap.DrawText(16, 59, text, kInfoColour);
        y = 70;
    }
    if (mType == 0 || mType == 4 || mType == 2) {
        if (mType != 2) {
            std::snprintf(text, sizeof(text), "Segment %4d", mSegmentCount);
            ZeroBlanks(text, {8, 9, 10});
            bitmap.DrawText(16, y, text, kInfoColour);
            y += 11;
        }
        std::snprintf(text, sizeof(text), "Merge   %4d", mMergeCount);
        ZeroBlanks(text, {8, 9, 10});
        bitmap.DrawText(16, y, text, kInfoColour);
        y += 22;
    }
    if (mObjectCount == 0) bitmap.DrawText(16, y, "Empty Frame", kWarningColour);
    if (mCorrupt) bitmap.DrawText(16, y + 11, "Corrupt Frame", kWarningColour);

    int width = 0, height = 0;
    camera.FrameSize(mType, width, height);
    const char* name = camera.Name();
    const int nameLength = static_cast<int>(std::strlen(name));
    // Despite its name this is a vertical position, the row of the next line on the right-hand
    // side.
    int column;
    if (width > 639) {
        // Large text is counted as 10 pixels per character and normal text as 8, so the name ends
        // 5 pixels from the right edge: width 640 and six characters start at 575.
        bitmap.DrawTextLarge(width - 10 * nameLength - 5, 5, name, kWhite);
        column = 23;
    } else {
        bitmap.DrawText(width - 8 * nameLength - 5, 5, name, kWhite);
        column = 19;
    }
    // Reads the shared text buffer through its reference, so the line must be formatted before
    // each call.
    auto rightText = [&](int atY) {
        const int length = static_cast<int>(std::strlen(text));
        bitmap.DrawText(width - 8 * length - 15, atY, text, kInfoColour);
    };
    if (camera.UsesCustomBitstream()) {
        std::snprintf(text, sizeof(text), "%.1f%% Custom Bitstream",
                      camera.CustomBitstreamDifference() * 100.0);
        rightText(column);
        column += 11;
    }
    std::snprintf(text, sizeof(text), "%s", CameraStateName(camera.State()));
    rightText(column);
    if (camera.HasCameraID()) {
        column += 11;
        std::snprintf(text, sizeof(text), "Camera ID %3d", camera.CameraID());
        rightText(column);
    }
    // The offsets count from the last line printed above. On a wide frame with a camera ID and no
    // custom bitstream, state is at 23, ID at 34 and these three lines at 48, 59 and 70.
    std::snprintf(text, sizeof(text), "Exposure  %3d", camera.Exposure());
    rightText(column + 14);
    std::snprintf(text, sizeof(text), "Threshold %3d", camera.Threshold());
    rightText(column + 25);
    std::snprintf(text, sizeof(text), "Intensity %3d", camera.Intensity());
    rightText(column + 36);
}

}  // namespace CameraLibrary
