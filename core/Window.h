#pragma once

// A rectangle of sensor pixels with inclusive 16-bit edges; the imager window
// that every camera carries (a non-virtual base of the camera classes).

#include <cstdint>

namespace CameraLibrary {

class Window {
public:
    // All four edges 0.
    Window() = default;

    void Set(std::uint16_t left, std::uint16_t top, std::uint16_t right, std::uint16_t bottom) {
        mLeft = left;
        mTop = top;
        mRight = right;
        mBottom = bottom;
    }

    // right - left + 1 and bottom - top + 1.
    std::int32_t Width() const { return std::int32_t{mRight} - mLeft + 1; }
    std::int32_t Height() const { return std::int32_t{mBottom} - mTop + 1; }

    std::uint16_t Left() const { return mLeft; }
    std::uint16_t Top() const { return mTop; }
    std::uint16_t Bottom() const { return mBottom; }

protected:
    std::uint16_t mLeft = 0;
    std::uint16_t mTop = 0;
    std::uint16_t mRight = 0;
    std::uint16_t mBottom = 0;
};

}  // namespace CameraLibrary
