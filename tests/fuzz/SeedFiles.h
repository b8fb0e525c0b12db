#pragma once
// Writing the seed inputs of the fuzz targets (tests/fuzz/corpus/<target>/):
// used by the fuzz_seeds program only, on its one thread.

#include "core/cSerializer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace TarvexFuzz {

using Bytes = std::vector<std::uint8_t>;

// Writes bytes as folder/target/name, making the folders; a file that cannot be
// written ends the program with a message (a half-written corpus is no use).
inline void WriteSeedFile(const std::filesystem::path& folder, const std::string& target,
                          const std::string& name, const Bytes& bytes) {
    const std::filesystem::path targetFolder = folder / target;
    std::filesystem::create_directories(targetFolder);
    std::ofstream out(targetFolder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "cannot write " << (targetFolder / name) << "\n";
        std::exit(1);
    }
}

// The bytes a serializer holds, without moving its read position.
inline Bytes ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    Bytes bytes(static_cast<std::size_t>(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

}  // namespace TarvexFuzz
