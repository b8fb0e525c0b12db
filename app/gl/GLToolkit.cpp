/*
 * Provides the fixed-function OpenGL drawing of textured surfaces, bitmap text and spheres, with
 * queries on the context's extensions. A Surface keeps its pixels in memory and makes its texture
 * on first request, uploading again after it was marked dirty. A font puts its glyphs into such a
 * surface and compiles one display list per byte value; text is then formatted, placed and scaled,
 * and played through those lists. The two fonts and the sphere are built on first use and shared
 * from then on, so a context must be current by that time.
 */
#include "app/gl/GLToolkit.h"

#include "camera/Bitmap.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// 200 gives 256, 256 stays 256, and 0 or a negative size gives 1.
int PowerOfTwoAtLeast(int size) {
    int value = 1;
    while (value < size) value *= 2;
    return value;
}

// The extension strings of the GL and of the window system of the current context.
std::string ExtensionString() {
    std::string list;
    if (const auto* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))) list = gl;
    if (Display* display = glXGetCurrentDisplay()) {
        if (const char* glx = glXQueryExtensionsString(display, DefaultScreen(display))) {
            // The blank keeps the last GL name and the first GLX name apart, as names are matched
            // between blanks.
            list += ' ';
            list += glx;
        }
    }
    return list;
}

// One line of at most 512 characters from text at pos; false at the end.
bool ReadLine(std::string_view text, std::size_t& pos, std::string& line) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // A longer line is cut to 512 characters, yet pos still moves past all of it, so the next call
    // starts on a fresh line.
    line.assign(text.substr(pos, std::min<std::size_t>(end - pos, 512)));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    return true;
}

// 0 marks the list as not built yet; glGenLists returns 0 only on failure.
GLuint gSphereList = 0;
cBitmapFont* gLargeFont = nullptr;
cBitmapFont* gFixedFont = nullptr;

}  // namespace

// A const array is local to its source file by default; extern lets these tables be defined in
// another one.
extern const char LargeFontDescriptor[];
extern const std::size_t LargeFontDescriptorLength;
extern const unsigned char LargeFontImage[];
extern const char FixedFontDescriptor[];
extern const std::size_t FixedFontDescriptorLength;
extern const unsigned char FixedFontImage[];

// ---- surfaces ----

Surface::Surface(int width, int height, bool mipmaps) : Surface(width, height, mipmaps, 4) {}

// Makes no GL call, so a surface can be constructed before a context exists. The texture is
// rounded up separately in each direction: a 300 x 200 image gets a 512 x 256 texture.
Surface::Surface(int width, int height, bool mipmaps, int channels)
    : mImageWidth(width),
      mImageHeight(height),
      mTextureWidth(PowerOfTwoAtLeast(width)),
      mTextureHeight(PowerOfTwoAtLeast(height)),
      mChannels(channels),
      mMipmaps(mipmaps) {}

cMonoSurface::cMonoSurface(int width, int height, bool mipmaps) : Surface(width, height, mipmaps, 1) {}

Surface::~Surface() {
    // Deleting the texture needs its context current; a surface that never had one makes no GL
    // call here.
    if (mBufferCreated && mTexture != 0) glDeleteTextures(1, &mTexture);
}

void Surface::CreateBuffer() {
    mBufferCreated = true;
    try {
        mBuffer.assign(static_cast<std::size_t>(mTextureWidth) * mTextureHeight * mChannels, 0);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Unable to allocate surface buffer");
    }
    // Rows are as long as the texture, not the image: 300 pixels of 4 channels in a 512-wide
    // texture have a stride of 2048 bytes. The bitmap receives the address of mBuffer's storage,
    // so mBuffer must not be resized afterwards.
    mBitmap = std::make_unique<CameraLibrary::Bitmap>(mImageWidth, mImageHeight, mTextureWidth * mChannels,
                                                      mChannels == 4 ? 32 : 8, mBuffer.data());
}

