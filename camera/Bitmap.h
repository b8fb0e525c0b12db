#pragma once

#include <cstdint>

// A small raster image with clipped drawing and three built-in bitmap fonts,
// into which camera frames and their overlays are drawn.

namespace CameraLibrary {

class Bitmap {
public:
    // A width x height bitmap of 8, 16, 24 or 32 bits per pixel. stride 0
    // means width x bytes per pixel. With memory the bitmap draws into it
    // (which must hold height x stride bytes) without owning it; otherwise it
    // allocates and owns its pixels.
    Bitmap(int width, int height, int stride, int bitsPerPixel, unsigned char* memory = nullptr);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    virtual ~Bitmap();

    // Re-dimensions the bitmap. With alignRows the owned buffer holds rows
    // rounded up to a multiple of 4 bytes (never less than the addressing
    // stride); the addressing stride stays stride, or width x bytes per pixel.
    void Reset(int width, int height, int stride, int bitsPerPixel, unsigned char* memory,
               bool alignRows);

    // Fills every byte with value.
    void Clear(unsigned char value);

    // Colours are 0xAARRGGBB. Outside the bitmap GetPixel answers 0 and the
    // setters do nothing.
    uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t colour);      // alpha 255
    void SetPixelRGBA(int x, int y, uint32_t colour);  // alpha from the colour

    // The run between x0 and x1 (either order) on row y, clipped.
    void DrawHLine(int x0, int y, int x1, uint32_t colour);
    // Grey bytes copied into row y from x0 towards x1, one byte per pixel.
    void WriteRow(int x0, int y, int x1, const unsigned char* greyBytes);
    // Bresenham line of at most 2000 pixels.
    void DrawLine(int x0, int y0, int x1, int y1, uint32_t colour);
    void DrawCircle(int cx, int cy, int r, uint32_t colour);
    void FillCircle(int cx, int cy, int r, uint32_t colour);

    // Text with its top-left corner at (x, y). Small: 7 x 8 cells, advance 6,
    // characters 33..96 (lower case drawn as upper case). Medium: 8 x 12,
    // advance 8, 33..127. Large: 10 x 15, advance 10, 33..96 (lower case as
    // upper case). Other characters leave a gap of one advance.
    void DrawTextSmall(int x, int y, const char* text, uint32_t colour);
    void DrawText(int x, int y, const char* text, uint32_t colour);
    void DrawTextLarge(int x, int y, const char* text, uint32_t colour);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int Stride() const { return mStride; }
    int BitsPerPixel() const { return mBytesPerPixel * 8; }
    int Size() const { return mSize; }
    unsigned char* Data() { return mPixels; }
    const unsigned char* Data() const { return mPixels; }

private:
    void FreePixels();
    void DrawGlyphs(int x, int y, const char* text, uint32_t colour, int font);
    // Writes one glyph pixel: '1' black, '2' the text colour.
    void SetGlyphPixel(int x, int y, char kind, uint32_t colour);
    void SetPixelBytes(int x, int y, uint32_t colour, uint8_t alpha);

    int mBitsPerPixel = 0;
    int mBytesPerPixel = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mStride = 0;
    unsigned char* mPixels = nullptr;
    int mSize = 0;
    bool mOwnsPixels = false;
};

}  // namespace CameraLibrary
