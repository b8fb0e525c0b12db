/*
 * Splits a command line into tokens and converts them on demand. Parse fills the one vector that
 * the accessors index, and a conversion starts again from the stored text, so a pointer from
 * Argument holds only until the next Parse or Clear.
 */
#include "core/cArgumentList.h"

#include "core/TextHelpers.h"

#include <climits>
#include <cstdlib>

namespace Core {

void cArgumentList::Clear() {
    mTokens.clear();
}

void cArgumentList::Parse(const char* line) {
    Clear();
    if (!line) return;
    bool inToken = false;
    for (const char* p = line; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            inToken = false;
        } else if (c >= 33 && c <= 126) {
            if (!inToken) mTokens.emplace_back();
            inToken = true;
            std::string& token = mTokens.back();
            // Characters past the limit are lost but inToken stays true, so an overlong word
            // remains one token.
            if (token.size() < static_cast<std::size_t>(kMaxTokenLength)) token.push_back(char(c));
        }
        // Any other byte is dropped: it neither separates nor starts a token.
    }
}

const char* cArgumentList::Argument(int index) const {
    if (index < 0 || index >= Count()) return "";
    return mTokens[static_cast<std::size_t>(index)].c_str();
}

std::int32_t cArgumentList::ArgumentAsInt(int index) const {
    if (index < 0 || index >= Count()) return 0;
    const long value = std::strtol(Argument(index), nullptr, 10);
    // Matters where long has 64 bits, as strtol itself saturates only at the limits of long.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::uint32_t cArgumentList::ArgumentAsHex(int index) const {
    if (index < 0 || index >= Count()) return 0;
    const std::string& token = mTokens[static_cast<std::size_t>(index)];
    if (token.empty() || token.size() > 8) return 0;
    std::uint32_t value = 0;
    // "1A" goes from 0 to 1 to 26; eight digits fill the 32 bits exactly.
    for (const char c : token) value = (value << 4) | static_cast<std::uint32_t>(HexDigitValue(c));
    return value;
}

float cArgumentList::ArgumentAsFloat(int index) const {
    if (index < 0 || index >= Count()) return 0.0f;
    return static_cast<float>(std::strtod(Argument(index), nullptr));
}

}  // namespace Core
