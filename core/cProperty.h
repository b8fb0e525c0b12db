#pragma once

// Optional stored values: a value together with a flag that tells whether it was
// ever set. Records written by one version of the system and read by another
// leave the values they don't know unset, and the code that applies a record
// skips what is unset.
//
// Stored form of every property: the set flag as one byte (1 or 0), followed,
// only when it is set, by the value's bytes in the serializer's encoding.
// Reading an unset property keeps the value held before in memory, but it
// counts as absent.
//
// Errors: Get of an unset property, and readers meeting sizes beyond what the
// formats allow, throw `cDataError` whose text is one of the texts below.
//
// Threads: none inside; an object is used by one thread at a time.

#include "core/cSerializer.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Core {

// A stored-data failure or a read of a value that is absent. what() is the
// short text that callers report.
class cDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kUninitializedPropertyText = "Accessing uninitialized property";
inline constexpr const char* kBlockCountOutOfRangeText = "Block count out of range";

// A masked rectangle of a camera image, in camera pixels.
struct cMaskRectangle {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const cMaskRectangle&) const = default;
};

// A camera's calibration in the older record layout: 22 doubles, 176 bytes.
struct cCameraCalibrationBlock {
    static constexpr int kDoubleCount = 22;
    double values[kDoubleCount] = {};
};
static_assert(sizeof(cCameraCalibrationBlock) == 176);

// The set flag and the value that every cProperty holds.
template <typename T>
class cPropertyValue {
public:
    bool IsSet() const { return mSet; }
    // Stores the value and marks the property set.
    void Set(const T& value) {
        mValue = value;
        mSet = true;
    }
    // The value held, set or not (what an unset property keeps from before).
    const T& StoredValue() const { return mValue; }

protected:
    // The value; throws cDataError(kUninitializedPropertyText) when unset.
    const T& CheckedValue() const {
        if (!mSet) throw cDataError(kUninitializedPropertyText);
        return mValue;
    }

    bool mSet = false;
    T mValue{};
};

// An optional value of type T, for T = int (4 bytes stored), double (8 bytes)
// and bool (1 byte).
template <typename T>
class cProperty : public cPropertyValue<T> {
public:
    // The value; throws cDataError(kUninitializedPropertyText) when unset.
    const T& Get() const { return this->CheckedValue(); }

    // Reads the flag and, when it is set, the value.
    void Read(cSerializer& serializer);
    // Writes the flag and, when it is set, the value.
    void Write(cSerializer& serializer) const;
};

// The mask rectangle: 16 stored bytes, left, top, right, bottom as int32.
template <>
class cProperty<cMaskRectangle> : public cPropertyValue<cMaskRectangle> {
public:
    // The left edge; Top, Right and Bottom the other edges. Each throws
    // cDataError(kUninitializedPropertyText) when unset.
    std::int32_t Get() const { return CheckedValue().left; }
    std::int32_t Top() const { return CheckedValue().top; }
    std::int32_t Right() const { return CheckedValue().right; }
    std::int32_t Bottom() const { return CheckedValue().bottom; }

    void Read(cSerializer& serializer);
    void Write(cSerializer& serializer) const;
};

// The older calibration block. Its stored form after the flag is 176 bytes laid
// out as the property itself sits in memory: the set flag byte (1), seven
// bytes without meaning (written as zeros, ignored when read), then doubles 0
// to 20 of the block. Double 21 is never stored: a read leaves it as it was.
template <>
class cProperty<cCameraCalibrationBlock> : public cPropertyValue<cCameraCalibrationBlock> {
public:
    static constexpr int kStoredSize = 176;

    // The address of the 176-byte block; throws when unset. (Set copies the
    // 176 bytes.)
    const cCameraCalibrationBlock* Get() const { return &CheckedValue(); }

    void Read(cSerializer& serializer);
    void Write(cSerializer& serializer) const;
};

