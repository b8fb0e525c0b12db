// Colour and angle utilities of the core, and the heat colour ramp.

#include "app/core/HeatColor.h"
#include "app/core/cAppCore.h"

#include <cmath>

void cAppCore::UnpackColorFloat(std::uint32_t packed, float& r, float& g, float& b) {
    // Red sits in the lowest byte, so 0x0000FF unpacks to r = 1, g = 0, b = 0. The top byte is
    // ignored.
    r = static_cast<float>(packed & 255u) / 255.0f;
    g = static_cast<float>((packed >> 8) & 255u) / 255.0f;
    b = static_cast<float>((packed >> 16) & 255u) / 255.0f;
}

std::uint32_t cAppCore::LerpColor(float value, float low, float high, std::uint32_t colourLow,
                                  std::uint32_t colourHigh) {
    // Equal ends would make the division below divide by zero.
    if (low == high) return colourLow;
    // A descending range works too: with low = 10 and high = 0, value 5 gives t = 0.5.
    const float t = (value - low) / (high - low);
    // Also catches a NaN value, which would give garbage bytes below.
    if (!(t > 0.0f)) return colourLow;
    if (t >= 1.0f) return colourHigh;
    std::uint32_t result = 0;
    // Each byte is blended on its own, the top one included, so no channel carries into its
    // neighbour. The cast truncates: 0 to 255 at t = 0.5 gives 127.
    for (int shift = 0; shift < 32; shift += 8) {
        const float byteLow = static_cast<float>((colourLow >> shift) & 255u);
        const float byteHigh = static_cast<float>((colourHigh >> shift) & 255u);
        const auto byte = static_cast<std::uint32_t>((byteHigh - byteLow) * t + byteLow);
        result |= (byte & 255u) << shift;
    }
    return result;
}

void cAppCore::EulerDegreesToQuaternion(float a, float b, float c, float& x, float& y, float& z, float& w) {
    // Degrees become half angles in radians. With only a = 180, sa is 1 and ca about 0, giving y =
    // 1: a turns about y, b about z and c about x.
    const float ha = a / 57.29578f / 2.0f, hb = b / 57.29578f / 2.0f, hc = c / 57.29578f / 2.0f;
    const float ca = std::cos(ha), sa = std::sin(ha);
    const float cb = std::cos(hb), sb = std::sin(hb);
    const float cc = std::cos(hc), sc = std::sin(hc);
    w = cb * ca * cc - sb * sa * sc;
    x = cb * ca * sc + sb * sa * cc;
    y = cb * sa * cc + sb * ca * sc;
    z = sb * ca * cc - cb * sa * sc;
}

std::uint32_t HeatColor(float value) {
    // Halving maps values 0 to 1 onto the five 0.1-wide segments below; 0.1 becomes 0.05, halfway
    // through the first, and yields 0x007FFF.
    const float a = value * 0.5f;
    if (a <= 0.0f) return 0x0000FF;
    if (a < 0.1f) return cAppCore::LerpColor(a, 0.0f, 0.1f, 0x0000FF, 0x00FFFF);
    if (a < 0.2f) return cAppCore::LerpColor(a, 0.1f, 0.2f, 0x00FFFF, 0x00FF00);
    if (a < 0.3f) return cAppCore::LerpColor(a, 0.2f, 0.3f, 0x00FF00, 0xFFFF00);
    if (a < 0.4f) return cAppCore::LerpColor(a, 0.3f, 0.4f, 0xFFFF00, 0xFF0000);
    return cAppCore::LerpColor(a, 0.4f, 0.5f, 0x0000FF, 0xFF00FF);
}
