#pragma once

// Small helpers of the project-file tests: a serializer's bytes, a serializer
// filled with bytes, and a four-marker rigid body of a given ID.

#include "core/cSerializer.h"
#include "reconstruction/cTrackable.h"

#include <cstdint>
#include <vector>

namespace TarvexTest {

using Bytes = std::vector<std::uint8_t>;

// Every byte the serializer holds, whatever its read cursor says.
inline Bytes ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    Bytes bytes(static_cast<std::size_t>(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

inline Core::cSerializer& Fill(Core::cSerializer& stream, const Bytes& bytes) {
    if (!bytes.empty()) stream.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    return stream;
}

// A rigid body of four markers moved along x by offset (metres).
inline cTrackable* MakeBody(int id, float offset) {
    TrackableFrameMarker templ[4];
    const float positions[4][3] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.06f, 0}, {0.02f, 0.03f, 0.08f}};
    for (int i = 0; i < 4; ++i) {
        templ[i].x = positions[i][0] + offset;
        templ[i].y = positions[i][1];
        templ[i].z = positions[i][2];
        templ[i].size = 0.014f;
    }
    auto* body = new cTrackable(4, templ, false);
    body->SetID(id);
    return body;
}

}  // namespace TarvexTest
