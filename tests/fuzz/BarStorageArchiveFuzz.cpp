// libFuzzer target: the archive a multi-imager camera bar keeps in its storage
// (the named files it holds, "calibration.cal" among them). Byte 0 picks the
// file read and the file written; the rest is the archive. A refused read or
// write leaves its output as it was; after a write the written file reads back
// as written and the file read before reads the same.

#include "core/ZippedFile.h"
#include "core/cSerializer.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {

using TarvexFuzz::Bytes;

Bytes ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    Bytes bytes(static_cast<std::size_t>(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

void Fill(Core::cSerializer& out, const Bytes& bytes) {
    if (!bytes.empty()) out.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
}

constexpr const char* kNames[] = {"calibration.cal", "CALIBRATION.CAL", "calibration.txt",
                                  "settings.dat"};

// What a read gives: nothing, or the file's bytes.
struct Read {
    bool found = false;
    Bytes bytes;
    bool operator==(const Read&) const = default;
};

Read ReadFrom(const char* name, const Bytes& archive) {
    Core::cSerializer in(16), out(16);
    Fill(in, archive);
    const Bytes marker = {0xAB, 0xCD};
    Fill(out, marker);
    Read read;
    read.found = CameraLibrary::ReadZippedFile(name, in, out);
    FUZZ_CHECK(in.AtEnd());
    const Bytes content = ContentOf(out);
    if (!read.found) {
        FUZZ_CHECK(content == marker);
    } else {
        FUZZ_CHECK(content.size() >= 2 && content[0] == 0xAB && content[1] == 0xCD);
        read.bytes.assign(content.begin() + 2, content.end());
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 18)) return 0;
    const char* readName = kNames[data[0] % 4];
    const char* writeName = kNames[(data[0] / 4) % 4];
    const Bytes archive(data + 1, data + size);
    const Read before = ReadFrom(readName, archive);

    // The file written: a few bytes of the input, so that runs vary it.
    const Bytes written(archive.begin(), archive.begin() + std::min<std::size_t>(archive.size(), data[0] % 97));
    Core::cSerializer old(16), content(16), updated(16);
    Fill(old, archive);
    Fill(content, written);
    const Bytes marker = {0x5A};
    Fill(updated, marker);
    if (!CameraLibrary::WriteZippedFile(writeName, old, updated, content)) {
        FUZZ_CHECK(ContentOf(updated) == marker);
        return 0;
    }
    Bytes result = ContentOf(updated);
    FUZZ_CHECK(!result.empty() && result[0] == 0x5A);
    result.erase(result.begin());
    const Read back = ReadFrom(writeName, result);
    FUZZ_CHECK(back.found && back.bytes == written);
    if (strcasecmp(readName, writeName) != 0) FUZZ_CHECK(ReadFrom(readName, result) == before);
    return 0;
}
