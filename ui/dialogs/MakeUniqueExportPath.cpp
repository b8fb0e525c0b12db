/*
 * Proposes an export file that does not exist yet: it swaps the ending, splits folder from name,
 * then tries numbered names until one is free. The file is not created, so the name is known to be
 * free only at the moment of the check.
 */
#include "ui/dialogs/MakeUniqueExportPath.h"

#include <strings.h>

#include <charconv>
#include <filesystem>

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return !tail.empty() && text.size() >= tail.size() &&
           ::strcasecmp(text.c_str() + (text.size() - tail.size()), tail.c_str()) == 0;
}

bool Exists(const std::string& path) {
    // With an error code the check does not throw; a path that cannot be examined counts as not
    // existing, which ends the search.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// When name ends with "(digits)", the name before "(" and the number.
bool SplitBracketedNumber(const std::string& name, std::string& stem, long long& number) {
    if (name.size() < 3 || name.back() != ')') return false;
    std::size_t start = name.size() - 1;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    const std::size_t digits = name.size() - 1 - start;
    if (digits == 0 || start == 0 || name[start - 1] != '(') return false;
    const auto [end, error] =
        std::from_chars(name.data() + start, name.data() + name.size() - 1, number);
    // The bound leaves room to add 1 to the number later; a larger one is treated as plain text.
    if (error != std::errc() || number >= (1LL << 62)) return false;
    stem = name.substr(0, start - 1);
    return true;
}

}  // namespace

std::string MakeUniqueExportPath(const std::string& path, const std::string& extension) {
    if (path.empty()) return path;
    std::string base = path;
    // At least five characters, so that something is left: "walk.tak" becomes "walk", while ".tak"
    // alone stays whole.
    if (base.size() >= 5 && (EndsWithNoCase(base, ".tak") ||
                             (extension.size() == 4 && EndsWithNoCase(base, extension))))
        base.resize(base.size() - 4);

    // Folder and name of base + extension, the extension part dropped.
    const std::string whole = base + extension;
    const std::size_t slash = whole.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : whole.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);

    std::string candidate = folder + name + extension;
    long long counter = 1;
    while (Exists(candidate)) {
        std::string stem;
        long long number = 0;
        // From "walk", the first round finds no number and tries "walk(1)"; the next splits that
        // into "walk" and 1 and tries "walk(2)".
        if (SplitBracketedNumber(name, stem, number)) {
            name = stem;
            counter = number + 1;
        }
        name += "(" + std::to_string(counter) + ")";
        ++counter;
        candidate = folder + name + extension;
    }
    return candidate;
}
