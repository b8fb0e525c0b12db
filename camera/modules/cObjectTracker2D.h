#pragma once

#include "camera/modules/ObjectLinking.h"

#include <array>
#include <cstdint>

// Frame-to-frame linking of the 2D objects of one camera for the second
// reconstruction engine: two buffers, a wide window (60 pixels per axis), no
// speed bound and no coasting. Each linked object carries a motion counter
// (positive while it moves, negative while it rests).
//
// Use once per frame: NextFrame, AddObject per object, LinkFrames, then read
// Object(i). Not thread-safe; no allocation after construction.

namespace Predictive {

class cObjectTracker2D {
public:
    static constexpr int kMaxObjects = 512;

    struct Record {
        float x = 0, y = 0;  // pixels
        float area = 0;
        int16_t width = 0, height = 0;
        float vx = 0, vy = 0;  // displacement from the linked object
        float reserved[2] = {0, 0};
        float svx = 0, svy = 0;  // smoothed velocity
        int motion = 0;          // frames moving (> 0) or resting (< 0)
        int id = -1;             // trajectory id, -1 until linked or started
        uint8_t linked = 0;
        float bestDistance = 1e20f;
        int bestMatch = -1;
        int tag = -1;
    };

    cObjectTracker2D() = default;
    cObjectTracker2D(const cObjectTracker2D&) = delete;
    cObjectTracker2D& operator=(const cObjectTracker2D&) = delete;

    // The current buffer becomes the previous one; the other is emptied.
    void NextFrame();
    // As cTrajectorizer2D::AddObject.
    void AddObject(float x, float y, float area, int width, int height, int tag);
    void LinkFrames();

    // The linking looks only at the previous objects in the cells around each
    // object (on by default); off, at every previous object. Both give the same
    // links and ids: off is the reference of the tests and benchmarks.
    void SetIndexedLinking(bool on) { mIndexedLinking = on; }

    int ObjectCount() const { return mCounts[mCurrent]; }
    const Record* Object(int i) const;

private:
    std::array<std::array<Record, kMaxObjects>, 2> mBuffers;
    std::array<int, 2> mCounts{};
    int mCurrent = 1;
    int mPrevious = 0;
    int mIdCounter = 1;
    int mFirstId = 1;
    bool mIndexedLinking = true;
    ObjectLinkGrid mGrid;
};

// The motion counter rule shared by the object tracker and the 3D
// trajectorizer: moving (|sum of the smoothed velocity| > 0.1) counts up from
// 1, resting counts down from -1.
int NextMotionCounter(int counter, float smoothedVelocitySum);

}  // namespace Predictive
