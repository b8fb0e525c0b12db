// libFuzzer target: the INI profile reader and writer. The input is a section,
// a key and a value, each ended by a zero byte, then the file. Every entry the
// file holds must read the same after the write (but the written one), a
// refused write must leave the file's bytes as they were, and an accepted
// write must read back as written (blanks around the value trimmed).

#include "platform/IniProfile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The (section, key) pairs the file's lines could name: candidates to read
// through the profile itself, before and after the write.
std::vector<std::pair<std::string, std::string>> Candidates(const TarvexFuzz::Bytes& file) {
    std::vector<std::pair<std::string, std::string>> found;
    std::string section, line;
    const std::string text(file.begin(), file.end());
    std::size_t at = 0;
    while (at <= text.size() && found.size() < 64) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string::npos) section = Trimmed(line.substr(1, close - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) found.emplace_back(section, Trimmed(line.substr(0, equals)));
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::filesystem::path path = TarvexFuzz::PrivateHome() / "profile.ini";
    TarvexFuzz::Bytes file;
    const std::vector<std::string> parts = TarvexFuzz::SplitAtZeros(data, size, 3, file);
    TarvexFuzz::WriteFile(path, file.data(), file.size());
    Platform::IniProfile profile(path);

    const auto candidates = Candidates(file);
    std::vector<std::optional<std::string>> before;
    for (const auto& [section, key] : candidates) before.push_back(profile.ReadString(section, key));

    const std::string& section = parts[0];
    const std::string& key = parts[1];
    const std::string& value = parts[2];
    if (!profile.WriteString(section, key, value)) {
        FUZZ_CHECK(TarvexFuzz::ReadFile(path) == file);
        return 0;
    }
    const std::optional<std::string> written = profile.ReadString(Trimmed(section), Trimmed(key));
    FUZZ_CHECK(written.has_value() && *written == Trimmed(value));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (Lower(candidates[i].first) == Lower(Trimmed(section)) &&
            Lower(candidates[i].second) == Lower(Trimmed(key)))
            continue;
        FUZZ_CHECK(profile.ReadString(candidates[i].first, candidates[i].second) == before[i]);
    }
    return 0;
}
