/*
 * Checks the 24-bit BMP writer from two sides: the raw bytes against the header and row layout,
 * and the pixels as Pillow decodes them in a separate process. Patterned colour planes go to the
 * writer, and the same planes, interleaved from the top row down and turned into hex, are what the
 * decoded image must equal. A second test covers calls that must fail and leave an existing file
 * as it was.
 */
#include "export/WriteBmp24.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
    // cannot be opened gives an empty vector, which the size check then catches.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
    // Least significant byte first: 36 00 00 00 reads as 54. at() throws on a file that is too
    // short, and the top byte is made unsigned before its shift so that values from 128 up stay
    // clear of an int's sign bit.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// What Pillow reads from the file.
struct PillowImage {
    int width = 0;
    int height = 0;
    std::string mode;
    std::string rgbHex;
};

// Expects four lines from the script: width, height, mode and the pixels in hex. When the command
// fails or the line count differs, the result keeps its zero size, so the caller's comparisons
// fail.
PillowImage ReadWithPillow(const std::string& path) {
    const std::string command = std::string(TARVEX_PYTHON) + " " + TarvexTest::TestPath("TARVEX_READ_IMAGE") + " '" + path + "'";
    PillowImage image;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return image;
    std::string out;
    char buffer[65536];
    // The output can be longer than the buffer, so pieces are appended until fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // The exit status is known only after closing the pipe; anything but 0 discards what was read.
    if (::pclose(pipe) != 0) return image;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    if (lines.size() != 4) return image;
    image.width = std::stoi(lines[0]);
    image.height = std::stoi(lines[1]);
    image.mode = lines[2];
    image.rgbHex = lines[3];
    return image;
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High half first and in lower case, so 175 becomes "af"; the script's text has to use the
        // same form.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

struct Planes {
    Bytes red, green, blue;
};

Planes MakePlanes(int width, int height, bool grey) {
    Planes p;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Values wrap at 256: x = 30, y = 1 gives 260, stored as 4. In colour the green plane
            // changes only by row and the blue one falls as x grows, so swapped channels or rows
            // show up in the comparison.
            const auto v = static_cast<unsigned char>((x * 7 + y * 50) & 0xFF);
            p.red.push_back(v);
            p.green.push_back(grey ? v : static_cast<unsigned char>(y * 80));
            p.blue.push_back(grey ? v : static_cast<unsigned char>(255 - x % 256));
        }
    return p;
}

// The image interleaved row by row from the top, as a reader gives it back.
Bytes TopDownRgb(const Planes& p) {
    Bytes rgb;
    for (std::size_t i = 0; i < p.red.size(); ++i) {
        rgb.push_back(p.red[i]);
        rgb.push_back(p.green[i]);
        rgb.push_back(p.blue[i]);
    }
    return rgb;
}

struct BmpCase {
    const char* name;
    int width;
    int height;
    bool grey;
    // Zero bytes that bring a row of 3 * width bytes to a multiple of 4: 641 * 3 = 1923 needs 1.
    // The cases cover each possible value from 0 to 3.
    int padding;
};

class WriteBmp24Layout : public ::testing::TestWithParam<BmpCase> {};

TEST_P(WriteBmp24Layout, HeadersRowsAndPaddingAsPillowReadsThem) {
    const BmpCase& c = GetParam();
    TarvexTest::TempFolder folder;
    const std::string path = folder.PathOf(std::string(c.name) + ".bmp");
    const Planes planes = MakePlanes(c.width, c.height, c.grey);
    ASSERT_TRUE(WriteBmp24(path, c.width, c.height, planes.red.data(), planes.green.data(),
                           planes.blue.data()));

    const Bytes b = ReadFile(path);
    const std::size_t rowBytes = 3 * c.width + c.padding;
    // 54 is the 14-byte file header plus the 40-byte info header. For grey641 the size is 54 +
    // 1924 * 3 = 5826. Fatal, because the bytes are indexed without checks below.
    ASSERT_EQ(b.size(), 54 + rowBytes * c.height);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), b.size());
    EXPECT_EQ(U32(b, 6), 0u);
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(U32(b, 18), static_cast<std::uint32_t>(c.width));
    // A positive height in this format means that rows are stored from the bottom up, which the
    // pixel checks below rely on.
    EXPECT_EQ(U32(b, 22), static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 24);
    for (std::size_t at = 30; at < 54; at += 4) EXPECT_EQ(U32(b, at), 0u) << at;
    // The first stored row is the image's last, blue first, then zero padding.
    const std::size_t last = static_cast<std::size_t>(c.height - 1) * c.width;
    // For colour2, last is (5 - 1) * 2 = 8, the first pixel of the bottom row.
    EXPECT_EQ(b[54], planes.blue[last]);
    EXPECT_EQ(b[55], planes.green[last]);
    EXPECT_EQ(b[56], planes.red[last]);
    for (int i = 0; i < c.padding; ++i) EXPECT_EQ(b[54 + 3 * c.width + i], 0) << "padding " << i;

    const PillowImage image = ReadWithPillow(path);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.mode, "RGB");
    EXPECT_EQ(image.rgbHex, Hex(TopDownRgb(planes))) << "rows read back top-down as given";
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteBmp24Layout,
                         ::testing::Values(BmpCase{"grey641", 641, 3, true, 1},
                                           BmpCase{"colour640", 640, 4, false, 0},
                                           BmpCase{"colour2", 2, 5, false, 2},
                                           BmpCase{"grey3", 3, 2, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteBmp24, AFileThatCannotBeCreatedIsReportedAndNothingElseChanges) {
    TarvexTest::TempFolder folder;
    const Planes planes = MakePlanes(4, 4, true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteBmp24(folder.PathOf("missing/x.bmp"), 4, 4, planes.red.data(),
                            planes.green.data(), planes.blue.data()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nBMP_24_WRITE - Fatal error!\n  Could not open the output file.\n");

    const std::string path = folder.PathOf("x.bmp");
    std::ofstream(path) << "old";
    EXPECT_FALSE(WriteBmp24(path, 4, 4, nullptr, planes.green.data(), planes.blue.data()));
    EXPECT_FALSE(WriteBmp24(path, 0, 4, planes.red.data(), planes.green.data(), planes.blue.data()));
    EXPECT_EQ(ReadFile(path), Bytes({'o', 'l', 'd'}));
}

}  // namespace
