// libFuzzer target: the timeline block reader. A block that reads must write,
// read back and write again to the same bytes.

#include "app/takes/cTimeline.h"
#include "core/cSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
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
    if (size > (1u << 20)) return 0;
    Core::cSerializer stream(16);
    if (size > 0) stream.WriteBytes(bytes, static_cast<int>(size));
    cTimeline timeline;
    try {
        timeline.Read(stream);
    } catch (const std::runtime_error&) {
        return 0;
    }
    Core::cSerializer first(16);
    timeline.Write(first);
    cTimeline again;
    again.Read(first);
    Core::cSerializer second(16);
    again.Write(second);
    if (ContentOf(first) != ContentOf(second)) std::abort();
    return 0;
}
