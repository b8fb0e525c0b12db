/*
 * Collects the output of an export in a 64 KiB buffer and passes it on to a replacement file.
 * Text, numbers and binary values all end up in Write, which keeps them in call order. Commit
 * empties the buffer and then asks for the new file to take the old one's place.
 */
#include "export/ExportFile.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

}  // namespace

ExportFile::ExportFile(const char* path) : mFile(path), mGood(mFile.IsOpen()) {
    mBuffer.reserve(kBufferSize);
}

// With 60000 bytes buffered, 10000 more would pass 65536, so the buffer is emptied first and the
// new bytes start the next one. A block of 65536 bytes or more skips the buffer, after the older
// bytes have gone out.
void ExportFile::Write(const void* data, std::size_t count) {
    mPosition += count;
    if (!mGood) return;
    if (mBuffer.size() + count > kBufferSize) {
        Flush();
        if (count >= kBufferSize) {
            mGood = mFile.Write(data, count);
            return;
        }
    }
    mBuffer.append(static_cast<const char*>(data), count);
}

void ExportFile::Int(long long value) {
    // The longest value, the most negative one, needs 20 characters.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    Write(text, static_cast<std::size_t>(result.ptr - text));
}

std::string FormatFixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The longest double in fixed notation has 309 digits before the point.
    char text[512];
    // Sign, 309 digits and point leave room for 201 decimals.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

void ExportFile::Fixed(double value, int decimals) { Text(FormatFixed(value, decimals)); }

void ExportFile::U16(std::uint16_t value) {
    // Shifting puts the low byte first on any host: 0x1234 is written as 34 12.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    Write(bytes, 2);
}

void ExportFile::U32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    Write(bytes, 4);
}

void ExportFile::F32(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    U32(bits);
}

void ExportFile::Fill(std::uint8_t value, std::size_t count) {
    const std::string bytes(count, static_cast<char>(value));
    Write(bytes.data(), bytes.size());
}

void ExportFile::Flush() {
    if (mGood && !mBuffer.empty()) mGood = mFile.Write(mBuffer.data(), mBuffer.size());
    mBuffer.clear();
}

bool ExportFile::Commit() {
    Flush();
    return mGood && mFile.Commit();
}
