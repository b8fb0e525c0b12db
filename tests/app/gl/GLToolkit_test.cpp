/*
 * Checks texture surfaces, bitmap fonts, text drawing, spheres and extension lookup. The surface
 * size and buffer tests need no OpenGL context; the drawing tests use the fixture's framebuffer,
 * read the picture back and probe single pixels or the box of lit ones. The fixture starts with y
 * up, so the text tests switch to top-down coordinates before they draw. Where one test measures
 * several drawings in turn, it clears the framebuffer in between, because the lit box would
 * otherwise take in the earlier one.
 */
#include "app/gl/GLToolkit.h"
#include "camera/Bitmap.h"
#include "tests/app/gl/GLContextFixture.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The box of the pixels brighter than a threshold in any channel; empty()
// when nothing is lit.
struct LitBox {
    // Left and top start beyond the picture and right and bottom before it, so the first lit pixel
    // sets all four. Right and bottom are inclusive: a box of one pixel has left equal to right.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

LitBox FindLit(const QImage& image, int threshold = 100) {
    LitBox box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > threshold || qGreen(p) > threshold || qBlue(p) > threshold) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// Looks at green alone, which suits the green text it is used on.
int LitInRow(const QImage& image, int y) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x) count += qGreen(image.pixel(x, y)) > 100;
    return count;
}

using SurfaceTest = ::testing::Test;

// Each side is rounded up by itself: 640 x 480 becomes 1024 x 512, 256 stays as it is and 257 goes
// to 512. Size 0 gives a texture of 1 x 1. A new surface is dirty and has no buffer yet.
TEST(SurfaceTest, TextureSizesArePowersOfTwoAtLeastTheImage) {
    struct Case {
        int width, height, textureWidth, textureHeight;
    } cases[] = {{640, 480, 1024, 512}, {0, 0, 1, 1}, {1, 1, 1, 1}, {3, 5, 4, 8}, {256, 257, 256, 512}, {192, 32, 256, 32}};
    for (const Case& c : cases) {
        Surface surface(c.width, c.height, false);
        EXPECT_EQ(surface.TextureWidth(), c.textureWidth) << c.width;
        EXPECT_EQ(surface.TextureHeight(), c.textureHeight) << c.height;
        EXPECT_TRUE(surface.Dirty());
        EXPECT_FALSE(surface.BufferCreated());
    }
    Surface video(640, 480, false);
    // Image pixels are measured against the texture size, so the image's right edge lies at 0.625
    // and its bottom edge at 0.9375, not at 1.
    EXPECT_FLOAT_EQ(video.TexCoordU(640), 640.0f / 1024.0f);
    EXPECT_FLOAT_EQ(video.TexCoordV(480), 480.0f / 512.0f);
}

TEST(SurfaceTest, BufferIsZeroedAndTheBitmapAddressesItWithTheTextureStride) {
    // An image of 5 x 3 needs an 8 x 4 texture, so a row is 8 bytes and the buffer 32, although
    // the bitmap reports the image's own size.
    cMonoSurface mono(5, 3, false);
    mono.CreateBuffer();
    EXPECT_EQ(mono.Channels(), 1);
    ASSERT_NE(mono.Bitmap(), nullptr);
    EXPECT_EQ(mono.Bitmap()->Width(), 5);
    EXPECT_EQ(mono.Bitmap()->Height(), 3);
    EXPECT_EQ(mono.Bitmap()->Stride(), 8);
    EXPECT_EQ(mono.Bitmap()->BitsPerPixel(), 8);
    for (int i = 0; i < 8 * 4; ++i) ASSERT_EQ(mono.Buffer()[i], 0) << i;
    mono.Bitmap()->SetPixel(2, 1, 0xFFFFFFFF);
    // Row 1, column 2 is byte 10; with a stride of the image width it would be byte 7.
    EXPECT_NE(mono.Buffer()[1 * 8 + 2], 0);

    Surface colour(3, 2, false);
    colour.CreateBuffer();
    EXPECT_EQ(colour.Bitmap()->Stride(), 4 * 4);
    EXPECT_EQ(colour.Bitmap()->BitsPerPixel(), 32);
}

