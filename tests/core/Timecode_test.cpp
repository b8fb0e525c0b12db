/*
 * Checks how a Timecode is turned into text and how its fields lie in memory. The formatting cases
 * come from a parameter table: each one sets the five fields, formats them and compares the result
 * as a C string. Separate tests cover a destination without room and the overlay of the packed
 * word on the fields.
 */
#include "core/Timecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct FormatCase {
    const char* name;
    int hours, minutes, seconds, frames;
    std::int32_t subframe;
    int size;
    const char* expected;
};

class TimecodeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TimecodeFormat, WritesZeroPaddedText) {
    const FormatCase& c = GetParam();
    CameraLibrary::Timecode timecode;
    timecode.hours = static_cast<std::uint8_t>(c.hours);
    timecode.minutes = static_cast<std::uint8_t>(c.minutes);
    timecode.seconds = static_cast<std::uint8_t>(c.seconds);
    timecode.frames = static_cast<std::uint8_t>(c.frames);
    timecode.subframe = c.subframe;
    char text[64];
    std::memset(text, 'x', sizeof text);
    CameraLibrary::Timecode::Format(timecode, text, c.size);
    EXPECT_STREQ(text, c.expected);
}

// The subframe is padded to at least two characters and never shortened by the format: 5 gives
// "05", 120 stays "120" and -1 prints as "-1". A small size cuts the text to size - 1 characters
// and a terminator, so 6 leaves "01:02" and 1 leaves an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimecodeFormat,
    ::testing::Values(FormatCase{"SingleDigits", 1, 2, 3, 4, 5, 80, "01:02:03:04.05"},
                      FormatCase{"ThreeDigitSubframe", 1, 2, 3, 4, 120, 80, "01:02:03:04.120"},
                      FormatCase{"ZeroSubframe", 1, 2, 3, 4, 0, 80, "01:02:03:04.00"},
                      FormatCase{"Subframe99", 1, 2, 3, 4, 99, 80, "01:02:03:04.99"},
                      FormatCase{"Subframe100", 1, 2, 3, 4, 100, 80, "01:02:03:04.100"},
                      FormatCase{"TwoDigitFields", 23, 59, 58, 29, 10, 80, "23:59:58:29.10"},
                      FormatCase{"AllZero", 0, 0, 0, 0, 0, 80, "00:00:00:00.00"},
                      FormatCase{"NegativeSubframeIsLargeUnsigned", 1, 2, 3, 4, -1, 80,
                                 "01:02:03:04.-1"},
                      FormatCase{"CutToBuffer", 1, 2, 3, 4, 5, 6, "01:02"},
                      FormatCase{"OneByteBuffer", 1, 2, 3, 4, 5, 1, ""}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(Timecode, FormatWritesNothingWithoutRoom) {
    CameraLibrary::Timecode timecode;
    char text[4] = {'a', 'b', 'c', '\0'};
    // With a size of 0 not even a terminator is written, so the old text stays.
    CameraLibrary::Timecode::Format(timecode, text, 0);
    EXPECT_STREQ(text, "abc");
    // There is nothing to compare after a null destination; the test passes if the call returns.
    CameraLibrary::Timecode::Format(timecode, nullptr, 80);
}

// The first four bytes are the packed timecode word, frames in the low byte.
TEST(Timecode, FieldsOverlayThePackedWord) {
    const std::uint32_t packed = 0x01020304u;  // hours 1, minutes 2, seconds 3, frames 4
    CameraLibrary::Timecode timecode;
    // Relies on a little-endian machine, where the word lies in memory as 04 03 02 01: frames
    // comes first and hours fourth.
    std::memcpy(static_cast<void*>(&timecode), &packed, sizeof packed);
    EXPECT_EQ(timecode.Hours(), 1);
    EXPECT_EQ(timecode.Minutes(), 2);
    EXPECT_EQ(timecode.Seconds(), 3);
    EXPECT_EQ(timecode.Frames(), 4);
}

}  // namespace
