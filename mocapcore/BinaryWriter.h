#pragma once

// The application's typed writer over a Core::cSerializer, and its factory.

#include "mocapcore/IBinaryWriter.h"

namespace Core {
class cSerializer;
}

namespace Fennick {

class BinaryWriter : public MoCapCore::IBinaryWriter {
public:
    // Longest text a reader takes back whole (256 bytes with the zero).
    static constexpr int kMaxStringLength = 255;

    // A writer over serializer; when ownsSerializer is set the writer destroys it.
    BinaryWriter(Core::cSerializer* serializer, bool ownsSerializer);
    ~BinaryWriter() override;

    BinaryWriter(const BinaryWriter&) = delete;
    BinaryWriter& operator=(const BinaryWriter&) = delete;

    void WriteShort(std::int16_t value) override;
    void WriteInt(std::int32_t value) override;
    void WriteUInt(std::uint32_t value) override;
    void WriteInt64(std::int64_t value) override;
    void WriteDouble(double value) override;
    void WriteFloat(float value) override;
    void WriteBool(bool value) override;
    void WriteString(const std::string& text) override;
    void WriteInt64Pair(const MoCapCore::UID& value) override;
    void WriteByte(std::uint8_t value) override;
    // Saves to path's full path everything from the serializer's read cursor on;
    // neither clears nor rewinds.
    bool SaveFile(const MoCapCore::FilePath& path) override;
    void Clear() override;

    // The serializer, for records that are defined on it directly.
    Core::cSerializer* Serializer() const { return mSerializer; }

private:
    bool mOwnsSerializer;
    Core::cSerializer* mSerializer;
};

// Builds owning writers over new serializers with a 16-byte head.
class BinaryWriterFactory : public MoCapCore::IBinaryWriterFactory {
public:
    MoCapCore::IBinaryWriter* CreateWriter() override;
};

}  // namespace Fennick
