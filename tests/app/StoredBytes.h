#pragma once

// The bytes a timeline or a calibration record writes, for comparing what a
// save and a load give back.

#include "app/takes/cTimeline.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"

#include <cstdint>
#include <vector>

namespace TarvexTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes SerializerBytes(Core::cSerializer& stream) {
    Bytes bytes(static_cast<std::size_t>(stream.Size()));
    stream.Rewind();
    if (!bytes.empty()) stream.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

inline Bytes TimelineBytes(const cTimeline& timeline) {
    Core::cSerializer stream(16);
    timeline.Write(stream);
    return SerializerBytes(stream);
}

inline Bytes CalibrationBytes(cCalibrationData& data) {
    Core::cSerializer stream(16);
    data.Write(stream);
    return SerializerBytes(stream);
}

}  // namespace TarvexTest
