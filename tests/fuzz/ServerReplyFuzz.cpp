// libFuzzer target: the news server's reply parser. The input is the reply's
// bytes. The parser reads within the reply and its first 4096 bytes only;
// the URL it gives is a part of those bytes without white space at its ends,
// and the version is -1 unless a version tag was there.

#include "ui/mainframe/ServerReply.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly size bytes: a read past it is the sanitizer's to see.
    char* bytes = static_cast<char*>(std::malloc(size ? size : 1));
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(data[i]);
    int version = 0;
    std::string url = "unchanged";
    if (ParseServerReply(bytes, size, &version, &url) != 0) std::abort();
    const std::string_view seen(bytes, size < kMaxServerReply ? size : kMaxServerReply);
    if (!url.empty()) {
        if (seen.find(url) == std::string_view::npos) std::abort();
        if (std::isspace(static_cast<unsigned char>(url.front())) || std::isspace(static_cast<unsigned char>(url.back())))
            std::abort();
    }
    if (version != -1 && seen.find("<URLVersion>") == std::string_view::npos) std::abort();
    std::free(bytes);
    return 0;
}