// The optional mask image of a camera: a grid of blocks, each one byte (0 and
// 255 are the usual values), held either as pixels (from the older stored
// forms) or as the camera's own encoded form.
//
// Stored forms:
//   raw (oldest): set; when set: width, height, block width, block height
//     (int32 each), then width x height pixel bytes.
//   format 1: the byte 1; set; when set: the four sizes, the run-length pixels,
//     then the end tag 48879 (int32). In the run-length pixels a value from 1 to
//     254 is one byte, and a run of 0 or of 255 is that byte followed by the
//     run's length as int32.
//   format 2: the byte 2; set; when set: the four sizes, the encoded mask's byte
//     count n (int32), then its n bytes.
//
// Readers refuse a mask whose width or height is negative or which holds more
// than kMaxBlocks blocks with cDataError(kBlockCountOutOfRangeText); nothing is
// allocated for it and the mask is left unset.
class cMaskImageProperty {
public:
    static constexpr int kFormatRunLength = 1;
    static constexpr int kFormatEncoded = 2;
    static constexpr std::int32_t kEndTag = 48879;
    // The largest mask held as pixels: a 2048 x 2048 imager at one pixel per
    // block, the largest any camera has.
    static constexpr std::int64_t kMaxBlocks = 2048 * 2048;

    // Unset, no pixels, an empty encoded mask.
    cMaskImageProperty();
    ~cMaskImageProperty();

    // A copy as operator= makes it.
    cMaskImageProperty(const cMaskImageProperty& other);
    // Nothing for self-assignment. Copies the set flag; when other is set, also
    // its four sizes, a copy of its pixels (or none) and its encoded mask
    // (other's encoded mask is left rewound). When other is unset only the flag
    // is copied: the old sizes and pixels stay in memory.
    cMaskImageProperty& operator=(const cMaskImageProperty& other);

    bool IsSet() const { return mSet; }
    // The sizes, in blocks and in camera pixels per block, set or not.
    std::int32_t Width() const { return mWidth; }
    std::int32_t Height() const { return mHeight; }
    std::int32_t BlockWidth() const { return mBlockWidth; }
    std::int32_t BlockHeight() const { return mBlockHeight; }

    // Replaces the encoded mask with the whole content of encoded, frees the
    // pixels, stores the four sizes and marks the mask set.
    void Set(std::int32_t width, std::int32_t height, std::int32_t blockWidth,
             std::int32_t blockHeight, const cSerializer& encoded);

    // The pixel array (width x height bytes, row by row), or null when the mask
    // holds none. Throws cDataError(kUninitializedPropertyText) when unset.
    const std::uint8_t* Pixels() const;
    // width x height. Throws cDataError(kUninitializedPropertyText) when unset.
    std::int64_t PixelCount() const;

    // True when the encoded mask holds at least one byte.
    bool HasEncoded() const { return mEncoded.Size() > 0; }
    // Rewinds the encoded mask and appends all of it to out.
    void CopyEncodedTo(cSerializer& out);

    // With an encoded mask: format 2. Without one: format 1 (WriteRunLength),
    // except that a set mask holding neither pixels nor an encoded mask is
    // written as format 2 with n = 0, which reads back as the same state.
    void Write(cSerializer& serializer) const;
    // Format 1.
    void WriteRunLength(cSerializer& serializer) const;

    // Reads formats 1 and 2 (a format above 2 is read as 2; any other format
    // reads only the flag). The mask's pixels and encoded mask are dropped
    // first, so the mask holds what was read. Runs never extend past the image;
    // a stream that ends early leaves the rest of the pixels 0.
    void Read(cSerializer& serializer);
    // Reads the raw form. Pixels missing at the end of the stream read as 0.
    void ReadRaw(cSerializer& serializer);

private:
    // Writes the format byte and the set flag and, when set, the four sizes.
    // Returns whether the mask is set.
    bool WriteHeader(cSerializer& serializer, int format) const;
    // Reads the four sizes.
    void ReadSizes(cSerializer& serializer);
    // Reads and checks the four sizes; allocates zeroed pixels.
    void ReadSizesAndAllocate(cSerializer& serializer);
    void DropContent();

    bool mSet = false;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mBlockWidth = 0;
    std::int32_t mBlockHeight = 0;
    std::unique_ptr<std::uint8_t[]> mPixels;
    cSerializer mEncoded;
};

}  // namespace Core
