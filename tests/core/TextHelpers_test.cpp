/*
 * Pins down the edge behaviour of small text, number, memory and file helpers, partly through
 * tables of inputs and expected results. Buffers are often filled with 'x' before a call, so that
 * later checks can tell bytes the helper wrote from bytes it left alone. The file tests share a
 * fixture that puts a ten-byte file and an empty one in a temporary folder; a name that is never
 * created and the folder itself serve as failing paths.
 */
#include "core/TextHelpers.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// One pair of strings with the results expected from the exact and the case-ignoring comparison.
// PathsEqualNoCase is held to the same equalNoCase value.
struct CompareCase {
    const char* a;
    const char* b;
    bool equal;
    bool equalNoCase;
};

TEST(TextHelpers, Comparisons) {
    const CompareCase cases[] = {
        {"ABC", "abc", false, true},
        {"abc", "abc", true, true},
        {"abc", "abcd", false, false},
        {"abcd", "abc", false, false},
        {"", "", true, true},
        {"", "a", false, false},
        {"a[", "A{", false, false},      // only A-Z fold: '[' and '{' stay apart
        {"\xC4", "\xE4", false, false},  // bytes above 127 compare unchanged
        {"\xC4x", "\xC4X", false, true},
        {"USB\\VID_1234", "usb\\vid_1234", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(c.equal, Core::StringsEqual(c.a, c.b));
        EXPECT_EQ(c.equalNoCase, Core::StringsEqualNoCase(c.a, c.b));
        EXPECT_EQ(c.equalNoCase, Core::PathsEqualNoCase(c.a, c.b));
    }
    // A null pointer compares like an empty string: equal to "" and different from "a".
    EXPECT_TRUE(Core::StringsEqual(nullptr, ""));
    EXPECT_FALSE(Core::StringsEqualNoCase(nullptr, "a"));
}

// The needle is the first argument. An empty needle is found in "abc" but not in an empty
// haystack, which differs from strstr.
TEST(TextHelpers, ContainsNoCase) {
    struct Case {
        const char* needle;
        const char* haystack;
        bool found;
    } const cases[] = {
        {"usb", "\\\\?\\USB#VID_04B4&PID_1004", true},
        {"vid_04b4&pid_1004", "\\\\?\\USB#VID_04B4&PID_1004", true},  // at the very end
        {"\\\\?", "\\\\?\\USB", true},                                // at the start
        {"aab", "aaab", true},  // a partial match must not skip the real start
        {"abcd", "abc", false},
        {"x", "abc", false},
        {"", "abc", true},
        {"", "", false},
        {"a", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.needle) + " in " + c.haystack);
        EXPECT_EQ(c.found, Core::ContainsNoCase(c.needle, c.haystack));
    }
}

TEST(TextHelpers, SafeStringCopyNeverOverflows) {
    char buffer[6];
    std::memset(buffer, 'x', sizeof(buffer));
    // Five characters and the terminator fill the six bytes exactly.
    EXPECT_EQ(0, Core::SafeStringCopy(buffer, "hello", sizeof(buffer)));
    EXPECT_STREQ("hello", buffer);

    std::memset(buffer, 'x', sizeof(buffer));
    // "hello!" needs seven bytes. The text is not cut to fit: the call reports ERANGE and leaves
    // an empty string.
    EXPECT_EQ(ERANGE, Core::SafeStringCopy(buffer, "hello!", sizeof(buffer)));
    EXPECT_STREQ("", buffer);

    EXPECT_EQ(EINVAL, Core::SafeStringCopy(buffer, nullptr, sizeof(buffer)));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(EINVAL, Core::SafeStringCopy(nullptr, "a", 4));
    buffer[0] = 'q';
    EXPECT_EQ(EINVAL, Core::SafeStringCopy(buffer, "a", 0));
    EXPECT_EQ('q', buffer[0]);  // a size of 0 writes nothing
}

TEST(TextHelpers, HexDigitsAndFormatting) {
    const std::string digits = "0123456789abcdefABCDEF";
    const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                          11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    // The two tables run in step: 'a' at index 10 and 'A' at index 16 both expect 10.
    for (std::size_t i = 0; i < digits.size(); ++i)
        EXPECT_EQ(values[i], Core::HexDigitValue(digits[i]));
    // Characters just outside the valid ranges give 0, the same as the digit '0', so the result
    // alone can't tell a caller that a character was no hex digit.
    for (char c : std::string("gG/:@`xz \xFF")) EXPECT_EQ(0, Core::HexDigitValue(c)) << c;

    char text[8];
    std::memset(text, 'x', sizeof(text));
    // The lowest byte is printed first: 0x56, 0x34, 0x12 give "563412".
    Core::FormatHex24(0x123456, text);
    EXPECT_STREQ("563412", text);
    Core::FormatHex24(0xFF0A0B0C, text);  // the high byte is ignored
    EXPECT_STREQ("0C0B0A", text);
    Core::FormatHex24(0x00CCFF66, text);  // 0x00BBGGRR gives RRGGBB
    EXPECT_STREQ("66FFCC", text);
    EXPECT_EQ('x', text[7]);  // seven bytes written, not more
}

