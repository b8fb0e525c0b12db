#pragma once

// ExportFile: the output file of an export. Bytes are buffered and go to a
// Platform::FileReplacement, so the file at the path is replaced only when
// Commit() succeeds: a failed or abandoned export leaves an existing file as
// it was. Numbers are formatted without the C locale, so a decimal comma of
// the user's locale never reaches a file. Binary values are little-endian.
//
// Threads: one object serves one thread.

#include "platform/FileReplacement.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Sets *reason (when given) to text and returns false: the end of an export
// that failed.
inline bool FailExport(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}

class ExportFile {
public:
    explicit ExportFile(const char* path);
    // Abandons the new content unless Commit() succeeded.
    ~ExportFile() = default;
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // False when the replacement could not be prepared (missing folder, no
    // write permission).
    bool IsOpen() const { return mFile.IsOpen(); }
    // False once any write failed.
    bool Good() const { return mGood; }

    void Write(const void* data, std::size_t count);
    void Text(std::string_view text) { Write(text.data(), text.size()); }
    // Decimal integer ("%d").
    void Int(long long value);
    // Fixed point with the given decimals ("%.8f" for 8); "nan", "inf" and
    // "-inf" for values that have no digits.
    void Fixed(double value, int decimals);
    // Carriage return and line feed.
    void EndLine() { Text("\r\n"); }

    void U8(std::uint8_t value) { Write(&value, 1); }
    void I8(std::int8_t value) { Write(&value, 1); }
    void U16(std::uint16_t value);
    void I16(std::int16_t value) { U16(static_cast<std::uint16_t>(value)); }
    void U32(std::uint32_t value);
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void F32(float value);
    // count bytes of value.
    void Fill(std::uint8_t value, std::size_t count);

    // Bytes handed to Write so far.
    std::uint64_t Position() const { return mPosition; }

    // Writes what is buffered and puts the new file in the path's place. False,
    // with the old file untouched, when anything failed on the way.
    bool Commit();

private:
    void Flush();

    Platform::FileReplacement mFile;
    std::string mBuffer;
    std::uint64_t mPosition = 0;
    bool mGood;
};

// "%.*f" of value into text, without the C locale.
std::string FormatFixed(double value, int decimals);
