#pragma once

// The tokens of one console command line. Used by one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace Core {

class cArgumentList {
public:
    // Longest token kept, in characters.
    static constexpr int kMaxTokenLength = 255;

    cArgumentList() = default;

    // Frees every token and empties the list.
    void Clear();
    // Replaces the contents with the tokens of line (null: no tokens). Tokens are
    // separated by runs of spaces; leading and trailing spaces make no empty
    // tokens. Inside a token only the printable characters 33-126 are kept, any
    // other byte is dropped without separating, and a token keeps at most its
    // first 255 characters. Dropped bytes alone make no token.
    void Parse(const char* line);

    int Count() const { return static_cast<int>(mTokens.size()); }
    // The token text, or "" when index is outside 0 .. Count() - 1.
    const char* Argument(int index) const;
    // The token as a decimal integer (C strtol, base 10, saturated to 32 bits); 0
    // when index is out of range.
    std::int32_t ArgumentAsInt(int index) const;
    // The token read as hexadecimal: a token of 1 to 8 characters gives the value
    // of its digits, most significant first, each by HexDigitValue (so a non-hex
    // character counts as 0); a longer (or empty) token gives 0; 0 when index is
    // out of range.
    std::uint32_t ArgumentAsHex(int index) const;
    // The token converted by C strtod and returned as a float; 0 when index is out
    // of range.
    float ArgumentAsFloat(int index) const;

private:
    std::vector<std::string> mTokens;
};

}  // namespace Core
