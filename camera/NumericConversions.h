#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncating float-to-integer conversions that stay defined for any input:
// values come from devices and recorded files, so NaN and out-of-range values
// must not reach a plain cast. NaN gives 0; other values are clamped.

namespace CameraLibrary {

// Written as selects rather than branches: decoders convert several values of
// every object of every frame.
template <typename Int>
Int TruncTo(double value) {
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    const bool inside = value > lo && value < hi;  // false for NaN
    const Int cast = static_cast<Int>(inside ? value : 0.0);
    const Int outside = value >= hi   ? std::numeric_limits<Int>::max()
                        : value <= lo ? std::numeric_limits<Int>::min()
                                      : Int{0};
    return inside ? cast : outside;
}

inline int TruncToInt(double value) {
    return TruncTo<int32_t>(value);
}
inline int16_t TruncToShort(double value) {
    return TruncTo<int16_t>(value);
}
// The low 16 or 8 bits of the truncated value, as a device word would hold it.
inline uint16_t TruncLow16(double value) {
    return static_cast<uint16_t>(static_cast<uint64_t>(TruncTo<int64_t>(value)) & 0xFFFF);
}
inline uint8_t TruncLow8(double value) {
    return static_cast<uint8_t>(static_cast<uint64_t>(TruncTo<int64_t>(value)) & 0xFF);
}

}  // namespace CameraLibrary
