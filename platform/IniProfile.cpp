/*
 * Reads and updates a settings file of sections and key=value lines, keeping no parsed copy in
 * memory. Reads and writes both load the lines and sort them with one shared classifier, so a
 * written entry is found again under the same rules. A lookup walks the lines while tracking the
 * current section; the integer and fallback forms build on it. A write edits the list of lines
 * under a process-wide lock, then hands the whole text to FileReplacement, which swaps it in for
 * the old file.
 */
#include "platform/IniProfile.h"

#include "platform/FileReplacement.h"
#include "platform/UserFolders.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

namespace Platform {
namespace {

// Serialises the read-modify-write of every profile file in this process.
std::mutex g_writeLock;

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds only ASCII letters, independent of the locale; bytes of other characters, such as UTF-8
// sequences, must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A missing file gives an empty list, which is also what a first write starts from. One trailing
// '\r' is dropped per line, so a file with CRLF endings reads the same and is rewritten with plain
// '\n'.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// What one line of the file is.
struct Line {
    enum Kind { kOther, kSection, kEntry } kind = kOther;
    std::string_view name;   // section name or key
    std::string_view value;  // entry value
};

// The name and value are views into raw, so the line must stay alive while the result is used. A
// line that starts with '[' but has no ']' counts as kOther even if it holds '=', and text after
// the ']' is ignored.
Line Classify(std::string_view raw) {
    const std::string_view text = Trim(raw);
    Line line;
    if (text.empty() || text.front() == ';' || text.front() == '#') return line;
    if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = Line::kSection;
            line.name = Trim(text.substr(1, close - 1));
        }
        return line;
    }
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return line;
    line.kind = Line::kEntry;
    line.name = Trim(text.substr(0, equals));
    line.value = Trim(text.substr(equals + 1));
    return line;
}

std::filesystem::path HomeOrTemporaryFolder() {
    std::filesystem::path home = HomeFolder();
    return home.empty() ? std::filesystem::temp_directory_path() : home;
}

}  // namespace

// Copies that a killed save of the profile left beside it go when it is opened again.
IniProfile::IniProfile(std::string_view fileName) : path_(ConfigFolder() / fileName) {
    FileReplacement::RemoveLeftovers(path_.c_str());
}

IniProfile::IniProfile(const std::filesystem::path& path) : path_(path) {
    FileReplacement::RemoveLeftovers(path_.c_str());
}

std::filesystem::path IniProfile::ConfigFolder() {
    // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::filesystem::path(config) / "Tarvex";
    return HomeOrTemporaryFolder() / ".config" / "Tarvex";
}

std::optional<std::string> IniProfile::ReadString(std::string_view section,
                                                  std::string_view key) const {
    bool inSection = false;
    for (const std::string& raw : ReadLines(path_)) {
        const Line line = Classify(raw);
        if (line.kind == Line::kSection) {
            // Set anew at each header, so a section that appears twice in the file is searched in
            // both places.
            inSection = EqualNoCase(line.name, section);
        } else if (line.kind == Line::kEntry && inSection && EqualNoCase(line.name, key)) {
            return std::string(line.value);
        }
    }
    return std::nullopt;
}

std::string IniProfile::GetString(std::string_view section, std::string_view key,
                                  std::string_view fallback) const {
    std::optional<std::string> value = ReadString(section, key);
    return value ? *value : std::string(fallback);
}

int IniProfile::GetInt(std::string_view section, std::string_view key, int fallback) const {
    const std::optional<std::string> value = ReadString(section, key);
    if (!value || value->empty()) return fallback;
    const char* first = value->data();
    const char* last = first + value->size();
    // from_chars accepts a leading '-' but not a '+', so the plus is skipped here.
    if (*first == '+') ++first;
    int number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    // Requiring end == last rejects trailing characters: "12ms" parses 12 but stops at 'm' and
    // gives the fallback.
    if (error != std::errc() || end != last) return fallback;
    return number;
}

bool IniProfile::WriteString(std::string_view section, std::string_view key,
                             std::string_view value) {
    // Names are trimmed before the checks, so the first character tested is the one Classify will
    // see. The value is checked untrimmed, so even a line break at its end is refused.
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '#' ||
        key.front() == '[')
        return false;
    const std::string entry = std::string(key) + "=" + std::string(Trim(value));

    // Taken before reading: two threads that loaded the same lines would otherwise each write back
    // a file lacking the other's change.
    std::lock_guard<std::mutex> guard(g_writeLock);
    std::vector<std::string> lines = ReadLines(path_);

    // Find the section, the entry inside it, and the line after its last entry.
    bool inSection = false, sectionFound = false, written = false;
    // Stays just past the section's header or last entry, so a new key lands before trailing
    // blanks. With "[A]", "x=1", "", "[B]", adding y to A inserts at index 2, right after "x=1".
    size_t insertAt = lines.size();
    for (size_t i = 0; i < lines.size() && !written; ++i) {
        const Line line = Classify(lines[i]);
        if (line.kind == Line::kSection) {
            // A later repeat of the section is not searched; the entry added to this first one
            // precedes it and so wins when read.
            if (inSection) break;  // the section ended without the key
            inSection = EqualNoCase(line.name, section);
            if (inSection) sectionFound = true, insertAt = i + 1;
        } else if (inSection && line.kind == Line::kEntry) {
            if (EqualNoCase(line.name, key)) {
                lines[i] = entry;
                written = true;
            } else {
                insertAt = i + 1;
            }
        }
    }
    if (!written) {
        if (sectionFound) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
        } else {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
            std::string header(1, '[');
            header.append(section).push_back(']');
            lines.push_back(std::move(header));
            lines.push_back(entry);
        }
    }

    std::error_code error;
    // The error is not examined: if the folder is still missing, the replacement cannot open its
    // file and Write returns false.
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), error);
    std::string text;
    for (const std::string& line : lines) text.append(line).push_back('\n');
    FileReplacement file(path_.c_str());
    // A failed Write skips Commit, leaving the old file in place.
    return file.Write(text.data(), text.size()) && file.Commit();
}

bool IniProfile::WriteInt(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

}  // namespace Platform
