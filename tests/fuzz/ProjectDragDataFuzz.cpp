// libFuzzer target: the project report's drag data, which any program may
// drop on the panel under its format. The first 8 input bytes are the token
// the panel expects (little-endian), the rest the dropped bytes.
//
// Refused bytes give no record; accepted ones give at most the limit of
// records, read back the same once written, and are refused under any other
// token.

#include "tests/fuzz/FuzzSupport.h"
#include "ui/panes/ProjectDragData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    quint64 token = 0;
    for (int i = 7; i >= 0; --i) token = token << 8 | data[i];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 8), static_cast<qsizetype>(size - 8));

    std::vector<ProjectDragData::Record> records;
    if (!ProjectDragData::Read(bytes, token, &records)) {
        FUZZ_CHECK(records.empty());
        return 0;
    }
    FUZZ_CHECK(records.size() <= static_cast<std::size_t>(ProjectDragData::kMaxRecords));
    std::vector<ProjectDragData::Record> again;
    FUZZ_CHECK(ProjectDragData::Read(ProjectDragData::Write(token, records), token, &again));
    FUZZ_CHECK(again == records);
    FUZZ_CHECK(!ProjectDragData::Read(bytes, token ^ 1, &again) && again.empty());
    return 0;
}
