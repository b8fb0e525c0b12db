// libFuzzer target: the check of a whole project file and the main window's
// block at its end (the part read before the open project is given up).
// What passes the check stays within its bounds, and the block written again
// behind the same core content passes it too.

#include "ui/mainframe/ProjectAppLayer.h"

#include "core/cSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::size_t core = 0;
    CProjectAppLayer layer;
    if (SplitProjectFile(bytes, size, &core, &layer) != ProjectFileCheck::kValid) return 0;
    if (core < 8 || core > size) std::abort();
    if (layer.layout.size() > static_cast<std::size_t>(CProjectAppLayer::kMaxLayoutBytes)) std::abort();
    if (layer.paneTags.size() > static_cast<std::size_t>(CProjectAppLayer::kMaxPaneCount)) std::abort();

    Core::cSerializer out(16);
    out.WriteBytes(bytes, static_cast<int>(core));
    if (!WriteProjectAppLayer(out, layer)) std::abort();
    std::vector<std::uint8_t> again(static_cast<std::size_t>(out.Size()));
    out.Rewind();
    out.ReadBytes(again.data(), static_cast<int>(again.size()));
    if (SplitProjectFile(again.data(), again.size(), nullptr, nullptr) != ProjectFileCheck::kValid) std::abort();
    return 0;
}