void Surface::Upload(bool first) {
    // The unpack settings are the caller's, so they are saved and put back. Rows here are tightly
    // packed, which for one-channel textures 1 or 2 pixels wide would not fit GL's default
    // alignment of 4.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const GLenum format = mChannels == 4 ? GL_RGBA : (first ? GL_ALPHA : GL_LUMINANCE);
    const GLint internal = mChannels == 4 ? GL_RGBA8 : static_cast<GLint>(format);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, mTextureWidth, mTextureHeight, 0, format, GL_UNSIGNED_BYTE,
                 mBuffer.data());
    // Mipmaps are built on later uploads only, so a mipmapped surface has to be marked dirty
    // before its minifying filter has levels to read.
    if (!first && mMipmaps && mChannels == 4)
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, mTextureWidth, mTextureHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                          mBuffer.data());
    glPopClientAttrib();
}

// The texture is bound only when it is created or uploaded; otherwise the id is merely returned.
// Callers bind it themselves before drawing.
unsigned Surface::Texture() {
    if (!mBufferCreated) CreateBuffer();
    if (mTexture == 0) {
        glGenTextures(1, &mTexture);
        if (mTexture == 0) throw std::runtime_error("Unable to gen OpenGL texture");
        glBindTexture(GL_TEXTURE_2D, mTexture);
        Upload(true);
        if (mMipmaps) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    if (mDirty) {
        glBindTexture(GL_TEXTURE_2D, mTexture);
        Upload(false);
        mDirty = false;
    }
    return mTexture;
}

void Surface::DrawQuad(float x, float y, float w, float h, int sx, int sy, int sw, int sh) {
    // A zero width or height stands for the whole image's. The source's first row is placed at y +
    // h and its last at y. The surface's texture must already be bound.
    if (sw == 0) sw = mImageWidth;
    if (sh == 0) sh = mImageHeight;
    const float s0 = TexCoordU(static_cast<float>(sx));
    const float t0 = TexCoordV(static_cast<float>(sy));
    const float s1 = TexCoordU(static_cast<float>(sx + sw));
    const float t1 = TexCoordV(static_cast<float>(sy + sh));
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x, y + h);
    glTexCoord2f(s0, t1);
    glVertex2f(x, y);
    glTexCoord2f(s1, t1);
    glVertex2f(x + w, y);
    glTexCoord2f(s1, t0);
    glVertex2f(x + w, y + h);
    glEnd();
}

// ---- context ----

