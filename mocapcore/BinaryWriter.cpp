/*
 * Passes typed values to one wrapped serializer, which gathers them until SaveFile writes them
 * out. No type or position is recorded here, so the sequence of calls is itself the layout a
 * reader has to follow. Strings are cut to what the reader's buffer holds.
 */
#include "mocapcore/BinaryWriter.h"

#include "core/cSerializer.h"
#include "mocapcore/FilePath.h"

#include <cstring>

namespace Fennick {

BinaryWriter::BinaryWriter(Core::cSerializer* serializer, bool ownsSerializer)
    : mOwnsSerializer(ownsSerializer), mSerializer(serializer) {}

BinaryWriter::~BinaryWriter() {
    // The serializer was made as a Core::cSerializer (it has no virtual destructor).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
    if (mOwnsSerializer) delete mSerializer;
#pragma GCC diagnostic pop
}

void BinaryWriter::WriteShort(std::int16_t value) {
    mSerializer->WriteShort(value);
}
void BinaryWriter::WriteInt(std::int32_t value) {
    mSerializer->WriteInt(value);
}
void BinaryWriter::WriteUInt(std::uint32_t value) {
    mSerializer->WriteUInt(value);
}
void BinaryWriter::WriteInt64(std::int64_t value) {
    mSerializer->WriteInt64(value);
}
void BinaryWriter::WriteDouble(double value) {
    mSerializer->WriteDouble(value);
}
void BinaryWriter::WriteFloat(float value) {
    mSerializer->WriteFloat(value);
}
void BinaryWriter::WriteBool(bool value) {
    mSerializer->WriteBool(value);
}
void BinaryWriter::WriteByte(std::uint8_t value) {
    mSerializer->WriteByte(value);
}

void BinaryWriter::WriteString(const std::string& text) {
    // Up to an embedded zero, and never more than a reader takes back.
    std::size_t length = std::strlen(text.c_str());
    // A text of exactly 255 characters goes out uncut, as 256 bytes with its zero; one of 300 is
    // cut to 255 and also takes 256.
    if (length > static_cast<std::size_t>(kMaxStringLength)) {
        std::string cut = text.substr(0, kMaxStringLength);
        mSerializer->WriteString(cut.c_str(), kMaxStringLength + 1);
        return;
    }
    mSerializer->WriteString(text.c_str(), static_cast<int>(length) + 1);
}

void BinaryWriter::WriteInt64Pair(const MoCapCore::UID& value) {
    // The high half goes first. ReadInt64Pair takes the halves back in this order, so a change
    // here needs the same change there.
    WriteInt64(value.high);
    WriteInt64(value.low);
}

bool BinaryWriter::SaveFile(const MoCapCore::FilePath& path) {
    return mSerializer->SaveFile(MoCapCore::ToSystemPath(path.FullPath()).c_str());
}

void BinaryWriter::Clear() {
    mSerializer->Clear();
}

// The caller owns the returned writer, and deleting it destroys the serializer too.
MoCapCore::IBinaryWriter* BinaryWriterFactory::CreateWriter() {
    return new BinaryWriter(new Core::cSerializer(16), true);
}

}  // namespace Fennick
