/*
 * Compares, copies and formats short texts and reads files through POSIX calls, with no state of
 * its own. The case-insensitive functions share one ASCII fold, and null texts are replaced by an
 * empty one before any byte is read. The descriptor-based file functions go through one opening
 * helper that turns folders away, and each closes its descriptor before returning. Failures come
 * back as return values: an error code, false, 0 or -1.
 */
#include "core/TextHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace Core {

namespace {

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b) {
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (; *a && *b; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b)) return false;
    }
    // The loop also stops at the end of the shorter text, so the bytes are equal here only when
    // both texts have ended: "ab" against "abc" compares zero with 'c'.
    return *a == *b;
}

// Opens path for reading when it is not a folder; -1 otherwise. O_NONBLOCK keeps
// the open of a FIFO without a writer from hanging; it is cleared again.
int OpenForReading(const char* path) {
    if (!path) return -1;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    // Checking the open descriptor instead of the path makes the answer apply to the very object
    // that will be read.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

bool StringsEqual(const char* a, const char* b) {
    return std::strcmp(OrEmpty(a), OrEmpty(b)) == 0;
}

bool StringsEqualNoCase(const char* a, const char* b) {
    return EqualNoCase(a, b);
}

bool PathsEqualNoCase(const char* a, const char* b) {
    return EqualNoCase(a, b);
}

bool ContainsNoCase(const char* needle, const char* haystack) {
    needle = OrEmpty(needle);
    haystack = OrEmpty(haystack);
    const std::size_t needleLength = std::strlen(needle);
    const std::size_t haystackLength = std::strlen(haystack);
    // Rejecting an empty haystack first matters because an empty needle would otherwise match at
    // start 0. The length test spares the loop a needle that cannot fit.
    if (haystackLength == 0 || needleLength > haystackLength) return false;
    for (std::size_t start = 0; start + needleLength <= haystackLength; ++start) {
        std::size_t i = 0;
        while (i < needleLength && FoldCase(haystack[start + i]) == FoldCase(needle[i])) ++i;
        if (i == needleLength) return true;
    }
    return false;
}

int SafeStringCopy(char* destination, const char* source, std::size_t destinationSize) {
    if (!destination || destinationSize == 0) return EINVAL;
    if (!source) {
        destination[0] = '\0';
        return EINVAL;
    }
    // strnlen looks at no more than destinationSize bytes, so a result equal to that size means no
    // room for the zero. With size 4, "abc" gives 3 and is copied with its zero as 4 bytes; "abcd"
    // gives 4 and is refused.
    const std::size_t length = ::strnlen(source, destinationSize);
    if (length >= destinationSize) {
        destination[0] = '\0';
        return ERANGE;
    }
    std::memcpy(destination, source, length + 1);
    return 0;
}

int HexDigitValue(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    return 0;
}

void FormatHex24(std::uint32_t value, char* text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t byte = (value >> (8 * i)) & 0xFF;
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 0xF];
    }
    text[6] = '\0';
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

void CopyMemory(void* destination, const void* source, std::size_t count) {
    // The test lets callers pass null pointers with a count of 0, which memcpy itself does not
    // permit.
    if (count > 0) std::memcpy(destination, source, count);
}

void FillMemory(void* destination, int value, std::size_t count) {
    if (count > 0) std::memset(destination, value, count);
}

int OpenFile(std::FILE** file, const char* path, const char* mode) {
    if (!file) return EINVAL;
    *file = nullptr;
    if (!path || !mode) return EINVAL;
    // Cleared so that a failed fopen cannot report an error left by an earlier call; EIO stands in
    // when fopen sets none.
    errno = 0;
    std::FILE* opened = std::fopen(path, mode);
    if (!opened) return errno != 0 ? errno : EIO;
    struct stat info {};
    // fopen can succeed on a folder in a read mode, so the type is checked afterwards and the
    // stream closed again.
    if (::fstat(::fileno(opened), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(opened);
        return EISDIR;
    }
    *file = opened;
    return 0;
}

bool FileExists(const char* path) {
    const int fd = OpenForReading(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::int64_t FileSize(const char* path) {
    const int fd = OpenForReading(path);
    if (fd < 0) return 0;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    // lseek returns -1 for something without a position, such as a pipe, and that becomes 0 as
    // well. A result of 0 therefore does not tell an empty file from a failure.
    return end > 0 ? static_cast<std::int64_t>(end) : 0;
}

int ReadFileToBuffer(const char* path, void* buffer, int capacity, int* size) {
    if (size) *size = 0;
    const int fd = OpenForReading(path);
    if (fd < 0) return kReadFileCantOpen;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    // Finding the length moved the position to the end, so it must go back to 0 before reading.
    // Files that cannot seek are refused here.
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return kReadFileCantOpen;
    }
    if (end > static_cast<off_t>(capacity < 0 ? 0 : capacity)) {
        ::close(fd);
        return kReadFileTooLarge;
    }
    // Read no more than the length found above, even if the file grows meanwhile.
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    // read may deliver less than requested, so the loop continues from done, repeating calls
    // interrupted by a signal. If the file shrinks meanwhile, read returns 0 and the shorter count
    // is still reported as success.
    while (done < end) {
        const ssize_t got = ::read(fd, bytes + done, static_cast<std::size_t>(end - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return kReadFileCantOpen;
        }
        if (got == 0) break;
        done += got;
    }
    ::close(fd);
    if (size) *size = static_cast<int>(done);
    return kReadFileOk;
}

float ByteDifferenceRatio(const void* a, int lengthA, const void* b, int lengthB) {
    lengthA = lengthA < 0 ? 0 : lengthA;
    lengthB = lengthB < 0 ? 0 : lengthB;
    const int shorter = lengthA < lengthB ? lengthA : lengthB;
    const int longer = lengthA < lengthB ? lengthB : lengthA;
    if (longer == 0) return 0.0f;
    if (shorter == 0) return std::numeric_limits<float>::infinity();
    const auto* bytesA = static_cast<const std::uint8_t*>(a);
    const auto* bytesB = static_cast<const std::uint8_t*>(b);
    int differing = 0;
    for (int i = 0; i < shorter; ++i) differing += bytesA[i] != bytesB[i];
    // Each surplus byte counts as one difference. Lengths 4 and 6 with one differing byte give (1
    // + 2) / 4 = 0.75; lengths 1 and 5 with equal first bytes give 4, so the ratio can exceed 1.
    return static_cast<float>(differing + (longer - shorter)) / static_cast<float>(shorter);
}

}  // namespace Core