bool ExtensionListHas(std::string_view list, std::string_view name) {
    if (name.empty()) return false;
    // Accepts whole names only: GL_EXT_texture is not found inside GL_EXT_texture3D. After a
    // partial match the search goes on one character further, since the full name may still
    // follow.
    for (std::size_t pos = list.find(name); pos != std::string_view::npos; pos = list.find(name, pos + 1)) {
        const bool startOk = pos == 0 || list[pos - 1] == ' ';
        const std::size_t end = pos + name.size();
        const bool endOk = end == list.size() || list[end] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

bool HasGLExtension(std::string_view name) { return ExtensionListHas(ExtensionString(), name); }

void SetSwapInterval(int interval) {
    const std::string list = ExtensionString();
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr) return;
    // The EXT call sets the interval for a drawable and the MESA call for the current context,
    // hence the different signatures. EXT wins when both are listed. A function that cannot be
    // resolved leaves the interval as it was.
    if (list.find("GLX_EXT_swap_control") != std::string::npos) {
        using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
        if (auto fn = reinterpret_cast<SwapIntervalExt>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
            fn(display, glXGetCurrentDrawable(), interval);
    } else if (list.find("GLX_MESA_swap_control") != std::string::npos) {
        using SwapIntervalMesa = int (*)(unsigned);
        if (auto fn = reinterpret_cast<SwapIntervalMesa>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            fn(static_cast<unsigned>(interval));
    }
}

// ---- fonts ----

cBitmapFont::cBitmapFont() = default;

cBitmapFont::~cBitmapFont() {
    if (mFirstList != 0) glDeleteLists(mFirstList, 256);
}

// The table covers codes 32 to 127 and is indexed by the second character first: the pair A, V
// (65, 86) reads mKerning[54][33]. Pairs outside that range have no kerning.
int cBitmapFont::Kerning(int first, int second) const {
    if (first < 32 || first > 127 || second < 32 || second > 127) return 0;
    return mKerning[second - 32][first - 32];
}

// Reads the descriptor strictly in order: info, common, page, character count, characters, then
// optional kernings. A missing required line returns false, while a kerning pair outside the table
// throws. The display lists come last because they need both the glyph metrics and the texture.
bool cBitmapFont::Load(std::string_view descriptor, int imageWidth, int imageHeight,
                       const unsigned char* glyphImage) {
    std::size_t pos = 0;
    std::string line;
    if (!ReadLine(descriptor, pos, line)) return false;  // info
    if (!ReadLine(descriptor, pos, line)) return false;
    std::sscanf(line.c_str(),
                "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=%d packed=0 alphaChnl=0 redChnl=0 "
                "greenChnl=0 blueChnl=0",
                &mLineHeight, &mBase, &mScaleWidth, &mScaleHeight, &mPages);
    for (Glyph& glyph : mGlyphs) glyph = Glyph{};
    if (!ReadLine(descriptor, pos, line)) return false;  // page
    int count = 0;
    if (!ReadLine(descriptor, pos, line) || std::sscanf(line.c_str(), "chars count=%d", &count) != 1) return false;
    for (int i = 0; i < count; ++i) {
        if (!ReadLine(descriptor, pos, line)) return false;
        int id = -1;
        Glyph g;
        // Room for 512 blanks and the terminator. Each %512[ ] swallows the padding between
        // columns and needs at least one blank; where a scan stops early, the remaining fields
        // keep their defaults.
        char gap[513];
        std::sscanf(line.c_str(),
                    "char id=%d%512[ ]x=%d%512[ ]y=%d%512[ ]width=%d%512[ ]height=%d%512[ ]xoffset=%d%512[ ]"
                    "yoffset=%d%512[ ]xadvance=%d%512[ ]page=%d%512[ ]",
                    &id, gap, &g.x, gap, &g.y, gap, &g.width, gap, &g.height, gap, &g.xoffset, gap, &g.yoffset, gap,
                    &g.xadvance, gap, &g.page, gap);
        // Text is drawn byte by byte, so codes above 255 could not be reached; a line that did not
        // scan still has id -1 and is dropped too.
        if (id >= 0 && id <= 255) mGlyphs[id] = g;
    }
    std::memset(mKerning, 0, sizeof mKerning);
    int kernings = 0;
    if (ReadLine(descriptor, pos, line)) std::sscanf(line.c_str(), "kernings count=%d", &kernings);
    for (int i = 0; i < kernings; ++i) {
        if (!ReadLine(descriptor, pos, line)) return false;
        int first = 0, second = 0, amount = 0;
        std::sscanf(line.c_str(), "kerning first=%d  second=%d  amount=%d", &first, &second, &amount);
        if (first < 32 || first > 127 || second < 32 || second > 127)
            throw std::runtime_error("kerning glyph out of range, adjust KerningMinGlyph/KerningMaxGlyph");
        mKerning[second - 32][first - 32] = static_cast<signed char>(amount);
    }
    // Both values divide the texture coordinates below.
    if (mScaleWidth <= 0 || mScaleHeight <= 0) return false;

    mGlyphSurface = std::make_unique<Surface>(imageWidth, imageHeight, true);
    mGlyphSurface->CreateBuffer();
    unsigned char* buffer = mGlyphSurface->Buffer();
    const int stride = mGlyphSurface->TextureWidth() * 4;
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            unsigned char* pixel = buffer + y * stride + x * 4;
            // The colour is white throughout and the glyph's shape goes into alpha, so under GL's
            // default modulation the text takes the current colour.
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = glyphImage[static_cast<std::size_t>(y) * imageWidth + x];
        }
    }
    // Makes the Texture call below upload a second time, which is when the mipmaps are built.
    mGlyphSurface->SetDirty();
    mScale = 1.0f;

    if (mFirstList != 0) glDeleteLists(mFirstList, 256);
    mFirstList = glGenLists(256);
    // Called before any list is opened, because a texture upload made while compiling would be
    // recorded in the list.
    glBindTexture(GL_TEXTURE_2D, mGlyphSurface->Texture());
    const float sw = static_cast<float>(mScaleWidth);
    const float sh = static_cast<float>(mScaleHeight);
    for (int code = 0; code < 256; ++code) {
        const Glyph& g = mGlyphs[code];
        glNewList(mFirstList + code, GL_COMPILE);
        // Each list ends by moving the matrix to the next character, so playing lists in a row
        // sets out a line. A character without a picture, such as a blank, moves on by mBase.
        if (g.width != 0) {
            glBegin(GL_QUADS);
            glTexCoord2f(g.x / sw, (g.y + g.height) / sh);
            glVertex2i(g.xoffset, g.yoffset + g.height);
            glTexCoord2f((g.x + g.width) / sw, (g.y + g.height) / sh);
            glVertex2i(g.xoffset + g.width, g.yoffset + g.height);
            glTexCoord2f((g.x + g.width) / sw, g.y / sh);
            glVertex2i(g.xoffset + g.width, g.yoffset);
            glTexCoord2f(g.x / sw, g.y / sh);
            glVertex2i(g.xoffset, g.yoffset);
            glEnd();
            glTranslatef(static_cast<float>(g.xadvance - g.xoffset), 0.0f, 0.0f);
        } else {
            glTranslatef(static_cast<float>(mBase), 0.0f, 0.0f);
        }
        glEndList();
    }
    return true;
}

int cBitmapFont::TextWidth(std::string_view text) const {
    int width = 0;
    for (char ch : text) {
        const Glyph& g = mGlyphs[static_cast<unsigned char>(ch)];
        // Must match the moves compiled into the lists, or centred and right-aligned text would
        // shift. Kerning takes no part in either.
        width += g.width != 0 ? g.xadvance - g.xoffset : mBase;
    }
    return width;
}

void cBitmapFont::DrawString(float x, float y, std::string_view text) {
    // These bits cover neither the depth mask nor the blend function nor the bound texture. The
    // depth mask is therefore switched back on by hand below, even if the caller had it off, and
    // the other two stay as set here.
    glPushAttrib(GL_LIST_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glListBase(mFirstList);
    glMatrixMode(GL_MODELVIEW);
    // The lists move the modelview matrix as they play, so it is read out here and reloaded at the
    // end.
    glGetFloatv(GL_MODELVIEW_MATRIX, mSavedModelview);
    glScalef(mScale, mScale, 1.0f);
    glBindTexture(GL_TEXTURE_2D, mGlyphSurface->Texture());
    glTranslatef(x, y, 0.0f);
    // With the list base set, each byte selects its own list. The unsigned type keeps codes from
    // 128 up from turning negative.
    glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
    glLoadMatrixf(mSavedModelview);
    glDepthMask(GL_TRUE);
    glPopAttrib();
}

cBitmapFont* CreateBitmapFont(const char* descriptor, std::size_t length, int imageWidth, int imageHeight,
                              const unsigned char* glyphImage) {
    auto font = std::make_unique<cBitmapFont>();
    if (!font->Load(std::string_view(descriptor, length), imageWidth, imageHeight, glyphImage))
        throw std::runtime_error("unable to load font");
    // The caller owns the returned font; on failure the unique_ptr has freed it before the
    // exception leaves.
    return font.release();
}

cBitmapFont* LargeBitmapFont() {
    // If loading throws, the pointer stays null and the next call tries again.
    if (gLargeFont == nullptr)
        gLargeFont = CreateBitmapFont(LargeFontDescriptor, LargeFontDescriptorLength, 256, 256, LargeFontImage);
    return gLargeFont;
}

cBitmapFont* FixedBitmapFont() {
    if (gFixedFont == nullptr)
        gFixedFont = CreateBitmapFont(FixedFontDescriptor, FixedFontDescriptorLength, 256, 256, FixedFontImage);
    return gFixedFont;
}

void DrawStringGL(cBitmapFont* font, float x, float y, std::string_view text, unsigned flags, float size) {
    const float lineHeight = font->LineHeight();
    float offset = 0.0f;
    // Right alignment wins when both flags are set. The offset is in glyph units and is applied
    // after the scaling: a 100-unit text with line height 32 and size 16 has scale 0.5, so
    // centring shifts it by 50 units, or 25 of the caller's.
    if (flags & kTextRight)
        offset = static_cast<float>(font->TextWidth(text));
    else if (flags & kTextCentre)
        offset = font->TextWidth(text) * 0.5f;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    // The caller's colour, kept by value: the attribute stack does not bring
    // back a colour set in immediate mode on every driver.
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const float scale = lineHeight > 0.0f ? size / lineHeight : 1.0f;
    glScalef(scale, scale, scale);
    if (offset != 0.0f) glTranslatef(-offset, 0.0f, 0.0f);
    // Mirrors the line within its own height: glyph y 0 lands at y + size, and glyph y lineHeight
    // at y.
    if (!(flags & kTextKeepYUp)) {
        glTranslatef(0.0f, lineHeight, 0.0f);
        glScalef(1.0f, -1.0f, 1.0f);
    }
    // Drawn first so the text covers it, one glyph unit off in both directions. glColor3f sets
    // alpha to 1, so the shadow is opaque even under translucent text.
    if (flags & kTextShadow) {
        glColor3f(0.0f, 0.0f, 0.0f);
        font->DrawString(1.0f, 1.0f, text);
    }
    glColor4fv(colour);
    font->DrawString(0.0f, 0.0f, text);
    glPopMatrix();
}

void DrawTextGL(cBitmapFont* font, float x, float y, unsigned flags, float size, const char* format, ...) {
    if (format == nullptr || format[0] == '\0') return;
    char text[1024];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) return;
    // vsnprintf reports the full length even when it had to cut, so the view is limited to the
    // 1023 characters that fit.
    DrawStringGL(font, x, y, std::string_view(text, std::min<std::size_t>(written, sizeof text - 1)), flags, size);
}

// ---- sphere ----

void DrawSphereGL(float x, float y, float z, float radius) {
    if (gSphereList == 0) {
        gSphereList = glGenLists(1);
        glNewList(gSphereList, GL_COMPILE);
        const double pi = 3.14159265;
        // Each step is a band of 10 degrees of latitude: i = 9 runs from -10 to 0. Around the
        // axis, j goes from -20 to 340 degrees in steps of 20, which closes the strip.
        for (int i = 0; i <= 18; ++i) {
            const double a0 = ((i - 1) / 18.0 - 0.5) * pi;
            const double a1 = (i / 18.0 - 0.5) * pi;
            glBegin(GL_QUAD_STRIP);
            for (int j = 0; j <= 18; ++j) {
                const double o = (j - 1) * 6.2831853 / 18.0;
                glNormal3d(std::cos(o) * std::cos(a0), std::sin(o) * std::cos(a0), std::sin(a0));
                glVertex3d(std::cos(o) * std::cos(a0), std::sin(o) * std::cos(a0), std::sin(a0));
                glNormal3d(std::cos(o) * std::cos(a1), std::sin(o) * std::cos(a1), std::sin(a1));
                glVertex3d(std::cos(o) * std::cos(a1), std::sin(o) * std::cos(a1), std::sin(a1));
            }
            glEnd();
        }
        glEndList();
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(x, y, z);
    // The list holds a sphere of radius 1, whose normals equal its points. Scaling alters the
    // normals' length too, so lit drawing needs GL_NORMALIZE or GL_RESCALE_NORMAL enabled.
    glScalef(radius, radius, radius);
    glCallList(gSphereList);
    glPopMatrix();
}
