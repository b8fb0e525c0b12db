/*
 * Draws pixels, runs, lines, circles and text into a raster of 1 to 4 bytes per pixel that is
 * either allocated here or lent by the caller. Reset settles the size, stride and ownership that
 * the drawing relies on. Shapes and text break down into small writes that are clipped against the
 * bitmap, so callers may pass coordinates outside it. Circle and line positions are worked out in
 * 64 bits, so that a centre plus a radius cannot overflow, and are narrowed by Clamp at the last
 * moment.
 */
#include "camera/Bitmap.h"

#include "camera/BitmapFonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace CameraLibrary {

Bitmap::Bitmap(int width, int height, int stride, int bitsPerPixel, unsigned char* memory) {
    Reset(width, height, stride, bitsPerPixel, memory, false);
}

Bitmap::~Bitmap() {
    FreePixels();
}

// Lent memory is just forgotten, while owned memory is freed. Clearing both members makes a second
// call harmless, which matters because Reset and the destructor both come through here.
void Bitmap::FreePixels() {
    if (mOwnsPixels) delete[] mPixels;
    mPixels = nullptr;
    mOwnsPixels = false;
}

void Bitmap::Reset(int width, int height, int stride, int bitsPerPixel, unsigned char* memory,
                   bool alignRows) {
    FreePixels();
    mBitsPerPixel = bitsPerPixel;
    mBytesPerPixel = std::max(bitsPerPixel / 8, 0);
    mWidth = std::max(width, 0);
    mHeight = std::max(height, 0);
    // The stride is what the pixel addressing uses. Padding from alignRows enlarges the buffer but
    // does not change it: 5 pixels of 3 bytes give a stride of 15 and, aligned, 16 bytes of buffer
    // per row.
    mStride = stride != 0 ? stride : mWidth * mBytesPerPixel;
    int rowBytes = mStride;
    if (alignRows) {
        // The owned buffer must still cover the addressing stride, or drawing
        // into the last rows would run past it.
        rowBytes = std::max((mWidth * mBytesPerPixel + 3) & ~3, mStride);
    }
    mSize = mHeight * rowBytes;
    if (memory) {
        mPixels = memory;
        mOwnsPixels = false;
    } else {
        mPixels = mSize > 0 ? new (std::nothrow) unsigned char[mSize] : nullptr;
        mOwnsPixels = mPixels != nullptr;
        // A failed or empty allocation leaves the dimensions set but no pixels, so the pixel
        // writers test mPixels as well as the bounds.
        if (!mPixels) mSize = 0;
    }
}

void Bitmap::Clear(unsigned char value) {
    if (mPixels && mSize > 0) std::memset(mPixels, value, mSize);
}

