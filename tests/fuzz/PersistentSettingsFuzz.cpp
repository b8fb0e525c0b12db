// libFuzzer target: the persistent settings store ("TarvexDefaults.dat").
// Byte 0 picks the kind of value stored (int, double or data) and whether it
// goes under the given name or under the name of one of the file's records;
// then come the name and the value's bytes, each ended by a zero byte, then
// the file. A refused store must leave the file's bytes as they were; a
// stored value must read back as stored, and every other name must read as it
// did before.

#include "core/cPersistentSettings.h"
#include "core/cSerializer.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TarvexFuzz::Bytes;

Bytes ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    Bytes bytes(static_cast<std::size_t>(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// The names of the file's first four records (every read loads the whole file:
// four keep a run short), walked in the documented layout up to the first
// damaged one; candidates to read through the store itself.
std::vector<std::string> RecordNames(const Bytes& file) {
    std::vector<std::string> names;
    Core::cSerializer content(16);
    if (!file.empty()) content.WriteBytes(file.data(), static_cast<int>(file.size()));
    while (!content.AtEnd() && names.size() < 4) {
        char name[Core::cPersistentSettings::kMaxNameBytes];
        const int stored = content.ReadString(name, sizeof(name));
        if (stored < 1 || name[stored - 1] != '\0' || content.Remaining() < 4) break;
        const std::int32_t length = content.ReadInt();
        if (length > Core::cPersistentSettings::kMaxValueBytes || length > content.Remaining()) break;
        names.emplace_back(name);
        for (std::int32_t i = 0; i < length; ++i) content.ReadByte();
    }
    return names;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Everything the store answers for a name.
struct Answers {
    bool hasInt = false, hasDouble = false, hasData = false;
    std::int32_t intValue = 0;
    Bytes doubleBits, data;

    explicit Answers(const Core::cPersistentSettings& store, const std::string& name) {
        hasInt = store.GetInt(name.c_str(), intValue);
        double value = 0;
        hasDouble = store.GetDouble(name.c_str(), value);
        if (hasDouble) {
            doubleBits.resize(sizeof value);
            std::memcpy(doubleBits.data(), &value, sizeof value);
        }
        Core::cSerializer out(16);
        hasData = store.GetData(name.c_str(), out);
        data = ContentOf(out);
    }
    bool operator==(const Answers& other) const {
        return hasInt == other.hasInt && intValue == other.intValue && hasDouble == other.hasDouble &&
               doubleBits == other.doubleBits && hasData == other.hasData && data == other.data;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 17)) return 0;
    TarvexFuzz::PrivateHome();
    static Core::cPersistentSettings store;
    std::filesystem::create_directories(store.FolderPath());
    Bytes file;
    const std::vector<std::string> parts = TarvexFuzz::SplitAtZeros(data + 1, size - 1, 2, file);
    TarvexFuzz::WriteFile(store.FilePath(), file.data(), file.size());

    const std::vector<std::string> names = RecordNames(file);
    std::string name = parts[0];
    if ((data[0] >> 2) != 0 && !names.empty()) name = names[(data[0] >> 2) % names.size()];
    std::vector<Answers> before;
    for (const std::string& other : names) before.emplace_back(store, other);

    const std::string& value = parts[1];
    bool stored = false;
    switch (data[0] % 3) {
        case 0: {
            std::int32_t number = 0;
            std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
            stored = store.SetInt(name.c_str(), number);
            if (stored) {
                std::int32_t back = ~number;
                FUZZ_CHECK(store.GetInt(name.c_str(), back) && back == number);
            }
            break;
        }
        case 1: {
            double number = 0;
            std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
            stored = store.SetDouble(name.c_str(), number);
            if (stored) {
                double back = 0;
                FUZZ_CHECK(store.GetDouble(name.c_str(), back) &&
                           std::memcmp(&back, &number, sizeof back) == 0);
            }
            break;
        }
        default: {
            Core::cSerializer blob(16);
            if (!value.empty()) blob.WriteBytes(value.data(), static_cast<int>(value.size()));
            stored = store.SetData(name.c_str(), blob);
            if (stored) {
                Core::cSerializer back(16);
                FUZZ_CHECK(store.GetData(name.c_str(), back));
                FUZZ_CHECK(ContentOf(back) == Bytes(value.begin(), value.end()));
            }
            break;
        }
    }
    if (!stored) {
        // Only a name too long for a record is refused here.
        FUZZ_CHECK(name.size() > 63);
        FUZZ_CHECK(TarvexFuzz::ReadFile(store.FilePath()) == file);
        return 0;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (SameName(names[i], name)) continue;
        FUZZ_CHECK(Answers(store, names[i]) == before[i]);
    }
    return 0;
}
