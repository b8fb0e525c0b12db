/*
 * Checks the grid geometry, the pixel-to-block range and the requested, filtered and sent bits of
 * cBlockControlBase. The image is rounded up to whole blocks and a row of them is packed at eight
 * to a byte; setters and getters then address single blocks and must cope with positions outside
 * the grid. The first constructor argument is null here, so nothing tested may depend on it.
 */
#include "camera/cBlockControlBase.h"

#include <gtest/gtest.h>

namespace {

using CameraLibrary::cBlockControlBase;

TEST(cBlockControlBase, GridGeometryRoundsUp) {
    struct Case {
        int width, height, block;
        int w, h, rowBytes;
    };
    // 645 / 8 is 80.6, so 81 blocks, and 81 bits need 11 bytes: a single extra column costs a
    // whole byte per row.
    const Case cases[] = {
        {640, 480, 8, 80, 60, 10},     {645, 480, 8, 81, 60, 11}, {832, 832, 1, 832, 832, 104},
        {2048, 2048, 4, 512, 512, 64}, {7, 3, 8, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        cBlockControlBase mask(nullptr, c.width, c.height, c.block);
        EXPECT_EQ(mask.BlockWidth(), c.w);
        EXPECT_EQ(mask.BlockHeight(), c.h);
        EXPECT_EQ(mask.RowBytes(), c.rowBytes);
        EXPECT_EQ(mask.GridBytes(), c.h * c.rowBytes);
        EXPECT_TRUE(mask.IsEnabled());
        for (int y = 0; y < c.h; y += 7)
            for (int x = 0; x < c.w; x += 5)
                EXPECT_FALSE(mask.IsRequested(x, y) || mask.IsFiltered(x, y) || mask.IsSent(x, y));
    }
}

TEST(cBlockControlBase, BlockRangeRoundsTheFarEdgesUp) {
    cBlockControlBase mask(nullptr, 640, 480, 8);
    struct Case {
        int right, bottom, x1, y1;
    };
    // 17 / 8 rounds up to 3, while 16 / 8 is exact and stays 2.
    for (const Case& c : {Case{17, 9, 3, 2}, Case{16, 8, 2, 1}, Case{17, 8, 3, 1}}) {
        int x0, y0, x1, y1;
        mask.BlockRange(0, 0, c.right, c.bottom, x0, y0, x1, y1);
        EXPECT_EQ(x0, 0);
        EXPECT_EQ(y0, 0);
        EXPECT_EQ(x1, c.x1) << c.right;
        EXPECT_EQ(y1, c.y1) << c.bottom;
    }
    int x0, y0, x1, y1;
    // The near edges round down instead: 15 / 8 gives 1 and 23 / 8 gives 2.
    mask.BlockRange(15, 23, 20, 30, x0, y0, x1, y1);
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(y0, 2);
}

TEST(cBlockControlBase, BitsAreSetOnlyInsideTheGrid) {
    cBlockControlBase mask(nullptr, 640, 480, 8);
    // Without a check, bit 80 would be the first bit of row 1, since a row is exactly 10 bytes.
    mask.SetBlock(80, 0, true);  // W: outside
    mask.SetBlock(-1, 0, true);
    mask.SetBlock(0, 60, true);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_FALSE(mask.IsRequested(x, y));
    EXPECT_FALSE(mask.IsRequested(-1, 0));

    mask.SetBlock(9, 3, true);
    mask.SetBlock(79, 59, true);
    EXPECT_TRUE(mask.IsRequested(9, 3));
    EXPECT_FALSE(mask.IsRequested(8, 3));
    EXPECT_FALSE(mask.IsRequested(9, 4));
    EXPECT_TRUE(mask.IsRequested(79, 59));
    mask.SetBlock(9, 3, false);
    EXPECT_FALSE(mask.IsRequested(9, 3));

    mask.SetFiltered(5, 5, true);
    EXPECT_TRUE(mask.IsFiltered(5, 5));
    EXPECT_FALSE(mask.IsRequested(5, 5));
    EXPECT_FALSE(mask.IsFiltered(80, 5));

    // Positions beyond the grid count as sent.
    EXPECT_TRUE(mask.IsSent(0, 60));
    EXPECT_TRUE(mask.IsSent(3, -1));
    // Only the row counts for that: a column outside the grid in a valid row reads as not sent.
    EXPECT_FALSE(mask.IsSent(-1, 0));
    EXPECT_FALSE(mask.IsSent(81, 0));
    mask.SetSent(2, 2, true);
    EXPECT_TRUE(mask.IsSent(2, 2));

    mask.Disable();
    EXPECT_FALSE(mask.IsEnabled());
    mask.Enable();
    EXPECT_TRUE(mask.IsEnabled());
}

}  // namespace
