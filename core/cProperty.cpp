/*
 * Turns optional values into serializer bytes and back. Each Read takes the set flag first and
 * touches the value only when the flag is 1, and each Write mirrors that order, so the two must
 * change together. The mask image adds a format byte in front, except in the raw form, and keeps
 * its content either as pixels or as encoded bytes: Set and the readers drop the old content
 * before storing the new. Write then picks the stored format from which of the two is held.
 */
#include "core/cProperty.h"

#include <algorithm>
#include <cstring>

namespace Core {

namespace {

// For the mask image, which has no cPropertyValue base and so no CheckedValue to throw for it.
[[noreturn]] void ThrowUninitialized() {
    throw cDataError(kUninitializedPropertyText);
}

void WriteValue(cSerializer& s, int value) {
    s.WriteInt(value);
}
void WriteValue(cSerializer& s, double value) {
    s.WriteDouble(value);
}
// Without this overload a bool would promote to int and be stored through WriteInt, which breaks
// the one-byte form.
void WriteValue(cSerializer& s, bool value) {
    s.WriteBool(value);
}

void ReadValue(cSerializer& s, int& value) {
    value = s.ReadInt();
}
void ReadValue(cSerializer& s, double& value) {
    value = s.ReadDouble();
}
void ReadValue(cSerializer& s, bool& value) {
    value = s.ReadBool();
}

}  // namespace

// --- int, double, bool ---

template <typename T>
void cProperty<T>::Read(cSerializer& serializer) {
    this->mSet = serializer.ReadBool();
    if (this->mSet) ReadValue(serializer, this->mValue);
}

template <typename T>
void cProperty<T>::Write(cSerializer& serializer) const {
    serializer.WriteBool(this->mSet);
    if (this->mSet) WriteValue(serializer, this->mValue);
}

// The member bodies are visible in this source file alone, so a further T needs its own line here,
// and a WriteValue and ReadValue overload, or its users won't link.
template class cProperty<int>;
template class cProperty<double>;
template class cProperty<bool>;

// --- mask rectangle ---

void cProperty<cMaskRectangle>::Read(cSerializer& serializer) {
    mSet = serializer.ReadBool();
    if (!mSet) return;
    mValue.left = serializer.ReadInt();
    mValue.top = serializer.ReadInt();
    mValue.right = serializer.ReadInt();
    mValue.bottom = serializer.ReadInt();
}

void cProperty<cMaskRectangle>::Write(cSerializer& serializer) const {
    serializer.WriteBool(mSet);
    if (!mSet) return;
    serializer.WriteInt(mValue.left);
    serializer.WriteInt(mValue.top);
    serializer.WriteInt(mValue.right);
    serializer.WriteInt(mValue.bottom);
}

// --- calibration block ---

namespace {
// The stored 176 bytes: the flag byte, seven padding bytes, doubles 0 to 20.
constexpr int kBlockHeaderBytes = 8;
constexpr int kBlockStoredDoubles = cCameraCalibrationBlock::kDoubleCount - 1;
// 8 header bytes and 21 doubles of 8 bytes give 8 + 168 = 176; with the set flag in front a set
// block takes 177 bytes.
static_assert(kBlockHeaderBytes + kBlockStoredDoubles * 8 ==
              cProperty<cCameraCalibrationBlock>::kStoredSize);
}  // namespace

void cProperty<cCameraCalibrationBlock>::Read(cSerializer& serializer) {
    mSet = serializer.ReadBool();
    if (!mSet) return;
    serializer.Skip(kBlockHeaderBytes);
    for (int i = 0; i < kBlockStoredDoubles; ++i) mValue.values[i] = serializer.ReadDouble();
}

void cProperty<cCameraCalibrationBlock>::Write(cSerializer& serializer) const {
    serializer.WriteBool(mSet);
    if (!mSet) return;
    // The initializer zeroes the seven bytes after the 1, so equal blocks give equal stored bytes.
    std::uint8_t header[kBlockHeaderBytes] = {1};
    serializer.WriteBytes(header, kBlockHeaderBytes);
    for (int i = 0; i < kBlockStoredDoubles; ++i) serializer.WriteDouble(mValue.values[i]);
}

// --- mask image ---

cMaskImageProperty::cMaskImageProperty() = default;

cMaskImageProperty::~cMaskImageProperty() = default;

// Starts from the member defaults, so a copy of an unset mask has zero sizes and no content.
cMaskImageProperty::cMaskImageProperty(const cMaskImageProperty& other) {
    *this = other;
}

cMaskImageProperty& cMaskImageProperty::operator=(const cMaskImageProperty& other) {
    if (this == &other) return *this;
    mSet = other.mSet;
    if (!other.mSet) return *this;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mBlockWidth = other.mBlockWidth;
    mBlockHeight = other.mBlockHeight;
    mPixels.reset();
    if (other.mPixels) {
        // PixelCount throws for an unset mask, but the return above has already handled that case.
        const std::size_t count = std::size_t(other.PixelCount());
        mPixels = std::make_unique<std::uint8_t[]>(count);
        std::memcpy(mPixels.get(), other.mPixels.get(), count);
    }
    // WriteSerializer appends, so without the Clear the old mask's bytes would stay in front of
    // the new ones.
    mEncoded.Clear();
    mEncoded.WriteSerializer(other.mEncoded);
    const_cast<cSerializer&>(other.mEncoded).Rewind();
    return *this;
}

void cMaskImageProperty::Set(std::int32_t width, std::int32_t height, std::int32_t blockWidth,
                             std::int32_t blockHeight, const cSerializer& encoded) {
    // Passing the mask's own encoded bytes must skip the Clear, which would empty the source
    // before it is copied.
    if (&encoded != &mEncoded) {
        mEncoded.Clear();
        mEncoded.WriteSerializer(encoded);
    }
    mPixels.reset();
    mWidth = width;
    mHeight = height;
    mBlockWidth = blockWidth;
    mBlockHeight = blockHeight;
    mSet = true;
}

const std::uint8_t* cMaskImageProperty::Pixels() const {
    if (!mSet) ThrowUninitialized();
    return mPixels.get();
}

std::int64_t cMaskImageProperty::PixelCount() const {
    if (!mSet) ThrowUninitialized();
    // Widened before multiplying, so large sizes don't overflow 32 bits.
    return std::int64_t(mWidth) * mHeight;
}

void cMaskImageProperty::CopyEncodedTo(cSerializer& out) {
    mEncoded.Rewind();
    out.WriteSerializer(mEncoded);
}

void cMaskImageProperty::Write(cSerializer& serializer) const {
    if (!HasEncoded() && !(mSet && !mPixels)) {
        WriteRunLength(serializer);
        return;
    }
    // An unset mask ends here after two bytes, the format and a 0 flag, even if it still holds
    // encoded bytes from before.
    if (!WriteHeader(serializer, kFormatEncoded)) return;
    serializer.WriteInt(mEncoded.Size());
    serializer.WriteSerializer(mEncoded);
}

bool cMaskImageProperty::WriteHeader(cSerializer& serializer, int format) const {
    serializer.WriteByte(format);
    serializer.WriteBool(mSet);
    if (!mSet) return false;
    serializer.WriteInt(mWidth);
    serializer.WriteInt(mHeight);
    serializer.WriteInt(mBlockWidth);
    serializer.WriteInt(mBlockHeight);
    return true;
}

void cMaskImageProperty::WriteRunLength(cSerializer& serializer) const {
    if (!WriteHeader(serializer, kFormatRunLength)) return;
    // Without pixels the loop is skipped and the end tag directly follows the sizes.
    const std::int64_t count = mPixels ? std::int64_t(mWidth) * mHeight : 0;
    for (std::int64_t i = 0; i < count;) {
        const std::uint8_t value = mPixels[i];
        serializer.WriteByte(value);
        if (value != 0 && value != 255) {
            ++i;
            continue;
        }
        std::int64_t end = i + 1;
        while (end < count && mPixels[end] == value) ++end;
        // Pixels 0 0 0 7 255 become 0 with run 3, then 7, then 255 with run 1: 5 + 1 + 5 = 11
        // bytes. The cast can't overflow, as pixels are allocated for at most kMaxBlocks.
        serializer.WriteInt(std::int32_t(end - i));
        i = end;
    }
    serializer.WriteInt(kEndTag);
}

void cMaskImageProperty::DropContent() {
    mPixels.reset();
    mEncoded.Clear();
}

void cMaskImageProperty::ReadSizes(cSerializer& serializer) {
    mWidth = serializer.ReadInt();
    mHeight = serializer.ReadInt();
    mBlockWidth = serializer.ReadInt();
    mBlockHeight = serializer.ReadInt();
}

void cMaskImageProperty::ReadSizesAndAllocate(cSerializer& serializer) {
    ReadSizes(serializer);
    // The signs are tested separately because two negative sizes have a positive product. The
    // product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (mWidth < 0 || mHeight < 0 || std::int64_t(mWidth) * mHeight > kMaxBlocks) {
        mSet = false;
        throw cDataError(kBlockCountOutOfRangeText);
    }
    // make_unique zeroes the array, which is what makes pixels missing from a short stream read as
    // 0.
    mPixels = std::make_unique<std::uint8_t[]>(std::size_t(mWidth) * std::size_t(mHeight));
}

