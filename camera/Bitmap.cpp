#include "camera/Bitmap.h"

#include "camera/BitmapFonts.h"

#include <algorithm>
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
    const uint8_t b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = (colour >> 16) & 0xFF;
    switch (mBytesPerPixel) {
        case 1:
            p[0] = b;
            break;
        case 2: {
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
    x1 = std::min(x1, mWidth - 1);
    for (int x = x0; x <= x1; ++x) SetPixel(x, y, colour);
}

void Bitmap::WriteRow(int x0, int y, int x1, const unsigned char* greyBytes) {
    if (!mPixels || !greyBytes || y < 0 || y >= mHeight) return;
    if (x0 > x1) std::swap(x0, x1);
    for (int x = std::max(x0, 0); x <= std::min(x1, mWidth - 1); ++x) {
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

void Bitmap::DrawLine(int x0, int y0, int x1, int y1, uint32_t colour) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (int n = 0; n < 2000; ++n) {
        SetPixel(x0, y0, colour);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

void Bitmap::DrawCircle(int cx, int cy, int r, uint32_t colour) {
    int x = 0, y = r;
    int d = (5 - 4 * r) / 4;
    do {
        SetPixel(cx + x, cy + y, colour);
        SetPixel(cx - x, cy + y, colour);
        SetPixel(cx + x, cy - y, colour);
        SetPixel(cx - x, cy - y, colour);
        SetPixel(cx + y, cy + x, colour);
        SetPixel(cx - y, cy + x, colour);
        SetPixel(cx + y, cy - x, colour);
        SetPixel(cx - y, cy - x, colour);
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    } while (x <= y);
}

void Bitmap::FillCircle(int cx, int cy, int r, uint32_t colour) {
    int x = 0, y = r;
    int d = (5 - 4 * r) / 4;
    do {
        DrawHLine(cx - x, cy + y, cx + x, colour);
        DrawHLine(cx - x, cy - y, cx + x, colour);
        DrawHLine(cx - y, cy + x, cx + y, colour);
        DrawHLine(cx - y, cy - x, cx + y, colour);
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    } while (x <= y);
}

void Bitmap::SetGlyphPixel(int x, int y, char kind, uint32_t colour) {
    if (kind == '1') {
        SetPixel(x, y, 0);
    } else if (kind == '2') {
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
    for (const char* c = text; *c; ++c, x += font.advance) {
        const char* glyph = font.Glyph(static_cast<unsigned char>(*c));
        if (!glyph) continue;
        for (int row = 0; row < font.height; ++row) {
            for (int col = 0; col < font.width; ++col) {
                SetGlyphPixel(x + col, y + row, glyph[row * font.width + col], colour);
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