using GLToolkitTest = GLContextFixture;

// Writes RGBA bytes at (x, y) of a four-channel surface.
void PutRGBA(Surface& surface, int x, int y, unsigned char r, unsigned char g, unsigned char b) {
    // Rows are a texture width apart, not an image width. In a texture 4 wide, pixel (1, 1) starts
    // at byte 16 + 4 = 20.
    unsigned char* p = surface.Buffer() + y * surface.TextureWidth() * 4 + x * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
}

TEST_F(GLToolkitTest, SurfaceDrawsItsFirstRowAtTheTopAndUploadsOnlyWhenDirty) {
    // 3 x 2: top row red, bottom row green, in a 4 x 2 texture whose unused
    // column is blue and must never show.
    Surface surface(3, 2, false);
    surface.CreateBuffer();
    for (int x = 0; x < 3; ++x) {
        PutRGBA(surface, x, 0, 255, 0, 0);
        PutRGBA(surface, x, 1, 0, 255, 0);
    }
    PutRGBA(surface, 3, 0, 0, 0, 255);
    PutRGBA(surface, 3, 1, 0, 0, 255);
    // The first call creates the texture, uploads the buffer and clears the dirty flag, so the
    // pixels have to be written before it.
    const unsigned texture = surface.Texture();
    ASSERT_NE(texture, 0u);
    EXPECT_FALSE(surface.Dirty());
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Nearest filtering keeps the colours exact; linear filtering would mix neighbouring texels,
    // and the comparisons with pure red and green could fail.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glColor3f(1, 1, 1);
    surface.DrawQuad(100, 100, 60, 40);
    glDisable(GL_TEXTURE_2D);
    QImage picture = Picture();
    // y up: the quad spans rows 300-140 .. 300-100 of the picture.
    EXPECT_EQ(picture.pixel(130, 300 - 135), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(130, 300 - 105), qRgb(0, 255, 0));
    EXPECT_EQ(FindLit(picture).right, 159);
    EXPECT_EQ(picture.pixel(50, 50), qRgb(0, 0, 0));

    // A change shows only after the dirty flag is set.
    for (int x = 0; x < 3; ++x) PutRGBA(surface, x, 0, 255, 255, 255);
    EXPECT_EQ(surface.Texture(), texture);
    // Writing through Buffer() does not mark the surface, so the flag has to be set by hand. The
    // new upload goes into the same texture, whose name does not change.
    surface.SetDirty();
    EXPECT_EQ(surface.Texture(), texture);
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    surface.DrawQuad(200, 100, 60, 40, 0, 0, 1, 1);  // the top-left pixel only
    glDisable(GL_TEXTURE_2D);
    picture = Picture();
    // The one source pixel fills the whole quad, so its centre shows the white written after the
    // first upload.
    EXPECT_EQ(picture.pixel(230, 300 - 120), qRgb(255, 255, 255));
}

