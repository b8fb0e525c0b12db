// Makes a built-in bitmap font of the drawing code: rasterises the printable
// ASCII characters (32..126) of a TrueType face into a 256 x 256 8-bit glyph
// image and writes a C++ source file holding the image and a font descriptor
// in the bitmap-font text format that cBitmapFont reads ("info", "common",
// "page", "chars", one "char" line per glyph, "kernings").
//
// font_generator <font.ttf> <face name> <pixel height> <symbol> <output.cpp>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kImageSize = 256;
constexpr int kFirst = 32;
constexpr int kCount = 95;

int Fail(const std::string& text) {
    std::fprintf(stderr, "font_generator: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return Fail("usage: font_generator <font.ttf> <face> <pixel height> <symbol> <output.cpp>");
    const std::string fontPath = argv[1];
    const std::string face = argv[2];
    const int pixelHeight = std::atoi(argv[3]);
    const std::string symbol = argv[4];
    if (pixelHeight <= 0) return Fail("bad pixel height");

    std::ifstream in(fontPath, std::ios::binary);
    if (!in) return Fail("cannot read " + fontPath);
    std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int offset = stbtt_GetFontOffsetForIndex(ttf.data(), 0);
    stbtt_fontinfo info;
    if (offset < 0 || !stbtt_InitFont(&info, ttf.data(), offset)) return Fail("not a font: " + fontPath);
    const float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(pixelHeight));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const int base = static_cast<int>(std::lround(ascent * scale));

    std::vector<unsigned char> image(kImageSize * kImageSize, 0);
    std::vector<stbtt_packedchar> packed(kCount);
    stbtt_pack_context pack;
    if (!stbtt_PackBegin(&pack, image.data(), kImageSize, kImageSize, 0, 1, nullptr)) return Fail("pack");
    if (!stbtt_PackFontRange(&pack, ttf.data(), 0, static_cast<float>(pixelHeight), kFirst, kCount, packed.data()))
        return Fail("the glyphs do not fit in the image");
    stbtt_PackEnd(&pack);
    // The drawing code maps a glyph box's top texture row to the glyph's
    // bottom edge (the pen's y grows up the line): each glyph is stored
    // upside down in its box.
    for (const stbtt_packedchar& c : packed) {
        for (int top = c.y0, bottom = c.y1 - 1; top < bottom; ++top, --bottom)
            for (int x = c.x0; x < c.x1; ++x)
                std::swap(image[top * kImageSize + x], image[bottom * kImageSize + x]);
    }

    std::ostringstream d;
    d << "info face=\"" << face << "\" size=" << pixelHeight
      << " bold=0 italic=0 charset=\"\" unicode=0 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing=1,1\n";
    d << "common lineHeight=" << pixelHeight << " base=" << base << " scaleW=" << kImageSize
      << " scaleH=" << kImageSize << " pages=1 packed=0 alphaChnl=0 redChnl=0 greenChnl=0 blueChnl=0\n";
    d << "page id=0 file=\"" << symbol << ".png\"\n";
    d << "chars count=" << kCount << "\n";
    // The drawing code mirrors the line (font y grows up from its foot, the
    // line being lineHeight high), so a glyph's yoffset is the distance from
    // the line's foot to the glyph's lower edge. A character without pixels
    // (the space) gets a one-pixel box over a blank pixel, so that it moves
    // the pen by its own advance rather than by the font's base.
    if (image[kImageSize * kImageSize - 1] != 0) return Fail("no blank pixel for the space");
    for (int i = 0; i < kCount; ++i) {
        const stbtt_packedchar& c = packed[i];
        int x = c.x0, y = c.y0, width = c.x1 - c.x0, height = c.y1 - c.y0;
        if (width == 0 || height == 0) x = y = kImageSize - 1, width = height = 1;
        const long top = base + std::lround(c.yoff);
        d << "char id=" << (kFirst + i) << "   x=" << x << "   y=" << y << "   width=" << width
          << "   height=" << height << "   xoffset=" << std::lround(c.xoff)
          << "   yoffset=" << (pixelHeight - top - height) << "   xadvance=" << std::lround(c.xadvance)
          << "   page=0  chnl=15\n";
    }
    std::vector<std::string> kernings;
    for (int first = kFirst; first < kFirst + kCount; ++first) {
        for (int second = kFirst; second < kFirst + kCount; ++second) {
            const long amount = std::lround(stbtt_GetCodepointKernAdvance(&info, first, second) * scale);
            if (amount == 0) continue;
            kernings.push_back("kerning first=" + std::to_string(first) + "  second=" + std::to_string(second) +
                               "  amount=" + std::to_string(amount) + "\n");
        }
    }
    d << "kernings count=" << kernings.size() << "\n";
    for (const std::string& line : kernings) d << line;
    const std::string descriptor = d.str();

    std::ofstream out(argv[5]);
    if (!out) return Fail(std::string("cannot write ") + argv[5]);
    out << "// Generated by tools/font_generator from " << fontPath << "; do not edit.\n";
    out << "#include <cstddef>\n\n";
    out << "extern const char " << symbol << "Descriptor[];\n";
    out << "extern const std::size_t " << symbol << "DescriptorLength;\n";
    out << "extern const unsigned char " << symbol << "Image[];\n\n";
    out << "const char " << symbol << "Descriptor[] =\n";
    std::istringstream lines(descriptor);
    for (std::string line; std::getline(lines, line);) {
        std::string escaped;
        for (char ch : line) {
            if (ch == '"' || ch == '\\') escaped += '\\';
            escaped += ch;
        }
        out << "    \"" << escaped << "\\n\"\n";
    }
    out << "    ;\n";
    out << "const std::size_t " << symbol << "DescriptorLength = " << descriptor.size() << ";\n";
    out << "const unsigned char " << symbol << "Image[" << image.size() << "] = {";
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i % 32 == 0) out << "\n   ";
        out << ' ' << static_cast<int>(image[i]) << ',';
    }
    out << "\n};\n";
    return out ? 0 : Fail("write failed");
}
