#pragma once

// The typed writer through which the data model writes its records, whatever
// holds the bytes. Values use the little-endian encoding of Core::cSerializer.

#include "mocapcore/UID.h"

#include <cstdint>
#include <string>

namespace MoCapCore {

class FilePath;

class IBinaryWriter {
public:
    virtual ~IBinaryWriter() = default;
    virtual void WriteShort(std::int16_t value) = 0;
    virtual void WriteInt(std::int32_t value) = 0;
    virtual void WriteUInt(std::uint32_t value) = 0;
    virtual void WriteInt64(std::int64_t value) = 0;
    virtual void WriteDouble(double value) = 0;
    virtual void WriteFloat(float value) = 0;
    virtual void WriteBool(bool value) = 0;
    // The characters and one zero byte. A text that holds a zero is written up
    // to and including it; texts longer than a reader takes (255 characters) are
    // cut to 255 characters so that what is written can always be read back.
    virtual void WriteString(const std::string& text) = 0;
    // Two 64-bit words, first then second: the form of a 128-bit identifier.
    virtual void WriteInt64Pair(const UID& value) = 0;
    virtual void WriteByte(std::uint8_t value) = 0;
    // Saves everything from the read cursor on (for a writer, everything
    // written). False when the file can't be created or written.
    virtual bool SaveFile(const FilePath& path) = 0;
    virtual void Clear() = 0;
};

class IBinaryWriterFactory {
public:
    virtual ~IBinaryWriterFactory() = default;
    // A new writer, owned by the caller.
    virtual IBinaryWriter* CreateWriter() = 0;
};

}  // namespace MoCapCore
