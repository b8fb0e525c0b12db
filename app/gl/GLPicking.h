#pragma once

// Selection-mode picking of the 3-D view: the objects are drawn again under
// pick names inside a pick matrix around a pixel or a rubber band, and the
// names of every object that reaches the region are kept.
//
// Threads: GUI thread only, with a compatibility context current.

#include <vector>

class cGLPickPass {
public:
    // Starts a pick in a width x height view over the rectangle (x0, y0) -
    // (x1, y1) in window pixels (rows from the top, corners in any order; a
    // single pixel when both corners agree). The selection buffer holds a hit
    // record for each of nameCount names, so every name the pass draws fits.
    // The projection is replaced by the pick matrix times a 45-degree
    // perspective (near 0.1, far 5000); the modelview stays.
    void Begin(int width, int height, int x0, int y0, int x1, int y1, int nameCount);
    // Loads the name the next objects are drawn under.
    static void LoadName(unsigned name);
    // Ends the pick: restores the projection and keeps the hit names whole.
    void End();

    // Hits of the last pick; -1 when the selection buffer overflowed.
    int HitCount() const { return mHitCount; }
    // The name of hit i, or -1 when i is out of range.
    long Hit(int i) const;
    const std::vector<unsigned>& Hits() const { return mHits; }

private:
    std::vector<unsigned> mBuffer;
    std::vector<unsigned> mHits;
    int mHitCount = 0;
    bool mActive = false;
};
