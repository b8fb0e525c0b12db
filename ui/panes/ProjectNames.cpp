/*
 * Turns typed or pasted text into names usable as file names, or flags that none can be made.
 * Splitting gives raw tokens that keep their blanks and control characters; cleaning walks a text
 * character by character, trims it, cuts it to the length limit and then judges the result. The
 * functions keep no changing state, and cutting relies on the cleaner having already replaced
 * malformed bytes.
 */
#include "ui/panes/ProjectNames.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ProjectNames {

namespace {

// The length of the well-formed UTF-8 character at text[i], 0 when the bytes
// there are not one.
std::size_t CharLength(std::string_view text, std::size_t i) {
    // The caller must pass i < text.size(). For the bytes E2 82 AC, the lead gives 2, the next
    // byte 2 * 64 + 2 = 130 and the last 130 * 64 + 44 = 8364 (U+20AC), so the length is 3.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool IsReservedDeviceName(const std::string& name) {
    // Only the part before the first dot counts, without trailing blanks and in upper case:
    // "com1.tar.gz" gives "COM1" and is reserved, while "COM10" has five characters and is not.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (const char* reserved : plain) {
        if (stem == reserved) return true;
    }
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
        stem[3] <= '9') {
        return true;
    }
    return false;
}

}  // namespace

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // With "abc" followed by E2 82 AC and maxBytes 4, text[4] is the continuation byte 82, so end
    // steps back to 3 and "abc" is returned.
    std::size_t end = maxBytes;
    // Back to the first byte of the character that would be split (a
    // character has at most three bytes after its first).
    while (end > 0 && maxBytes - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

CleanedName CleanName(std::string_view text) {
    std::string out;
    // The loop below starts its last step with at most 204 bytes and adds at most four, so 208
    // bytes are enough.
    out.reserve(std::min(text.size(), kMaxNameBytes + 8));
    for (std::size_t i = 0; i < text.size() && out.size() <= kMaxNameBytes + 4;) {
        const std::size_t length = CharLength(text, i);
        if (length == 0) {
            // One '_' for each bad byte; reading resumes at the very next byte, so a valid
            // character after it is kept.
            out += '_';
            ++i;
            continue;
        }
        if (length == 1) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7F) {
                // Control characters (line ends, tabs) are dropped.
            } else if (std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
                out += '_';
            } else {
                out += static_cast<char>(c);
            }
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    const auto trim = [](std::string& s) {
        const std::size_t first = s.find_first_not_of(' ');
        if (first == std::string::npos) {
            s.clear();
            return;
        }
        s.erase(0, first);
        while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
    };
    trim(out);
    out = CutUtf8(out, kMaxNameBytes);
    // The cut can leave a new blank or dot at the end: 199 letters followed by ".x" are cut to 200
    // bytes ending in the dot, which this second pass removes.
    trim(out);
    CleanedName result;
    // The name is filled in even when it is fatal ("con" stays "con"), so callers must test the
    // flag and not just for an empty name.
    result.name = out;
    result.fatal = out.empty() || out == "." || out == ".." || IsReservedDeviceName(out);
    return result;
}

std::vector<std::string> SplitPastedNames(std::string_view text) {
    text = text.substr(0, std::min(text.size(), kMaxPasteBytes));
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // i runs one past the last character so that the final token, which no separator ends, is
    // taken too. In "a,,b" the second comma finds i == start and adds nothing.
    for (std::size_t i = 0; i <= text.size() && tokens.size() < kMaxPasteTokens; ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == '\n') {
            if (i > start) tokens.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return tokens;
}

}  // namespace ProjectNames
