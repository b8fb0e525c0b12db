/*
 * Checks the AVI files that CMJPEGExporter writes, byte by byte at fixed offsets, and what it
 * refuses to write. The calls run in the order Open, WriteTimecode, AddFrame for each picture,
 * then Close, after which the file is read back whole. Little-endian helpers pick the numbers out
 * of the bytes. The other tests cover numbered file names, files that are never finished, and
 * input that the headers cannot hold.
 */
#include "export/CMJPEGExporter.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector and no error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the text is on disk when the
// function returns.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Lowest byte first: 81 02 00 00 in hex is 0x281, or 641. The top byte is made unsigned before the
// shift so that it cannot run into the sign bit of an int. at() throws if the file is too short.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
std::uint16_t U16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8); }
// Unlike the number readers this does not check its range, so the four bytes must lie inside the
// file.
std::string Four(const Bytes& b, std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

TEST(CMJPEGExporter, WritesTheChunkLayoutWithPatchedSizesAndIndex) {
    TarvexTest::TempFolder folder;
    const std::string path = folder.PathOf("x.avi");
    CMJPEGExporter exporter;
    ASSERT_TRUE(exporter.Open(path, 0, 641, 480, 8, 59.94)) << exporter.LastError();
    CameraLibrary::Timecode timecode;
    timecode.hours = 1;
    timecode.minutes = 2;
    timecode.seconds = 3;
    timecode.frames = 4;
    timecode.subframe = 5;
    ASSERT_TRUE(exporter.WriteTimecode(timecode));
    // Both pictures are just JPEG start and end markers, with two bytes between them in the first.
    // Their lengths are even, so RIFF's padding byte does not come into the sizes.
    const Bytes first = {0xFF, 0xD8, 1, 2, 0xFF, 0xD9};
    const Bytes second = {0xFF, 0xD8, 0xFF, 0xD9};
    ASSERT_TRUE(exporter.AddFrame(first.data(), static_cast<long>(first.size())));
    ASSERT_TRUE(exporter.AddFrame(second.data(), static_cast<long>(second.size())));
    ASSERT_TRUE(exporter.Close());
    EXPECT_FALSE(exporter.IsOpen());

    const Bytes b = ReadFile(path);
    // The first chunk starts at 312. Each chunk is an 8-byte header plus its data, so the list
    // ends at 312 + 14 + 12 = 338. The index adds 8 + 32, which makes 378 bytes in all.
    const std::size_t moviEnd = 312 + 8 + 6 + 8 + 4;
    ASSERT_EQ(b.size(), moviEnd + 8 + 32);
    EXPECT_EQ(Four(b, 0), "RIFF");
    // RIFF sizes leave out the 8 bytes of the tag and the size itself, hence 370 here.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(Four(b, 8), "AVI ");
    EXPECT_EQ(Four(b, 12), "LIST");
    // Counted from offset 20, this ends at 300, just where the list of frames begins.
    EXPECT_EQ(U32(b, 16), 280u);
    EXPECT_EQ(Four(b, 20), "hdrl");
    // Main header.
    EXPECT_EQ(Four(b, 24), "avih");
    EXPECT_EQ(U32(b, 28), 56u);
    EXPECT_EQ(U32(b, 32), 16683u) << "1000000 / 59.94, truncated";
    EXPECT_EQ(U32(b, 44), 0x10u);
    EXPECT_EQ(U32(b, 48), 2u) << "total frames";
    EXPECT_EQ(U32(b, 56), 1u) << "streams";
    EXPECT_EQ(U32(b, 60), 641u * 480u * 3u);
    EXPECT_EQ(U32(b, 64), 641u);
    EXPECT_EQ(U32(b, 68), 480u);
    // Stream list and header.
    EXPECT_EQ(Four(b, 88), "LIST");
    EXPECT_EQ(U32(b, 92), 204u);
    EXPECT_EQ(Four(b, 96), "strl");
    EXPECT_EQ(Four(b, 100), "strh");
    EXPECT_EQ(U32(b, 104), 56u);
    EXPECT_EQ(Four(b, 108), "vids");
    EXPECT_EQ(Four(b, 112), "mjpg");
    EXPECT_EQ(U32(b, 128), 1000u) << "scale";
    // Rate divided by scale gives the frame rate: 59940 / 1000 = 59.94.
    EXPECT_EQ(U32(b, 132), 59940u) << "rate";
    EXPECT_EQ(U32(b, 140), 2u) << "length";
    EXPECT_EQ(U32(b, 148), 10000u) << "quality";
    EXPECT_EQ(U16(b, 160), 641u);
    EXPECT_EQ(U16(b, 162), 480u);
    // Bitmap info header: 24 bits whatever depth was asked for.
    EXPECT_EQ(Four(b, 164), "strf");
    EXPECT_EQ(U32(b, 172), 40u);
    EXPECT_EQ(U16(b, 184), 1u);
    EXPECT_EQ(U16(b, 186), 24u);
    EXPECT_EQ(Four(b, 188), "MJPG");
    // Timecode text, zero padded.
    EXPECT_EQ(Four(b, 212), "ISMP");
    EXPECT_EQ(U32(b, 216), 80u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[220])), "01:02:03:04.05");
    // The text field runs from 220 to 299, so its last byte must be zero even though the text is
    // far shorter.
    EXPECT_EQ(b[299], 0);
    // Frames.
    EXPECT_EQ(Four(b, 300), "LIST");
    EXPECT_EQ(U32(b, 304), moviEnd - 308);
    EXPECT_EQ(Four(b, 308), "movi");
    EXPECT_EQ(Four(b, 312), "00dc");
    EXPECT_EQ(U32(b, 316), 6u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), b.begin() + 320));
    EXPECT_EQ(Four(b, 326), "00dc");
    EXPECT_EQ(U32(b, 330), 4u);
    // Index: offsets from the "movi" list type.
    EXPECT_EQ(Four(b, moviEnd), "idx1");
    EXPECT_EQ(U32(b, moviEnd + 4), 32u);
    // Each entry is the chunk's name, flags, offset and size. The name is compared separately, so
    // the leading 0 is unused and the loop starts at 1. The second offset is 4 + 6 + 8 = 18, and
    // 308 + 18 = 326 is where the second chunk was found above.
    const std::uint32_t expected[2][4] = {{0, 0x10, 4, 6}, {0, 0x10, 4 + 6 + 8, 4}};
    for (int i = 0; i < 2; ++i) {
        const std::size_t at = moviEnd + 8 + 16 * i;
        EXPECT_EQ(Four(b, at), "00dc");
        for (int f = 1; f < 4; ++f) EXPECT_EQ(U32(b, at + 4 * f), expected[i][f]) << i << "," << f;
        EXPECT_EQ(Four(b, 308 + expected[i][2]), "00dc") << "the offset points at the chunk";
    }
}

