// libFuzzer target: the Ethernet production tools' panel settings file
// ("ethernetpanelsettings.dat" in the configuration folder), read from disk as
// the panel reads it at start-up. Only its first 16 bytes count: the four ints
// are those bytes with missing ones as zeros, the two model indexes always
// within their lists, and the settings save back to a 16-byte file that reads
// the same.

#include "modules/production/cModuleEthernetProdTools.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

using Module = cModuleEthernetProdTools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    TarvexFuzz::PrivateHome();
    const std::filesystem::path path = Module::PanelSettingsPath();
    std::filesystem::create_directories(path.parent_path());
    TarvexFuzz::WriteFile(path, bytes, size);
    const auto settings = Module::ReadPanelSettings(path);
    FUZZ_CHECK(settings.has_value());

    std::uint8_t head[16] = {};
    std::memcpy(head, bytes, size < 16 ? size : 16);
    auto at = [&](int offset) {
        return static_cast<std::int32_t>(head[offset] | head[offset + 1] << 8 | head[offset + 2] << 16 |
                                         static_cast<std::uint32_t>(head[offset + 3]) << 24);
    };
    FUZZ_CHECK(settings->serialNumber == at(0));
    FUZZ_CHECK(settings->packetCount == at(4));
    FUZZ_CHECK(settings->model == (at(8) == 1 ? 1 : 0));
    FUZZ_CHECK(settings->subModel == (at(12) == 1 ? 1 : 0));

    FUZZ_CHECK(Module::WritePanelSettings(path, *settings));
    FUZZ_CHECK(std::filesystem::file_size(path) == 16);
    const auto again = Module::ReadPanelSettings(path);
    FUZZ_CHECK(again.has_value() && *again == *settings);
    return 0;
}
