#include "app/cameras/CameraViewPointer.h"

#include <gtest/gtest.h>

namespace {

// One pass of the camera view: hovered cell and point, button state, with a
// largest camera of 640 x 480.
void Pass(cCameraPointerRegion& region, int cell, float u, float v, bool button) {
    region.Update(cell, u, v, button, 640, 480);
}

TEST(cCameraPointerRegion, ADragWithinOneCellMarksARectangleAndAClickClearsIt) {
    cCameraPointerRegion region;
    Pass(region, 2, 0.10f, 0.10f, true);  // press
    EXPECT_EQ(region.pinnedCell, 2);
    EXPECT_EQ(region.liveCell, 2);
    Pass(region, 2, 0.20f, 0.30f, true);  // held
    EXPECT_FLOAT_EQ(region.pinnedU, 0.10f);
    EXPECT_FLOAT_EQ(region.liveU, 0.20f);
    Pass(region, 2, 0.25f, 0.35f, false);  // release elsewhere in the cell
    EXPECT_TRUE(region.Marked(2));
    EXPECT_FLOAT_EQ(region.liveV, 0.35f);

    // A click: press and release on one pixel (640 x 0.5 and 640 x 0.5001
    // are both pixel 320).
    Pass(region, 1, 0.5f, 0.5f, true);
    Pass(region, 1, 0.5001f, 0.5f, false);
    EXPECT_FALSE(region.Marked(1));
    EXPECT_EQ(region.pinnedCell, -1);
    EXPECT_EQ(region.liveCell, -1);
}

TEST(cCameraPointerRegion, TheLiveCornerStaysInTheStartingCellAndLeavingItClears) {
    cCameraPointerRegion region;
    Pass(region, 0, 0.1f, 0.1f, true);
    Pass(region, 0, 0.8f, 0.7f, true);
    Pass(region, 1, 0.2f, 0.2f, true);  // into another cell: the corner stays
    EXPECT_EQ(region.liveCell, 0);
    EXPECT_FLOAT_EQ(region.liveU, 0.8f);
    EXPECT_FLOAT_EQ(region.liveV, 0.7f);
    Pass(region, 1, 0.2f, 0.2f, false);  // released there: cells differ
    EXPECT_EQ(region.pinnedCell, -1);
    EXPECT_EQ(region.liveCell, -1);

    // Pressed outside every cell: nothing is marked on release.
    Pass(region, -1, 0, 0, true);
    Pass(region, 0, 0.5f, 0.5f, false);
    EXPECT_FALSE(region.Marked(0));
}

}  // namespace