TEST(CMJPEGExporter, NumberedNamesGoBeforeTheExtension) {
    struct Case {
        const char* path;
        int number;
        const char* expected;
    };
    // Number 0 leaves the name alone. Only the last dot starts the extension, and a dot in a
    // folder name does not count.
    const Case cases[] = {
        {"/v/x.avi", 0, "/v/x.avi"},
        {"/v/x.avi", 1, "/v/x(1).avi"},
        {"/v/x.tar.avi", 12, "/v/x.tar(12).avi"},
        {"/v.d/x", 2, "/v.d/x(2)"},
        {"x.avi", 3, "x(3).avi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMJPEGExporter::NumberedPath(c.path, c.number), c.expected) << c.path << " " << c.number;
}

TEST(CMJPEGExporter, AFailedOrUnfinishedFileLeavesTheExistingOneAlone) {
    TarvexTest::TempFolder folder;
    const std::string path = folder.PathOf("x.avi");
    WriteFile(path, "old video");
    const Bytes frame(10, 7);
    {
        CMJPEGExporter exporter;
        ASSERT_TRUE(exporter.Open(path, 0, 64, 48, 24, 100.0));
        ASSERT_TRUE(exporter.AddFrame(frame.data(), 10));
    }  // destroyed without Close
    EXPECT_EQ(ReadFile(path), Bytes({'o', 'l', 'd', ' ', 'v', 'i', 'd', 'e', 'o'}));

    CMJPEGExporter exporter;
    // Before Open there is no file, so these calls must report failure.
    EXPECT_FALSE(exporter.WriteTimecode({}));
    EXPECT_FALSE(exporter.AddFrame(frame.data(), 10));
    EXPECT_FALSE(exporter.Close());
    EXPECT_FALSE(exporter.Open(folder.PathOf("missing/x.avi"), 0, 64, 48, 24, 100.0));
    EXPECT_NE(exporter.LastError().find("cannot create"), std::string::npos);
}

TEST(CMJPEGExporter, RefusesWhatItsHeadersCannotDescribe) {
    TarvexTest::TempFolder folder;
    const std::string path = folder.PathOf("x.avi");
    CMJPEGExporter exporter;
    EXPECT_FALSE(exporter.Open(path, 0, 64, 48, 24, 0.0));
    EXPECT_FALSE(exporter.Open(path, 0, 64, 48, 24, -5.0));
    EXPECT_FALSE(exporter.Open(path, 0, 0, 48, 24, 100.0));
    // The width is also stored in 16 bits, as read at offset 160 above, and 70000 exceeds the
    // 65535 that fit.
    EXPECT_FALSE(exporter.Open(path, 0, 70000, 48, 24, 100.0));

    ASSERT_TRUE(exporter.Open(path, 0, 64, 48, 24, 100.0));
    // Only ten bytes exist, so reading the length claimed below would run far past them. That
    // length is 296 short of 2^32, less than the 312 bytes ahead of the first chunk.
    const Bytes frame(10, 7);
    // A frame that would take the file past its 32-bit sizes is refused before
    // any of its bytes are read; the file stays good.
    EXPECT_FALSE(exporter.AddFrame(frame.data(), 4294967000L));
    EXPECT_NE(exporter.LastError().find("4 GiB"), std::string::npos);
    EXPECT_FALSE(exporter.AddFrame(frame.data(), -1));
    ASSERT_TRUE(exporter.AddFrame(frame.data(), 10));
    ASSERT_TRUE(exporter.Close());
    const Bytes b = ReadFile(path);
    // The two refused frames are not counted, and the sizes match the single frame that was
    // accepted.
    EXPECT_EQ(U32(b, 48), 1u);
    EXPECT_EQ(U32(b, 4), b.size() - 8);
}

}  // namespace
