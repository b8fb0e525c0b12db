// libFuzzer target: the camera mask image readers.
//
// The first input byte chooses the reader: even bytes the current formats,
// odd bytes the raw (oldest) form; the rest is the stored mask. A mask that
// reads must write, read back and write again to the same bytes.

#include "core/cProperty.h"
#include "core/cSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint8_t> ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    Core::cSerializer stream(16);
    stream.WriteBytes(bytes + 1, static_cast<int>(size - 1));

    Core::cMaskImageProperty mask;
    try {
        if (bytes[0] % 2 == 0) {
            mask.Read(stream);
        } else {
            mask.ReadRaw(stream);
        }
    } catch (const Core::cDataError&) {
        return 0;
    }

    Core::cSerializer first(16);
    mask.Write(first);
    Core::cMaskImageProperty again;
    again.Read(first);
    if (!first.AtEnd()) std::abort();
    Core::cSerializer second(16);
    again.Write(second);
    if (ContentOf(first) != ContentOf(second)) std::abort();

    Core::cMaskImageProperty copy;
    copy = mask;
    Core::cSerializer third(16);
    copy.Write(third);
    if (ContentOf(first) != ContentOf(third)) std::abort();
    return 0;
}
