/*
 * Checks the drawing and storage behaviour of a pixel buffer by drawing into small bitmaps and
 * then reading the result back through GetPixel or straight from Data. Most cases use 8 bits per
 * pixel and clear the buffer to a known value first, so that a stray or missing write shows up as
 * a wrong value or a wrong count. The cases cover clipping at the edges, byte order per pixel
 * format, lines, circles, text, caller-supplied memory and row copies.
 */
#include "camera/Bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using CameraLibrary::Bitmap;

// Counts the pixels that differ from 0, so the bitmap has to be cleared to 0 before drawing.
int LitPixels(const Bitmap& bitmap) {
    int lit = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) lit += bitmap.GetPixel(x, y) != 0;
    return lit;
}

TEST(Bitmap, PixelsOutsideAreNeitherWrittenNorRead) {
    Bitmap bitmap(4, 3, 0, 8);
    bitmap.Clear(9);
    bitmap.SetPixel(-1, 0, 200);
    bitmap.SetPixel(4, 0, 200);
    bitmap.SetPixel(0, 3, 200);
    // The raw bytes are checked because an unclipped write to (4, 0) would land at offset 4, which
    // is pixel (0, 1), and not outside the buffer.
    for (int i = 0; i < bitmap.Size(); ++i) EXPECT_EQ(bitmap.Data()[i], 9);
    EXPECT_EQ(bitmap.GetPixel(-1, 0), 0u);
    EXPECT_EQ(bitmap.GetPixel(4, 0), 0u);
    EXPECT_EQ(bitmap.GetPixel(3, 2), 9u);
}

TEST(Bitmap, ColoursAreStoredLowByteFirstInEveryFormat) {
    struct Case {
        int bits;
        uint32_t colour;
        std::vector<uint8_t> stored;
        uint32_t read;
    };
    // GetPixel repeats the lowest stored byte at 8, 24 and 32 bits, so 0x11223344 reads back as
    // 0x44, 0x444444 or 0x44444444. At 16 bits the 5-6-5 fields come back shifted up with zero low
    // bits: 31 << 3 is 0xF8 and 63 << 2 is 0xFC.
    const Case cases[] = {
        {8, 0x11223344, {0x44}, 0x44},
        {24, 0x11223344, {0x44, 0x33, 0x22}, 0x444444},
        {32, 0x11223344, {0x44, 0x33, 0x22, 0xFF}, 0x44444444},
        {16, 0x00FFFFFF, {0xFF, 0xFF}, 0xF8FCF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Bitmap bitmap(3, 2, 0, c.bits);
        bitmap.Clear(0);
        bitmap.SetPixel(1, 1, c.colour);
        // One stride plus one pixel leads to (1, 1), so a wrong row or column offset would show
        // here.
        const uint8_t* p = bitmap.Data() + bitmap.Stride() + c.bits / 8;
        EXPECT_EQ(std::vector<uint8_t>(p, p + c.bits / 8), c.stored);
        EXPECT_EQ(bitmap.GetPixel(1, 1), c.read);
        EXPECT_EQ(bitmap.BitsPerPixel(), c.bits);
    }
    Bitmap rgba(1, 1, 0, 32);
    // SetPixelRGBA keeps the top byte of the colour, while SetPixel above stores 0xFF there.
    rgba.SetPixelRGBA(0, 0, 0x80010203);
    EXPECT_EQ(rgba.Data()[3], 0x80);
}

TEST(Bitmap, HorizontalLinesAreOrderedAndClipped) {
    Bitmap bitmap(20, 8, 0, 8);
    bitmap.Clear(0);
    bitmap.DrawHLine(10, 5, 2, 7);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(bitmap.GetPixel(x, 5), (x >= 2 && x <= 10) ? 7u : 0u);
    Bitmap narrow(8, 8, 0, 8);
    narrow.Clear(0);
    narrow.DrawHLine(10, 5, 2, 7);
    EXPECT_EQ(LitPixels(narrow), 6);  // columns 2..7
    narrow.DrawHLine(0, 8, 7, 7);     // row outside: nothing
    narrow.DrawHLine(-5, 0, -1, 7);   // columns outside: nothing
    EXPECT_EQ(LitPixels(narrow), 6);
}

TEST(Bitmap, LinesStopAfterTwoThousandPixels) {
    Bitmap bitmap(6000, 1, 0, 8);
    bitmap.Clear(0);
    bitmap.DrawLine(0, 0, 4999, 0, 1);
    EXPECT_EQ(LitPixels(bitmap), 2000);
    Bitmap square(10, 10, 0, 8);
    square.Clear(0);
    square.DrawLine(0, 0, 9, 9, 1);
    EXPECT_EQ(LitPixels(square), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(square.GetPixel(i, i), 1u);
}

TEST(Bitmap, CirclesAreSymmetricAndFilled) {
    Bitmap bitmap(21, 21, 0, 8);
    bitmap.Clear(0);
    bitmap.DrawCircle(10, 10, 6, 1);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            const uint32_t v = bitmap.GetPixel(x, y);
            // Mirroring in x and swapping x with y together generate all eight symmetries of the
            // circle, so these two checks are enough.
            EXPECT_EQ(v, bitmap.GetPixel(20 - x, y));
            EXPECT_EQ(v, bitmap.GetPixel(y, x));
        }
    }
    EXPECT_EQ(bitmap.GetPixel(16, 10), 1u);
    EXPECT_EQ(bitmap.GetPixel(10, 10), 0u);

    bitmap.Clear(0);
    bitmap.FillCircle(10, 10, 6, 1);
    EXPECT_EQ(bitmap.GetPixel(10, 10), 1u);
    // (14, 14) lies about 5.7 from the centre and is inside the radius of 6; (16, 16) lies about
    // 8.5 away, in the corner of the bounding square.
    EXPECT_EQ(bitmap.GetPixel(14, 14), 1u);
    EXPECT_EQ(bitmap.GetPixel(16, 16), 0u);
    const int area = LitPixels(bitmap);
    EXPECT_GT(area, 100);  // about pi x 6.5^2
    EXPECT_LT(area, 150);

    Bitmap dot(3, 3, 0, 8);
    dot.Clear(0);
    dot.DrawCircle(1, 1, 0, 1);
    EXPECT_EQ(LitPixels(dot), 1);
}

