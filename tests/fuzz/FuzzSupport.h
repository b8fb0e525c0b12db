#pragma once

// Shared pieces of the fuzz targets: the check that ends a run when a reader
// breaks what it promises, a private home for the readers of the user's files,
// and whole-file reads and writes.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// Ends the run (libFuzzer keeps the input) when a promise of the reader is
// broken.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__,      \
                         __LINE__);                                                             \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace TarvexFuzz {

using Bytes = std::vector<unsigned char>;

// A fresh folder that becomes HOME, XDG_CONFIG_HOME and XDG_DATA_HOME of the
// process, so that no run reads or writes the files of the user who starts
// it. Made on first use, removed when the process ends normally.
inline const std::filesystem::path& PrivateHome() {
    static const std::filesystem::path home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        const std::filesystem::path folder = pattern;
        std::filesystem::create_directories(folder / ".config");
        std::filesystem::create_directories(folder / ".local/share");
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / ".local/share").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(PrivateHome(), ignored);
        });
        return folder;
    }();
    return home;
}

inline void WriteFile(const std::filesystem::path& path, const unsigned char* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) std::abort();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    WriteFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The file's bytes; empty for a missing file.
inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Splits the input at its first `count` zero bytes: the first `count` parts
// (fewer when the input has fewer zeros; the missing ones are empty), then the
// rest of the input.
inline std::vector<std::string> SplitAtZeros(const unsigned char* data, std::size_t size, int count,
                                             Bytes& rest) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (static_cast<int>(parts.size()) < count) {
        std::size_t end = at;
        while (end < size && data[end] != 0) ++end;
        if (end >= size) break;
        parts.emplace_back(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
    }
    rest.assign(data + at, data + size);
    parts.resize(static_cast<std::size_t>(count));
    return parts;
}

}  // namespace TarvexFuzz