TEST(TextHelpers, LerpAndMemory) {
    EXPECT_FLOAT_EQ(2.0f, Core::Lerp(2.0f, 6.0f, 0.0f));
    EXPECT_FLOAT_EQ(6.0f, Core::Lerp(2.0f, 6.0f, 1.0f));
    EXPECT_FLOAT_EQ(5.0f, Core::Lerp(2.0f, 6.0f, 0.75f));
    // The factor is not clamped to 1: 2 + (6 - 2) * 2 = 10.
    EXPECT_FLOAT_EQ(10.0f, Core::Lerp(2.0f, 6.0f, 2.0f));

    unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {};
    Core::CopyMemory(b, a, 5);
    EXPECT_EQ(0, std::memcmp(a, b, 5));
    EXPECT_EQ(0, b[5]);
    // Only the low byte of the fill value counts, so 0x1AB writes 0xAB. The fourth byte still
    // holds the 4 copied above, which shows that the fill stopped after three.
    Core::FillMemory(b, 0x1AB, 3);
    EXPECT_EQ(0xAB, b[0]);
    EXPECT_EQ(0xAB, b[2]);
    EXPECT_EQ(4, b[3]);
}

TEST(TextHelpers, ByteDifferenceRatio) {
    // The expected values are the differing bytes plus the difference in length, divided by the
    // shorter length. "a" against "bcde" gives (1 + 3) / 1 = 4, and an empty input against "abc"
    // gives 3 / 0, which is infinity.
    EXPECT_FLOAT_EQ(0.25f, Core::ByteDifferenceRatio("abcd", 4, "abXd", 4));
    EXPECT_FLOAT_EQ(2.0f / 3.0f, Core::ByteDifferenceRatio("abc", 3, "abcde", 5));
    EXPECT_FLOAT_EQ(2.0f / 3.0f, Core::ByteDifferenceRatio("abcde", 5, "abc", 3));
    EXPECT_FLOAT_EQ(0.0f, Core::ByteDifferenceRatio("abc", 3, "abc", 3));
    EXPECT_FLOAT_EQ(4.0f, Core::ByteDifferenceRatio("a", 1, "bcde", 4));
    EXPECT_FLOAT_EQ(0.0f, Core::ByteDifferenceRatio("", 0, "", 0));  // not NaN
    EXPECT_TRUE(std::isinf(Core::ByteDifferenceRatio("", 0, "abc", 3)));
}

class TextHelpersFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_FALSE(mFolder.Path().empty());
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(PathOf("ten"), std::ios::binary) << "0123456789";
        std::ofstream(PathOf("empty"), std::ios::binary);
    }
    std::string PathOf(const char* name) const { return mFolder.PathOf(name); }

    TarvexTest::TempFolder mFolder{"helpers"};
};

TEST_F(TextHelpersFiles, ProbesAndOpens) {
    EXPECT_TRUE(Core::FileExists(PathOf("ten").c_str()));
    EXPECT_TRUE(Core::FileExists(PathOf("empty").c_str()));
    EXPECT_FALSE(Core::FileExists(PathOf("missing").c_str()));
    EXPECT_FALSE(Core::FileExists(mFolder.Path().c_str()));  // a folder is no file
    EXPECT_FALSE(Core::FileExists(nullptr));

    EXPECT_EQ(10, Core::FileSize(PathOf("ten").c_str()));
    EXPECT_EQ(0, Core::FileSize(PathOf("empty").c_str()));
    // A missing file and a folder report 0 just as an empty file does, so a caller can't tell them
    // apart by size.
    EXPECT_EQ(0, Core::FileSize(PathOf("missing").c_str()));
    EXPECT_EQ(0, Core::FileSize(mFolder.Path().c_str()));

    std::FILE* file = reinterpret_cast<std::FILE*>(1);
    EXPECT_EQ(0, Core::OpenFile(&file, PathOf("ten").c_str(), "rb"));
    ASSERT_NE(nullptr, file);
    char text[11] = {};
    EXPECT_EQ(10u, std::fread(text, 1, 10, file));
    EXPECT_STREQ("0123456789", text);
    std::fclose(file);

    // Starts from a non-null value, so that the null check after the failed call proves OpenFile
    // cleared the pointer.
    file = reinterpret_cast<std::FILE*>(1);
    EXPECT_EQ(ENOENT, Core::OpenFile(&file, PathOf("missing").c_str(), "rb"));
    EXPECT_EQ(nullptr, file);
    file = reinterpret_cast<std::FILE*>(1);
    EXPECT_NE(0, Core::OpenFile(&file, mFolder.Path().c_str(), "rb"));
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(EINVAL, Core::OpenFile(&file, nullptr, "rb"));
    EXPECT_EQ(nullptr, file);
}

TEST_F(TextHelpersFiles, ReadFileToBuffer) {
    char buffer[16];
    int size = -1;
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(Core::kReadFileOk, Core::ReadFileToBuffer(PathOf("ten").c_str(), buffer, 10, &size));
    EXPECT_EQ(10, size);
    EXPECT_EQ(0, std::memcmp(buffer, "0123456789", 10));
    EXPECT_EQ('x', buffer[10]);
    // The size argument can be left out, and a buffer larger than the file is accepted.
    EXPECT_EQ(Core::kReadFileOk, Core::ReadFileToBuffer(PathOf("ten").c_str(), buffer, 16));

    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(Core::kReadFileTooLarge,
              Core::ReadFileToBuffer(PathOf("ten").c_str(), buffer, 5, &size));
    EXPECT_EQ('x', buffer[0]);  // nothing read
    // Still 10 from the first read, so a 0 here shows that the failed call reset it.
    EXPECT_EQ(0, size);

    // An empty file fits a capacity of 0, so this counts as success and not as too large.
    EXPECT_EQ(Core::kReadFileOk, Core::ReadFileToBuffer(PathOf("empty").c_str(), buffer, 0, &size));
    EXPECT_EQ(0, size);
    EXPECT_EQ(Core::kReadFileCantOpen,
              Core::ReadFileToBuffer(PathOf("missing").c_str(), buffer, 16, &size));
    EXPECT_EQ(Core::kReadFileCantOpen,
              Core::ReadFileToBuffer(mFolder.Path().c_str(), buffer, 16, &size));
}

}  // namespace
