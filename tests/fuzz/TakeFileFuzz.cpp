// libFuzzer target: the take file reader, over a take that belongs to no core
// (the assets it reads are checked and dropped). A file that reads must write,
// read back and write again to the same bytes.

#include "app/takes/cTake.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > (1u << 20)) return 0;
    cTake take(nullptr, new Fennick::BinaryReader(new Core::cSerializer(16), true),
               new Fennick::BinaryWriter(new Core::cSerializer(16), true));
    Core::cSerializer stream(16);
    if (size > 0) stream.WriteBytes(bytes, static_cast<int>(size));
    Fennick::BinaryReader reader(&stream, false);
    bool hadSummary = false;
    try {
        if (!take.Read(reader, false, hadSummary)) return 0;
    } catch (const std::exception&) {
        return 0;  // refused with the text of the block that failed its checks
    }

    Core::cSerializer written(16);
    Fennick::BinaryWriter writer(&written, false);
    if (!take.Write(writer, false)) std::abort();
    cTake again(nullptr, new Fennick::BinaryReader(new Core::cSerializer(16), true),
                new Fennick::BinaryWriter(new Core::cSerializer(16), true));
    Fennick::BinaryReader back(&written, false);
    if (!again.Read(back, false, hadSummary)) std::abort();
    Core::cSerializer rewritten(16);
    Fennick::BinaryWriter second(&rewritten, false);
    if (!again.Write(second, false)) std::abort();
    if (!written.Hash().Equals(rewritten.Hash())) std::abort();
    return 0;
}