TEST_F(GLToolkitTest, BuiltInFontsCarryTheirDescriptors) {
    cBitmapFont* large = LargeBitmapFont();
    cBitmapFont* fixed = FixedBitmapFont();
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(LargeBitmapFont(), large);  // made once
    EXPECT_FLOAT_EQ(large->LineHeight(), 42.0f);
    EXPECT_EQ(large->Base(), 34);
    EXPECT_FLOAT_EQ(fixed->LineHeight(), 45.0f);
    EXPECT_GT(fixed->Base(), 30);
    for (cBitmapFont* font : {large, fixed}) {
        EXPECT_EQ(font->ScaleWidth(), 256);
        EXPECT_EQ(font->ScaleHeight(), 256);
        EXPECT_EQ(font->Pages(), 1);
        // Codes 33 to 126 are the printable ones after the space; each needs a glyph with some
        // width that lies within the 256 x 256 page.
        for (int code = 33; code <= 126; ++code) {
            const cBitmapFont::Glyph& g = font->GlyphOf(static_cast<unsigned char>(code));
            ASSERT_GT(g.width, 0) << code;
            ASSERT_LE(g.x + g.width, 256) << code;
            ASSERT_LE(g.y + g.height, 256) << code;
        }
        EXPECT_EQ(font->GlyphOf(127).width, 0);
        // A code the font lacks counts as its base.
        EXPECT_EQ(font->TextWidth("A\x01"), font->TextWidth("A") + font->Base());
        EXPECT_EQ(font->TextWidth(""), 0);
    }
    // Fixed width: every printable glyph advances alike; the pen moves by
    // the advance less the glyph's offset.
    for (int code = 33; code <= 126; ++code)
        ASSERT_EQ(fixed->GlyphOf(static_cast<unsigned char>(code)).xadvance, fixed->GlyphOf('0').xadvance) << code;
    const cBitmapFont::Glyph& w = large->GlyphOf('W');
    const cBitmapFont::Glyph& i = large->GlyphOf('i');
    EXPECT_EQ(large->TextWidth("Wi"), (w.xadvance - w.xoffset) + (i.xadvance - i.xoffset));
    EXPECT_LT(large->TextWidth("i"), large->TextWidth("W"));
}

// Ends after the character list, so a test can append a kerning section of its own. Code 300 does
// not fit a table of 256 glyphs and is there to be dropped.
constexpr const char* kDescriptorHead =
    "info face=\"Test\" size=8\n"
    "common lineHeight=10 base=8 scaleW=16 scaleH=16 pages=1 packed=0 alphaChnl=0 redChnl=0 greenChnl=0 "
    "blueChnl=0\n"
    "page id=0 file=\"test.png\"\n"
    "chars count=2\n"
    "char id=65   x=0   y=0   width=4   height=6   xoffset=1   yoffset=2   xadvance=6   page=0  chnl=15\n"
    "char id=300  x=4   y=0   width=4   height=6   xoffset=0   yoffset=2   xadvance=9   page=0  chnl=15\n";

TEST_F(GLToolkitTest, FontDescriptorsLoadOrAreRefused) {
    const unsigned char image[16 * 16] = {};
    const std::string good = std::string(kDescriptorHead) +
                             "kernings count=1\n"
                             "kerning first=65  second=86  amount=-2\n";
    // CreateBitmapFont hands the font over to the caller, who has to delete it.
    std::unique_ptr<cBitmapFont> font(CreateBitmapFont(good.data(), good.size(), 16, 16, image));
    EXPECT_FLOAT_EQ(font->LineHeight(), 10.0f);
    EXPECT_EQ(font->Base(), 8);
    EXPECT_EQ(font->GlyphOf('A').xadvance, 6);
    EXPECT_EQ(font->GlyphOf('A').yoffset, 2);
    EXPECT_EQ(font->Kerning('A', 'V'), -2);
    EXPECT_EQ(font->TextWidth("AA"), 10);                         // (6 - 1) each
    for (int code = 0; code < 256; ++code) {
        if (code != 'A') { ASSERT_EQ(font->GlyphOf(static_cast<unsigned char>(code)).width, 0) << code; }  // 300 dropped
    }

    // Kerning codes 31 and 128 are refused with a message of their own. The others share the
    // general one: five characters announced and one given, no common line, and an empty
    // descriptor.
    struct Refusal {
        std::string descriptor;
        const char* message;
    } refusals[] = {
        {std::string(kDescriptorHead) + "kernings count=1\nkerning first=31  second=65  amount=1\n",
         "kerning glyph out of range, adjust KerningMinGlyph/KerningMaxGlyph"},
        {std::string(kDescriptorHead) + "kernings count=1\nkerning first=65  second=128  amount=1\n",
         "kerning glyph out of range, adjust KerningMinGlyph/KerningMaxGlyph"},
        {"info face=\"Test\"\ncommon lineHeight=10 base=8 scaleW=16 scaleH=16 pages=1\npage id=0\nchars count=5\n"
         "char id=65 x=0 y=0 width=4 height=6 xoffset=0 yoffset=0 xadvance=6 page=0 \n",
         "unable to load font"},
        {"info face=\"Test\"\n", "unable to load font"},
        {"", "unable to load font"},
    };
    for (const Refusal& r : refusals) {
        try {
            // If the descriptor is refused, the exception leaves before the delete. If it loads,
            // the font is freed and the failure recorded.
            delete CreateBitmapFont(r.descriptor.data(), r.descriptor.size(), 16, 16, image);
            ADD_FAILURE() << "loaded: " << r.descriptor;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.message) << r.descriptor;
        }
    }
}

