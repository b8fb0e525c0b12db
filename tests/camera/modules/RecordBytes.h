#pragma once

// The bytes a settings record writes, and the values found at byte offsets.

#include "core/cSerializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

template <typename Settings>
std::vector<unsigned char> RecordBytes(const Settings& settings) {
    Core::cSerializer stream;
    settings.Write(stream);
    std::vector<unsigned char> bytes(stream.Size());
    stream.ReadBytes(bytes.data(), stream.Size());
    return bytes;
}

template <typename T>
T ValueAt(const std::vector<unsigned char>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, &bytes[offset], sizeof(T));
    return value;
}

// Consecutive doubles from offset on.
inline void ExpectDoublesAt(const std::vector<unsigned char>& bytes, size_t offset,
                            const std::vector<double>& values) {
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(ValueAt<double>(bytes, offset + 8 * i), values[i]) << "double " << i;
}

// Writes the record, reads it back and expects the same record.
template <typename Settings>
void ExpectRoundTrip(const Settings& settings) {
    Core::cSerializer stream;
    settings.Write(stream);
    Settings read;
    read.Read(stream);
    EXPECT_EQ(read, settings);
    EXPECT_TRUE(stream.AtEnd());
}
