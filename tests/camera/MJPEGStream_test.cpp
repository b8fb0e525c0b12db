/*
 * Checks the 328-byte JPEG header that goes in front of the image data, the choice of its
 * quantization table, and the builder that joins header, data, padding and end marker. Selection
 * returns one of three row-order tables, or null to keep the template's own, and PatchMJPEGHeader
 * writes that choice and the image size into a copy of the template. The builder reuses one
 * growing buffer and returns 0 for input it cannot use.
 */
#include "camera/MJPEGStream.h"

#include "camera/JPEGQuantTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace CameraLibrary;

// JPEG stores its 16-bit fields high byte first: 0x01 0xE0 reads as 480.
int Word(const unsigned char* p) {
    return p[0] << 8 | p[1];
}

TEST(MJPEGStream, HeaderTemplateFollowsTheBaselineLayout) {
    const unsigned char* h = MJPEGHeaderTemplate();
    // Each segment: offset, marker, length.
    struct Segment {
        int offset, marker, length;
    };
    // A length counts its own two bytes but not the marker's two, so the next segment starts at
    // offset + 2 + length: 20 + 2 + 67 = 89.
    const Segment segments[] = {{2, 0xE0, 16},  {20, 0xDB, 67},   {89, 0xC0, 11},
                                {102, 0xC4, 31}, {135, 0xC4, 181}, {318, 0xDA, 8}};
    EXPECT_EQ(Word(h), 0xFFD8);
    for (const Segment& s : segments) {
        EXPECT_EQ(h[s.offset], 0xFF) << s.offset;
        EXPECT_EQ(h[s.offset + 1], s.marker) << s.offset;
        EXPECT_EQ(Word(h + s.offset + 2), s.length) << s.offset;
    }
    EXPECT_EQ(318 + 2 + 8, kMJPEGHeaderSize);
    // APP0
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 6), 5), std::string("JFIF\0", 5));
    EXPECT_EQ((std::vector<int>(h + 11, h + 20)), (std::vector<int>{1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // DQT: table 0, 8-bit, the standard table halved in zigzag order
    EXPECT_EQ(h[24], 0);
    const std::vector<int> quant(h + 25, h + 89);
    // Halving drops the fraction: the standard 11 becomes 5 and, at the end, 99 becomes 49.
    EXPECT_EQ(std::vector<int>(quant.begin(), quant.begin() + 8),
              (std::vector<int>{8, 5, 6, 7, 6, 5, 8, 7}));
    EXPECT_EQ(quant[63], 49);
    // SOF0: precision 8, 480 x 640, component 1, sampling 1 x 1, table 0
    EXPECT_EQ((std::vector<int>(h + 93, h + 102)),
              (std::vector<int>{8, 0x01, 0xE0, 0x02, 0x80, 1, 1, 0x11, 0}));
    // DHT: class/id, then the code counts add up to the number of values
    EXPECT_EQ(h[106], 0x00);
    EXPECT_EQ(h[139], 0x10);
    int dc = 0, ac = 0;
    for (int i = 0; i < 16; ++i) dc += h[107 + i], ac += h[140 + i];
    EXPECT_EQ(dc, 12);
    EXPECT_EQ(ac, 162);
    EXPECT_EQ(h[123 + 11], 11);   // last DC value
    EXPECT_EQ(h[156], 0x01);      // first AC value
    EXPECT_EQ(h[156 + 161], 0xFA);  // last AC value
    // SOS: one component, id 1, tables 0/0, 0..63, approximation 0
    EXPECT_EQ((std::vector<int>(h + 322, h + 328)), (std::vector<int>{1, 1, 0, 0, 63, 0}));
}

struct TableCase {
    std::string name;
    int revision, quality;
    const unsigned char* expected;  // null: the template's own table
};

class MJPEGQuantSelection : public testing::TestWithParam<TableCase> {};

TEST_P(MJPEGQuantSelection, ChoosesTheTableByQualityAndRevision) {
    const TableCase& c = GetParam();
    EXPECT_EQ(SelectMJPEGQuantTable(c.quality, c.revision), c.expected);

    unsigned char header[kMJPEGHeaderSize];
    std::copy(MJPEGHeaderTemplate(), MJPEGHeaderTemplate() + kMJPEGHeaderSize, header);
    // Neither size matches the template's 640 x 480, so a field left unpatched shows.
    PatchMJPEGHeader(header, c.quality, c.revision, 832, 300);
    const unsigned char* z = JPEGZigzagIndex();
    for (int i = 0; i < 64; ++i) {
        // A chosen table is in row order and goes through the zigzag index; the template is
        // already in scan order, so both are compared at the same header position.
        const int expected = c.expected ? c.expected[i] : MJPEGHeaderTemplate()[25 + z[i]];
        ASSERT_EQ(header[25 + z[i]], expected) << i;
    }
    EXPECT_EQ(Word(header + 94), 300);
    EXPECT_EQ(Word(header + 96), 832);
}

// Revision 21 goes through low, medium, template and high as the quality rises, with the last
// change between 75 and 76. Revision 12 shows only the template and the high table, changing
// between 50 and 51, so quality 10 gives it the template where revision 11 gets the low table.
INSTANTIATE_TEST_SUITE_P(
    Cases, MJPEGQuantSelection,
    testing::Values(TableCase{"Rev21Q25Low", 21, 25, JPEGQuantTableLow()},
                    TableCase{"Rev21Q30Medium", 21, 30, JPEGQuantTableMedium()},
                    TableCase{"Rev21Q50Medium", 21, 50, JPEGQuantTableMedium()},
                    TableCase{"Rev21Q60Template", 21, 60, nullptr},
                    TableCase{"Rev21Q75Template", 21, 75, nullptr},
                    TableCase{"Rev21Q76High", 21, 76, JPEGQuantTableHigh()},
                    TableCase{"Rev11Q10Low", 11, 10, JPEGQuantTableLow()},
                    TableCase{"Rev26Q40Medium", 26, 40, JPEGQuantTableMedium()},
                    TableCase{"Rev30Q90High", 30, 90, JPEGQuantTableHigh()},
                    TableCase{"Rev12Q10Template", 12, 10, nullptr},
                    TableCase{"Rev12Q50Template", 12, 50, nullptr},
                    TableCase{"Rev12Q51High", 12, 51, JPEGQuantTableHigh()},
                    TableCase{"Rev25Q30Template", 25, 30, nullptr}),
    [](const testing::TestParamInfo<TableCase>& info) { return info.param.name; });

TEST(cMJPEGStreamBuilder, BuildsHeaderDataAndEndMarker) {
    cMJPEGStreamBuilder builder;
    const std::vector<unsigned char> data = {1, 2, 3, 0xFF, 0x00};
    // Quality 100 picks the high table, and the final 3 asks for three zero bytes between the data
    // and the end marker: 328 + 5 + 3 + 2 = 338.
    const int size = builder.Build(data.data(), 5, 100, 21, 640, 480, 3);
    ASSERT_EQ(size, kMJPEGHeaderSize + 5 + 3 + 2);
    const unsigned char* s = builder.Stream();
    EXPECT_TRUE(std::equal(s, s + 25, MJPEGHeaderTemplate()));
    EXPECT_EQ(s[25], JPEGQuantTableHigh()[0]);
    EXPECT_EQ((std::vector<unsigned char>(s + kMJPEGHeaderSize, s + size)),
              (std::vector<unsigned char>{1, 2, 3, 0xFF, 0x00, 0, 0, 0, 0xFF, 0xD9}));
    // The next stream starts from the template again: no table left behind.
    builder.Build(data.data(), 5, 60, 21, 640, 480);
    // s is read again after the second Build, which relies on the buffer not moving; both streams
    // are far below the starting 64 KiB. The table ends just before byte 89.
    EXPECT_TRUE(std::equal(s, s + 89, MJPEGHeaderTemplate()));
}

TEST(cMJPEGStreamBuilder, GrowsTheWorkBufferInSteps) {
    cMJPEGStreamBuilder builder;
    std::vector<unsigned char> data(3 * 1024 * 1024, 0x55);
    EXPECT_EQ(builder.Capacity(), 64 * 1024);
    // 330 is the header's 328 bytes plus the two of the end marker, so this stream fills the 64
    // KiB exactly; one data byte more makes the buffer double.
    EXPECT_GT(builder.Build(data.data(), 64 * 1024 - 330, 50, 0, 640, 480), 0);
    EXPECT_EQ(builder.Capacity(), 64 * 1024);
    EXPECT_GT(builder.Build(data.data(), 64 * 1024 - 329, 50, 0, 640, 480), 0);
    EXPECT_EQ(builder.Capacity(), 128 * 1024);
    EXPECT_GT(builder.Build(data.data(), 100, 50, 0, 640, 480), 0);
    EXPECT_EQ(builder.Capacity(), 128 * 1024);  // never shrinks
    EXPECT_GT(builder.Build(data.data(), 2 * 1024 * 1024 - 330, 50, 0, 640, 480), 0);
    EXPECT_EQ(builder.Capacity(), 2 * 1024 * 1024);
}

TEST(cMJPEGStreamBuilder, RefusesWhatCannotBeAStream) {
    cMJPEGStreamBuilder builder;
    std::vector<unsigned char> data(2 * 1024 * 1024, 0);
    struct Case {
        const unsigned char* data;
        int length, width, height;
    };
    // The first row totals one byte over 2 MiB, the largest stream accepted. A width of 70000 does
    // not fit the header's 16-bit field, which ends at 65535.
    const Case cases[] = {{data.data(), 2 * 1024 * 1024 - 329, 640, 480},
                          {nullptr, 10, 640, 480},
                          {data.data(), -1, 640, 480},
                          {data.data(), 10, 0, 480},
                          {data.data(), 10, 640, -2},
                          {data.data(), 10, 70000, 480}};
    for (const Case& c : cases)
        EXPECT_EQ(builder.Build(c.data, c.length, 50, 0, c.width, c.height), 0)
            << c.length << " " << c.width << " " << c.height;
    EXPECT_EQ(builder.Capacity(), 64 * 1024);
}

}  // namespace