TEST(Bitmap, FarAwayShapesAndTextAreClippedWithoutOverflow) {
    // Decoded objects can sit anywhere: positions and radii from damaged data
    // reach the drawing code unchanged.
    Bitmap bitmap(16, 8, 0, 8);
    bitmap.Clear(0);
    // The second character would start at 2147483652, past the largest int, so advancing the
    // position must not wrap round into the bitmap.
    bitmap.DrawText(2147483647 - 3, 0, "0123", 1);
    bitmap.DrawTextSmall(-2147483647, 2, "12", 1);
    bitmap.DrawText(0, 2147483647, "12", 1);
    // The coordinate difference is 4294967294, too large for a 32-bit int. The diagonal would
    // cross the bitmap, but the limit of 2000 pixels ends it near its far start.
    bitmap.DrawLine(-2147483647, -2147483647, 2147483647, 2147483647, 1);
    bitmap.DrawCircle(2147483647, 0, 5, 1);
    EXPECT_EQ(LitPixels(bitmap), 0);
    // A huge disc around the bitmap covers all of it.
    bitmap.FillCircle(8, 4, 2147483647, 1);
    EXPECT_EQ(LitPixels(bitmap), 16 * 8);
    bitmap.Clear(0);
    bitmap.FillCircle(-2000000000, 4, 1999999990, 1);  // ends short of column 0
    EXPECT_EQ(LitPixels(bitmap), 0);
    bitmap.FillCircle(-2000000000, 4, 2000000003, 1);  // reaches columns 0..3
    EXPECT_EQ(bitmap.GetPixel(3, 4), 1u);
    EXPECT_EQ(bitmap.GetPixel(4, 4), 0u);
}

