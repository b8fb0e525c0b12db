#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// A per-user settings file in INI form: "[section]" headers followed by "key=value" lines. It
// stands in for the per-user registry and the application profile of the desktop system.
//
// The file lives in ConfigFolder() unless a full path is given. Sections and keys compare without
// regard to case, as registry keys and profile entries do; values are kept as written, with the
// blanks around them trimmed. Lines starting with ';' or '#' are comments and survive rewrites.
//
// Every read opens the file afresh, so a value written by another instance or process is seen at
// once. A write rewrites the whole file through a temporary file and a rename, so a reader never
// sees half a file. Writes from different threads of one process are serialised; reads need no
// lock. Nothing throws: a missing or unreadable file reads as empty, a failed write returns false.
class IniProfile {
public:
    // The file `fileName` (default "Tarvex.ini") inside ConfigFolder(), resolved now.
    explicit IniProfile(std::string_view fileName = "Tarvex.ini");
    // The file at `path` exactly.
    explicit IniProfile(const std::filesystem::path& path);

    // $XDG_CONFIG_HOME/Tarvex when XDG_CONFIG_HOME holds an absolute path, otherwise
    // $HOME/.config/Tarvex (the home folder from the password database when HOME is unset).
    static std::filesystem::path ConfigFolder();

    const std::filesystem::path& Path() const { return path_; }

    // The value of `key` in `section`, or nothing when the file, the section or the key is
    // missing. The first matching entry wins.
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    // The value, or `fallback` when it is missing.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // The value as a decimal integer, or `fallback` when it is missing or is not a whole decimal
    // number within the range of int.
    int GetInt(std::string_view section, std::string_view key, int fallback) const;

    // Stores `value` under `key` in `section`, replacing an existing entry or adding the entry
    // (and the section) at the end of the section (file). Creates the folder when needed.
    // Returns false, leaving the file as it was, when a name is empty, a name or the value holds a
    // line break, the section name holds ']', the key holds '=' or starts with ';', '#' or '[' (the
    // line would read as a comment or a section header), or the file cannot be written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInt(std::string_view section, std::string_view key, int value);

private:
    std::filesystem::path path_;
};

}  // namespace Platform
