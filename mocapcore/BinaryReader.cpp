/*
 * Passes each typed read straight to one wrapped serializer, so the caller has to ask for values
 * in the order and with the types they were written in. Strings and identifiers take extra work
 * here. Loading or opening a file first clears what the serializer held.
 */
#include "mocapcore/BinaryReader.h"

#include "core/cSerializer.h"
#include "mocapcore/FilePath.h"

#include <cstring>

namespace Fennick {

namespace {
constexpr int kStringBufferSize = 256;
}

BinaryReader::BinaryReader(Core::cSerializer* serializer, bool ownsSerializer)
    : mOwnsSerializer(ownsSerializer), mSerializer(serializer) {}

BinaryReader::~BinaryReader() {
    // The serializer was made as a Core::cSerializer (it has no virtual destructor).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
    if (mOwnsSerializer) delete mSerializer;
#pragma GCC diagnostic pop
}

std::int16_t BinaryReader::ReadShort() {
    return mSerializer->ReadShort();
}
std::int32_t BinaryReader::ReadInt() {
    return mSerializer->ReadInt();
}
std::uint32_t BinaryReader::ReadUInt() {
    return mSerializer->ReadUInt();
}
std::int64_t BinaryReader::ReadInt64() {
    return mSerializer->ReadInt64();
}
double BinaryReader::ReadDouble() {
    return mSerializer->ReadDouble();
}
float BinaryReader::ReadFloat() {
    return mSerializer->ReadFloat();
}
bool BinaryReader::ReadBool() {
    return mSerializer->ReadBool();
}
std::uint8_t BinaryReader::ReadByte() {
    return mSerializer->ReadByte();
}

std::string BinaryReader::ReadString() {
    char buffer[kStringBufferSize];
    int n = mSerializer->ReadString(buffer, kStringBufferSize);
    // The buffer is not terminated when 256 bytes came without a zero.
    const void* zero = std::memchr(buffer, 0, static_cast<std::size_t>(n));
    // A zero at index 3 gives length 3. With no zero among the n bytes all of them are kept, and
    // when n is 0 the result is empty.
    std::size_t length = zero != nullptr
                             ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer)
                             : static_cast<std::size_t>(n);
    return std::string(buffer, length);
}

MoCapCore::UID BinaryReader::ReadInt64Pair() {
    // Two statements fix the order: C++ leaves the evaluation order of constructor arguments open,
    // so reading inside the call could swap the halves.
    std::int64_t first = ReadInt64();
    std::int64_t second = ReadInt64();
    return MoCapCore::UID(first, second);
}

bool BinaryReader::LoadFile(const MoCapCore::FilePath& path) {
    mSerializer->Clear();
    return mSerializer->LoadFile(MoCapCore::ToSystemPath(path.FullPath()).c_str());
}

bool BinaryReader::OpenFile(const MoCapCore::FilePath& path) {
    mSerializer->Clear();
    return mSerializer->OpenFile(MoCapCore::ToSystemPath(path.FullPath()).c_str());
}

void BinaryReader::Clear() {
    mSerializer->Clear();
}

std::int64_t BinaryReader::Remaining() const {
    return mSerializer->Remaining();
}

// The caller owns the returned reader; deleting it also destroys the serializer, since the flag is
// true.
MoCapCore::IBinaryReader* BinaryReaderFactory::CreateReader() {
    return new BinaryReader(new Core::cSerializer(16), true);
}

}  // namespace Fennick
