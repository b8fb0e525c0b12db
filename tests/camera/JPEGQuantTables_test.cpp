/*
 * Checks the zigzag index and the three quantization tables against known values. The index turns
 * a row-order position into its place in the zigzag scan, while the tables themselves are kept in
 * row order.
 */
#include "camera/JPEGQuantTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace CameraLibrary;

TEST(JPEGQuantTables, ZigzagIsThePermutationOfTheStandardOrder) {
    const unsigned char* z = JPEGZigzagIndex();
    const std::vector<int> start(z, z + 11);
    EXPECT_EQ(start, (std::vector<int>{0, 1, 5, 6, 14, 15, 27, 28, 2, 4, 7}));
    EXPECT_EQ(z[8], 2);
    EXPECT_EQ(z[63], 63);
    std::vector<int> sorted(z, z + 64);
    std::sort(sorted.begin(), sorted.end());
    // A repeated entry would leave another scan position unwritten when a table is copied through
    // the index.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(sorted[i], i);
}

TEST(JPEGQuantTables, TablesAreTheStandardTableScaled) {
    struct Case {
        const unsigned char* table;
        std::vector<int> firstRow;
        int last;  // 99 scaled
    };
    const Case cases[] = {{JPEGQuantTableHigh(), {6, 4, 4, 6, 8, 14, 18, 21}, 35},
                          {JPEGQuantTableMedium(), {10, 7, 7, 10, 16, 26, 33, 40}, 64},
                          {JPEGQuantTableLow(), {12, 8, 8, 12, 18, 30, 38, 46}, 74}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::vector<int>(c.table, c.table + 8), c.firstRow);
        EXPECT_EQ(c.table[63], c.last);
        // A divisor of zero is not valid in JPEG.
        for (int i = 0; i < 64; ++i) EXPECT_GE(c.table[i], 1);
    }
}

}  // namespace