TEST_F(GLToolkitTest, TextStandsUprightWithItsTopAtThePointInTopDownCoordinates) {
    PixelProjection(true);
    glColor3f(0, 1, 0);
    // At size 60 a line is 60 pixels high, so the letter must lie between rows 100 and 160.
    DrawStringGL(LargeBitmapFont(), 100, 100, "T", 0, 60);
    const QImage picture = Picture();
    Save(picture, "gl-text-upright.png");
    const LitBox box = FindLit(picture);
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.top, 100);
    EXPECT_LE(box.bottom, 160);
    // The bar of the T is at its top.
    EXPECT_GT(LitInRow(picture, box.top + 2), 3 * LitInRow(picture, box.bottom - 2));

    glClear(GL_COLOR_BUFFER_BIT);
    PixelProjection(false);
    // With y up, kTextKeepYUp is the flag that goes with an upright letter, so the bar is again at
    // the top of the lit box.
    DrawStringGL(LargeBitmapFont(), 100, 100, "T", kTextKeepYUp, 60);
    const QImage up = Picture();
    const LitBox upBox = FindLit(up);
    ASSERT_FALSE(upBox.empty());
    EXPECT_GT(LitInRow(up, upBox.top + 2), 3 * LitInRow(up, upBox.bottom - 2));

    // Both built-in fonts, for a person to look at.
    glClear(GL_COLOR_BUFFER_BIT);
    PixelProjection(true);
    glColor3f(1, 1, 1);
    DrawTextGL(LargeBitmapFont(), 10, 10, 0, 24, "Camera %d  Rigid Body %s", 3, "Wand");
    DrawTextGL(LargeBitmapFont(), 10, 50, kTextShadow, 24, "The quick brown fox jumps (0.125 m)");
    DrawTextGL(FixedBitmapFont(), 10, 100, 0, 24, "%8.3f %8.3f", 12.5, -0.25);
    DrawTextGL(FixedBitmapFont(), 390, 150, kTextRight, 24, "right %d", 42);
    DrawTextGL(FixedBitmapFont(), 200, 200, kTextCentre, 24, "centre");
    Save(Picture(), "gl-fonts.png");
}

TEST_F(GLToolkitTest, AlignmentFlagsPlaceTheTextAroundThePoint) {
    PixelProjection(true);
    cBitmapFont* font = LargeBitmapFont();
    // Equal to the font's line height of 42, so TextWidth can be read as pixels.
    const float size = 42.0f;  // one font unit a pixel
    const int width = font->TextWidth("HHHH");
    // With both flags set, right alignment wins over centring.
    struct Case {
        unsigned flags;
        int expectedLeft;  // where the pen starts
    } cases[] = {{0, 200}, {kTextCentre, 200 - width / 2}, {kTextRight, 200 - width},
                 {kTextCentre | kTextRight, 200 - width}};
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(0, 1, 0);
        DrawStringGL(font, 200, 100, "HHHH", c.flags, size);
        const LitBox box = FindLit(Picture());
        ASSERT_FALSE(box.empty()) << c.flags;
        // Ink begins xoffset to the right of the pen, so the lit box starts that much after the
        // expected pen position.
        const int inset = font->GlyphOf('H').xoffset;
        EXPECT_NEAR(box.left, c.expectedLeft + inset, 2) << c.flags;
        EXPECT_GT(box.right - box.left, width * 3 / 4) << c.flags;
    }
}