uint32_t Bitmap::GetPixel(int x, int y) const {
    if (!mPixels || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
    const unsigned char* p = mPixels + y * mStride + x * mBytesPerPixel;
    switch (mBytesPerPixel) {
        case 1:
            return p[0];
        case 2: {
            // The two bytes are a little-endian 5-6-5 value. The low bits lost in packing come
            // back as zero, so white (0xFFFF) reads as 0xF8FCF8.
            const uint32_t v = p[0] | (p[1] << 8);
            const uint32_t r = ((v >> 11) & 0x1F) << 3;
            const uint32_t g = ((v >> 5) & 0x3F) << 2;
            const uint32_t b = (v & 0x1F) << 3;
            return (r << 16) | (g << 8) | b;
        }
        case 3:
            return p[0] * 0x010101u;
        case 4:
            return p[0] * 0x01010101u;
        default:
            return 0;
    }
}

void Bitmap::SetPixelBytes(int x, int y, uint32_t colour, uint8_t alpha) {
    if (!mPixels || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
    unsigned char* p = mPixels + y * mStride + x * mBytesPerPixel;
    // The colour is taken apart as 0xRRGGBB and stored blue first. An 8-bit bitmap keeps just the
    // lowest byte, so grey levels should be passed there or in all three channels.
    const uint8_t b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = (colour >> 16) & 0xFF;
    switch (mBytesPerPixel) {
        case 1:
            p[0] = b;
            break;
        case 2: {
            // Colour 0xFF8040 becomes 31, 32 and 8 in the 5, 6 and 5 bit fields, which is 0xFC08,
            // stored as the bytes 08 FC.
            const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            p[0] = v & 0xFF;
            p[1] = v >> 8;
            break;
        }
        case 3:
            p[0] = b, p[1] = g, p[2] = r;
            break;
        case 4:
            p[0] = b, p[1] = g, p[2] = r, p[3] = alpha;
            break;
        default:
            break;
    }
}

void Bitmap::SetPixel(int x, int y, uint32_t colour) {
    SetPixelBytes(x, y, colour, 255);
}

void Bitmap::SetPixelRGBA(int x, int y, uint32_t colour) {
    SetPixelBytes(x, y, colour, static_cast<uint8_t>(colour >> 24));
}

void Bitmap::DrawHLine(int x0, int y, int x1, uint32_t colour) {
    if (y < 0 || y >= mHeight) return;
    if (x0 > x1) std::swap(x0, x1);
    x0 = std::max(x0, 0);
    // A run that lies wholly to one side ends up with x0 greater than x1 after clipping, and the
    // loop does not run.
    x1 = std::min(x1, mWidth - 1);
    for (int x = x0; x <= x1; ++x) SetPixel(x, y, colour);
}

void Bitmap::WriteRow(int x0, int y, int x1, const unsigned char* greyBytes) {
    if (!mPixels || !greyBytes || y < 0 || y >= mHeight) return;
    if (x0 > x1) std::swap(x0, x1);
    for (int x = std::max(x0, 0); x <= std::min(x1, mWidth - 1); ++x) {
        // The index counts from the unclipped x0, so bytes left of the bitmap are skipped and not
        // shifted in: with x0 = -3 the pixel at x = 0 gets greyBytes[3].
        const unsigned char g = greyBytes[x - x0];
        unsigned char* p = mPixels + y * mStride + x * mBytesPerPixel;
        switch (mBytesPerPixel) {
            case 1:
                p[0] = g;
                break;
            case 2:
                SetPixel(x, y, g * 0x010101u);
                break;
            case 3:
                p[0] = p[1] = p[2] = g;
                break;
            case 4:
                p[0] = p[1] = p[2] = g;
                p[3] = 255;
                break;
            default:
                break;
        }
    }
}

namespace {

// Coordinates are computed in 64 bits and clamped to this range only when
// handed to the clipped pixel and span writers, which then drop them.
constexpr long long kFarAway = 1LL << 30;
int Clamp(long long v) {
    return static_cast<int>(std::clamp(v, -kFarAway, kFarAway));
}

// Circles up to this radius are drawn with the midpoint walk; larger ones
// (only damaged data asks for them) row by row over the visible rows, so that
// the work stays bounded by the bitmap's size.
constexpr long long kWalkedRadius = 4096;

// floor(sqrt(r^2 - d^2)) for |d| <= r.
long long HalfChord(long long r, long long d) {
    // The floating-point root can land one off after rounding, so the two loops settle it with
    // exact integers. For r = 5 and d = 2 the root of 21 is about 4.58 and the answer is 4.
    // Squares of an int radius fit in 64 bits.
    long long h = static_cast<long long>(
        std::sqrt(static_cast<long double>(r) * r - static_cast<long double>(d) * d));
    while (h > 0 && h * h > r * r - d * d) --h;
    while ((h + 1) * (h + 1) <= r * r - d * d) ++h;
    return h;
}

// The midpoint walk of a circle of radius r, calling visit(x, y) for each
// step of the first octant (x from 0 while x <= y).
template <typename Visit>
void WalkCircle(long long r, Visit visit) {
    long long x = 0, y = r;
    // The sign of d tells whether the midpoint between the two candidate pixels lies inside the
    // circle; inside keeps y, otherwise y drops by one. Radius 3 starts at d = -1 and visits
    // (0,3), (1,3) and (2,2). Radius 0 visits the centre once.
    long long d = (5 - 4 * r) / 4;
    do {
        visit(x, y);
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    } while (x <= y);
}

}  // namespace

void Bitmap::DrawLine(int x0, int y0, int x1, int y1, uint32_t colour) {
    long long x = x0, y = y0;
    const long long xEnd = x1, yEnd = y1;
    const long long dx = std::llabs(xEnd - x), sx = x < xEnd ? 1 : -1;
    const long long dy = -std::llabs(yEnd - y), sy = y < yEnd ? 1 : -1;
    // err balances the steps along both axes, with dy kept negative. From (0,0) to (4,2) it starts
    // at 2 and the pixels are (0,0), (1,1), (2,1), (3,2) and (4,2).
    long long err = dx + dy;
    // The cap counts steps that fall outside the bitmap too, so it bounds the work even for wildly
    // distant end points.
    for (int n = 0; n < 2000; ++n) {
        SetPixel(Clamp(x), Clamp(y), colour);
        if (x == xEnd && y == yEnd) break;
        // Taken once before either update, so that both tests judge the same error and a diagonal
        // step can move x and y together.
        const long long e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
}

void Bitmap::DrawCircle(int cx, int cy, int r, uint32_t colour) {
    if (r < 0) return;
    const long long x0 = cx, y0 = cy;
    if (r <= kWalkedRadius) {
        // Each visited (x, y) of one octant is mirrored into the other seven by changing signs and
        // swapping the axes.
        WalkCircle(r, [&](long long x, long long y) {
            SetPixel(Clamp(x0 + x), Clamp(y0 + y), colour);
            SetPixel(Clamp(x0 - x), Clamp(y0 + y), colour);
            SetPixel(Clamp(x0 + x), Clamp(y0 - y), colour);
            SetPixel(Clamp(x0 - x), Clamp(y0 - y), colour);
            SetPixel(Clamp(x0 + y), Clamp(y0 + x), colour);
            SetPixel(Clamp(x0 - y), Clamp(y0 + x), colour);
            SetPixel(Clamp(x0 + y), Clamp(y0 - x), colour);
            SetPixel(Clamp(x0 - y), Clamp(y0 - x), colour);
        });
        return;
    }
    // Two passes are needed for a closed outline. Going by rows leaves gaps near the top and
    // bottom, where the arc runs almost level, and going by columns fills them.
    for (int y = 0; y < mHeight; ++y) {
        const long long d = y - y0;
        if (std::llabs(d) > r) continue;
        const long long h = HalfChord(r, d);
        SetPixel(Clamp(x0 - h), y, colour);
        SetPixel(Clamp(x0 + h), y, colour);
    }
    for (int x = 0; x < mWidth; ++x) {
        const long long d = x - x0;
        if (std::llabs(d) > r) continue;
        const long long h = HalfChord(r, d);
        SetPixel(x, Clamp(y0 - h), colour);
        SetPixel(x, Clamp(y0 + h), colour);
    }
}

void Bitmap::FillCircle(int cx, int cy, int r, uint32_t colour) {
    if (r < 0) return;
    const long long x0 = cx, y0 = cy;
    if (r <= kWalkedRadius) {
        // Every step paints four mirrored runs, two at distance y and two at distance x from the
        // centre row. Rows may be painted more than once, which is harmless since the colour is
        // opaque.
        WalkCircle(r, [&](long long x, long long y) {
            DrawHLine(Clamp(x0 - x), Clamp(y0 + y), Clamp(x0 + x), colour);
            DrawHLine(Clamp(x0 - x), Clamp(y0 - y), Clamp(x0 + x), colour);
            DrawHLine(Clamp(x0 - y), Clamp(y0 + x), Clamp(x0 + y), colour);
            DrawHLine(Clamp(x0 - y), Clamp(y0 - x), Clamp(x0 + y), colour);
        });
        return;
    }
    for (int y = 0; y < mHeight; ++y) {
        const long long d = y - y0;
        if (std::llabs(d) > r) continue;
        const long long h = HalfChord(r, d);
        DrawHLine(Clamp(x0 - h), y, Clamp(x0 + h), colour);
    }
}

void Bitmap::SetGlyphPixel(int x, int y, char kind, uint32_t colour) {
    if (kind == '1') {
        SetPixel(x, y, 0);
    } else if (kind == '2') {
        // Text on 8-bit and 16-bit bitmaps is drawn at full white whatever the colour argument;
        // the colour takes effect at 24 and 32 bits.
        if (mBytesPerPixel == 1) {
            SetPixel(x, y, 0xFF);
        } else if (mBytesPerPixel == 2) {
            if (x >= 0 && y >= 0 && x < mWidth && y < mHeight && mPixels) {
                unsigned char* p = mPixels + y * mStride + x * 2;
                p[0] = p[1] = 0xFF;
            }
        } else {
            SetPixel(x, y, colour);
        }
    }
}

void Bitmap::DrawGlyphs(int x, int y, const char* text, uint32_t colour, int fontIndex) {
    if (!text) return;
    const BitmapFont& font = GetBitmapFont(fontIndex);
    if (y <= -font.height || y >= mHeight) return;
    // The pen is 64 bits wide so that a long text starting near the int limit cannot wrap round.
    // Drawing ends once the pen passes the right edge.
    for (long long pen = x; *text && pen < mWidth; ++text, pen += font.advance) {
        const char* glyph = font.Glyph(static_cast<unsigned char>(*text));
        // The loop header still advances the pen here, so a character without a glyph leaves a gap
        // and text starting left of the bitmap scrolls in at the right place.
        if (!glyph || pen + font.width <= 0) continue;
        for (int row = 0; row < font.height; ++row) {
            for (int col = 0; col < font.width; ++col) {
                SetGlyphPixel(static_cast<int>(pen + col), y + row, glyph[row * font.width + col],
                              colour);
            }
        }
    }
}

void Bitmap::DrawTextSmall(int x, int y, const char* text, uint32_t colour) {
    DrawGlyphs(x, y, text, colour, kSmallFont);
}

void Bitmap::DrawText(int x, int y, const char* text, uint32_t colour) {
    DrawGlyphs(x, y, text, colour, kMediumFont);
}

void Bitmap::DrawTextLarge(int x, int y, const char* text, uint32_t colour) {
    DrawGlyphs(x, y, text, colour, kLargeFont);
}

}  // namespace CameraLibrary
