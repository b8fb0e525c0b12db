#pragma once

// Helpers for tests of stored formats: building expected byte streams by hand
// in the serializer's little-endian encoding, and taking a serializer's
// content out as bytes.

#include "core/cSerializer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace stored_bytes {

using Bytes = std::vector<std::uint8_t>;

// A byte stream built field by field.
class Builder {
public:
    Builder& Byte(int value) {
        mBytes.push_back(std::uint8_t(value));
        return *this;
    }
    Builder& Bool(bool value) { return Byte(value ? 1 : 0); }
    Builder& Int(std::int32_t value) { return Little(std::uint32_t(value), 4); }
    Builder& UInt(std::uint32_t value) { return Little(value, 4); }
    Builder& Double(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return Little(bits, 8);
    }
    // The characters and a terminating zero.
    Builder& String(const std::string& text) {
        mBytes.insert(mBytes.end(), text.begin(), text.end());
        return Byte(0);
    }
    Builder& Raw(const Bytes& bytes) {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // An optional property: the flag, then the value when set.
    Builder& SetInt(std::int32_t value) { return Bool(true).Int(value); }
    Builder& SetDouble(double value) { return Bool(true).Double(value); }
    Builder& SetBool(bool value) { return Bool(true).Bool(value); }
    Builder& Unset() { return Byte(0); }

    const Bytes& bytes() const { return mBytes; }
    std::size_t size() const { return mBytes.size(); }

private:
    Builder& Little(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) mBytes.push_back(std::uint8_t(value >> (8 * i)));
        return *this;
    }

    Bytes mBytes;
};

// The whole content of a serializer; its read cursor is not moved.
inline Bytes ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    Bytes bytes(std::size_t(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), int(bytes.size()));
    return bytes;
}

inline void Fill(Core::cSerializer& serializer, const Bytes& bytes) {
    if (!bytes.empty()) serializer.WriteBytes(bytes.data(), int(bytes.size()));
}

}  // namespace stored_bytes
