#pragma once

// What the 2-D camera view follows of the mouse: the drag shape of the view's
// mask tools and the pixel rectangle the user marks in one camera.

// The drag shape the camera view window fills for its current mouse tool.
struct cCameraDragShape {
    // 1 rectangle with guide lines, 2 ellipse, 4 camera window; 0 none.
    int kind = 0;
    int cell = -1;  // the display slot it applies to
    float pu = 0, pv = 0;  // the two points, fractions of the cell's camera image
    float qu = 0, qv = 0;
};

// The marked pixel rectangle: pinned where the selection button went down,
// live where it is now (only within the cell where the press began). Kept by
// the core, changed once per camera view pass (GUI thread).
struct cCameraPointerRegion {
    int pinnedCell = -1;
    float pinnedU = 0, pinnedV = 0;
    int liveCell = -1;
    float liveU = 0, liveV = 0;
    bool lastButton = false;

    // One pass with the hovered cell (-1 none) and point and the button. A
    // release clears the rectangle unless it was a drag within one cell to
    // another pixel (largestWidth x largestHeight: the largest camera image).
    void Update(int cell, float u, float v, bool button, int largestWidth, int largestHeight);
    bool Marked(int cell) const { return cell >= 0 && pinnedCell == cell && liveCell == cell; }
};