void cMaskImageProperty::Read(cSerializer& serializer) {
    DropContent();
    const int format = serializer.ReadByte();
    mSet = serializer.ReadBool();
    if (!mSet) return;

    if (format >= kFormatEncoded) {
        ReadSizes(serializer);
        // Copied in steps, so that a damaged count never sizes an allocation.
        int remaining = serializer.ReadInt();
        std::uint8_t chunk[4096];
        // A count of 10000 is read as 4096, 4096 and 1808 bytes. A count of zero or less reads
        // nothing, and a stream that ends early keeps the bytes it had.
        while (remaining > 0) {
            const int got = serializer.ReadBytes(chunk, std::min<int>(remaining, sizeof chunk));
            if (got <= 0) break;
            mEncoded.WriteBytes(chunk, got);
            remaining -= got;
        }
        return;
    }
    if (format != kFormatRunLength) return;

    ReadSizesAndAllocate(serializer);
    const std::int64_t count = std::int64_t(mWidth) * mHeight;
    std::int64_t filled = 0;
    while (filled < count && !serializer.AtEnd()) {
        const std::uint8_t value = serializer.ReadByte();
        if (value != 0 && value != 255) {
            mPixels[filled++] = value;
            continue;
        }
        const std::int32_t run = serializer.ReadInt();
        // An empty or negative run fills nothing; the loop still ends because its bytes have been
        // consumed.
        if (run <= 0) continue;
        // With 10 pixels, 8 of them filled, a run of 5 is cut to 2.
        const std::int64_t n = std::min<std::int64_t>(run, count - filled);
        std::fill_n(mPixels.get() + filled, n, value);
        filled += n;
    }
    // Consumed so that the cursor stands behind the mask for whatever is read next.
    serializer.ReadInt();  // end tag, not checked
}

// This form has no format byte, so the caller must know it is raw: Read would take its set flag
// for the format.
void cMaskImageProperty::ReadRaw(cSerializer& serializer) {
    DropContent();
    mSet = serializer.ReadBool();
    if (!mSet) return;
    ReadSizesAndAllocate(serializer);
    std::int64_t remaining = std::int64_t(mWidth) * mHeight;
    std::uint8_t* out = mPixels.get();
    while (remaining > 0) {
        const int got = serializer.ReadBytes(out, int(std::min<std::int64_t>(remaining, 1 << 20)));
        if (got <= 0) break;
        out += got;
        remaining -= got;
    }
}

}  // namespace Core