TEST(Bitmap, FontsFoldCaseSkipCharactersAndAdvance) {
    auto render = [](void (Bitmap::*draw)(int, int, const char*, uint32_t), const char* text) {
        Bitmap bitmap(64, 16, 0, 8);
        bitmap.Clear(0x11);
        (bitmap.*draw)(1, 1, text, 0xFFFFFF);
        return std::vector<uint8_t>(bitmap.Data(), bitmap.Data() + bitmap.Size());
    };
    EXPECT_EQ(render(&Bitmap::DrawTextSmall, "ab"), render(&Bitmap::DrawTextSmall, "AB"));
    EXPECT_EQ(render(&Bitmap::DrawTextLarge, "xy"), render(&Bitmap::DrawTextLarge, "XY"));
    EXPECT_NE(render(&Bitmap::DrawText, "ab"), render(&Bitmap::DrawText, "AB"));
    EXPECT_NE(render(&Bitmap::DrawText, "A"), render(&Bitmap::DrawText, "B"));

    // A character below 33 leaves a gap of one advance (8 in the medium font).
    Bitmap gap(64, 16, 0, 8), apart(64, 16, 0, 8);
    gap.Clear(0x11);
    apart.Clear(0x11);
    gap.DrawText(0, 0, "A\tB", 0xFFFFFF);
    apart.DrawText(0, 0, "A", 0xFFFFFF);
    apart.DrawText(16, 0, "B", 0xFFFFFF);
    EXPECT_EQ(std::vector<uint8_t>(gap.Data(), gap.Data() + gap.Size()),
              std::vector<uint8_t>(apart.Data(), apart.Data() + apart.Size()));

    // Text pixels are 255 at 8 bits, outline pixels black, the rest untouched.
    Bitmap glyph(8, 12, 0, 8);
    glyph.Clear(0x11);
    glyph.DrawText(0, 0, "H", 0x123456);
    int text = 0, outline = 0, untouched = 0;
    // Counting all three values and comparing the sum with the size proves that no fourth value
    // was written.
    for (int i = 0; i < glyph.Size(); ++i) {
        text += glyph.Data()[i] == 255;
        outline += glyph.Data()[i] == 0;
        untouched += glyph.Data()[i] == 0x11;
    }
    EXPECT_GT(text, 10);
    EXPECT_GT(outline, 10);
    EXPECT_GT(untouched, 0);
    EXPECT_EQ(text + outline + untouched, glyph.Size());
}

TEST(Bitmap, ExternalMemoryIsUsedAndAlignedRowsFitTheStride) {
    std::vector<uint8_t> memory(4 * 10, 0);
    {
        // The inner scope destroys the bitmap before the memory is read.
        Bitmap bitmap(3, 4, 10, 8, memory.data());
        bitmap.SetPixel(2, 3, 77);
    }
    EXPECT_EQ(memory[3 * 10 + 2], 77);  // not freed, written at its stride

    Bitmap aligned(5, 3, 0, 24);
    aligned.Reset(5, 3, 0, 24, nullptr, true);
    EXPECT_EQ(aligned.Size(), 3 * 16);  // 15 bytes a row, rounded up to 16
    EXPECT_EQ(aligned.Stride(), 15);
    Bitmap wide(5, 3, 0, 8);
    // The given stride of 40 is larger than the row width needs. Pixel (4, 2) sits at byte 2 * 40
    // + 4 = 84, so a buffer sized from the width alone would be too short.
    wide.Reset(5, 3, 40, 8, nullptr, true);
    EXPECT_GE(wide.Size(), 3 * 40);  // the buffer covers every addressed row
    wide.SetPixel(4, 2, 1);
    EXPECT_EQ(wide.GetPixel(4, 2), 1u);
}

TEST(Bitmap, WriteRowCopiesGreyBytes) {
    Bitmap bitmap(4, 1, 0, 32);
    const uint8_t grey[4] = {10, 20, 30, 40};
    bitmap.WriteRow(0, 0, 3, grey);
    EXPECT_EQ(bitmap.Data()[8], 30);
    EXPECT_EQ(bitmap.Data()[9], 30);
    EXPECT_EQ(bitmap.Data()[11], 255);
    Bitmap narrow(2, 1, 0, 8);
    narrow.WriteRow(0, 0, 3, grey);  // clipped to the width
    EXPECT_EQ(narrow.GetPixel(1, 0), 20u);
}

}  // namespace
