// libFuzzer target: the site defaults file ("defaults.xml"). The input is the
// file. A file the parser refuses gives one warning and no value; every value
// read reads the same through its entry and again through the file, and the
// values read, written as a fresh file, read back the same.

#include "app/core/cDefaultSettings.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::optional<int>>;

// Every entry of the object, plus a few that no entry names.
Values ReadAll(cDefaultSettings& settings, int& warnings) {
    settings.SetWarningSink([&warnings](const char*, const char*) { ++warnings; });
    Values values;
    cDefaultSettingsEntry* entries[] = {&settings.Exposure,  &settings.Threshold,
                                        &settings.Intensity, &settings.FrameRate,
                                        &settings.VideoType, &settings.PrecisionPacketCap,
                                        &settings.DisablePipeReset, &settings.CameraLayout};
    for (cDefaultSettingsEntry* entry : entries) {
        std::optional<int> value;
        if (entry->IsSet()) value = entry->Value();
        bool threw = false;
        try {
            const int again = entry->Value();
            FUZZ_CHECK(value && again == *value);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        FUZZ_CHECK(threw == !value.has_value());
        int direct = 0;
        const bool found = settings.ReadValue(entry->Section(), entry->Key(), direct);
        FUZZ_CHECK(found == value.has_value() && (!found || direct == *value));
        values[{entry->Section(), entry->Key()}] = value;
    }
    for (const char* section : {"Camera", "Interface", "Other"}) {
        for (const char* key : {"Value", "Exposure", "Other"}) {
            int value = 0;
            std::optional<int> found;
            if (settings.ReadValue(section, key, value)) found = value;
            values.emplace(std::make_pair(section, key), found);
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::filesystem::path path = TarvexFuzz::PrivateHome() / "defaults.xml";
    TarvexFuzz::WriteFile(path, data, size);
    int warnings = 0;
    Values values;
    {
        cDefaultSettings settings(path);
        values = ReadAll(settings, warnings);
    }
    FUZZ_CHECK(warnings <= 1);
    bool any = false;
    for (const auto& [name, value] : values) any = any || value.has_value();
    if (warnings == 1) FUZZ_CHECK(!any);

    // The values read, as the file's own layout: one element per section.
    std::map<std::string, std::string> sections;
    for (const auto& [name, value] : values)
        if (value)
            sections[name.first] += "<" + name.second + ">" + std::to_string(*value) + "</" +
                                    name.second + ">";
    std::string text = "<?xml version=\"1.0\"?>\n";
    for (const auto& [section, body] : sections) text += "<" + section + ">" + body + "</" + section + ">\n";
    text += "<Unused/>\n";  // a document with no element at all is refused
    TarvexFuzz::WriteFile(path, text);
    int rewrittenWarnings = 0;
    cDefaultSettings rewritten(path);
    FUZZ_CHECK(ReadAll(rewritten, rewrittenWarnings) == values);
    FUZZ_CHECK(rewrittenWarnings == 0);
    return 0;
}
