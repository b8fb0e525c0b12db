// libFuzzer target: the rigid-body block reader (template markers, settings
// block, asset ID). A block that reads must write and read back to a body that
// writes the same bytes again.

#include "core/cSerializer.h"
#include "reconstruction/cTrackable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

std::vector<std::uint8_t> Saved(const cTrackable& body) {
    Core::cSerializer s;
    body.Save(s);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.Size()));
    if (!bytes.empty()) s.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    Core::cSerializer input;
    input.WriteBytes(data, static_cast<int>(size));
    try {
        cTrackable body(input);
        if (body.TemplateCount() > cTrackable::kMaxMarkers) std::abort();
        if (std::strlen(body.Settings().name) > TrackableSettings::kNameSize) std::abort();
        const int history = body.Settings().historyLength;
        if (history < 1 || history > TrackableSettings::kMaxHistoryLength) std::abort();
        const std::vector<std::uint8_t> first = Saved(body);
        Core::cSerializer again;
        again.WriteBytes(first.data(), static_cast<int>(first.size()));
        cTrackable copy(again);
        if (Saved(copy) != first) std::abort();
    } catch (const std::runtime_error&) {
        // A negative marker count or a block cut short is refused.
    }
    return 0;
}
