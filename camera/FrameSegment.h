#pragma once

#include <cstdint>

namespace CameraLibrary {

class FrameObject;

// One run of bright pixels on one frame row. Segments of one object are
// chained through next. The packet decoders write xSum and weight directly
// when the device sends sub-pixel data; the object code reads them for
// centroids. Its byte image (32 bytes) is part of recorded frame data.
struct FrameSegment {
    int16_t row = 0;
    int16_t start = 0;   // first column
    int16_t length = 0;  // pixels
    int16_t padding = 0;
    uint32_t xSum = 0;
    uint32_t weight = 0;
    FrameSegment* next = nullptr;
    FrameObject* object = nullptr;

    // Row and start as given, length = end - start + 1, links cleared.
    int Set(int startX, int y, int endX) {
        row = static_cast<int16_t>(y);
        start = static_cast<int16_t>(startX);
        length = static_cast<int16_t>(endX - startX + 1);
        next = nullptr;
        object = nullptr;
        return 0;
    }
    int StartX() const { return start; }
    int Y() const { return row; }
    int Length() const { return length; }
    int EndX() const { return start + length - 1; }
    FrameSegment* Next() const { return next; }
};

static_assert(sizeof(FrameSegment) == 32, "the stored segment image is 32 bytes");

}  // namespace CameraLibrary
