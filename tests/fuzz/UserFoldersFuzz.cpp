// libFuzzer target: the reader of the user-folders file ("user-dirs.dirs").
// The input is the file. The documents folder must be the default or an
// absolute path, reading must touch no other file, and a folder read from the
// file must read back the same when written as the file's own quoted form.

#include "platform/UserFolders.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The folder as the file writes it: quoted, with quotes and backslashes
// escaped.
std::string Quoted(const std::string& folder) {
    std::string text = "\"";
    for (char c : folder) {
        if (c == '"' || c == '\\') text.push_back('\\');
        text.push_back(c);
    }
    return text + "\"";
}

std::size_t EntriesIn(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::filesystem::path& home = TarvexFuzz::PrivateHome();
    const std::filesystem::path file = home / ".config" / "user-dirs.dirs";
    TarvexFuzz::WriteFile(file, data, size);
    const std::size_t entries = EntriesIn(home);

    const std::filesystem::path documents = Platform::DocumentsFolder();
    FUZZ_CHECK(EntriesIn(home) == entries);
    FUZZ_CHECK(TarvexFuzz::ReadFile(file) == TarvexFuzz::Bytes(data, data + size));
    FUZZ_CHECK(documents.is_absolute());
    if (documents == home / "Documents") return 0;
    // A line break cannot be written into the one-line entry.
    const std::string text = documents.string();
    if (text.find('\n') != std::string::npos) return 0;

    TarvexFuzz::WriteFile(file, "XDG_DOCUMENTS_DIR=" + Quoted(text) + "\n");
    FUZZ_CHECK(Platform::DocumentsFolder() == documents);
    return 0;
}
