#pragma once

// The frame-marker record that the application core hands to the application
// modules once per processed frame: a reconstructed marker's position (metres),
// its node ID in legacy integer form and its diameter (metres).
//
// Threads: made and handed over on the frame-processing thread.

#include <cstdint>
#include <vector>

struct cFrameMarker {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::int32_t ID = 0;
    float size = 0.0f;

    cFrameMarker() = default;
    cFrameMarker(float x_, float y_, float z_, std::int32_t id, float size_)
        : x(x_), y(y_), z(z_), ID(id), size(size_) {}
};

// The frame's records, in live-marker order. Modules may change the records but
// not the length of the list.
using cFrameMarkerList = std::vector<cFrameMarker>;
