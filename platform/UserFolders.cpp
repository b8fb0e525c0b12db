/*
 * Finds the user's home and documents folders from the environment, the password database and the
 * user-dirs.dirs file. DocumentsFolder asks HomeFolder first, since the default config folder and
 * a "$HOME" in the configured value both depend on it. An empty path means "not found" and makes
 * DocumentsFolder fall back to the default, or give up when there is no home.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace Platform {

namespace {

constexpr std::string_view kDocumentsKey = "XDG_DOCUMENTS_DIR";
constexpr std::string_view kHomePrefix = "$HOME";

// The folder a "user-dirs.dirs" value names: the quoted text, with "$HOME" at its start standing
// for the home folder and backslashes escaping the next character; empty for any other form.
std::filesystem::path FolderOfValue(std::string_view value, const std::filesystem::path& home) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text.push_back(value[i]);
    }
    if (text.starts_with(kHomePrefix)) {
        const std::string rest = text.substr(kHomePrefix.size());
        // Refuses a longer name such as "$HOMEWORK"; "$HOME/Docs" with home /home/u gives
        // /home/u/Docs, and "$HOME" alone gives the home folder.
        if (!rest.empty() && rest.front() != '/') return {};
        return home.string() + rest;
    }
    if (!text.starts_with('/')) return {};
    return text;
}

std::filesystem::path ConfiguredDocumentsFolder(const std::filesystem::path& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path folder =
        config != nullptr && config[0] == '/' ? std::filesystem::path(config) : home / ".config";
    std::ifstream in(folder / "user-dirs.dirs");
    std::filesystem::path found;
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::string_view entry = std::string_view(line).substr(start);
        if (!entry.starts_with(kDocumentsKey)) continue;
        entry.remove_prefix(kDocumentsKey.size());
        // The key must run straight into the equals sign, so a longer key or a blank before the
        // sign skips the line.
        if (entry.empty() || entry.front() != '=') continue;
        entry.remove_prefix(1);
        // Dropping a carriage return lets a line from a CRLF file still end in its quote.
        const std::size_t end = entry.find_last_not_of(" \t\r");
        // The last entry wins, even a malformed one, which resets the result to empty.
        found = FolderOfValue(entry.substr(0, end == std::string_view::npos ? 0 : end + 1), home);
    }
    return found;
}

}  // namespace

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::filesystem::path DocumentsFolder() {
    const std::filesystem::path home = HomeFolder();
    if (home.empty()) return {};
    std::filesystem::path documents = ConfiguredDocumentsFolder(home);
    return documents.empty() ? home / "Documents" : documents;
}

}  // namespace Platform