TEST_F(GLToolkitTest, ShadowIsDrawnBelowRightInBlackUnderTheText) {
    PixelProjection(true);
    // On grey both the white letter and its black shadow can be counted; on the usual black the
    // shadow would be lost. TearDown sets the clear colour back.
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    DrawStringGL(LargeBitmapFont(), 100, 100, "I", kTextShadow, 84);
  // two pixels a font unit
    const QImage picture = Picture();
    // The checks ask for a fair number of pixels and not an exact one, since smoothed edges are
    // neither white nor black.
    int white = 0, black = 0;
    for (int y = 100; y < 190; ++y)
        for (int x = 90; x < 140; ++x) {
            white += picture.pixel(x, y) == qRgb(255, 255, 255);
            black += qRed(picture.pixel(x, y)) < 20;
        }
    EXPECT_GT(white, 50);
    EXPECT_GT(black, 20);
    // The caller's colour is kept.
    float colour[4];
    // The shadow is drawn in black, so the colour set before has to be current again afterwards.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
}

TEST_F(GLToolkitTest, DrawTextFormatsBoundedAndIgnoresAnEmptyFormat) {
    PixelProjection(true);
    glColor3f(0, 1, 0);
    float before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    // Text that formats to nothing and a format that is empty must both leave the modelview matrix
    // bit for bit as it was and light no pixel.
    DrawTextGL(LargeBitmapFont(), 10, 10, 0, 20, "%s", "");
    const char* empty = "";
    DrawTextGL(LargeBitmapFont(), 10, 10, 0, 20, empty);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    EXPECT_TRUE(FindLit(Picture()).empty());

    // Longer than the buffer: cut, not overrun.
    const std::string longText(5000, 'W');
    DrawTextGL(LargeBitmapFont(), 10, 10, 0, 20, "%s%d", longText.c_str(), 7);
    EXPECT_FALSE(FindLit(Picture()).empty());

    glClear(GL_COLOR_BUFFER_BIT);
    DrawTextGL(FixedBitmapFont(), 10, 10, 0, 45, "%d", 12);
    const LitBox formatted = FindLit(Picture());
    glClear(GL_COLOR_BUFFER_BIT);
    DrawStringGL(FixedBitmapFont(), 10, 10, "12", 0, 45);
    const LitBox plain = FindLit(Picture());
    EXPECT_EQ(formatted.left, plain.left);
    EXPECT_EQ(formatted.right, plain.right);
}

TEST_F(GLToolkitTest, SphereCoversItsDiscAndExtensionsMatchWholeWords) {
    glColor3f(0, 1, 0);
    // Radius 30 about (200, 150) covers pixels 170 to 229 across and 120 to 179 down.
    DrawSphereGL(200, 150, 0, 30);
    const LitBox box = FindLit(Picture());
    EXPECT_NEAR(box.left, 170, 1);
    EXPECT_NEAR(box.right, 229, 1);
    EXPECT_NEAR(box.top, 120, 1);
    EXPECT_NEAR(box.bottom, 179, 1);

    // A name counts when it is a whole word of the list, neither the start of a longer name, as in
    // GL_ARB_abc, nor the end of one, as in XGL_ARB_ab. An empty name is not found, even with a
    // trailing space in the list.
    struct Case {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {{"GL_ARB_a GL_ARB_ab", "GL_ARB_ab", true},  {"GL_ARB_abc GL_X", "GL_ARB_ab", false},
                 {"XGL_ARB_ab", "GL_ARB_ab", false},        {"GL_ARB_ab", "GL_ARB_ab", true},
                 {"", "GL_ARB_ab", false},                  {"GL_ARB_ab ", "", false}};
    for (const Case& c : cases) EXPECT_EQ(ExtensionListHas(c.list, c.name), c.found) << c.list << " / " << c.name;
    EXPECT_TRUE(HasGLExtension("GL_ARB_multisample"));
    EXPECT_FALSE(HasGLExtension("GL_ARB_multi"));
    SetSwapInterval(0);  // must not fail without a window
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
