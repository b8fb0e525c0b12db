// libFuzzer target: the project panel's name cleaner, the tokeniser of pasted
// take and marker names, and the cut of UTF-8 text to a field. The input is
// any bytes, taken as pasted text.
//
// A cleaned name is well-formed UTF-8 within the limit, holds no control
// character and none of the characters file names may not hold, does not
// begin with a blank or end with a blank or a dot, is empty only when fatal,
// and cleans to itself. Tokens are never empty and hold no separator. A cut
// is a prefix within the limit that ends on a character boundary.

#include "tests/fuzz/FuzzSupport.h"
#include "ui/panes/ProjectNames.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool IsWellFormedUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

void CheckCleaned(std::string_view text) {
    const ProjectNames::CleanedName cleaned = ProjectNames::CleanName(text);
    const std::string& name = cleaned.name;
    FUZZ_CHECK(name.size() <= ProjectNames::kMaxNameBytes);
    FUZZ_CHECK(IsWellFormedUtf8(name));
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u >= 0x20 && u != 0x7F);
        FUZZ_CHECK(std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos);
    }
    if (!name.empty()) {
        FUZZ_CHECK(name.front() != ' ');
        FUZZ_CHECK(name.back() != ' ' && name.back() != '.');
    }
    FUZZ_CHECK(!name.empty() || cleaned.fatal);
    if (!cleaned.fatal) {
        const ProjectNames::CleanedName again = ProjectNames::CleanName(name);
        FUZZ_CHECK(!again.fatal && again.name == name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckCleaned(text);
    const auto tokens = ProjectNames::SplitPastedNames(text);
    FUZZ_CHECK(tokens.size() <= ProjectNames::kMaxPasteTokens);
    std::size_t bytes = 0;
    for (const std::string& token : tokens) {
        FUZZ_CHECK(!token.empty());
        FUZZ_CHECK(token.find(',') == std::string::npos && token.find('\n') == std::string::npos);
        bytes += token.size();
        CheckCleaned(token);
    }
    FUZZ_CHECK(bytes <= ProjectNames::kMaxPasteBytes);
    for (std::size_t limit : {ProjectNames::kRigidBodyNameBytes, ProjectNames::kSkeletonNameBytes,
                              ProjectNames::kSkeletonCommentBytes}) {
        const std::string cut = ProjectNames::CutUtf8(text, limit);
        FUZZ_CHECK(cut.size() <= limit && text.substr(0, cut.size()) == cut);
        // Nothing but a split character is given up.
        FUZZ_CHECK(cut.size() == text.size() || cut.size() + 3 >= limit);
        if (cut.size() < text.size() && IsWellFormedUtf8(text)) {
            FUZZ_CHECK((static_cast<unsigned char>(text[cut.size()]) & 0xC0) != 0x80);
        }
    }
    return 0;
}
