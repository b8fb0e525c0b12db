/*
 * Follows the mouse button's press and release edges, one mouse state per pass, and keeps or drops
 * the marked rectangle at the release.
 */
#include "app/cameras/CameraViewPointer.h"

#include <cmath>

void cCameraPointerRegion::Update(int cell, float u, float v, bool button, int largestWidth, int largestHeight) {
    const bool press = !lastButton && button;
    if (press) {
        pinnedCell = liveCell = cell;
        pinnedU = liveU = u;
        pinnedV = liveV = v;
    }
    if (button && cell == liveCell) {
        liveU = u;
        liveV = v;
    }
    if (lastButton && !button) {
        liveCell = cell;
        liveU = u;
        liveV = v;
        // Truncation makes whole pixels the unit: at width 640, u 0.500 and 0.501 both give 320,
        // so a release there counts as a click.
        auto pixel = [](int size, float f) { return static_cast<long long>(std::trunc(static_cast<double>(size) * f)); };
        const bool samePixel = pixel(largestWidth, pinnedU) == pixel(largestWidth, liveU) &&
                               pixel(largestHeight, pinnedV) == pixel(largestHeight, liveV);
        if (pinnedCell != liveCell || pinnedCell == -1 || liveCell == -1 || samePixel) pinnedCell = liveCell = -1;
    }
    lastButton = button;
}
