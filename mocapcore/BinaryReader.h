#pragma once

// The application's typed reader over a Core::cSerializer, and its factory.

#include "mocapcore/IBinaryReader.h"

namespace Core {
class cSerializer;
}

namespace Fennick {

class BinaryReader : public MoCapCore::IBinaryReader {
public:
    // A reader over serializer; when ownsSerializer is set the reader destroys it.
    BinaryReader(Core::cSerializer* serializer, bool ownsSerializer);
    ~BinaryReader() override;

    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    std::int16_t ReadShort() override;
    std::int32_t ReadInt() override;
    std::uint32_t ReadUInt() override;
    std::int64_t ReadInt64() override;
    double ReadDouble() override;
    float ReadFloat() override;
    bool ReadBool() override;
    // Reads up to 256 bytes and returns the characters before the first zero.
    std::string ReadString() override;
    MoCapCore::UID ReadInt64Pair() override;
    std::uint8_t ReadByte() override;
    // Clears the serializer, then loads the file at path's full path.
    bool LoadFile(const MoCapCore::FilePath& path) override;
    // Clears the serializer, then opens the file at path's full path.
    bool OpenFile(const MoCapCore::FilePath& path) override;
    void Clear() override;
    std::int64_t Remaining() const override;

    // The serializer, for records that are defined on it directly.
    Core::cSerializer* Serializer() const { return mSerializer; }

private:
    bool mOwnsSerializer;
    Core::cSerializer* mSerializer;
};

// Builds owning readers over new serializers with a 16-byte head.
class BinaryReaderFactory : public MoCapCore::IBinaryReaderFactory {
public:
    MoCapCore::IBinaryReader* CreateReader() override;
};

}  // namespace Fennick
