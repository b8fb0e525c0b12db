// libFuzzer target: the production tools' module data as a project carries
// it. Any bytes load (missing ones as zeros) and the loaded settings save back
// as the same 24 bytes.

#include "core/cSerializer.h"
#include "modules/production/cModuleProductionTools.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Core::cSerializer data;
    if (size > 0) data.WriteBytes(bytes, static_cast<int>(size > 4096 ? 4096 : size));
    cModuleProductionTools module;
    module.LoadSettings(data);
    Core::cSerializer saved;
    module.SaveSettings(saved);
    std::uint8_t written[24] = {};
    if (saved.ReadBytes(written, 24) != 24) std::abort();
    std::uint8_t expected[24] = {};
    if (size > 0) std::memcpy(expected, bytes, size < 24 ? size : 24);
    if (std::memcmp(written, expected, 24) != 0) std::abort();
    return 0;
}
