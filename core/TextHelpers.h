#pragma once

// Small text, memory and file helpers. Texts are zero-terminated 8-bit strings;
// case folding is ASCII only (A-Z to a-z), other bytes compare unchanged. Paths
// are 8-bit strings; files are opened in binary mode. A null text counts as the
// empty text. All of these are safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Core {

// True when a and b have the same length and the same bytes.
bool StringsEqual(const char* a, const char* b);
// True when a and b have the same length and the same bytes after folding A-Z to
// a-z.
bool StringsEqualNoCase(const char* a, const char* b);
// The same comparison, for device paths.
bool PathsEqualNoCase(const char* a, const char* b);
// True when needle occurs at some position of haystack, ASCII case ignored. An
// empty needle is found in any non-empty haystack; nothing is found in an empty
// haystack.
bool ContainsNoCase(const char* needle, const char* haystack);

// Bounded copy with the bounds-checked C semantics: copies source and its zero
// into destination and returns 0 when it fits in destinationSize bytes. Otherwise
// nothing overflows: EINVAL for a null destination or a size of 0, EINVAL with an
// empty destination for a null source, ERANGE with an empty destination when the
// source is too long.
int SafeStringCopy(char* destination, const char* source, std::size_t destinationSize);

// 0-15 for 0-9, A-F and a-f; 0 for every other character.
int HexDigitValue(char character);
// Writes the low three bytes of value as six upper-case hexadecimal digits, the
// lowest byte first and each byte's high digit first, then a zero: text needs 7
// bytes. 0x123456 gives "563412" (a 0x00BBGGRR colour gives RRGGBB).
void FormatHex24(std::uint32_t value, char* text);
// a + (b - a) t.
float Lerp(float a, float b, float t);

// Plain block copy (the ranges must not overlap) and fill with the low 8 bits of
// value.
void CopyMemory(void* destination, const void* source, std::size_t count);
void FillMemory(void* destination, int value, std::size_t count);

// Opens path with the C library in mode (add "b" for binary; it changes nothing
// here). Returns 0 and stores the file in *file, or returns the error code
// (errno value) and stores null. A folder can't be opened (EISDIR). EINVAL when
// file, path or mode is null.
int OpenFile(std::FILE** file, const char* path, const char* mode);
// True when path names a file (not a folder) that can be opened for reading.
bool FileExists(const char* path);
// The length in bytes of the file at path; 0 when it can't be opened for reading.
std::int64_t FileSize(const char* path);

// ReadFileToBuffer's results.
enum : int {
    kReadFileOk = 0,
    kReadFileTooLarge = 1,
    kReadFileCantOpen = 2,
};
// Reads the whole file at path into buffer (capacity bytes). Returns kReadFileOk
// with the byte count in *size when size is given; kReadFileTooLarge when the file
// is larger than capacity (nothing is read); kReadFileCantOpen when it can't be
// opened or read (folders included). *size is 0 after a failure.
int ReadFileToBuffer(const char* path, void* buffer, int capacity, int* size = nullptr);

// (The number of positions below the shorter length at which the bytes differ,
// plus the difference of the lengths) divided by the shorter length. 0 when both
// are empty; +infinity when only one is. Negative lengths count as 0.
float ByteDifferenceRatio(const void* a, int lengthA, const void* b, int lengthB);

}  // namespace Core
