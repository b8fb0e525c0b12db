#pragma once

#include <string>
#include <vector>

// The three glyph tables of Bitmap. Each glyph is a width x height grid of
// characters: '1' a black (outline) pixel, '2' a pixel in the text colour,
// anything else transparent.

namespace CameraLibrary {

enum BitmapFontIndex { kSmallFont = 0, kMediumFont = 1, kLargeFont = 2 };

struct BitmapFont {
    int width;
    int height;
    int advance;
    int first;  // first character with a glyph
    int last;   // last character with a glyph
    bool foldLowerCase;
    std::vector<std::string> glyphs;  // glyphs[c - first]

    // The glyph of character c, or null when the font has none (the pen
    // still advances).
    const char* Glyph(unsigned char c) const;
};

// The font tables, built once on first use (thread-safe).
const BitmapFont& GetBitmapFont(int index);

}  // namespace CameraLibrary
