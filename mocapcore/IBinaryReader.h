#pragma once

// The typed reader through which the data model reads its records, whatever
// holds the bytes. Values use the little-endian encoding of Core::cSerializer;
// reads past the end give zeros, an empty text and false.

#include "mocapcore/UID.h"

#include <cstdint>
#include <string>

namespace MoCapCore {

class FilePath;

class IBinaryReader {
public:
    virtual ~IBinaryReader() = default;
    virtual std::int16_t ReadShort() = 0;
    virtual std::int32_t ReadInt() = 0;
    virtual std::uint32_t ReadUInt() = 0;
    virtual std::int64_t ReadInt64() = 0;
    virtual double ReadDouble() = 0;
    virtual float ReadFloat() = 0;
    virtual bool ReadBool() = 0;
    // A zero-terminated text of at most 256 bytes, the zero included.
    virtual std::string ReadString() = 0;
    // Two 64-bit words, first then second: the form of a 128-bit identifier.
    virtual UID ReadInt64Pair() = 0;
    virtual std::uint8_t ReadByte() = 0;
    // Discards what the reader held and loads the whole file; reading starts at
    // its first byte. False when the file can't be opened or read.
    virtual bool LoadFile(const FilePath& path) = 0;
    // Discards what the reader held and opens the file for reading on demand.
    // False when the file can't be opened.
    virtual bool OpenFile(const FilePath& path) = 0;
    virtual void Clear() = 0;
    // The number of bytes not yet read. Record readers use it to refuse counts
    // that could not fit in what is left before allocating anything for them.
    virtual std::int64_t Remaining() const = 0;
};

class IBinaryReaderFactory {
public:
    virtual ~IBinaryReaderFactory() = default;
    // A new reader, owned by the caller.
    virtual IBinaryReader* CreateReader() = 0;
};

}  // namespace MoCapCore
