#pragma once

// The OpenGL drawing toolkit of the application core's views: textures over
// CPU-side images, context queries, bitmap fonts and formatted text, a sphere.
// The shapes and the badge are operations of cAppCore defined in this library.
//
// Threads: GUI thread only, with an OpenGL compatibility context current
// (fixed function, display lists), except where a function says otherwise.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace CameraLibrary {
class Bitmap;
}

// A texture that holds an image the caller draws into through Bitmap() and
// then marks dirty. The texture is a power of two in each direction, at least
// the image size; the image sits in its top-left corner.
class Surface {
public:
    Surface(int width, int height, bool mipmaps);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    // Deletes the texture: the context it was made in must be current.
    virtual ~Surface();

    // Allocates the zeroed buffer and the bitmap over it; throws
    // std::runtime_error("Unable to allocate surface buffer") on failure.
    virtual void CreateBuffer();
    // The texture name; creates buffer and texture when needed and uploads a
    // dirty buffer. Throws std::runtime_error("Unable to gen OpenGL texture").
    unsigned Texture();

    float TexCoordU(float x) const { return x / static_cast<float>(mTextureWidth); }
    float TexCoordV(float y) const { return y / static_cast<float>(mTextureHeight); }
    // A textured quad of the source rectangle (0 width or height: the image's)
    // at (x, y, width, height); the image's first row at the top edge y + height.
    void DrawQuad(float x, float y, float width, float height, int sourceX = 0, int sourceY = 0,
                  int sourceWidth = 0, int sourceHeight = 0);

    int ImageWidth() const { return mImageWidth; }
    int ImageHeight() const { return mImageHeight; }
    int TextureWidth() const { return mTextureWidth; }
    int TextureHeight() const { return mTextureHeight; }
    int Channels() const { return mChannels; }
    bool BufferCreated() const { return mBufferCreated; }
    // Null until the buffer is created. Row stride: texture width x channels.
    CameraLibrary::Bitmap* Bitmap() const { return mBitmap.get(); }
    unsigned char* Buffer() { return mBuffer.data(); }
    void SetDirty() { mDirty = true; }
    bool Dirty() const { return mDirty; }
    bool Mipmaps() const { return mMipmaps; }

protected:
    Surface(int width, int height, bool mipmaps, int channels);

private:
    void Upload(bool first);

    int mImageWidth = 0;
    int mImageHeight = 0;
    int mTextureWidth = 1;
    int mTextureHeight = 1;
    int mChannels = 4;
    std::vector<unsigned char> mBuffer;
    std::unique_ptr<CameraLibrary::Bitmap> mBitmap;
    bool mBufferCreated = false;
    bool mDirty = true;
    bool mMipmaps = false;
    unsigned mTexture = 0;
};

// A surface of one channel (alpha on first upload, luminance afterwards).
class cMonoSurface : public Surface {
public:
    cMonoSurface(int width, int height, bool mipmaps);
};

// Calls the window system's swap-interval entry point when its extension is
// there; otherwise leaves the driver's setting.
void SetSwapInterval(int interval);
// True when the GL or window-system extension string holds name as a whole word.
bool HasGLExtension(std::string_view name);
// Whole-word search of name in a space-separated extension list (any thread).
bool ExtensionListHas(std::string_view list, std::string_view name);

// Text alignment and style flags of DrawStringGL and DrawTextGL.
enum TextFlags : unsigned {
    kTextCentre = 0x2,
    kTextRight = 0x4,
    kTextShadow = 0x8,
    kTextKeepYUp = 0x10,
    // Centred and kept upright: the labels drawn in the 3D scene.
    kTextSceneCentred = kTextCentre | kTextKeepYUp,
};

// A font made from a descriptor in the bitmap-font text format and an 8-bit
// glyph image.
class cBitmapFont {
public:
    struct Glyph {
        int x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0, page = 0;
    };

    cBitmapFont();
    ~cBitmapFont();
    cBitmapFont(const cBitmapFont&) = delete;
    cBitmapFont& operator=(const cBitmapFont&) = delete;

    // Parses the descriptor, builds the glyph texture and 256 display lists.
    // Throws std::runtime_error with "kerning glyph out of range, adjust
    // KerningMinGlyph/KerningMaxGlyph" for a kerning pair outside 32..127;
    // false for a descriptor that is cut short or malformed.
    bool Load(std::string_view descriptor, int imageWidth, int imageHeight, const unsigned char* glyphImage);

    int TextWidth(std::string_view text) const;
    float LineHeight() const { return static_cast<float>(mLineHeight); }
    // Draws the text with its pen at (x, y) in font units.
    void DrawString(float x, float y, std::string_view text);

    int Base() const { return mBase; }
    int ScaleWidth() const { return mScaleWidth; }
    int ScaleHeight() const { return mScaleHeight; }
    int Pages() const { return mPages; }
    const Glyph& GlyphOf(unsigned char code) const { return mGlyphs[code]; }
    // Amount kept for the pair (first, second) of codes 32..127; 0 outside.
    int Kerning(int first, int second) const;
    Surface* GlyphSurface() const { return mGlyphSurface.get(); }

private:
    float mScale = 1.0f;
    int mBase = 0;
    int mLineHeight = 0;
    int mScaleWidth = 0;
    int mScaleHeight = 0;
    int mPages = 0;
    unsigned mFirstList = 0;
    Glyph mGlyphs[256];
    signed char mKerning[96][96] = {};
    float mSavedModelview[16] = {};
    std::unique_ptr<Surface> mGlyphSurface;
};

// A font from a descriptor and a glyph image; throws
// std::runtime_error("unable to load font") when it does not load.
cBitmapFont* CreateBitmapFont(const char* descriptor, std::size_t length, int imageWidth, int imageHeight,
                              const unsigned char* glyphImage);
// The built-in fonts, made on first use in the current context and kept.
cBitmapFont* LargeBitmapFont();
cBitmapFont* FixedBitmapFont();

// Draws text at (x, y) with its cap height scaled to size (flags: TextFlags).
void DrawStringGL(cBitmapFont* font, float x, float y, std::string_view text, unsigned flags, float size);
// printf-style text (at most 1023 characters, longer text is cut) drawn with
// DrawStringGL; an empty format draws nothing.
void DrawTextGL(cBitmapFont* font, float x, float y, unsigned flags, float size, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// A sphere of radius at (x, y, z) in the current matrices.
void DrawSphereGL(float x, float y, float z, float radius);
